// The fixtures of the tests that run the zorvex program itself.
// DisplayTest: one private X server with a window manager for the whole
// suite (a test is skipped when none starts). ProgramTest: that, and a
// person's own folders for each test.
//
//   class MyProgramTest : public shelltest::ProgramTest {
//    protected:
//     MyProgramTest() : ProgramTest("zvmine", shelltest::ProgramTest::kEnglishWithDump) {}
//   };
//   TEST_F(MyProgramTest, ...) { ProgramRun run; ASSERT_TRUE(Launch(&run, {})); ... }
//
// Needs ZORVEX_BINARY defined as the program's path.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/tests/program_folders.h"
#include "app/shell/tests/program_run.h"
#include "tools/testing/x_session.h"

namespace shelltest {

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new testing_x::XSession(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->Ok()) GTEST_SKIP() << session_->error();
  }

  static inline testing_x::XSession* session_ = nullptr;
};

class ProgramTest : public DisplayTest {
 protected:
  // kEnglishWithDump: the program speaks English (the tests read its
  // texts) and writes its widget tree to DumpFile() on SIGUSR1.
  enum Options { kPlain, kEnglishWithDump };

  explicit ProgramTest(std::string prefix, Options options = kPlain)
      : prefix_(std::move(prefix)), options_(options) {}

  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    folders_ = std::make_unique<ProgramFolders>(session_->display_name(), prefix_);
    ASSERT_TRUE(folders_->Ok());
    root_ = folders_->root();
    if (options_ == kEnglishWithDump) {
      folders_->SetEnv("ZORVEX_TEST_WIDGET_DUMP", DumpFile());
      folders_->SetEnv("LANGUAGE", "en");
      folders_->SetEnv("LC_ALL", "");
      folders_->SetEnv("LANG", "en_US.UTF-8");
    }
  }
  void TearDown() override { folders_.reset(); }

  std::map<std::string, std::string> Env() const { return folders_->Env(); }
  bool Launch(ProgramRun* run, const std::vector<std::string>& args) const {
    return run->Start(ZORVEX_BINARY, args, Env());
  }
  std::string DumpFile() const { return root_ + "/dump.txt"; }

  std::unique_ptr<ProgramFolders> folders_;
  std::string root_;  // the folders' root

 private:
  std::string prefix_;
  Options options_;
};

}  // namespace shelltest
