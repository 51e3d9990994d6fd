// AES-128 against published known answers, the three payload security types
// (vectors, lengths, hostile cipher texts) and the shared objects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/security/aes_wrapper.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::Hex;
using sessiontest::ToHex;

namespace {

// ---- AesWrapper --------------------------------------------------------------

struct AesCase {
  // The last three fields are hex text without spaces, 32 digits each, which Hex turns into one
  // 16-byte block or key.
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendices B and C.1, and the ECB-AES128 example of SP 800-38A.
const AesCase kAesCases[] = {
    {"fips197_b", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"fips197_c1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"sp800_38a_1", "2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"sp800_38a_2", "2b7e151628aed2a6abf7158809cf4f3c", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "f5d3d58503b9699de785895a96fdbaaf"},
    {"sp800_38a_3", "2b7e151628aed2a6abf7158809cf4f3c", "30c81c46a35ce411e5fbc1191a0a52ef",
     "43b1cd7f598ece23881b00e3ed030688"},
    {"sp800_38a_4", "2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710",
     "7b0c785e27e8ad3f8223207104725dd4"},
};

// Each case gets its own AesWrapper, so no round keys carry over from the case before. The calls
// take no length: EncryptEcb and DecryptEcb work on exactly one 16-byte block, and splitting
// longer data is the caller's job.
TEST(AesWrapperTest, KnownAnswersBothWaysAndInPlace) {
  for (const AesCase& c : kAesCases) {
    SCOPED_TRACE(c.name);
    AesWrapper aes;
    // The vector from Hex lives only until the end of this statement, so SetKey has to take over
    // the key bytes during the call. The later calls work from the wrapper's own state.
    aes.SetKey(Hex(c.key).data());
    std::vector<uint8_t> plain = Hex(c.plain);
    std::vector<uint8_t> cipher(16);
    aes.EncryptEcb(plain.data(), cipher.data());
    // ToHex puts a space between bytes and the table has none, so the expected text goes through
    // Hex and ToHex to get the same form. Comparing text also makes a mismatch readable.
    EXPECT_EQ(ToHex(cipher), ToHex(Hex(c.cipher)));
    std::vector<uint8_t> back(16);
    aes.DecryptEcb(cipher.data(), back.data());
    EXPECT_EQ(ToHex(back), ToHex(plain));
    // The same block as source and destination.
    std::vector<uint8_t> block = plain;
    aes.EncryptEcb(block.data(), block.data());
    EXPECT_EQ(block, cipher);
    // This starts from the block encrypted in place just above, so the two in-place calls together
    // must restore the plain text.
    aes.DecryptEcb(block.data(), block.data());
    EXPECT_EQ(block, plain);
  }
}

TEST(AesWrapperTest, NewKeyReplacesTheScheduleCompletely) {
  AesWrapper aes;  // zero key until SetKey
  EXPECT_EQ(ToHex(aes.GetKey(), 16), ToHex(std::vector<uint8_t>(16, 0)));
  aes.SetKey(Hex(kAesCases[0].key).data());
  // The second key must overwrite every round key of the first. One left over would change the
  // result, and the known answer of the second case would no longer match.
  aes.SetKey(Hex(kAesCases[1].key).data());
  std::vector<uint8_t> out(16);
  aes.EncryptEcb(Hex(kAesCases[1].plain).data(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(Hex(kAesCases[1].cipher)));
}

// ---- types 0 and 1 -----------------------------------------------------------

struct XorCase {
  // Both are hex text of equal length, here with spaces between the bytes. In the case starting 61
  // 62 63 64, the first group gives 61^d5=b4, 62^6b=09, 63^19=7a and 64^e3=87, and the next group
  // starts again at d5.
  const char* in;
  const char* out;
};

// The key bytes stored e3 19 6b d5 are applied as d5 6b 19 e3 to every whole
// group of four; the last one to three bytes pass unchanged.
const XorCase kXorCases[] = {
    {"", ""},
    {"61 62 63", "61 62 63"},
    {"00 01 02 03", "d5 6a 1b e0"},
    {"00 01 02 03 04 05 06", "d5 6a 1b e0 04 05 06"},
    {"61 62 63 64 65 66 67 68 69 6a 6b 6c", "b4 09 7a 87 b0 0d 7e 8b bc 01 72 8f"},
    {"ff ff ff ff ff ff ff ff ff", "2a 94 e6 1c 2a 94 e6 1c ff"},
};

TEST(SessionSecurityTest, XorVectorsAndItsOwnInverse) {
  ISessionSecurity* xor_security = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_XOR);
  ASSERT_NE(xor_security, nullptr);
  for (const XorCase& c : kXorCases) {
    SCOPED_TRACE(c.in);
    std::vector<uint8_t> in = Hex(c.in);
    uint8_t dummy = 0;
    // data() of an empty vector may be null, and null pointers are refused. The dummy byte keeps
    // the empty case a test of length zero alone.
    const uint8_t* source = in.empty() ? &dummy : in.data();
    // One byte more than the room passed to Encrypt. The 0xEE in it must survive, which shows a
    // write beyond the stated room.
    std::vector<uint8_t> out(in.size() + 1, 0xEE);
    // No vector is 99 bytes long, so a call that returned true without setting these counts would
    // fail the checks below.
    uint32_t consumed = 99, used = 99;
    ASSERT_TRUE(xor_security->Encrypt(source, in.size(), consumed, out.data(), in.size(), used));
    EXPECT_EQ(used, in.size());
    EXPECT_EQ(consumed, in.size());
    EXPECT_EQ(ToHex(out.data(), used), ToHex(Hex(c.out)));
    EXPECT_EQ(out[in.size()], 0xEE) << "wrote past the output";
    std::vector<uint8_t> back(in.size() + 1);
    // Here used is the input length and the room going in, and receives the plain length coming
    // out. XOR with the same bytes twice cancels out, so Decrypt must restore the input, including
    // the unchanged tail.
    ASSERT_TRUE(xor_security->Decrypt(out.data(), used, consumed, back.data(), used, used));
    EXPECT_EQ(ToHex(back.data(), used), ToHex(in));
  }
}

TEST(SessionSecurityTest, NoneAndXorRefuseShortOutputAndNullPointers) {
  const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8];
  for (uint8_t type : {SESSION_SECURITY_NONE, SESSION_SECURITY_XOR}) {
    SCOPED_TRACE(static_cast<int>(type));
    ISessionSecurity* s = CSessionSecurityFacroty::CreateSecurity(type);
    uint32_t consumed = 0, used = 0;
    // These two types neither add nor remove bytes, so 8 bytes in need 8 bytes of room and 7 must
    // be refused in both directions.
    EXPECT_FALSE(s->Encrypt(in, 8, consumed, out, 7, used));
    EXPECT_FALSE(s->Decrypt(in, 8, consumed, out, 7, used));
    EXPECT_FALSE(s->Encrypt(nullptr, 8, consumed, out, 8, used));
    EXPECT_FALSE(s->Encrypt(in, 8, consumed, nullptr, 8, used));
    // The same shared object must still work after the refusals, and room exactly equal to the
    // input is enough.
    ASSERT_TRUE(s->Encrypt(in, 8, consumed, out, 8, used));
    EXPECT_EQ(used, 8u);
  }
  ISessionSecurity* none = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_NONE);
  uint32_t consumed = 0, used = 0;
  ASSERT_TRUE(none->Encrypt(in, 8, consumed, out, 8, used));
  EXPECT_EQ(0, std::memcmp(in, out, 8));
}

