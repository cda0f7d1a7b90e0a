// What a build checks before it writes anything: that the launcher's folders
// take new files, and that every path it will form fits what Windows and the
// compiler accept. A build that would fail half way on a cut path or a
// protected folder is refused at once, with the way out.
#pragma once
#include <cstddef>

// The longest path, in UTF-16 units, that a build from the disc image `iso`
// will use: the install folders plus the deepest file of the source tree,
// of the build's outputs (objects, generated sources, the disc's files) and
// of the tools still to be unpacked.
size_t build_longest_path(const char* iso);

// 0 when the build may start; -1 with one sentence in err: the folder can't
// be written, the disc image's path or the install folder is too long.
int build_preflight(const char* iso, char* err, size_t errsz);
