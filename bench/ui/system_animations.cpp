// Sets "Show animations in Windows" for the prefix it runs in and stores it
// (so that a launcher started afterwards reads it): system_animations 0|1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: system_animations 0|1\n");
        return 2;
    }
    BOOL on = atoi(argv[1]) != 0;
    if (!SystemParametersInfoA(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(on)),
                               SPIF_UPDATEINIFILE | SPIF_SENDCHANGE)) {
        fprintf(stderr, "SystemParametersInfo failed (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
