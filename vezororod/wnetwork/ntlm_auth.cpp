/*
 * Builds the two NTLM messages a client sends to a proxy, each assembled in a fixed stack buffer
 * and then encoded as Base64. MakeResponse is the longer path: it decodes the challenge, converts
 * the texts to UTF-16LE, hashes the password in two ways and encrypts the server challenge under
 * each hash. Every text is described by a length and offset field in the header, so payload and
 * fields have to be written in step. Sizes are checked before anything is copied into a message
 * buffer.
 */
#include "vezororod/wnetwork/ntlm_auth.h"

#include <cstdint>
#include <cstring>

#include "vezororod/wnetwork/base64.h"
#include "vezororod/wnetwork/des.h"
#include "vezororod/wnetwork/md4.h"

namespace WNET_NETWORK {

bool Utf8ToUtf16Le(std::string_view utf8, std::string* out) {
  out->clear();
  out->reserve(utf8.size() * 2);
  // Writes the low byte first, whatever the host's byte order. The unit must fit 16 bits.
  auto put_unit = [out](uint32_t unit) {
    out->push_back(char(unit & 0xFF));
    out->push_back(char(unit >> 8));
  };
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t lead = uint8_t(utf8[i]);
    uint32_t cp;
    size_t extra;
    if (lead < 0x80) {
      cp = lead;
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      // Reached by lead bytes 0x80 to 0xC1 and 0xF5 upwards: continuation bytes, leads that could
      // only start overlong forms, and values beyond Unicode. Clearing drops what was already
      // converted, so a caller never sees half a text.
      out->clear();
      return false;
    }
    // Cannot wrap, because i is below the size here. For a text ending in E2 82, one byte is left
    // where two are needed, so it is refused before any read past the end.
    if (utf8.size() - i - 1 < extra) {
      out->clear();
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      uint8_t next = uint8_t(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        out->clear();
        return false;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    // Two-byte overlong forms need no test, since the lowest accepted lead is 0xC2. The upper
    // limit still matters for lead 0xF4, which can encode values above U+10FFFF.
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out->clear();
      return false;
    }
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here; its upper part 0x3D gives the unit 0xD83D and its low ten
      // bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
      cp -= 0x10000;
      put_unit(0xD800 | (cp >> 10));
      put_unit(0xDC00 | (cp & 0x3FF));
    } else {
      put_unit(cp);
    }
    i += 1 + extra;
  }
  return true;
}

}  // namespace WNET_NETWORK

namespace {

// The closing zero byte is part of the signature, so all 8 bytes are copied.
constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t kNegotiateFlags = 0x0000B207u;
constexpr uint32_t kAuthenticateFlags = 0xA2808205u;
constexpr int kNegotiateMax = 256;
constexpr int kAuthenticateMax = 512;
constexpr int kChallengeBuffer = 512;
constexpr int kResponseLength = 24;

// Keeps only the low 16 bits. Lengths passed through here are bounded by the message limits, so
// none is cut.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// A security buffer: length, maximum length (the same) and offset.
void PutSecurityBuffer(uint8_t* p, uint32_t length, uint32_t offset) {
  Put16(p, length);
  Put16(p + 2, length);
  Put32(p + 4, offset);
}

// A null pointer is accepted only together with length 0; negative lengths fail.
bool ValidText(const char* text, int length) { return length == 0 || (text && length > 0); }

}  // namespace

int CNtlmAuth::MakeRequest(const char* domain, int domain_length, const char* workstation,
                           int workstation_length, char* output, int output_size) {
  if (domain_length < 0 || workstation_length < 0 || !ValidText(domain, domain_length) ||
      !ValidText(workstation, workstation_length) || output == nullptr) {
    return 0;
  }
  // Summed in 64 bits so that two large int lengths cannot overflow before the limit is tested.
  int64_t total = 32 + int64_t(domain_length) + workstation_length;
  if (total > kNegotiateMax) return 0;

  uint8_t message[kNegotiateMax] = {};
  std::memcpy(message, kSignature, 8);
  Put32(message + 8, 1);
  Put32(message + 12, kNegotiateFlags);
  // The payload starts right after the 32-byte header. A 4-byte domain lies at 32 and a 3-byte
  // workstation at 36, for a total of 39 bytes; an empty text gets offset 0.
  PutSecurityBuffer(message + 16, domain_length, domain_length > 0 ? 32 : 0);
  PutSecurityBuffer(message + 24, workstation_length,
                    workstation_length > 0 ? 32 + domain_length : 0);
  if (domain_length > 0) std::memcpy(message + 32, domain, domain_length);
  if (workstation_length > 0) std::memcpy(message + 32 + domain_length, workstation, workstation_length);

  CBase64 base64;
  if (output_size < base64.GetEncodeLen(int(total))) return 0;
  return base64.EncodeBase64(message, int(total), output, output_size);
}

