// The AV data container and the AV device manager over the fake devices.
#include <gtest/gtest.h>

#include "clientcommon/meetingcore/tests/container/container_fixture.h"

namespace containertest {
namespace {

using Lines = std::vector<std::string>;

TEST_F(ContainerTest, OneCameraOrAllOfThemDependingOnMultiVideo) {
  Start();
  struct Case {
    std::vector<uint32_t> ids;
    int multi;
    std::vector<int> registered;
  };
  const Case cases[] = {{{4}, 1, {4}}, {{3, 5, 7, 9}, 0, {3}}, {{3, 5, 7, 9}, 1, {3, 5, 7, 9}}, {{}, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.size());
    fakes::settings().camera_ids = c.ids;
    fakes::settings().camera_names.assign(c.ids.size(), L"Cam");
    Client([&](ClientConfig& config) { config.config.bEnableMultiVideo = static_cast<uint8_t>(c.multi); });
    data_.AvManager().CreateVideoComponent();
    std::vector<int> ids;
    for (int i = 0; i < data_.GetVideoDevCount(); ++i) ids.push_back(data_.AvData().GetDeviceIDByIndex(i));
    EXPECT_EQ(ids, c.registered);
    for (int id : c.registered) EXPECT_NE(data_.AvData().GetLocalRenderByID(id), nullptr);
    data_.AvManager().ReleaseVideoComponent();
    EXPECT_EQ(fakes::Alive(), 0);
  }
}

TEST(CheckVideoParam, LimitsKeepTheRatiosAndNeverDivideByZero) {
  struct Case {
    int w, h, cap, enc, key, bitrate;
    int ew, eh, ecap, eenc, ekey, ebitrate;
  };
  const Case cases[] = {
      {1920, 1080, 30, 30, 60, 2000000, 1280, 720, 15, 15, 30, 512000},
      {640, 480, 10, 10, 20, 100000, 640, 480, 10, 10, 20, 100000},  // within limits: unchanged
      {640, 480, 30, 15, 60, 100000, 640, 480, 15, 7, 28, 100000},   // encoder at half the capture rate
      {640, 480, 30, 0, 60, 100000, 640, 480, 15, 0, 60, 100000},    // no encoder rate: nothing to scale by
      {-1, 480, 20, 20, 40, -5, 1280, 480, 15, 15, 30, 512000},      // compared unsigned
  };
  RoomConfig limits;
  limits.dwVideoWidth = 1280;
  limits.dwVideoHeight = 720;
  limits.dwVideoFrameRate = 15;
  limits.dwVideoBitrate = 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.cap << "/" << c.enc);
    Video_Param p;
    p.nProfile = 3;
    p.CapParam.nWidth = c.w;
    p.CapParam.nHeight = c.h;
    p.CapParam.nFrameRate = c.cap;
    p.EncParam.nFrameRate = c.enc;
    p.EncParam.nKeyFrameInterval = c.key;
    p.EncParam.nBitRate = c.bitrate;
    p.EncParam.nEncoderMode = 7;
    CAvDataContainer::CheckVideoParam(p, limits);
    EXPECT_EQ(p.CapParam.nWidth, c.ew);
    EXPECT_EQ(p.CapParam.nHeight, c.eh);
    EXPECT_EQ(p.CapParam.nFrameRate, c.ecap);
    EXPECT_EQ(p.EncParam.nFrameRate, c.eenc);
    EXPECT_EQ(p.EncParam.nKeyFrameInterval, c.ekey);
    EXPECT_EQ(p.EncParam.nBitRate, c.ebitrate);
    EXPECT_EQ(p.EncParam.nEncoderMode, 2);
    EXPECT_EQ(p.nProfile, 0);
  }
}

TEST_F(ContainerTest, AudioParametersReachTheDeviceInOrder) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  AudioParam p;
  p.bAudioEngine = 2;
  p.nCapInput = 1;
  p.nCapVolume = 0;
  p.nPlayVolume = 80;
  p.nAEC = 1;
  p.nANS = 2;
  p.nVAD = 3;
  p.nAGC = 4;
  p.nEncoderID = 5;
  p.bCapVolumeAutoAdjust = 1;
  fakes::ClearLog();
  data_.AvData().SetAudioParam(p, true);
  EXPECT_EQ(fakes::Log(), (Lines{"Audio.SetAudioEngine 2", "Audio.SetCapInputType 1", "Audio.SetCapVolume 0",
                                 "Audio.SetPlayVolume 80", "Audio.SetCapMute 1", "Audio.SetPlayMute 0",
                                 "Audio.SetParam 4097=1/4", "Audio.SetParam 4098=2/4", "Audio.SetParam 4099=3/4",
                                 "Audio.SetParam 4100=4/4", "Audio.SetParam 4102=5/4", "Audio.SetParam 4103=1/1",
                                 "AVMP.EnableWinSizeAdaptive 1,0,1"}));
  fakes::ClearLog();
  data_.AvData().SetAudioParam(p, false);
  EXPECT_TRUE(fakes::LogOf("Audio.SetCapVolume").empty());
  EXPECT_TRUE(fakes::LogOf("Audio.SetCapMute").empty());
}

