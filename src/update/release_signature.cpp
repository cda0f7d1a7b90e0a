/*
 * Checks a signature over a buffer against several P-256 keys. The DER signature is decoded to raw
 * r and s, the data is hashed once, and the digest is tried against the keys in turn until one
 * verifies. A failed decode, hash set-up or provider open returns the same 0 as a wrong signature.
 */
#include "update/release_signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "core/handles.h"
#include "core/sha256.h"
#include "update/signature_der.h"

namespace {

constexpr size_t COORD_LEN = 32;  // a P-256 coordinate

// One public key as CNG takes it: a BCRYPT_ECCPUBLIC_BLOB, X then Y.
bcrypt_key import_key(BCRYPT_ALG_HANDLE alg, const release_key& key)
{
    if (key.point[0] != 0x04) return {};  // only the uncompressed form
    struct {
        BCRYPT_ECCKEY_BLOB head;
        unsigned char xy[2 * COORD_LEN];
    } blob;
    blob.head.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    blob.head.cbKey = COORD_LEN;
    // Skips the 0x04 prefix: bytes 1 to 64 of the point are the two coordinates, already in the
    // blob's order.
    memcpy(blob.xy, key.point + 1, sizeof blob.xy);
    BCRYPT_KEY_HANDLE k = nullptr;
    if (BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &k, reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0) !=
        0)
        return {};
    return bcrypt_key(k);
}

} // namespace

int signed_by_release_key(std::span<const release_key> keys, const void* data, size_t len, const void* sig,
                          size_t siglen)
{
    unsigned char raw[2 * COORD_LEN];
    // No keys means 0 here, while sums_signature_check accepts an empty key list before it gets
    // this far.
    if (keys.empty() || !ecdsa_der_to_raw(static_cast<const unsigned char*>(sig), siglen, raw)) return 0;

    unsigned char digest[32];
    sha_ctx c;
    if (sha_init(&c) != 0) return 0;
    sha_add(&c, data, len);
    sha_done(&c, digest);

    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) return 0;
    bcrypt_algorithm alg(a);
    for (const release_key& key : keys) {
        // A key that fails to import is passed over, so the ones after it still get their turn.
        bcrypt_key k = import_key(alg.get(), key);
        if (k && BCryptVerifySignature(k.get(), nullptr, digest, sizeof digest, raw, sizeof raw, 0) == 0) return 1;
    }
    return 0;
}