int CNtlmAuth::MakeResponse(const char* user, int user_length, const char* password,
                            int password_length, const char* domain, int domain_length,
                            const char* workstation, int workstation_length, const char* challenge,
                            int challenge_length, char* output, int output_size) {
  if (user_length < 0 || password_length < 0 || domain_length < 0 || workstation_length < 0 ||
      !ValidText(user, user_length) || !ValidText(password, password_length) ||
      !ValidText(domain, domain_length) || !ValidText(workstation, workstation_length) ||
      challenge == nullptr || output == nullptr) {
    return 0;
  }

  CBase64 base64;
  uint8_t decoded[kChallengeBuffer] = {};
  int decoded_length = base64.DecodeBase64(challenge, challenge_length, decoded, sizeof decoded);
  // The server challenge sits at offset 24; a shorter message has none.
  if (decoded_length < 32) return 0;
  // The 32-byte minimum covers these 8 bytes at offset 24 and also the target name fields read
  // below at offsets 12 and 16.
  const uint8_t* server_challenge = decoded + 24;

  std::string domain_bytes;
  if (domain_length > 0) {
    if (!WNET_NETWORK::Utf8ToUtf16Le(std::string_view(domain, domain_length), &domain_bytes)) {
      return 0;
    }
  } else {
    // The challenge's target name, copied as the proxy encoded it, only when
    // it lies wholly inside the decoded challenge.
    uint32_t target_length = Get16(decoded + 12);
    uint32_t target_offset = Get32(decoded + 16);
    if (target_length != 0) {
      // The 64-bit sum keeps a huge offset from wrapping round to a small one. A 12-byte name at
      // offset 56 needs at least 68 decoded bytes. A zero length skips the test and leaves the
      // domain empty.
      if (uint64_t(target_offset) + target_length > uint64_t(decoded_length)) return 0;
      domain_bytes.assign(reinterpret_cast<const char*>(decoded + target_offset), target_length);
    }
  }
  std::string user_bytes, workstation_bytes;
  if (!WNET_NETWORK::Utf8ToUtf16Le(std::string_view(user ? user : "", user_length), &user_bytes) ||
      !WNET_NETWORK::Utf8ToUtf16Le(std::string_view(workstation ? workstation : "", workstation_length),
                                   &workstation_bytes)) {
    return 0;
  }

  // The header and the two responses take 112 bytes, which leaves 400 for the converted texts.
  // `place` copies without a check of its own and relies on this test.
  size_t total = 64 + domain_bytes.size() + user_bytes.size() + workstation_bytes.size() +
                 2 * kResponseLength;
  if (total > size_t(kAuthenticateMax)) return 0;

  // The hashes fill 16 of the 21 bytes; the last five stay zero, which gives CaculateResponse its
  // three 7-byte slices.
  uint8_t lm_key[21] = {};
  uint8_t nt_key[21] = {};
  if (LmHash(password, password_length, lm_key, 16) != 0) return 0;
  if (NtlmHash(password, password_length, nt_key, 16) != 0) return 0;

  uint8_t message[kAuthenticateMax] = {};
  std::memcpy(message, kSignature, 8);
  Put32(message + 8, 3);
  Put32(message + 60, kAuthenticateFlags);

  uint32_t position = 64;
  // Writes the field and the bytes from the same position, then advances it, so the call order
  // below sets the payload order. With 8, 6 and 4 bytes the texts land at 64, 72 and 78, the two
  // responses at 82 and 106, and the message ends at 130.
  auto place = [&](const std::string& bytes, uint8_t* field, bool zero_offset_when_empty) {
    uint32_t offset = bytes.empty() && zero_offset_when_empty ? 0 : position;
    PutSecurityBuffer(field, uint32_t(bytes.size()), offset);
    std::memcpy(message + position, bytes.data(), bytes.size());
    position += uint32_t(bytes.size());
  };
  place(domain_bytes, message + 28, false);  // the domain's offset is 64 even when empty
  place(user_bytes, message + 36, true);
  place(workstation_bytes, message + 44, true);

  PutSecurityBuffer(message + 12, kResponseLength, position);
  CaculateResponse(lm_key, server_challenge, message + position);
  position += kResponseLength;
  PutSecurityBuffer(message + 20, kResponseLength, position);
  CaculateResponse(nt_key, server_challenge, message + position);
  position += kResponseLength;
  // The empty field points at the end of the message, so it has to be written after the last
  // advance of the position.
  PutSecurityBuffer(message + 52, 0, position);  // no session key

  return base64.EncodeBase64(message, int(position), output, output_size);
}

