// The output device list of the Audio tab and the device a test sound plays
// on. Portable: the system's devices come in through a name function, which
// the Windows side answers from the waveform output API.
#pragma once

constexpr int ADEV_MAX = 33;        // the default, 31 devices, one missing stored device
constexpr int ADEV_SYSTEM_MAX = 32; // entries before the missing one
constexpr int ADEV_NAME = 48;
constexpr int ADEV_LABEL = 64;

constexpr const char* ADEV_DEFAULT_LABEL = "Default (same as Windows)";

// The name of the system's output device i (0-based) into name (size bytes):
// 0, or -1 when its capabilities cannot be read.
using adev_name_fn = int (*)(int i, char* name, int size, void* ctx);

struct adev_list {
    char name[ADEV_MAX][ADEV_NAME];    // kept per entry; entry 0 is "" (the default)
    char label[ADEV_MAX][ADEV_LABEL];  // as listed
    int count;
    int selected;
};

// Entry 0 the default; then each readable device of the system in its
// numbering while fewer than 32 entries exist (the last one equal to the
// stored name is selected); a stored name that no device has gets one more
// entry "%s (not connected)", selected.
void adev_build(adev_list& list, const char* stored, int system_count, adev_name_fn name_of, void* ctx);

// The device number a test sound opens: 0 (the default) unless name is not
// empty and a system device has exactly that name, then its number + 1 (the
// first such device).
int adev_number(const char* name, int system_count, adev_name_fn name_of, void* ctx);
