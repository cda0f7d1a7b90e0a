/*
 * Turns a list of files into text and back, and words the message about damaged tools. Each line
 * holds digest, size and path, split at the first two spaces, so a path may itself contain spaces.
 * Parsing stops at the first malformed line and keeps the entries before it.
 */
#include "gamebuild/tool_manifest.h"

#include <cstdio>

namespace {

// Upper case is refused, as check_tool_files compares digests as exact strings.
bool hex64(std::string_view s)
{
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

std::string manifest_format(const std::vector<manifest_entry>& entries)
{
    std::string out;
    for (const manifest_entry& e : entries) {
        out += e.sha256;
        out += ' ';
        out += std::to_string(e.size);
        out += ' ';
        out += e.path;
        out += "\r\n";
    }
    return out;
}

bool manifest_parse(std::string_view text, std::vector<manifest_entry>& out)
{
    out.clear();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped, so an empty text parses as a valid list of no files.
        if (line.empty()) continue;
        size_t a = line.find(' ');
        if (a == std::string_view::npos) return false;
        size_t b = line.find(' ', a + 1);
        if (b == std::string_view::npos || b == a + 1 || b + 1 >= line.size()) return false;
        std::string_view digest = line.substr(0, a), size = line.substr(a + 1, b - a - 1);
        if (!hex64(digest)) return false;
        uint64_t n = 0;
        for (char c : size) {
            // Checked before multiplying: the largest n let through, 1844674407370955160, still
            // fits after times ten plus 9.
            if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return false;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        out.push_back({std::string(line.substr(b + 1)), n, std::string(digest)});
    }
    return true;
}

// count and tools choose their words separately: 3 files of one tool give "are", "removed them"
// and "fetch it again".
std::string damaged_tools_sentence(int count, const std::string& what, int tools)
{
    char text[512];
    snprintf(text, sizeof text,
             "%d %s of %s %s missing or changed (an antivirus may have removed %s). Press Build game to fetch %s "
             "again.",
             count, count == 1 ? "file" : "files", what.c_str(), count == 1 ? "is" : "are", count == 1 ? "it" : "them",
             tools > 1 ? "them" : "it");
    return text;
}
