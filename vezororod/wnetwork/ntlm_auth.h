// Builds the client messages of NTLM (version 1 responses, no session
// security) for an HTTP proxy that asks for the NTLM scheme: the negotiate
// message, and the authenticate message computed from the proxy's challenge.
// Both come back as Base64 text, ready to follow "NTLM " in a
// Proxy-Authorization header.
//
// Stateless: the proxy handshake makes one object per call; any number may
// work at once on different threads. Lengths are in bytes; user, password,
// domain and workstation texts are UTF-8 (user, domain and workstation go on
// the wire as UTF-16LE without a byte-order mark, the password is hashed in
// that form).
#pragma once

#include <string>
#include <string_view>

class CNtlmAuth {
 public:
  CNtlmAuth() = default;
  virtual ~CNtlmAuth() = default;

  // Negotiate message with the domain and workstation as 8-bit text. Returns
  // the number of Base64 characters written (no terminator), or 0 when the
  // message would exceed 256 bytes, an argument is invalid, or `output` is
  // smaller than the Base64 text.
  int MakeRequest(const char* domain, int domain_length, const char* workstation,
                  int workstation_length, char* output, int output_size);

  // Authenticate message answering `challenge` (the Base64 text of the
  // proxy's challenge message). Without a domain, the challenge's target name
  // is copied as the domain. Returns the number of Base64 characters written;
  // 0 when the challenge is not valid Base64, is too short to hold the server
  // challenge, names a target outside itself, a text is not valid UTF-8, the
  // password is empty, or the message would exceed 512 bytes; -1 when
  // `output` is smaller than the Base64 text.
  int MakeResponse(const char* user, int user_length, const char* password, int password_length,
                   const char* domain, int domain_length, const char* workstation,
                   int workstation_length, const char* challenge, int challenge_length,
                   char* output, int output_size);

  // LM one-way function: the first 14 bytes of the password, upper-cased
  // (ASCII letters), as two DES keys encrypting "KGS!@#$%". Writes 16 bytes
  // and returns 0; 1 when `output_size` is below 16 or an argument is null.
  int LmHash(const char* password, int password_length, unsigned char* output, int output_size);

  // NT one-way function: MD4 of the password in UTF-16LE. Writes 16 bytes and
  // returns 0; -1 for an empty password, an output below 16 bytes, or a
  // password that is not valid UTF-8.
  int NtlmHash(const char* password, int password_length, unsigned char* output, int output_size);

  // 24-byte response: the server challenge encrypted with each 7-byte third
  // of the 21-byte key.
  void CaculateResponse(const unsigned char* key21, const unsigned char* challenge8,
                        unsigned char* response24);

  // Spreads 56 key bits over 8 DES key bytes, seven bits per byte, parity
  // bit clear.
  void StrtoKey(const unsigned char* key7, unsigned char* key8);
};

namespace WNET_NETWORK {

// UTF-8 to UTF-16LE bytes (surrogate pairs above U+FFFF), no byte-order
// mark. False for malformed UTF-8 (overlong forms, surrogates, values above
// U+10FFFF, truncated sequences); `out` is then empty.
bool Utf8ToUtf16Le(std::string_view utf8, std::string* out);

}  // namespace WNET_NETWORK
