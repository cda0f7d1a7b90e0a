/*
 * Removes personal names and passwords from text and binary data. Text is rebuilt with
 * placeholders, so it may grow or shrink; binary data is overwritten in place, in two passes per
 * name, one for UTF-8 and one for UTF-16LE. Both go through the lists in the same order, longest
 * name first within each, because a shorter name replaced early would break up a longer one that
 * contains it. Nothing here keeps state between calls.
 */
#include "support/redact.h"

#include <algorithm>

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Bytes from 0x80 on belong to UTF-8 sequences and count as letters, so a short name beside an
// accented letter is not taken for a word of its own.
bool word_char(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// Where `needle` occurs in `hay` from `from` on (case-folded for ASCII;
// a backslash in the needle also matches a forward slash); npos if nowhere.
size_t find_folded(std::string_view hay, std::string_view needle, size_t from, bool whole_word)
{
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); i++) {
        size_t k = 0;
        for (; k < needle.size(); k++) {
            char a = fold(hay[i + k]), b = fold(needle[k]);
            // One way only: a backslash in the name matches a slash in the text, but a slash in
            // the name matches just itself.
            if (a == b || (b == '\\' && a == '/')) continue;
            break;
        }
        if (k != needle.size()) continue;
        if (whole_word) {
            // For "al" in "calls" the hit at 1 has "c" before it, so the search goes on; in "user
            // al." a space and a full stop stand around it and the hit counts.
            bool before = i > 0 && word_char(static_cast<unsigned char>(hay[i - 1]));
            bool after = i + needle.size() < hay.size() && word_char(static_cast<unsigned char>(hay[i + needle.size()]));
            if (before || after) continue;
        }
        return i;
    }
    return std::string_view::npos;
}

std::string replace_all(const std::string& text, const std::string& needle, const char* with)
{
    // Trailing slashes go, so that a folder given with one also matches where the text has none
    // after it; one character always stays.
    std::string name = needle;
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    if (name.empty()) return text;
    bool whole = name.size() < 3;
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t hit = find_folded(text, name, at, whole);
        if (hit == std::string::npos) break;
        out.append(text, at, hit - at);
        out += with;
        // The search resumes after the hit in the source text, so the inserted placeholder is not
        // searched in this pass and the loop always moves forward.
        at = hit + name.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The needles longest first, so that a name inside a longer one goes with it.
std::vector<std::string> longest_first(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return v;
}

// UTF-8 to UTF-16LE bytes; invalid sequences are taken byte by byte.
std::string utf16le(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        int n = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 15u) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 31u) << 6) | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        i += static_cast<size_t>(n);
        auto unit = [&out](unsigned u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        // Above 0xFFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper ten bits
        // give 0xD83D and lower ten 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Overwrites every case-folded occurrence of needle (bytes; in UTF-16 the
// ASCII letters fold in their low byte) with '*' of the same width.
void mask(std::string& bytes, const std::string& needle, int width)
{
    if (needle.empty() || bytes.size() < needle.size()) return;
    for (size_t i = 0; i + needle.size() <= bytes.size(); i++) {
        size_t k = 0;
        for (; k < needle.size(); k++) {
            char a = bytes[i + k], b = needle[k];
            // In UTF-16LE an ASCII letter sits in the even byte of its unit; the odd, high byte
            // must match exactly, or different characters would count as equal.
            bool low = width == 1 || k % 2 == 0;
            if (a == b || (low && fold(a) == fold(b)) || (low && b == '\\' && a == '/')) continue;
            break;
        }
        if (k != needle.size()) continue;
        for (size_t j = 0; j < needle.size(); j += static_cast<size_t>(width)) {
            bytes[i + j] = '*';
            if (width == 2) bytes[i + j + 1] = 0;
        }
        i += needle.size() - 1;
    }
}

} // namespace

std::string redact_text(std::string_view text, const redaction& r)
{
    std::string out(text);
    for (const std::string& s : longest_first(r.secrets))
        if (!s.empty()) out = replace_all(out, s, "(removed)");
    for (const std::string& p : longest_first(r.profiles)) out = replace_all(out, p, "%USERPROFILE%");
    for (const std::string& u : longest_first(r.users)) out = replace_all(out, u, "%USERNAME%");
    for (const std::string& c : longest_first(r.computers)) out = replace_all(out, c, "%COMPUTERNAME%");
    return out;
}

void redact_binary(std::string& bytes, const redaction& r)
{
    for (const auto* list : {&r.secrets, &r.profiles, &r.users, &r.computers})
        for (const std::string& needle : longest_first(*list)) {
            if (needle.empty()) continue;
            mask(bytes, needle, 1);
            mask(bytes, utf16le(needle), 2);
        }
}

std::string ini_without_passwords(std::string_view ini)
{
    std::string out;
    while (!ini.empty()) {
        size_t end = ini.find('\n');
        // The line keeps its newline, so a dropped line leaves no blank one, and a last line
        // without a newline still empties `ini` and ends the loop.
        std::string_view line = ini.substr(0, end == std::string_view::npos ? ini.size() : end + 1);
        ini.remove_prefix(line.size());
        size_t eq = line.find('=');
        bool secret = false;
        if (eq != std::string_view::npos && line.substr(0, 1) != "[" && line.substr(0, 1) != ";")
            secret = find_folded(line.substr(0, eq), "pass", 0, false) != std::string_view::npos;
        if (!secret) out += line;
    }
    return out;
}
