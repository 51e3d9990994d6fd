/*
 * Checks the conversions between the plain records and the Obj types that mirror them, for rooms,
 * users, channels and group rooms. RandomRoom and RandomUser fill objects from a seeded generator,
 * and the round-trip test sends them through a fresh record and back. The other tests use hand-set
 * values to pin down what a random round trip cannot show: what a conversion leaves alone, what it
 * adds to, and what it refuses. A refusal has to return false, leave the target as it was and log
 * a line, so those tests create a LogCapture before the call.
 */
#include "app/models/room/room_conversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/models/room/dept_node_info_obj.h"
#include "app/models/tests/log_capture.h"
#include "app/models/tests/random_values.h"

namespace {

using zvmodels::testing::LogCapture;
using zvmodels::testing::RandomValues;

// The smallest value that needs a 33rd bit. Its low 32 bits are zero, so kAbove32 + 5 cut to 32
// bits would read as a plain 5.
constexpr uint64_t kAbove32 = uint64_t{1} << 32;

// Ids and counts are 64 bits wide in the object but are drawn with U32, because roomInfoFromObj
// refuses larger ones. A field not set here keeps its initial value and would compare equal even
// if a conversion dropped it, so a newly converted field needs a line here too.
zvmodels::RoomInfoObj RandomRoom(RandomValues& r) {
  zvmodels::RoomInfoObj o;
  o.dwRoomID = r.U32();
  o.wRoomAppID = r.Num<uint16_t>();
  o.dwRoomUserID = r.U32();
  o.dwCompanyID = r.U32();
  o.dwMaxUserCount = r.U32();
  o.dwCurUserCount = r.U32();
  o.strRoomName = r.Text();
  o.nVerifyMode = r.Num<int32_t>();
  o.bIsTopNode = r.Num<int8_t>();
  // The count is drawn once, before the loop, and gives zero to three services. Elements in braces
  // are evaluated left to right, so a seed gives the same pairs each time.
  for (size_t i = r.Count(3); i > 0; --i) o.lsService.push_back({r.Text(), r.Text()});
  o.strRoomNodeID = r.Text();
  o.strRoomSrvNodeID = r.Text();
  // Up to 40 characters, which can be 160 bytes; the other texts stop at 12 characters, or 48
  // bytes.
  o.strToken = r.Text(40);
  o.bRoomMode = r.Num<uint8_t>();
  o.bRoomLock = r.Num<uint8_t>();
  o.bEnableRecord = r.Num<int8_t>();
  o.bEnableChat = r.Num<int8_t>();
  o.bEnableP2PChat = r.Num<int8_t>();
  o.bEnablePubChat = r.Num<int8_t>();
  o.bEnableSendFile = r.Num<int8_t>();
  o.bEnableSaveWB = r.Num<int8_t>();
  o.bReservePresenterVideo = r.Num<int8_t>();
  o.bWaterMarkState = r.Num<int8_t>();
  o.bUserSrvAVSetting = r.Num<uint8_t>();
  o.bUserRight = r.Num<uint8_t>();
  o.tStartTime = r.Num<int64_t>();
  return o;
}

// Leaves out dwBuyServer and audioChannel.dwSourceID: the conversion to an object does not carry
// them, so a random value there would not come back.
zvmodels::RoomUserInfoObj RandomUser(RandomValues& r) {
  zvmodels::RoomUserInfoObj o;
  o.dwUserID = r.U32();
  o.nSeatList = r.Num<int32_t>();
  o.dwPrivateTalkDstUserID = r.U32();
  o.TerminalType = r.Num<int32_t>();
  // The braced list only compiles while its members all have the same type, so a field that is not
  // a uint8_t has to be set separately.
  for (uint8_t* b : {&o.bUserState, &o.bUserType, &o.bUserRight, &o.bUserLevel, &o.bSex, &o.bCallRight, &o.bDataState,
                     &o.bVNCState, &o.bVNCAudioID, &o.bPrivateTalkState, &o.bAudioShareID, &o.bVideoShareID,
                     &o.bMediaShareState, &o.bAudioOutMute, &o.bGroupState, &o.bEnableChat, &o.bWBMarkState,
                     &o.bEnableWaterMark}) {
    *b = r.Num<uint8_t>();
  }
  // The table is optional and must exist before AddChannel is reached through it. It also stays
  // present when no channel is drawn, so an empty table has to survive the round trip as well.
  o.vclMgr.emplace();
  for (size_t i = r.Count(3); i > 0; --i) {
    VideoChannel channel;
    channel.nCapDevIndex = r.Num<int32_t>();
    channel.nOperation = r.Num<int32_t>();
    channel.bID = r.Num<uint8_t>();
    channel.bState = r.Num<uint8_t>();
    channel.bHasVideo = r.Num<uint8_t>();
    channel.bRecvVideo = r.Num<uint8_t>();
    channel.strName = r.Text();
    o.vclMgr->AddChannel(channel);
  }
  o.audioChannel.nCapDevIndex = r.Num<int32_t>();
  o.audioChannel.nOperation = r.Num<int32_t>();
  o.audioChannel.bID = r.Num<uint8_t>();
  o.audioChannel.bState = r.Num<uint8_t>();
  o.audioChannel.bHasAudio = r.Num<uint8_t>();
  o.audioChannel.strName = r.Text();
  o.nDefVideoDevID = r.Num<int32_t>();
  for (std::string* s : {&o.strUserIP, &o.strDeptID, &o.strNodeID, &o.strUserName, &o.strNickName, &o.strTel,
                         &o.strMobile, &o.strEMail}) {
    *s = r.Text();
  }
  return o;
}

// Object -> fresh record -> fresh object gives the object back: a field
// that either direction forgets comes back as its initial value.
TEST(RoomConversionsTest, RandomRoomsAndUsersRoundTripThroughTheirRecords) {
  // The fixed seed makes a failing round repeatable. Rooms and users draw from the same generator,
  // so one more draw in either builder changes all the values after it.
  RandomValues r(1213);
  for (int round = 0; round < 300; ++round) {
    const zvmodels::RoomInfoObj room = RandomRoom(r);
    RoomInfo record;
    ASSERT_TRUE(zvmodels::roomInfoFromObj(&room, &record));
    // A new object for each round: roomInfoToObj adds services to those already listed and keeps
    // the old text where the record's is empty, so a reused object would carry over values from
    // the round before.
    zvmodels::RoomInfoObj back;
    ASSERT_TRUE(zvmodels::roomInfoToObj(&record, &back));
    ASSERT_EQ(back, room) << "round " << round;

    const zvmodels::RoomUserInfoObj user = RandomUser(r);
    RoomUserInfo user_record;
    ASSERT_TRUE(zvmodels::roomUserInfoFromObj(&user, &user_record));
    zvmodels::RoomUserInfoObj user_back;
    ASSERT_TRUE(zvmodels::roomUserInfoToObj(&user_record, &user_back));
    ASSERT_EQ(user_back, user) << "round " << round;
  }
}

TEST(RoomConversionsTest, RoomObjectWritesEveryFieldIntoAFreshRecord) {
  RandomValues r(7);
  zvmodels::RoomInfoObj room = RandomRoom(r);
  // Fixed values replace the random ones here so that the checks below can name what they expect.
  room.dwCompanyID = 42;
  room.lsService = {{"10.0.0.1:1089", "main"}};
  RoomInfo record;
  record.dwRealRoomID = 77;
  ASSERT_TRUE(zvmodels::roomInfoFromObj(&room, &record));
  EXPECT_EQ(record.dwRoomID, room.dwRoomID);
  EXPECT_EQ(record.dwCompanyID, 42u);
  EXPECT_EQ(record.strRoomName, room.strRoomName);
  EXPECT_EQ(record.tStartTime, room.tStartTime);
  // Stops the test on a wrong size, since front() on an empty list is undefined.
  ASSERT_EQ(record.lsService.size(), 1u);
  EXPECT_EQ(record.lsService.front().strSrvName, "main");
  EXPECT_EQ(record.dwRealRoomID, 77u);  // not in the object: kept
}

TEST(RoomConversionsTest, RecordServicesFollowThoseTheObjectAlreadyLists) {
  RoomInfo record;
  record.lsService = {{"a:1", "A"}, {"b:2", "B"}};
  zvmodels::RoomInfoObj room;
  room.lsService = {{"old:0", "old"}};
  // Services are appended: one already listed plus two from the record makes three, in the order
  // old, A, B, so index 2 holds b:2.
  ASSERT_TRUE(zvmodels::roomInfoToObj(&record, &room));
  ASSERT_EQ(room.lsService.size(), 3u);
  EXPECT_EQ(room.lsService[0].strSrvName, "old");
  EXPECT_EQ(room.lsService[2].strSrvAddr, "b:2");

  std::list<RoomInfo> rooms(2, record);
  // Starts longer than the list and must shrink from five elements to two. Each element gets just
  // its own record's two services; one object shared between the records would end up with four.
  std::vector<zvmodels::RoomInfoObj> array(5);
  ASSERT_TRUE(zvmodels::roomInfoListToArray(&rooms, &array));
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[1].lsService.size(), 2u);
}

