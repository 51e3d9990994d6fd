// MD4, DES and Base64 against published vectors, and against OpenSSL's
// libcrypto on random input.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vezororod/wnetwork/base64.h"
#include "vezororod/wnetwork/des.h"
#include "vezororod/wnetwork/md4.h"

namespace {

// Writes the high nibble first and in lower case, so 0x3f becomes "3f". The vectors are compared
// as plain strings and have to use the same form.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

// Reads two digits at a time. The bound `i + 1 < hex.size()` gives an empty result for empty text
// and ignores an odd last digit.
std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Hashes the text in pieces of `piece` bytes, which must not be 0 or the loop would never advance.
// Empty text makes no update call, so its digest comes from init and final alone.
std::string Md4Hex(const std::string& text, size_t piece) {
  librad_MD4_CTX ctx;
  librad_MD4Init(&ctx);
  for (size_t i = 0; i < text.size(); i += piece) {
    // The last piece is cut to what remains: 26 letters in pieces of 7 go in as 7, 7, 7 and 5
    // bytes.
    size_t n = std::min(piece, text.size() - i);
    librad_MD4Update(&ctx, reinterpret_cast<const uint8_t*>(text.data()) + i, n);
  }
  uint8_t digest[16];
  librad_MD4Final(digest, &ctx);
  return Hex(digest, 16);
}

TEST(Md4Test, PublishedVectorsInOneOrManyPieces) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& c : cases) {
    // MD4 works on 64-byte blocks. Pieces of 1 and 7 leave a partly filled block between calls, 64
    // fills one exactly, and 1000 passes each text in a single call. With the 80-digit text in
    // sevens, the tenth piece covers bytes 63 to 69 and so straddles the block boundary.
    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(1000)}) {
      EXPECT_EQ(Md4Hex(c.text, piece), c.digest) << '"' << c.text << "\" in pieces of " << piece;
    }
  }
}

TEST(Md4Test, FinalWipesTheContext) {
  librad_MD4_CTX ctx;
  librad_MD4Init(&ctx);
  librad_MD4Update(&ctx, reinterpret_cast<const uint8_t*>("secret"), 6);
  uint8_t digest[16];
  librad_MD4Final(digest, &ctx);
  librad_MD4_CTX zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares the whole struct byte by byte, so a field added to the context must be wiped by the
  // final call as well.
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

// Every length around the padding boundaries (55/56/63/64 bytes and their
// multiples), fed in random pieces, against libcrypto.
TEST(Md4Test, MatchesOpenSslForEveryLengthUpTo300) {
  // The fixed seed gives the same data and the same piece sizes on each run, so a failing length
  // can be reproduced.
  std::mt19937 rng(1320);
  for (size_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = uint8_t(rng());
    librad_MD4_CTX ctx;
    librad_MD4Init(&ctx);
    for (size_t i = 0; i < length;) {
      // Picks 1 to 70 bytes, capped at what is left. The minimum of 1 keeps the loop moving, and
      // sizes above 64 let one call finish a block and start the next.
      size_t n = std::min<size_t>(1 + rng() % 70, length - i);
      librad_MD4Update(&ctx, data.data() + i, n);
      i += n;
    }
    uint8_t ours[16], theirs[16];
    librad_MD4Final(ours, &ctx);
    MD4(data.data(), length, theirs);
    ASSERT_EQ(Hex(ours, 16), Hex(theirs, 16)) << "length " << length;
  }
}

// Encrypts one 8-byte block; key and block are 16 hex digits each. The key check is an EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value.
std::string DesHex(const std::string& key_hex, const std::string& block_hex) {
  auto key = Unhex(key_hex);
  auto block = Unhex(block_hex);
  uint32_t schedule[64];
  EXPECT_EQ(des_set_key(schedule, key.data()), 0);
  uint8_t out[8];
  des_encrypt(schedule, block.data(), out);
  return Hex(out, 8);
}

TEST(DesTest, PublishedVectors) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      // Keys that differ only in the parity bits encrypt alike.
      {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},
      {"0000000000000000", "95f8a5e5dd31d900", "8000000000000000"},
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesHex(c.key, c.plain), c.cipher) << c.key;
}