// ---- type 2 --------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // The cast keeps the value modulo 256. As 7 is odd, a byte value returns only after 256 steps,
  // so neighbouring 16-byte blocks differ and a swapped or repeated block shows up. Seed 3 gives
  // 3, 10, 17 and so on.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
  return v;
}

TEST(SessionSecurityTest, AesKnownAnswersOfTheSessionKey) {
  // Cross-checked once with `openssl enc -aes-128-ecb -nopad` under the
  // session key; the test below repeats that check on more lengths.
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  std::vector<uint8_t> out(64);
  uint32_t consumed = 0, used = 0;
  const uint8_t abc[3] = {'a', 'b', 'c'};
  // Three bytes become 17: a head byte of 3 % 16 = 3, then one block holding the text and 13 zero
  // bytes.
  ASSERT_TRUE(aes->Encrypt(abc, 3, consumed, out.data(), out.size(), used));
  EXPECT_EQ(ToHex(out.data(), used), ToHex(Hex("03 4a4e6219cceabf1b15c018a2df310057")));

  std::vector<uint8_t> counting(17);
  for (int i = 0; i < 17; ++i) counting[i] = static_cast<uint8_t>(i);
  // 17 bytes need two blocks, so the output is 1 + 32 = 33 bytes, and the head byte is 17 % 16 =
  // 1.
  ASSERT_TRUE(aes->Encrypt(counting.data(), 17, consumed, out.data(), out.size(), used));
  EXPECT_EQ(ToHex(out.data(), used),
            ToHex(Hex("01 b46e7b9681deef2ee7b6b7cbfbd2bf32 ef5c20ac7c3c3f5993a607c1e7e801dc")));
}

