// The data objects' own behaviour: equality of video settings, the login
// object's partial copy, the remote objects' deep copies, the start values
// the windows rely on, and the condition holder's ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/models/params/config_conversions.h"
#include "app/models/params/config_objs.h"
#include "app/models/params/media_param_objs.h"
#include "app/models/params/owned_condition.h"
#include "app/models/params/remote_param_objs.h"
#include "app/models/params/vote_objs.h"

namespace {

using zvmodels::VideoParamObj;

// Works through a table of single changes: each row alters one field of a fresh object, and that
// alone must make the two objects unequal, asked from both sides. The checks before the loop
// settle the plain cases: an object equals itself, two separately built fresh objects are equal,
// and a null argument counts as unequal.
TEST(VideoParamObjTest, EqualUntilAnySingleSettingDiffers) {
  // Each value must differ from the field's start value, or the changed object would still equal
  // the fresh one and the row would fail. The name is kept beside the change only to label a
  // failure. A setting newly added to the comparison needs its own row, because nothing else here
  // would notice it being left out.
  const std::vector<std::pair<const char*, std::function<void(VideoParamObj&)>>> changes = {
      {"nEncoderID", [](VideoParamObj& v) { v.nEncoderID = 1; }},
      {"nEncoderMode", [](VideoParamObj& v) { v.nEncoderMode = -1; }},
      {"nFrameRate", [](VideoParamObj& v) { v.nFrameRate = 25; }},
      {"nVBRQuality", [](VideoParamObj& v) { v.nVBRQuality = 80; }},
      {"nBitrate", [](VideoParamObj& v) { v.nBitrate = 512; }},
      {"nKeyFrameInterval", [](VideoParamObj& v) { v.nKeyFrameInterval = 10; }},
      {"nCapDevIndex", [](VideoParamObj& v) { v.nCapDevIndex = 2; }},
      {"nWidth", [](VideoParamObj& v) { v.nWidth = 640; }},
      {"nHeigth", [](VideoParamObj& v) { v.nHeigth = 480; }},
      {"nVideoInput", [](VideoParamObj& v) { v.nVideoInput = 1; }},
      {"nVideoStandand", [](VideoParamObj& v) { v.nVideoStandand = 3; }},
      {"bAutoAdjust", [](VideoParamObj& v) { v.bAutoAdjust = 1; }},
      {"bDenoise", [](VideoParamObj& v) { v.bDenoise = 1; }},
      {"bShowSysTime", [](VideoParamObj& v) { v.bShowSysTime = 1; }},
      {"bShowUserName", [](VideoParamObj& v) { v.bShowUserName = 1; }},
      {"bVSlip", [](VideoParamObj& v) { v.bVSlip = 1; }},
      {"bDefCamera", [](VideoParamObj& v) { v.bDefCamera = 1; }},
      {"videoModal", [](VideoParamObj& v) { v.videoModal = 2; }},
  };
  const VideoParamObj fresh;
  EXPECT_TRUE(fresh.isEqual(&fresh));
  EXPECT_TRUE(VideoParamObj().isEqual(&fresh));
  EXPECT_FALSE(fresh.isEqual(nullptr));
  for (const auto& [name, change] : changes) {
    VideoParamObj changed;
    change(changed);
    EXPECT_FALSE(fresh.isEqual(&changed)) << name;
    EXPECT_FALSE(changed.isEqual(&fresh)) << name;
    // Copied after the change, so both sides hold the new value, for example 640 against 640 for
    // nWidth. This shows that isEqual compares the two objects with each other and not with the
    // start values.
    VideoParamObj same = changed;
    EXPECT_TRUE(changed.isEqual(&same)) << name;
  }
}

TEST(ConfigObjsTest, StartValuesAreTheOnesTheWindowsExpect) {
  const zvmodels::ClientConfigObj client;
  EXPECT_EQ(client.edition, 1);
  // The nested objects are compared with value-initialised ones, so this pins that the outer
  // object adds no values of its own to them, not what their start values are.
  EXPECT_EQ(client.ClientCapa, zvmodels::ClientCapabilityObj{});
  EXPECT_EQ(client.config, zvmodels::RoomConfigObj{});
  EXPECT_TRUE(client.lsDefServer.empty());
  EXPECT_TRUE(client.mapAppCustomParam.empty());
  EXPECT_EQ(client.config.dwMediaBitrate, 0u);
  const zvmodels::VoteResultItemObj result;
  // An index of -1 keeps a result that has not been filled in apart from one that holds index 0.
  EXPECT_EQ(result.itemIndex, -1);
  const zvmodels::VideoOSDParamObj osd;
  EXPECT_EQ(osd.DateTime, zvmodels::OSDSettingObj{});
  EXPECT_EQ(osd.UserName, zvmodels::OSDSettingObj{});
}

// Custom parameters are merged, never emptied: the object keeps the ones it
// had, and the record keeps its value for a key it already holds.
TEST(ConfigObjsTest, CustomParametersMergeInBothDirections) {
  // The keys cover the three cases: "a" is only in the record, "b" is in both, and "c" is only in
  // the object.
  ClientConfig record;
  record.mapAppCustomParam = {{"a", "record-a"}, {"b", "record-b"}};
  zvmodels::ClientConfigObj obj;
  obj.mapAppCustomParam = {{"b", "obj-b"}, {"c", "obj-c"}};
  ASSERT_TRUE(zvmodels::clientConfigToObj(&record, &obj));
  // Towards the object the incoming value wins: "b" becomes "record-b", while "c" survives because
  // the record has nothing for it.
  EXPECT_EQ(obj.mapAppCustomParam,
            (std::map<std::string, std::string>{{"a", "record-a"}, {"b", "record-b"}, {"c", "obj-c"}}));

  ClientConfig back;
  // Towards the record the rule is reversed. The object now carries "record-a" for "a", but the
  // record already holds that key and keeps "kept"; only the missing keys "b" and "c" are added.
  back.mapAppCustomParam = {{"a", "kept"}};
  ASSERT_TRUE(zvmodels::clientConfigFromObj(&obj, &back));
  EXPECT_EQ(back.mapAppCustomParam,
            (std::map<std::string, std::string>{{"a", "kept"}, {"b", "record-b"}, {"c", "obj-c"}}));
}

// Puts the tag into the texts and the flag into the switches, so that after a copy each of these
// shows which side it came from. Two objects built with the same tag and flag are equal, which the
// null case below relies on.
zvmodels::LoginParamObj filledLogin(const std::string& tag, uint8_t flag) {
  zvmodels::LoginParamObj login;
  login.bSetServerAddr = flag;
  login.lsServerAddr = {tag + "-server"};
  login.strLastServerAddr = tag + "-last-server";
  login.lsUserName = {tag + "-user-a", tag + "-user-b"};
  login.lsNickName = {tag + "-nick"};
  login.strLastUserName = tag + "-last-user";
  login.strLastNickName = tag + "-last-nick";
  login.strUserPassword = tag + "-pwd";
  login.strRoomPassword = tag + "-room-pwd";
  login.bLoginWithUnRegister = flag;
  login.bSaveUserPassword = flag;
  login.nUserLoginType = flag * 3;
  login.strLoginAddrLink = tag + "-link";
  // The base is 2 to the power of 32, so the number does not fit in 32 bits. With flag 1 it is
  // 4294967297, and a copy through a 32-bit value would arrive as 1.
  login.dwLoginRoomID = 0x100000000ull + flag;
  login.bAutoLogin = flag;
  login.bRunFromCmdLine = flag;
  login.strRunSeq = tag + "-seq";
  // The same nonzero value on both sides, so that a reset to 0 can be told from a value that was
  // copied or kept.
  login.dwMeetingModel = 77;
  login.strLastLoginRoomName = tag + "-room";
  login.bExitNormalOnMeetingRoom = flag;
  login.bMainSpeakerWhenException = flag;
  return login;
}

TEST(LoginParamObjTest, CopyFromTakesTheLoginButKeepsTheReceiversOwnSwitches) {
  // The source has its switches at 1 and the target at 0, so a copied switch reads 1 and a kept
  // one reads 0.
  const zvmodels::LoginParamObj source = filledLogin("src", 1);
  zvmodels::LoginParamObj target = filledLogin("dst", 0);
  target.copyFrom(&source);

  // Starts from the source and then undoes what copyFrom must not carry over. The meeting model
  // ends at 0, which is neither the source's nor the target's 77. bLoginWithUnRegister is not in
  // the list below, so it is expected to be copied as 1.
  zvmodels::LoginParamObj expected = source;
  expected.dwMeetingModel = 0;
  // The braced list compiles only while the listed members share one type, so a switch of another
  // type has to be set on its own line.
  for (auto member : {&zvmodels::LoginParamObj::bSetServerAddr, &zvmodels::LoginParamObj::bSaveUserPassword,
                      &zvmodels::LoginParamObj::bAutoLogin, &zvmodels::LoginParamObj::bRunFromCmdLine,
                      &zvmodels::LoginParamObj::bExitNormalOnMeetingRoom,
                      &zvmodels::LoginParamObj::bMainSpeakerWhenException})
    expected.*member = 0;
  EXPECT_EQ(target, expected);

  // Nothing is shared with the source afterwards.
  target.lsUserName.push_back("added");
  target.strLastNickName += "-changed";
  EXPECT_EQ(source.lsUserName.size(), 2u);
  EXPECT_EQ(source.strLastNickName, "src-last-nick");

  // No source: nothing changes (not even the meeting model).
  zvmodels::LoginParamObj untouched = filledLogin("x", 1);
  // The meeting model is 77 on both sides of the comparison, so copyFrom has to test for null
  // before it resets anything.
  untouched.copyFrom(nullptr);
  EXPECT_EQ(untouched, filledLogin("x", 1));

  // Built from a source: that copy on top of a fresh object.
  const zvmodels::LoginParamObj built(&source);
  zvmodels::LoginParamObj fresh_copy;
  fresh_copy.copyFrom(&source);
  EXPECT_EQ(built, fresh_copy);
  // The source has 1 here. The built object keeps the 0 of a fresh object, just as an existing
  // receiver keeps its own switch.
  EXPECT_EQ(built.bSaveUserPassword, 0);
}

TEST(RemoteParamObjTest, AudioCopyIsIndependentOfTheOriginal) {
  zvmodels::RemoteAudioParamObj original;
  original.param.nCapVolume = 80;
  original.param.strLastCapDevName = "USB mic";
  original.lsPlayDevice = {"Speakers", "HDMI"};
  original.lsCapDevice = {"USB mic"};
  const zvmodels::RemoteAudioParamObj before = original;

  zvmodels::RemoteAudioParamObj copy = original.copy();
  EXPECT_EQ(copy, original);
  // The edits reach different depths: a number, one character inside a text, one element inside a
  // list, and a whole list. Storage shared at any of these would alter the original and break the
  // comparison with the snapshot.
  copy.param.nCapVolume = 10;
  copy.param.strLastCapDevName[0] = 'X';
  copy.lsPlayDevice[1] += " 2";
  copy.lsCapDevice.clear();
  EXPECT_EQ(original, before);
}

TEST(RemoteParamObjTest, VideoCopyKeepsEveryCameraInOrderWithItsOwnSettings) {
  zvmodels::RemoteVideoParamObj original;
  original.nMaxVideoWidth = 1920;
  original.nIndexCur = 1;
  original.bEnableQos = 1;
  // The two cameras differ in width (640 and 1280), videoModal (3 and 4) and name (cam0 and cam1),
  // so a swapped or repeated camera would show.
  for (int camera = 0; camera < 2; ++camera) {
    zvmodels::RemoteVideoParamItemObj item;
    item.param.nWidth = 640 * (camera + 1);
    item.param.videoModal = 3 + camera;  // carried too: sent back, it must not change
    item.szCapDevice = "cam" + std::to_string(camera);
    item.lsInput = {"in-a", "", "in-c"};
    original.lsVideoParam.push_back(item);
  }
  const zvmodels::RemoteVideoParamObj before = original;

  zvmodels::RemoteVideoParamObj copy = original.copy();
  // Fatal on failure, because the lines below index both cameras.
  ASSERT_EQ(copy, original);
  EXPECT_EQ(copy.lsVideoParam[0].szCapDevice, "cam0");
  EXPECT_EQ(copy.lsVideoParam[1].param.videoModal, 4);
  copy.lsVideoParam[0].param.nWidth = 1;
  copy.lsVideoParam[1].lsInput.push_back("in-d");
  copy.lsVideoParam[1].szCapDevice.clear();
  // Removed last, since the two edits before it still need the second camera.
  copy.lsVideoParam.pop_back();
  EXPECT_EQ(original, before);
}

TEST(OwnedConditionTest, RecordPointsIntoOwnedZeroedBuffersThatSurviveAMove) {
  zvmodels::OwnedCondition held;
  EXPECT_STREQ(held.record().property, "");
  EXPECT_STREQ(held.record().value, "");
  // strcpy does not check the size, so the text and its terminator must fit the buffer; "linux"
  // takes six bytes.
  std::strcpy(held.propertyBuffer(), "os");
  std::strcpy(held.valueBuffer(), "linux");
  // The record holds pointers, so this copy remembers the buffer addresses from before the move
  // and not the texts themselves.
  const Condition before = held.record();

  std::vector<zvmodels::OwnedCondition> list;
  list.push_back(std::move(held));
  list.emplace_back();
  list.emplace_back();  // grows: the buffers stay where they are
  const Condition after = list[0].record();
  // Compares addresses, not contents: the buffers must be the same ones after the holder was moved
  // into the vector and the vector grew. A holder that kept its texts inside itself would give new
  // addresses here.
  EXPECT_EQ(after.property, before.property);
  EXPECT_EQ(after.value, before.value);
  EXPECT_STREQ(after.value, "linux");
}

}  // namespace
