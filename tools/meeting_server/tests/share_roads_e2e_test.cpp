// The driver's desktop-sharing roads end to end: the loopback meeting
// service and two headless drivers on screens of their own, alice sharing
// with --share-script steps (each share mode, configuration changes while
// sharing, sound in the caller-supplied mode, the host's answer to the
// service's flow commands), bob watching and pasting clipboard text. The
// two synchronise through what alice's host hears: bob joining and
// leaving (the service's viewer count), and bob's clipboard text.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/server_process.h"

namespace {

struct ShareRoadsE2eCase {
  const char* name;
  std::vector<std::string> server;  // the service's extra switches
  const char* alice;
  const char* bob;  // "" when nobody watches
  std::vector<std::string> alice_lines;
  std::vector<std::string> bob_lines;
  int alice_exit = 0;
  std::vector<std::string> alice_extra = {};  // alice's extra switches
};

std::string ShareRoadsE2eExpand(std::string text, const std::string& src) {
  for (size_t at = text.find("$SRC"); at != std::string::npos; at = text.find("$SRC", at + src.size()))
    text.replace(at, 4, src);
  return text;
}

// What alice's host hears when bob joins and when he leaves.
#define JOINED "expect logged 1 wTotalUserCount:1,;"
#define LEFT "expect logged 1 wTotalUserCount:0,;"

class ShareRoadsTest : public ::testing::TestWithParam<ShareRoadsE2eCase> {
 protected:
  // The two screens serve every case: nothing draws on them, and the
  // drivers' connections (with whatever they own there) end with each case.
  static void SetUpTestSuite() {
    alice_screen_ = new testing_x::XvfbServer(640, 480);
    bob_screen_ = new testing_x::XvfbServer(320, 200);
  }
  static void TearDownTestSuite() {
    delete alice_screen_;
    delete bob_screen_;
    alice_screen_ = bob_screen_ = nullptr;
  }
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    char name[] = "/tmp/zorvex_shareXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    src_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(src_, ignored);
  }

  std::vector<std::string> Args(const std::string& user, const std::string& script,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front_) + ";", "--user", user,
                                     "--password", user + "-pw", "--room", "101", "--share-script",
                                     ShareRoadsE2eExpand(script, src_)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  static inline testing_x::XvfbServer* alice_screen_ = nullptr;
  static inline testing_x::XvfbServer* bob_screen_ = nullptr;
  meetingserver::ServerProcess server_;
  uint16_t front_ = 0;
  std::string src_;
};

TEST_P(ShareRoadsTest, TheRoadRunsAndTheWatcherSeesIt) {
  const ShareRoadsE2eCase& c = GetParam();
  if (!alice_screen_->Ok() || !bob_screen_->Ok()) GTEST_SKIP() << "no Xvfb";
  // The caller-supplied mode's pictures: 320x240 H.264, a key frame a second.
  if (std::string(c.alice).find("h264 ") != std::string::npos &&
      std::system(("ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 80 -c:v libx264 "
                   "-g 10 -bf 0 -pix_fmt yuv420p -f h264 " + src_ + "/clip.h264").c_str()) != 0)
    GTEST_SKIP() << "no ffmpeg with libx264";
  front_ = meetingserver::FreeTcpPort();
  std::vector<std::string> args = {"--front", std::to_string(front_), "--room",
                                   std::to_string(meetingserver::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO};
  args.insert(args.end(), c.server.begin(), c.server.end());
  ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE, args)) << server_.output();

  meetingserver::ServerProcess alice, bob;
  setenv("DISPLAY", alice_screen_->Name(), 1);
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Args("alice", c.alice, c.alice_extra))) << alice.output();
  const bool watched = c.bob[0] != '\0';
  if (watched) {
    setenv("DISPLAY", bob_screen_->Name(), 1);
    ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Args("bob", c.bob))) << bob.output();
  }
  const int alice_status = alice.WaitExit(150000);
  const int bob_status = watched ? bob.WaitExit(60000) : 0;
  EXPECT_EQ(server_.Stop(), 0) << server_.output();
  const std::string& a = alice.output();
  const std::string& b = bob.output();
  EXPECT_EQ(alice_status, c.alice_exit) << a << b;
  EXPECT_EQ(bob_status, 0) << b << a;
  EXPECT_NE(a.find("result share steps="), std::string::npos) << a;
  for (const std::string& line : c.alice_lines) EXPECT_NE(a.find(ShareRoadsE2eExpand(line, src_)), std::string::npos) << line << "\n" << a;
  for (const std::string& line : c.bob_lines) EXPECT_NE(b.find(line), std::string::npos) << line << "\n" << b;
}

