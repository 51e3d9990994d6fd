/*
 * Exercises how a key plus modifiers is shown and compared, how text converts between UTF-8 and
 * UTF-16, and how a manager applies sets of shortcuts, called scenarios, to a menu tree. The
 * fixture owns the menu and a defaults store in a private folder, and managers work on both
 * through plain pointers. A manager first loads its scenarios and is then told which kind of
 * window became key. That second call picks the current scenario and writes its shortcuts onto the
 * menu items, so matching a key before it finds nothing.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/key_equivalent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/tests/input_fakes.h"
#include "platform/user_defaults.h"

namespace vncinput {
namespace {

// Modifier signs come first, then the key. A capital letter implies Shift, so "A" with Command
// alone shows the same as "a" with Command and Shift. Function keys count up from U+F704 for F1,
// which makes U+F708 F5. A key with no display form gives an empty string, even when modifiers are
// set.
TEST(KeyEquivalentTest, DisplayStrings) {
  struct Case {
    std::u16string chars;
    uint32_t mods;
    const char* shown;
  } cases[] = {
      {u"a", kCommandKeyMask | kShiftKeyMask, "\u21E7\u2318A"},
      {u"\uF701", kControlKeyMask | kAlternateKeyMask, "\u2303\u2325\u2193"},
      {u"\uF728", kCommandKeyMask, ""},
      {u"A", kCommandKeyMask, "\u21E7\u2318A"},
      {u"\uF708", kCommandKeyMask, "\u2318F5"},
      {u"\r", kControlKeyMask, "\u2303\u21A9"},
      {u"\u00e9", kAlternateKeyMask, "\u2325\u00e9"},
      {u"", kCommandKeyMask, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyEquivalent(c.chars, c.mods).userString(), c.shown) << c.shown;
  }
}

TEST(KeyEquivalentTest, OnlyDeviceIndependentFlagsCount) {
  // Bit 0x8 is device-dependent and is masked off before comparing. Caps Lock belongs to the
  // device-independent flags, so it makes two equivalents differ, as does the case of the letter.
  EXPECT_EQ(KeyEquivalent(u"w", kCommandKeyMask), KeyEquivalent(u"w", kCommandKeyMask | 0x8));
  EXPECT_FALSE(KeyEquivalent(u"w", kCommandKeyMask) == KeyEquivalent(u"w", kCommandKeyMask | kCapsLockKeyMask));
  EXPECT_FALSE(KeyEquivalent(u"w", kCommandKeyMask) == KeyEquivalent(u"W", kCommandKeyMask));
}

TEST(KeyEquivalentTest, Utf8RoundTrip) {
  // These characters take one, two, three and four bytes in UTF-8, and the last one needs a
  // surrogate pair in UTF-16.
  std::u16string text = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(Utf16FromUtf8(Utf8FromUtf16(text)), text);
  EXPECT_EQ(Utf16FromUtf8("\xC3"), u"\uFFFD");
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(Utf16FromUtf8("a\xFF" "b"), u"a\uFFFDb");
}

class KeyEquivalentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/vncinput_keysXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    defaults_ = std::make_unique<platform::UserDefaults>(dir_ + "/user-defaults.json");
    // File > Close, Window > Close (same title, found second), Edit > Copy
    close_ = AddItem(AddItem(&menu_, "File"), "Close");
    other_close_ = AddItem(AddItem(&menu_, "Window"), "Close");
    copy_ = AddItem(AddItem(&menu_, "Edit"), "Copy");
    close_->action = [this] { ++closed_; };
    copy_->keyEquivalent = u"c";
    copy_->keyEquivalentModifierMask = kCommandKeyMask;
  }
  void TearDown() override {
    defaults_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Items are held by unique_ptr, so the returned pointer stays valid when the parent's submenu
  // grows, for as long as the menu itself lives.
  static KeyMenuItem* AddItem(KeyMenuItem* parent, const std::string& title) {
    parent->submenu.push_back(std::make_unique<KeyMenuItem>());
    parent->submenu.back()->title = title;
    return parent->submenu.back().get();
  }
  std::string WriteResource(const std::string& json) {
    std::string path = dir_ + "/KeyEquivalentScenarios.json";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // manager opens it.
    std::ofstream(path) << json;
    return path;
  }

  std::string dir_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  KeyMenuItem menu_;
  KeyMenuItem* close_ = nullptr;
  KeyMenuItem* other_close_ = nullptr;
  KeyMenuItem* copy_ = nullptr;
  int closed_ = 0;
};

TEST_F(KeyEquivalentManagerTest, TheCurrentScenarioOwnsTheMenuShortcuts) {
  std::string path = WriteResource(R"({
    "ConnectionWindowFrontmostScenario": [
      {"Characters": "w", "Modifiers": 1048576, "Title": "Close"},
      {"Characters": "x", "Modifiers": 1048576},
      {"Characters": "y", "Modifiers": 1048576, "Title": "No such item"}],
    "NonConnectionWindowFrontmostScenario": [
      {"Characters": "W", "Modifiers": 1179648, "Title": "Close"}]})");
  KeyEquivalentManager manager(&menu_, defaults_.get(), path);
  manager.loadScenarios();
  EXPECT_EQ(manager.scenarioCount(), 2u);
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"w", kCommandKeyMask));  // none current yet

  manager.rfbViewDidBecomeKey(false);
  EXPECT_EQ(close_->keyEquivalent, u"w");
  EXPECT_EQ(close_->keyEquivalentModifierMask, kCommandKeyMask);
  // A title goes to the first matching item in menu order, so the second "Close" gets no shortcut.
  EXPECT_TRUE(other_close_->keyEquivalent.empty());
  // The left Command key's device bit does not stop the match.
  EXPECT_TRUE(manager.performEquivalentWithCharacters(u"w", kCommandKeyMask | 0x8));
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"x", kCommandKeyMask));  // no title: skipped
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"y", kCommandKeyMask));  // no item
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"w", kCommandKeyMask | kCapsLockKeyMask));

  manager.otherWindowDidBecomeKey();
  // Switching scenario replaces the old shortcut rather than adding one: the item now has "W", and
  // lower-case "w" stops matching.
  EXPECT_EQ(close_->keyEquivalent, u"W");
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"w", kCommandKeyMask));
  manager.rfbViewDidBecomeKey(true);  // no full-screen scenario: nothing active
  EXPECT_TRUE(close_->keyEquivalent.empty());
  // This key matched the scenario that was just left, so a false result shows that its shortcuts
  // were really withdrawn.
  EXPECT_FALSE(manager.performEquivalentWithCharacters(u"W", kCommandKeyMask | kShiftKeyMask));
}

TEST_F(KeyEquivalentManagerTest, NothingStoredAndNoResourceMeansEveryKeyGoesRemote) {
  KeyEquivalentManager manager(&menu_, defaults_.get(), dir_ + "/missing.json");
  manager.loadScenarios();
  manager.rfbViewDidBecomeKey(false);
  EXPECT_EQ(manager.scenarioCount(), 0u);

  ManualClock clock;
  LoggingView view;
  rapidjson::Document doc;
  BuildDefaultProfile(&doc, doc.GetAllocator());
  EventFilter filter(&view, &clock, &manager, Profile(doc, "p"));
  InputEvent key;
  key.type = InputEventType::kKeyDown;
  key.characters = key.charactersIgnoringModifiers = u"w";
  key.modifierFlags = kCommandKeyMask;
  filter.handleEvent(key);
  // With no scenario to claim it, Command-W passes through the filter to the view as 0x77, the
  // code of "w".
  EXPECT_EQ(view.TakeLog(), std::vector<std::string>({"K 77 d"}));
}

TEST_F(KeyEquivalentManagerTest, ScenariosPersistAndMenuEquivalentsCanBeTaken) {
  KeyEquivalentManager manager(&menu_, defaults_.get(), dir_ + "/missing.json");
  manager.loadFromMainMenuIntoScenarioNamed(kConnectionWindowFrontmostScenario);
  manager.makeScenariosPersistant();

  KeyMenuItem* copy = copy_;
  // With the shortcut wiped from the menu, the "c" seen below can only come from the stored
  // scenario.
  copy->keyEquivalent.clear();
  KeyEquivalentManager again(&menu_, defaults_.get(), dir_ + "/missing.json");
  again.loadScenarios();
  again.rfbViewDidBecomeKey(false);
  EXPECT_EQ(copy->keyEquivalent, u"c");
  int copied = 0;
  // The action is set after the scenario was applied and still runs, so it is read from the item
  // when the key is performed.
  copy->action = [&copied] { ++copied; };
  EXPECT_TRUE(again.performEquivalentWithCharacters(u"c", kCommandKeyMask));
  EXPECT_EQ(copied, 1);

  again.restoreDefaults();  // nothing stored, no resource: no scenarios left
  EXPECT_EQ(again.scenarioCount(), 0u);
  EXPECT_TRUE(copy->keyEquivalent.empty());
  EXPECT_FALSE(again.performEquivalentWithCharacters(u"c", kCommandKeyMask));
}

}  // namespace
}  // namespace vncinput
