/*
 * Checks the helpers that cut UTF-8 text to a byte limit and fill a fixed font name, then the poll
 * record's defaults, reset and identifiers. The text tests compare input with output, while the
 * poll tests read public fields after construction or Initialize. Identifiers draw on a counter
 * shared within the process, so the tests compare them with one another and not with fixed
 * numbers.
 */
#include "clientcommon/meetingcore/roomops/room_ops_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/roomops/vote_info.h"

namespace {

TEST(RoomOpsRecordsTest, CutUtf8KeepsWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    std::string expected;
  };
  const std::string han = "会";         // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  // The limit counts bytes. "abé" has four, so a limit of 3 falls inside the é and the result
  // backs up to "ab". Stray continuation bytes have no lead byte to back up to and are cut at the
  // limit itself.
  const Case cases[] = {
      {"fits", "abc", 3, "abc"},
      {"ascii cut", "abcdef", 4, "abcd"},
      {"two-byte char at the limit", "aé", 3, "aé"},
      {"two-byte char straddling", "abé", 3, "ab"},
      {"three-byte char straddling after 1", "a" + han, 2, "a"},
      {"three-byte char straddling after 2", "a" + han, 3, "a"},
      {"three-byte char ending at limit", "a" + han, 4, "a" + han},
      {"four-byte char straddling", "ab" + emoji, 5, "ab"},
      {"limit zero", han, 0, ""},
      {"stray continuation bytes cut where they are", std::string(6, '\x80'), 3, std::string(3, '\x80')},
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf8(c.text, c.limit), c.expected) << c.name;
}

TEST(RoomOpsRecordsTest, FontFaceNameIsBoundedAndTerminated) {
  LOGFONTA font;
  // Filling the array with 'x' first means the terminator found at index 31 was written by the
  // call.
  std::memset(font.lfFaceName, 'x', sizeof font.lfFaceName);
  // 30 ASCII bytes then a three-byte character: 33 bytes do not fit 31.
  const std::string name = std::string(30, 'F') + "体";
  SetChatFontFaceName(font, name.c_str());
  EXPECT_EQ(std::string(font.lfFaceName), std::string(30, 'F'));
  EXPECT_EQ(font.lfFaceName[31], '\0');
  SetChatFontFaceName(font, std::string(40, 'G').c_str());
  EXPECT_EQ(std::string(font.lfFaceName), std::string(31, 'G'));
  SetChatFontFaceName(font, nullptr);
  EXPECT_EQ(std::string(font.lfFaceName), "");
}

TEST(VoteInfoTest, NewRecordAndInitialize) {
  CVoteInfo vote;
  EXPECT_EQ(vote.m_nDura, 15);
  EXPECT_EQ(vote.GetAllUserCount(), 0u);
  EXPECT_EQ(vote.GetVotedUserCount(), 0u);
  EXPECT_EQ(vote.GetGiveupUserCount(), 0u);
  EXPECT_EQ(vote.m_dwCreatorID, 0u);

  vote.m_strName = "n";
  vote.m_strDesc = "d";
  vote.m_lsItem = {{1, "c", {{"o", 4}}}};
  vote.m_nDura = 90;
  vote.m_dwVotedUserCount = 3;
  vote.m_dwCreatorID = 7;
  const uint32_t old_id = vote.m_dwVoteID;
  vote.Initialize();
  EXPECT_EQ(vote.m_strName, "n");
  EXPECT_EQ(vote.m_strDesc, "d");
  ASSERT_EQ(vote.m_lsItem.size(), 1u);
  EXPECT_EQ(vote.m_nDura, 15);
  EXPECT_EQ(vote.m_dwVotedUserCount, 0u);
  EXPECT_EQ(vote.m_dwCreatorID, 0u);
  EXPECT_NE(vote.m_dwVoteID, old_id);

  CVoteInfo copy = vote;
  EXPECT_TRUE(copy.SameContent(vote));
}

TEST(VoteInfoTest, IdsOfOneProcessDifferInTheirLowBits) {
  // Made back to back (well within one millisecond): the low 16 bits come
  // from the shared counter and differ by one.
  CVoteInfo a;
  CVoteInfo b;
  // The cast to 16 bits keeps the difference at 1 even when the counter wraps from 0xFFFF to 0.
  EXPECT_EQ(static_cast<uint16_t>(b.m_dwVoteID - a.m_dwVoteID), 1u);
  EXPECT_NE(a.m_dwVoteID, b.m_dwVoteID);
}

TEST(VoteInfoTest, IdsMadeOnSeveralThreadsAreDistinct) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  // The outer vector gets its full size before the threads start and a thread appends only to its
  // own list, so no lock is needed.
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kPerThread; ++i) ids[t].push_back(CVoteInfo().m_dwVoteID);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 * 2000 = 8000 values fit into 65536 without wrapping, so a repeat would mean two threads
  // drew the same count.
  std::set<uint16_t> low;
  for (const auto& list : ids)
    for (uint32_t id : list) low.insert(static_cast<uint16_t>(id));
  EXPECT_EQ(low.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
