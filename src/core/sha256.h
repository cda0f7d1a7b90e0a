#pragma once
#include <cstddef>

// SHA-256 through the platform's cryptography API (CNG). The context lives in
// the caller's memory from sha_init to sha_done.
struct sha_ctx {
    void* alg = nullptr;   // BCRYPT_ALG_HANDLE
    void* hash = nullptr;  // BCRYPT_HASH_HANDLE
};

int sha_init(sha_ctx* c);  // 0, or -1 with nothing left open
void sha_add(sha_ctx* c, const void* data, size_t len);  // feeds len bytes
void sha_done(sha_ctx* c, unsigned char out[32]);  // finishes and closes

// Digest of a file as 64 lower-case digits and a zero (65 characters).
// 0 on success; -1 (out untouched) when the file cannot be opened or hashed.
int sha_file(const char* path, char out[65]);
