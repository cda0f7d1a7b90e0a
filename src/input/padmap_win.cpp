// The controls file through the system's private-profile functions, and key
// names from the keyboard layout.
#include "input/padmap.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/folders.h"
#include "core/wide_calls.h"

namespace {

// Connects pm_load_from and pm_save_to to an INI file on disk: two callbacks get the file's path
// as ctx and hand it to the Windows private-profile calls. The path is worked out on first use
// from two environment variables and kept from then on, so loads and saves use the same file. Key
// labels are independent of this and go from virtual key to scan code to a name.
int profile_get(void* ctx, const char* section, const char* key, const char* def, char* buf, int size)
{
    if (size <= 0) return 0;
    return static_cast<int>(GetPrivateProfileStringA(section, key, def, buf, size, static_cast<const char*>(ctx)));
}

void profile_put(void* ctx, const char* section, const char* key, const char* value)
{
    WritePrivateProfileStringA(section, key, value, static_cast<const char*>(ctx));  // failures keep the old file
}

}  // namespace

void pm_config_path_for(const char* controls, const char* appdata, char* out, size_t size)
{
    if (controls && controls[0]) {
        // The player's own file, or none: a path that does not fit is never
        // cut to another file's name, and the game, which reads the same
        // variable, finds none either.
        if (path_fits(controls) && strlen(controls) < size) snprintf(out, size, "%s", controls);
        else if (size) out[0] = 0;
    } else if (profile_file(appdata, "controls.ini", out, size) != 0) {
        // The current folder. A bare name would send the profile functions
        // to the Windows folder instead.
        snprintf(out, size, ".\\controls.ini");
    }
}

const char* pm_config_path()
{
    static char path[PATH_LEN];
    static bool known = false;
    if (!known) {
        // Through the wide calls: Wine's narrow form cuts non-ASCII values.
        // A value too long for a path reads as unset.
        char controls[PATH_LEN] = "", appdata[PATH_LEN] = "";
        env_get("CV_CONTROLS", controls, sizeof controls);
        env_get("APPDATA", appdata, sizeof appdata);
        pm_config_path_for(controls, appdata, path, sizeof path);
        known = true;
    }
    return path;
}

void pm_load(pad_config cfg[PM_PLAYERS])
{
    if (!pm_config_path()[0]) {
        for (int p = 0; p < PM_PLAYERS; ++p) pm_defaults(p, &cfg[p]);
        return;
    }
    pm_profile f{const_cast<char*>(pm_config_path()), profile_get, profile_put};
    pm_load_from(f, cfg);
}

void pm_save(const pad_config cfg[PM_PLAYERS])
{
    if (!pm_config_path()[0]) return;
    pm_profile f{const_cast<char*>(pm_config_path()), profile_get, profile_put};
    pm_save_to(f, cfg);
}

char* pm_key_label(int vk, char* out, size_t size)
{
    if (size == 0) return out;
    if (vk == 0) {
        snprintf(out, size, "-");
        return out;
    }
    unsigned scan = vk > 0 && vk <= 255 ? MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC) : 0;
    long param = pm_key_name_param(vk, scan);
    char name[128] = "";
    // Anything without a name falls back to its number: vk 300 skips the mapping and gets scan 0,
    // and if param is then 0 the label is "Key 300".
    if (param == 0 || GetKeyNameTextA(param, name, sizeof name) <= 0 || !name[0])
        snprintf(out, size, "Key %d", vk);
    else
        snprintf(out, size, "%s", name);
    return out;
}
