// Windows sets no per-process limit on sockets that a server would meet first.
#include "open_files.h"

long lobby_raise_open_files() { return -1; }
