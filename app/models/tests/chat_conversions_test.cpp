/*
 * Checks the chat conversions in both directions: random messages must come back equal, numbers
 * too wide for the record must refuse the whole message, and missing pointers must be refused with
 * a log line. The refusal tests put known values into the record first and look for them
 * afterwards, which shows that nothing was written. LogCapture collects the log lines that these
 * tests search or count.
 */
#include "app/models/chat/chat_conversions.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/models/tests/log_capture.h"
#include "app/models/tests/random_values.h"

namespace {

using zvmodels::testing::LogCapture;
using zvmodels::testing::RandomValues;

// 4294967296, the smallest positive number that 32 bits cannot hold. Its low 32 bits are zero, so
// this value plus 5 would become 5 if it were cut.
constexpr int64_t kChatConversionsAbove32 = int64_t{1} << 32;

// Numbers are drawn as 32-bit values and then widened, so each one fits the record and the round
// trip has no reason to refuse.
zvmodels::ChatMsgInfoObj RandomMessage(RandomValues& r) {
  zvmodels::ChatMsgInfoObj o;
  o.msg_number = static_cast<int64_t>(r.U32());
  o.msg = r.Text(200);
  o.color = static_cast<int64_t>(r.U32());
  o.need_check = r.Flag();
  o.src_user_id = static_cast<int64_t>(r.U32());
  o.src_real_user = {r.I32(), static_cast<int64_t>(r.U32()), r.Text()};
  o.dst_user_id = static_cast<int64_t>(r.U32());
  o.dst_real_user = {r.I32(), static_cast<int64_t>(r.U32()), ""};  // the record has no receiver name
  return o;
}

TEST(ChatConversionsTest, RandomMessagesRoundTripThroughTheirRecords) {
  RandomValues r(6612);
  for (int round = 0; round < 300; ++round) {
    const zvmodels::ChatMsgInfoObj message = RandomMessage(r);
    ChatMsgInfo record;
    ASSERT_TRUE(zvmodels::chatMsgFromObj(&message, &record));
    // A new object for each round: a field that a conversion forgets shows its default instead of
    // the value from the round before.
    zvmodels::ChatMsgInfoObj back;
    ASSERT_TRUE(zvmodels::chatMsgToObj(&record, &back));
    ASSERT_EQ(back, message) << "round " << round;
  }
}

TEST(ChatConversionsTest, ColourIsAnUnsignedPatternAndTheFontIsLeftAlone) {
  zvmodels::ChatMsgInfoObj message;
  message.color = 0xFFFFFFFF;
  message.msg = "hi";
  ChatMsgInfo record;
  record.font.emplace();
  record.font->lfHeight = 12;
  ASSERT_TRUE(zvmodels::chatMsgFromObj(&message, &record));
  // The same 32 bits read as a signed number. On the way back they must widen to 4294967295, not
  // to -1, which is what the last check tests.
  EXPECT_EQ(record.nColor, -1);
  ASSERT_TRUE(record.font.has_value());
  EXPECT_EQ(record.font->lfHeight, 12);
  zvmodels::ChatMsgInfoObj back;
  ASSERT_TRUE(zvmodels::chatMsgToObj(&record, &back));
  EXPECT_EQ(back.color, 0xFFFFFFFF);
}

// The message is refused whole: no number of it reaches the record, so a
// message to user 5 + 2^32 is never delivered to user 5.
TEST(ChatConversionsTest, NumbersTheRecordCannotHoldRefuseTheMessage) {
  struct Case {
    const char* field;
    std::function<void(zvmodels::ChatMsgInfoObj&)> set;
  };
  // The text in each row must also appear in the log line. The rows go past 32 bits, below zero
  // for an unsigned number, and far below the range of the signed user type.
  const Case cases[] = {
      {"msg_number", [](auto& o) { o.msg_number = kChatConversionsAbove32; }},
      {"msg_number", [](auto& o) { o.msg_number = -1; }},
      {"color", [](auto& o) { o.color = kChatConversionsAbove32; }},
      {"src_user_id", [](auto& o) { o.src_user_id = kChatConversionsAbove32 + 5; }},
      {"dst_user_id", [](auto& o) { o.dst_user_id = kChatConversionsAbove32 + 5; }},
      {"src user_id", [](auto& o) { o.src_real_user.user_id = kChatConversionsAbove32; }},
      {"dst user_type", [](auto& o) { o.dst_real_user.user_type = -kChatConversionsAbove32; }},
  };
  for (const Case& c : cases) {
    LogCapture log;
    zvmodels::ChatMsgInfoObj message;
    message.msg = "new";
    message.dst_user_id = 5;
    // Runs after the valid values are set, so exactly one field is bad. The valid receiver 5 must
    // still not reach the record, whose dwDstUserID stays 0.
    c.set(message);
    ChatMsgInfo record;
    record.strText = "old";
    EXPECT_FALSE(zvmodels::chatMsgFromObj(&message, &record)) << c.field;
    EXPECT_EQ(record.strText, "old");
    EXPECT_EQ(record.dwDstUserID, 0u);
    EXPECT_TRUE(log.Contains(c.field)) << c.field;
  }
}

TEST(ChatConversionsTest, MissingMessageIsRefusedAndLeavesTheRecord) {
  LogCapture log;
  ChatMsgInfo record;
  record.dwSerialNumber = 9;
  record.strText = "kept";
  EXPECT_FALSE(zvmodels::chatMsgFromObj(nullptr, &record));
  EXPECT_EQ(record.dwSerialNumber, 9u);
  EXPECT_EQ(record.strText, "kept");
  zvmodels::ChatMsgInfoObj message;
  EXPECT_FALSE(zvmodels::chatMsgFromObj(&message, nullptr));
  EXPECT_FALSE(zvmodels::chatMsgToObj(nullptr, &message));
  EXPECT_FALSE(zvmodels::chatProxyUserToObj(1, 2, nullptr, nullptr));
  int32_t type = 0;
  EXPECT_FALSE(zvmodels::chatProxyUserFromObj(nullptr, &type, nullptr, nullptr));
  EXPECT_FALSE(zvmodels::privateTalkToObj(nullptr, nullptr));
  // Six refused calls above, one line each.
  EXPECT_EQ(log.Count(), 6u);
}

TEST(ChatConversionsTest, PrivateTalkChangeCarriesItsThreeUsersAndState) {
  // Four different values, so exchanged users would be noticed. The first has its top bit set and
  // must not turn negative when widened.
  const IConfMainNotify::PrivateTalkEvent event{0xFFFFFFFF, 7, 8, 2};
  zvmodels::PrivatetalkInfoObj change;
  ASSERT_TRUE(zvmodels::privateTalkToObj(&event, &change));
  EXPECT_EQ(change, (zvmodels::PrivatetalkInfoObj{0xFFFFFFFF, 7, 8, 2}));
}

}  // namespace
