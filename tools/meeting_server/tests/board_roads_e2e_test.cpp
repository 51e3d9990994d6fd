// The driver's whiteboard roads end to end: the loopback meeting service
// and two headless drivers at once, alice changing the room's whiteboard
// with --board-script steps while bob's script waits until his copy shows
// every change (shapes on several pages, a deleted shape, the status
// nodes, page and document backgrounds, pictures, closed and cleared
// boards). Both print the digest of their settled document: equal digests
// mean the two copies converged.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/meeting_server/server_process.h"

namespace {

struct Case {
  const char* name;
  const char* alice_files;  // --files-script run before alice's board steps ("" none)
  const char* alice;
  const char* bob;
  std::vector<std::string> lines;  // in alice's or bob's output
};

std::string Expand(std::string text, const std::string& src) {
  for (size_t at = text.find("$SRC"); at != std::string::npos; at = text.find("$SRC", at + src.size()))
    text.replace(at, 4, src);
  return text;
}

// The digest of a driver's "result board ..." line ("" without one).
std::string DigestOf(const std::string& output) {
  const size_t line = output.find("result board ");
  const size_t at = line == std::string::npos ? line : output.find("digest=", line);
  return at == std::string::npos ? "" : output.substr(at + 7, 16);
}

class BoardRoadsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    char name[] = "/tmp/zorvex_boardXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    src_ = name;
    front_ = meetingserver::FreeTcpPort();
    const uint16_t room = meetingserver::FreeTcpPort();
    const uint16_t files = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--front", std::to_string(front_), "--room", std::to_string(room), "--files",
                               std::to_string(files), "--demo", ZORVEX_MEETING_DEMO}))
        << server_.output();
    // Pictures made by ImageMagick, which the service's conversions use too.
    ASSERT_EQ(std::system(("convert -size 64x48 xc:red " + src_ + "/Back.png && convert -size 32x32 xc:blue " + src_ +
                           "/Mark.png").c_str()),
              0);
    // A PDF of two blank pages.
    const std::string pdf = src_ + "/Deck.pdf";
    FILE* out = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(
        "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 150]>>endobj\n"
        "4 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 150]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
        out);
    std::fclose(out);
  }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0) << server_.output();
    std::error_code ignored;
    std::filesystem::remove_all(src_, ignored);
  }

  std::vector<std::string> Args(const std::string& user, const std::string& files, const std::string& board) {
    std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front_) + ";", "--user", user,
                                     "--password", user + "-pw", "--room", "101", "--board-script",
                                     Expand(board, src_)};
    if (!files.empty()) args.insert(args.end(), {"--files-script", Expand(files, src_)});
    return args;
  }

  meetingserver::ServerProcess server_;
  uint16_t front_ = 0;
  std::string src_;
};

TEST_P(BoardRoadsTest, TheWatcherSeesEveryChangeAndBothCopiesConverge) {
  const Case& c = GetParam();
  // Bob first: he watches from the start.
  meetingserver::ServerProcess bob, alice;
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Args("bob", "", c.bob), "ready:", 30000)) << bob.output();
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Args("alice", c.alice_files, c.alice), "ready:", 30000))
      << alice.output();
  const int alice_status = alice.WaitExit(240000);
  const int bob_status = bob.WaitExit(240000);
  const std::string both = alice.output() + bob.output();
  ASSERT_EQ(alice_status, 0) << alice.output();
  ASSERT_EQ(bob_status, 0) << bob.output();
  EXPECT_NE(alice.output().find("result board steps="), std::string::npos) << alice.output();
  EXPECT_NE(bob.output().find(" failed=none"), std::string::npos) << bob.output();
  for (const std::string& line : c.lines) EXPECT_NE(both.find(Expand(line, src_)), std::string::npos) << line << "\n" << both;
  const std::string digest = DigestOf(alice.output());
  ASSERT_EQ(digest.size(), 16u) << alice.output();
  EXPECT_EQ(DigestOf(bob.output()), digest) << both;
}

