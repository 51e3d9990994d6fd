// The driver's file roads end to end: the loopback meeting service and
// headless drivers, each a process with its own core, run --files-script
// steps one after the other (folders, deletions, renames, moves, refresh,
// a conversion, a paused and resumed transfer, packed sub-files, the
// server's "not ready" answers). Each case checks the drivers' step lines,
// the service's own account of what it saw, and the bytes that arrived.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/meeting_server/files/tests/file_test_support.h"
#include "tools/meeting_server/server_process.h"

namespace {

using filetest::TempDir;

struct DriverRun {
  const char* user;
  const char* script;  // $SRC and $DST stand for the cases' folders
  bool succeeds;
};

struct Case {
  const char* name;
  std::vector<std::string> server_switches;
  std::vector<DriverRun> runs;
  std::vector<std::string> driver_lines;  // in some driver's output
  std::vector<std::string> server_lines;  // in the service's output
  std::vector<std::pair<const char*, const char*>> same;  // source, copy (relative to $SRC, $DST)
};

std::string Expand(std::string text, const std::string& src, const std::string& dst) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"$SRC", src}, {"$DST", dst}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

class FileRoadsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    front_ = meetingserver::FreeTcpPort();
    const uint16_t room = meetingserver::FreeTcpPort();
    const uint16_t files = meetingserver::FreeTcpPort();
    std::vector<std::string> args = {"--front", std::to_string(front_), "--room", std::to_string(room),
                                     "--files", std::to_string(files), "--demo", ZORVEX_MEETING_DEMO};
    args.insert(args.end(), GetParam().server_switches.begin(), GetParam().server_switches.end());
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE, args)) << server_.output();
    filetest::WriteRandom(src_ / "Notes.txt", 5000, 1);
    filetest::WriteRandom(src_ / "Second.txt", 3000, 2);
    filetest::WriteRandom(src_ / "Large.bin", 24 * 1024 * 1024, 3);
    filetest::WriteRandom(src_ / "Packed.bin", 300000, 4);
    filetest::WriteSmallPdf(src_ / "Deck.pdf", 2);
  }
  void TearDown() override {
    if (!stopped_) {
      EXPECT_EQ(server_.Stop(), 0) << server_.output();
    }
  }

  int Drive(const std::string& user, const std::string& script, std::string* output) {
    const std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front_) + ";", "--user", user,
                                           "--password", user + "-pw", "--room", "101", "--files-script", script};
    meetingserver::ServerProcess driver;
    if (!driver.Start(ZORVEX_CORE_CLIENT_EXE, args, "ready:", 30000)) {
      *output = driver.output();
      return -1;
    }
    const int status = driver.WaitExit(240000);
    *output = driver.output();
    return status;
  }

  meetingserver::ServerProcess server_;
  bool stopped_ = false;
  uint16_t front_ = 0;
  TempDir src_, dst_;
};

TEST_P(FileRoadsTest, EveryStepReachesTheServiceAndTheOtherParticipant) {
  const Case& c = GetParam();
  std::string all;
  for (const DriverRun& run : c.runs) {
    std::string out;
    const int status = Drive(run.user, Expand(run.script, src_.path(), dst_.path()), &out);
    all += out;
    if (run.succeeds) {
      ASSERT_EQ(status, 0) << out;
      EXPECT_NE(out.find("result files steps="), std::string::npos) << out;
      EXPECT_NE(out.find(" failed=none"), std::string::npos) << out;
    } else {
      // A failed step is told as failed, never as success.
      EXPECT_NE(status, 0) << out;
      EXPECT_EQ(out.find(" failed=none"), std::string::npos) << out;
    }
  }
  for (const std::string& text : c.driver_lines) {
    const std::string line = Expand(text, src_.path(), dst_.path());
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
  stopped_ = true;
  ASSERT_EQ(server_.Stop(), 0) << server_.output();
  for (const std::string& line : c.server_lines)
    EXPECT_NE(server_.output().find(line), std::string::npos) << line << "\n" << server_.output();
  for (const auto& [source, copy] : c.same) {
    const std::string digest = filetest::Sha256(src_ / source);
    ASSERT_EQ(digest.size(), 64u) << source;
    EXPECT_EQ(filetest::Sha256(dst_ / copy), digest) << copy;
  }
}

const Case kCases[] = {
    {"ListOperations",
     {},
     {{"alice",
       "mkdir Docs; mkdir Inner in=Docs; upload $SRC/Notes.txt; rename Notes.txt Minutes.txt;"
       "move Minutes.txt Inner; upload $SRC/Second.txt in=Docs; delete Second.txt; refresh;"
       "mkdir Scratch; delete Scratch",
       true},
      {"bob", "listed Minutes.txt in=Inner; listed Inner in=Docs; absent Second.txt; absent Scratch;"
              "absent Notes.txt; refresh; download Minutes.txt $DST", true}},
     {"files.rename Notes.txt Minutes.txt (answer 0) result 0", "files.move Minutes.txt Inner (answer 0) result 0",
      "files.delete Second.txt (file) result 0", "files.delete Scratch (folder) result 0",
      "files.refresh (3 of 3 entries pushed) result 0"},
     {},
     {{"Notes.txt", "Notes.txt"}}},
    // A step on an entry the list does not hold fails, and the road stops there.
    {"UnknownEntryFails",
     {},
     {{"alice", "mkdir Docs; rename Nothing.txt Other.txt; mkdir Never", false},
      {"bob", "listed Docs; absent Never", true}},
     {"files.rename Nothing.txt Other.txt (not listed) result 1", "result files steps=1 failed=rename"},
     {},
     {}},
    {"Conversion",
     {},
     {{"alice", "convert $SRC/Deck.pdf", true}, {"bob", "listed Deck.pdf", true}},
     {"files.convert $SRC/Deck.pdf (status 2 pages 2) result 0"},
     {"files: conversion of"},
     {}},
    // A paused upload resumes where the server's copy ends.
    {"PausedUploadResumesWhereItStopped",
     {},
     {{"alice", "upload $SRC/Large.bin pause", true}, {"bob", "download Large.bin $DST", true}},
     {"files.pause at ", "files.resume 0"},
     {"resumes at "},
     {{"Large.bin", "Large.bin"}}},
    // A paused download asks for the rest of the sub-file (a seek past 0).
    {"PausedDownloadResumesWhereItStopped",
     {},
     {{"alice", "upload $SRC/Large.bin", true}, {"bob", "download Large.bin $DST pause", true}},
     {"files.pause at ", "files.resume 0"},
     {"seeks to "},
     {{"Large.bin", "Large.bin"}}},
    {"PackedSubFiles",
     {},
     {{"alice", "upload $SRC/Notes.txt; packed $SRC/Packed.bin $DST", true}},
     {"files.packed $SRC/Packed.bin $DST result 0"},
     {"comes packed"},
     {{"Packed.bin", "Packed.bin"}}},
    // The transfer server answers the first receive requests "not ready":
    // the download asks again and completes.
    {"NotReadyIsRetried",
     {"--file-busy", "2"},
     {{"alice", "upload $SRC/Notes.txt", true}, {"bob", "download Notes.txt $DST", true}},
     {"files.download Notes.txt $DST result 0"},
     {"answered not ready"},
     {{"Notes.txt", "Notes.txt"}}},
};

INSTANTIATE_TEST_SUITE_P(Roads, FileRoadsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
