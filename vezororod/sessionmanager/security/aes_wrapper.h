// AES-128 (FIPS-197) block cipher for the session layer's enciphered payloads.
//
// One object holds a key and the round keys expanded from it; SetKey expands
// both the forward and the inverse schedule once, so EncryptEcb and
// DecryptEcb only read the object and keep the block being transformed on
// their own stack. Whoever owns the object sets the key before sharing it;
// afterwards any number of threads may encipher and decipher with it at once.
// SetKey itself must not race with any other call.
//
// The rounds run on 32-bit lookup tables built at compile time. Their timing
// depends on the data, which does not matter here: the key of every session
// payload is a constant of the program, so the cipher hides payloads from a
// casual look on the wire, not from someone holding the program.
#pragma once

#include <cstddef>
#include <cstdint>

class AesWrapper {
 public:
  static constexpr uint32_t kBlockSize = 16;
  static constexpr uint32_t kKeySize = 16;

  // The key is all zero (and expanded) until SetKey.
  AesWrapper();

  // Copies kKeySize bytes and expands them.
  void SetKey(const uint8_t* key);
  const uint8_t* GetKey() const { return m_Key; }

  // Enciphers the 16 bytes at `in` into `out`; `in` and `out` may be the
  // same block (or overlap in any way).
  void EncryptEcb(const uint8_t* in, uint8_t* out) const;
  // The inverse cipher, with the same rules.
  void DecryptEcb(const uint8_t* in, uint8_t* out) const;

  // `blocks` consecutive blocks, each on its own (ECB). `in` and `out` are
  // either the same buffer or do not overlap.
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;
  void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;

 private:
  static constexpr int kRounds = 10;
  static constexpr int kScheduleWords = 4 * (kRounds + 1);

  void ExpandKey();

  uint32_t m_EncKeys[kScheduleWords];  // forward round keys, round 0 first
  uint32_t m_DecKeys[kScheduleWords];  // equivalent inverse cipher's round keys
  uint8_t m_Key[kKeySize];
};
