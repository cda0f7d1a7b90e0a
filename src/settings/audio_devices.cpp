/*
 * Builds the list of output devices to choose from and turns a chosen name back into a device
 * number. Both functions walk the system's devices through the same name function and match names
 * exactly, since a list position differs from the device number once a device cannot be read.
 */
#include "settings/audio_devices.h"

#include <cstdio>
#include <cstring>

void adev_build(adev_list& list, const char* stored, int system_count, adev_name_fn name_of, void* ctx)
{
    list = {};
    snprintf(list.label[0], ADEV_LABEL, "%s", ADEV_DEFAULT_LABEL);
    list.count = 1;
    bool wanted = stored && stored[0], found = false;
    for (int i = 0; i < system_count && list.count < ADEV_SYSTEM_MAX; i++) {
        char name[ADEV_NAME] = "";
        if (name_of(i, name, sizeof name, ctx) != 0) continue;
        snprintf(list.name[list.count], ADEV_NAME, "%s", name);
        snprintf(list.label[list.count], ADEV_LABEL, "%s", name);
        if (wanted && strcmp(stored, name) == 0) {
            list.selected = list.count;
            found = true;
        }
        list.count++;
    }
    // The loop above stops at 32 entries and the arrays hold 33, so this extra one has room.
    if (wanted && !found) {
        snprintf(list.name[list.count], ADEV_NAME, "%s", stored);
        snprintf(list.label[list.count], ADEV_LABEL, "%s (not connected)", stored);
        list.selected = list.count++;
    }
}

int adev_number(const char* name, int system_count, adev_name_fn name_of, void* ctx)
{
    if (!name || !name[0]) return 0;
    for (int i = 0; i < system_count; i++) {
        char got[ADEV_NAME] = "";
        if (name_of(i, got, sizeof got, ctx) == 0 && strcmp(got, name) == 0) return i + 1;
    }
    return 0;
}
