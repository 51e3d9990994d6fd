/*
 * Transforms session payloads by one of three interchangeable methods: a plain copy, a fixed XOR
 * pattern, or AES blocks behind a one-byte remainder header. The methods check pointers and room
 * before they write, then report the input taken and the output made. The factory at the end maps
 * a type number to one of three process-wide objects, and its free operation recognises those
 * objects by address and leaves them alone.
 */
#include "vezororod/sessionmanager/security/session_security.h"

#include <cstring>

#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kLogSource = "sessionsecurity";

// Cuts a pointer to the 32 bits its log line prints.
unsigned int PointerBits(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

// Compares half-open ranges as integers, so ranges that merely touch do not overlap: 16 bytes at
// 0x100 and a range from 0x110 are apart. An empty range overlaps nothing.
bool Overlap(const uint8_t* a, uint64_t a_len, const uint8_t* b, uint64_t b_len) {
  uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
  uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
  return a_len != 0 && b_len != 0 && a0 < b0 + b_len && b0 < a0 + a_len;
}

}  // namespace

// ------------------------------------------------------------------ none

bool CSessionSecurityNone::Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                   uint32_t dwOutLen, uint32_t& dwOutUsed) {
  if (pbIn == nullptr || pbOut == nullptr || dwOutLen < dwInLen) return false;
  dwOutUsed = dwInLen;
  consumed = dwInLen;
  // memmove, because the caller may pass overlapping buffers; a zero length skips the call.
  if (dwInLen != 0) std::memmove(pbOut, pbIn, dwInLen);
  return true;
}

bool CSessionSecurityNone::Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                   uint32_t dwOutLen, uint32_t& dwOutUsed) {
  return Encrypt(pbIn, dwInLen, consumed, pbOut, dwOutLen, dwOutUsed);
}

// ------------------------------------------------------------------- XOR

const uint8_t CSessionSecurityXor::m_dwKey[4] = {0xe3, 0x19, 0x6b, 0xd5};

bool CSessionSecurityXor::Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                  uint32_t dwOutLen, uint32_t& dwOutUsed) {
  if (pbIn == nullptr || pbOut == nullptr || dwOutLen < dwInLen) return false;
  dwOutUsed = dwInLen;
  consumed = dwInLen;
  // Each group of four is XORed with the key bytes taken last to first.
  const uint8_t group[4] = {m_dwKey[3], m_dwKey[2], m_dwKey[1], m_dwKey[0]};
  // Two copies of the group form an eight-byte pattern. Pattern and data both go through memcpy,
  // so the result is the same for either byte order and for unaligned buffers.
  uint8_t pattern_bytes[8];
  std::memcpy(pattern_bytes, group, 4);
  std::memcpy(pattern_bytes + 4, group, 4);
  uint64_t pattern;
  std::memcpy(&pattern, pattern_bytes, 8);

  // Rounds down to a multiple of four: for 15 bytes whole is 12, so 8 bytes go as one word, 4
  // singly with the key and 3 are copied.
  const uint32_t whole = dwInLen & ~uint32_t{3};
  uint32_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, pbIn + i, 8);
    word ^= pattern;
    std::memcpy(pbOut + i, &word, 8);
  }
  // i is a multiple of 8 here, so i & 3 starts at the first key byte of the group.
  for (; i < whole; ++i) pbOut[i] = pbIn[i] ^ group[i & 3];
  for (; i < dwInLen; ++i) pbOut[i] = pbIn[i];
  return true;
}

bool CSessionSecurityXor::Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                  uint32_t dwOutLen, uint32_t& dwOutUsed) {
  return Encrypt(pbIn, dwInLen, consumed, pbOut, dwOutLen, dwOutUsed);
}

// ---------------------------------------------------------------- AES ECB

const uint8_t CSessionSecurityAesEcb::kKey[AesWrapper::kKeySize] = {
    0x9d, 0x04, 0xc6, 0xe1, 0xf3, 0xb8, 0x5a, 0x72, 0xe6, 0x0d, 0x1c, 0x4b, 0x8f, 0x9a, 0x3e, 0x57};

CSessionSecurityAesEcb::CSessionSecurityAesEcb() { m_Aes.SetKey(kKey); }

