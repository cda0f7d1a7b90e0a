#pragma once
#include <atomic>

#include "core/path_text.h"
#include "gamebuild/toolchain.h"

// 1 from the moment the user starts a build until the window has handled its
// build-finished message. Changed only by atomic exchange on the GUI thread.
extern std::atomic<int> building;

// The disc image of the running (or last) build, written by the GUI thread
// before the build thread starts.
extern char build_iso[PATH_LEN];

// The tools the build fetches, Python first. Tests point this elsewhere.
extern const tool_record* const* build_tools;

// The build thread's body: disc check, tools, extraction and translation,
// compile, link, build record. Reports only through `reports` and ends with
// exactly one build-finished report.
void build_worker();
