// The erasure code: field tables, every byte kernel against the definition,
// decoding from every k-subset, failures, and repair bytes against an
// independent reference (python3-zfec and a small model in Python).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"

using namespace avqos_transfer;
using wfec_detail::GfKernel;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// The caller owns the generator and each test seeds it with a constant, so a failing run repeats
// with the same bytes. Adding a draw anywhere shifts all data drawn after it.
Frames RandomFrames(std::mt19937& rng, int count, int len) {
  Frames out(count, std::vector<uint8_t>(len));
  for (auto& f : out)
    for (auto& b : f) b = static_cast<uint8_t>(rng());
  return out;
}

// All n frames of a group: sources then repairs.
Frames EncodeAll(const wfec_parms* code, const Frames& src, int len) {
  std::vector<const uint8_t*> ptrs;
  for (const auto& f : src) ptrs.push_back(f.data());
  Frames out(wfec_n(code), std::vector<uint8_t>(len));
  // For i below k this is a plain copy of a source, so out[0] to out[k - 1] equal src and the
  // repairs start at out[k].
  for (int i = 0; i < wfec_n(code); ++i) wfec_encode(code, ptrs.data(), out[i].data(), i, len);
  return out;
}

// Decodes from the frames `chosen` (indexes into `all`), placed in the
// given positions; returns the k source frames, or empty on failure.
Frames DecodeFrom(const wfec_parms* code, const Frames& all, const std::vector<int>& chosen, int len) {
  // wfec_decode writes rebuilt sources into the buffers of repair frames, so it gets copies here.
  // `all` stays intact for the next subset a test tries.
  Frames held;
  std::vector<int> index;
  for (int c : chosen) {
    held.push_back(all[c]);
    index.push_back(c);
  }
  std::vector<uint8_t*> ptrs;
  for (auto& f : held) ptrs.push_back(f.data());
  // An empty result cannot equal a list of k sources, so a failed decode also fails the caller's
  // comparison.
  if (wfec_decode(code, ptrs.data(), index.data(), len) != 0) return {};
  Frames out;
  // The result is read through ptrs and not through held, because the decoder swaps pointers to
  // bring source i to position i and leaves the buffers where they were.
  for (int i = 0; i < wfec_k(code); ++i) out.emplace_back(ptrs[i], ptrs[i] + len);
  return out;
}

TEST(GfTest, TablesAgreeWithTheFieldDefinition) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(wfec_detail::GfMul(a, b), wfec_detail::GfMulSlow(a, b)) << a << "*" << b;
}

TEST(GfTest, EveryKernelMatchesTheByteDefinition) {
  std::mt19937 rng(2024);
  const GfKernel kernels[] = {GfKernel::kScalar,   GfKernel::kSsse3,      GfKernel::kAvx2,
                              GfKernel::kGfniAvx2, GfKernel::kGfniAvx512, GfKernel::kBest};
  int kernels_run = 0;
  // Kernels the CPU lacks are skipped in the loop below. Counting the supported ones first keeps
  // the test from passing with too little compared.
  for (GfKernel kernel : kernels) kernels_run += wfec_detail::GfKernelSupported(kernel);
  EXPECT_GE(kernels_run, 2);
  for (int round = 0; round < 300; ++round) {
    // The count runs from 0 to 32. With 0 sources the expected output is all zeros, so a kernel
    // must still overwrite the 0xEE filling.
    const int count = static_cast<int>(rng() % 33);
    // The first 100 rounds stay below 130 bytes, where short tails dominate, and may have length
    // 0. Later rounds reach 1099 bytes.
    const int len = round < 100 ? static_cast<int>(rng() % 130) : static_cast<int>(rng() % 1100);
    Frames src = RandomFrames(rng, count, len);
    std::vector<uint8_t> coeffs(count);
    // About a quarter of the coefficients are forced to 0 or 1, values that uniform random bytes
    // would seldom give.
    for (auto& c : coeffs) c = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 2 : rng());
    std::vector<const uint8_t*> ptrs;
    for (const auto& f : src) ptrs.push_back(f.data());
    std::vector<uint8_t> want(len, 0);
    for (int b = 0; b < len; ++b)
      for (int j = 0; j < count; ++j) want[b] ^= wfec_detail::GfMulSlow(coeffs[j], src[j][b]);
    for (GfKernel kernel : kernels) {
      if (!wfec_detail::GfKernelSupported(kernel)) continue;
      // Unaligned destinations every other round; a guard byte behind.
      std::vector<uint8_t> dst(len + 2, 0xEE);
      // Two spare bytes leave room for both the shift and the guard. With len 10 in an odd round,
      // out starts at dst[1] and the guard out[10] is dst[11], the last of 12 bytes.
      uint8_t* out = dst.data() + (round % 2);
      wfec_detail::GfDotProduct(kernel, out, ptrs.data(), coeffs.data(), count, len);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), out))
          << "kernel " << static_cast<int>(kernel) << " count " << count << " len " << len;
      ASSERT_EQ(out[len], 0xEE) << "kernel " << static_cast<int>(kernel) << " wrote past the end";
    }
  }
}