const ShareRoadsE2eCase kShareRoadsE2eCases[] = {
    // The share modes as bob sees them: the whole screen, a rectangle at
    // its size, the caller's H.264 at the pictures' size.
    {"WholeScreen", {}, "share 0;" JOINED LEFT "unshare", "view 1001; expect frame 640x480; unview",
     {"share.share 0 (logged in) result 0", "failed=none"}, {"share.expect frame 640x480 result 0"}},
    // The rectangle's corners are rounded down (left and right to 16,
    // top and bottom to 8): 70..390 x 35..275 shares 64..384 x 32..272.
    {"Rectangle", {}, "share 3 70 35 390 275;" JOINED LEFT "unshare", "view 1001; expect frame 320x240; unview",
     {"failed=none"}, {"share.expect frame 320x240 result 0"}},
    {"CallerH264", {}, "share 4 0 0 320 240;" JOINED "h264 $SRC/clip.h264 10;" LEFT "unshare",
     "view 1001; expect frame 320x240; unview", {"share.h264 $SRC/clip.h264 10 (80 units, 0 refused) result 0"},
     {"share.expect frame 320x240 result 0"}},
    // Bob's clipboard text reaches alice's host; a text over the host's
    // limit is skipped and the share goes on (the small text after it is
    // read: a host that lost its place in the stream would drop bob); a
    // host that does not accept the clipboard takes none. Alice counts
    // what arrived once bob left (his text travels before his leaving).
    // Alice's screen does not change, so bob is sent no picture after the
    // first ones: nothing here waits for another.
    {"ClipboardText", {}, "share 0;" JOINED LEFT "expect clipboard 1; unshare",
     "view 1001 clip=1; expect frame 640x480; clip hello from bob; unview", {"clipboard=1", "failed=none"}, {}},
    {"OversizedClipboardTextIsSkipped", {}, "share 0;" JOINED LEFT "expect clipboard 1; unshare",
     "view 1001 clip=1; expect frame 640x480; clip-size 300000; clip small; unview",
     {"clipboard=1", "failed=none"}, {"share.expect frame 640x480 result 0"}},
    {"ClipboardRefused", {}, "share 0 clip-accept=0;" JOINED LEFT "expect clipboard 0; unshare",
     "view 1001 clip=1; expect frame 640x480; clip not taken; unview", {"clipboard=0", "failed=none"}, {}},
    // A configuration change while sharing: once bob saw the screen (and
    // said so with a text), alice shares a rectangle and stops taking the
    // clipboard; bob sees the new size (announced in the same update as
    // the first picture of it) and his second text is refused.
    {"ConfigurationChangeWhileSharing", {},
     "share 0;" JOINED "expect clipboard 1; config mode=3 rect=0,0,320,240 clip-accept=0;" LEFT
     "expect clipboard 1; unshare",
     "view 1001 clip=1; expect frame 640x480; clip seen; expect frame 320x240; clip late; unview",
     {"share.config mode=3 rect=0,0,320,240 clip-accept=0 result 0", "clipboard=1", "failed=none"},
     {"share.expect frame 320x240 result 0"}},
    // One process and one window (modes 1 and 2) cover nothing on this
    // desktop: bob's viewer is connected (it has the screen's size) but is
    // given no picture while alice's host asks itself for frames for three
    // seconds. Once bob says so, alice shares the screen, or a rectangle,
    // and bob sees it: a change of mode on the same screen reaches the
    // running connection too.
    {"OneProcessSharesNothing", {}, "share 1;" JOINED "expect clipboard 1; config mode=0;" LEFT "unshare",
     "view 1001 clip=1; expect logged 1 setDesktopSize 640x480; wait 3000; expect pictures 0; clip none yet;"
     "expect frame 640x480; unview",
     {"clipboard=1", "failed=none"}, {"share.expect pictures 0 result 0", "share.expect frame 640x480 result 0"}},
    {"OneWindowSharesNothing", {}, "share 2;" JOINED "expect clipboard 1; config mode=3 rect=0,0,320,240;" LEFT
     "unshare",
     "view 1001 clip=1; expect logged 1 setDesktopSize 640x480; wait 3000; expect pictures 0; clip none yet;"
     "expect frame 320x240; unview",
     {"clipboard=1", "failed=none"}, {"share.expect pictures 0 result 0", "share.expect frame 320x240 result 0"}},
    // Sound in the caller-supplied mode: taken while the sound flag is on
    // (from the start or turned on while sharing), refused while it is off.
    // The host's sound goes through the audio device (a tone here).
    {"SoundFromTheStart", {}, "share 4 0 0 320 240 sound=1; pcm 500; unshare", "",
     {"share.pcm 500 (0 refused) result 0", "failed=none"}, {}, 0, {"--mic", "tone"}},
    {"SoundTurnedOnWhileSharing", {}, "share 4 0 0 320 240; config sound=1; pcm 300; unshare", "",
     {"share.pcm 300 (0 refused) result 0", "failed=none"}, {}, 0, {"--mic", "tone"}},
    {"SoundOffIsRefused", {}, "share 4 0 0 320 240; pcm 100", "", {"share.pcm 100 (10 refused) result 1", "failed=pcm"},
     {}, 1, {"--mic", "tone"}},
    // Flow commands: a service that says its viewers' network is weak (2)
    // makes the host lower its frame rate and quality once more after the
    // first setting.
    {"FlowCommandLowersTheQuality", {"--sharing-flow", "2"},
     "share 0;" JOINED "expect logged 1 wNetFlowCmd:2; expect logged 2 adjust video param;" LEFT "unshare",
     "view 1001; expect frame 640x480; unview", {"failed=none"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Roads, ShareRoadsTest, ::testing::ValuesIn(kShareRoadsE2eCases),
                         [](const ::testing::TestParamInfo<ShareRoadsE2eCase>& info) { return std::string(info.param.name); });

}  // namespace
