// The configuration adaptor over a real core and a real "configData.xml":
// every group written, reloaded from the file and read back equal (and the
// file accepted by xmllint); writes keep what the objects do not carry;
// missing objects, foreign media ids, a corrupt file and a file that
// cannot be written are refused or reported, and nothing stored is lost.
#include "app/adaptors/config/conf_config_adaptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/adaptors/tests/adaptor_core.h"
#include "app/models/tests/log_capture.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_file.h"

namespace {

using adaptortest::Core;
using adaptortest::ProductXml;
using adaptortest::ReadWhole;
using adaptortest::TempFolder;
using adaptortest::WriteWhole;
using zvadaptors::ConfConfigAdaptor;

// Texts that need escaping in XML and that are not ASCII.
const std::string kAwkward = "a<b>&\"c' \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";

// Goes by the exit status: 0 means that the file parsed. The path stands in single quotes for the
// shell, so it must not contain one itself. Where xmllint is not installed the status is not 0
// either, and the answer is false.
bool XmllintAccepts(const std::string& path) {
  const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Every test gets a folder and a started core of its own, so nothing stored by one test reaches
// the next. The product file carries the custom parameter "Theme", which two of the tests read
// back.
class ConfConfigAdaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_.Start(folder_.path(), ProductXml("<SupportMultiVideoChannel>1</SupportMultiVideoChannel>"
                                                       "<AppCustomParam><Param Name=\"Theme\" Value=\"dark\"/>"
                                                       "</AppCustomParam>")));
    config_ = core_.adaptor.config().get();
  }
  // The way past the adaptor to the core's own records, for values the adaptor's objects do not
  // carry. Inside the fixture this name hides the type Core, which is why core_ below is declared
  // with its qualified name.
  CConfConfig& Core() { return *config_->confConfig(); }
  std::string File() { return folder_ / "configData.xml"; }

  // Declared before the core, so that it is destroyed after it and the files stay in place while
  // the core lives.
  TempFolder folder_;
  adaptortest::Core core_;
  ConfConfigAdaptor* config_ = nullptr;
};

// One group: write `value` through the adaptor, reload the whole user file
// into the core, read the group back into a fresh object.
struct GroupCase {
  // Also the element name: the test searches the file for it between angle brackets, so it must
  // match the stored tag exactly, as in "Video3" for channel 3.
  const char* name;
  // Writing and checking are separate functions so that all groups can be written first and
  // checked together after one reload.
  std::function<bool(ConfConfigAdaptor&)> write;
  std::function<void(ConfConfigAdaptor&)> check;
};

// Builds a case from a write and read pair of the adaptor, passed as member pointers. The lambdas
// capture by copy, so the case holds its own value and does not depend on the caller's object.
template <typename Obj>
GroupCase Case(const char* name, Obj value, bool (ConfConfigAdaptor::*write)(const Obj*),
               bool (ConfConfigAdaptor::*read)(Obj*)) {
  return {name, [=](ConfConfigAdaptor& c) { return (c.*write)(&value); },
          [=](ConfConfigAdaptor& c) {
            // A fresh object, so a field the read leaves out keeps its default and fails the
            // comparison wherever the written value differs from that default.
            Obj back;
            EXPECT_TRUE((c.*read)(&back));
            EXPECT_TRUE(back == value);
          }};
}

// The same for groups stored per channel. The id is bound into both calls, while the name has to
// carry the number by hand: id 3 goes with "Video3", id 2 with "Cam2".
template <typename Obj>
GroupCase ChannelCase(const char* name, Obj value, uint8_t id, bool (ConfConfigAdaptor::*write)(const Obj*, uint8_t),
                      bool (ConfConfigAdaptor::*read)(Obj*, uint8_t)) {
  return {name, [=](ConfConfigAdaptor& c) { return (c.*write)(&value, id); },
          [=](ConfConfigAdaptor& c) {
            Obj back;
            EXPECT_TRUE((c.*read)(&back, id));
            EXPECT_TRUE(back == value);
          }};
}

