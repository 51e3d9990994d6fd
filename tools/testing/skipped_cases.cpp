// Each case that GoogleTest skips in a test program is appended, as one
// line "Suite.Case<tab>why", to the file that $ZORVEX_TEST_SKIPPED_CASES
// names (the test command sets it). CTest sees a test per suite, and a
// suite whose other cases passed passes: without this list the run could
// not say which cases did not run, nor why. Linked into every program with
// GoogleTest's main, beside test_process_env.cpp; nothing refers to it.
//
// Threads: GoogleTest calls the listener on the thread that runs the tests.
// Several programs append to one file at once: each line is one write() to
// a file opened for appending, so lines never interleave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

constexpr const char* kVariable = "ZORVEX_TEST_SKIPPED_CASES";
// A reason longer than this is cut: the summary gives a line per case.
constexpr size_t kLongestReason = 400;

class SkippedCaseRecorder : public ::testing::EmptyTestEventListener {
 public:
  explicit SkippedCaseRecorder(std::string path) : path_(std::move(path)) {}

  void OnTestStart(const ::testing::TestInfo&) override { why_.clear(); }

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.skipped() || result.message() == nullptr || *result.message() == '\0') return;
    if (!why_.empty()) why_ += "; ";
    why_ += result.message();
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    // Skipped(): skipped and not failed (a failure before the skip counts as the failure).
    if (!info.result()->Skipped()) return;
    std::string why = why_.empty() ? std::string("(no reason given)") : why_;
    for (char& c : why) {
      if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    }
    if (why.size() > kLongestReason) why = why.substr(0, kLongestReason) + "...";
    const std::string line = std::string(info.test_suite_name()) + "." + info.name() + "\t" + why + "\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
      // Nothing to do: the list is a report, the run's verdicts stand without it.
    }
    ::close(fd);
  }

 private:
  const std::string path_;
  std::string why_;
};

// Before main(): GoogleTest's main only adds its own printer to the listeners.
[[maybe_unused]] const bool g_registered = [] {
  const char* path = getenv(kVariable);
  if (path != nullptr && *path != '\0') {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkippedCaseRecorder(path));
  }
  return true;
}();

}  // namespace
