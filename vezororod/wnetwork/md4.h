// MD4 message digest, used for the NT password hash of NTLM proxy
// authentication.
//
// The caller owns the context: Init, any number of Update calls, then Final,
// which writes the 16-byte digest and wipes the context. Nothing else is
// shared, so separate contexts may be used on any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct librad_MD4_CTX {
  uint32_t state[4];   // chaining values A, B, C, D
  uint32_t count[2];   // message bits processed so far, low word first
  uint8_t buffer[64];  // message bytes not yet compressed (fewer than 64)
};

void librad_MD4Init(librad_MD4_CTX* ctx);
void librad_MD4Update(librad_MD4_CTX* ctx, const uint8_t* data, size_t length);
// Completes the message, writes the digest and clears the whole context.
void librad_MD4Final(uint8_t digest[16], librad_MD4_CTX* ctx);
// One compression of a 64-byte block (words read little-endian) into `state`.
void MD4Transform(uint32_t state[4], const uint8_t block[64]);
