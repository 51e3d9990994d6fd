/*
 * Checks the rules behind the remote settings window without opening one. A test chooses a
 * participant, which puts requests in the shared journal, then plays that participant's client by
 * calling OnAudioParamRep and OnVideoParamRep itself. It next edits the model and presses Apply,
 * and reads what would be sent from the lists in FakeCommands. The order matters: an answer counts
 * only while its sender is the chosen participant, so setDwDstUserID comes before the answers.
 */
#include "app/ui/settings/remote_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/settings/tests/settings_fixture.h"
#include "app/ui/settings/video_tables.h"

namespace zvsettings {
namespace {

using settings_test::SettingsFixture;

// The expected journal lines spell this id out, as in "7->42", where 7 is the fake host's own
// user, so the two change together.
constexpr uint64_t kBob = 42;
constexpr uint64_t kCarol = 43;

class Remote : public SettingsFixture {
 protected:
  // Runs in the constructor body, after the fakes and remote_ are built, so tests start with a
  // loaded model.
  Remote() { remote_.windowDidLoad(); }

  // The chosen microphone is the second one, so a test can tell a kept choice from a fallback to
  // 0.
  static zvmodels::RemoteAudioParamObj Audio() {
    zvmodels::RemoteAudioParamObj a;
    a.lsCapDevice = {"Bob mic 1", "Bob mic 2"};
    a.lsPlayDevice = {"Bob speaker"};
    a.param.nCapDevIndex = 1;
    a.param.nPlayDevIndex = 0;
    a.param.nEncoderID = kCodec32k;
    a.param.nCapVolume = 60;
    a.param.nAEC = 1;
    return a;
  }
  // The maximum width decides how many resolution rows are offered; passing 0 cameras gives an
  // answer that arrived but has nothing to show.
  static zvmodels::RemoteVideoParamObj Video(int32_t maxWidth, size_t cameras = 2) {
    zvmodels::RemoteVideoParamObj v;
    v.nMaxVideoWidth = maxWidth;
    v.nMaxFrameRate = 30;
    v.nMaxBitrate = 2048;
    v.bEnableQos = 1;
    for (size_t i = 0; i < cameras; ++i) {
      zvmodels::RemoteVideoParamItemObj item;
      item.szCapDevice = "Bob camera " + std::to_string(i);
      item.lsInput = {"Input A"};
      // Index 99 matches no camera here, so a test sees whether the model replaces it with the
      // camera's position in the list.
      item.param = Stored(99, 640, 480, kModeCustom, 395676);
      v.lsVideoParam.push_back(item);
    }
    return v;
  }
  // Compares whole lines and ignores their order, so it tells that a request was made but not
  // when.
  bool Has(const std::string& line) const {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }

