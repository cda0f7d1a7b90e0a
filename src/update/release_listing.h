// The release listing, read with a small scanner of JSON text instead of a
// parser: only "tag_name", "draft" and "browser_download_url" matter. The text
// need not be NUL-terminated and may hold any bytes; every scan stops at the
// end it is given.
//
//   json_str             one string value of a key
//   asset names          is_launcher_archive, is_checksum_list, is_checksum_signature
//   pick_release         the first usable release against our version
#pragma once
#include <cstddef>

// Finds the key (given without quotes) written in double quotes in [text, end)
// and copies its string value into out: blanks, tabs, line breaks and colons
// after the key are skipped; a key whose value is not a string is passed over
// and the search goes on after it. A backslash takes the next character as it
// is (a backslash at the very end is copied itself); at most size - 1
// characters are stored, the rest is still scanned; out is NUL-terminated.
// Returns the position of the closing quote (or end), or null with out
// untouched when the key has no string value in the stretch.
const char* json_str(const char* text, const char* end, const char* key, char* out, size_t size);

// The launcher archive's file name: begins with "Corvane-Launcher" and ends
// with ".zip", both without regard to case, and is a plain file name (no
// folder separators, drive colons or other characters Windows does not allow).
bool is_launcher_archive(const char* name);
// The checksum list's file name: "SHA256SUMS.txt" without regard to case.
bool is_checksum_list(const char* name);
// The checksum list's signature: "SHA256SUMS.txt.sig" without regard to case.
bool is_checksum_signature(const char* name);

// What the listing offers.
enum release_result : int {
    RELEASE_NONE = 0,    // no usable release (or no "tag_name" at all)
    RELEASE_NEWER = 1,   // the first usable release is newer: *pick is filled
    RELEASE_LATEST = 5,  // the first usable release is not newer than version
};

struct release_pick {
    char tag[64];          // the tag as listed, cut at 63 characters
    char zip_url[600];     // the launcher archive's address
    char sums_url[600];    // the checksum list's address
    char sig_url[600];     // its signature's address, empty when the release has none
    char zip_name[160];    // the archive's file name: zip_url after its last "/"
};

// Walks the releases in the listing's order, each from one "tag_name" to the
// next, and compares the first usable one (not a draft, a tag, an https
// address for both the archive and the checksum list) with version. The
// signature is not needed to be usable: a launcher that checks signatures
// refuses an unsigned release when it is applied, and says so.
// *pick is written only for RELEASE_NEWER.
release_result pick_release(const char* text, size_t len, const char* version, release_pick* pick);
