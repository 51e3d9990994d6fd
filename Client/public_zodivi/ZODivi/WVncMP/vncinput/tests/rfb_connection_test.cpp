#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/rfb_connection.h"

#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/tests/input_fakes.h"

namespace vncinput {
namespace {

using Log = std::vector<std::string>;

Profile ProfileWith(const char* key = nullptr, int value = 0) {
  rapidjson::Document doc;
  BuildDefaultProfile(&doc, doc.GetAllocator());
  if (key) doc[key].SetInt(value);
  return Profile(doc, kDefaultProfileName);
}

TEST(RFBConnectionKeys, CharactersBecomeKeySymbols) {
  struct Case {
    char16_t character;
    uint32_t keysym;
  } cases[] = {
      {0x09, 0xFF09},   {0x0D, 0xFF0D},   {0x19, 0xFF09},   {0x1B, 0xFF1B},   {0x7F, 0xFF08},
      {u'a', 0x61},     {0xE9, 0xE9},     {0x263A, 0x263A}, {0xF700, 0xFF52}, {0xF701, 0xFF54},
      {0xF702, 0xFF51}, {0xF703, 0xFF53}, {0xF704, 0xFFBE}, {0xF70F, 0xFFC9}, {0xF710, 0xFFCA},
      {0xF726, 0xFFE0}, {0xF730, 0xFF13}, {0xF72E, 0xFF61}, {0xF732, 0xFF6B}, {0xF72F, 0xFF14},
      {0xF731, 0xFF15}, {0xF735, 0xFF67}, {0xF746, 0xFF6A},
      {0xF727, 0xFF63}, {0xF728, 0xFFFF}, {0xF729, 0xFF50}, {0xF72B, 0xFF57}, {0xF72C, 0xFF55},
      {0xF72D, 0xFF56}, {0xF72A, 0xF72A},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RFBConnection::KeysymForCharacter(c.character), c.keysym) << std::hex << static_cast<int>(c.character);
  }
}

TEST(RFBConnectionKeys, ModifiersFollowTheProfile) {
  struct Case {
    const char* profileKey;
    int index;
    uint32_t modifier;
    Log expected;
  } cases[] = {
      {nullptr, 0, kShiftKeyMask, {"K ffe1 d"}},
      {nullptr, 0, kControlKeyMask, {"K ffe3 d"}},
      {nullptr, 0, kAlternateKeyMask, {"K ffe7 d"}},
      {nullptr, 0, kCommandKeyMask, {"K ffe9 d"}},
      {nullptr, 0, kCapsLockKeyMask, {"K ffe5 d"}},
      {nullptr, 0, kHelpKeyMask, {"K ffbe d"}},
      {nullptr, 0, kNumericPadKeyMask, {}},
      {"NewCommandKey", 4, kCommandKeyMask, {"K ffeb d"}},
      {"NewShiftKey", 2, kShiftKeyMask, {"K ffe3 d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modifier));
    ManualClock clock;
    LoggingView view;
    EventFilter filter(&view, &clock, nullptr, ProfileWith(c.profileKey, c.index));
    filter.connection()->sendModifier(c.modifier, true);
    EXPECT_EQ(view.TakeLog(), c.expected);
    filter.discardAllPendingQueueEntries();
  }
}

TEST(RFBConnectionPointer, ViewPointsMapThroughTheLetterboxAndAreClamped) {
  struct Case {
    ViewGeometry g;
    NSPoint p;
    bool mapped;
    int x, y;
  } cases[] = {
      // 200 x 100 view, 1920 x 1080 desktop drawn without margin
      {{{0, 0}, 1920, 1080, 200, 100}, {100, 50}, true, 960, 540},
      {{{0, 0}, 1920, 1080, 200, 100}, {0, 100}, true, 0, 0},         // top-left
      {{{0, 0}, 1920, 1080, 200, 100}, {200, 0}, true, 1919, 1079},   // far corner, clamped
      // 300 x 100 view with a 100 x 100 desktop centred: 100-point margins
      {{{100, 0}, 100, 100, 300, 100}, {150, 50}, true, 50, 50},
      {{{100, 0}, 100, 100, 300, 100}, {20, 50}, true, 0, 50},        // in the left margin
      {{{100, 0}, 100, 100, 300, 100}, {290, 120}, true, 99, 0},
      // no drawn image: dropped instead of dividing by zero
      {{{0, 0}, 1920, 1080, 0, 0}, {0, 0}, false, 0, 0},
      {{{50, 0}, 100, 100, 100, 100}, {50, 50}, false, 0, 0},
      {{{0, 0}, 0, 0, 100, 100}, {50, 50}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " in " << c.g.boundsW << "x" << c.g.boundsH);
    int x = -7, y = -7;
    ASSERT_EQ(RFBConnection::MapToDesktop(c.g, c.p, &x, &y), c.mapped);
    if (c.mapped) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
  ManualClock clock;
  LoggingView view;
  view.geometry_ = {{0, 0}, 1920, 1080, 0, 0};
  EventFilter filter(&view, &clock, nullptr, ProfileWith());
  filter.handleEvent(InputEvent{InputEventType::kMouseDown, {5, 5}, 0, 0, u"", u"", 0, 0});
  EXPECT_TRUE(view.TakeLog().empty());
}

TEST(RFBConnectionCommands, FixedSequencesPressAndReleaseEveryKey) {
  ManualClock clock;
  LoggingView view;
  EventFilter filter(&view, &clock, nullptr, ProfileWith());
  RFBConnection* c = filter.connection();
  c->sendCtrlAltDel();
  EXPECT_EQ(view.TakeLog(), Log({"K ffe3 d", "K ffe9 d", "K ffff d", "K ffff u", "K ffe9 u", "K ffe3 u"}));
  c->sendCmdOptEsc();
  EXPECT_EQ(view.TakeLog(), Log({"K ffe9 d", "K ffe7 d", "K ff1b d", "K ff1b u", "K ffe7 u", "K ffe9 u"}));
  c->sendPauseKeyCode();
  c->sendBreakKeyCode();
  c->sendPrintKeyCode();
  c->sendExecuteKeyCode();
  c->sendInsertKeyCode();
  c->sendDeleteKeyCode();
  EXPECT_EQ(view.TakeLog(), Log({"K ff13 d", "K ff13 u", "K ff6b d", "K ff6b u", "K ff61 d", "K ff61 u",
                                 "K ff62 d", "K ff62 u", "K ff63 d", "K ff63 u", "K ffff d", "K ffff u"}));
}

TEST(RFBConnectionCommands, PasteTypesTheStringElseTheFirstFileName) {
  ManualClock clock;
  LoggingView view;
  EventFilter filter(&view, &clock, nullptr, ProfileWith());
  RFBConnection* c = filter.connection();
  EXPECT_FALSE(c->pasteFromPasteboard({}));
  EXPECT_TRUE(view.TakeLog().empty());
  EXPECT_TRUE(c->pasteFromPasteboard({std::nullopt, {u"/f", u"/g"}}));
  EXPECT_EQ(view.TakeLog(), Log({"K 2f d", "K 2f u", "K 66 d", "K 66 u"}));
  EXPECT_TRUE(c->pasteFromPasteboard({u"x", {u"/f"}}));
  EXPECT_EQ(view.TakeLog(), Log({"K 78 d", "K 78 u"}));
}

}  // namespace
}  // namespace vncinput
