#include "baselib/late_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace WBASELIB {
namespace {

namespace fs = std::filesystem;

// Two functions of the C maths library, bound as a feature would bind its
// library's.
struct MathFunctions {
  decltype(&::cos) cos;
  decltype(&::hypot) hypot;
};

std::vector<LateSymbol> MathSymbols(MathFunctions* f) { return {ZV_LATE_SYMBOL(f, cos), ZV_LATE_SYMBOL(f, hypot)}; }

constexpr char kVariable[] = "ZORVEX_TEST_LATE_LIBRARY_MATH";

class LateLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvex-late-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    ::unsetenv(kVariable);
    fs::remove_all(folder_);
  }
  std::string folder_;
};

TEST_F(LateLibraryTest, BindsEveryFunctionOnFirstUseAndKeepsThem) {
  LateLibrary<MathFunctions> math({"libm.so.6", kVariable, "no maths"}, MathSymbols);
  EXPECT_EQ(math.file(), "") << "nothing is opened before the first use";
  const MathFunctions* f = math.Get();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(math.file(), "libm.so.6");
  EXPECT_DOUBLE_EQ(f->cos(0.0), 1.0);
  EXPECT_DOUBLE_EQ(f->hypot(3.0, 4.0), 5.0);
  EXPECT_EQ(math.Get(), f) << "one table for the process";
}

// Each library that cannot serve is one line, once, and never a crash;
// later uses answer null without trying again.
TEST_F(LateLibraryTest, ALibraryThatCannotServeIsReportedOnceAndNotRetried) {
  struct Case {
    const char* name;
    std::string file;           // what the variable names ("" : the spec's own file)
    std::string library;        // the spec's file
    std::vector<const char*> extra;  // further functions asked for
    const char* reason;         // in the line
  };
  const std::string garbage = folder_ + "/libgarbage.so";
  std::ofstream(garbage) << std::string(8192, 'x');  // long enough to be read as a header
  const std::string empty = folder_ + "/libempty.so";
  std::ofstream{empty};
  const Case cases[] = {
      {"missing by name", "", "libzorvex-no-such-library.so.7", {}, "libzorvex-no-such-library.so.7"},
      {"missing file", folder_ + "/libnone.so", "libm.so.6", {}, "libnone.so"},
      {"not a library", garbage, "libm.so.6", {}, "invalid ELF header"},
      {"empty file", empty, "libm.so.6", {}, "libempty.so"},
      {"a function missing", "", "libm.so.6", {"zorvex_no_such_function"}, "has no zorvex_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.empty()) {
      ::unsetenv(kVariable);
    } else {
      ::setenv(kVariable, c.file.c_str(), 1);
    }
    std::vector<std::string> lines;
    void* extra_slot = nullptr;
    LateLibrary<MathFunctions> math({c.library, kVariable, "the sums are not done"}, [&](MathFunctions* f) {
      std::vector<LateSymbol> symbols = MathSymbols(f);
      for (const char* name : c.extra) symbols.push_back({name, &extra_slot});
      return symbols;
    });
    math.SetLog([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(math.Get(), nullptr);
    EXPECT_EQ(math.Get(), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("zorvex: cannot load " + (c.file.empty() ? c.library : c.file) + ": ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("; the sums are not done"), std::string::npos) << lines[0];
  }
}

TEST_F(LateLibraryTest, TheVariableNamesAnotherLibraryAndAResetTriesAgain) {
  const std::string garbage = folder_ + "/libgarbage.so";
  std::ofstream(garbage) << "garbage\n";
  ::setenv(kVariable, garbage.c_str(), 1);
  LateLibrary<MathFunctions> math({"libm.so.6", kVariable, "no maths"}, MathSymbols);
  int lines = 0;
  math.SetLog([&lines](const std::string&) { ++lines; });
  EXPECT_EQ(math.Get(), nullptr);
  EXPECT_EQ(math.file(), garbage);
  ::unsetenv(kVariable);
  math.ResetForTest();
  ASSERT_NE(math.Get(), nullptr);
  EXPECT_EQ(math.file(), "libm.so.6");
  EXPECT_EQ(lines, 1);
}

// Many first users at once: one open, and each gets the bound table.
TEST_F(LateLibraryTest, ConcurrentFirstUsesShareOneOpen) {
  std::atomic<int> bound_calls{0};
  LateLibrary<MathFunctions> math({"libm.so.6", kVariable, "no maths"}, [&](MathFunctions* f) {
    bound_calls.fetch_add(1);
    return MathSymbols(f);
  });
  std::atomic<int> ok{0};
  std::vector<std::thread> users;
  for (int i = 0; i < 8; ++i) {
    users.emplace_back([&] {
      const MathFunctions* f = math.Get();
      if (f != nullptr && f->hypot(6.0, 8.0) == 10.0) ok.fetch_add(1);
    });
  }
  for (std::thread& t : users) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(bound_calls.load(), 1);
}

}  // namespace
}  // namespace WBASELIB
