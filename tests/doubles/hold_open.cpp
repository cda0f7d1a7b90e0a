// Test helper: holds files and folders open until told to let go (see
// hold_support.h). usage: hold_open.exe RELEASE PATH...
#include "hold_support.h"

int main(int argc, char** argv)
{
    if (argc < 3) return 1;
    return hold_paths(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
