/*
 * Passes lists of screen states to FormatOldWndState and compares the outcome as one line of text.
 * WndStateMergeScreen builds the inputs and Describe prints the output, so a failed case shows the
 * merged state at a glance. An empty list is the one input expected to be refused.
 */
#include "clientcommon/meetingcore/roomops/wnd_state_merge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Block = MeetingWndState::DataBlock;

// Leaves the video area's nUserData alone, so relay=4 in an expected line is not set by the test,
// while merging several screens turns it into 0.
MeetingWndState WndStateMergeScreen(uint8_t screen, int mode, std::list<Block> videos, std::list<Block> data = {},
                       int dataActive = 0) {
  MeetingWndState s;
  s.bScreenID = screen;
  s.nLayoutMode = mode;
  s.videoArea.lsBlock = std::move(videos);
  s.dataArea.lsBlock = std::move(data);
  s.dataArea.nUserData = dataActive;
  return s;
}

std::string Describe(const MeetingWndState& s) {
  std::ostringstream out;
  out << "screen=" << int(s.bScreenID) << " mode=" << s.nLayoutMode << " active=" << s.dataArea.nUserData
      << " relay=" << s.videoArea.nUserData << " videos=";
  // Without the cast a one-byte position would print as a character instead of a number.
  for (const Block& b : s.videoArea.lsBlock) out << "[" << int(b.bPos) << ":" << b.nDataID << "]";
  return out.str();
}

// Merging several screens into the one state older clients read.
TEST(WndStateMergeTest, MergeAndRenumberScreens) {
  struct Case {
    const char* name;
    std::vector<MeetingWndState> states;
    std::string expected;
  };
  // In the mode 2 case the main screen's positions 5, 2, 5 sort to IDs 12, 11, 13, equal positions
  // keeping their input order. The other screens follow in list order with their blocks unsorted,
  // so 21 at position 7 stays ahead of 22 at position 0.
  const Case cases[] = {
      {"one screen goes out as it is, active block by type",
       {WndStateMergeScreen(0, 2, {{4, 6, 11, 0}, {1, 6, 12, 0}}, {{0, 3, 90, 0}, {2, 8, 91, 0}}, 2)},
       "screen=0 mode=2 active=8 relay=4 videos=[4:11][1:12]"},
      {"one screen on screen 1 is still taken, as screen 0",
       {WndStateMergeScreen(1, 1, {{3, 6, 11, 0}})}, "screen=0 mode=1 active=1 relay=4 videos=[3:11]"},
      {"main screen in mode 2: sorted, renumbered, others appended in order",
       {WndStateMergeScreen(1, 1, {{7, 6, 21, 0}, {0, 6, 22, 0}}), WndStateMergeScreen(0, 2, {{5, 6, 11, 0}, {2, 6, 12, 0}, {5, 6, 13, 0}}),
        WndStateMergeScreen(2, 3, {{1, 6, 31, 0}})},
       "screen=0 mode=1 active=1 relay=0 videos=[0:12][1:11][2:13][3:21][4:22][5:31]"},
      {"main screen not in mode 2: other screens left out",
       {WndStateMergeScreen(0, 3, {{5, 6, 11, 0}}), WndStateMergeScreen(1, 1, {{0, 6, 21, 0}})},
       "screen=0 mode=3 active=1 relay=4 videos=[5:11]"},
      {"the first main screen wins",
       {WndStateMergeScreen(0, 3, {{5, 6, 11, 0}}), WndStateMergeScreen(0, 2, {{0, 6, 99, 0}})},
       "screen=0 mode=3 active=1 relay=4 videos=[5:11]"},
      {"several screens, none the main one: a new record",
       {WndStateMergeScreen(1, 2, {{5, 6, 11, 0}}), WndStateMergeScreen(2, 2, {{0, 6, 21, 0}})},
       "screen=0 mode=1 active=0 relay=4 videos="},
  };
  for (const Case& c : cases) {
    MeetingWndState merged;
    ASSERT_TRUE(FormatOldWndState(c.states, &merged)) << c.name;
    EXPECT_EQ(Describe(merged), c.expected) << c.name;
  }
  MeetingWndState untouched;
  // A new record has mode 1 in the last case above, so 42 would reveal both a reset and an
  // overwrite of the output when the call returns false.
  untouched.nLayoutMode = 42;
  EXPECT_FALSE(FormatOldWndState({}, &untouched));
  EXPECT_EQ(untouched.nLayoutMode, 42);
}

}  // namespace