TEST(SessionSecurityTest, AesLengthsAtBlockBoundaries) {
  // out_len is one head byte plus the input rounded up to whole blocks, and first is in_len % 16.
  // For 1000 that is 63 blocks, 1008 + 1 = 1009, with 1000 % 16 = 8. An empty input has no block,
  // so only the head byte 0 remains.
  struct Case {
    uint32_t in_len;
    uint32_t out_len;
    uint8_t first;
  } cases[] = {{0, 1, 0}, {15, 17, 15}, {16, 17, 0}, {17, 33, 1}, {32, 33, 0}, {1000, 1009, 8}};
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_len);
    std::vector<uint8_t> plain = Pattern(c.in_len, 3);
    uint8_t dummy = 0;
    const uint8_t* source = plain.empty() ? &dummy : plain.data();
    // One byte short: refused, with the size needed reported.
    std::vector<uint8_t> out(c.out_len);
    uint32_t consumed = 0, used = 0;
    EXPECT_FALSE(aes->Encrypt(source, c.in_len, consumed, out.data(), c.out_len - 1, used));
    // A refused Encrypt still reports the size, so a caller can retry with a larger buffer. A
    // refused Decrypt reports 0 instead, as checked further down.
    EXPECT_EQ(used, c.out_len);
    ASSERT_TRUE(aes->Encrypt(source, c.in_len, consumed, out.data(), c.out_len, used));
    EXPECT_EQ(used, c.out_len);
    EXPECT_EQ(out[0], c.first);
    // Deterministic: no chaining, zero padding.
    std::vector<uint8_t> again(c.out_len);
    ASSERT_TRUE(aes->Encrypt(source, c.in_len, consumed, again.data(), c.out_len, used));
    EXPECT_EQ(again, out);
    // Decryption needs exactly the blocks' room: in_len - 1 works, one less not.
    std::vector<uint8_t> back(c.out_len - 1 + 1, 0xEE);
    uint32_t back_used = 12345;
    // For the empty input out_len is 1, and out_len - 2 would wrap around to a huge unsigned room.
    // There is no block to make room for either, so no refusal could be expected.
    if (c.out_len >= 2) {
      EXPECT_FALSE(aes->Decrypt(out.data(), c.out_len, consumed, back.data(), c.out_len - 2, back_used));
      EXPECT_EQ(back_used, 0u);
    }
    ASSERT_TRUE(aes->Decrypt(out.data(), c.out_len, consumed, back.data(), c.out_len - 1, back_used));
    // The whole blocks are decrypted, padding included, and the head byte then gives the real
    // length. For 33 bytes with head 1, 32 - 16 + 1 = 17. A head of 0 means the last block is
    // full, so 17 bytes give 16.
    EXPECT_EQ(back_used, c.in_len);
    EXPECT_EQ(ToHex(back.data(), back_used), ToHex(plain));
    EXPECT_EQ(back[c.out_len - 1], 0xEE) << "wrote past the output";
  }
}

TEST(SessionSecurityTest, AesDecryptRefusesEveryMalformedPayload) {
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  // A valid 33-byte payload to cut and alter.
  std::vector<uint8_t> valid(33);
  // 17 plain bytes make two blocks and a head byte, the 33 bytes the cuts below rely on.
  std::vector<uint8_t> plain = Pattern(17, 1);
  uint32_t consumed = 0, used = 0;
  ASSERT_TRUE(aes->Encrypt(plain.data(), 17, consumed, valid.data(), 33, used));

  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    uint32_t out_len;
  };
  // Copies the valid payload and changes only the head byte, so its length stays right and the
  // remainder is the only ground for refusal.
  auto with_first = [&](uint8_t first) {
    std::vector<uint8_t> v = valid;
    v[0] = first;
    return v;
  };
  // A payload must be one head byte plus whole blocks, with the head in 0 to 15. The cuts leave 15
  // or 17 bytes after the head, or 31 once the head is gone and a cipher byte takes its place.
  // Room of 31 is one less than the two blocks need, although the plain text has only 17 bytes.
  std::vector<Case> cases = {
      {"empty", {}, 64},
      {"remainder without any block", {0x05}, 64},
      {"one byte short of a block", std::vector<uint8_t>(valid.begin(), valid.begin() + 16), 64},
      {"one byte over a block", std::vector<uint8_t>(valid.begin(), valid.begin() + 18), 64},
      {"head byte only, no header", std::vector<uint8_t>(valid.begin() + 1, valid.end()), 64},
      {"remainder 16", with_first(16), 64},
      {"remainder 255", with_first(255), 64},
      {"output too small", valid, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> in = c.in;
    uint8_t dummy = 0;
    std::vector<uint8_t> out(c.out_len + 1, 0xEE);
    // Starts nonzero, so the check for 0 proves that a refusal sets the count and does not just
    // leave it alone.
    uint32_t out_used = 777;
    EXPECT_FALSE(aes->Decrypt(in.empty() ? &dummy : in.data(), in.size(), consumed, out.data(), c.out_len, out_used));
    EXPECT_EQ(out_used, 0u);
    EXPECT_EQ(out[c.out_len], 0xEE);
  }
  // An output length near 4 GiB must not wrap the room check into a pass for
  // a too-small buffer... and a huge claimed room is still bounded by the
  // input: only 32 bytes are written.
  std::vector<uint8_t> out(33, 0xEE);
  ASSERT_TRUE(aes->Decrypt(valid.data(), 33, consumed, out.data(), 0xFFFFFFFFu, used));
  EXPECT_EQ(used, 17u);
  EXPECT_EQ(out[32], 0xEE);
  EXPECT_EQ(ToHex(out.data(), 17), ToHex(plain));
}

