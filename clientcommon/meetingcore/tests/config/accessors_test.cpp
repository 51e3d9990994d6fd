/*
 * Checks the typed read and write accessors of the configuration object once its files are loaded.
 * The fixture writes a small product file, loads it and then the user file, so the limits in these
 * tests come partly from that product file and partly from built-in defaults. Tests write a
 * record, read it back and, where saving matters, search the text of the user file. Other tests
 * cover how a room's settings narrow the product's limits and how a reset brings them back. The
 * last two tests work without the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;

class Accessors : public ::testing::Test {
 protected:
  // SetConfigInfo comes first because it supplies the paths both loads work from. The product file
  // allows 1280 x 720 and switches several video channels off, which the clamping and camera tests
  // rely on.
  void SetUp() override {
    WriteAll(product_, "<root><Version>3.20.0.0</Version><SupportMultiVideoChannel>0</SupportMultiVideoChannel>"
                       "<MaxVideoWidth>1280</MaxVideoWidth><MaxVideoHeight>720</MaxVideoHeight></root>");
    config_.SetConfigInfo(product_.c_str(), dir_.path().c_str());
    ASSERT_EQ(config_.LoadClientConfig(), 1);
    ASSERT_EQ(config_.LoadUserConfig(), 1);
  }
  // Reads from disk and not through an accessor, so it shows what was really saved.
  std::string UserText() { return ReadAll(dir_.path() + "//configData.xml"); }

  // Has to stay declared before product_: members are initialised in declaration order, and
  // product_ calls dir_.File().
  TempFolder dir_;
  std::string product_ = dir_.File("config.xml");
  CConfConfig config_;
};

TEST_F(Accessors, VideoReadIsClampedToTheLimitsButTheStoredSizeIsKept) {
  struct Case {
    int width, height;
    int read_width, read_height;
  };
  // Width and height are limited separately, so 1920 x 400 becomes 1280 x 400 and the aspect ratio
  // is not kept.
  const Case cases[] = {
      {1920, 1080, 1280, 720}, {640, 480, 640, 480}, {1280, 720, 1280, 720},
      {-1, 480, 1280, 480},  // compared unsigned: all bits set is above the limit
      {1920, 400, 1280, 400},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
    VideoParam v;
    // Reading first fills the fields this test does not set with valid values before the record is
    // written back.
    config_.ReadVideoParam(v, 2);
    v.nWidth = k.width;
    v.nHeigth = k.height;
    v.nCapDevIndex = 5;  // the slot's own index wins
    ASSERT_EQ(config_.WriteVideoParam(v, 2), 1);
    VideoParam out;
    ASSERT_EQ(config_.ReadVideoParam(out, 2), 1);
    EXPECT_EQ(out.nWidth, k.read_width);
    EXPECT_EQ(out.nHeigth, k.read_height);
    EXPECT_EQ(out.nCapDevIndex, 2);
  }
  // Reading clamps the copy only: the stored record keeps its own size, and
  // the caller's unchanged 1920 x 1080 record is stored as it is.
  VideoParam v;
  config_.ReadVideoParam(v, 0);
  v.nWidth = 1920;
  v.nHeigth = 1080;
  config_.WriteVideoParam(v, 0);
  VideoParam clamped;
  config_.ReadVideoParam(clamped, 0);
  EXPECT_EQ(clamped.nWidth, 1280);
  config_.WriteVideoParam(v, 0);
  std::string text = UserText();
  size_t group = text.find("<Video0>");
  ASSERT_NE(group, std::string::npos);
  EXPECT_NE(text.find("<VideoWidth>1920</VideoWidth>", group), std::string::npos);
}

TEST_F(Accessors, CameraSlotRule) {
  // Without several video channels every camera write lands in slot 0.
  CameraParam before3;
  // Slot 3 is remembered before the write, so the test can show that a write aimed at 3 changed
  // slot 0 and left 3 alone.
  config_.ReadCameraParam(before3, 3);
  ASSERT_EQ(config_.WriteCameraParam(CameraParam{9, 8, 7, 6, 5}, 3), 1);
  CameraParam slot0, slot3;
  config_.ReadCameraParam(slot0, 0);
  config_.ReadCameraParam(slot3, 3);
  EXPECT_EQ(slot0, (CameraParam{9, 8, 7, 6, 5}));
  EXPECT_EQ(slot3, before3);

  ClientConfig c;
  config_.ReadClientConfig(c);
  // Switching the flag on in the client settings is enough: the slot is chosen at the time of each
  // write, so the next write to 3 stays in 3.
  c.config.bEnableMultiVideo = 1;
  config_.WriteClientConfig(c);
  config_.WriteCameraParam(CameraParam{1, 2, 3, 4, 5}, 3);
  config_.ReadCameraParam(slot3, 3);
  EXPECT_EQ(slot3, (CameraParam{1, 2, 3, 4, 5}));
}

// There are six slots, 0 to 5, so 6 is the first id refused. Each refused call returns 0 and
// leaves one log line, hence four.
TEST_F(Accessors, MediaIdsOutOfRangeAreRefused) {
  configtest::LogCapture log;
  VideoParam v;
  CameraParam cam;
  EXPECT_EQ(config_.ReadVideoParam(v, 6), 0);
  EXPECT_EQ(config_.WriteVideoParam(v, 200), 0);
  EXPECT_EQ(config_.ReadCameraParam(cam, 6), 0);
  EXPECT_EQ(config_.WriteCameraParam(cam, 255), 0);
  EXPECT_EQ(log.Lines().size(), 4u);
}

// The room narrows the product's limits; the media share gets its floor.
TEST_F(Accessors, RoomNarrowingAndMediaShareFloor) {
  struct Case {
    const char* name;
    RoomConfig room;
    int share_rate, share_bitrate;        // before
    int want_rate, want_bitrate;          // after
    uint32_t want_width, want_height;
  };
  // The frame rate and media bitrate defaults are high enough not to limit most rows, so a row
  // names just what it is about.
  auto room = [](uint32_t brd, uint32_t w, uint32_t h, uint32_t fr = 30, uint32_t media = 1000) {
    RoomConfig r;
    r.dwVideoBrdCount = brd;
    r.dwVideoWidth = w;
    r.dwVideoHeight = h;
    r.dwVideoFrameRate = fr;
    r.dwMediaBitrate = media;
    return r;
  };
  // The floor depends on the broadcast count and the video level. With 16 broadcasts at level 1, a
  // share of 5 frames and 128000 is raised to 20 and 1024000. In the row with room rate 12, the
  // share's 30 drops to 12, which is still above the two-broadcast floor of 10, and its bitrate
  // stays. The huge room ends with the same floor as HD, so the floor follows the narrowed size.
  const Case cases[] = {
      {"two broadcasts", room(2, 1280, 720), 5, 128000, 10, 384000, 1280, 720},
      {"720x576 is level 0", room(16, 720, 576), 5, 128000, 15, 512000, 720, 576},
      {"720x577 is level 1", room(16, 720, 577), 5, 128000, 20, 1024000, 720, 577},
      {"HD is level 1", room(16, 1280, 720), 5, 128000, 20, 1024000, 1280, 720},
      {"no broadcast, small", room(0, 352, 288), 5, 128000, 15, 512000, 352, 288},
      {"never lowered", room(16, 1280, 720), 30, 3000000, 30, 3000000, 1280, 720},
      {"room frame rate taken", room(2, 1280, 720, 12), 30, 3000000, 12, 3000000, 1280, 720},
      {"huge room values do not raise", room(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 5, 128000, 20, 1024000,
       1280, 720},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Narrowing accumulates, so without this reset the 352 x 288 row would hold down the limits of
    // the rows after it.
    ASSERT_EQ(config_.ResetClientRoomConfig(), 1);
    MediaShareParam m;
    config_.ReadMediaShareParam(m);
    m.nVideoFrameRate = k.share_rate;
    m.nVideoBitrate = k.share_bitrate;
    config_.WriteMediaShareParam(m);
    RoomConfig r = k.room;
    EXPECT_EQ(config_.AdjustByRoomConfig(r), 1);
    config_.ReadMediaShareParam(m);
    EXPECT_EQ(m.nVideoFrameRate, k.want_rate);
    EXPECT_EQ(m.nVideoBitrate, k.want_bitrate);
    ClientConfig c;
    config_.ReadClientConfig(c);
    EXPECT_EQ(c.config.dwVideoWidth, k.want_width);
    EXPECT_EQ(c.config.dwVideoHeight, k.want_height);
  }
}

TEST_F(Accessors, RoomSwitchesAreAndedAndResetRestoresEveryLimit) {
  RoomConfig r;
  r.bEnableChat = 0;
  r.bEnableAVMix = 0;
  r.bEnableMultiVideo = 1;  // the product has it off: stays off
  // The window mode is taken over as it is, not combined like the switches, and it also sets
  // nInitWndMode.
  r.bWndMode = 3;
  r.dwVideoRcvCountChair = 4;
  r.dwAudioBrdCount = 2;
  config_.AdjustByRoomConfig(r);
  ClientConfig c;
  config_.ReadClientConfig(c);
  EXPECT_EQ(c.config.bEnableChat, 0);
  EXPECT_EQ(c.config.bEnableAVMix, 0);
  EXPECT_EQ(c.config.bEnableMultiVideo, 0);
  EXPECT_EQ(c.config.bEnableWB, 1);
  EXPECT_EQ(c.config.bWndMode, 3);
  EXPECT_EQ(c.nInitWndMode, 3);
  EXPECT_EQ(c.config.dwVideoRcvCountChair, 4u);
  EXPECT_EQ(c.config.dwAudioBrdCount, 2u);

  // The next room starts from the product's limits again, including those
  // the product file does not name.
  ASSERT_EQ(config_.ResetClientRoomConfig(), 1);
  config_.ReadClientConfig(c);
  EXPECT_EQ(c.config.bEnableChat, 1);
  EXPECT_EQ(c.config.bEnableAVMix, 1);
  EXPECT_EQ(c.config.dwVideoRcvCountChair, 300u);
  EXPECT_EQ(c.config.dwAudioBrdCount, 300u);
  EXPECT_EQ(c.config.bWndMode, 0);
}

TEST_F(Accessors, OemComparisonIgnoresOnlyTheSubSwitch) {
  tagOEMInfo stored{"P", "C", "CU", "MB", "MT", "HL", "SS", "SL", "MF", "TL", "FAQ", "ESA", "EUN",
                    "EUP", "ESP", "ERE", "V", "About"};
  config_.WriteOEMInfoParam(stored);
  tagOEMInfo other = stored;
  other.sSubSwitch = "different";
  EXPECT_EQ(config_.IsEqualOEMInfo(other), 1);
  // The changed sub switch is still in place from the comparison above, so the one missing
  // character alone makes the records differ.
  other.sAboutInfo = "Abou";
  EXPECT_EQ(config_.IsEqualOEMInfo(other), 0);
  other = stored;
  // A trailing space counts as a difference, so nothing is trimmed before comparing.
  other.sProductName = "P ";
  EXPECT_EQ(config_.IsEqualOEMInfo(other), 0);
}

TEST_F(Accessors, PreSelectionStaysInMemory) {
  // A null target is answered with 0 and not written to.
  EXPECT_EQ(config_.ReadPreSelectConfig(nullptr), 0);
  config_.WritePreSelectConfig(PreSelectConfig{1, "room 9"});
  PreSelectConfig p;
  EXPECT_EQ(config_.ReadPreSelectConfig(&p), 1);
  EXPECT_EQ(p, (PreSelectConfig{1, "room 9"}));
  EXPECT_EQ(UserText().find("room 9"), std::string::npos);
  std::map<int, std::string> p2p;
  // The search reports 1 even though it finds nothing, so callers have to look at the map.
  EXPECT_EQ(config_.SearchP2PSoftware(p2p), 1);
  EXPECT_TRUE(p2p.empty());
}

TEST_F(Accessors, UpdateAndLastConfigAreReReadFromTheDocument) {
  CXmlPersist& doc = config_.Persist();
  ASSERT_TRUE(doc.CreateKey("UpdateCfg"));
  // Written straight into the document, past the write accessor. The read below returns 1234, so
  // it does not answer from a copy kept in memory, while the timer that was not written keeps its
  // default.
  doc.WriteValue("LastUpdate", int32_t{1234});
  doc.CloseKey();
  UpdateParam u;
  config_.ReadUpdateParam(u);
  EXPECT_EQ(u.dwLastUpdate, 1234);
  EXPECT_EQ(u.dwTimer, 604800);
  config_.WriteUserLastConfigInfo(tagUserLastConfigInfo{1, 2, "t"});
  ASSERT_TRUE(doc.CreateKey("UserLastConfigInfo"));
  // Just one key of the saved group is replaced, so the record read back mixes 77 with the 1 and
  // "t" stored before it.
  doc.WriteValue("RoomID", int32_t{77});
  doc.CloseKey();
  tagUserLastConfigInfo last;
  config_.ReadUserLastConfigInfo(last);
  EXPECT_EQ(last, (tagUserLastConfigInfo{1, 77, "t"}));
}

TEST_F(Accessors, ReLoadUserConfigReadsTheFilesAgain) {
  AudioParam a;
  config_.ReadAudioParam(a);
  a.nCapVolume = 33;
  // This write reaches the user file at once, so the volume 33 survives the reload, unlike the
  // group name changed below.
  config_.WriteAudioParam(a);
  SysParam s;
  config_.ReadSysParam(s);
  // Changed in memory only: the reload restores what the file holds.
  ClientConfig c;
  config_.ReadClientConfig(c);
  c.strGroupName = "changed";
  config_.WriteClientConfig(c);
  EXPECT_EQ(config_.ReLoadUserConfig(), 1);
  config_.ReadAudioParam(a);
  EXPECT_EQ(a.nCapVolume, 33);
  config_.ReadClientConfig(c);
  EXPECT_EQ(c.strGroupName, "Quenlit");

  // An object that was given no paths has nothing to reload and answers 0.
  CConfConfig empty;
  EXPECT_EQ(empty.ReLoadUserConfig(), 0);
}

TEST(AccessorsWithoutFile, WritesAnswerOneAndTouchNothing) {
  TempFolder dir;
  CConfConfig c;
  c.SetConfigInfo("", dir.path().c_str());
  // The result 1 does not prove that anything was saved: no user file was loaded, and the folder
  // stays empty.
  EXPECT_EQ(c.WriteSysParam(SysParam{}), 1);
  EXPECT_EQ(c.SaveConfig(), 1);
  EXPECT_TRUE(configtest::Entries(dir.path()).empty());
  std::string folder;
  c.GetConfigDataFolder(folder);
  EXPECT_EQ(folder, dir.path() + "/");
  CConfConfig no_folder;
  no_folder.SetConfigInfo("", "");
  EXPECT_EQ(no_folder.LoadUserConfig(), 1);
  // An empty folder name must not lead to a file in the root folder. The owner-only mode is tested
  // as well, so that an unrelated file of that name does not fail the test.
  EXPECT_FALSE(configtest::Exists("/configData.xml") && configtest::FileMode("/configData.xml") == 0600);
  c.SetDeviceID("dev-1");
  ClientConfig client;
  c.ReadClientConfig(client);
  EXPECT_EQ(client.strDeviceID, "dev-1");
}

TEST(MeetingProductUtil, TypeAndLevel) {
  struct Case {
    uint32_t brd, width, height;
    int type, level;
  };
  // Type is 2 without broadcasts, 1 for exactly two and 0 for the other counts here. Going past
  // either 720 wide or 576 high leaves level 0, so 721 x 100 is already level 1. Level 2 needs
  // both 1920 and 1080, so 1920 x 1079 stays at 1.
  const Case cases[] = {
      {0, 720, 576, 2, 0},     {2, 720, 577, 1, 1},   {16, 1280, 720, 0, 1}, {16, 1920, 1080, 0, 2},
      {16, 1920, 1079, 0, 1},  {1, 352, 288, 0, 0},   {3, 721, 100, 0, 1},   {16, 2560, 1440, 0, 2},
  };
  for (const Case& k : cases) {
    RoomConfig r;
    r.dwVideoBrdCount = k.brd;
    r.dwVideoWidth = k.width;
    r.dwVideoHeight = k.height;
    EXPECT_EQ(MeetingProductUtil::GetMeetingType(r), k.type) << k.brd;
    EXPECT_EQ(MeetingProductUtil::GetVideoLevel(r), k.level) << k.width << "x" << k.height;
  }
}

}  // namespace
