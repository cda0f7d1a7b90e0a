// Test double for the built game (corvane.exe). Writes what it was started
// with to the file named by CV_TEST_RECORD: the moment its program began (the
// performance counter, for the start-up benchmarks), the command line, the working
// folder, the settings file's audio volume (read through EE_SETTINGS_INI),
// then the whole environment block in order, duplicates kept, one per line.
// Prints a line to stdout and one to stderr. Then, if CV_TEST_WAIT_FILE is
// set, waits until that file exists; exits with the code written in it, or
// else with the code in CV_TEST_EXIT (one launcher can so see several ends).
// With CV_DEMO_GAME set (./dev demo), it shows a small window saying the game
// would run here and ends when the player closes it.
#include <cstdlib>
#include <string>

#include "double_support.h"

int main()
{
    LARGE_INTEGER began;
    QueryPerformanceCounter(&began);
    std::string out = "started=" + std::to_string(began.QuadPart) + "\n";
    out += std::string("cmdline=") + GetCommandLineA() + "\n";
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    out += std::string("cwd=") + cwd + "\n";
    char ini[MAX_PATH] = "", volume[16] = "";
    GetEnvironmentVariableA("EE_SETTINGS_INI", ini, sizeof ini);
    GetPrivateProfileStringA("audio", "volume", "", volume, sizeof volume, ini);
    out += std::string("volume=") + volume + "\n";
    char* env = GetEnvironmentStringsA();
    for (char* p = env; *p; p += strlen(p) + 1) out += std::string("env=") + p + "\n";
    FreeEnvironmentStringsA(env);

    char record[MAX_PATH];
    if (GetEnvironmentVariableA("CV_TEST_RECORD", record, sizeof record)) {
        FILE* f = fopen(record, "wb");
        if (f) {
            fwrite(out.data(), 1, out.size(), f);
            fclose(f);
        }
    }
    printf("game: hello on stdout\n");
    fprintf(stderr, "game: hello on stderr\n");
    fflush(stdout);

    char demo[8];
    if (GetEnvironmentVariableA("CV_DEMO_GAME", demo, sizeof demo)) {
        MessageBoxA(nullptr,
                    "The game would run here, with the settings the launcher passed.\n\n"
                    "Close this window to end it and go back to the launcher.",
                    "Corvane (demo game)", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
        return 0;
    }

    char wait_for[MAX_PATH] = "";
    if (GetEnvironmentVariableA("CV_TEST_WAIT_FILE", wait_for, sizeof wait_for))
        for (int i = 0; i < 600 && !file_exists(wait_for); i++) Sleep(50);
    char code[32] = "0";
    GetEnvironmentVariableA("CV_TEST_EXIT", code, sizeof code);
    if (wait_for[0] && file_exists(wait_for)) {
        FILE* f = fopen(wait_for, "rb");
        if (f) {
            char written[32] = "";
            if (fgets(written, sizeof written, f) && written[0]) snprintf(code, sizeof code, "%s", written);
            fclose(f);
        }
    }
    return static_cast<int>(strtoul(code, nullptr, 0));
}
