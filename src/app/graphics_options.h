#pragma once
#include <cstddef>

// The graphics options the game takes as environment variables: one row per
// setting, the single source for the Settings page's lists, the stored values
// and the assignments handed to the game.
constexpr int GFX_ROWS = 10;

struct gfx_row {
    const char* label;      // caption on the graphics tab
    const char* key;        // key in section "graphics" of the settings file
    int def;                // choice used when nothing valid is stored
    int count;              // number of choices
    const char* choice[8];  // list texts
    const char* env[8];     // per choice: NAME=VALUE assignments separated by ";"
    int order[8];           // list order, used only when order[1] != 0
};

extern const gfx_row gfx[GFX_ROWS];

// The choice a stored text stands for: empty gives the default; otherwise the
// C library's decimal conversion, with out-of-range results giving the default.
int gfx_choice(int row, const char* stored);

// The choice shown at list position pos of a row.
int gfx_listed(int row, int pos);

// Calls fn for each assignment of an environment text, in order.
void gfx_each_assignment(const char* text, void (*fn)(const char* a, size_t n, void* ctx), void* ctx);