  // Declared before remote_, which is constructed with it; members are built in this order and
  // destroyed in reverse.
  settings_test::FakeCommands commands_{journal_};
  RemoteSettings remote_{commands_, store_, media_, host_};
};

TEST_F(Remote, ChoosingAParticipantAsksForBothSettings) {
  remote_.setDwDstUserID(kBob);
  EXPECT_TRUE(Has("ask audio 7->42"));
  EXPECT_TRUE(Has("ask video 7->42"));
}

TEST_F(Remote, AnAudioOnlyRoomAsksOnlyForAudioAndHidesTheVideoTab) {
  // The model is already loaded at this point, so the product type has to be read when a
  // participant is chosen or later.
  host_.product = kProductAudioOnly;
  remote_.setDwDstUserID(kBob);
  EXPECT_TRUE(Has("ask audio 7->42"));
  EXPECT_FALSE(Has("ask video 7->42"));
  EXPECT_FALSE(remote_.videoTabVisible());
}

TEST_F(Remote, AnAnswerFromAnotherParticipantIsDropped) {
  remote_.setDwDstUserID(kBob);
  remote_.OnAudioParamRep(kCarol, 7, Audio());
  remote_.OnVideoParamRep(kCarol, 7, Video(1280));
  EXPECT_FALSE(remote_.hasAudio());
  EXPECT_FALSE(remote_.videoControlsEnabled());
  // With both answers dropped there is nothing to send, so Apply must leave both lists empty.
  remote_.onApplyBtn();
  EXPECT_TRUE(commands_.audioSent.empty());
  EXPECT_TRUE(commands_.videoSent.empty());
  // A late answer of bob's after switching to carol is dropped as well.
  remote_.setDwDstUserID(kCarol);
  remote_.OnAudioParamRep(kBob, 7, Audio());
  EXPECT_FALSE(remote_.hasAudio());
}

TEST_F(Remote, TheAnswersFillThePanels) {
  remote_.setDwDstUserID(kBob);
  remote_.OnAudioParamRep(kBob, 7, Audio());
  EXPECT_EQ(remote_.microphones().entries.size(), 2u);
  EXPECT_EQ(remote_.microphones().selected, 1);
  EXPECT_EQ(remote_.codecs().selected, kCodec32k);
  zvmodels::RemoteVideoParamObj v = Video(1280);
  v.lsVideoParam[1].param.bDefCamera = 1;
  v.lsVideoParam[1].param.nWidth = 800;
  v.lsVideoParam[1].param.nHeigth = 600;
  // 17 is expected to be shown as custom mode.
  v.lsVideoParam[1].param.videoModal = 17;
  remote_.OnVideoParamRep(kBob, 7, v);
  EXPECT_EQ(remote_.selectCameraId(), 1);  // the default camera is shown
  EXPECT_EQ(remote_.resolutions().selected, 7);  // 800 x 600 shows 1280 x 720
  EXPECT_EQ(remote_.selectedMode(), kModeCustom);
  EXPECT_EQ(remote_.shownCamera()->nCapDevIndex, 1);  // positions, not what was sent
  ASSERT_EQ(remote_.encoders().entries.size(), 3u);
  // Three entries have rows 0 to 2, so 3 is not a row: the selection is the encoder id, which
  // Stored set to 3.
  EXPECT_EQ(remote_.encoders().selected, 3);
}

TEST_F(Remote, ResolutionRowsFollowTheAnswersMaximumWidth) {
  struct Case {
    int32_t width;
    size_t rows;
  } cases[] = {{159, 0}, {1279, 7}, {1280, 8}, {-1, 0}};
  for (const Case& c : cases) {
    remote_.setDwDstUserID(kBob);
    remote_.OnVideoParamRep(kBob, 7, Video(c.width));
    EXPECT_EQ(remote_.resolutions().entries.size(), c.rows) << c.width;
  }
}

TEST_F(Remote, FluencyAt640SendsThePresetLockedAndOnlyTheShownCamera) {
  remote_.setDwDstUserID(kBob);
  remote_.OnAudioParamRep(kBob, 7, Audio());
  remote_.OnVideoParamRep(kBob, 7, Video(1280));
  // The camera is chosen first because the edits that follow go to the camera shown at that
  // moment.
  remote_.onCapVideoDeviceChange(1);
  remote_.onResolutionChange(4);
  remote_.onVideoModeBtn(kModeFluency);
  remote_.onCapVideoDeviceChange(0);
  remote_.onDenoiseBtn(true);  // on camera 0: stays there
  // Back to camera 1, since Apply sends the shown camera alone; the denoise edit on camera 0 must
  // not turn up in what is sent.
  remote_.onCapVideoDeviceChange(1);
  remote_.onApplyBtn();
  ASSERT_EQ(commands_.videoSent.size(), 1u);
  const zvmodels::VideoParamObj& sent = commands_.videoSent[0];
  EXPECT_EQ(sent.nCapDevIndex, 1);
  EXPECT_EQ(sent.nFrameRate, 25);
  // The preset's own rate replaces the 395676 that came with the answer.
  EXPECT_EQ(sent.nBitrate, 658900);
  EXPECT_EQ(sent.nEncoderMode, kEncoderModeLocked);
  EXPECT_EQ(sent.videoModal, kModeFluency);
  EXPECT_EQ(sent.bDenoise, 0);
  EXPECT_EQ(sent.bDefCamera, 1);  // single-video rooms
  // One Apply sends both halves, the audio even though it was not edited.
  ASSERT_EQ(commands_.audioSent.size(), 1u);
  EXPECT_EQ(commands_.audioSent[0].nCapDevIndex, 1);
}

TEST_F(Remote, CustomModeSendsTheSlidersValues) {
  remote_.setDwDstUserID(kBob);
  remote_.OnVideoParamRep(kBob, 7, Video(1280));
  remote_.onFrameRateChange(20);
  // The slider counts in thousands: 300 is sent as 300000.
  remote_.onVideoBitRateChange(300);
  remote_.onApplyBtn();
  ASSERT_EQ(commands_.videoSent.size(), 1u);
  EXPECT_EQ(commands_.videoSent[0].nFrameRate, 20);
  EXPECT_EQ(commands_.videoSent[0].nBitrate, 300000);
  EXPECT_EQ(commands_.videoSent[0].nEncoderMode, kEncoderModeLocked);
}

TEST_F(Remote, ANegativeMicrophoneIsSentAsZero) {
  remote_.setDwDstUserID(kBob);
  zvmodels::RemoteAudioParamObj a = Audio();
  a.param.nCapDevIndex = -1;
  remote_.OnAudioParamRep(kBob, 7, a);
  // The menu marks no microphone for -1, yet Apply still sends a message, with the index raised to
  // 0.
  EXPECT_FALSE(remote_.microphones().selected);
  remote_.onApplyBtn();
  ASSERT_EQ(commands_.audioSent.size(), 1u);
  EXPECT_EQ(commands_.audioSent[0].nCapDevIndex, 0);
}

TEST_F(Remote, AudioResetRestoresTheAnswerAsItArrived) {
  remote_.setDwDstUserID(kBob);
  remote_.OnAudioParamRep(kBob, 7, Audio());
  remote_.onCapAudioDeviceChange(0);
  // Only one speaker was offered, so 5 lies outside the list; after the reset no trace of it may
  // remain.
  remote_.onAudioPlayDeviceChange(5);
  remote_.onMicroVolumeChange(3);
  remote_.setSwitch(AudioSwitch::kAEC, false);
  remote_.onAudioResetBtn();
  // Compares the whole parameter object with a fresh copy of the answer, so a field the reset
  // forgot would show.
  EXPECT_EQ(remote_.remoteAudioParam()->param, Audio().param);
  EXPECT_EQ(remote_.microphones().selected, 1);
}

TEST_F(Remote, FiftyCamerasAreCutToSix) {
  remote_.setDwDstUserID(kBob);
  remote_.OnVideoParamRep(kBob, 7, Video(1920, 50));
  // The cut is made on the answer itself, so position 40 is unreachable although the client sent
  // fifty cameras.
  EXPECT_EQ(remote_.cameras().entries.size(), kMaxRemoteCameras);
  remote_.onCapVideoDeviceChange(40);  // not offered: nothing changes
  EXPECT_EQ(remote_.selectCameraId(), 0);
}

TEST_F(Remote, NoCameraKeepsTheVideoControlsOffAndSendsNoVideo) {
  remote_.setDwDstUserID(kBob);
  remote_.OnAudioParamRep(kBob, 7, Audio());
  remote_.OnVideoParamRep(kBob, 7, Video(1280, 0));
  EXPECT_FALSE(remote_.videoControlsEnabled());
  // No camera is there to take the value, so the edit has to pass without effect.
  remote_.onFrameRateChange(20);
  remote_.onApplyBtn();
  EXPECT_EQ(commands_.audioSent.size(), 1u);
  EXPECT_TRUE(commands_.videoSent.empty());
}

TEST_F(Remote, TheDefaultCameraBoxMarksOnlyTheShownCamera) {
  // In a multi-video room the user picks the default camera; without this flag the sent camera is
  // marked as default, as the fluency test expects.
  store_.room.bEnableMultiVideo = 1;
  remote_.setDwDstUserID(kBob);
  zvmodels::RemoteVideoParamObj v = Video(1280);
  v.lsVideoParam[0].param.bDefCamera = 1;
  remote_.OnVideoParamRep(kBob, 7, v);
  EXPECT_TRUE(remote_.defaultCameraBoxVisible());
  remote_.onCapVideoDeviceChange(1);
  remote_.onSetDefaultCameraBtn(true);
  // Marking camera 1 clears the mark on camera 0, so there are never two defaults.
  EXPECT_EQ(remote_.remoteVideoParam()->lsVideoParam[0].param.bDefCamera, 0);
  EXPECT_EQ(remote_.remoteVideoParam()->lsVideoParam[1].param.bDefCamera, 1);
}

}  // namespace
}  // namespace zvsettings