TEST(SessionSecurityTest, AesRefusesNullPointersAndOverlapWithALogLine) {
  // Must exist before the calls below, since it is searched for the lines they log.
  sessiontest::LogCapture log;
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  uint8_t buffer[64] = {};
  uint32_t consumed = 0, used = 0;
  EXPECT_FALSE(aes->Encrypt(nullptr, 16, consumed, buffer, 64, used));
  EXPECT_TRUE(log.Contains("AES-ECB encrypt invalid pointer"));
  EXPECT_FALSE(aes->Decrypt(buffer, 17, consumed, nullptr, 64, used));
  EXPECT_TRUE(log.Contains("AES-ECB decrypt invalid pointer"));
  // The header byte in front of the blocks makes an in-place encryption
  // overwrite input it has not read yet.
  EXPECT_FALSE(aes->Encrypt(buffer, 32, consumed, buffer, 64, used));
  // The output starts one byte before the input, so the cipher blocks would land exactly on the
  // plain blocks, and this is refused as well. Only 33 bytes are needed and 63 are offered, so the
  // overlap is the reason, not the room.
  EXPECT_FALSE(aes->Encrypt(buffer + 1, 32, consumed, buffer, 63, used));
  // An input whose cipher text would need more than 32 bits of length: the
  // needed size saturates instead of wrapping to a small number, and nothing
  // is read.
  EXPECT_FALSE(aes->Encrypt(buffer, 0xFFFFFFF8u, consumed, buffer + 32, 32, used));
  // 0xFFFFFFF8 rounds up to 0x100000000, and the head byte makes it 0x100000001. Cut to 32 bits
  // that would be 1, which the 32 bytes of room would seem to satisfy.
  EXPECT_EQ(used, 0xFFFFFFFFu);
}

// Runs `openssl enc` on a file; empty when the command fails.
std::vector<uint8_t> OpensslEcb(const std::string& dir, const std::vector<uint8_t>& plain) {
  const std::string in = dir + "/plain.bin";
  const std::string out = dir + "/cipher.bin";
  {
    // The inner scope closes the stream, which writes out its buffer before the command reads the
    // file.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  std::string key = ToHex(CSessionSecurityAesEcb::kKey, 16);
  // The -K option takes the key as one run of hex digits, so the spaces from ToHex have to go.
  key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
  const std::string cmd = "openssl enc -aes-128-ecb -nopad -K " + key + " -in " + in + " -out " + out + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  // Stream buffer iterators read raw bytes. Formatted reading would skip cipher bytes that happen
  // to be white space.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(SessionSecurityTest, AesPayloadMatchesTheOpensslCommand) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) {
    FAIL() << "the openssl command is missing (package openssl, scripts/install-deps.sh)";
  }
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
  char dir_template[] = "/tmp/zorvex-aes-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  // A fixed seed gives the same plain texts on every run, so a mismatch can be reproduced.
  std::mt19937 rng(20240611);
  for (uint32_t len : {1u, 15u, 16u, 17u, 100u, 4096u, 65000u}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> plain(len);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> ours(CSessionSecurityAesEcb::EncryptedLength(len));
    uint32_t consumed = 0, used = 0;
    ASSERT_TRUE(aes->Encrypt(plain.data(), len, consumed, ours.data(), ours.size(), used));
    std::vector<uint8_t> padded = plain;
    // With -nopad the command accepts whole blocks only, so the zero padding the layer adds itself
    // is made by hand here. 17 becomes (17 + 15) / 16 * 16 = 32, while 16 stays 16.
    padded.resize((len + 15) / 16 * 16, 0);
    std::vector<uint8_t> theirs = OpensslEcb(dir, padded);
    // OpensslEcb returns an empty vector on failure, and comparing an empty range below would
    // succeed, so the size has to be settled first.
    ASSERT_EQ(theirs.size(), padded.size());
    EXPECT_EQ(ours[0], len % 16);
    // The command knows nothing of the head byte, so the comparison starts one byte into the
    // layer's output.
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin() + 1));
  }
  // rmdir removes only an empty directory, so both files go first.
  std::remove((dir + "/plain.bin").c_str());
  std::remove((dir + "/cipher.bin").c_str());
  rmdir(dir.c_str());
}

