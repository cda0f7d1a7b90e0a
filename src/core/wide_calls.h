// Windows calls made through their wide form and converted to UTF-8. The
// launcher uses the narrow calls with UTF-8 as its code page, but some of
// them are wrong for non-ASCII text under Wine (Wine 8's
// GetEnvironmentVariableA returns a value cut to its length in UTF-16
// units), and some take buffers of MAX_PATH bytes, which a UTF-8 path of
// fewer characters can outgrow. Linux and Steam Deck players run the
// launcher under Wine and Proton, so these go through the wide calls.
#pragma once
#include <cstddef>

// The variable's value into buf. Its length, 0 when it is unset or empty,
// -1 (buf "") when it does not fit.
int env_get(const char* name, char* buf, size_t size);

// Sets (value null: removes) the variable; nonzero on success.
int env_set(const char* name, const char* value);

// The running program's full path. Its length, or -1 (buf "").
int exe_path(char* buf, size_t size);

// The user's roaming application-data folder. Its length, or -1 (buf "")
// when the system has none or it does not fit.
int roaming_folder(char* buf, size_t size);

// The user's local application-data folder, the same way.
int local_folder(char* buf, size_t size);

// The Windows user name. Its length, or -1 (buf "").
int user_name(char* buf, size_t size);

// Conversions; each returns the length written, or -1 (out empty) when out
// is too small or the text cannot be converted.
int utf8_from_wide(const wchar_t* text, char* out, size_t size);
int wide_from_utf8(const char* text, wchar_t* out, size_t count);
