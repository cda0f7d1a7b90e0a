#pragma once
#include <cstddef>
#include <cstdint>

// A tool the build downloads on first use.
struct tool_record {
    const char* name;            // shown in log lines and sentences
    const char* url;             // the archive; its file name is the part after the last "/"
    const char* digest;          // published SHA-256 (64 hex digits), or "" to use the sidecar
    const char* sidecar_suffix;  // appended to url for a checksum file when digest is "", or null
    const char* folder;          // what the archive creates or is unpacked into
    const char* check;           // relative to tc_dir: present means installed
    uint64_t size_hint;          // for progress when the server sends no length, and the space check
    uint64_t unpacked_size;      // what the tool takes once unpacked, for the space check
    int deepest;                 // UTF-16 units of the archive's longest entry, for the path check
};

// Python first, then the compiler.
extern const tool_record python_tool;
extern const tool_record compiler_tool;

// Installs the tool unless its check file is there, moving the bar from
// `from` to `to`. 0 when installed (already or now); -1 with a sentence in err.
int fetch_tool(const tool_record& r, int from, int to, char* err, size_t errsz);

// Removes the part files in tc_dir (an archive's ".part" and its
// ".part.validator") that none of tools[0..count) downloads to: what a tool
// table of an older launcher left, which no build would ever finish or
// remove. Other files, and the parts of these tools, stay. Run as a build
// starts.
void remove_stale_tool_parts(const tool_record* const* tools, int count);
