/* Preloaded into a release build (LD_PRELOAD) to give the host's zlib another
 * compression setting: every deflate stream starts at level 1 whatever level
 * it asks for, as another zlib (or another version) may compress differently.
 * A release whose archive bytes depend on the host's deflate changes under it.
 * zlib's own header is not needed: the two entry points are declared here. */
#define _GNU_SOURCE
#include <dlfcn.h>

typedef int (*init2_fn)(void*, int, int, int, int, int, const char*, int);

int deflateInit2_(void* strm, int level, int method, int bits, int mem, int strategy, const char* version, int size)
{
    /* The real one from zlib itself: a library loaded by a module opened
     * with RTLD_LOCAL (Python's zlib) is not in RTLD_NEXT's reach. */
    void* zlib = dlopen("libz.so.1", RTLD_NOW);
    init2_fn real = zlib ? (init2_fn)dlsym(zlib, "deflateInit2_") : 0;
    (void)level;
    return real ? real(strm, 1, method, bits, mem, strategy, version, size) : -2;
}

int deflateInit_(void* strm, int level, const char* version, int size)
{
    (void)level;
    return deflateInit2_(strm, 1, 8, 15, 8, 0, version, size);
}
