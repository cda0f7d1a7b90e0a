// Test double for an outside program: writes what it is told to stdout and
// stderr, in order, then exits with the given code.
//   exit_with CODE [out TEXT | err TEXT]...
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 2; i + 1 < argc; i += 2) {
        FILE* to = strcmp(argv[i], "err") == 0 ? stderr : stdout;
        fprintf(to, "%s\n", argv[i + 1]);
        fflush(to);
    }
    return argc > 1 ? atoi(argv[1]) : 0;
}
