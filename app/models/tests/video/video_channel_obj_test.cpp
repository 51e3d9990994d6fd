// A participant's camera channels between the core's records and the data
// objects: every field both ways, names that follow their record, and
// channel tables whose keys are never cut to fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/models/tests/log_capture.h"
#include "app/models/video/video_channel_map.h"
#include "app/models/video/video_channel_obj.h"

namespace {

using zvmodels::VideoChannelDictionary;
using zvmodels::VideoChannelObj;

// Collects the refusals the conversions log.
class VideoChannelObjTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for every test, so each test has its own log_. Within one test the
  // lines pile up, and a test that checks several cases has to clear them between cases.
  bool Logged(const std::string& part) const { return log_.Contains(part); }
  zvmodels::testing::LogCapture log_;
};

// Numbers are derived from the id so that fields differ from one another and a narrowed or swapped
// field shows. Id 255 gives nCapDevIndex -258, which no 8-bit type holds, and nOperation
// 0x7FFF00FF, which no 16-bit type holds. bRecvVideo is 1 for odd ids only, so it differs from
// bHasVideo just for even ids such as 0.
VideoChannel Channel(uint8_t id, std::string name, uint8_t state = 0) {
  VideoChannel v;
  v.nCapDevIndex = -3 - id;
  v.nOperation = 0x7FFF0000 + id;
  v.bID = id;
  v.bState = state;
  v.bHasVideo = 1;
  v.bRecvVideo = static_cast<uint8_t>(id % 2);
  v.strName = std::move(name);
  return v;
}

TEST_F(VideoChannelObjTest, EveryFieldCrossesBothWaysAndTheCoresOwnTextStays) {
  // The ids 0 and 255 are the two ends of the 8-bit range, and the states 0, 2 and 255 do the same
  // for bState.
  const VideoChannel records[] = {
      Channel(0, ""),
      Channel(7, "Front camera", 2),
      Channel(255, "\xE4\xB8\xBB\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4 \xF0\x9F\x93\xB7", 255),  // CJK and a 4-byte emoji
  };
  for (const VideoChannel& record : records) {
    // A new object for each record, so no value from the record before can make a comparison pass.
    VideoChannelObj obj;
    ASSERT_TRUE(zvmodels::videoChannelToObj(&record, &obj));
    EXPECT_EQ(obj.nCapDevIndex, record.nCapDevIndex);
    EXPECT_EQ(obj.nOperation, record.nOperation);
    EXPECT_EQ(obj.bID, record.bID);
    EXPECT_EQ(obj.bState, record.bState);
    EXPECT_EQ(obj.bHasVideo, record.bHasVideo);
    EXPECT_EQ(obj.bRecvVideo, record.bRecvVideo);
    EXPECT_EQ(obj.strName, record.strName);

    VideoChannel back;
    // The reserved text is set before the conversion because videoChannelFromObj has to leave it
    // as it was. Channel() does not fill it, so the expected record below needs the same text
    // added.
    back.strReserved = "core's own";
    ASSERT_TRUE(zvmodels::videoChannelFromObj(&obj, &back));
    VideoChannel expected = record;
    expected.strReserved = "core's own";
    // The cast to int makes the failure message show a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(back, expected) << int(record.bID);
  }
}

// An object reused for another channel must not keep the previous name:
// neither when the new channel has no name nor when its name is not UTF-8.
TEST_F(VideoChannelObjTest, AReusedObjectTakesTheRecordsNameEvenWhenItIsEmptyOrUnreadable) {
  struct Case {
    const char* name;
    const char* expected;
    // An empty name is an ordinary value and logs nothing; only a name that cannot be decoded
    // does.
    bool logged;
  } cases[] = {
      {"", "", false},
      {"Cam \xC3", "", true},        // cut-short two-byte sequence
      {"\xED\xA0\x80 x", "", true},  // a surrogate
      {"Side", "Side", false},
  };
  for (const Case& c : cases) {
    // Without this the last case, "Side", would still find the "not UTF-8" line of the cases
    // before it.
    log_.Clear();
    VideoChannelObj obj;
    // utf8ToMutableString keeps the old text for empty or undecodable input, so used alone it
    // would leave this name on the wrong channel.
    obj.strName = "previous channel";
    const VideoChannel record = Channel(3, c.name);
    // An unreadable name does not fail the conversion: the result is still true and only the name
    // is lost.
    ASSERT_TRUE(zvmodels::videoChannelToObj(&record, &obj));
    EXPECT_EQ(obj.strName, c.expected) << c.name;
    EXPECT_EQ(Logged("not UTF-8"), c.logged) << c.name;
  }
}

TEST_F(VideoChannelObjTest, AMissingObjectOrRecordIsRefusedAndNothingIsWritten) {
  const VideoChannel before = Channel(4, "kept", 2);
  VideoChannel record = before;
  EXPECT_FALSE(zvmodels::videoChannelFromObj(nullptr, &record));
  EXPECT_EQ(record, before);
  VideoChannelObj obj;
  obj.strName = "kept";
  EXPECT_FALSE(zvmodels::videoChannelToObj(nullptr, &obj));
  EXPECT_EQ(obj.strName, "kept");
  EXPECT_FALSE(zvmodels::videoChannelToObj(&before, nullptr));
  EXPECT_FALSE(zvmodels::videoChannelFromObj(&obj, nullptr));
  // The log is not cleared between the calls, so this finds the line of the first refusal above.
  EXPECT_TRUE(Logged("videoChannelFromObj: no object"));
}

