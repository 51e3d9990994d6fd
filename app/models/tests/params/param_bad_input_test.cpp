// What the conversions do with input they must not trust: missing objects
// and records, proxy and file-entry arrays without a terminator, texts wider
// than their fields, condition texts past their buffers, numbers past 32
// bits, GUID texts that are no GUIDs, device names that do not decode.
// Refusal or a logged cut, never a crash or a read or write out of bounds
// (the sanitizer builds check the bounds).
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "app/models/guid_text.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/config_conversions.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/models/tests/log_capture.h"

namespace {

using zvmodels::testing::LogCapture;

const std::string kClef = "\xF0\x9D\x84\x9E";  // one character, four bytes

// Calls `convert` with the source, the target or both missing: always
// refused with a line in the log.
template <typename Source, typename Target, typename Convert>
std::function<void()> nilCase(Convert convert) {
  // The conversion is captured by value because the returned function runs after nilCase has
  // ended.
  return [convert] {
    Source source{};
    Target target{};
    LogCapture log;
    EXPECT_FALSE(convert(nullptr, &target));
    EXPECT_FALSE(convert(&source, nullptr));
    EXPECT_FALSE(convert(nullptr, nullptr));
    // One line for each of the three calls, also when both pointers are missing.
    EXPECT_EQ(log.Count(), 3u);
  };
}

TEST(ParamBadInputTest, MissingSourceOrTargetIsRefusedAndLogged) {
  using namespace zvmodels;
  // Source and target types are spelled out because nilCase cannot deduce them from the
  // conversion. networkParamFromObj is wrapped in a lambda since it has a third parameter, and a
  // default argument does not apply when a function is called through a pointer. A new conversion
  // is covered by adding a row.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"videoParamToObj", nilCase<VideoParam, VideoParamObj>(videoParamToObj)},
      {"videoParamFromObj", nilCase<VideoParamObj, VideoParam>(videoParamFromObj)},
      {"audioParamToObj", nilCase<AudioParam, AudioParamObj>(audioParamToObj)},
      {"audioParamFromObj", nilCase<AudioParamObj, AudioParam>(audioParamFromObj)},
      {"cameraParamFromObj", nilCase<CameraParamObj, CameraParam>(cameraParamFromObj)},
      {"remoteVideoParamToObj", nilCase<RemoteVideoParam, RemoteVideoParamObj>(remoteVideoParamToObj)},
      {"remoteAudioParamToObj", nilCase<RemoteAudioParam, RemoteAudioParamObj>(remoteAudioParamToObj)},
      {"captionParamToObj", nilCase<CaptionParam, CaptionParamObj>(captionParamToObj)},
      {"captionParamFromObj", nilCase<CaptionParamObj, CaptionParam>(captionParamFromObj)},
      {"roomConfigToObj", nilCase<RoomConfig, RoomConfigObj>(roomConfigToObj)},
      {"roomConfigFromObj", nilCase<RoomConfigObj, RoomConfig>(roomConfigFromObj)},
      {"clientConfigToObj", nilCase<ClientConfig, ClientConfigObj>(clientConfigToObj)},
      {"clientConfigFromObj", nilCase<ClientConfigObj, ClientConfig>(clientConfigFromObj)},
      {"loginParamToObj", nilCase<LoginParam, LoginParamObj>(loginParamToObj)},
      {"loginParamFromObj", nilCase<LoginParamObj, LoginParam>(loginParamFromObj)},
      {"networkParamToObj", nilCase<NetworkParam, NetworkParamObj>(networkParamToObj)},
      {"networkParamFromObj",
       nilCase<NetworkParamObj, NetworkParam>(
           [](const NetworkParamObj* o, NetworkParam* r) { return networkParamFromObj(o, r); })},
      {"conditionFromObj", nilCase<FeatureConfigCondition, OwnedCondition>(conditionFromObj)},
      {"fileListItemToObj", nilCase<WFILELISTITEM, FileListItemObj>(fileListItemToObj)},
      {"fileListItemFromObj", nilCase<FileListItemObj, WFILELISTITEM>(fileListItemFromObj)},
      {"voteOptionToObj", nilCase<CVoteInfo::Option, VoteOptionObj>(voteOptionToObj)},
      {"voteOptionFromObj", nilCase<VoteOptionObj, CVoteInfo::Option>(voteOptionFromObj)},
      {"voteItemToObj", nilCase<CVoteInfo::Item, VoteItemObj>(voteItemToObj)},
      {"voteItemFromObj", nilCase<VoteItemObj, CVoteInfo::Item>(voteItemFromObj)},
      {"voteInfoToObj", nilCase<CVoteInfo, VoteInfoObj>(voteInfoToObj)},
      {"voteInfoFromObj", nilCase<VoteInfoObj, CVoteInfo>(voteInfoFromObj)},
      {"voteResultItemToObj", nilCase<VoteItemResult, VoteResultItemObj>(voteResultItemToObj)},
      {"voteResultItemFromObj", nilCase<VoteResultItemObj, VoteItemResult>(voteResultItemFromObj)},
      {"voteResultListToArray",
       nilCase<std::list<VoteItemResult>, std::vector<VoteResultItemObj>>(voteResultListToArray)},
      {"voteResultArrayToList",
       nilCase<std::vector<VoteResultItemObj>, std::list<VoteItemResult>>(voteResultArrayToList)},
  };
  for (const auto& [name, run] : cases) {
    // All rows fail at the same lines inside nilCase, so the trace is what names the conversion.
    SCOPED_TRACE(name);
    run();
  }
}