// Each group is written and looked for in the file, then the file is reloaded and all groups are
// checked. After that a whole save, a reload and the same checks follow, so both ways of writing
// must give the same contents.
TEST_F(ConfConfigAdaptorTest, EveryGroupIsStoredReloadedAndReadBackEqual) {
  zvmodels::SysParamObj sys{2, 1, kAwkward, 1, 1};

  zvmodels::LoginParamObj login;
  login.bSetServerAddr = 1;
  login.lsServerAddr = {"TCP:10.0.0.1:1089;", kAwkward};
  login.strLastServerAddr = "TCP:10.0.0.1:1089;";
  login.lsUserName = {"alice", "bob"};
  login.lsNickName = {"Alice"};
  login.strLastUserName = "alice";
  login.strLastNickName = "Alice";
  login.strUserPassword = kAwkward;
  login.bSaveUserPassword = 1;
  login.bLoginWithUnRegister = 1;
  login.nUserLoginType = 1;
  login.dwLoginRoomID = 101;
  login.bAutoLogin = 1;

  zvmodels::NetworkParamObj net;
  net.bSetServerPort = 1;
  net.dwServerPort = 8089;
  net.bUserProxy = 1;
  // The proxy's host is stored as its address text (strProxyAddr), not as
  // the record's IP array.
  net.Proxy = {16387, "", 3128, "proxy-user", "proxy-pw"};
  net.bEnableQos = 1;
  net.bPreferLoginIP = 0;
  net.bReuseUdpPort = 0;
  net.dwMTU = 1300;

  zvmodels::VideoParamObj video;
  video.nEncoderID = 3;
  video.nEncoderMode = 1;
  video.nFrameRate = 25;
  video.nVBRQuality = 60;
  video.nBitrate = 800000;
  video.nKeyFrameInterval = 50;
  video.nCapDevIndex = 3;  // the channel's own index
  video.nWidth = 640;
  video.nHeigth = 480;
  video.nVideoInput = 1;
  video.nVideoStandand = 2;
  // The automatic adjustment is written but not read, the default-camera
  // flag and the video mode are not stored.
  video.bDenoise = video.bShowSysTime = video.bVSlip = 1;

  zvmodels::AudioParamObj audio;
  audio.nCapDevIndex = 1;
  audio.nPlayDevIndex = 2;
  audio.nCapInput = 4099;
  audio.nCapVolume = 70;
  audio.nPlayVolume = 60;
  audio.nEncoderID = 6;
  audio.nAEC = audio.nANS = audio.nFEC = audio.nAGC = audio.nVAD = 1;
  audio.bAutoAdjust = 1;
  audio.bAudioEngine = 1;
  audio.strLastCapDevName = kAwkward;
  audio.strLastPlayDevName = "Speakers";

  zvmodels::CameraParamObj camera{2, 1, 3, 9600, 7};
  zvmodels::AVParamObj av{5, 2, 1, 1, 0, 3, 4, kAwkward, ""};
  {
    AVParam held;
    // Takes over the path the core holds now. A path of the test's own would not come back from
    // the file, and the comparison after the reload would fail.
    Core().ReadAVParam(held);
    av.strTestSoundAudioPath = held.strTestSoundAudioPath;  // kept in memory only
  }
  zvmodels::FileParamObj file;
  file.strDownloadFilePath = "/home/u/" + kAwkward;
  file.strFileFixedFolder = "D:\\";  // kept in memory only: the core's default after a load
  zvmodels::RecordParamObj record{1, 2, 3, 1, 10, 20, 640, 480, 1, 1, 1, 0, 1, 0, 1, 4096, "/rec/" + kAwkward};
  zvmodels::LocalRecordParamObj local{1, 1, 0, "/local/" + kAwkward, 30, 2048};
  zvmodels::MediaShareParamObj media{2, 1, 3, 20, 500, 1, 1, 0, 1, 1, {"one.mp4", kAwkward, "three.mkv"}};
  zvmodels::CaptionParamObj caption{0xFF00FF, 14, 2, kAwkward};
  zvmodels::MsgNotifyParamObj notify{1, 0, 1, 1, "notify.wav", 0, 1, "knock.wav", 1, 1, "/chat/" + kAwkward};
  zvmodels::VideoOSDParamObj osd{{3, 2, 16744448}, {1, 1, 255}};
  zvmodels::DocShareParamObj doc{2, 1, 1};
  // The last key is 0xFFFFFFFF, the largest value that fits in 32 bits. A wider one would be cut
  // and would not compare equal.
  zvmodels::HotKeyDefObj keys{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFFFFFF};
  zvmodels::tagOEMInfoObj oem{"Zorvex", "(c) 2026", "https://c", "Box", "Main " + kAwkward, "400-1",
                              "https://s", "manual.pdf", "https://t", "https://f", "ftp://e", "eu",
                              "ep", "/err", "report", "3.2.1", "About " + kAwkward};

  const std::vector<GroupCase> cases = {
      Case("System", sys, &ConfConfigAdaptor::WriteSysParam, &ConfConfigAdaptor::ReadSysParam),
      Case("Login", login, &ConfConfigAdaptor::WriteLoginParam, &ConfConfigAdaptor::ReadLoginParam),
      Case("Network", net, &ConfConfigAdaptor::WriteNetParam, &ConfConfigAdaptor::ReadNetParam),
      ChannelCase("Video3", video, 3, &ConfConfigAdaptor::WriteVideoParam, &ConfConfigAdaptor::ReadVideoParam),
      Case("Audio", audio, &ConfConfigAdaptor::WriteAudioParam, &ConfConfigAdaptor::ReadAudioParam),
      ChannelCase("Cam2", camera, 2, &ConfConfigAdaptor::WriteCameraParam, &ConfConfigAdaptor::ReadCameraParam),
      Case("AVSetting", av, &ConfConfigAdaptor::WriteAVParam, &ConfConfigAdaptor::ReadAVParam),
      Case("File", file, &ConfConfigAdaptor::WriteFileParam, &ConfConfigAdaptor::ReadFileParam),
      Case("Record", record, &ConfConfigAdaptor::WriteRecordParam, &ConfConfigAdaptor::ReadRecordParam),
      Case("LocalRecord", local, &ConfConfigAdaptor::WriteLocalRecordParam,
           &ConfConfigAdaptor::ReadLocalRecordParam),
      Case("MediaShare", media, &ConfConfigAdaptor::WriteMediaShareParam, &ConfConfigAdaptor::ReadMediaShareParam),
      Case("SubTitles", caption, &ConfConfigAdaptor::WriteCaptionParam, &ConfConfigAdaptor::ReadCaptionParam),
      // The two sounds come back as files of the sound folder.
      {"MsgNotify", [=](ConfConfigAdaptor& c) { return c.WriteMsgNotifyParam(&notify); },
       [=](ConfConfigAdaptor& c) {
         // The sound paths come back longer than they were written, so they are checked by their
         // endings. They are then replaced by the written names, which lets the one comparison at
         // the end cover the remaining fields.
         zvmodels::MsgNotifyParamObj back;
         EXPECT_TRUE(c.ReadMsgNotifyParam(&back));
         EXPECT_TRUE(back.strMsgNotifyAudioPath.ends_with("notify.wav")) << back.strMsgNotifyAudioPath;
         EXPECT_TRUE(back.strKnockNotifyAudioPath.ends_with("knock.wav")) << back.strKnockNotifyAudioPath;
         back.strMsgNotifyAudioPath = notify.strMsgNotifyAudioPath;
         back.strKnockNotifyAudioPath = notify.strKnockNotifyAudioPath;
         EXPECT_TRUE(back == notify);
       }},
      Case("OSD", osd, &ConfConfigAdaptor::WriteOSDParam, &ConfConfigAdaptor::ReadOSDParam),
      Case("DocShare", doc, &ConfConfigAdaptor::WriteDocShareParam, &ConfConfigAdaptor::ReadDocShareParam),
      Case("HotKey", keys, &ConfConfigAdaptor::WriteHotKeyDefParam, &ConfConfigAdaptor::ReadHotKeyDefParam),
      Case("OEM", oem, &ConfConfigAdaptor::WriteOEMInfoParam, &ConfConfigAdaptor::ReadOEMInfoParam),
      {"WaterMark", [](ConfConfigAdaptor& c) { return c.WriteWaterMarkParam(45); },
       [](ConfConfigAdaptor& c) {
         // Starts at a value other than 45, so the expected number can come only from the read.
         int64_t timer = 0;
         EXPECT_TRUE(c.ReadWaterMarkParam(&timer));
         EXPECT_EQ(timer, 45);
       }},
  };
  for (const GroupCase& group : cases) {
    SCOPED_TRACE(group.name);
    // Taken anew for each group: a write must raise the count by exactly one, so neither a delayed
    // save nor a second one passes.
    const uint64_t writes = Core().Persist().WriteCount();
    EXPECT_TRUE(group.write(*config_));
    EXPECT_EQ(Core().Persist().WriteCount(), writes + 1) << "stored at once";
    EXPECT_NE(ReadWhole(File()).find(std::string("<") + group.name + ">"), std::string::npos);
  }
  EXPECT_TRUE(XmllintAccepts(File())) << ReadWhole(File());
  // Everything from the file again, as at the next start.
  ASSERT_TRUE(Core().ReLoadUserConfig());
  // The checks wait until all groups are written, so a write that spoiled the element of an
  // earlier group shows up here.
  for (const GroupCase& group : cases) {
    SCOPED_TRACE(group.name);
    group.check(*config_);
  }
  // A whole save leaves a file that reads back the same.
  ASSERT_TRUE(config_->saveConfig());
  EXPECT_TRUE(XmllintAccepts(File()));
  ASSERT_TRUE(Core().ReLoadUserConfig());
  for (const GroupCase& group : cases) {
    SCOPED_TRACE(group.name);
    group.check(*config_);
  }
}

