#pragma once
// The graphics choices as the settings file holds them.

// The stored choice of a row of the option table, read from the settings file
// (never written); the row's default when nothing valid is stored.
int gfx_get(int row);
