// The list of a tool's files written when it is unpacked (size and SHA-256 of
// every file), and what a later check of those files found. Portable: the
// walk and the hashing are in tool_files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct manifest_entry {
    std::string path;    // relative to the tool's folder, backslashes
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

// One line per file: "<sha256> <size> <path>\r\n", in the given order.
std::string manifest_format(const std::vector<manifest_entry>& entries);

// The entries of a manifest; false (out as far as it got) when a line is not
// one that manifest_format writes.
bool manifest_parse(std::string_view text, std::vector<manifest_entry>& out);

// How one listed file was found.
enum class file_check : int { same, missing, changed };

// The sentence for damaged tools: `count` files of `what` (a tool's short
// name, or two joined with "and") missing or changed, and `tools` the number
// of tools they belong to ("fetch it" or "fetch them").
std::string damaged_tools_sentence(int count, const std::string& what, int tools);