// ---- factory -------------------------------------------------------------------

TEST(SessionSecurityFactoryTest, SharedObjectsAndSupportedTypes) {
  for (uint8_t type = 0; type < 3; ++type) {
    ISessionSecurity* s = CSessionSecurityFacroty::CreateSecurity(type);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), type);
    EXPECT_EQ(CSessionSecurityFacroty::CreateSecurity(type), s) << "one shared object per type";
    EXPECT_TRUE(CSessionSecurityFacroty::IsSupported(type));
    // Handing back a shared object leaves it usable.
    CSessionSecurityFacroty::FreeSecurity(s);
    // 32 bytes of room suit all three types: two of them need 16, and AES needs 17 with its head
    // byte.
    uint8_t in[16] = {1, 2, 3}, out[32];
    uint32_t consumed = 0, used = 0;
    EXPECT_TRUE(s->Encrypt(in, 16, consumed, out, 32, used));
  }
  EXPECT_EQ(CSessionSecurityFacroty::CreateSecurity(3), nullptr);
  EXPECT_FALSE(CSessionSecurityFacroty::IsSupported(3));
  EXPECT_EQ(CSessionSecurityFacroty::GetSupportCount(), 3u);
  uint8_t types[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // GetSecuritys writes no more types than there is room for and returns how many it wrote. The
  // 0xAA bytes show that the places after them stay untouched.
  EXPECT_EQ(CSessionSecurityFacroty::GetSecuritys(types, 2), 2u);
  EXPECT_EQ(ToHex(types, 4), "00 01 aa aa");
  EXPECT_EQ(CSessionSecurityFacroty::GetSecuritys(types, 4), 3u);
  EXPECT_EQ(ToHex(types, 3), "00 01 02");
  EXPECT_EQ(CSessionSecurityFacroty::GetSecuritys(nullptr, 3), 0u);
  // An object that is not shared is deleted (AddressSanitizer reports a
  // leak otherwise).
  CSessionSecurityFacroty::FreeSecurity(new CSessionSecurityXor);
  // Null must be accepted, so the null that CreateSecurity returns for an unsupported type can be
  // handed back unchecked.
  CSessionSecurityFacroty::FreeSecurity(nullptr);
}

TEST(SessionSecurityFactoryTest, SharedAesObjectServesManyThreadsAtOnce) {
  ISessionSecurity* aes = CSessionSecurityFacroty::CreateSecurity(SESSION_SECURITY_AES);
  // Worker threads only count failures here, and the test thread checks the total once they have
  // ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads start. The rest is shared
    // by reference and outlives the threads, as they are joined below.
    threads.emplace_back([&, t] {
      // Each thread has its own length, 1000 to 1003, and its own seed, so state leaking between
      // threads through the shared object would give a wrong length or wrong bytes.
      std::vector<uint8_t> plain = Pattern(1000 + t, static_cast<uint8_t>(t));
      std::vector<uint8_t> cipher(CSessionSecurityAesEcb::EncryptedLength(plain.size()));
      std::vector<uint8_t> back(cipher.size());
      for (int i = 0; i < 200; ++i) {
        uint32_t consumed = 0, used = 0, back_used = 0;
        // The order of the conditions matters: Encrypt sets used, which Decrypt takes as its input
        // length, and the length is compared before memcmp reads the plain text back.
        if (!aes->Encrypt(plain.data(), plain.size(), consumed, cipher.data(), cipher.size(), used) ||
            !aes->Decrypt(cipher.data(), used, consumed, back.data(), back.size(), back_used) ||
            back_used != plain.size() || std::memcmp(back.data(), plain.data(), plain.size()) != 0) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