TEST_F(ContainerTest, DefaultAudioDevicesFollowTheStoredNameThenThePriorityList) {
  Start(true,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><PriorityItem><Microphone_0>Absent</Microphone_0>"
        "<Microphone_1>Mic B</Microphone_1><Camera_0>Integrated</Camera_0></PriorityItem></Root>");
  ASSERT_TRUE(data_.CreateComponent());
  struct Case {
    std::string stored;
    int stored_index;
    int cap_index;
    std::string cap_name;
  };
  const Case cases[] = {
      {"Mic A", 1, 0, "Mic A"},   // the name wins over a stale index
      {"Gone", 0, 1, "Mic B"},    // missing name: the first present listed microphone
      {"", 0, 1, "Mic B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AudioParam p;
    data_.GetConfConfig()->ReadAudioParam(p);
    p.strLastCapDevName = c.stored;
    p.nCapDevIndex = c.stored_index;
    data_.GetConfConfig()->WriteAudioParam(p);
    ASSERT_TRUE(data_.UpdateAudioDevice());
    data_.GetConfConfig()->ReadAudioParam(p);
    EXPECT_EQ(p.nCapDevIndex, c.cap_index);
    EXPECT_EQ(p.strLastCapDevName, c.cap_name);
    EXPECT_EQ(p.strLastPlayDevName, "Speaker A");  // no speaker listed: device 0
  }
  EXPECT_EQ(data_.FindOnePriorityDevice(4), 0);  // camera entries match by part of the name
  EXPECT_EQ(data_.FindOnePriorityDevice(1), -1);
}

TEST_F(ContainerTest, DeviceStartFailuresSetTheirErrorCodes) {
  Start();
  fakes::settings().play_names = {L"Speaker A", L"Speaker B"};
  ASSERT_TRUE(data_.CreateComponent());
  data_.UpdateAudioDevice();
  struct Case {
    HRESULT cap, play;
    int32_t code;
    bool has_audio;
  };
  const Case cases[] = {{0, 0, 0, true}, {-1, 0, 256, false}, {0, -1, 257, true}};
  int next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fakes::settings().start_capture = c.cap;
    fakes::settings().start_play = c.play;
    writer_.sent.clear();
    AudioParam p;
    data_.GetConfConfig()->ReadAudioParam(p);
    p.nCapDevIndex = next;  // a different microphone each time: capture restarts
    p.nPlayDevIndex = c.play < 0 ? 1 : 0;
    next = 1 - next;
    EXPECT_EQ(data_.ApplyAudioParam(p, 0), c.has_audio);
    EXPECT_EQ(data_.GetDeviceErrorCode(), c.code);
    ASSERT_EQ(writer_.sent.size(), 1u);
    EXPECT_EQ(writer_.sent[0], "6508 AudioInfo 7 has" + std::to_string(c.has_audio) + " dev" +
                                   std::to_string(p.nCapDevIndex) + " op2");
  }
  // Unchanged devices restart nothing and announce nothing, but are stored.
  fakes::ClearLog();
  writer_.sent.clear();
  AudioParam same;
  data_.GetConfConfig()->ReadAudioParam(same);
  same.nCapVolume = 33;
  data_.ApplyAudioParam(same, 0);
  EXPECT_TRUE(fakes::LogOf("Audio.StartCapture").empty());
  EXPECT_TRUE(fakes::LogOf("Audio.StartPlay").empty());
  EXPECT_TRUE(writer_.sent.empty());
  AudioParam stored;
  data_.GetConfConfig()->ReadAudioParam(stored);
  EXPECT_EQ(stored.nCapVolume, 33);

  // A camera that does not start: 258.
  fakes::settings().video_start = -1;
  VideoParam v;
  v.nCapDevIndex = 0;
  v.nWidth = 640;
  v.nHeigth = 480;
  EXPECT_FALSE(data_.ApplyVideoParam(v, 0));
  EXPECT_EQ(data_.GetDeviceErrorCode(), 258);
  // Another user's camera cannot be looked up while the table is empty.
  EXPECT_FALSE(data_.ApplyVideoParam(v, 12));
}

