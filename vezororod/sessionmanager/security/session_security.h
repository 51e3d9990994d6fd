// Payload security of session data packets: none, a fixed 32-bit XOR, or
// AES-128 in ECB mode with a one-byte length header.
//
// Both ends of a session agree on one type during the handshake; only the
// payload of data packets passes through the session's ISessionSecurity.
// CSessionSecurityFacroty owns exactly one object of each type for the whole
// run of the program (they are never destroyed, so a thread still sending at
// exit cannot meet a dead object); every session of a type shares it.
//
// Threads: the objects hold no per-call state (the AES round keys are
// expanded once, before the first use), so Encrypt and Decrypt may run on
// every sending and receiving thread at once without a lock.
#pragma once

#include <cstdint>

#include "vezororod/sessionmanager/security/aes_wrapper.h"

// Security types, as offered in a session request and chosen in its ack.
constexpr uint8_t SESSION_SECURITY_NONE = 0;
constexpr uint8_t SESSION_SECURITY_XOR = 1;
constexpr uint8_t SESSION_SECURITY_AES = 2;

class ISessionSecurity {
 public:
  // Objects handed out by the factory are shared and never deleted; any
  // other object is deleted through this interface by FreeSecurity.
  virtual ~ISessionSecurity() = default;

  virtual uint8_t GetType() = 0;
  virtual bool Init() { return true; }
  virtual void Uninit() {}

  // Transforms `dwInLen` bytes at `pbIn` into `pbOut` (room for `dwOutLen`
  // bytes). On success `dwOutUsed` is the output length and `consumed` the
  // input bytes taken. On false the output holds nothing usable.
  virtual bool Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
                       uint32_t& dwOutUsed) = 0;
  virtual bool Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
                       uint32_t& dwOutUsed) = 0;
};

// Type 0: the payload is copied unchanged. Input and output may overlap.
class CSessionSecurityNone : public ISessionSecurity {
 public:
  uint8_t GetType() override { return SESSION_SECURITY_NONE; }
  bool Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;
  bool Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;
};

// Type 1: every whole group of four bytes is XORed with the key bytes in
// reverse order of their storage (d5 6b 19 e3); the last one to three bytes
// are copied unchanged. Its own inverse. Output length = input length; the
// output may be the input itself.
class CSessionSecurityXor : public ISessionSecurity {
 public:
  uint8_t GetType() override { return SESSION_SECURITY_XOR; }
  bool Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;
  bool Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;

  // The key as stored, K0 first.
  static const uint8_t m_dwKey[4];
};

// Type 2: the output is one byte r = input length mod 16, then the AES-128
// encryption of every 16-byte block of the input, the last one padded with
// zero bytes when r != 0: 1 + 16 * ceil(n / 16) bytes for n input bytes.
// Input and output must not overlap (both operations refuse it).
class CSessionSecurityAesEcb : public ISessionSecurity {
 public:
  // Sets the fixed session key.
  CSessionSecurityAesEcb();

  uint8_t GetType() override { return SESSION_SECURITY_AES; }
  // Too small an output: false with `dwOutUsed` = the size needed
  // (saturated at 0xFFFFFFFF for inputs whose output would not fit 32 bits).
  bool Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;
  // Accepts only the form Encrypt produces: a length of 1 + 16 * n, a first
  // byte below 16 and, when it is not 0, at least one block. Anything else
  // (network input is hostile) gives false and `dwOutUsed` 0; it never reads
  // past `dwInLen` nor writes past `dwOutLen`.
  bool Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut, uint32_t dwOutLen,
               uint32_t& dwOutUsed) override;

  // Output length of Encrypt for `in_len` bytes (64-bit: it may exceed 32).
  static uint64_t EncryptedLength(uint64_t in_len) { return 16 * ((in_len + 15) / 16) + 1; }

  static const uint8_t kKey[AesWrapper::kKeySize];

 private:
  AesWrapper m_Aes;
};

// Hands out the shared security objects. All operations may be called from
// any thread.
class CSessionSecurityFacroty {
 public:
  // The shared object of `type`; null for an unsupported type.
  static ISessionSecurity* CreateSecurity(uint8_t type);
  // Nothing for null or a shared object (it stays usable by every other
  // session); any other object is deleted.
  static void FreeSecurity(ISessionSecurity* security);
  static bool IsSupported(uint8_t type);
  static uint32_t GetSupportCount();
  // Writes the supported types 0, 1, 2 in that order, at most `length` of
  // them; returns how many were written (0 for a null buffer).
  static uint32_t GetSecuritys(uint8_t* buffer, uint32_t length);
};