TEST(RoomConversionsTest, UserObjectsGetTheirOwnChannelTableAndLeaveUnmappedFieldsAtZero) {
  zvmodels::RoomUserInfoObj fresh;
  EXPECT_FALSE(fresh.vclMgr.has_value());

  RoomUserInfo record;
  // The nines are there to be lost: a conversion that copied these fields would show 9 where zero
  // is expected.
  record.dwBuyServer = 9;
  record.audioChannel.dwSourceID = 9;
  VideoChannel channel;
  channel.bID = 3;
  channel.strName = "cam";
  record.vclMgr.AddChannel(channel);
  std::vector<RoomUserInfo> users(3, record);
  // One element for three users, so the conversion has to grow the array.
  std::vector<zvmodels::RoomUserInfoObj> array(1);
  ASSERT_TRUE(zvmodels::roomUserListToArray(&users, &array));
  ASSERT_EQ(array.size(), 3u);
  ASSERT_TRUE(array[0].vclMgr.has_value());
  EXPECT_EQ(array[0].vclMgr->GetChannelCount(), 1u);
  EXPECT_EQ(array[0].dwBuyServer, 0u);
  EXPECT_EQ(array[0].audioChannel.dwSourceID, 0u);
  // The table is the object's own copy.
  record.vclMgr.Clear();
  EXPECT_EQ(array[0].vclMgr->GetChannelCount(), 1u);

  // An object without a table leaves the record's table alone.
  RoomUserInfo target;
  target.vclMgr.AddChannel(channel);
  ASSERT_TRUE(zvmodels::roomUserInfoFromObj(&fresh, &target));
  EXPECT_EQ(target.vclMgr.GetChannelCount(), 1u);
}