// The second half of the schedule holds the round keys in reverse order, so
// running a block through it decrypts.
TEST(DesTest, ReversedHalfDecrypts) {
  auto key = Unhex("133457799bbcdff1");
  uint32_t schedule[64];
  des_set_key(schedule, key.data());
  auto cipher = Unhex("85e813540f0ab405");
  uint8_t plain[8];
  // des_crypt takes one 32-word half of the schedule, where des_encrypt is given the whole 64
  // words. Starting at word 32 turns the first published vector around: its cipher text must give
  // back its plain text.
  des_crypt(schedule + 32, cipher.data(), plain);
  EXPECT_EQ(Hex(plain, 8), "0123456789abcdef");
}

TEST(DesTest, MatchesOpenSslOnRandomKeysAndBlocks) {
  std::mt19937 rng(463);
  for (int i = 0; i < 2000; ++i) {
    DES_cblock key, block, theirs;
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : block) b = uint8_t(rng());
    DES_key_schedule ks;
    // Random key bytes rarely have correct DES parity, so the reference uses the setter that
    // checks neither parity nor weak keys.
    DES_set_key_unchecked(&key, &ks);
    DES_ecb_encrypt(&block, &theirs, &ks, DES_ENCRYPT);
    uint32_t schedule[64];
    des_set_key(schedule, key);
    uint8_t ours[8];
    des_encrypt(schedule, block, ours);
    ASSERT_EQ(Hex(ours, 8), Hex(theirs, 8)) << "key " << Hex(key, 8) << " block " << Hex(block, 8);
  }
}

// Returns the whole buffer, the eight guard bytes included, so callers can check the output and
// what lies behind it separately. The encoder's own return value goes to `*result`.
std::string Encode(const std::string& in, int output_size, int* result) {
  CBase64 b64;
  std::string out(size_t(output_size) + 8, '#');  // guard bytes after the output
  *result = b64.EncodeBase64(reinterpret_cast<const unsigned char*>(in.data()), int(in.size()),
                             out.data(), output_size);
  return out;
}

TEST(Base64Test, EncodesPublishedVectorsIntoExactlySizedOutput) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"f", "Zg=="},     {"fo", "Zm8="},     {"foo", "Zm9v"},       {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"ab", "YWI="}};
  CBase64 b64;
  for (const auto& c : cases) {
    // Each started group of 3 input bytes takes 4 characters: "foob" has 4 bytes, so two groups
    // and 8 characters. No terminator is counted.
    int size = b64.GetEncodeLen(int(strlen(c.in)));
    ASSERT_EQ(size, int(strlen(c.out)));
    int result = 0;
    std::string out = Encode(c.in, size, &result);
    EXPECT_EQ(result, size) << c.in;
    EXPECT_EQ(out.substr(0, size_t(size)), c.out) << "every group, the last one included";
    // A terminating zero would also show up here, since it would overwrite the first guard byte.
    EXPECT_EQ(out.substr(size_t(size)), std::string(8, '#')) << "nothing past the output";
  }
}

