#pragma once

// Whether a release tag names a newer launcher than version ("0.0.18-alpha"):
// an optional "v" or "V" on the tag, three numbers separated by dots, then
// after an optional "-" a suffix compared piece by piece (numbers by value,
// other characters by code). A release without suffix is newer than the same
// numbers with one: 0.0.18 > 0.0.18-beta > 0.0.18-alpha2 > 0.0.18-alpha.
bool tag_newer(const char* tag, const char* version);