TEST(RoomConversionsTest, EmptyOrBadRecordTextsKeepTheObjectsTexts) {
  RoomUserInfo record;
  record.strNickName = "\xC0\xAF";  // overlong: not UTF-8
  record.strTel = "";
  // One four-byte character followed by plain ASCII. The call still succeeds with the overlong
  // nickname beside it: a bad text is skipped by itself and does not stop the other fields.
  record.strEMail = "\xF0\x9F\x98\x80@x";
  zvmodels::RoomUserInfoObj user;
  user.strNickName = "Ann";
  user.strTel = "123";
  ASSERT_TRUE(zvmodels::roomUserInfoToObj(&record, &user));
  EXPECT_EQ(user.strNickName, "Ann");
  EXPECT_EQ(user.strTel, "123");
  EXPECT_EQ(user.strEMail, "\xF0\x9F\x98\x80@x");
}

// Ids the record cannot hold are refused whole: the record is not touched
// and a line says which field.
TEST(RoomConversionsTest, IdsAbove32BitsAreRefusedNotCut) {
  // The field name serves both as the text to find in the log and as the label of a failing case.
  struct Case {
    const char* field;
    std::function<void(zvmodels::RoomInfoObj&)> set;
  };
  // Each case makes one id too large. Cut to 32 bits, kAbove32 + 5 would leave 5 in the record,
  // while kAbove32 alone would leave 0 and look untouched, so the return value and the log are
  // checked as well.
  const Case rooms[] = {
      {"dwRoomID", [](auto& o) { o.dwRoomID = kAbove32 + 5; }},
      {"dwRoomUserID", [](auto& o) { o.dwRoomUserID = kAbove32; }},
      {"dwCompanyID", [](auto& o) { o.dwCompanyID = std::numeric_limits<uint64_t>::max(); }},
      {"dwMaxUserCount", [](auto& o) { o.dwMaxUserCount = kAbove32; }},
      {"dwCurUserCount", [](auto& o) { o.dwCurUserCount = kAbove32; }},
  };
  for (const Case& c : rooms) {
    // A new capture for each case, so a line logged for the previous field cannot satisfy the
    // search.
    LogCapture log;
    zvmodels::RoomInfoObj room;
    room.strRoomName = "new";
    c.set(room);
    RoomInfo record;
    // The object's name is valid and differs, so finding "old" afterwards shows that nothing was
    // written before the ids were checked.
    record.strRoomName = "old";
    EXPECT_FALSE(zvmodels::roomInfoFromObj(&room, &record)) << c.field;
    EXPECT_EQ(record.strRoomName, "old");
    EXPECT_EQ(record.dwRoomID, 0u);
    EXPECT_TRUE(log.Contains(c.field)) << c.field;
  }

  LogCapture log;
  zvmodels::RoomUserInfoObj user;
  user.dwPrivateTalkDstUserID = kAbove32 + 7;
  RoomUserInfo user_record;
  EXPECT_FALSE(zvmodels::roomUserInfoFromObj(&user, &user_record));
  EXPECT_EQ(user_record.dwPrivateTalkDstUserID, 0u);
  EXPECT_TRUE(log.Contains("dwPrivateTalkDstUserID"));
  // Back to a value that fits, so that dwUserID alone can cause the next refusal.
  user.dwPrivateTalkDstUserID = 7;
  user.dwUserID = kAbove32 + 1;
  EXPECT_FALSE(zvmodels::roomUserInfoFromObj(&user, &user_record));
  EXPECT_EQ(user_record.dwUserID, 0u);
}