// The large cases sit at the limit of int: 1610612733 bytes are 536870911 groups and need
// 2147483644 characters. One more byte would need 2147483648, which an int cannot hold, so the
// answer is -1.
TEST(Base64Test, SizeLimits) {
  CBase64 b64;
  struct Case {
    int length, encoded;
  } lengths[] = {{-1, 0}, {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {1610612733, 2147483644}, {1610612734, -1}};
  for (const auto& c : lengths) EXPECT_EQ(b64.GetEncodeLen(c.length), c.encoded) << c.length;

  int result = 0;
  // "ab" needs 4 characters and only 3 are offered. The 11 expected marks are those 3 bytes plus
  // the 8 guard bytes.
  std::string out = Encode("ab", 3, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, std::string(11, '#')) << "nothing written when it does not fit";
  // An input length of 0 is a success with nothing written, while null input with a length above 0
  // is an error.
  EXPECT_EQ(b64.EncodeBase64(reinterpret_cast<const unsigned char*>("ab"), 0, out.data(), 10), 0);
  EXPECT_EQ(b64.EncodeBase64(nullptr, 2, out.data(), 10), -1);
}

TEST(Base64Test, DecodesWellFormedText) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {{"YWI=", "ab"}, {"Zg==", "f"}, {"Zm9vYmFy", "foobar"}, {"AAAA", std::string(3, '\0')},
               {"+/+/", "\xfb\xff\xbf"}};
  CBase64 b64;
  for (const auto& c : cases) {
    unsigned char out[16];
    int n = b64.DecodeBase64(c.in, int(strlen(c.in)), out, sizeof out);
    // The result counts decoded bytes without padding, so "YWI=" gives 2 and "Zg==" gives 1.
    // "AAAA" decodes to three zero bytes, which is why the comparison goes by length and not by
    // terminator.
    ASSERT_EQ(n, int(c.out.size())) << c.in;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.out) << c.in;
  }
}

TEST(Base64Test, RejectsMalformedTextWithoutWriting) {
  const char* cases[] = {
      "YWI=Y",    // a character after the last group
      "YWJ",      // not a whole group
      "YW\nI=",   // line break
      "YW I=",    // space
      "YW*=",     // outside the alphabet
      "Y===",     // padding too early
      "Y=I=",     // padding in the middle
      "YW==YWI=", // padding before another group
      "YW=I",     // data after padding
      "====",
      "YWI\xc3",  // non-ASCII byte
  };
  CBase64 b64;
  for (const char* c : cases) {
    unsigned char out[16];
    // The fill value shows whether anything was written. "YWI=Y" and "YW==YWI=" open with a group
    // that is valid alone and would put 0x61 in the first byte, so the decoder has to reject the
    // text before it stores that group.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(b64.DecodeBase64(c, int(strlen(c)), out, sizeof out), -1) << c;
    EXPECT_EQ(out[0], 0x55) << c;
  }
  unsigned char out[4];
  // Eight characters without padding decode to 6 bytes, one more than the 5 offered.
  EXPECT_EQ(b64.DecodeBase64("Zm9vYmFy", 8, out, 5), -1) << "output below 8 * 3 / 4";
  EXPECT_EQ(b64.DecodeBase64("Zm9v", 0, out, 4), 0);
}

// Random data of every length up to 200 encodes as libcrypto encodes it and
// decodes back to itself.
TEST(Base64Test, RoundTripMatchesOpenSsl) {
  std::mt19937 rng(4648);
  CBase64 b64;
  for (int length = 1; length <= 200; ++length) {
    std::vector<unsigned char> data(static_cast<size_t>(length));
    for (auto& b : data) b = uint8_t(rng());
    int size = b64.GetEncodeLen(length);
    std::string ours(size_t(size), '\0');
    ASSERT_EQ(b64.EncodeBase64(data.data(), length, ours.data(), size), size);
    // EVP_EncodeBlock adds a terminating zero that its return value does not count, hence the
    // extra byte.
    std::vector<unsigned char> theirs(size_t(size) + 1);
    ASSERT_EQ(EVP_EncodeBlock(theirs.data(), data.data(), length), size);
    ASSERT_EQ(ours, std::string(reinterpret_cast<char*>(theirs.data()), size_t(size)));
    std::vector<unsigned char> back(static_cast<size_t>(size));
    ASSERT_EQ(b64.DecodeBase64(ours.data(), size, back.data(), size), length);
    // Only the first `length` bytes are compared, because `back` is sized for the encoded text and
    // is longer than the decoded data.
    ASSERT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << length;
  }
}

}  // namespace
