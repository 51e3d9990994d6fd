/*
 * Feeds hand-made platform events to an EventFilter and compares what reaches a logging view, line
 * by line. "P x,y mask" is a pointer callback and "K symbol d" or "u" a key callback, with the
 * symbol in hex. TakeLog also empties the log, so each expectation covers only what happened since
 * the previous one. Delays run on a manual clock that moves only when a test advances it. The last
 * test checks QueuedEvent by itself.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/tests/input_fakes.h"

namespace vncinput {
namespace {

using Log = std::vector<std::string>;

Profile DefaultProfile() {
  rapidjson::Document doc;
  BuildDefaultProfile(&doc, doc.GetAllocator());
  return Profile(doc, kDefaultProfileName);
}

// View y counts from the bottom: in these tests x stays as given and y is logged as 100 minus the
// given value, so 10,90 appears as "P 10,10".
InputEvent Mouse(InputEventType type, double x, double y, double t = 0, int button = 0) {
  InputEvent e;
  e.type = type;
  e.location = {x, y};
  e.timestamp = t;
  e.buttonNumber = button;
  return e;
}

// The second string is the text without modifiers, the one the filter sends; tests give the two
// different values to show which was used.
InputEvent Key(InputEventType type, std::u16string chars, std::u16string plain, double t = 0,
               uint32_t flags = 0) {
  InputEvent e;
  e.modifierFlags = flags;
  e.type = type;
  e.characters = std::move(chars);
  e.charactersIgnoringModifiers = std::move(plain);
  e.timestamp = t;
  return e;
}

// Carries the complete modifier state after the change, not a difference, so Flags(0) releases
// whatever was held.
InputEvent Flags(uint32_t flags, double t = 0) {
  InputEvent e;
  e.type = InputEventType::kFlagsChanged;
  e.modifierFlags = flags;
  e.timestamp = t;
  return e;
}

InputEvent Wheel(double delta) {
  InputEvent e;
  e.type = InputEventType::kScrollWheel;
  e.deltaY = delta;
  return e;
}

class StubKeyEquivalents : public KeyEquivalentHandler {
 public:
  bool performEquivalentWithCharacters(const std::u16string& chars, uint32_t modifiers) override {
    // Matches the exact flags, so Command-Q is the one combination taken as a local shortcut.
    return chars == u"q" && modifiers == kCommandKeyMask;
  }
};

class EventFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The move throttle is shared by all filters and outlives them. Without the reset, the first
    // move of a test could be held back because of moves in an earlier one.
    EventFilter::ResetMoveThrottleForTesting();
    filter_ = std::make_unique<EventFilter>(&view_, &clock_, &keys_, DefaultProfile());
  }
  // The filter sends releases to the view when it is destroyed, so it must go while the view,
  // clock and key handler still exist.
  void TearDown() override { filter_.reset(); }
  void Feed(const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) filter_->handleEvent(e);
  }

  ManualClock clock_;
  LoggingView view_;
  StubKeyEquivalents keys_;
  std::unique_ptr<EventFilter> filter_;
};

// Moves 2 to 11 are ten waiting moves, and move 12 is the eleventh after the forced one. Each step
// of 0.049 s stays just under the 0.05 s pause, and every new move starts the pause again;
// otherwise the ten steps, 0.49 s together, would have let some through.
TEST_F(EventFilterTest, FirstAndEveryEleventhMoveGoAtOnceTheRestAfterAPause) {
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 1, 99));
  EXPECT_EQ(view_.TakeLog(), Log({"P 1,1 0"}));
  for (int i = 2; i <= 11; ++i) {
    // Drags and plain moves alternate, to show that both count towards the same throttle.
    filter_->handleEvent(Mouse(i % 2 ? InputEventType::kMouseDragged : InputEventType::kMouseMoved, i, 99));
    clock_.Advance(0.049);  // never a full pause between moves
  }
  EXPECT_TRUE(view_.TakeLog().empty());
  // The eleventh after the forced one is forced again, with its own place.
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 12, 99));
  EXPECT_EQ(view_.TakeLog(), Log({"P 12,1 0"}));
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 13, 99));
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 14, 99));
  clock_.Advance(0.05);
  EXPECT_EQ(view_.TakeLog(), Log({"P 14,1 0"}));  // only the newest
  clock_.Advance(1.0);
  EXPECT_TRUE(view_.TakeLog().empty());
}

// The key must act at the place the user had reached, so the waiting move to 5,5 is sent ahead of
// it. A button change carries its own position, which makes the waiting move to 6,6 needless; the
// long advance shows that it does not turn up later either.
TEST_F(EventFilterTest, AWaitingMoveGoesBeforeAKeyAndIsDroppedByAButtonChange) {
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 1, 99));  // forced
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 5, 95));  // waits
  filter_->handleEvent(Key(InputEventType::kKeyDown, u"a", u"a"));
  filter_->handleEvent(Mouse(InputEventType::kMouseMoved, 6, 94));  // waits
  filter_->handleEvent(Mouse(InputEventType::kMouseDown, 7, 93));
  clock_.Advance(1.0);
  EXPECT_EQ(view_.TakeLog(), Log({"P 1,1 0", "P 5,5 0", "K 61 d", "P 7,7 1"}));
}

// Wheel clicks are presses of mask bit 8 (up) or 16 (down), each followed by a release. Only the
// sign of the delta counts: 1 and 120 give the same single click. A held button 1 stays in both
// masks, giving 8 + 1 = 9 and then 1.
TEST_F(EventFilterTest, EachWheelEventMakesExactlyOneClick) {
  struct Case {
    double delta;
    bool button1Down;
    Log expected;
  } cases[] = {
      {1.0, false, {"P 50,50 8", "P 50,50 0"}},
      {120.0, false, {"P 50,50 8", "P 50,50 0"}},
      {-3.0, false, {"P 50,50 16", "P 50,50 0"}},
      {0.0, false, {}},  // sideways only: no vertical click
      {2.0, true, {"P 50,50 9", "P 50,50 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    // Gives each case a new filter, so no button state carries over from the case before.
    SetUp();
    if (c.button1Down) filter_->handleEvent(Mouse(InputEventType::kMouseDown, 50, 50));
    // Discards the press of button 1, leaving only the wheel's own output to compare.
    view_.TakeLog();
    filter_->handleEvent(Wheel(c.delta));
    EXPECT_EQ(view_.TakeLog(), c.expected);
  }
}

// The bits are 1 for the left, 2 for the middle and 4 for the right button, and each event sends
// the whole mask: 1, 3, 7 on the way down and 3, 1, 0 on the way up. The press with button number
// 3 and the second left release change nothing and send nothing.
TEST_F(EventFilterTest, ButtonsMapToTheirMaskBitsAndFurtherButtonsAreIgnored) {
  Feed({Mouse(InputEventType::kMouseDown, 10, 90), Mouse(InputEventType::kOtherMouseDown, 10, 90, 0, 2),
        Mouse(InputEventType::kRightMouseDown, 10, 90), Mouse(InputEventType::kOtherMouseDown, 10, 90, 0, 3),
        Mouse(InputEventType::kRightMouseUp, 10, 90), Mouse(InputEventType::kOtherMouseUp, 10, 90, 0, 2),
        Mouse(InputEventType::kMouseUp, 10, 90), Mouse(InputEventType::kMouseUp, 10, 90)});
  EXPECT_EQ(view_.TakeLog(), Log({"P 10,10 1", "P 10,10 3", "P 10,10 7", "P 10,10 3", "P 10,10 1", "P 10,10 0"}));
}

TEST_F(EventFilterTest, CapsLockUpperCasesAndAKeyIsReleasedAsItWasPressed) {
  Feed({Flags(kCapsLockKeyMask), Key(InputEventType::kKeyDown, u"a", u"a"),
        Key(InputEventType::kKeyUp, u"a", u"a"), Key(InputEventType::kKeyDown, u"b", u"b"), Flags(0),
        Key(InputEventType::kKeyUp, u"b", u"b"), Key(InputEventType::kKeyDown, u"1", u"1"),
        Key(InputEventType::kKeyUp, u"1", u"1")});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe5 d", "K 41 d", "K 41 u", "K 42 d", "K ffe5 u",
                                  // b went down as B: it comes up as B
                                  "K 42 u", "K 31 d", "K 31 u"}));
}

// The key events carry no Caps Lock flag, so the upper-case Z can only come from the state the
// view reports. That state also applies to pasted text, where q is typed as Q (0x51).
TEST_F(EventFilterTest, CapsLockIsReadFromTheKeyboardAfterTheApplicationBecomesActive) {
  view_.flags = kCapsLockKeyMask;
  filter_->applicationDidBecomeActive();
  Feed({Key(InputEventType::kKeyDown, u"z", u"z"), Key(InputEventType::kKeyUp, u"z", u"z")});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe5 d", "K 5a d", "K 5a u"}));
  filter_->pasteString(u"q");  // no second re-check: the state is known
  EXPECT_EQ(view_.TakeLog(), Log({"K 51 d", "K 51 u"}));
}

TEST_F(EventFilterTest, PastingTypesEachUnitWithLineFeedAsReturn) {
  filter_->pasteString(u"a\nb\u00e9");
  EXPECT_EQ(view_.TakeLog(),
            Log({"K 61 d", "K 61 u", "K ff0d d", "K ff0d u", "K 62 d", "K 62 u", "K e9 d", "K e9 u"}));
}

// One flags event can change several modifiers, and each gets its own callback, Shift before
// Control. The extra bit 0x2 is no modifier and sends nothing. The keys sent are 0x60 and 0x65,
// from the text without modifiers, and the last event lifts Shift alone because Control is still
// set.
TEST_F(EventFilterTest, AKeyOfSeveralCharactersQueuesEachAndModifiersKeepTheirOrder) {
  Feed({Flags(kShiftKeyMask | kControlKeyMask | 0x2), Key(InputEventType::kKeyDown, u"\u00e8e", u"`e"),
        Flags(kControlKeyMask)});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe1 d", "K ffe3 d", "K 60 d", "K 65 d", "K ffe1 u"}));
}

// Command is delivered as ffe9, the symbol the default profile gives it. The release of q must
// vanish with its press, or the remote side would see a key come up that never went down.
TEST_F(EventFilterTest, AKeyEquivalentIsNotSentAndItsReleaseIsDropped) {
  Feed({Flags(kCommandKeyMask), Key(InputEventType::kKeyDown, u"q", u"q", 0, kCommandKeyMask),
        Key(InputEventType::kKeyUp, u"q", u"q", 0, kCommandKeyMask)});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe9 d"}));
}

// Releases go out as button, key, then modifier, so Shift is still down remotely when the key
// comes up.
TEST_F(EventFilterTest, DestroyingReleasesWhatIsStillDown) {
  Feed({Mouse(InputEventType::kMouseDown, 30, 70), Flags(kShiftKeyMask), Key(InputEventType::kKeyDown, u"X", u"x")});
  view_.TakeLog();
  view_.mouse = {40, 60};
  filter_.reset();
  // The button goes up where the mouse is now, not at a corner of the
  // desktop, which would end a remote drag there.
  EXPECT_EQ(view_.TakeLog(), Log({"P 40,40 0", "K 78 u", "K ffe1 u"}));
}

// The click afterwards passes straight through as button 1, which shows that neither refused call
// left a scenario half set.
TEST_F(EventFilterTest, AnUnsupportedScenarioIsRefusedAndTheOldOneKept) {
  EXPECT_THROW(filter_->setButton2EmulationScenario(4), std::logic_error);
  EXPECT_THROW(filter_->setButton3EmulationScenario(-1), std::logic_error);
  Feed({Mouse(InputEventType::kMouseDown, 1, 99), Mouse(InputEventType::kMouseUp, 1, 99)});
  EXPECT_EQ(view_.TakeLog(), Log({"P 1,1 1", "P 1,1 0"}));
}

// Button 3 is mask bit 4. Control appears nowhere in the log: once it has served the gesture,
// neither its press nor its release is sent.
TEST_F(EventFilterTest, ClickWhileHoldingAModifierEmulatesTheButton) {
  filter_->setButton3EmulationScenario(1);
  filter_->setClickWhileHoldingModifier(kControlKeyMask, 3);
  Feed({Flags(kControlKeyMask)});
  EXPECT_TRUE(view_.TakeLog().empty());  // held: it may start the gesture
  Feed({Mouse(InputEventType::kMouseDown, 10, 90), Mouse(InputEventType::kMouseUp, 10, 90),
        // still holding Control: the next click is button 3 again
        Mouse(InputEventType::kMouseDown, 20, 80), Mouse(InputEventType::kMouseUp, 20, 80), Flags(0),
        // Control released: a real button-1 click
        Mouse(InputEventType::kMouseDown, 30, 70), Mouse(InputEventType::kMouseUp, 30, 70)});
  EXPECT_EQ(view_.TakeLog(),
            Log({"P 10,10 4", "P 10,10 0", "P 20,20 4", "P 20,20 0", "P 30,30 1", "P 30,30 0"}));
}

// The key press proves that no click is coming, so the held Control goes out first and the key
// after it, in the order typed. The key is 0x63, the plain c, not the control character 0x03.
TEST_F(EventFilterTest, HoldingTheModifierWithoutAClickDeliversIt) {
  filter_->setButton3EmulationScenario(1);
  filter_->setClickWhileHoldingModifier(kControlKeyMask, 3);
  Feed({Flags(kControlKeyMask), Key(InputEventType::kKeyDown, u"\x03", u"c"), Flags(0)});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe3 d", "K 63 d", "K ffe3 u"}));
}

// Two taps of Command become a click of button 2 (mask 2) at the current mouse position. A single
// tap is held until the 0.3 s delay has passed: nothing after 0.29 s, both halves after 0.31 s.
TEST_F(EventFilterTest, MultiTapClicksAtTheMouseOrGivesUpAfterTheDelay) {
  filter_->setButton2EmulationScenario(2);
  filter_->setMultiTapModifier(kCommandKeyMask, 2);
  filter_->setMultiTapCount(2, 2);
  filter_->setMultiTapDelay(0.3, 2);
  view_.mouse = {40, 60};
  Feed({Flags(kCommandKeyMask), Flags(0), Flags(kCommandKeyMask), Flags(0)});
  EXPECT_EQ(view_.TakeLog(), Log({"P 40,40 2", "P 40,40 0"}));
  Feed({Flags(kCommandKeyMask), Flags(0)});
  clock_.Advance(0.29);
  EXPECT_TRUE(view_.TakeLog().empty());
  clock_.Advance(0.02);
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe9 d", "K ffe9 u"}));
  // A different event breaks the pattern: everything goes at once.
  Feed({Flags(kCommandKeyMask), Key(InputEventType::kKeyDown, u"a", u"a")});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe9 d", "K 61 d"}));
  // Breaking the pattern must also cancel its timer, or it would fire later for events already
  // sent.
  EXPECT_EQ(clock_.pending(), 0u);
}

// Two times matter here. The length of a tap comes from the event timestamps and must stay within
// 0.5 s, while the 5 s wait for a click runs on the manual clock. That is why the timestamps jump
// from 10 to 40 without the clock moving along.
TEST_F(EventFilterTest, TapThenClickEmulatesTheButtonEscapeCancelsTimeoutDelivers) {
  filter_->setButton2EmulationScenario(3);
  filter_->setTapAndClickModifier(kAlternateKeyMask, 2);
  filter_->setTapAndClickButtonSpeed(0.5, 2);
  filter_->setTapAndClickTimeout(5.0, 2);

  Feed({Flags(kAlternateKeyMask, 10.0), Flags(0, 10.2)});
  EXPECT_TRUE(view_.TakeLog().empty());
  EXPECT_EQ(view_.cursors, std::vector<std::string>({"rfbCursor2"}));
  Feed({Mouse(InputEventType::kMouseDown, 5, 95, 11.0), Mouse(InputEventType::kMouseUp, 5, 95, 11.1),
        Mouse(InputEventType::kMouseDown, 6, 94, 11.2), Mouse(InputEventType::kMouseUp, 6, 94, 11.3)});
  // Only the first click after the tap is button 2; the second is an ordinary button 1.
  EXPECT_EQ(view_.TakeLog(), Log({"P 5,5 2", "P 5,5 0", "P 6,6 1", "P 6,6 0"}));

  Feed({Flags(kAlternateKeyMask, 20.0), Flags(0, 20.1), Key(InputEventType::kKeyDown, u"\x1b", u"\x1b", 20.2),
        Key(InputEventType::kKeyUp, u"\x1b", u"\x1b", 20.3)});
  EXPECT_TRUE(view_.TakeLog().empty());  // the tap and Escape are swallowed

  Feed({Flags(kAlternateKeyMask, 30.0), Flags(0, 30.1)});
  // After 4.9 s the tap is still held; another 0.2 s passes the 5 s limit and it is delivered as a
  // normal press and release.
  clock_.Advance(4.9);
  EXPECT_TRUE(view_.TakeLog().empty());
  clock_.Advance(0.2);
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe7 d", "K ffe7 u"}));

  // Too slow a tap is an ordinary modifier press.
  Feed({Flags(kAlternateKeyMask, 40.0), Flags(0, 41.0)});
  EXPECT_EQ(view_.TakeLog(), Log({"K ffe7 d", "K ffe7 u"}));
}

// Control is released while the emulated button is still down. The mouse release must end button
// 3, the button that was pressed remotely, and the next press is button 1 because the modifier is
// gone.
TEST_F(EventFilterTest, AfterAnEmulatedPressTheNextPressIsReal) {
  filter_->setButton3EmulationScenario(1);
  filter_->setClickWhileHoldingModifier(kControlKeyMask, 3);
  Feed({Flags(kControlKeyMask), Mouse(InputEventType::kMouseDown, 10, 90), Flags(0),
        Mouse(InputEventType::kMouseUp, 10, 90), Mouse(InputEventType::kMouseDown, 10, 90)});
  EXPECT_EQ(view_.TakeLog(), Log({"P 10,10 4", "P 10,10 0", "P 10,10 1"}));
}

// The inner scope ends the second filter before the logs are read, so k is released in its view,
// while j stays down because the first filter is still alive.
TEST_F(EventFilterTest, FiltersOfTwoViewsReachOnlyTheirOwnView) {
  LoggingView other;
  {
    EventFilter second(&other, &clock_, nullptr, DefaultProfile());
    second.handleEvent(Key(InputEventType::kKeyDown, u"k", u"k"));
    filter_->handleEvent(Key(InputEventType::kKeyDown, u"j", u"j"));
  }
  EXPECT_EQ(other.TakeLog(), Log({"K 6b d", "K 6b u"}));  // released by its end
  EXPECT_EQ(view_.TakeLog(), Log({"K 6a d"}));
}

}  // namespace
}  // namespace vncinput

namespace vncinput {
namespace {

// Coordinates are rounded to whole numbers, 12.4 to 12 and 7.6 to 8. 0xD800 is half of a surrogate
// pair and prints as U+FFFD, whose UTF-8 bytes are EF BF BD. Caps Lock has no printed name, so its
// place stays empty.
TEST(QueuedEventTest, KindsAndDescriptions) {
  struct Case {
    QueuedEvent event;
    int32_t type;
    const char* text;
  } cases[] = {
      {QueuedEvent::mouseDownEventForButton(1, {12.4, 7.6}, 1), kQueuedMouse1DownEvent, "kQueuedMouse1DownEvent (12, 8)"},
      {QueuedEvent::mouseUpEventForButton(3, {0, 0}, 1), kQueuedMouse3UpEvent, "kQueuedMouse3UpEvent (0, 0)"},
      {QueuedEvent::mouseDownEventForButton(2, {1, 1}, 1), kQueuedMouse2DownEvent, "kQueuedMouse2DownEvent (1, 1)"},
      {QueuedEvent::keyDownEventWithCharacter(0xE9, u'e', 1), kQueuedKeyDownEvent,
       "kQueuedKeyDownEvent '\xC3\xA9' 'e']"},
      {QueuedEvent::keyUpEventWithCharacter(0xD800, u'x', 1), kQueuedKeyUpEvent, "kQueuedKeyUpEvent '\xEF\xBF\xBD' 'x']"},
      {QueuedEvent::modifierDownEventWithCharacter(kShiftKeyMask, 1), kQueuedModifierDownEvent,
       "kQueuedModifierDownEvent NSShiftKeyMask]"},
      {QueuedEvent::modifierUpEventWithCharacter(kCapsLockKeyMask, 1), kQueuedModifierUpEvent,
       "kQueuedModifierUpEvent ]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.event.type(), c.type);
    EXPECT_EQ(c.event.description(), c.text);
  }
}

}  // namespace
}  // namespace vncinput