TEST_F(ContainerTest, SwitchingTheCameraAnnouncesTheOldAndTheNewChannel) {
  Start();
  fakes::settings().camera_ids = {0, 1};
  fakes::settings().camera_names = {L"Cam A", L"Cam B"};
  Client([](ClientConfig& config) { config.config.bEnableMultiVideo = 0; });
  ASSERT_TRUE(data_.CreateComponent());
  fakes::ClearLog();
  ASSERT_TRUE(data_.ModifyDeviceMap(1));
  EXPECT_EQ(writer_.sent, (Lines{"6509 VideoState 7 id0 state0", "6508 VideoInfo 7 id0 op3 ",
                                 "6508 VideoInfo 7 id1 op1 Cam B", "6509 VideoState 7 id1 state1"}));
  EXPECT_EQ(users_.users[7].video.count(0), 0u);
  EXPECT_EQ(users_.users[7].video[1].strName, "Cam B");
  EXPECT_EQ(data_.AvData().GetDeviceIDByIndex(0), 1);
  EXPECT_NE(data_.AvData().GetLocalRenderByID(1), nullptr);
  const Lines transport = fakes::LogOf("AVMP.");
  ASSERT_GE(transport.size(), 2u);
  EXPECT_EQ(transport[0], "AVMP.EnableWinSizeAdaptive 2,1,1");  // the new id's parameters applied
  EXPECT_NE(std::find(transport.begin(), transport.end(), "AVMP.RemoveSource 2,0"), transport.end());
  EXPECT_NE(std::find(transport.begin(), transport.end(), "AVMP.AddSource 2,1"), transport.end());

  // The current camera again, or several cameras allowed: nothing happens.
  writer_.sent.clear();
  EXPECT_FALSE(data_.ModifyDeviceMap(1));
  Client([](ClientConfig& config) { config.config.bEnableMultiVideo = 1; });
  EXPECT_FALSE(data_.ModifyDeviceMap(0));
  EXPECT_TRUE(writer_.sent.empty());
  data_.ExitRoom();
  EXPECT_EQ(fakes::Alive(), 0);
}

TEST_F(ContainerTest, ChoosingTheDefaultCameraTellsTheRoomNothing) {
  Start();
  fakes::settings().camera_ids = {0, 1};
  fakes::settings().camera_names = {L"Cam A", L"Cam B"};
  Client([](ClientConfig& config) { config.config.bEnableMultiVideo = 0; });
  ASSERT_TRUE(data_.CreateComponent());
  fakes::ClearLog();
  ASSERT_TRUE(data_.ModifyDefaultDevice(1));
  EXPECT_TRUE(writer_.sent.empty());
  const MeetingVideoChannel& channel = users_.users[7].video[1];
  EXPECT_EQ(channel.bState, 0);
  EXPECT_EQ(channel.bHasVideo, 1);
  EXPECT_EQ(channel.nOperation, 1);
  EXPECT_EQ(channel.strName, "Cam B");
  // Published again under the new id, without window-size adaptation.
  const Lines transport = fakes::LogOf("AVMP.");
  EXPECT_EQ(std::vector<std::string>(transport.end() - 2, transport.end()),
            (Lines{"AVMP.RemoveSource 2,0", "AVMP.AddSource 2,1"}));
}

TEST_F(ContainerTest, MissingDevicesAnswerTheirNeutralValues) {
  Start();
  fakes::settings().fail_create = {"Audio", "Camera", "AVMP"};
  ASSERT_TRUE(data_.CreateComponent());
  EXPECT_EQ(data_.AvData().StartCapture(0), CAvDataContainer::kNoDevice);
  EXPECT_EQ(data_.AvData().StartPaly(0), 1);
  EXPECT_EQ(data_.AvData().GetAudioDeviceCount(true), 0);
  std::string name = "kept";
  EXPECT_EQ(data_.AvData().GetAudioDeviceInfo(0, &name, true), 0);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(data_.AvData().SetAudioParam(AudioParam{}, true), 0);
  EXPECT_EQ(data_.GetVideoDevice(0), nullptr);
  EXPECT_EQ(data_.AvData().GetDeviceIDByIndex(0), -1);
  EXPECT_FALSE(data_.SetVideoDeviceParam(0));
  EXPECT_FALSE(data_.ModifyDeviceMap(1));
  EXPECT_EQ(data_.StartRecvUserAudio(8), 0u);
  EXPECT_EQ(data_.StopRecvUserAudio(8), 0u);
  EXPECT_TRUE(data_.UpdateAudioDevice());
  EXPECT_FALSE(data_.StartAudioCapture());
}

TEST_F(ContainerTest, ReceivingTheMixerTwiceMakesOneMixedSource) {
  Start();
  fakes::settings().mixer_user = 900;
  ASSERT_TRUE(data_.CreateComponent());
  users_.users[8] = {};
  fakes::ClearLog();
  const uint32_t mixed = data_.StartRecvUserAudio(900);
  EXPECT_NE(mixed, 0u);
  EXPECT_EQ(data_.StartRecvUserAudio(900), 0u);
  EXPECT_EQ(fakes::LogOf("Audio.AddSource").size(), 1u);
  EXPECT_EQ(data_.StartRecvUserAudio(7), 0u);  // the local user is never received
  const uint32_t source = data_.StartRecvUserAudio(8);
  EXPECT_EQ(users_.users[8].audio.dwSourceID, source);
  EXPECT_EQ(data_.GetAudioEnergy()->Users().size(), 2u);
  EXPECT_EQ(data_.StopRecvUserAudio(8), source);
  EXPECT_EQ(users_.users[8].audio.dwSourceID, 0u);
  EXPECT_EQ(data_.StopRecvUserAudio(900), mixed);
  EXPECT_EQ(data_.StopRecvUserAudio(900), 0u);
  EXPECT_TRUE(data_.GetAudioEnergy()->Users().empty());
}

}  // namespace
}  // namespace containertest
