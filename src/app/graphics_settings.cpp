/*
 * Reads a row's stored text and has gfx_choice interpret it.
 */
#include "app/graphics_settings.h"

#include "app/graphics_options.h"
#include "core/folders.h"

int gfx_get(int row)
{
    char v[16];
    ini_get("graphics", gfx[row].key, v, sizeof v);
    return gfx_choice(row, v);
}