bool CSessionSecurityAesEcb::Encrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                     uint32_t dwOutLen, uint32_t& dwOutUsed) {
  if (pbIn == nullptr || pbOut == nullptr) {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "AES-ECB encrypt invalid pointer, pbIn = %x, pbOut = %x\n",
           PointerBits(pbIn), PointerBits(pbOut));
    return false;
  }
  const uint32_t r = dwInLen % 16;
  const uint64_t needed = EncryptedLength(dwInLen);
  // Set before the room check, so a caller refused for lack of room learns the size to allocate.
  // For 20 input bytes it is 33: the header and two blocks.
  dwOutUsed = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
  if (dwOutLen < needed) {
    FW_LOG(Zorvex::LogLevelWarning, kLogSource, "AES-ECB: dwOutLen = %u is less than dwOutUsed = %u.\n", dwOutLen,
           dwOutUsed);
    return false;
  }
  // The header shifts the output one byte against the input, so working in place would overwrite
  // input not yet read.
  if (Overlap(pbIn, dwInLen, pbOut, needed)) {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "AES-ECB encrypt: input and output overlap, inlen = %u.\n", dwInLen);
    dwOutUsed = 0;
    return false;
  }
  consumed = dwInLen;
  // Decrypt needs the remainder to tell padding from data; 0 means the last block is full or there
  // is none.
  pbOut[0] = static_cast<uint8_t>(r);
  const uint32_t whole_blocks = dwInLen / 16;
  m_Aes.EncryptBlocks(pbIn, pbOut + 1, whole_blocks);
  if (r != 0) {
    // The zeroed copy supplies the padding and avoids reading past the end of the input.
    uint8_t tail[AesWrapper::kBlockSize] = {};
    std::memcpy(tail, pbIn + 16 * whole_blocks, r);
    m_Aes.EncryptEcb(tail, pbOut + 1 + 16 * whole_blocks);
  }
  return true;
}

bool CSessionSecurityAesEcb::Decrypt(const uint8_t* pbIn, uint32_t dwInLen, uint32_t& consumed, uint8_t* pbOut,
                                     uint32_t dwOutLen, uint32_t& dwOutUsed) {
  // Cleared first, so the refusals below report no output.
  dwOutUsed = 0;
  if (pbIn == nullptr || pbOut == nullptr) {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "AES-ECB decrypt invalid pointer, pbIn = %x, pbOut = %x.\n",
           PointerBits(pbIn), PointerBits(pbOut));
    return false;
  }
  // The payload comes from the network: only the exact form Encrypt makes
  // is taken, so no length below can underflow or exceed what was received.
  if (dwInLen == 0 || (dwInLen - 1) % 16 != 0) {
    FW_LOG(Zorvex::LogLevelWarning, kLogSource, "AES-ECB decrypt: invalid length, dwInLen = %u.\n", dwInLen);
    return false;
  }
  const uint32_t r = pbIn[0];
  const uint32_t blocks = (dwInLen - 1) / 16;
  // A remainder without a block would make the length computed at the end wrap below zero.
  if (r >= 16 || (r != 0 && blocks == 0)) {
    FW_LOG(Zorvex::LogLevelWarning, kLogSource, "AES-ECB decrypt: invalid remainder, remainder = %u, dwInLen = %u.\n",
           r, dwInLen);
    return false;
  }
  // Whole blocks are written, padding included, so the room must cover them even when fewer bytes
  // count as output. Adding 1 in 64 bits cannot wrap.
  if (uint64_t{dwOutLen} + 1 < dwInLen) {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "AES-ECB: dwOutLen = %u is too little, dwInLen = %u.\n", dwOutLen,
           dwInLen);
    return false;
  }
  if (Overlap(pbIn, dwInLen, pbOut, dwInLen - 1)) {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "AES-ECB decrypt: input and output overlap, inlen = %u.\n", dwInLen);
    return false;
  }
  m_Aes.DecryptBlocks(pbIn + 1, pbOut, blocks);
  consumed = dwInLen;
  // Drops the header and the padding: 33 bytes with r = 4 give 32 - 12 = 20.
  dwOutUsed = r == 0 ? dwInLen - 1 : dwInLen - 1 - (16 - r);
  return true;
}

// ---------------------------------------------------------------- factory

namespace {

// Built on first use and never destroyed: sessions on other threads may
// still encipher while the program exits.
ISessionSecurity* SharedSecurity(uint8_t type) {
  // The order of the array must match the type constants, since the type is the index.
  // Initialisation of a function-local static is thread-safe in C++11 and later.
  static ISessionSecurity* const shared[3] = {new CSessionSecurityNone, new CSessionSecurityXor,
                                              new CSessionSecurityAesEcb};
  return type < 3 ? shared[type] : nullptr;
}

}  // namespace

ISessionSecurity* CSessionSecurityFacroty::CreateSecurity(uint8_t type) { return SharedSecurity(type); }

void CSessionSecurityFacroty::FreeSecurity(ISessionSecurity* security) {
  if (security == nullptr) return;
  // Shared objects are found by address, not by GetType, because a separately created object can
  // report the same type and must still be deleted.
  for (uint8_t type = 0; type < 3; ++type) {
    if (security == SharedSecurity(type)) return;
  }
  delete security;
}

bool CSessionSecurityFacroty::IsSupported(uint8_t type) { return type <= SESSION_SECURITY_AES; }

uint32_t CSessionSecurityFacroty::GetSupportCount() { return 3; }

uint32_t CSessionSecurityFacroty::GetSecuritys(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return 0;
  const uint8_t types[3] = {SESSION_SECURITY_NONE, SESSION_SECURITY_XOR, SESSION_SECURITY_AES};
  // A short buffer receives the first types and no error; the return value tells how many.
  uint32_t count = length < 3 ? length : 3;
  std::memcpy(buffer, types, count);
  return count;
}
