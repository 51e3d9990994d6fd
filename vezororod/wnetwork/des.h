// Single-block DES encryption (ECB), used to derive the LAN Manager hash and
// the NTLM challenge responses of proxy authentication.
//
// des_set_key fills a caller-owned schedule of 64 words: the 16 round keys for
// encryption (two words per round) followed by the same pairs in reverse
// order. The parity bit of every key byte is ignored. Nothing is shared, so
// separate schedules may be used on any threads at once.
#pragma once

#include <cstdint>

// Builds the 16 round keys of `key` into `round_keys`, two words per round:
// the first word holds the 6-bit groups for S-boxes 1 to 4, the second those
// for S-boxes 5 to 8, one group in the low six bits of each byte. Returns 0.
int des_main_ks(uint32_t round_keys[32], const uint8_t key[8]);
// des_main_ks into the first half of `schedule`, the reversed pairs into the
// second half. Returns 0.
int des_set_key(uint32_t schedule[64], const uint8_t key[8]);
// One DES block through the 16 given round keys, in the order given.
void des_crypt(const uint32_t round_keys[32], const uint8_t input[8], uint8_t output[8]);
// DES encryption of one block with the encryption half of `schedule`.
void des_encrypt(const uint32_t schedule[64], const uint8_t input[8], uint8_t output[8]);