TEST(RoomConversionsTest, GroupRoomMembersKeepTheirIdsAndNeverCollide) {
  zvmodels::GroupRoomInfoObj group;
  group.dwRoomID = 12;
  group.strTheme = "Team A";
  group.mapUser[5] = {5, 3};
  group.mapUser[6] = {6, 1};
  GroupRoomInfo record;
  record.mapUser[6] = {2};  // already there: keeps its entry
  ASSERT_TRUE(zvmodels::groupRoomInfoFromObj(&group, &record));
  EXPECT_EQ(record.dwRoomID, 12u);
  EXPECT_EQ(record.strTheme, "Team A");
  // The record keys its members by a 32-bit id and does not repeat the id in the entry: {5, 3}
  // becomes {3} under key 5. Member 6 keeps the 2 it had and does not take the object's 1.
  EXPECT_EQ(record.mapUser, (std::map<uint32_t, GroupRoomUser>{{5, {3}}, {6, {2}}}));

  // 5 and 5 + 2^32 would land on one key: refused, nothing written.
  LogCapture log;
  group.mapUser[kAbove32 + 5] = {kAbove32 + 5, 1};
  GroupRoomInfo collided;
  EXPECT_FALSE(zvmodels::groupRoomInfoFromObj(&group, &collided));
  EXPECT_TRUE(collided.mapUser.empty());
  // Room id 12 would fit, yet it is not written either: one bad member refuses the whole group.
  EXPECT_EQ(collided.dwRoomID, 0u);
  // 4294967296 + 5: the line gives the full id, not the 5 it would be cut to.
  EXPECT_TRUE(log.Contains("member id 4294967301"));

  // A new group room has no members and adds none.
  const zvmodels::GroupRoomInfoObj empty;
  GroupRoomInfo none;
  ASSERT_TRUE(zvmodels::groupRoomInfoFromObj(&empty, &none));
  EXPECT_TRUE(none.mapUser.empty());

  // With the oversized member gone, only the duration is left to refuse.
  group.mapUser.erase(kAbove32 + 5);
  group.dwDuration = kAbove32;
  EXPECT_FALSE(zvmodels::groupRoomInfoFromObj(&group, &none));
  EXPECT_TRUE(log.Contains("dwDuration"));
}

TEST(RoomConversionsTest, MissingRecordsAndObjectsAreRefusedAndLogged) {
  LogCapture log;
  RoomInfo room;
  zvmodels::RoomInfoObj room_obj;
  RoomUserInfo user;
  zvmodels::RoomUserInfoObj user_obj;
  AudioChannel audio;
  zvmodels::AudioChannelObj audio_obj;
  GroupRoomInfo group;
  GroupRoomUser member;
  // Empty but present, so in the calls below the null array is what gets refused.
  const std::list<RoomInfo> rooms;
  const std::vector<RoomUserInfo> users;
  const bool results[] = {
      zvmodels::roomInfoToObj(nullptr, &room_obj),
      zvmodels::roomInfoToObj(&room, nullptr),
      zvmodels::roomInfoFromObj(nullptr, &room),
      zvmodels::roomInfoFromObj(&room_obj, nullptr),
      zvmodels::roomInfoListToArray(&rooms, nullptr),
      zvmodels::roomInfoListToArray(nullptr, nullptr),
      zvmodels::roomUserInfoToObj(nullptr, &user_obj),
      zvmodels::roomUserInfoFromObj(nullptr, &user),
      zvmodels::roomUserInfoFromObj(&user_obj, nullptr),
      zvmodels::roomUserListToArray(&users, nullptr),
      zvmodels::audioChannelToObj(nullptr, &audio_obj),
      zvmodels::audioChannelFromObj(nullptr, &audio),
      zvmodels::groupRoomInfoFromObj(nullptr, &group),
      zvmodels::groupRoomUserFromObj(nullptr, &member),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_FALSE(results[i]) << i;
  // One line for each refused call, including the one where both pointers are null.
  EXPECT_EQ(log.Count(), std::size(results));
  EXPECT_TRUE(log.Contains("roomInfoFromObj: refused, no object"));
}

}  // namespace
