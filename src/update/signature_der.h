// The signature of a release's checksum list as `openssl dgst -sign` writes
// it for an ECDSA P-256 key: DER, a SEQUENCE of the two INTEGERs r and s.
// The system's verifier wants them as two 32-byte big-endian numbers, r then s.
#pragma once
#include <cstddef>

// Reads a DER ECDSA signature of a P-256 key into out (r, then s, each 32
// bytes, zero-padded on the left). Strict: the whole input is the one
// SEQUENCE, lengths in their short form, each INTEGER positive, non-zero,
// minimally encoded and at most 32 bytes long. 1 on success, 0 (out
// unspecified) for anything else.
int ecdsa_der_to_raw(const unsigned char* der, size_t len, unsigned char out[64]);