TEST_F(VideoChannelObjTest, ATableBecomesADictionaryThatKeepsOtherKeysAndReplacesItsOwn) {
  // Key 200 is above 127, so a conversion through a signed 8-bit type would file it under -56.
  std::map<uint8_t, VideoChannel> table = {{1, Channel(1, "one")}, {200, Channel(200, "two hundred")}};
  VideoChannelDictionary dict;
  VideoChannelObj stale;
  stale.strName = "stale";
  // Key 1 is also in the table and has to be replaced; key 9 is not and has to stay. Together with
  // 200 that makes the three entries expected below.
  dict[1] = stale;
  dict[9] = stale;
  ASSERT_TRUE(zvmodels::videoChannelMapToDictionary(&table, &dict));
  ASSERT_EQ(dict.size(), 3u);
  EXPECT_EQ(dict.at(1).strName, "one");
  EXPECT_EQ(dict.at(200).strName, "two hundred");
  EXPECT_EQ(dict.at(9).strName, "stale");

  // The room's notices key channels by 32 bits: a key above 2^31 keeps its
  // value instead of turning negative.
  std::map<uint32_t, VideoChannel> wide = {{0x80000005u, Channel(5, "high")}};
  VideoChannelDictionary from_wide;
  ASSERT_TRUE(zvmodels::videoChannelMapToDictionary(&wide, &from_wide));
  // 0x80000005 is 2147483653. Passed through a signed 32-bit type it would become -2147483643, and
  // this lookup would find nothing.
  ASSERT_EQ(from_wide.count(int64_t{0x80000005}), 1u);
  std::map<uint32_t, VideoChannel> back;
  ASSERT_TRUE(zvmodels::videoChannelMapFromDictionary(&from_wide, &back));
  EXPECT_EQ(back.size(), 1u);
  EXPECT_EQ(back.count(0x80000005u), 1u);

  // A bare nullptr would match both the 8-bit and the 32-bit overload, so the cast is needed to
  // choose one.
  EXPECT_FALSE(zvmodels::videoChannelMapToDictionary(static_cast<const std::map<uint8_t, VideoChannel>*>(nullptr),
                                                     &dict));
  EXPECT_FALSE(zvmodels::videoChannelMapToDictionary(&table, nullptr));
}

TEST_F(VideoChannelObjTest, ADictionaryReplacesTheWholeTableAndRoundTrips) {
  std::map<uint8_t, VideoChannel> table = {{0, Channel(0, "a")}, {3, Channel(3, "b", 2)}, {255, Channel(255, "c")}};
  VideoChannelDictionary dict;
  ASSERT_TRUE(zvmodels::videoChannelMapToDictionary(&table, &dict));
  // Key 9 is not in the dictionary and must be gone afterwards. This direction replaces the table,
  // while the other one merges into the dictionary.
  std::map<uint8_t, VideoChannel> back = {{9, Channel(9, "gone")}};
  ASSERT_TRUE(zvmodels::videoChannelMapFromDictionary(&dict, &back));
  EXPECT_EQ(back, table);
}

// Keys the record's map cannot hold are never cut: 5 + 2^32 would land on
// channel 5, -1 on the highest channel, 261 on channel 5 of an 8-bit table.
// The whole dictionary is refused and the table keeps what it held.
TEST_F(VideoChannelObjTest, KeysThatDoNotFitTheTableAreRefusedNotCut) {
  // Each case runs the same keys against an 8-bit and a 32-bit table. 255 and 0xFFFFFFFF are the
  // highest keys that fit each of them, and 2^32 is the first that fits neither.
  struct Case {
    std::vector<int64_t> keys;
    bool fits8;
    bool fits32;
  } cases[] = {
      {{5, 5 + (int64_t{1} << 32)}, false, false},
      {{-1}, false, false},
      {{5, 261}, false, true},
      {{255, 0}, true, true},
      {{int64_t{0xFFFFFFFF}}, false, true},
      {{int64_t{1} << 32}, false, false},
  };
  for (const Case& c : cases) {
    VideoChannelDictionary dict;
    for (int64_t key : c.keys) {
      VideoChannelObj obj;
      // bID is cut on purpose: keys 5 and 261 both give 5. The name holds the whole key, so it
      // tells which object ended up under which key.
      obj.bID = static_cast<uint8_t>(key);
      obj.strName = "key " + std::to_string(key);
      dict[key] = obj;
    }
    const std::map<uint8_t, VideoChannel> before8 = {{7, Channel(7, "kept")}};
    std::map<uint8_t, VideoChannel> table8 = before8;
    log_.Clear();
    EXPECT_EQ(zvmodels::videoChannelMapFromDictionary(&dict, &table8), c.fits8) << ::testing::PrintToString(c.keys);
    if (c.fits8) {
      // The size also shows that the old entry under 7 is gone: keys 255 and 0 give two entries,
      // not three.
      EXPECT_EQ(table8.size(), c.keys.size());
    } else {
      EXPECT_EQ(table8, before8);
      // Checked before the 32-bit conversion runs, so the line found can only come from the 8-bit
      // one.
      EXPECT_TRUE(Logged("dictionary refused"));
    }
    std::map<uint32_t, VideoChannel> table32 = {{7, Channel(7, "kept")}};
    EXPECT_EQ(zvmodels::videoChannelMapFromDictionary(&dict, &table32), c.fits32) << ::testing::PrintToString(c.keys);
    if (c.fits32) {
      ASSERT_EQ(table32.size(), c.keys.size());
      // The cast changes no key here, since fits32 says that all of them are within 32 bits.
      for (int64_t key : c.keys) EXPECT_EQ(table32.at(static_cast<uint32_t>(key)).strName, "key " + std::to_string(key));
    } else {
      EXPECT_EQ(table32.size(), 1u);
      EXPECT_EQ(table32.at(7).strName, "kept");
    }
  }
  std::map<uint8_t, VideoChannel> table;
  EXPECT_FALSE(zvmodels::videoChannelMapFromDictionary(nullptr, &table));
}

}  // namespace
