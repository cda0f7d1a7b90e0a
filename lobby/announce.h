#pragma once
// --announce URL: the lobby server tells a list server about itself. A
// thread of its own POSTs {"discovery_port": D} to URL/v1/announce at start
// and then as each answer's "next" says (again after 30 s when the list
// server cannot be reached), and logs each outcome once (a repeat of the
// same outcome is not logged again). The lobbies are served whatever the
// list server does. The list server then asks the lobbies themselves on
// UDP port D: what it lists comes from their answers, not from this request.
// Linux: libcurl (http and https). The Windows build has no libcurl for
// mingw in Debian: there announce_start refuses with its sentence.
#include <cstddef>
#include <cstdint>

struct announcer;

// Starts announcing; null with a sentence in err (a URL that is not http or
// https, or a build without the announce client).
announcer* announce_start(const char* url, std::uint16_t discovery_port, bool verbose, bool journal, char* err,
                          std::size_t errsz);
// Stops the thread (at once, also during a request) and frees it; null is ignored.
void announce_stop(announcer* a);

// The outcome of one announce's answer, as its log line says it (for tests):
// status is the HTTP status (0 when none came), body the answer.
// Sets *next_s to the seconds until the next announce.
void announce_outcome(long status, const char* body, const char* url, char* line, std::size_t size, bool* warning,
                      int* next_s);
