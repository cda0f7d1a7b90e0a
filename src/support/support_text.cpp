#include "support/support_text.h"

#include <cstdio>

std::string summary_text(const summary_lines& lines)
{
    std::string out = "Corvane launcher support summary\r\n";
    for (const auto& [label, value] : lines) {
        if (!label.empty() && label[0] == '#') {
            out += "\r\n[" + label.substr(1) + "]\r\n";
            continue;
        }
        out += label + ": " + value + "\r\n";
    }
    return out;
}

std::string contents_text(const std::vector<bundle_part>& parts)
{
    std::string out = "What this support bundle holds. The Windows user name, the profile folder and the computer name "
                      "are replaced by %USERNAME%, %USERPROFILE% and %COMPUTERNAME%; passwords are left out.\r\n\r\n";
    for (const bundle_part& p : parts) out += p.name + "\r\n    " + p.why + "\r\n";
    return out;
}

std::string bundle_file_name(int year, int month, int day, int hour, int minute, int second)
{
    char name[64];
    snprintf(name, sizeof name, "Corvane-support-%04d%02d%02d-%02d%02d%02d.zip", year, month, day, hour, minute, second);
    return name;
}

std::string log_tail(std::string_view log, size_t limit)
{
    if (log.size() <= limit) return std::string(log);
    std::string_view tail = log.substr(log.size() - limit);
    size_t line = tail.find('\n');
    if (line != std::string_view::npos && line + 1 < tail.size()) tail = tail.substr(line + 1);
    char head[128];
    snprintf(head, sizeof head, "(the first %llu bytes of this log are left out)\r\n",
             static_cast<unsigned long long>(log.size() - tail.size()));
    return head + std::string(tail);
}

namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

} // namespace

std::vector<build_phase> build_phases(std::string_view log)
{
    std::vector<build_phase> out;
    auto enter = [&out](const char* name, const char* ended) {
        if (!out.empty() && out.back().name == name) {
            if (out.back().ended != "done") out.back().ended = ended;
            return;
        }
        if (!out.empty() && out.back().ended.empty()) out.back().ended = "done";
        out.push_back({name, ended});
    };
    bool any = false;
    while (!log.empty()) {
        size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts(line, "Disc image OK")) {
            out.clear();  // a new build: this log's last one counts
            any = true;
            enter("disc check", "done");
        } else if (ends(line, ": already installed.")) {
            enter("tools", "already done");
        } else if (starts(line, "Downloading ")) {
            enter("tools", "");
        } else if (line == "Disc files already extracted.") {
            enter("disc files", "already done");
        } else if (line == "Extracting the disc image ...") {
            enter("disc files", "");
        } else if (starts(line, "Recompiling ")) {
            enter("translation", "");
        } else if (starts(line, "Compiled ") || ends(line, " files were already up to date.")) {
            enter("compile", "");
        } else if (starts(line, "Linking")) {
            enter("link", "");
        } else if (starts(line, "Build ID ")) {
            if (!out.empty() && out.back().ended.empty()) out.back().ended = "done";
            out.push_back({"build record", "done"});
        } else if (starts(line, "Stopped: ")) {
            std::string why(line.substr(9));
            if (!any || out.empty()) out.push_back({"disc check", why});
            else if (out.back().ended.empty()) out.back().ended = why;
            else out.push_back({"next step", why});  // it failed before logging its first line
            any = true;
        }
    }
    for (build_phase& p : out)
        if (p.ended.empty()) p.ended = "not finished";
    return out;
}

std::string last_logged(std::string_view log, std::string_view marker)
{
    std::string found;
    while (!log.empty()) {
        size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t at = line.find(marker);
        if (at != std::string_view::npos) found = std::string(line.substr(at + marker.size()));
    }
    return found;
}
