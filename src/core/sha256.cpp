/*
 * Computes SHA-256 digests step by step through CNG handles kept in the caller's context. sha_init
 * opens the handles, sha_add feeds bytes in order, and sha_done writes the digest and closes both.
 * sha_file runs that sequence over a file, block by block, and turns the digest into text.
 */
#include "core/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <memory>

#include "core/hexdigits.h"

int sha_init(sha_ctx* c)
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return -1;
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) != 0) {
        BCryptCloseAlgorithmProvider(alg, 0);
        return -1;
    }
    c->alg = alg;
    c->hash = h;
    return 0;
}

void sha_add(sha_ctx* c, const void* data, size_t len)
{
    // CNG takes 32-bit lengths; feed larger inputs in pieces.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // For example, 0x50000000 bytes go in as 0x40000000 and then 0x10000000; a length of zero
    // feeds nothing.
    while (len > 0) {
        ULONG n = len > 0x40000000 ? 0x40000000 : static_cast<ULONG>(len);
        BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(c->hash), const_cast<PUCHAR>(p), n, 0);
        p += n;
        len -= n;
    }
}

void sha_done(sha_ctx* c, unsigned char out[32])
{
    BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(c->hash), out, 32, 0);
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(c->hash));
    BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(c->alg), 0);
    c->hash = c->alg = nullptr;
}

int sha_file(const char* path, char out[65])
{
    constexpr size_t BLOCK = 64 * 1024;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    setvbuf(f, nullptr, _IONBF, 0);  // our block is the buffer; no second copy
    sha_ctx c;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[BLOCK]);
    // When the block is missing, sha_init is not called, so on either failure only the file is
    // left to close.
    if (!block || sha_init(&c) != 0) {
        fclose(f);
        return -1;
    }
    size_t n;
    while ((n = fread(block.get(), 1, BLOCK, f)) > 0) sha_add(&c, block.get(), n);
    fclose(f);
    unsigned char digest[32];
    sha_done(&c, digest);
    hex(digest, 32, out);
    return 0;
}
