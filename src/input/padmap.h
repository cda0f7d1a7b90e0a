#pragma once
#include <cstddef>
#include <cstdint>

// The pad map: which controller and keys each of up to four players uses for
// the 24 controls of the PS2 pad, the controls file both the launcher and the
// game read, and the pure conversions and labels around it. Nothing here needs
// <windows.h>; the file access, device polling and key names sit in
// padmap_win.cpp and pad_devices.cpp.

constexpr int PM_PLAYERS = 4;
constexpr int PM_ROWS = 24;
constexpr int PM_BUTTONS = 32;
constexpr int PM_AXES = 8;
constexpr int PM_TOKEN_LEN = 8;    // at most 7 characters
constexpr int PM_ID_LEN = 64;      // at most 63 characters
constexpr int PM_NAME_LEN = 128;   // at most 127 characters
constexpr int PM_MAX_DEVICES = 16;

// Control names in row order (file keys, defaults, the Controls page list).
extern const char* const pm_ps2_names[PM_ROWS];

// Common form of every controller's input.
struct pad_state {
    uint8_t buttons[PM_BUTTONS];  // 1 = pressed, by virtual button
    int16_t axes[PM_AXES];        // by virtual axis
};
static_assert(sizeof(pad_state) == 48, "pad_state is 48 bytes");

// Layout codes: which naming a device's buttons follow.
enum : int {
    PM_LAYOUT_GENERIC = 0,
    PM_LAYOUT_XINPUT = 1,
    PM_LAYOUT_PLAYSTATION = 2,
    PM_LAYOUT_NINTENDO = 3,
    PM_LAYOUT_OTHER_DI = 4,
};

struct pad_device {
    char id[PM_ID_LEN];
    char name[PM_NAME_LEN];
    int layout;
};

struct pad_config {
    char controller[PM_ID_LEN];        // "auto", "none" or a device id
    char controller_name[PM_NAME_LEN]; // name of the chosen device when picked
    int keyboard;                      // 0/1
    int invert_y;                      // 0/1
    int aim_speed;                     // hundredths, 100..300
    char pad[PM_ROWS][PM_TOKEN_LEN];   // controller binding tokens, empty = none
    int keys[PM_ROWS];                 // virtual-key codes 1..255, 0 = none
};

// The map a player starts with: automatic controller, the default bindings.
void pm_defaults(int player, pad_config* c);

// Access to an INI file in the manner of the system's private-profile
// functions: get copies the value (or def when the key is missing) into buf,
// truncated, and returns its length; put writes one key.
struct pm_profile {
    void* ctx;
    int (*get)(void* ctx, const char* section, const char* key, const char* def, char* buf, int size);
    void (*put)(void* ctx, const char* section, const char* key, const char* value);
};

// Load and save through any profile; pm_load and pm_save use the controls file.
void pm_load_from(const pm_profile& f, pad_config cfg[PM_PLAYERS]);
void pm_save_to(const pm_profile& f, const pad_config cfg[PM_PLAYERS]);

// The controls file (Windows build only; see padmap_win.cpp).
const char* pm_config_path();
// The path rule itself, from the values of CV_CONTROLS and APPDATA (null or
// empty when unset); creates the Corvane folder under APPDATA. A CV_CONTROLS
// too long for a path gives "" (no file: loads give the defaults, saves
// write nothing), never a cut name.
void pm_config_path_for(const char* controls, const char* appdata, char* out, size_t size);
void pm_load(pad_config cfg[PM_PLAYERS]);        // fills all four players from the file
void pm_save(const pad_config cfg[PM_PLAYERS]);  // writes the whole map at once

// Connected controllers (Windows build only; see pad_devices.cpp). Called on
// the GUI thread; pm_devices_changed may be called from anywhere.
void pm_poll();                                   // reads every controller once
int pm_devices(pad_device* out, int capacity);    // connected controllers, XInput first; count
int pm_state(const char* id, pad_state* out);     // 1 and its state when connected, else 0
void pm_devices_changed();                        // the device list is read again at the next poll

// For each player the index of its device in devs, or -1.
void pm_assign(const pad_config cfg[PM_PLAYERS], const pad_device* devs, int n, int out[PM_PLAYERS]);

// Current value of a binding, 0.0..1.0.
float pm_value(const pad_state* s, const char* token);

// 1 and a token ("b%d" or "a%d%c") when now shows a new input relative to base.
int pm_capture(const pad_state* base, const pad_state* now, char* out, size_t size);

// Label of a binding token for a layout; "-" when unbound. Returns out.
char* pm_token_label(int layout, const char* token, char* out, size_t size);
// Name of a virtual key on the user's keyboard (Windows build only).
char* pm_key_label(int vk, char* out, size_t size);

// ---- Pieces of device handling that need no system calls ----

// XInput gamepad fields to the common form.
void pm_from_xinput(uint16_t buttons, uint8_t left_trigger, uint8_t right_trigger, int16_t thumb_lx,
                    int16_t thumb_ly, int16_t thumb_rx, int16_t thumb_ry, pad_state* out);

// The fields of DirectInput's extended joystick state that the pad map reads.
struct pm_joy {
    int32_t x, y, z, rx, ry, rz;
    uint32_t pov0;
    uint8_t buttons[32];
};
// A DirectInput reading to the common form, for a device of the given layout.
void pm_from_joy(const pm_joy* j, int layout, pad_state* out);

// Layout code of a DirectInput device from its USB vendor number.
int pm_layout_for_vendor(unsigned vendor);
// 1 when a device's interface path marks it as an XInput controller.
int pm_path_is_xinput(const char* path);
// "di:..." id from the instance GUID's fields.
void pm_di_id(char* out, size_t size, uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t d4[8]);

// The key-message parameter for a key name: the scan code in bits 16 and up,
// with the extended-key flag for the keys that need it; 0 when the key has no
// scan code.
long pm_key_name_param(int vk, unsigned scan);
