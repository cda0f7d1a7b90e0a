// The signature check of a release's checksum list, with the system's
// cryptography (CNG): ECDSA P-256 over the SHA-256 of the list's bytes, the
// signature in DER as `openssl dgst -sha256 -sign` writes it, so that anyone
// can check the same release with `openssl dgst -sha256 -verify`.
#pragma once
#include <cstddef>
#include <span>

#include "update/release_keys.h"

// 1 when sig (len siglen, DER) is a valid signature over data by one of keys;
// 0 when it is not, is malformed, or no key verifies it (also for no keys).
int signed_by_release_key(std::span<const release_key> keys, const void* data, size_t len, const void* sig,
                          size_t siglen);
