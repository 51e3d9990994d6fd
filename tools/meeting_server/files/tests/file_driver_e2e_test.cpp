// The room's files end to end through the loopback meeting service and two
// headless drivers, each a process with its own core: A enters the room
// (its start-up logs in to the file server) and uploads a large file and a
// folder of 1,000 small files with mixed-case names and a sparse file; B
// enters, finds them in the room's list and downloads both; every file's
// sha256sum equals its source's. The large file is 24 MB by default;
// ZORVEX_FILE_E2E_MB sets another size (200 for the full run).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/meeting_server/files/tests/file_test_support.h"
#include "tools/meeting_server/server_process.h"

namespace {

using filetest::TempDir;

class FileDriverE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    front_ = meetingserver::FreeTcpPort();
    const uint16_t room = meetingserver::FreeTcpPort();
    const uint16_t files = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--front", std::to_string(front_), "--room", std::to_string(room), "--files",
                               std::to_string(files), "--demo", ZORVEX_MEETING_DEMO}))
        << server_.output();
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.output(); }

  std::vector<std::string> Args(const std::string& user, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front_) + ";", "--user", user,
                                     "--password", user + "-pw", "--room", "101"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Runs one driver to its end; its exit status.
  int Drive(const std::string& user, const std::vector<std::string>& extra, std::string* output) {
    meetingserver::ServerProcess driver;
    if (!driver.Start(ZORVEX_CORE_CLIENT_EXE, Args(user, extra), "ready:", 30000)) {
      *output = driver.output();
      return -1;
    }
    const int status = driver.WaitExit(600000);
    *output = driver.output();
    return status;
  }

  meetingserver::ServerProcess server_;
  uint16_t front_ = 0;
  TempDir src_, dst_;
};

// The large file and the folder are tests of their own: each is two whole
// driver runs, and together they took longer than one test's limit on a
// loaded machine under the sanitizers.
TEST_F(FileDriverE2ETest, UploadedLargeFileDownloadsByteForByteByAnotherParticipant) {
  const char* mb = std::getenv("ZORVEX_FILE_E2E_MB");
  const size_t big = static_cast<size_t>(mb != nullptr ? std::atoi(mb) : 24) * 1024 * 1024;
  const std::string large = src_ / "Large.Video.MP4";
  filetest::WriteRandom(large, big, 77);

  std::string out;
  ASSERT_EQ(Drive("alice", {"--upload", large}, &out), 0) << out;
  EXPECT_NE(out.find("file.upload " + large + " error 0"), std::string::npos) << out;
  ASSERT_EQ(Drive("bob", {"--download", "Large.Video.MP4", dst_.path()}, &out), 0) << out;
  const std::string digest = filetest::Sha256(large);
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(filetest::Sha256(dst_ / "Large.Video.MP4"), digest);
}

TEST_F(FileDriverE2ETest, UploadedFolderDownloadsByteForByteByAnotherParticipant) {
  const std::string folder = src_ / "Handouts";
  for (int i = 0; i < 1000; ++i) {
    const std::string name = (i % 2 ? "Part" : "part") + std::to_string(i) + (i % 3 ? ".TXT" : ".txt");
    filetest::WriteRandom(folder + "/" + (i < 500 ? "" : "Second/") + name, 64 + i, 1000 + i);
  }
  filetest::WriteSparse(folder + "/Disk.IMG", 8 * 1024 * 1024);

  std::string out;
  ASSERT_EQ(Drive("alice", {"--upload", folder}, &out), 0) << out;
  const std::string copies = dst_ / "folder";
  ASSERT_EQ(Drive("bob", {"--download", "Handouts", copies}, &out), 0) << out;
  size_t compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(entry.path(), folder).string();
    for (char& c : relative) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string copy = copies + "/" + relative;
    ASSERT_TRUE(std::filesystem::exists(copy)) << relative;
    const std::string digest = filetest::Sha256(entry.path().string());
    ASSERT_EQ(digest.size(), 64u) << relative;
    EXPECT_EQ(filetest::Sha256(copy), digest) << relative;
    ++compared;
  }
  EXPECT_EQ(compared, 1001u);
}

// A name the room's list does not hold fails as soon as the list is in,
// saying so and what the list holds, instead of waiting for it.
TEST_F(FileDriverE2ETest, AMissingDownloadNameFailsAtOnceNamingWhatIsListed) {
  const std::string notes = src_ / "Notes.txt";
  filetest::WriteRandom(notes, 1000, 5);
  std::string out;
  ASSERT_EQ(Drive("alice", {"--upload", notes}, &out), 0) << out;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Args("bob", {"--download", "No.Such.File", dst_.path()}),
                        "entered room", 60000))
      << bob.output();
  // From the room on, the step's own waits are the list's settling
  // (half a second) and the leave: far below the reply time.
  const int64_t entered = meetingserver::NowMs();
  ASSERT_TRUE(bob.WaitFor("step download", 10000)) << bob.output();
  EXPECT_LT(meetingserver::NowMs() - entered, 10000);
  EXPECT_EQ(bob.WaitExit(60000), 1) << bob.output();
  EXPECT_NE(bob.output().find("file.download No.Such.File: not in the room's file list (1 entry: Notes.txt)"),
            std::string::npos)
      << bob.output();
  EXPECT_NE(bob.output().find("step download -202 (no entry of that name in the room's file list)"),
            std::string::npos)
      << bob.output();
}

// A driver waiting for an entry ends promptly on SIGTERM or SIGINT, leaving
// the room, and says it was stopped.
TEST_F(FileDriverE2ETest, ADriverWaitingForAnEntryEndsPromptlyOnASignal) {
  for (const int number : {SIGTERM, SIGINT}) {
    meetingserver::ServerProcess bob;
    ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE,
                          Args("bob", {"--download", "Later.bin", dst_.path(), "--download-wait", "600000"}),
                          "entered room", 60000))
        << bob.output();
    bob.Signal(number);
    const int64_t told = meetingserver::NowMs();
    // A sanitizer build's exit with its leak check takes seconds on a
    // loaded machine; the wait itself would take ten minutes.
    EXPECT_EQ(bob.WaitExit(60000), 128 + number) << bob.output();
    EXPECT_LT(meetingserver::NowMs() - told, 60000);
    EXPECT_NE(bob.output().find(number == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT"), std::string::npos)
        << bob.output();
  }
}

// What the transfer's 32-bit sizes cannot carry is refused before anything
// is sent, with the reason; so is a path that is not there.
TEST_F(FileDriverE2ETest, AnUploadTheProtocolCannotCarryIsRefusedWithItsReason) {
  struct Case {
    std::string path;
    off_t size;  // -1: no such file
    const char* line;
  };
  const Case cases[] = {
      {src_ / "Huge.iso", static_cast<off_t>(0x100000000LL),
       "step upload -203 (the file is larger than 4 GiB, which the transfer protocol cannot carry"},
      {src_ / "Gone.txt", -1, "step upload -204 (the local path does not exist or holds no regular file)"},
  };
  for (const Case& c : cases) {
    if (c.size >= 0) filetest::WriteSparse(c.path, c.size);
    std::string out;
    EXPECT_EQ(Drive("alice", {"--upload", c.path}, &out), 1) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("The meeting road failed at step upload"), std::string::npos) << out;
  }
}

}  // namespace