TEST(WfecTest, FourOfEightDecodeFromEverySubset) {
  std::mt19937 rng(48);
  const int len = 77;
  wfec_parms* code = wfec_new(4, 8);
  ASSERT_NE(code, nullptr);
  Frames src = RandomFrames(rng, 4, len);
  Frames all = EncodeAll(code, src, len);
  // The top of the encoding matrix is the identity, so the first k frames must be the sources byte
  // for byte.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all[i], src[i]);
  int subsets = 0;
  for (int mask = 0; mask < 256; ++mask) {
    // Each mask with four bits set names one choice of received frames. Mask 15 keeps just the
    // four sources, and mask 240 keeps just the four repairs.
    if (__builtin_popcount(mask) != 4) continue;
    std::vector<int> chosen;
    for (int i = 0; i < 8; ++i)
      if (mask & (1 << i)) chosen.push_back(i);
    std::shuffle(chosen.begin(), chosen.end(), rng);  // any arrival order
    EXPECT_EQ(DecodeFrom(code, all, chosen, len), src) << "subset " << mask;
    ++subsets;
  }
  // There are 8! / (4! * 4!) = 70 ways to pick 4 of 8, so this count shows that no subset was
  // passed over.
  EXPECT_EQ(subsets, 70);
  wfec_free(code);
}

