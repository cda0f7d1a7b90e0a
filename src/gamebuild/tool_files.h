// The files of an unpacked tool against the list written when it was
// unpacked (tool_manifest): tc_dir\<folder>.files.txt. A check that finds a
// file missing or changed marks the tool (tc_dir\<folder>.damaged), and the
// next build fetches it again.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "gamebuild/toolchain.h"

// Lists and hashes every file under tc_dir\<folder> into its manifest and
// clears a damage mark. 0, or -1 when the list cannot be written.
int write_tool_manifest(const tool_record& r);

struct tool_check {
    bool installed = false;  // its check file is there
    bool listed = false;     // a manifest was found and read
    int files = 0;           // files the manifest lists
    int missing = 0, changed = 0;
    std::vector<std::string> bad;  // relative paths, missing or changed
};

// Each listed file's presence and size, and with `hash` its SHA-256.
tool_check check_tool_files(const tool_record& r, bool hash);

// The damage mark: set by Check and repair, cleared by a fresh unpack.
bool tool_marked_damaged(const tool_record& r);
void mark_tool_damaged(const tool_record& r);

// Installed and not marked damaged: what lets a build skip the tool.
bool tool_in_place(const tool_record& r);

// "Python" or "the C compiler": how a sentence names the tool.
const char* tool_short_name(const tool_record& r);
