// Test-side reading and building of NTLM messages, independent of the code
// under test: Base64 through OpenSSL's EVP_DecodeBlock/EVP_EncodeBlock and the
// expected responses through OpenSSL's MD4 and DES.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md4.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace ntlmtest {

inline uint32_t Le16(const std::string& m, size_t at) {
  return uint32_t(uint8_t(m[at])) | (uint32_t(uint8_t(m[at + 1])) << 8);
}
inline uint32_t Le32(const std::string& m, size_t at) { return Le16(m, at) | (Le16(m, at + 2) << 16); }

inline std::string FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return "";
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return "";
  size_t pads = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : (text.back() == '=' ? 1 : 0);
  out.resize(size_t(n) - pads);
  return out;
}

inline std::string ToBase64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

struct SecurityBuffer {
  uint32_t length = 0, max_length = 0, offset = 0;
};

inline SecurityBuffer ReadBuffer(const std::string& m, size_t at) {
  return {Le16(m, at), Le16(m, at + 2), Le32(m, at + 4)};
}

// The fields of an authenticate message, each payload taken by its buffer.
struct Authenticate {
  std::string raw;
  SecurityBuffer lm, nt, domain, user, workstation, session_key;
  uint32_t type = 0, flags = 0;
  std::string lm_bytes, nt_bytes, domain_bytes, user_bytes, workstation_bytes;
};

inline std::optional<Authenticate> ParseAuthenticate(const std::string& base64) {
  Authenticate a;
  a.raw = FromBase64(base64);
  if (a.raw.size() < 64 || a.raw.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0) return std::nullopt;
  a.type = Le32(a.raw, 8);
  a.lm = ReadBuffer(a.raw, 12);
  a.nt = ReadBuffer(a.raw, 20);
  a.domain = ReadBuffer(a.raw, 28);
  a.user = ReadBuffer(a.raw, 36);
  a.workstation = ReadBuffer(a.raw, 44);
  a.session_key = ReadBuffer(a.raw, 52);
  a.flags = Le32(a.raw, 60);
  auto take = [&](const SecurityBuffer& b, std::string* out) {
    if (uint64_t(b.offset) + b.length > a.raw.size()) return false;
    *out = a.raw.substr(b.offset, b.length);
    return true;
  };
  if (!take(a.lm, &a.lm_bytes) || !take(a.nt, &a.nt_bytes) || !take(a.domain, &a.domain_bytes) ||
      !take(a.user, &a.user_bytes) || !take(a.workstation, &a.workstation_bytes)) {
    return std::nullopt;
  }
  return a;
}

// A challenge message: signature, type 2, the target name at `target_offset`
// (its bytes appended at the end of the message when they fit there), flags
// and the server challenge.
inline std::string Challenge(const std::string& server_challenge, const std::string& target = "",
                             uint32_t target_offset = 48, uint32_t target_length_field = 0xFFFFFFFF) {
  std::string m(48, '\0');
  m.replace(0, 8, std::string("NTLMSSP\0", 8));
  m[8] = 2;
  uint32_t length = target_length_field == 0xFFFFFFFF ? uint32_t(target.size()) : target_length_field;
  m[12] = char(length & 0xFF);
  m[13] = char(length >> 8);
  m[14] = m[12];
  m[15] = m[13];
  for (int i = 0; i < 4; ++i) m[16 + i] = char((target_offset >> (8 * i)) & 0xFF);
  uint32_t flags = 0x00028205;
  for (int i = 0; i < 4; ++i) m[20 + i] = char((flags >> (8 * i)) & 0xFF);
  m.replace(24, 8, server_challenge);
  if (target_offset == m.size()) m += target;
  return m;
}

// UTF-16LE of an ASCII text.
inline std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// DESL: the challenge encrypted with the three 7-byte thirds of the padded key.
inline std::string Desl(const std::string& hash16, const std::string& challenge) {
  std::string key21 = hash16 + std::string(5, '\0');
  std::string out;
  for (int i = 0; i < 3; ++i) {
    const auto* k = reinterpret_cast<const unsigned char*>(key21.data()) + 7 * i;
    DES_cblock key = {uint8_t(k[0]), uint8_t((k[0] << 7) | (k[1] >> 1)), uint8_t((k[1] << 6) | (k[2] >> 2)),
                      uint8_t((k[2] << 5) | (k[3] >> 3)), uint8_t((k[3] << 4) | (k[4] >> 4)),
                      uint8_t((k[4] << 3) | (k[5] >> 5)), uint8_t((k[5] << 2) | (k[6] >> 6)),
                      uint8_t(k[6] << 1)};
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    DES_cblock in, result;
    std::memcpy(in, challenge.data(), 8);
    DES_ecb_encrypt(&in, &result, &ks, DES_ENCRYPT);
    out.append(reinterpret_cast<char*>(result), 8);
  }
  return out;
}

// The NTLMv1 response for a password given as UTF-16LE bytes.
inline std::string NtResponse(const std::string& password_utf16, const std::string& challenge) {
  unsigned char hash[16];
  MD4(reinterpret_cast<const unsigned char*>(password_utf16.data()), password_utf16.size(), hash);
  return Desl(std::string(reinterpret_cast<char*>(hash), 16), challenge);
}

}  // namespace ntlmtest
