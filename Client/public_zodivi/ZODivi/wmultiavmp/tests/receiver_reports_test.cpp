// The receiver's window-size reports on a test clock, and the rewrite of
// the state messages' bandwidth off Ethernet.
#include "Client/public_zodivi/ZODivi/wmultiavmp/receiver_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"

namespace {

using namespace wmultiavmp;

// Feeds a window-size reporter with made-up times and rectangles, and checks when it reports a
// size and when it stays silent. The steps of the first table share one reporter, so each row
// depends on the reports made before it and the order must stay. The last test covers the pair of
// functions that decide whether a state message needs new bandwidth bytes and then write them in
// place.
TEST(WndSizeReporterTest, ReportsOnATestClock) {
  using Size = std::optional<std::pair<uint16_t, uint16_t>>;
  struct Step {
    uint32_t now;
    int32_t w, h;
    Size want;
  } steps[] = {
      {1000, 640, 360, Size({640, 360})},
      {1500, 640, 360, std::nullopt},  // unchanged, reported 500 ms ago
      {2000, 4096, 2160, Size({4095, 2159})},
      {2500, 4095, 2159, std::nullopt},       // the same size after clamping
      {3000, 50, 600, std::nullopt},          // too narrow
      {3500, 640, 7681, std::nullopt},        // too tall
      {4000, 60, 7680, Size({60, 7680})},     // both limits included
      {8500, 60, 7680, std::nullopt},         // 4500 ms after the report
      {9000, 60, 7680, Size({60, 7680})},     // 5 s repeat
      {14000, 60, 7680, Size({60, 7680})},
      {14500, 320, 180, Size({320, 180})},
  };
  CWndSizeReporter r;
  for (const Step& s : steps) {
    ASSERT_TRUE(r.Due(s.now)) << s.now;
    // The rectangle starts at (10, 20), so taking its right and bottom edges for the size would
    // give 650 x 380 in the first step instead of 640 x 360.
    EXPECT_EQ(r.Check(s.now, 10, 20, 10 + s.w, 20 + s.h), s.want) << s.now;
  }
  // The last check was at 14500: 499 ms later is too early, 500 ms later is due.
  EXPECT_FALSE(r.Due(14999));
  EXPECT_TRUE(r.Due(15000));
}

TEST(WndSizeReporterTest, RejectedSizesDoNotRestartTheRepeat) {
  CWndSizeReporter r;
  EXPECT_TRUE(r.Check(1000, 0, 0, 800, 600));
  EXPECT_FALSE(r.Check(3000, 0, 0, 10, 10));
  // The last report was at 1000, so the 5 s repeat is over. Had the rejected 10 x 10 at 3000
  // restarted it, only 3 s would have passed.
  EXPECT_TRUE(r.Check(6000, 0, 0, 800, 600));
}

TEST(StateRewriteTest, OnlyStateMessagesOffEthernet) {
  struct Case {
    uint32_t length;
    uint8_t kind;
    uint32_t netcard;
    bool rewrite;
  } cases[] = {
      {22, avqos_transfer::kQosKindState, 2, true},
      {22, avqos_transfer::kQosKindState, 0, true},
      {22, avqos_transfer::kQosKindState, 1, false},  // Ethernet
      {23, avqos_transfer::kQosKindExtended | (avqos_transfer::kQosExNack << 4), 2, false},
      {26, avqos_transfer::kQosKindExtended | (avqos_transfer::kQosExNack << 4), 2, false},
      {14, avqos_transfer::kQosKindState, 2, false},
      {22, avqos_transfer::kQosKindDataUnit, 2, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m(c.length, 0x11);
    m[0] = c.kind;
    EXPECT_EQ(NeedsStateBandwidthRewrite(m.data(), c.length, c.netcard), c.rewrite) << c.length;
  }
  std::vector<uint8_t> m(22, 0x11);
  RewriteStateBandwidth(m.data());
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 18, m.end()), (std::vector<uint8_t>{0x00, 0xff, 0x00, 0xff}));
  // Byte 17 keeps its filler, so the write starts at byte 18.
  EXPECT_EQ(m[17], 0x11);
}

}  // namespace