// Each write lays the object over the stored record: what the object does
// not mirror stays as it was, also in the file.
TEST_F(ConfConfigAdaptorTest, WritesKeepWhatTheObjectsDoNotCarry) {
  // The functions run in the order of the fields. store_hidden sets a value the object has no
  // field for, write_through changes another field through the adaptor, and expect_hidden looks
  // for both in the core's record.
  struct Row {
    const char* name;
    std::function<void()> store_hidden;      // through the core
    std::function<bool()> write_through;     // read, change, write through the adaptor
    std::function<void()> expect_hidden;     // the core still has it
  };
  const std::vector<Row> rows = {
      {"login's meeting model, last room and exit flags",
       [&] {
         // Read, change and write back, so that the record's other fields are not reset by the
         // preparation.
         LoginParam p;
         Core().ReadLoginParam(p);
         p.dwMeetingModel = 3;
         p.strLastLoginRoomName = "Lobby";
         p.bExitNormalOnMeetingRoom = 1;
         p.bMainSpeakerWhenException = 1;
         Core().WriteLoginParam(p);
       },
       [&] {
         zvmodels::LoginParamObj o;
         config_->ReadLoginParam(&o);
         o.strLastUserName = "carol";
         return config_->WriteLoginParam(&o);
       },
       [&] {
         LoginParam p;
         Core().ReadLoginParam(p);
         EXPECT_EQ(p.strLastUserName, "carol");
         EXPECT_EQ(p.dwMeetingModel, 3u);
         EXPECT_EQ(p.strLastLoginRoomName, "Lobby");
         EXPECT_EQ(p.bExitNormalOnMeetingRoom, 1);
         EXPECT_EQ(p.bMainSpeakerWhenException, 1);
       }},
      {"voice prompts",
       [&] {
         MsgNotifyParam p;
         Core().ReadMsgNotifyParam(p);
         p.bAllowVoicePrompts = 1;
         Core().WriteMsgNotifyParam(p);
       },
       [&] {
         zvmodels::MsgNotifyParamObj o;
         config_->ReadMsgNotifyParam(&o);
         o.bMsgPopupWindow = 1;
         return config_->WriteMsgNotifyParam(&o);
       },
       [&] {
         MsgNotifyParam p;
         Core().ReadMsgNotifyParam(p);
         EXPECT_EQ(p.bMsgPopupWindow, 1);
         EXPECT_EQ(p.bAllowVoicePrompts, 1);
       }},
      {"OEM sub-switch",
       [&] {
         tagOEMInfo p;
         Core().ReadOEMInfoParam(p);
         p.sSubSwitch = "on";
         Core().WriteOEMInfoParam(p);
       },
       [&] {
         // Unlike the other rows this one does not read first: the object has just the product
         // name set, and the sub-switch has to come from the stored record.
         zvmodels::tagOEMInfoObj o;
         o.sProductName = "Brand";
         return config_->WriteOEMInfoParam(&o);
       },
       [&] {
         tagOEMInfo p;
         Core().ReadOEMInfoParam(p);
         EXPECT_EQ(p.sProductName, "Brand");
         EXPECT_EQ(p.sSubSwitch, "on");
       }},
      {"network proxy address",
       [&] {
         NetworkParam p;
         Core().ReadNetParam(p);
         p.strProxyAddr = "proxy.example";
         Core().WriteNetParam(p);
       },
       [&] {
         zvmodels::NetworkParamObj o;
         config_->ReadNetParam(&o);
         o.dwMTU = 1200;
         return config_->WriteNetParam(&o);
       },
       [&] {
         NetworkParam p;
         Core().ReadNetParam(p);
         EXPECT_EQ(p.dwMTU, 1200);
         EXPECT_EQ(p.strProxyAddr, "proxy.example");
       }},
      {"client configuration's device id, entrance application and camera mode",
       [&] { config_->SetDeviceID("device-42"); },
       [&] {
         zvmodels::ClientConfigObj o;
         config_->ReadClientConfig(&o);
         o.strGroupName = "group";
         // Written twice in a row, so that custom parameters added again by each write would show
         // in the count below. The second write runs only if the first succeeded.
         return config_->WriteClientConfig(&o) && config_->WriteClientConfig(&o);
       },
       [&] {
         ClientConfig c;
         Core().ReadClientConfig(c);
         EXPECT_EQ(c.strGroupName, "group");
         EXPECT_EQ(c.strDeviceID, "device-42");
         // 22 is EntranceSrvAppID in ProductXml(), and "Theme" with "dark" comes from the
         // fixture's addition to it; neither was set through the adaptor.
         EXPECT_EQ(c.wEntranceSrvAppID, 22);
         EXPECT_EQ(c.mapAppCustomParam.size(), 1u) << "not doubled or lost";
         EXPECT_EQ(c.mapAppCustomParam["Theme"], "dark");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.store_hidden();
    EXPECT_TRUE(row.write_through());
    row.expect_hidden();
    ASSERT_TRUE(Core().ReLoadUserConfig());
    // The row left out after the reload is found by its text. A new row with "client" in its name
    // would lose this second check too.
    if (std::string(row.name).find("client") == std::string::npos) row.expect_hidden();
  }
}

// One valid write comes first, so there are stored values that a refused call could spoil. At the
// end both the file and the record read back must be as that write left them.
TEST_F(ConfConfigAdaptorTest, NoObjectStoresNothing) {
  zvmodels::SysParamObj sys{3, 1, "1.2", 1, 1};
  ASSERT_TRUE(config_->WriteSysParam(&sys));
  const std::string file = ReadWhole(File());
  zvmodels::testing::LogCapture log;
  // Each entry must answer false and log one line. IsEqualOEMInfo writes nothing but keeps to the
  // same rule, so it stands in the same table.
  const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
      {"System", [&] { return config_->WriteSysParam(nullptr); }},
      {"Login", [&] { return config_->WriteLoginParam(nullptr); }},
      {"Network", [&] { return config_->WriteNetParam(nullptr); }},
      {"Video", [&] { return config_->WriteVideoParam(nullptr, 0); }},
      {"Audio", [&] { return config_->WriteAudioParam(nullptr); }},
      {"Camera", [&] { return config_->WriteCameraParam(nullptr, 0); }},
      {"AV", [&] { return config_->WriteAVParam(nullptr); }},
      {"File", [&] { return config_->WriteFileParam(nullptr); }},
      {"Record", [&] { return config_->WriteRecordParam(nullptr); }},
      {"LocalRecord", [&] { return config_->WriteLocalRecordParam(nullptr); }},
      {"MediaShare", [&] { return config_->WriteMediaShareParam(nullptr); }},
      {"Caption", [&] { return config_->WriteCaptionParam(nullptr); }},
      {"MsgNotify", [&] { return config_->WriteMsgNotifyParam(nullptr); }},
      {"OSD", [&] { return config_->WriteOSDParam(nullptr); }},
      {"DocShare", [&] { return config_->WriteDocShareParam(nullptr); }},
      {"HotKey", [&] { return config_->WriteHotKeyDefParam(nullptr); }},
      {"OEM", [&] { return config_->WriteOEMInfoParam(nullptr); }},
      {"ClientConfig", [&] { return config_->WriteClientConfig(nullptr); }},
      {"IsEqualOEM", [&] { return config_->IsEqualOEMInfo(nullptr); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // Cleared before each call, so that the count of 1 belongs to this call and not to the ones
    // before it.
    log.Clear();
    EXPECT_FALSE(write());
    EXPECT_EQ(log.Count(), 1u);
  }
  // Gives no result to check; that it changed nothing is seen from the file compared next.
  config_->AdjustByRoomConfig(nullptr);
  EXPECT_EQ(ReadWhole(File()), file);
  zvmodels::SysParamObj back;
  ASSERT_TRUE(config_->ReadSysParam(&back));
  EXPECT_EQ(back, sys);
  EXPECT_FALSE(config_->ReadSysParam(nullptr));
}

// Valid ids run from 0 to 5. The loop takes the first one outside, its neighbour and the largest
// uint8_t, and the last line shows that 5 is still accepted.
TEST_F(ConfConfigAdaptorTest, MediaIdsOutsideTheSixChannelsAreRefused) {
  zvmodels::VideoParamObj video;
  zvmodels::CameraParamObj camera;
  // If there is no file yet, ReadWhole() gives an empty text, so the comparison below also notices
  // a refused write that creates the file with contents.
  const std::string file = ReadWhole(File());
  for (uint8_t id : {uint8_t{6}, uint8_t{7}, uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(id));
    // Made anew for each id, so a message about an earlier id cannot satisfy the check.
    zvmodels::testing::LogCapture log;
    EXPECT_FALSE(config_->WriteVideoParam(&video, id));
    EXPECT_FALSE(config_->ReadVideoParam(&video, id));
    EXPECT_FALSE(config_->WriteCameraParam(&camera, id));
    EXPECT_FALSE(config_->ReadCameraParam(&camera, id));
    EXPECT_TRUE(log.Contains("media id"));
  }
  EXPECT_EQ(ReadWhole(File()), file);
  EXPECT_TRUE(config_->ReadVideoParam(&video, 5));
}

TEST_F(ConfConfigAdaptorTest, WidthsAndTheWatermarkValue) {
  // The watermark timer comes back out of the read.
  EXPECT_TRUE(config_->WriteWaterMarkParam(4294967296ll));  // its low 32 bits: 0
  // Preset to -1, so the 0 expected below must have been put there by the read.
  int64_t timer = -1;
  EXPECT_TRUE(config_->ReadWaterMarkParam(&timer));
  EXPECT_EQ(timer, 0);
  EXPECT_FALSE(config_->ReadWaterMarkParam(nullptr));
  // A key code above 32 bits keeps its low 32 bits.
  zvmodels::HotKeyDefObj keys;
  // This is 2^32 + 255: the upper part is dropped and 0xFF remains. The write still succeeds, so
  // the caller is not told of the cut.
  keys.dwKeyQuit = 0x1000000FFull;
  ASSERT_TRUE(config_->WriteHotKeyDefParam(&keys));
  zvmodels::HotKeyDefObj back;
  ASSERT_TRUE(config_->ReadHotKeyDefParam(&back));
  EXPECT_EQ(back.dwKeyQuit, 0xFFu);
}

TEST_F(ConfConfigAdaptorTest, DefaultsOemAndCustomParameters) {
  zvmodels::NetworkParamObj net;
  // An odd value set beforehand: 1024 afterwards shows that the defaults overwrite what the object
  // held.
  net.dwMTU = 9;
  config_->GetDefaultNetParam(&net);
  EXPECT_EQ(net.dwServerPort, 1089u);
  EXPECT_EQ(net.dwMTU, 1024u);
  EXPECT_EQ(net.bPreferLoginIP, 1);
  zvmodels::VideoOSDParamObj osd;
  config_->GetDefaultOSDParam(&osd);
  EXPECT_EQ(osd, (zvmodels::VideoOSDParamObj{{3, 2, 16744448}, {1, 2, 16744448}}));
  // Enabled beforehand, so the 0 expected after the call shows that the default switches the hot
  // keys off.
  zvmodels::HotKeyDefObj keys{1, 5};
  config_->GetDefaultHotKeyDefParam(&keys);
  EXPECT_EQ(keys.bEnableHotKey, 0);

  // The sub-switch is not compared; an empty stored text is not copied.
  zvmodels::tagOEMInfoObj oem;
  oem.sProductName = "Brand";
  ASSERT_TRUE(config_->WriteOEMInfoParam(&oem));
  EXPECT_TRUE(config_->IsEqualOEMInfo(&oem));
  // The change is made in the object only and not written, so it now differs from the stored
  // record in this one field.
  oem.sVersion = "2";
  EXPECT_FALSE(config_->IsEqualOEMInfo(&oem));
  zvmodels::tagOEMInfoObj read;
  // The object written above had no version set, so this preset text survives the read. A caller
  // that reuses an object can therefore find an old value in it after a successful read.
  read.sVersion = "kept";
  ASSERT_TRUE(config_->ReadOEMInfoParam(&read));
  EXPECT_EQ(read.sProductName, "Brand");
  EXPECT_EQ(read.sVersion, "kept");

  std::string value = "old";
  EXPECT_TRUE(config_->ReadAppCustomParam("Theme", &value));
  EXPECT_EQ(value, "dark");
  // A name that is not found gives false and also empties the output: "dark" from the call before
  // does not stay.
  EXPECT_FALSE(config_->ReadAppCustomParam("Missing", &value));
  EXPECT_EQ(value, "");
  std::map<uint32_t, std::string> found;
  EXPECT_TRUE(config_->SearchP2PSoftware(&found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(config_->isHardwareClient());
}

// Covers two limits: the core holds the whole list of 150, while the file takes 100 of them. The
// shorter list appears only after a reload.
TEST_F(ConfConfigAdaptorTest, ReadingThePlayListTwiceDoesNotDoubleIt) {
  zvmodels::MediaShareParamObj media;
  for (int i = 0; i < 150; ++i) media.lsPlayList.push_back("clip" + std::to_string(i));
  ASSERT_TRUE(config_->WriteMediaShareParam(&media));
  zvmodels::MediaShareParamObj back;
  ASSERT_TRUE(config_->ReadMediaShareParam(&back));
  // Reads into the object that is already filled. The list must be replaced: appending would give
  // 300 entries instead of 150.
  ASSERT_TRUE(config_->ReadMediaShareParam(&back));
  EXPECT_EQ(back.lsPlayList.size(), 150u) << "the core keeps them all";
  ASSERT_TRUE(config_->WriteMediaShareParam(&back));
  ASSERT_TRUE(Core().ReLoadUserConfig());
  ASSERT_TRUE(config_->ReadMediaShareParam(&back));
  EXPECT_EQ(back.lsPlayList.size(), 100u) << "the file keeps the first hundred";
  EXPECT_EQ(back.lsPlayList.front(), "clip0");
}

// A write the file does not take is reported, the new values stay in
// memory and reach the file with the next write that succeeds.
TEST_F(ConfConfigAdaptorTest, AFileThatCannotBeWrittenIsReportedAndNothingIsLost) {
  zvmodels::SysParamObj first{1, 0, "", 0, 0};
  ASSERT_TRUE(config_->WriteSysParam(&first));
  const std::string before = ReadWhole(File());
  // The fault is set at each step of the file write in turn. Whichever one fails, the old file
  // must remain byte for byte, and the adaptor must answer false.
  for (auto step : {meetingcore::FileWriteStep::kOpen, meetingcore::FileWriteStep::kWrite,
                    meetingcore::FileWriteStep::kSync, meetingcore::FileWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    zvmodels::testing::LogCapture log;
    meetingcore::SetFileWriteFaultForTest(step);
    zvmodels::SysParamObj second{2, 0, "", 1, 0};
    EXPECT_FALSE(config_->WriteSysParam(&second));
    // Taken back right after the one write it is meant for, so that it cannot reach a later one.
    meetingcore::SetFileWriteFaultForTest(meetingcore::FileWriteStep::kNone);
    EXPECT_TRUE(log.Contains("could not be written"));
    EXPECT_EQ(ReadWhole(File()), before) << "the stored file is whole";
    zvmodels::SysParamObj held;
    // Memory and file differ at this point: the read gives the second object, with language 2,
    // while the file still holds the first, with language 1.
    ASSERT_TRUE(config_->ReadSysParam(&held));
    EXPECT_EQ(held, second);
  }
  // Another group is written here, yet the reload below gives language 2. A write that succeeds
  // therefore also brings the file up to date with changes that failed to reach it before.
  zvmodels::DocShareParamObj doc{1, 1, 0};
  ASSERT_TRUE(config_->WriteDocShareParam(&doc));
  ASSERT_TRUE(Core().ReLoadUserConfig());
  zvmodels::SysParamObj sys;
  ASSERT_TRUE(config_->ReadSysParam(&sys));
  EXPECT_EQ(sys.wLanguage, 2) << "the earlier change went out with the later write";
  EXPECT_TRUE(XmllintAccepts(File()));
}

// Does not use the fixture, because the bad file must be in place before the core starts, and the
// fixture starts its core in SetUp().
TEST(ConfConfigAdaptorFile, ACorruptFileIsKeptAsideAndANewOneWritten) {
  // The second text begins with a zero byte, so its length of 11 is given explicitly; built from
  // the plain literal, the string would end before its first character.
  const std::vector<std::string> bad = {
      "<Root><System><Language>2</Language>",  // truncated
      std::string("\x00\xFF\xFE garbage", 11),
      "<?xml version=\"1.0\"?><Root><System><Language>x</Language></System></Root>",  // not a number
  };
  for (const std::string& contents : bad) {
    SCOPED_TRACE(contents);
    // Folder and core are made anew for each text, so a ".bad" file left by one round cannot be
    // taken for the result of the next.
    TempFolder folder;
    WriteWhole(folder / "configData.xml", contents);
    Core core;
    ASSERT_TRUE(core.Start(folder.path()));
    zvmodels::SysParamObj sys;
    ASSERT_TRUE(core.adaptor.config()->ReadSysParam(&sys));
    sys.bAutoRun = 1;
    ASSERT_TRUE(core.adaptor.config()->WriteSysParam(&sys));
    EXPECT_TRUE(XmllintAccepts(folder / "configData.xml"));
    // Two outcomes are accepted, told apart by what is on disk: the old file was put aside and
    // must be unchanged there, or it was readable and the new value must stand in it.
    if (std::filesystem::exists(folder / "configData.xml.bad")) {
      EXPECT_EQ(ReadWhole(folder / "configData.xml.bad"), contents) << "what was stored is not lost";
    } else {
      // Readable XML with a bad value: the value is skipped, the rest kept.
      EXPECT_NE(ReadWhole(folder / "configData.xml").find("<AutoRun>1</AutoRun>"), std::string::npos);
    }
  }
}

// Start() must succeed although the configuration file's name is taken by a folder; the trouble is
// reported by the write, which answers false.
TEST(ConfConfigAdaptorFile, AFolderInTheFilesPlaceIsNeverReplaced) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "configData.xml");
  // A file inside the folder serves as the witness: if the folder were removed or replaced to make
  // room, the text read at the end would be empty.
  WriteWhole(folder / "configData.xml/keep", "mine");
  Core core;
  ASSERT_TRUE(core.Start(folder.path()));
  zvmodels::SysParamObj sys;
  sys.bAutoRun = 1;
  EXPECT_FALSE(core.adaptor.config()->WriteSysParam(&sys));
  EXPECT_EQ(ReadWhole(folder / "configData.xml/keep"), "mine");
}

}  // namespace
