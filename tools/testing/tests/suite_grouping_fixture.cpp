// A GoogleTest program with one suite of each kind the suite discovery
// must tell apart; suite_grouping_test.cmake lists it, runs the CTest tests
// written for it and checks what CTest reports. Not a test of its own.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Mixed, Passes) { SUCCEED(); }
TEST(Mixed, Skips) { GTEST_SKIP() << "a case that cannot run here"; }

// A skipped case beside a failed one must not make the suite "skipped".
TEST(FailBesideSkip, Fails) { ADD_FAILURE() << "the failure the report must keep"; }
TEST(FailBesideSkip, Skips) { GTEST_SKIP() << "skipped"; }

TEST(AllSkip, First) { GTEST_SKIP() << "skipped"; }
TEST(AllSkip, Second) { GTEST_SKIP() << "skipped"; }

TEST(DISABLED_Off, WouldFail) { ADD_FAILURE() << "a disabled suite ran"; }
TEST(Partly, Runs) { SUCCEED(); }
TEST(Partly, DISABLED_WouldFail) { ADD_FAILURE() << "a disabled case ran"; }

// Only one case's full name matches the lock's expression.
TEST(Locked, Plain) { SUCCEED(); }
TEST(Locked, JackServer) { SUCCEED(); }

class Param : public ::testing::TestWithParam<int> {};
TEST_P(Param, IsSmall) { EXPECT_LT(GetParam(), 10); }
INSTANTIATE_TEST_SUITE_P(Values, Param, ::testing::Values(1, 2, 3));

// Dies in its second case: the run must fail, however the first ended.
TEST(Crash, First) { SUCCEED(); }
TEST(Crash, Second) { std::_Exit(3); }

}  // namespace
