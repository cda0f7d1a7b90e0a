// Test double for an outside program: writes what it is told to stdout and
// stderr, in order, then exits with the given code.
//   exit_with CODE [out TEXT | err TEXT | lines N TEXT]...
// "lines" writes N lines "TEXT 0" to "TEXT N-1" to stdout, one write each.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "lines") == 0 && i + 2 < argc) {
            int n = atoi(argv[i + 1]);
            for (int k = 0; k < n; k++) {
                printf("%s %d\n", argv[i + 2], k);
                fflush(stdout);
            }
            i++;
            continue;
        }
        FILE* to = strcmp(argv[i], "err") == 0 ? stderr : stdout;
        fprintf(to, "%s\n", argv[i + 1]);
        fflush(to);
    }
    return argc > 1 ? atoi(argv[1]) : 0;
}
