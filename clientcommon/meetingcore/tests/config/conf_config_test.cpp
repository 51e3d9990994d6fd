/*
 * Checks the configuration object from its built-in defaults to the saved user file. One part
 * reads the groups of an object that has loaded nothing. The rest uses a fixture that writes a
 * product file, loads it and then the user file, and compares what one object saved with what a
 * second one loads from the same folder. Several tests write or edit the XML by hand to pin the
 * loading rules for old versions, repeated entries, absent keys and bad values. The product file
 * has to be loaded before the user file, as its parameters can choose the user file's sub folder.
 */
#include "clientcommon/meetingcore/config/conf_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "baselib/wfile_helpers.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"
#include "platform/paths.h"

namespace {

using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;

// Taking long long lets byte, 16-bit and 32-bit fields share one helper, and a byte field comes
// out as a decimal number and not as a character.
std::string S(long long v) { return std::to_string(v); }

// Defaults before any file is read.
TEST(ConfConfigDefaults, Table) {
  // No path is set and no load is called, so what the accessors return here are the values the
  // object starts with.
  CConfConfig c;
  ClientConfig client;
  LoginParam login;
  SysParam sys;
  NetworkParam net;
  AVParam av;
  VideoParam video3;
  AudioParam audio;
  CameraParam cam2;
  FileParam file;
  RecordParam record;
  CaptionParam caption;
  LocalRecordParam local;
  MediaShareParam share;
  MsgNotifyParam notify;
  VideoOSDParam osd;
  DocShareParam doc;
  HotKeyDef hot;
  UpdateParam update;
  // Starts at 0 so that the expected 1 can only come from the accessor.
  int32_t water = 0;
  c.ReadClientConfig(client);
  c.ReadLoginParam(login);
  c.ReadSysParam(sys);
  c.ReadNetParam(net);
  c.ReadAVParam(av);
  ASSERT_EQ(c.ReadVideoParam(video3, 3), 1);
  c.ReadAudioParam(audio);
  c.ReadCameraParam(cam2, 2);
  c.ReadFileParam(file);
  c.ReadRecordParam(record);
  c.ReadCaptionParam(caption);
  c.ReadLocalRecordParam(local);
  c.ReadMediaShareParam(share);
  c.ReadMsgNotifyParam(notify);
  c.ReadOSDParam(osd);
  c.ReadDocShareParam(doc);
  c.ReadHotKeyDefParam(hot);
  c.ReadUpdateParam(update);
  c.ReadWaterMarkParam(water);
  // Several default paths lie below the program's own folder, which differs from machine to
  // machine, so the expected texts are built at run time.
  const std::string module = WBASELIB::GetModulePath(nullptr);
  const std::string record_path = GetMacRecordPath();

  // Values are compared as text so that numbers and strings fit one table. Some rows join several
  // fields: "222101" for the record group means type 2, quality 2, profile 2, rectangle 1, clip 0
  // and VNC 1. A failure in such a row shows the whole joined text.
  struct Case {
    const char* field;
    std::string actual;
    std::string expected;
  };
  const Case cases[] = {
      {"strClientVersion", client.strClientVersion, "0.0.0.0"},
      {"strGroupName", client.strGroupName, "Quenlit"},
      {"strProductName", client.strProductName, "RAVodedad"},
      {"strProductID", client.strProductID, "ZAZ001"},
      {"wFrontSrvAppID", S(client.wFrontSrvAppID), "20"},
      {"wRoomAppID", S(client.wRoomAppID), "11"},
      {"Series", S(client.Series), "1"},
      {"ClientType", S(client.ClientType), "1"},
      {"TerminalType", S(client.TerminalType), "31"},
      {"nDownloadBitrate", S(client.ClientCapa.nDownloadBitrate), "256000"},
      {"nClientMode", S(client.ClientCapa.nClientMode), "1"},
      {"bOverlayNameOnLocal", S(client.bOverlayNameOnLocal), "1"},
      {"nInitWndMode", S(client.nInitWndMode), "1"},
      {"nInitWndDataActive", S(client.nInitWndDataActive), "1"},
      {"nMaxVideoSplitCount", S(client.nMaxVideoSplitCount), "16"},
      {"bDataFullMode", S(client.bDataFullMode), "1"},
      {"edition", S(client.edition), "1"},
      {"config.bEnableAVMix", S(client.config.bEnableAVMix), "1"},
      {"config.bWndMode", S(client.config.bWndMode), "0"},
      {"config.dwVideoBrdCount", S(client.config.dwVideoBrdCount), "300"},
      {"config.dwVideoWidth", S(client.config.dwVideoWidth), "1280"},
      {"config.dwVideoHeight", S(client.config.dwVideoHeight), "720"},
      {"config.dwVideoBitrate", S(client.config.dwVideoBitrate), "512"},
      {"config.dwVideoFrameRate", S(client.config.dwVideoFrameRate), "15"},
      {"config.dwMediaBitrate", S(client.config.dwMediaBitrate), "256"},
      {"IsHardwareClient", S(c.IsHardwareClient()), "0"},
      {"bExitNormalOnMeetingRoom", S(login.bExitNormalOnMeetingRoom), "1"},
      {"nUserLoginType", S(login.nUserLoginType), "1"},
      {"bSetServerAddr", S(login.bSetServerAddr), "0"},
      {"bNotifyP2PSoftware", S(sys.bNotifyP2PSoftware), "1"},
      {"dwServerPort", S(net.dwServerPort), "1089"},
      {"nProxyType", S(net.Proxy.nProxyType), S(0x4003)},
      {"wProxyPort", S(net.Proxy.wProxyPort), "1080"},
      {"bPreferLoginIP", S(net.bPreferLoginIP), "1"},
      {"bReuseUdpPort", S(net.bReuseUdpPort), "1"},
      {"dwMTU", S(net.dwMTU), "1024"},
      {"wVideoPollTime", S(av.wVideoPollTime), "15"},
      {"nVideoDispMode", S(av.nVideoDispMode), "2"},
      {"bVNCShareStopVideoBrd", S(av.bVNCShareStopVideoBrd), "1"},
      {"strPhotoPath", av.strPhotoPath, module + "Photo"},
      {"strTestSoundAudioPath", av.strTestSoundAudioPath, module + "Sound\\LoopyMusic.wav"},
      {"video3.nEncoderID", S(video3.nEncoderID), "3"},
      {"video3.nEncoderMode", S(video3.nEncoderMode), "2"},
      {"video3.size", S(video3.nWidth) + "x" + S(video3.nHeigth), "640x480"},
      {"video3.nFrameRate", S(video3.nFrameRate), "15"},
      {"video3.nVBRQuality", S(video3.nVBRQuality), "70"},
      {"video3.nBitrate", S(video3.nBitrate), "395000"},
      {"video3.nKeyFrameInterval", S(video3.nKeyFrameInterval), "30"},
      {"video3.nCapDevIndex", S(video3.nCapDevIndex), "3"},
      {"video3.nVideoStandand", S(video3.nVideoStandand), "1"},
      {"video3.bDenoise", S(video3.bDenoise), "1"},
      {"video3.bShowUserName", S(video3.bShowUserName), "1"},
      {"audio.devices", S(audio.nCapDevIndex) + "," + S(audio.nPlayDevIndex), "255,255"},
      {"audio.nCapInput", S(audio.nCapInput), "4099"},
      {"audio.volumes", S(audio.nCapVolume) + "," + S(audio.nPlayVolume), "80,80"},
      {"audio.nEncoderID", S(audio.nEncoderID), "6"},
      {"audio.AEC ANS FEC AGC VAD",
       S(audio.nAEC) + S(audio.nANS) + S(audio.nFEC) + S(audio.nAGC) + S(audio.nVAD), "11111"},
      {"audio.bAutoAdjust", S(audio.bAutoAdjust), "1"},
      {"audio.bAudioEngine", S(audio.bAudioEngine), "1"},
      {"cam2", S(cam2.nDevIndex) + "," + S(cam2.nBaudRate) + "," + S(cam2.nAddrCode), "2,9600,1"},
      {"strDownloadFilePath", file.strDownloadFilePath, module + "RecvFiles"},
      {"record", S(record.nRecordType) + S(record.nRecordQuality) + S(record.nRecordProfile) +
                     S(record.nRecordRect) + S(record.bClipUponWnd) + S(record.bRecordVNC),
       "222101"},
      {"record.dwMaxFileSize", S(record.dwMaxFileSize), "500"},
      {"record.strRecordPath", record.strRecordPath, record_path},
      {"caption", S(caption.dwColor) + "," + S(caption.nSize) + "," + S(caption.nShowType),
       S(0xFF00) + ",2,88888"},
      {"local", S(local.bEnableLocalRecord) + S(local.bRecordAudio) + S(local.bRecordVideo) + "," +
                    S(local.dwSaveDays) + "," + S(local.dwMaxFileSize),
       "011,7,500"},
      {"local.strRecordPath", local.strRecordPath, record_path},
      {"share", S(share.nAudioEncoderID) + "," + S(share.nAudioFEC) + "," + S(share.nVideoEncoderID) +
                    "," + S(share.nVideoFrameRate) + "," + S(share.nVideoBitrate),
       "7,1,3,15,128000"},
      {"notify.flags", S(notify.bMsgFlashWindow) + S(notify.bMsgAudioNotify) + S(notify.bMsgPopupWindow) +
                           S(notify.bMsgHotShow) + S(notify.bKnockWndNotify) + S(notify.bKnockAudioNotify),
       "100111"},
      {"notify.strMsgNotifyAudioPath", notify.strMsgNotifyAudioPath, module + "Sound\\notify.wav"},
      {"notify.strKnockNotifyAudioPath", notify.strKnockNotifyAudioPath, module + "Sound\\knocking.wav"},
      {"notify.strChatmsgSavePath", notify.strChatmsgSavePath, module + "Chat"},
      {"osd", S(osd.DateTime.nPos) + S(osd.DateTime.nSize) + S(osd.UserName.nPos) + S(osd.UserName.nSize),
       "3212"},
      {"osd.colours", S(osd.DateTime.dwColor) + "," + S(osd.UserName.dwColor), S(0xFF8000) + "," + S(0xFF8000)},
      {"doc", S(doc.nOutType) + S(doc.bSaveNotify) + S(doc.bSaveInServer), "210"},
      {"hot.bEnableHotKey", S(hot.bEnableHotKey), "0"},
      {"update", S(update.dwTimer) + "," + S(update.dwLastUpdate), "604800,0"},
      {"watermark", S(water), "1"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.actual, k.expected) << k.field;
  EXPECT_NE(record_path.find("/Zorvex Record"), std::string::npos);

  // All six video and camera slots: the same defaults, each with its own
  // device index.
  for (uint8_t id = 0; id < MAX_VIDEOCHANNEL_COUNT; ++id) {
    VideoParam v;
    ASSERT_EQ(c.ReadVideoParam(v, id), 1);
    // Slot 3 from the table above serves as the model. With the device index replaced, each slot
    // must equal it in full, so fields the table does not list are compared too.
    VideoParam want = video3;
    want.nCapDevIndex = id;
    EXPECT_TRUE(v == want) << int(id);
    CameraParam cam;
    c.ReadCameraParam(cam, id);
    EXPECT_EQ(cam, (CameraParam{id, 0, 0, 9600, 1})) << int(id);
  }
}

TEST(ConfConfigDefaults, InitConfigRestoresDefaultsButNotUpdateOrAppShare) {
  CConfConfig c;  // no user file: writes change memory only
  AudioParam audio;
  c.ReadAudioParam(audio);
  audio.nCapVolume = 3;
  c.WriteAudioParam(audio);
  AppShareParam share{5, 1, 1};
  c.WriteAppShareParam(share);
  // The volume goes from 3 back to 80, but the app share record written just before keeps its
  // values. A caller who wants that record reset has to write it.
  c.InitConfig();
  c.ReadAudioParam(audio);
  EXPECT_EQ(audio.nCapVolume, 80);
  AppShareParam after;
  c.ReadAppShareParam(&after);
  EXPECT_EQ(after, share);
}

// A user file in a temporary folder, loaded the way start-up does it.
class UserFile : public ::testing::Test {
 protected:
  // Several video channels are switched on so that camera writes reach their own slots and do not
  // all land in slot 0. The data folder is just a path at this point: tests that place a user file
  // in it first call EnsureFolder.
  void SetUp() override {
    product_ = dir_.File("config.xml");
    WriteAll(product_,
             "<?xml version=\"1.0\"?><root><Version>3.20.1.0</Version>"
             "<SupportMultiVideoChannel>1</SupportMultiVideoChannel>"
             "<DefaultServerList><Server>a.example</Server></DefaultServerList></root>");
    folder_ = dir_.path() + "/data";
  }
  // Uses folder_ as it is at the time of the call, so a test can point it at another folder
  // between two loads. A failed ASSERT leaves this helper but not the test that called it.
  void Load(CConfConfig& c) {
    c.SetConfigInfo(product_.c_str(), folder_.c_str());
    ASSERT_EQ(c.LoadClientConfig(), 1);
    ASSERT_EQ(c.LoadUserConfig(), 1);
  }
  // The double slash matches the path the object itself reports. POSIX treats repeated slashes as
  // one, so tests that write to the folder with a single slash reach the same file.
  std::string UserPath() { return folder_ + "//configData.xml"; }

  TempFolder dir_;
  std::string product_;
  std::string folder_;
};

TEST_F(UserFile, FirstStartCreatesAnOwnerOnlyFileAndKeepsDefaults) {
  CConfConfig c;
  Load(c);
  std::string path;
  c.GetConfigDataFilePath(path);
  EXPECT_EQ(path, folder_ + "//configData.xml");
  std::string text = ReadAll(path);
  // Searched without the closing bracket, so both an open root element and an empty one match.
  EXPECT_NE(text.find("<Root"), std::string::npos) << text;
  // The first start creates the file but does not write the defaults into it, so no group appears
  // yet.
  EXPECT_EQ(text.find("<System"), std::string::npos) << text;
  EXPECT_EQ(configtest::FileMode(path), 0600);
  AudioParam audio;
  c.ReadAudioParam(audio);
  EXPECT_EQ(audio.nCapVolume, 80);
}

// Every group: changed through its write accessor, read back by a fresh
// instance, equal.
TEST_F(UserFile, EveryGroupRoundTrips) {
  // The write step changes a group in one object. The check gets that object and another one
  // loaded from the same folder, and compares the two.
  struct Case {
    const char* group;
    std::function<void(CConfConfig&)> write;
    std::function<void(CConfConfig&, CConfConfig&)> check;
  };
  // Turns a function that reads one group into a check that two objects hold equal records. Being
  // generic, it works for every record type that has an equality operator.
  auto same = [](auto read) {
    // The reader is captured by value because the returned lambda is used after this call has
    // ended, when a reference to the parameter would dangle.
    return [read](CConfConfig& a, CConfConfig& b) {
      auto x = read(a);
      auto y = read(b);
      EXPECT_TRUE(x == y);
    };
  };
  const Case cases[] = {
      {"System", [](CConfConfig& c) { c.WriteSysParam(SysParam{40000, 0, "2.1.0.0", 1, 1}); },
       same([](CConfConfig& c) { SysParam p; c.ReadSysParam(p); return p; })},
      {"Login",
       [](CConfConfig& c) {
         LoginParam p;
         // Starting from the current record keeps the fields not set below at usable values.
         c.ReadLoginParam(p);
         p.lsServerAddr = {"s1", "s2", "s3"};
         p.lsUserName = {"ann"};
         p.lsNickName = {"A", "B"};
         p.strLastServerAddr = "s2";
         p.strLastUserName = "ann";
         p.strLastNickName = "B";
         p.dwMeetingModel = 3;
         p.bExitNormalOnMeetingRoom = 0;
         p.bMainSpeakerWhenException = 1;
         // The room name holds UTF-8 bytes outside ASCII, and the password below holds characters
         // that XML has to escape. Both must come back byte for byte.
         p.strLastLoginRoomName = "Room \xE4\xB8\x80";
         p.strUserPassword = "s3cret<&>";
         // Without this flag the password is not written to the file, and the comparison with the
         // second object would fail.
         p.bSaveUserPassword = 1;
         p.bLoginWithUnRegister = 1;
         p.nUserLoginType = 2;
         p.dwLoginRoomID = 123456;
         p.bAutoLogin = 1;
         p.bSetServerAddr = 1;
         c.WriteLoginParam(p);
       },
       same([](CConfConfig& c) {
         LoginParam p;
         c.ReadLoginParam(p);
         return p;
       })},
      {"Audio",
       [](CConfConfig& c) {
         // Values are given by position, so adding or moving a field in AudioParam changes what
         // this line means. The quotes in the device name test escaping.
         c.WriteAudioParam(AudioParam{1, 2, 3, 44, 55, 1, 9, 0, 0, 0, 0, 0, 1, 1, "Mic \"A\"", "Spk"});
       },
       same([](CConfConfig& c) { AudioParam p; c.ReadAudioParam(p); return p; })},
      {"Video",
       [](CConfConfig& c) {
         for (uint8_t id = 0; id < MAX_VIDEOCHANNEL_COUNT; ++id) {
           VideoParam p;
           c.ReadVideoParam(p, id);
           // The encoder and bitrate differ by slot, 10 and 700000 for slot 0 up to 15 and 700005
           // for slot 5, so mixed-up slots are noticed. The size equals the default limit of 1280
           // x 720, so clamping on read does not alter it. AutoAdjust is left alone because it is
           // saved but not restored.
           p.nEncoderID = 10 + id;
           p.nFrameRate = 25;
           p.nBitrate = 700000 + id;
           p.nWidth = 1280;
           p.nHeigth = 720;
           p.bVSlip = 1;
           p.bShowSysTime = 1;
           p.bDenoise = 0;
           c.WriteVideoParam(p, id);
         }
       },
       [](CConfConfig& a, CConfConfig& b) {
         for (uint8_t id = 0; id < MAX_VIDEOCHANNEL_COUNT; ++id) {
           VideoParam x, y;
           a.ReadVideoParam(x, id);
           b.ReadVideoParam(y, id);
           EXPECT_TRUE(x == y) << int(id);
         }
       }},
      {"Cam",
       [](CConfConfig& c) {
         // Slot 5 gets device index 25 and address code 8, so no two slots hold the same record
         // and a write that lands in the wrong slot shows up.
         for (uint8_t id = 0; id < MAX_VIDEOCHANNEL_COUNT; ++id)
           c.WriteCameraParam(CameraParam{id + 20, 1, 2, 19200, id + 3}, id);
       },
       [](CConfConfig& a, CConfConfig& b) {
         for (uint8_t id = 0; id < MAX_VIDEOCHANNEL_COUNT; ++id) {
           CameraParam x, y;
           a.ReadCameraParam(x, id);
           b.ReadCameraParam(y, id);
           EXPECT_TRUE(x == y) << int(id);
         }
       }},
      {"File", [](CConfConfig& c) { c.WriteFileParam(FileParam{"/home/u/Downloads", "D:\\"}); },
       same([](CConfConfig& c) { FileParam p; c.ReadFileParam(p); return p; })},
      {"Record",
       [](CConfConfig& c) {
         c.WriteRecordParam(RecordParam{1, 3, 4, 0, 10, 20, 800, 600, 1, 0, 0, 0, 0, 0, 0, 2048, "/rec"});
       },
       same([](CConfConfig& c) { RecordParam p; c.ReadRecordParam(p); return p; })},
      {"SubTitles", [](CConfConfig& c) { c.WriteCaptionParam(CaptionParam{"Hello", 0x123456, 4, 1}); },
       same([](CConfConfig& c) { CaptionParam p; c.ReadCaptionParam(p); return p; })},
      {"Network",
       [](CConfConfig& c) {
         NetworkParam p;
         c.ReadNetParam(p);
         p.bSetServerPort = 1;
         p.dwServerPort = 8443;
         p.bUserProxy = 1;
         p.Proxy.nProxyType = 0x4001;
         // 65000 does not fit a signed 16-bit number, so this also checks that the port stays
         // unsigned on its way through the file.
         p.Proxy.wProxyPort = 65000;
         // The proxy user and password are fixed character arrays. Passing their size bounds the
         // copy and keeps the ending zero.
         std::snprintf(p.Proxy.szProxyUser, sizeof p.Proxy.szProxyUser, "proxyuser");
         std::snprintf(p.Proxy.szProxyPassword, sizeof p.Proxy.szProxyPassword, "pw");
         p.strProxyAddr = "10.0.0.1";
         p.bEnableQos = 1;
         p.bPreferLoginIP = 0;
         p.bReuseUdpPort = 0;
         p.dwMTU = 1400;
         c.WriteNetParam(p);
       },
       same([](CConfConfig& c) { NetworkParam p; c.ReadNetParam(p); return p; })},
      {"AVSetting",
       [](CConfConfig& c) {
         AVParam p;
         c.ReadAVParam(p);
         // The right side is built completely before the assignment, so it can still read the old
         // sound path from p and carry it over unchanged.
         p = AVParam{30, 1, 1, 0, 0, 2, 3, "/photos", p.strTestSoundAudioPath};
         c.WriteAVParam(p);
       },
       same([](CConfConfig& c) { AVParam p; c.ReadAVParam(p); return p; })},
      {"LocalRecord",
       [](CConfConfig& c) { c.WriteLocalRecordParam(LocalRecordParam{1, 0, 0, "/local", 30, 100}); },
       same([](CConfConfig& c) { LocalRecordParam p; c.ReadLocalRecordParam(p); return p; })},
      {"MediaShare",
       [](CConfConfig& c) {
         c.WriteMediaShareParam(MediaShareParam{1, 0, 2, 25, 2000000, 0, 0, 0, 0, 0, {"a.mp4", "b.mp4"}});
       },
       same([](CConfConfig& c) { MediaShareParam p; c.ReadMediaShareParam(p); return p; })},
      {"MsgNotify",
       [](CConfConfig& c) {
         MsgNotifyParam p;
         // The sound paths are left at their defaults on purpose. Loading puts the message sound
         // back into the program's Sound folder, so a path elsewhere would not come back equal.
         c.ReadMsgNotifyParam(p);
         p.bMsgFlashWindow = 0;
         p.bMsgAudioNotify = 1;
         p.bShowUserTips = 1;
         p.bAllowVoicePrompts = 1;
         p.strChatmsgSavePath = "/chat";
         c.WriteMsgNotifyParam(p);
       },
       same([](CConfConfig& c) { MsgNotifyParam p; c.ReadMsgNotifyParam(p); return p; })},
      {"OSD", [](CConfConfig& c) { c.WriteOSDParam(VideoOSDParam{{1, 2, 3}, {4, 5, 6}}); },
       same([](CConfConfig& c) { VideoOSDParam p; c.ReadOSDParam(p); return p; })},
      {"DocShare", [](CConfConfig& c) { c.WriteDocShareParam(DocShareParam{1, 0, 1}); },
       same([](CConfConfig& c) { DocShareParam p; c.ReadDocShareParam(p); return p; })},
      {"HotKey",
       [](CConfConfig& c) { c.WriteHotKeyDefParam(HotKeyDef{1, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}); },
       same([](CConfConfig& c) { HotKeyDef p; c.ReadHotKeyDefParam(p); return p; })},
      {"WaterMark", [](CConfConfig& c) { c.WriteWaterMarkParam(9); },
       same([](CConfConfig& c) { int32_t t = 0; c.ReadWaterMarkParam(t); return t; })},
      {"OEM",
       [](CConfConfig& c) {
         // The eighteen texts all differ, so two fields stored under each other's keys would fail
         // the comparison.
         tagOEMInfo o{"P", "C", "CU", "MB", "MT", "HL", "SS", "SL", "MF", "TL", "FAQ", "ESA", "EUN",
                      "EUP", "ESP", "ERE", "V", "About"};
         c.WriteOEMInfoParam(o);
       },
       same([](CConfConfig& c) { tagOEMInfo p; c.ReadOEMInfoParam(p); return p; })},
      {"UserLastConfigInfo",
       [](CConfConfig& c) { c.WriteUserLastConfigInfo(tagUserLastConfigInfo{7, 8, "2026-12-12 08:00"}); },
       same([](CConfConfig& c) { tagUserLastConfigInfo p; c.ReadUserLastConfigInfo(p); return p; })},
      {"AppShareParam", [](CConfConfig& c) { c.WriteAppShareParam(AppShareParam{3, 1, 1}); },
       same([](CConfConfig& c) { AppShareParam p; c.ReadAppShareParam(&p); return p; })},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.group);
    // A new folder for each row keeps the file saved by one group from supplying values to the
    // next.
    TempFolder fresh;
    folder_ = fresh.path();
    CConfConfig writer;
    Load(writer);
    k.write(writer);
    // A second object shares no memory with the writer, so what it returns must have come through
    // the file.
    CConfConfig reader;
    Load(reader);
    k.check(writer, reader);
    // A full save of the same values changes nothing either.
    writer.SaveConfig();
    // A third object is needed because the reader loaded the file before it was saved in full.
    CConfConfig again;
    Load(again);
    k.check(writer, again);
  }
}

TEST_F(UserFile, LoginListsKeepTenAndSkipEmptyAndRepeatedEntries) {
  CConfConfig c;
  Load(c);
  LoginParam p;
  c.ReadLoginParam(p);
  // Three servers fill the keys 0 to 2. The twelve users u0 to u11 go over the limit of ten, so
  // u10 and u11 are dropped when saving.
  p.lsServerAddr = {"s1", "s2", "s3"};
  for (int i = 0; i < 12; ++i) p.lsUserName.push_back("u" + std::to_string(i));
  c.WriteLoginParam(p);
  std::string text = ReadAll(UserPath());
  EXPECT_NE(text.find("<ServerAddr2>s3</ServerAddr2>"), std::string::npos) << text;
  // Unused positions are written as empty elements, so the file holds ten server keys however
  // short the list is.
  for (int i = 3; i < 10; ++i) EXPECT_NE(text.find("<ServerAddr" + std::to_string(i) + " />"), std::string::npos) << i;
  EXPECT_EQ(text.find("ServerAddr10"), std::string::npos);
  EXPECT_EQ(text.find("u10"), std::string::npos);

  // Hand-edited: a repeat and a gap.
  size_t at = text.find("<ServerAddr4 />");
  text.replace(at, std::strlen("<ServerAddr4 />"), "<ServerAddr4>s1</ServerAddr4>");
  // Searched for again because the replacement above changed the text length and moved what
  // follows it.
  at = text.find("<ServerAddr6 />");
  text.replace(at, std::strlen("<ServerAddr6 />"), "<ServerAddr6>s9</ServerAddr6>");
  WriteAll(UserPath(), text);
  CConfConfig fresh;
  Load(fresh);
  LoginParam q;
  fresh.ReadLoginParam(q);
  // Position 4 repeats s1 and is skipped. Positions 3, 5 and 7 to 9 are empty and leave no gaps,
  // so s9 from position 6 becomes the fourth entry.
  EXPECT_EQ(q.lsServerAddr, (StringList{"s1", "s2", "s3", "s9"}));
  EXPECT_EQ(q.lsUserName.size(), 10u);
}

TEST_F(UserFile, PasswordIsStoredOnlyWhenAskedTo) {
  CConfConfig c;
  Load(c);
  LoginParam p;
  c.ReadLoginParam(p);
  p.strUserPassword = "hunter2";
  p.bSaveUserPassword = 0;
  // The password is still in the record handed over, and just the flag keeps it out of the file.
  c.WriteLoginParam(p);
  EXPECT_EQ(ReadAll(UserPath()).find("hunter2"), std::string::npos);
  p.bSaveUserPassword = 1;
  c.WriteLoginParam(p);
  EXPECT_NE(ReadAll(UserPath()).find("<UserPwd>hunter2</UserPwd>"), std::string::npos);
  // Checked again after several saves: rewriting the file must not widen its permissions.
  EXPECT_EQ(configtest::FileMode(UserPath()), 0600);
}

// The AGC setting of clients older than 3.15.0.0 is not trusted.
TEST_F(UserFile, AgcVersionRule) {
  // With a version that is too old, empty or absent, the stored value is ignored and the default 1
  // remains.
  struct Case {
    const char* version;  // null: no "Version" key
    int stored_agc;
    int loaded_agc;
  };
  const Case cases[] = {
      {"3.14.2.0", 0, 1}, {"3.15.0.0", 0, 0}, {"4.0", 0, 0},   {"3.15", 0, 0},
      {"", 0, 1},         {nullptr, 0, 1},    {"10.1.0.0", 0, 0}, {"3.9.9.9", 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version ? k.version : "(none)");
    TempFolder fresh;
    folder_ = fresh.path();
    std::string group = "<Audio><AGC>" + std::to_string(k.stored_agc) + "</AGC>";
    // The version sits inside the Audio group. A null leaves the key out, while an empty text
    // writes an empty element, so the two cases differ in the file.
    if (k.version) group += std::string("<Version>") + k.version + "</Version>";
    group += "</Audio>";
    // The file is placed before any load, so the folder has to be created here.
    platform::EnsureFolder(folder_);
    WriteAll(folder_ + "/configData.xml", "<?xml version=\"1.0\"?><Root>" + group + "</Root>");
    CConfConfig c;
    Load(c);
    AudioParam a;
    c.ReadAudioParam(a);
    EXPECT_EQ(a.nAGC, k.loaded_agc);
  }
}

TEST_F(UserFile, SavedFileRules) {
  CConfConfig c;
  Load(c);
  // Video "AutoAdjust" is written but never restored.
  VideoParam v;
  c.ReadVideoParam(v, 1);
  v.bAutoAdjust = 1;
  c.WriteVideoParam(v, 1);
  // A play list of 150 entries is saved as 100.
  MediaShareParam m;
  c.ReadMediaShareParam(m);
  // The names run from clip0 to clip149. Saving stops after 100, so the last one kept is clip99
  // and no PlayItem100 may appear.
  for (int i = 0; i < 150; ++i) m.lsPlayList.push_back("clip" + std::to_string(i));
  c.WriteMediaShareParam(m);
  // Sound paths: the message sound is stored as its file name only.
  MsgNotifyParam n;
  c.ReadMsgNotifyParam(n);
  // The folder part is cut when saving and the program's Sound folder is put in front when
  // loading, so C:\Sounds is lost and ding.wav is looked up in the program's own folder.
  n.strMsgNotifyAudioPath = "C:\\Sounds\\ding.wav";
  n.strKnockNotifyAudioPath = "knock.wav";
  c.WriteMsgNotifyParam(n);
  std::string text = ReadAll(UserPath());
  EXPECT_NE(text.find("<PlayListCount>100</PlayListCount>"), std::string::npos);
  EXPECT_EQ(text.find("PlayItem100"), std::string::npos);
  EXPECT_NE(text.find("<MsgAudioPath>ding.wav</MsgAudioPath>"), std::string::npos);
  EXPECT_NE(text.find("<AutoAdjust>1</AutoAdjust>"), std::string::npos);

  CConfConfig fresh;
  Load(fresh);
  fresh.ReadVideoParam(v, 1);
  // The record still held 1 from the write above, so the 0 shows that the read replaced it.
  EXPECT_EQ(v.bAutoAdjust, 0);
  fresh.ReadMediaShareParam(m);
  // An ASSERT and not an EXPECT, because the next line reads element 99.
  ASSERT_EQ(m.lsPlayList.size(), 100u);
  EXPECT_EQ(m.lsPlayList[99], "clip99");
  fresh.ReadMsgNotifyParam(n);
  const std::string sounds = std::string(WBASELIB::GetModulePath(nullptr)) + "Sound\\";
  EXPECT_EQ(n.strMsgNotifyAudioPath, sounds + "ding.wav");
  EXPECT_EQ(n.strKnockNotifyAudioPath, sounds + "knock.wav");
}

TEST_F(UserFile, FileFixedFolderDefaultsWhenTheKeyIsMissing) {
  platform::EnsureFolder(folder_);
  WriteAll(folder_ + "/configData.xml",
           "<Root><File><DownloadPath>/dl</DownloadPath></File></Root>");
  CConfConfig c;
  Load(c);
  FileParam f;
  c.ReadFileParam(f);
  EXPECT_EQ(f.strDownloadFilePath, "/dl");
  // The File group exists in both inputs, so it is the absent key that brings the default, not an
  // absent group.
  EXPECT_EQ(f.strFileFixedFolder, "D:\\");
  WriteAll(folder_ + "/configData.xml",
           "<Root><File><DownloadPath>/dl</DownloadPath><FileFixedFolder>/fixed</FileFixedFolder></File></Root>");
  CConfConfig d;
  Load(d);
  d.ReadFileParam(f);
  EXPECT_EQ(f.strFileFixedFolder, "/fixed");
}

// Bad values in the user file keep the field with a log line.
TEST_F(UserFile, BadValuesKeepTheFieldsAndAreLogged) {
  platform::EnsureFolder(folder_);
  // 300 characters are more than the device name may have. The text is rejected as a whole, not
  // shortened, so the field stays empty.
  const std::string long_text(300, 'n');
  WriteAll(folder_ + "/configData.xml",
           "<Root><Audio><CaptureVolume>loud</CaptureVolume><PlayerVolume>12x</PlayerVolume>"
           "<LastCapDevName>" + long_text + "</LastCapDevName><Version>9.0</Version></Audio>"
           "<AVSetting><LastAudioCapDevCount>-3</LastAudioCapDevCount>"
           "<LastAudioPlayDevCount>2</LastAudioPlayDevCount></AVSetting>"
           "<MediaShare><PlayListCount>-1</PlayListCount><PlayItem0>x</PlayItem0></MediaShare>"
           "<Network><ProxyPort>70000</ProxyPort></Network></Root>");
  // Has to exist before the load, since the messages it collects are written while the user file
  // is read.
  configtest::LogCapture log;
  CConfConfig c;
  Load(c);
  AudioParam a;
  c.ReadAudioParam(a);
  EXPECT_EQ(a.nCapVolume, 80);
  // "12x" starts with digits but is refused as a whole, so the volume is 80 and not 12.
  EXPECT_EQ(a.nPlayVolume, 80);
  EXPECT_EQ(a.strLastCapDevName, "");
  AVParam av;
  c.ReadAVParam(av);
  EXPECT_EQ(av.nLastAudioCapDevCount, 0);
  // The good value right after a bad one is still loaded, so one bad key does not end the reading
  // of its group.
  EXPECT_EQ(av.nLastAudioPlayDevCount, 2);
  MediaShareParam m;
  c.ReadMediaShareParam(m);
  // The negative count is refused, so the PlayItem0 present in the file is not read either.
  EXPECT_TRUE(m.lsPlayList.empty());
  NetworkParam n;
  c.ReadNetParam(n);
  // 70000 is above the 16-bit limit of 65535. It must be refused and not wrapped, which would give
  // 4464.
  EXPECT_EQ(n.Proxy.wProxyPort, 1080);
  for (const char* name : {"CaptureVolume", "PlayerVolume", "LastCapDevName", "LastAudioCapDevCount",
                           "PlayListCount", "ProxyPort"})
    EXPECT_TRUE(log.Contains(name)) << name;
}

TEST_F(UserFile, UserDataDirNameNamesTheSubFolder) {
  WriteAll(product_,
           "<root><AppCustomParam><Param Name=\"UserDataDirName\" Value=\"alice\"/>"
           "<Param Name=\"UserDataDirName\" Value=\"bob\"/></AppCustomParam></root>");
  CConfConfig c;
  Load(c);
  std::string folder, path;
  c.GetConfigDataFolder(folder);
  c.GetConfigDataFilePath(path);
  // The name is given twice in the product file, and the first one, alice, wins over bob. The
  // folder is returned with its closing slash, and the file path adds one more, which gives the
  // double slash below.
  EXPECT_EQ(folder, folder_ + "/alice/");
  EXPECT_EQ(path, folder_ + "/alice//configData.xml");
  EXPECT_TRUE(configtest::Exists(path));
}

TEST(ConfConfigVersions, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {{"3.14.2.0", "3.15.0.0", -1}, {"3.15", "3.15.0.0", 0}, {"4.0", "3.15.0.0", 1},
                        {"3.15.0.1", "3.15.0.0", 1},  {"", "0", 0},            {"3.100", "3.15", 1}};
  for (const Case& k : cases) {
    int r = meetingcore::CompareVersions(k.a, k.b);
    // Reduces the result to its sign, so the test does not depend on the size of the number: 5
    // gives 1 - 0 = 1, and -2 gives 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
  }
}

}  // namespace
