// The open-file limit on POSIX systems: the soft limit goes up to the hard
// one (services start with a soft limit of 1024, far below what many lobbies need).
#include <sys/resource.h>

#include "open_files.h"

long lobby_raise_open_files()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
    if (rl.rlim_cur < rl.rlim_max) {
        rlimit want = rl;
        want.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &want) == 0) rl = want;
    }
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > 0x7fffffff) return -1;
    return static_cast<long>(rl.rlim_cur);
}
