#pragma once
// Fetching the public list (http or https) with WinINet: one attempt, no
// part file, bounded in time and size, since a Search waits for it.
#include <string>

// The body of a 200 answer into *body (at most 4 MiB); 0, or -1 on any
// failure or when no answer came within timeout_ms (an attempt given up on
// is left to end by itself).
int public_fetch(const char* url, int timeout_ms, std::string* body);