const Case kCases[] = {
    // Shapes on two pages of a converted document (its pages and document
    // background come from the file list), one deleted, and every status
    // node of the board.
    {"PagesShapesAndStatus",
     "convert $SRC/Deck.pdf",
     "open-file Deck.pdf; expect pages 2; draw rect 10 10 100 100; draw arrow 5 5 50 50;"
     "draw ellipse 20 20 80 60 page=2; draw text 30 30 90 50 page=2; erase 1; page 2; zoom 150; bkcolor 3;"
     "indicator 40 50; scroll 10 20; turn; settle",
     "expect pages 2; expect shapes 1; expect shapes 2 page=2; expect page 2; expect zoom 150; expect bkcolor 3;"
     "expect indicator 40 50; expect scroll 10 20; settle",
     {"board.erase 1 result 0", "board.expect shapes 2 page=2 result 0", "board.expect indicator 40 50 result 0"}},
    // A board whose page background is a picture, and a picture shape: bob
    // receives both files.
    {"PictureBackgroundAndPictureShape",
     "",
     "open-picture $SRC/Back.png; picture $SRC/Mark.png 10 10 42 42; settle",
     "expect background 1; expect shapes 1; expect pictures 2; settle",
     {"board.open-picture $SRC/Back.png (board ", "board.expect pictures 2 result 0"}},
    // Boards closed one by one, then all of them cleared.
    {"CloseAndClear",
     "",
     "open One; open Two; draw rect 1 1 5 5; expect boards 2; close; expect boards 1; open Three; expect boards 2;"
     "clear; expect boards 0; settle; open Last; draw hand 5 5 5 5; settle",
     // Only the last board is left: the others' closing reached bob.
     "expect name Last; expect boards 1; expect shapes 1; settle",
     {"board.close result 0", "board.clear result 0"}},
    // Pen strokes one at a time, as the stroke latency between two programs
    // is measured.
    {"StrokesOneAtATime", "", "open Strokes; strokes 6 20; settle", "expect boards 1; expect shapes 6; settle",
     {"board.strokes 6 20 result 0"}},
};

// Each line "KIND NUMBER NS WHO" of a media-time notes file whose kind is
// `kind`: number -> ns (the first such line of each number).
std::map<int64_t, int64_t> NotesOf(const std::string& path, const std::string& kind) {
  std::map<int64_t, int64_t> out;
  std::ifstream in(path);
  std::string k;
  int64_t number = 0, ns = 0, who = 0;
  while (in >> k >> number >> ns >> who)
    if (k == kind) out.emplace(number, ns);
  return out;
}

// The stroke latency between two programs is read from their notes: every
// stroke alice's driver hands to its core is noted with its id, and bob's
// driver notes the same id when his core tells of it, later on the clock
// both share. A watcher that noted other shapes, or ids of its own, would
// leave strokes unmatched or match the wrong ones.
TEST_F(BoardRoadsTest, EveryStrokeSentIsNotedAsNoticedByTheWatcherAfterItWasSent) {
  meetingserver::ServerProcess bob, alice;
  const std::string bob_notes = src_ + "/bob.notes", alice_notes = src_ + "/alice.notes";
  setenv("ZORVEX_TEST_MEDIA_TIMES", bob_notes.c_str(), 1);
  const bool bob_started =
      bob.Start(ZORVEX_CORE_CLIENT_EXE, Args("bob", "", "expect boards 1; expect shapes 9; settle"), "ready:", 30000);
  setenv("ZORVEX_TEST_MEDIA_TIMES", alice_notes.c_str(), 1);
  const bool alice_started =
      bob_started && alice.Start(ZORVEX_CORE_CLIENT_EXE,
                                 Args("alice", "", "open Strokes; draw rect 1 1 9 9; strokes 8 10; settle"), "ready:",
                                 30000);
  unsetenv("ZORVEX_TEST_MEDIA_TIMES");
  ASSERT_TRUE(bob_started) << bob.output();
  ASSERT_TRUE(alice_started) << alice.output();
  ASSERT_EQ(alice.WaitExit(240000), 0) << alice.output();
  ASSERT_EQ(bob.WaitExit(240000), 0) << bob.output();
  const auto sent = NotesOf(alice_notes, "stroke-sent");
  const auto noticed = NotesOf(bob_notes, "stroke-noticed");
  ASSERT_EQ(sent.size(), 8u) << alice.output();
  // alice's rectangle is no stroke, and bob sent nothing.
  EXPECT_EQ(noticed.size(), 8u);
  EXPECT_TRUE(NotesOf(bob_notes, "stroke-sent").empty());
  for (const auto& [id, at] : sent) {
    auto found = noticed.find(id);
    ASSERT_NE(found, noticed.end()) << "stroke " << id << " was not noted by bob";
    EXPECT_GT(found->second, at) << "stroke " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, BoardRoadsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
