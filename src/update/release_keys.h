// The keys that sign the project's releases. A release's checksum list comes
// with a signature (SHA256SUMS.txt.sig) by the project's private key; the
// launcher carries the public halves and takes a release only when one of
// them verifies that signature. Several keys may be trusted at once, so that
// a new key can ship in a launcher before releases are signed with it.
//
//   release_key      one public key
//   release_keys     the keys this program trusts (defined by the program)
#pragma once
#include <span>

// An ECDSA P-256 public key as an uncompressed point: 0x04, X, Y (big-endian).
struct release_key {
    unsigned char point[65];
};

// The keys this program trusts for releases. Defined outside the update
// library, by the program that links it: the launcher embeds the keys named
// when its build was configured (none in a development build, which then
// takes a release on its checksum alone); the tests' launchers their own.
std::span<const release_key> release_keys();
