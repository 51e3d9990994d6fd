#include "clientcommon/meetingcore/room/meeting_wnd_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(MeetingWndStateTest, NewRecord) {
  MeetingWndState state;
  EXPECT_EQ(state.nLayoutMode, 1);
  EXPECT_EQ(state.videoArea.nUserData, 4);
  EXPECT_EQ(state.videoArea.bAreaID, 2);
  EXPECT_EQ(state.dataArea.nStyle, 1);
  EXPECT_EQ(state.fullData.nType, 6);
  EXPECT_TRUE(state.vFullIDs.empty());
}

TEST(MeetingWndStateTest, GetFullType) {
  struct Case {
    std::vector<uint8_t> ids;
    int mode;
    int relay;
  };
  const Case cases[] = {
      {{}, 7, 4},      // nothing changes
      {{1, 2}, 1, 3},  //
      {{1}, 2, 3},     //
      {{2}, 3, 4},     // keeps the relay id
      {{9}, 1, 4},     //
      {{1, 2, 1}, 1, 4},
  };
  for (const Case& c : cases) {
    MeetingWndState state;
    state.nLayoutMode = 7;
    state.vFullIDs = c.ids;
    state.GetFullType();
    EXPECT_EQ(state.nLayoutMode, c.ids.empty() ? 7 : c.mode) << c.ids.size();
    EXPECT_EQ(state.videoArea.nUserData, c.relay) << c.ids.size();
  }
}

TEST(MeetingWndStateTest, FormatFullType) {
  struct Case {
    int mode, full;
    int want_mode, want_style;
    std::vector<uint8_t> ids;
  };
  const Case cases[] = {
      {1, 1, 1, 0, {1, 2}}, {3, 1, 3, 0, {2}},    {2, 1, 2, 0, {1}},    {4, 1, 4, 0, {1}}, {9, 2, 2, 0, {1}},
      {9, 3, 3, 0, {2}},    {9, 4, 1, 3, {1, 2}}, {9, 5, 1, 0, {1, 2}}, {9, 0, 7, 5, {}},  {9, 6, 7, 5, {}},
  };
  for (const Case& c : cases) {
    MeetingWndState state;
    state.nLayoutMode = 7;
    state.nFullStyle = 5;
    state.FormatFullType(c.mode, c.full);
    EXPECT_EQ(state.nLayoutMode, c.want_mode) << c.mode << "," << c.full;
    EXPECT_EQ(state.nFullStyle, c.want_style) << c.mode << "," << c.full;
    EXPECT_EQ(state.vFullIDs, c.ids) << c.mode << "," << c.full;
  }
}

TEST(MeetingWndStateTest, CompareBlockPosSortsStablyByPosition) {
  std::vector<MeetingWndState::DataBlock> blocks = {{3, 6, 1, 0}, {1, 6, 2, 0}, {3, 6, 3, 0}, {0, 6, 4, 0}};
  std::stable_sort(blocks.begin(), blocks.end(), MeetingWndState::CompareBlockPos);
  std::vector<int> ids;
  for (const auto& b : blocks) ids.push_back(b.nDataID);
  EXPECT_EQ(ids, (std::vector<int>{4, 2, 1, 3}));
  EXPECT_FALSE(MeetingWndState::CompareBlockPos({2, 0, 0, 0}, {2, 0, 0, 0}));
}

}  // namespace
