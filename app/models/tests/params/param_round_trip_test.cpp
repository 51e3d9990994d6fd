// Every record kind that crosses to an object and back: a generated record
// converted to a fresh object and back into a background record comes out
// equal to the original in every field that crosses, while the fields that
// do not cross keep the background's values. One-way conversions are
// checked against the generator's own second form of each text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <list>
#include <string>
#include <vector>

#include "app/models/guid_text.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/config_conversions.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/models/tests/log_capture.h"
#include "app/models/tests/params/record_gen.h"

namespace {

using zvmodels::testing::GenText;
using zvmodels::testing::LogCapture;
using zvmodels::testing::RecordGen;

// Rounds per test. Each round draws new records, so lists of different lengths and texts of
// different kinds come up over the run.
constexpr int kRounds = 150;

// Fills the reserved fields as well, although they do not cross to the object. The round trip
// needs the record and the background to hold their own values there to show that the background's
// survive.
VideoParam genVideo(RecordGen& g) {
  VideoParam r;
  r.nEncoderID = g.number<int32_t>();
  r.nEncoderMode = g.number<int32_t>();
  r.nFrameRate = g.number<int32_t>();
  r.nVBRQuality = g.number<int32_t>();
  r.nBitrate = g.number<int32_t>();
  r.nKeyFrameInterval = g.number<int32_t>();
  r.nCapDevIndex = g.number<int32_t>();
  r.nWidth = g.number<int32_t>();
  r.nHeigth = g.number<int32_t>();
  r.nVideoInput = g.number<int32_t>();
  r.nVideoStandand = g.number<int32_t>();
  r.bAutoAdjust = g.flag();
  r.bDenoise = g.flag();
  r.bShowSysTime = g.flag();
  r.bShowUserName = g.flag();
  r.bVSlip = g.flag();
  r.bDefCamera = g.flag();
  r.nReserved1 = g.number<int32_t>();
  r.nReserved2 = g.number<int32_t>();
  r.videoModal = g.number<int32_t>();
  return r;
}

AudioParam genAudio(RecordGen& g) {
  AudioParam r;
  r.nCapDevIndex = g.number<int32_t>();
  r.nPlayDevIndex = g.number<int32_t>();
  r.nCapInput = g.number<int32_t>();
  r.nCapVolume = g.number<int32_t>();
  r.nPlayVolume = g.number<int32_t>();
  r.bCapVolumeAutoAdjust = g.flag();
  r.nEncoderID = g.number<int32_t>();
  r.nAEC = g.number<int32_t>();
  r.nANS = g.number<int32_t>();
  r.nFEC = g.number<int32_t>();
  r.nAGC = g.number<int32_t>();
  r.nVAD = g.number<int32_t>();
  r.bAutoAdjust = g.flag();
  // Drawn as a full number and not as a flag, despite its prefix, so a conversion that reduced it
  // to 0 or 1 would fail the comparison.
  r.bAudioEngine = g.number<int32_t>();
  r.strLastCapDevName = g.text().utf8;
  r.strLastPlayDevName = g.text().utf8;
  return r;
}

// Goes through the fields by address, in two loops because a braced list of pointers needs a
// single type: the switches are uint8_t and the counts uint32_t. bEnableWEB is drawn too, since
// the tests check that it stays behind.
RoomConfig genRoomConfig(RecordGen& g) {
  RoomConfig r;
  for (uint8_t* flag : {&r.bEnableWB, &r.bEnableWEB, &r.bEnableApp, &r.bEnableMedia, &r.bEnableChat,
                        &r.bEnableFile, &r.bEnableVote, &r.bEnableAudio, &r.bEnableVideo, &r.bEnableMultiVideo,
                        &r.bEnableDualDisp, &r.bEnableAVMix, &r.bWndMode})
    *flag = g.flag();
  for (uint32_t* count : {&r.dwAudioBrdCount, &r.dwVideoBrdCount, &r.dwVideoRcvCountChair,
                          &r.dwVideoRcvCountAttender, &r.dwVideoWidth, &r.dwVideoHeight, &r.dwVideoBitrate,
                          &r.dwVideoFrameRate, &r.dwMediaBitrate})
    *count = g.number<uint32_t>();
  return r;
}

// The list may come out empty. It is sized first and then filled in place through the reference.
std::vector<std::string> genList(RecordGen& g) {
  std::vector<std::string> list(g.below(5));
  for (std::string& text : list) text = g.text().utf8;
  return list;
}

// Draws the fields that do not cross as well, such as strDeviceID and wEntranceSrvAppID, because
// the same function supplies both the record and the background whose values must remain.
ClientConfig genClientConfig(RecordGen& g) {
  ClientConfig r;
  r.strClientVersion = g.text().utf8;
  r.strGroupName = g.text().utf8;
  r.strProductName = g.text().utf8;
  r.strProductID = g.text().utf8;
  r.wFrontSrvAppID = g.number<uint16_t>();
  r.wEntranceSrvAppID = g.number<uint16_t>();
  r.wRoomAppID = g.number<uint16_t>();
  r.Series = g.number<int32_t>();
  r.ClientType = g.number<int32_t>();
  r.TerminalType = g.number<int32_t>();
  r.ClientCapa.nDownloadBitrate = g.number<int32_t>();
  r.ClientCapa.nClientMode = g.number<int32_t>();
  for (uint8_t* flag : {&r.bCameraVerticalMode, &r.bUseVirtualChannel, &r.bSupportScreenDevice,
                        &r.bShowUserListTree, &r.bOverlayNameOnLocal, &r.bOverlayNameOnRemote, &r.bDataFullMode})
    *flag = g.flag();
  r.nInitWndMode = g.number<int32_t>();
  r.nInitWndVideoRelayID = g.number<int32_t>();
  r.nInitWndDataActive = g.number<int32_t>();
  r.nMaxVideoSplitCount = g.number<int32_t>();
  r.edition = g.number<int32_t>();
  r.strAdConfigLink = g.text().utf8;
  r.lsDefServer = genList(g);
  // The value is drawn before the key, because an assignment evaluates its right side first. If a
  // key comes up twice the later value replaces the earlier one, so the map can hold fewer entries
  // than were drawn.
  for (size_t i = g.below(4); i > 0; --i) r.mapAppCustomParam[g.text().utf8] = g.text().utf8;
  r.config = genRoomConfig(g);
  r.strDeviceID = g.text().utf8;
  return r;
}

// Fills the login record completely, including the meeting fields and the last room name, which
// the round trip expects to stay with the background.
LoginParam genLogin(RecordGen& g) {
  LoginParam r;
  r.bSetServerAddr = g.flag();
  r.lsServerAddr = genList(g);
  r.strLastServerAddr = g.text().utf8;
  r.lsUserName = genList(g);
  r.strLastUserName = g.text().utf8;
  r.lsNickName = genList(g);
  r.strLastNickName = g.text().utf8;
  r.dwMeetingModel = g.number<int32_t>();
  r.bExitNormalOnMeetingRoom = g.flag();
  r.bMainSpeakerWhenException = g.flag();
  r.strLastLoginRoomName = g.text().utf8;
  r.strUserPassword = g.text().utf8;
  r.strRoomPassword = g.text().utf8;
  r.bLoginWithUnRegister = g.flag();
  r.bSaveUserPassword = g.flag();
  r.nUserLoginType = g.number<int32_t>();
  r.strLoginAddrLink = g.text().utf8;
  r.dwLoginRoomID = g.number<int32_t>();
  r.bAutoLogin = g.flag();
  r.bRunFromCmdLine = g.flag();
  r.strRunSeq = g.text().utf8;
  return r;
}

// Takes the array by reference so that N is its real size; a plain pointer would not compile. The
// text may use at most N - 1 bytes, which leaves room for the terminator.
template <size_t N>
void fillNarrow(RecordGen& g, char (&field)[N]) {
  const std::string text = g.textWithin(N - 1, N - 1).utf8;
  // Cleared before the copy, because only the text's own bytes are copied; the zero that follows
  // them ends the text.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

// The wide counterpart of fillNarrow. It uses the wide memory functions because they count
// characters and not bytes, so N and text.size() can be passed as they are.
template <size_t N>
void fillWide(RecordGen& g, wchar_t (&field)[N]) {
  // A code point takes at most four bytes in UTF-8, so 4 * N leaves the second limit as the one
  // that matters. That limit is N - 1 when the chance hits, which lets a text fill the field, and
  // otherwise at most 20: a field of 10 gets up to 9 characters, a field of 100 up to 20.
  const std::wstring text = g.textWithin(4 * N, g.chance(20) ? N - 1 : std::min<size_t>(N - 1, 20)).wide;
  std::wmemset(field, L'\0', N);
  std::wmemcpy(field, text.data(), text.size());
}

// The proxy texts live in fixed arrays and are drawn to fit them, which is why the round trip can
// demand that nothing is cut. strProxyAddr is drawn too, although it does not cross.
NetworkParam genNetwork(RecordGen& g) {
  NetworkParam r;
  r.bSetServerPort = g.flag();
  r.dwServerPort = g.number<int32_t>();
  r.bUserProxy = g.flag();
  r.Proxy.nProxyType = g.number<uint32_t>();
  fillNarrow(g, r.Proxy.szProxyHost);
  r.Proxy.wProxyPort = g.number<uint16_t>();
  fillNarrow(g, r.Proxy.szProxyUser);
  fillNarrow(g, r.Proxy.szProxyPassword);
  r.strProxyAddr = g.text().utf8;
  r.bEnableQos = g.flag();
  r.bPreferLoginIP = g.flag();
  r.bReuseUdpPort = g.flag();
  r.dwMTU = g.number<int32_t>();
  return r;
}

_GUID genGuid(RecordGen& g) {
  _GUID guid{};
  guid.Data1 = g.number<uint32_t>();
  guid.Data2 = g.number<uint16_t>();
  guid.Data3 = g.number<uint16_t>();
  for (auto& byte : guid.Data4) byte = g.number<uint8_t>();
  return guid;
}

// Starts from a zeroed record. The wide and narrow texts are drawn within the size of their own
// arrays, so a record made here holds only terminated texts.
WFILELISTITEM genFileItem(RecordGen& g) {
  WFILELISTITEM r{};
  r.guidItem = genGuid(g);
  r.guidParent = genGuid(g);
  fillWide(g, r.szDisplayName);
  fillWide(g, r.szFileName);
  fillWide(g, r.szFileExName);
  r.dwFileSize = g.number<uint32_t>();
  r.dwCheckCode = g.number<uint32_t>();
  r.dwCreatorID = g.number<uint32_t>();
  r.wFileType = g.number<uint16_t>();
  r.wFileWidth = g.number<uint16_t>();
  r.wFileHeight = g.number<uint16_t>();
  r.wSubFileCount = g.number<uint16_t>();
  fillWide(g, r.szFileUrl);
  r.wServerAppID = g.number<uint16_t>();
  fillNarrow(g, r.szServerAddrLink);
  return r;
}

// Builds the nested vote from the outside in: the item and option lists are sized first and then
// filled through references. A vote without items and an item without options are both possible
// and must survive the round trip.
CVoteInfo genVote(RecordGen& g) {
  CVoteInfo r;
  r.m_dwAllUserCount = g.number<uint32_t>();
  r.m_dwCreatorID = g.number<uint32_t>();
  r.m_dwVoteID = g.number<uint32_t>();
  r.m_strName = g.text().utf8;
  r.m_strDesc = g.text().utf8;
  r.m_nDura = g.number<int32_t>();
  r.m_bRemember = g.flag();
  r.m_lsItem.resize(g.below(4));
  for (CVoteInfo::Item& item : r.m_lsItem) {
    item.nType = g.number<int32_t>();
    item.strContent = g.text().utf8;
    item.lsOption.resize(g.below(5));
    for (CVoteInfo::Option& option : item.lsOption) {
      option.strText = g.text().utf8;
      option.dwSelectUserCount = g.number<uint32_t>();
    }
  }
  return r;
}

// A result may have no selections at all; it still has to keep its place in the list.
std::list<VoteItemResult> genResults(RecordGen& g) {
  std::list<VoteItemResult> results(g.below(4));
  for (VoteItemResult& result : results) {
    result.nItem = g.number<int32_t>();
    result.lsSel.resize(g.below(5));
    for (int32_t& sel : result.lsSel) sel = g.number<int32_t>();
  }
  return results;
}

// Fields of the file entry compared as the texts they hold (the arrays may
// differ after their terminators).
void expectSameFileItem(const WFILELISTITEM& a, const WFILELISTITEM& b) {
  EXPECT_TRUE(a.guidItem == b.guidItem);
  EXPECT_TRUE(a.guidParent == b.guidParent);
  EXPECT_EQ(std::wstring(a.szDisplayName), std::wstring(b.szDisplayName));
  EXPECT_EQ(std::wstring(a.szFileName), std::wstring(b.szFileName));
  EXPECT_EQ(std::wstring(a.szFileExName), std::wstring(b.szFileExName));
  EXPECT_EQ(std::wstring(a.szFileUrl), std::wstring(b.szFileUrl));
  EXPECT_EQ(std::string(a.szServerAddrLink), std::string(b.szServerAddrLink));
  EXPECT_EQ(a.dwFileSize, b.dwFileSize);
  EXPECT_EQ(a.dwCheckCode, b.dwCheckCode);
  EXPECT_EQ(a.dwCreatorID, b.dwCreatorID);
  EXPECT_EQ(a.wFileType, b.wFileType);
  EXPECT_EQ(a.wFileWidth, b.wFileWidth);
  EXPECT_EQ(a.wFileHeight, b.wFileHeight);
  EXPECT_EQ(a.wSubFileCount, b.wSubFileCount);
  EXPECT_EQ(a.wServerAppID, b.wServerAppID);
}

// Each block follows one pattern: draw a record and a background, convert the record to a fresh
// object, convert that object into the background, and compare. Where some fields do not cross,
// the expected result is the record with those fields taken from the background. The blocks share
// one generator, so adding a draw in one block shifts the values that later blocks receive.
TEST(ParamRoundTripTest, EveryRecordKindComesBackWithWhatCrossesAndKeepsWhatDoesNot) {
  RecordGen g(20261213);
  // Created before the first conversion so that it covers all rounds.
  LogCapture log;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    {
      const VideoParam record = genVideo(g);
      VideoParam back = genVideo(g);
      zvmodels::VideoParamObj obj;
      // Fatal on failure, since comparing the result of a failed conversion would only add noise.
      ASSERT_TRUE(zvmodels::videoParamToObj(&record, &obj));
      VideoParam expected = record;
      // Taken before the conversion writes into the background. Read afterwards, these lines would
      // accept whatever the conversion had put there.
      expected.nReserved1 = back.nReserved1;  // the record's own
      expected.nReserved2 = back.nReserved2;
      ASSERT_TRUE(zvmodels::videoParamFromObj(&obj, &back));
      EXPECT_EQ(back, expected);
    }
    {
      const AudioParam record = genAudio(g);
      AudioParam back = genAudio(g);
      zvmodels::AudioParamObj obj;
      ASSERT_TRUE(zvmodels::audioParamToObj(&record, &obj));
      ASSERT_TRUE(zvmodels::audioParamFromObj(&obj, &back));
      // No field is set aside for the audio record: each one crosses, so the background must be
      // overwritten completely.
      EXPECT_EQ(back, record);
    }
    {
      CaptionParam record{g.text().utf8, g.number<int32_t>(), g.number<int32_t>(), g.number<int32_t>()};
      // The numbers of the background are fixed, and each must give way to the record's.
      CaptionParam back{g.text().utf8, 1, 2, 3};
      zvmodels::CaptionParamObj obj;
      ASSERT_TRUE(zvmodels::captionParamToObj(&record, &obj));
      ASSERT_TRUE(zvmodels::captionParamFromObj(&obj, &back));
      EXPECT_EQ(back, record);
    }
    {
      const ClientConfig record = genClientConfig(g);
      ClientConfig back = genClientConfig(g);
      back.lsDefServer.clear();  // callers pass fresh lists and maps: L2 appends
      back.mapAppCustomParam.clear();
      zvmodels::ClientConfigObj obj;
      ASSERT_TRUE(zvmodels::clientConfigToObj(&record, &obj));
      // The edition travels one way only: it reaches the object, but on the way back the record
      // keeps its own, as the expected value below states.
      EXPECT_EQ(obj.edition, record.edition);
      ClientConfig expected = record;
      // These five fields stay with the receiving record. The last one sits inside the nested room
      // configuration, so the rule has to hold for the nested conversion too.
      expected.wEntranceSrvAppID = back.wEntranceSrvAppID;
      expected.bCameraVerticalMode = back.bCameraVerticalMode;
      expected.strDeviceID = back.strDeviceID;
      expected.edition = back.edition;
      expected.config.bEnableWEB = back.config.bEnableWEB;
      ASSERT_TRUE(zvmodels::clientConfigFromObj(&obj, &back));
      EXPECT_EQ(back, expected);
    }
    {
      const LoginParam record = genLogin(g);
      LoginParam back = genLogin(g);
      // The three lists are emptied so that the expected lists are the record's alone, with no
      // background entries among them.
      back.lsServerAddr.clear();
      back.lsUserName.clear();
      back.lsNickName.clear();
      zvmodels::LoginParamObj obj;
      ASSERT_TRUE(zvmodels::loginParamToObj(&record, &obj));
      LoginParam expected = record;
      // Four fields stay behind here. This is a different set from the one copyFrom leaves out:
      // bAutoLogin and bSaveUserPassword, for example, do cross between record and object.
      expected.dwMeetingModel = back.dwMeetingModel;
      expected.bExitNormalOnMeetingRoom = back.bExitNormalOnMeetingRoom;
      expected.bMainSpeakerWhenException = back.bMainSpeakerWhenException;
      expected.strLastLoginRoomName = back.strLastLoginRoomName;
      ASSERT_TRUE(zvmodels::loginParamFromObj(&obj, &back));
      EXPECT_EQ(back, expected);
    }
    {
      const NetworkParam record = genNetwork(g);
      NetworkParam back = genNetwork(g);
      zvmodels::NetworkParamObj obj;
      ASSERT_TRUE(zvmodels::networkParamToObj(&record, &obj));
      NetworkParam expected = record;
      expected.strProxyAddr = back.strProxyAddr;
      // Starts as true, so the false checked below must have been written by the conversion. False
      // is the right answer because the proxy texts were drawn to fit their arrays.
      bool cut = true;
      ASSERT_TRUE(zvmodels::networkParamFromObj(&obj, &back, &cut));
      EXPECT_FALSE(cut);
      EXPECT_EQ(back, expected);
    }
    {
      const WFILELISTITEM record = genFileItem(g);
      WFILELISTITEM back;
      std::memset(&back, 0xAB, sizeof back);  // the writers must not rely on a zeroed record
      zvmodels::FileListItemObj obj;
      ASSERT_TRUE(zvmodels::fileListItemToObj(&record, &obj));
      ASSERT_TRUE(zvmodels::fileListItemFromObj(&obj, &back));
      // Compared field by field through the helper: the bytes after each terminator may still hold
      // the 0xAB filling, so comparing the raw memory would fail on equal texts.
      expectSameFileItem(back, record);
    }
    {
      const CVoteInfo record = genVote(g);
      CVoteInfo back;
      zvmodels::VoteInfoObj obj;
      ASSERT_TRUE(zvmodels::voteInfoToObj(&record, &obj));
      // The count goes from unsigned 32 bits to signed 64 bits, so 4294967295 must arrive as that
      // number and not as -1.
      EXPECT_EQ(obj.allUserCount, static_cast<int64_t>(record.m_dwAllUserCount));
      ASSERT_TRUE(zvmodels::voteInfoFromObj(&obj, &back));
      // Compared member by member, because the user count is expected to differ from the record
      // and a comparison of the whole vote would fail.
      EXPECT_EQ(back.m_dwCreatorID, record.m_dwCreatorID);
      EXPECT_EQ(back.m_dwVoteID, record.m_dwVoteID);
      EXPECT_EQ(back.m_strName, record.m_strName);
      EXPECT_EQ(back.m_strDesc, record.m_strDesc);
      EXPECT_EQ(back.m_nDura, record.m_nDura);
      EXPECT_EQ(back.m_bRemember, record.m_bRemember);
      EXPECT_EQ(back.m_lsItem, record.m_lsItem);
      EXPECT_EQ(back.m_dwAllUserCount, CVoteInfo().m_dwAllUserCount);  // the server's count stays out
    }
    {
      const std::list<VoteItemResult> record = genResults(g);
      std::vector<zvmodels::VoteResultItemObj> objs;
      // Starts empty, so the result must hold exactly the record's entries in the same order,
      // including results without selections.
      std::list<VoteItemResult> back;
      ASSERT_TRUE(zvmodels::voteResultListToArray(&record, &objs));
      ASSERT_TRUE(zvmodels::voteResultArrayToList(&objs, &back));
      EXPECT_EQ(back, record);
    }
  }
  // Checked once after the last round, so a failure here does not tell which round or record kind
  // wrote the message.
  EXPECT_EQ(log.Count(), 0u) << "a clean round trip logs nothing";
}

// Tests the room configuration on its own, where bEnableWEB is the one field that stays with the
// receiver. The client configuration test covers the same rule only through the nested member.
TEST(ParamRoundTripTest, RoomConfigCarriesEveryFieldButWebSharingAndWidensCounts) {
  RecordGen g(7);
  for (int round = 0; round < kRounds; ++round) {
    const RoomConfig record = genRoomConfig(g);
    zvmodels::RoomConfigObj obj;
    ASSERT_TRUE(zvmodels::roomConfigToObj(&record, &obj));
    // Counts from 2147483648 upwards have their top bit set. Extended as signed numbers they would
    // turn negative, and this comparison would fail.
    EXPECT_EQ(obj.dwVideoWidth, record.dwVideoWidth);  // unsigned, never sign-extended
    // The object is fresh and the conversion leaves this switch alone, so it reads 0 even when the
    // record has 1.
    EXPECT_EQ(obj.bEnableWEB, 0);
    RoomConfig back = genRoomConfig(g);
    RoomConfig expected = record;
    expected.bEnableWEB = back.bEnableWEB;
    ASSERT_TRUE(zvmodels::roomConfigFromObj(&obj, &back));
    EXPECT_EQ(back, expected);
  }
}

// Covers the direction from object to record only. The object is filled by position, while the
// expected record is built from the object's named fields, so the order in that last list must
// match the member order of CameraParam.
TEST(ParamRoundTripTest, CameraSettingsReachTheRecordField_ByField) {
  RecordGen g(11);
  for (int round = 0; round < kRounds; ++round) {
    zvmodels::CameraParamObj obj{g.number<int32_t>(), g.number<int32_t>(), g.number<int32_t>(),
                                 g.number<int32_t>(), g.number<int32_t>()};
    CameraParam record;
    ASSERT_TRUE(zvmodels::cameraParamFromObj(&obj, &record));
    EXPECT_EQ(record, (CameraParam{obj.nDevIndex, obj.nCameraType, obj.nControlPort, obj.nBaudRate, obj.nAddrCode}));
  }
}

// The remote records only come in: each wide text must arrive as the UTF-8
// of the same code points.
TEST(ParamRoundTripTest, RemoteRecordsArriveWithEveryCameraInputAndDeviceName) {
  RecordGen g(23);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    RemoteVideoParam video;
    video.nMaxWidth = g.number<int32_t>();
    video.nMaxHeight = g.number<int32_t>();
    video.nMaxQuality = g.number<int32_t>();
    video.nMaxBitrate = g.number<int32_t>();
    video.nMaxFrameRate = g.number<int32_t>();
    video.nIndexCur = g.number<int32_t>();
    video.bEnableQos = g.flag();
    std::vector<std::string> devices;
    std::vector<std::vector<std::string>> inputs;
    for (size_t i = g.below(4); i > 0; --i) {
      RemoteVideoParamItem item;
      item.param = genVideo(g);
      const GenText device = g.text();
      item.strCapDevice = device.wide;
      devices.push_back(device.utf8);
      // Added before the inputs are drawn, so that a camera without inputs still has an entry and
      // inputs stays in step with devices.
      inputs.emplace_back();
      for (size_t k = g.below(4); k > 0; --k) {
        const GenText input = g.text();
        item.lsVideoInput.push_back(input.wide);
        inputs.back().push_back(input.utf8);
      }
      video.lsVideoParam.push_back(item);
    }
    zvmodels::RemoteVideoParamObj obj;
    obj.lsVideoParam.resize(7);  // replaced, not added to
    ASSERT_TRUE(zvmodels::remoteVideoParamToObj(&video, &obj));
    EXPECT_EQ(obj.nMaxVideoWidth, video.nMaxWidth);
    EXPECT_EQ(obj.nMaxVideoHeight, video.nMaxHeight);
    EXPECT_EQ(obj.nMaxQuality, video.nMaxQuality);
    EXPECT_EQ(obj.nMaxBitrate, video.nMaxBitrate);
    EXPECT_EQ(obj.nMaxFrameRate, video.nMaxFrameRate);
    EXPECT_EQ(obj.nIndexCur, video.nIndexCur);
    EXPECT_EQ(obj.bEnableQos, video.bEnableQos);
    // Fatal on failure, because the loop below uses the same index for the object's cameras, the
    // device names and the input lists.
    ASSERT_EQ(obj.lsVideoParam.size(), video.lsVideoParam.size());
    size_t i = 0;
    for (const RemoteVideoParamItem& item : video.lsVideoParam) {
      // Starts as a copy of the original because videoParamFromObj leaves the reserved fields
      // alone; in a fresh record they would not match.
      VideoParam param = item.param;
      ASSERT_TRUE(zvmodels::videoParamFromObj(&obj.lsVideoParam[i].param, &param));
      EXPECT_EQ(param, item.param);
      EXPECT_EQ(obj.lsVideoParam[i].szCapDevice, devices[i]);
      EXPECT_EQ(obj.lsVideoParam[i].lsInput, inputs[i]);  // empty inputs keep their place
      ++i;
    }

    RemoteAudioParam audio;
    audio.param = genAudio(g);
    std::vector<std::string> play;
    std::vector<std::string> cap;
    for (size_t k = g.below(5); k > 0; --k) {
      const GenText name = g.text();
      audio.lsPlayDevice.push_back(name.wide);
      // Only names with text are expected, unlike camera inputs, where an empty one keeps its
      // place. Names "A", "" and "B" must arrive as the two entries "A" and "B".
      if (!name.utf8.empty()) play.push_back(name.utf8);  // empty names are dropped
    }
    for (size_t k = g.below(5); k > 0; --k) {
      const GenText name = g.text();
      audio.lsCapDevice.push_back(name.wide);
      if (!name.utf8.empty()) cap.push_back(name.utf8);
    }
    zvmodels::RemoteAudioParamObj audio_obj;
    // An entry left over from earlier use must disappear, even in a round where no playback device
    // was drawn and the expected list is empty.
    audio_obj.lsPlayDevice = {"stale"};
    ASSERT_TRUE(zvmodels::remoteAudioParamToObj(&audio, &audio_obj));
    // A fresh record is enough here, unlike for the video settings, because each audio field
    // crosses and none has to be supplied beforehand.
    AudioParam audio_back;
    ASSERT_TRUE(zvmodels::audioParamFromObj(&audio_obj.param, &audio_back));
    EXPECT_EQ(audio_back, audio.param);
    EXPECT_EQ(audio_obj.lsPlayDevice, play);
    EXPECT_EQ(audio_obj.lsCapDevice, cap);
  }
}

}  // namespace