TEST(WfecTest, AllSourcesPresentCopiesNothing) {
  std::mt19937 rng(3);
  wfec_parms* code = wfec_new(4, 8);
  Frames src = RandomFrames(rng, 4, 32);
  Frames held = src;
  std::vector<uint8_t*> ptrs = {held[2].data(), held[0].data(), held[3].data(), held[1].data()};
  // The decoder sorts this by swaps at position 0: {2,0,3,1} becomes {3,0,2,1}, then {1,0,2,3},
  // then {0,1,2,3}. With no repair frame among them it returns before it builds a matrix.
  std::vector<int> index = {2, 0, 3, 1};
  const std::vector<uint8_t*> before = {held[0].data(), held[1].data(), held[2].data(), held[3].data()};
  ASSERT_EQ(wfec_decode(code, ptrs.data(), index.data(), 32), 0);
  EXPECT_EQ(ptrs, before);  // only the pointers moved
  EXPECT_EQ(index, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(held, src);
  wfec_free(code);
}

TEST(WfecTest, BadIndexesFail) {
  std::mt19937 rng(5);
  wfec_parms* code = wfec_new(4, 8);
  Frames all = EncodeAll(code, RandomFrames(rng, 4, 16), 16);
  // The cases fail at different stages. In {5,0,2,0} position 1 first swaps to give {0,5,2,0}, and
  // then position 3 finds source 0 already in place. Index 8 passes the reordering as a supposed
  // repair and is refused when the matrix is filled, while two rows for repair 6 make the
  // inversion fail.
  struct Case {
    std::vector<int> index;
    const char* why;
  } cases[] = {
      {{0, 1, 1, 3}, "the same source twice"},
      {{5, 0, 2, 0}, "the same source twice, found after a swap"},
      {{0, 6, 6, 3}, "the same repair twice: singular"},
      {{0, 1, 8, 3}, "index n"},
      {{0, -1, 2, 3}, "negative index"},
  };
  for (const auto& c : cases) {
    Frames held(4, std::vector<uint8_t>(16, 0x11));
    std::vector<uint8_t*> ptrs;
    for (auto& f : held) ptrs.push_back(f.data());
    std::vector<int> index = c.index;
    // Some of these failures print a message, which is captured and dropped to keep the test log
    // readable.
    testing::internal::CaptureStderr();
    EXPECT_EQ(wfec_decode(code, ptrs.data(), index.data(), 16), 1) << c.why;
    testing::internal::GetCapturedStderr();
  }
  wfec_free(code);
}

TEST(WfecTest, InvalidParametersAndIndexes) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(wfec_new(5, 4), nullptr);
  EXPECT_EQ(wfec_new(4, 257), nullptr);
  EXPECT_EQ(wfec_new(0, 4), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  // The message shows 255, the number of non-zero field elements, while the limit for n is one
  // higher: 257 is refused here and 256 is accepted below.
  EXPECT_NE(err.find("Invalid parameters k 5 n 4 GF_SIZE 255\n"), std::string::npos) << err;

  wfec_parms* code = wfec_new(4, 8);
  std::vector<uint8_t> a(8, 1), b(8, 2), c(8, 3), d(8, 4), dst(8, 0x77);
  const uint8_t* src[4] = {a.data(), b.data(), c.data(), d.data()};
  testing::internal::CaptureStderr();
  wfec_encode(code, src, dst.data(), 8, 8);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Invalid index 8 (max 7)\n"), std::string::npos) << err;
  // The 0x77 filling must survive, since an index outside the code has to leave the destination
  // unwritten.
  EXPECT_EQ(dst, std::vector<uint8_t>(8, 0x77));
  wfec_free(code);

  // The largest code the field allows still decodes.
  std::mt19937 rng(9);
  wfec_parms* big = wfec_new(200, 256);
  ASSERT_NE(big, nullptr);
  Frames all = EncodeAll(big, RandomFrames(rng, 200, 8), 8);
  std::vector<int> chosen;
  // Dropping frames 0 to 55 leaves exactly 200: sources 56 to 199 and all 56 repairs, 200 to 255.
  // Every repair row is therefore needed to rebuild the missing sources.
  for (int i = 56; i < 256; ++i) chosen.push_back(i);
  EXPECT_EQ(DecodeFrom(big, all, chosen, 8), Frames(all.begin(), all.begin() + 200));
  wfec_free(big);
}

TEST(WfecTest, SeededRandomErasuresForEveryGroupShape) {
  std::mt19937 rng(1234);
  for (int k = 1; k <= 16; ++k) {
    // Some values of r coincide, such as 1 and k when k is 1. Such a shape runs again with other
    // data, because the generator has moved on.
    for (int r : {1, 2, 4, k, 16}) {
      const int n = k + r;
      wfec_parms* code = wfec_new(k, n);
      ASSERT_NE(code, nullptr);
      const int len = 1 + static_cast<int>(rng() % 1000);
      Frames src = RandomFrames(rng, k, len);
      Frames all = EncodeAll(code, src, len);
      for (int round = 0; round < 5; ++round) {
        std::vector<int> ids(n);
        for (int i = 0; i < n; ++i) ids[i] = i;
        std::shuffle(ids.begin(), ids.end(), rng);
        // Keeping the first k of a shuffled list gives a random subset in a random arrival order.
        ids.resize(k);
        ASSERT_EQ(DecodeFrom(code, all, ids, len), src) << "k " << k << " n " << n;
      }
      wfec_free(code);
    }
  }
}

TEST(WfecTest, AllocationFailureIsReportedNotFatal) {
  std::mt19937 rng(77);
  testing::internal::CaptureStderr();
  // The code, its matrix, the work matrix and three work rows: six
  // allocations, each of which may fail.
  for (int nth = 1; nth <= 7; ++nth) {
    wfec_detail::FailAllocationForTest(nth);
    wfec_parms* code = wfec_new(4, 6);
    // Switching the hook off matters for nth = 7: six allocations have brought the countdown to 1,
    // and the next allocation elsewhere would fail.
    wfec_detail::FailAllocationForTest(0);
    EXPECT_EQ(code == nullptr, nth <= 6) << nth;
    wfec_free(code);
  }
  wfec_parms* code = wfec_new(4, 6);
  ASSERT_NE(code, nullptr);
  Frames src = RandomFrames(rng, 4, 40);
  Frames all = EncodeAll(code, src, 40);
  // Decoding allocates twice, first the matrix and then the buffer for rebuilt frames. Both come
  // before any write to a received frame, which is why the frames must be unchanged afterwards.
  for (int nth = 1; nth <= 2; ++nth) {
    Frames held = {all[0], all[4], all[2], all[5]};
    const Frames untouched = held;
    std::vector<uint8_t*> ptrs;
    for (auto& f : held) ptrs.push_back(f.data());
    std::vector<int> index = {0, 4, 2, 5};
    wfec_detail::FailAllocationForTest(nth);
    EXPECT_EQ(wfec_decode(code, ptrs.data(), index.data(), 40), 1);
    wfec_detail::FailAllocationForTest(0);
    EXPECT_EQ(held, untouched);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("-- malloc failure allocating"), std::string::npos);
  // The same input decodes once the hook is off, so the failures left nothing behind in the code
  // object.
  EXPECT_EQ(DecodeFrom(code, all, {0, 4, 2, 5}, 40), src);
  wfec_free(code);
}

TEST(WfecTest, FirstCodesOnManyThreadsAgree) {
  // Each test runs in a process of its own, so the tables are built here,
  // by whichever thread comes first.
  std::vector<std::vector<uint8_t>> rows(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // rows has its final size before the threads start and each thread appends to its own element,
    // so no lock is needed. The index is captured by value because the loop variable changes.
    threads.emplace_back([&rows, i] {
      wfec_parms* code = wfec_new(16, 32);
      for (int r = 0; r < 32; ++r)
        for (int j = 0; j < 16; ++j) rows[i].push_back(wfec_coefficient(code, r, j));
      wfec_free(code);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < 8; ++i) EXPECT_EQ(rows[i], rows[0]);
}

std::string Python() {
  for (const char* candidate : {"/usr/bin/python3", "/bin/python3"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // The high nibble goes first, so byte 0x0f becomes "0f" and each byte takes exactly two
    // digits.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(WfecTest, RepairFramesMatchAnIndependentReference) {
  const std::string python = Python();
  ASSERT_FALSE(python.empty()) << "python3 (Debian package python3) is missing";
  struct Shape {
    int k, n, len;
  } shapes[] = {{1, 2, 13}, {4, 8, 100}, {8, 10, 64}, {12, 24, 31}, {16, 20, 200}, {16, 32, 57}, {3, 4, 1}};
  std::mt19937 rng(99);
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir_template[] = "/tmp/avqos-rs-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::vector<Frames> repairs_mine;
  {
    // The inner scope closes the stream, which flushes the input before the script reads it.
    std::ofstream in(dir + "/in.txt");
    for (const auto& s : shapes) {
      Frames src = RandomFrames(rng, s.k, s.len);
      std::vector<uint8_t> joined;
      for (const auto& f : src) joined.insert(joined.end(), f.begin(), f.end());
      in << s.k << ' ' << s.n << ' ' << HexOf(joined) << '\n';
      wfec_parms* code = wfec_new(s.k, s.n);
      Frames all = EncodeAll(code, src, s.len);
      repairs_mine.emplace_back(all.begin() + s.k, all.end());
      wfec_free(code);
    }
  }
  const std::string script = std::string(ZORVEX_AVQOS_TEST_DIR) + "/rs_oracle.py";
  // The pipe carries standard output alone, so errors go to a file that can be shown when the
  // script fails.
  const std::string cmd = python + " " + script + " < " + dir + "/in.txt 2>" + dir + "/err.txt";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (size_t got = fread(buf, 1, sizeof buf, pipe)) output.append(buf, got);
  // The output has been read to its end by now, so the script cannot be stuck on a full pipe while
  // pclose waits for it.
  const int status = pclose(pipe);
  std::ifstream err_file(dir + "/err.txt");
  std::stringstream err;
  err << err_file.rdbuf();
  // Cleaning up comes before the checks because a failed ASSERT leaves the test at once.
  std::remove((dir + "/in.txt").c_str());
  std::remove((dir + "/err.txt").c_str());
  rmdir(dir.c_str());
  ASSERT_EQ(status, 0) << err.str();
  EXPECT_EQ(err.str().find("model only"), std::string::npos) << "python3-zfec is not installed: " << err.str();
  std::istringstream lines(output);
  for (size_t i = 0; i < std::size(shapes); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << output;
    std::vector<uint8_t> joined;
    for (const auto& f : repairs_mine[i]) joined.insert(joined.end(), f.begin(), f.end());
    // One output line per shape holds its repairs joined in order. For k 4, n 8 and length 100
    // that is 400 bytes, or 800 digits.
    EXPECT_EQ(line, HexOf(joined)) << "k " << shapes[i].k << " n " << shapes[i].n;
  }
}

}  // namespace