// Reading the settings, changing one and writing them into a fresh record
// (as the configuration adaptor does) keeps the stored proxy.
TEST(ParamBadInputTest, NetworkReadModifyWriteKeepsTheProxy) {
  NetworkParam stored;
  stored.bUserProxy = 1;
  stored.Proxy.nProxyType = 0x4003;
  std::strcpy(stored.Proxy.szProxyHost, "192.168.10.20");
  stored.Proxy.wProxyPort = 1080;
  std::strcpy(stored.Proxy.szProxyUser, "proxy-user");
  std::strcpy(stored.Proxy.szProxyPassword, "s3cret");
  stored.dwMTU = 1400;

  zvmodels::NetworkParamObj obj;
  ASSERT_TRUE(zvmodels::networkParamToObj(&stored, &obj));
  obj.dwMTU = 1200;
  // Starts zeroed, so a setting that did not travel through the object would be missing from the
  // result.
  NetworkParam written{};
  ASSERT_TRUE(zvmodels::networkParamFromObj(&obj, &written));

  // Comparing whole records catches a lost proxy field as well as an unintended change; the MTU
  // going from 1400 to 1200 is the one difference allowed.
  NetworkParam expected = stored;
  expected.dwMTU = 1200;
  EXPECT_EQ(written, expected);
}