// Failure is 1 here but -1 in NtlmHash, so callers compare with 0 instead of testing the sign.
int CNtlmAuth::LmHash(const char* password, int password_length, unsigned char* output,
                      int output_size) {
  if (output_size < 16 || output == nullptr || password_length < 0 ||
      !ValidText(password, password_length)) {
    return 1;
  }
  // Shorter passwords are filled up with zeros and bytes after the fourteenth are ignored.
  uint8_t text[14] = {};
  int used = password_length < 14 ? password_length : 14;
  for (int i = 0; i < used; ++i) {
    uint8_t c = uint8_t(password[i]);
    // Only ASCII letters change; bytes of multi-byte UTF-8 characters pass through as they are.
    text[i] = (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c;
  }
  static const uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  for (int half = 0; half < 2; ++half) {
    uint8_t key[8];
    uint32_t schedule[64];
    // Text bytes 0 to 6 key the first 8 output bytes, and bytes 7 to 13 key the second 8.
    StrtoKey(text + 7 * half, key);
    des_set_key(schedule, key);
    des_encrypt(schedule, kMagic, output + 8 * half);
  }
  return 0;
}

// Unlike LmHash, the whole password counts and its case is kept.
int CNtlmAuth::NtlmHash(const char* password, int password_length, unsigned char* output,
                        int output_size) {
  if (password_length < 1 || output_size < 16 || password == nullptr || output == nullptr) {
    return -1;
  }
  std::string units;
  if (!WNET_NETWORK::Utf8ToUtf16Le(std::string_view(password, password_length), &units)) return -1;
  librad_MD4_CTX ctx;
  librad_MD4Init(&ctx);
  librad_MD4Update(&ctx, reinterpret_cast<const uint8_t*>(units.data()), units.size());
  librad_MD4Final(output, &ctx);
  return 0;
}

// For keys made by MakeResponse the third slice holds the last two hash bytes and the five zeros.
void CNtlmAuth::CaculateResponse(const unsigned char* key21, const unsigned char* challenge8,
                                 unsigned char* response24) {
  for (int i = 0; i < 3; ++i) {
    uint8_t key[8];
    uint32_t schedule[64];
    StrtoKey(key21 + 7 * i, key);
    des_set_key(schedule, key);
    des_encrypt(schedule, challenge8, response24 + 8 * i);
  }
}

// The eight assignments leave seven bits at the bottom of each output byte, and the final loop
// moves them up to clear bit 0. Input starting 0x81, 0x40 gives 0x40 and 0x50, then 0x80 and 0xA0.
// The two buffers must not overlap, as input bytes are read again after output has been written.
void CNtlmAuth::StrtoKey(const unsigned char* in, unsigned char* out) {
  out[0] = in[0] >> 1;
  out[1] = uint8_t(((in[0] & 0x01) << 6) | (in[1] >> 2));
  out[2] = uint8_t(((in[1] & 0x03) << 5) | (in[2] >> 3));
  out[3] = uint8_t(((in[2] & 0x07) << 4) | (in[3] >> 4));
  out[4] = uint8_t(((in[3] & 0x0F) << 3) | (in[4] >> 5));
  out[5] = uint8_t(((in[4] & 0x1F) << 2) | (in[5] >> 6));
  out[6] = uint8_t(((in[5] & 0x3F) << 1) | (in[6] >> 7));
  out[7] = in[6] & 0x7F;
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(out[i] << 1);
}