TEST(ParamBadInputTest, ProxyTextsAreCutToTheirFieldsAtACharacterAndTheCutReported) {
  struct Case {
    const char* what;
    std::string host, user;
    std::string want_host, want_user;
    bool cut;
  };
  // One byte less than the 32-byte host field and the 64-byte user field, which leaves room for
  // the terminator.
  const std::string a31(31, 'a'), a63(63, 'u');
  // In the third row 29 bytes plus the four-byte character make 33, but only 31 fit. The two free
  // bytes cannot hold a part of the character, so the text ends at 29. The user name works the
  // same way: 61 plus 4 is 65, and 61 remain.
  const std::vector<Case> cases = {
      {"exact widths", a31, a63, a31, a63, false},
      {"one byte over", a31 + "b", a63 + "v", a31, a63, true},
      {"four-byte character across the end", std::string(29, 'a') + kClef, std::string(61, 'u') + kClef,
       std::string(29, 'a'), std::string(61, 'u'), true},
      {"far over", std::string(500, 'h'), std::string(5000, 'u'), std::string(31, 'h'), a63, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    zvmodels::NetworkParamObj obj;
    obj.Proxy.strProxyIP = c.host;
    obj.Proxy.strUserName = c.user;
    NetworkParam record;
    std::memset(&record.Proxy, 0x5A, sizeof record.Proxy);  // old contents must not survive past the text
    // Starts as the opposite of the expected answer, so the check fails if the conversion does not
    // set the flag, also in the row where nothing is cut.
    bool cut = !c.cut;
    ASSERT_TRUE(zvmodels::networkParamFromObj(&obj, &record, &cut));
    EXPECT_EQ(cut, c.cut);
    // The length search is limited to the field size, so a missing terminator gives a failed
    // comparison and not a read past the array.
    EXPECT_EQ(std::string(record.Proxy.szProxyHost, strnlen(record.Proxy.szProxyHost, 32)), c.want_host);
    EXPECT_EQ(std::string(record.Proxy.szProxyUser, strnlen(record.Proxy.szProxyUser, 64)), c.want_user);
    // The record was filled with 0x5A, so a zero in the last byte shows that the conversion wrote
    // there.
    EXPECT_EQ(record.Proxy.szProxyHost[31], '\0');
    EXPECT_EQ(record.Proxy.szProxyUser[63], '\0');
    EXPECT_STREQ(record.Proxy.szProxyPassword, "");
    EXPECT_EQ(log.Contains("cut"), c.cut);
  }
}

TEST(ParamBadInputTest, ProxyTextThatIsNotUtf8LeavesTheStoredOneAndIsReported) {
  LogCapture log;
  zvmodels::NetworkParamObj obj;
  // 0xC3 begins a two-byte character whose second byte is absent. The readable part is not used
  // either: the record keeps its old password.
  obj.Proxy.strPassword = "bad\xC3";
  NetworkParam record;
  std::strcpy(record.Proxy.szProxyPassword, "kept");
  bool cut = false;
  // The call still succeeds. One unusable text does not stop the other settings, and the caller
  // learns of it through the flag and the log.
  ASSERT_TRUE(zvmodels::networkParamFromObj(&obj, &record, &cut));
  EXPECT_TRUE(cut);
  EXPECT_STREQ(record.Proxy.szProxyPassword, "kept");
  EXPECT_TRUE(log.Contains("proxy password is not UTF-8"));
}

TEST(ParamBadInputTest, UnterminatedProxyArraysAreRefusedNotReadPast) {
  LogCapture log;
  NetworkParam record;
  // Fills the whole array, leaving no zero byte to end the text.
  std::memset(record.Proxy.szProxyHost, 'H', sizeof record.Proxy.szProxyHost);
  std::memset(record.Proxy.szProxyUser, 'U', sizeof record.Proxy.szProxyUser);
  std::strcpy(record.Proxy.szProxyPassword, "fine");
  zvmodels::NetworkParamObj obj;
  obj.Proxy.strProxyIP = "before";
  obj.Proxy.strUserName = "before";
  // True although two texts are refused: each keeps its earlier value in the object and the rest
  // is copied. fileListItemToObj, tested further down, returns false in the same situation.
  ASSERT_TRUE(zvmodels::networkParamToObj(&record, &obj));
  EXPECT_EQ(obj.Proxy.strProxyIP, "before");
  EXPECT_EQ(obj.Proxy.strUserName, "before");
  EXPECT_EQ(obj.Proxy.strPassword, "fine");
  // One line for the host and one for the user name.
  EXPECT_EQ(log.Count(), 2u);
}

// A condition text that is too long is refused, unlike a proxy text, which is cut.
TEST(ParamBadInputTest, ConditionTextsPastTheirBuffersAreRefusedAndNeverOverflow) {
  struct Case {
    const char* what;
    std::string property, value;
    bool ok;
  };
  // A buffer holds 1024 bytes with its terminator, so 1023 is the longest text accepted. In the
  // fifth row 1021 bytes plus a four-byte character make 1025, and the condition is refused
  // instead of losing that character.
  const std::vector<Case> cases = {
      {"empty", "", "", true},
      {"exactly 1023 bytes", std::string(1023, 'p'), std::string(1023, 'v'), true},
      {"1024 bytes", "os", std::string(1024, 'v'), false},
      {"far over", std::string(8192, 'p'), "x", false},
      {"character across the end", std::string(1021, 'p') + kClef, "x", false},
      {"not UTF-8", "os", "\xFF\xFE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    zvmodels::OwnedCondition held;  // heap buffers of exactly 1024 bytes: the sanitizer sees any overflow
    const zvmodels::FeatureConfigCondition obj{c.property, c.value};
    EXPECT_EQ(zvmodels::conditionFromObj(&obj, &held), c.ok);
    const Condition record = held.record();
    // strnlen returns kTextBytes when it finds no terminator, so a smaller result proves there is
    // one. This is checked after refusals as well, when the buffers must still hold readable
    // texts.
    const size_t property_len = strnlen(record.property, zvmodels::OwnedCondition::kTextBytes);
    const size_t value_len = strnlen(record.value, zvmodels::OwnedCondition::kTextBytes);
    EXPECT_LT(property_len, zvmodels::OwnedCondition::kTextBytes);
    EXPECT_LT(value_len, zvmodels::OwnedCondition::kTextBytes);
    if (c.ok) {
      EXPECT_EQ(record.property, c.property);
      EXPECT_EQ(record.value, c.value);
      EXPECT_EQ(log.Count(), 0u);
    } else {
      // Either text being bad refuses the condition, so the log is searched for the common wording
      // and not for a field.
      EXPECT_TRUE(log.Contains("condition refused"));
    }
  }
}

// Many conditions built and dropped, also after a refusal: the leak checker
// of the sanitizer build fails the run if any buffer is left behind.
TEST(ParamBadInputTest, ConditionBuffersGoWithTheirHolder) {
  // One capture around the whole loop takes in the lines of the 500 refusals.
  LogCapture log;
  for (int i = 0; i < 1000; ++i) {
    zvmodels::OwnedCondition held;
    // Odd rounds carry a 2000-byte value and are refused, even rounds carry 10 bytes and are
    // accepted, so holders are dropped after both outcomes.
    const zvmodels::FeatureConfigCondition obj{"key" + std::to_string(i), std::string(i % 2 ? 2000 : 10, 'v')};
    EXPECT_EQ(zvmodels::conditionFromObj(&obj, &held), i % 2 == 0);
  }
}

TEST(ParamBadInputTest, NumbersPast32BitsAreCutAsTheCoreExpectsAndLogged) {
  LogCapture log;
  zvmodels::RoomConfigObj room;
  // The low 32 bits of this value are 5, and 5 is what arrives. These configuration numbers are
  // cut and logged, whereas the room conversions refuse such a value.
  room.dwVideoWidth = 0x100000000ull + 5;
  room.dwVideoHeight = 720;
  RoomConfig record;
  ASSERT_TRUE(zvmodels::roomConfigFromObj(&room, &record));
  EXPECT_EQ(record.dwVideoWidth, 5u);
  EXPECT_EQ(record.dwVideoHeight, 720u);
  EXPECT_TRUE(log.Contains("RoomConfig.dwVideoWidth"));
  // The height of 720 fits and must not add a line of its own.
  EXPECT_EQ(log.Count(), 1u);

  zvmodels::VoteInfoObj vote;
  vote.dura = -5;  // fits: no line
  // The largest value that fits in 32 unsigned bits, so it must pass without being reported.
  vote.voteID = 0xFFFFFFFFull;
  CVoteInfo vote_record;
  // Drops the line about the width, so that the count at the end covers only the vote.
  log.Clear();
  ASSERT_TRUE(zvmodels::voteInfoFromObj(&vote, &vote_record));
  EXPECT_EQ(vote_record.m_nDura, -5);
  EXPECT_EQ(vote_record.m_dwVoteID, 0xFFFFFFFFu);
  EXPECT_EQ(log.Count(), 0u);
}

TEST(ParamBadInputTest, FileEntryWithABadGuidTextIsRefusedWhole) {
  // In order: no text, too few fields, ten fields where eleven are needed, and the braced form
  // with hyphens.
  for (const char* bad : {"", "1,2,3", "00000001,0002,0003,04,05,06,07,08,09,0a",
                          "{00000001-0002-0003-0405-060708090a0b}"}) {
    SCOPED_TRACE(bad);
    LogCapture log;
    zvmodels::FileListItemObj obj;
    obj.guidFile = bad;
    // A valid parent GUID, so that the refusal can only come from guidFile.
    obj.guidParent = zvmodels::guidString(_GUID{});
    obj.strFileDisplayName = "report.pdf";
    WFILELISTITEM record;
    // A known byte pattern over the whole entry lets memcmp notice any write. The copy is made
    // with memcpy so that padding bytes agree too.
    std::memset(&record, 0x3C, sizeof record);
    WFILELISTITEM before;
    std::memcpy(&before, &record, sizeof record);
    EXPECT_FALSE(zvmodels::fileListItemFromObj(&obj, &record));
    // The valid display name must not have arrived either, so the GUID texts have to be read
    // before anything is written to the record.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_TRUE(log.Contains("entry refused"));
  }
}

TEST(ParamBadInputTest, FileEntryTextsWiderThanTheirFieldsAreCutAndTerminated) {
  LogCapture log;
  zvmodels::FileListItemObj obj;
  obj.guidFile = zvmodels::guidString(_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  obj.guidParent = zvmodels::guidString(_GUID{});
  obj.strFileDisplayName = std::string(2000, 'd');
  obj.strFileName = std::string(1039, 'n');  // exactly fits
  // 21 characters in all, of which the field keeps 15: the dot and 14 of the letters.
  obj.strFileExName = "." + std::string(20, 'x');
  obj.strFileUrl = std::string(600, 'u');
  // 510 bytes plus the four-byte character do not fit, and the character is dropped whole, so
  // exactly the 510 letters remain.
  obj.strFileServerAddrLink = std::string(510, 'a') + kClef;  // the character does not fit
  WFILELISTITEM record;
  // No byte of the pattern is zero, so a terminator found later must have been written by the
  // conversion.
  std::memset(&record, 0x7F, sizeof record);
  // Cut texts do not make the call fail, in contrast to a bad GUID text. The log is where the cuts
  // are reported.
  ASSERT_TRUE(zvmodels::fileListItemFromObj(&obj, &record));
  EXPECT_EQ(std::wstring(record.szDisplayName, wcsnlen(record.szDisplayName, WFILE_NAME_CHARS)),
            std::wstring(WFILE_NAME_CHARS - 1, L'd'));
  EXPECT_EQ(wcsnlen(record.szFileName, WFILE_NAME_CHARS), 1039u);
  EXPECT_EQ(std::wstring(record.szFileExName, wcsnlen(record.szFileExName, WFILE_EXT_CHARS)),
            L"." + std::wstring(14, L'x'));
  EXPECT_EQ(wcsnlen(record.szFileUrl, WFILE_URL_CHARS), static_cast<size_t>(WFILE_URL_CHARS - 1));
  EXPECT_EQ(std::string(record.szServerAddrLink, strnlen(record.szServerAddrLink, WFILE_ADDR_BYTES)),
            std::string(510, 'a'));
  EXPECT_EQ(record.guidItem.Data1, 1u);
  EXPECT_TRUE(log.Contains("display name"));
  EXPECT_TRUE(log.Contains("extension"));
  EXPECT_TRUE(log.Contains("download address"));
  EXPECT_TRUE(log.Contains("server address list"));
  // The file name fills its field exactly and counts as fitting, so no line may mention it.
  EXPECT_FALSE(log.Contains("file name"));
}

TEST(ParamBadInputTest, UnterminatedFileEntryArraysAreRefusedNotReadPast) {
  struct Case {
    const char* what;
    std::function<void(WFILELISTITEM&)> spoil;
    // Returns a reference into the object. The lambdas below therefore state their return type:
    // without it they would return a copy, and the reference would point to a string that no
    // longer exists.
    std::function<const std::string&(const zvmodels::FileListItemObj&)> text;
  };
  const std::vector<Case> cases = {
      {"display name", [](WFILELISTITEM& r) { std::wmemset(r.szDisplayName, L'D', WFILE_NAME_CHARS); },
       [](const zvmodels::FileListItemObj& o) -> const std::string& { return o.strFileDisplayName; }},
      {"extension", [](WFILELISTITEM& r) { std::wmemset(r.szFileExName, L'E', WFILE_EXT_CHARS); },
       [](const zvmodels::FileListItemObj& o) -> const std::string& { return o.strFileExName; }},
      {"url", [](WFILELISTITEM& r) { std::wmemset(r.szFileUrl, L'U', WFILE_URL_CHARS); },
       [](const zvmodels::FileListItemObj& o) -> const std::string& { return o.strFileUrl; }},
      {"server address list", [](WFILELISTITEM& r) { std::memset(r.szServerAddrLink, 'A', WFILE_ADDR_BYTES); },
       [](const zvmodels::FileListItemObj& o) -> const std::string& { return o.strFileServerAddrLink; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    // The entry is the last thing in its heap block, so reading past the
    // server address list would be seen by the sanitizer.
    auto record = std::make_unique<WFILELISTITEM>();
    // Zeroes every array first, so all texts are terminated and empty until spoil fills one of
    // them to its last element. The order matters, as zeroing afterwards would undo the damage.
    std::memset(record.get(), 0, sizeof *record);
    std::wcscpy(record->szFileName, L"name");
    c.spoil(*record);
    zvmodels::FileListItemObj obj;
    // strFileName is left out because the record has a good file name, which is expected to
    // replace whatever the object holds.
    obj.strFileDisplayName = obj.strFileExName = obj.strFileUrl = obj.strFileServerAddrLink = "before";
    // False here does not mean that the object is unchanged: the damaged text keeps its old value,
    // but the other fields are still filled in.
    EXPECT_FALSE(zvmodels::fileListItemToObj(record.get(), &obj));
    EXPECT_EQ(c.text(obj), "before");
    EXPECT_EQ(obj.strFileName, "name");  // the rest still arrives
    EXPECT_EQ(log.Count(), 1u);
  }
}

TEST(ParamBadInputTest, DeviceNamesThatDoNotDecodeAreDroppedButInputsKeepTheirPlace) {
  RemoteAudioParam audio;
  // 0xD800 is a surrogate and 0x110000 lies above the last Unicode code point, 0x10FFFF, so
  // neither stands for a character. The second value needs a 32-bit wchar_t. Of the five names two
  // remain, as the empty one is dropped as well.
  audio.lsPlayDevice = {L"Speakers", std::wstring(1, static_cast<wchar_t>(0xD800)), L"",
                        std::wstring(1, static_cast<wchar_t>(0x110000)), L"HDMI"};
  zvmodels::RemoteAudioParamObj audio_obj;
  ASSERT_TRUE(zvmodels::remoteAudioParamToObj(&audio, &audio_obj));
  EXPECT_EQ(audio_obj.lsPlayDevice, (std::vector<std::string>{"Speakers", "HDMI"}));

  RemoteVideoParam video;
  RemoteVideoParamItem camera;
  camera.strCapDevice = std::wstring(1, static_cast<wchar_t>(0xDFFF));
  // Input names keep their positions: a name that does not decode becomes an empty text instead of
  // disappearing. S-Video therefore stays at index 3, where dropping the two blanks would have
  // moved it to 1.
  camera.lsVideoInput = {L"Composite", std::wstring(1, static_cast<wchar_t>(0xD800)), L"", L"S-Video"};
  video.lsVideoParam.push_back(camera);
  zvmodels::RemoteVideoParamObj video_obj;
  ASSERT_TRUE(zvmodels::remoteVideoParamToObj(&video, &video_obj));
  // A camera whose own name does not decode still gets its entry, with an empty name. The check is
  // an ASSERT because the next lines index the list.
  ASSERT_EQ(video_obj.lsVideoParam.size(), 1u);
  EXPECT_EQ(video_obj.lsVideoParam[0].szCapDevice, "");
  EXPECT_EQ(video_obj.lsVideoParam[0].lsInput, (std::vector<std::string>{"Composite", "", "", "S-Video"}));
}

}  // namespace
