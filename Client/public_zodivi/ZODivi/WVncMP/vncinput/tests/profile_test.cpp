/*
 * Follows stored preferences on their way to usable connection profiles. Constructing a
 * PrefController seeds or migrates the defaults store, a ProfileDataManager built on it completes
 * the profiles in memory, and a ProfileManager built on that hands out Profile objects by name or
 * as the default. Tests write a JSON file, build these objects in that order, and compare what
 * they return with a fresh read of the file, which tells changes held in memory from saved ones. A
 * last test covers the deep copy of JSON values.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"

namespace vncinput {
namespace {

// The output has no spaces and keeps members in their stored order, so text compared with it must
// match exactly.
std::string Json(const rapidjson::Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return buffer.GetString();
}

// Object member order is not part of the value.
::testing::AssertionResult SameJson(const rapidjson::Value& actual, const std::string& expected) {
  rapidjson::Document want;
  want.Parse(expected.c_str());
  // Objects compare equal in any member order, but array elements must match position by position.
  if (actual == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Json(actual) << " is not " << expected;
}

// User defaults in a private folder, optionally starting from `json`.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vncinput_prefsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/user-defaults.json";
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The previous store is released before the file is replaced, and the returned reference is good
  // only until the next call. Empty `json` leaves the file as it is, so a first call without text
  // starts with no file.
  platform::UserDefaults& Open(const std::string& json = "") {
    store_.reset();
    if (!json.empty()) std::ofstream(path_) << json;
    store_ = std::make_unique<platform::UserDefaults>(path_);
    return *store_;
  }
  // The stored (not registered) value after a fresh read of the file.
  std::string StoredOnDisk(const char* key) {
    // A second store on the same path sees only what has reached the disk, not what the open store
    // holds in memory.
    platform::UserDefaults fresh(path_);
    const rapidjson::Value* v = fresh.ObjectForKey(key);
    return v ? Json(*v) : "absent";
  }

  std::string dir_, path_;
  std::unique_ptr<platform::UserDefaults> store_;
};

TEST_F(PrefsTest, FirstStartStoresTheDefaultProfileAndVersion2) {
  // The file has no "Version", so the controller treats it as a first start: it drops the old
  // scenarios and adds the default profile.
  platform::UserDefaults& d = Open(R"({"KeyEquivalentScenarios": {"x": []}})");
  PrefController prefs(d);
  EXPECT_EQ(StoredOnDisk("Version"), "2");
  EXPECT_EQ(StoredOnDisk("KeyEquivalentScenarios"), "absent");
  const rapidjson::Value* profiles = d.ObjectForKey("ConnectProfiles");
  ASSERT_TRUE(profiles && profiles->IsObject());
  ASSERT_TRUE(profiles->HasMember(kDefaultProfileName));
  EXPECT_TRUE((*profiles)[kDefaultProfileName] == prefs.defaultProfileDict());
  EXPECT_NE(StoredOnDisk("ConnectProfiles"), "absent");
  EXPECT_TRUE(prefs.autoReconnect());
  EXPECT_EQ(prefs.PS_MAXRECTS(), 128);
  EXPECT_FLOAT_EQ(prefs.otherFrameBufferUpdateSeconds(), 0.9f);

  ProfileDataManager data(prefs);
  ProfileManager manager(data);
  Profile p = manager.defaultProfile();
  EXPECT_EQ(p.profileName(), kDefaultProfileName);
  // These are X11 key symbols: Command is sent as left Alt, Option as left Meta, and Control and
  // Shift as their own left-hand keys.
  EXPECT_EQ(p.commandKeyCode(), 0xFFE9u);
  EXPECT_EQ(p.altKeyCode(), 0xFFE7u);
  EXPECT_EQ(p.controlKeyCode(), 0xFFE3u);
  EXPECT_EQ(p.shiftKeyCode(), 0xFFE1u);
  EXPECT_EQ(p.button2EmulationScenario(), 0);
  EXPECT_EQ(p.button3EmulationScenario(), 1);
  EXPECT_DOUBLE_EQ(p.multiTapDelayForButton(2), kDefaultKeyRepeatThresholdSeconds);
  EXPECT_DOUBLE_EQ(p.tapAndClickTimeoutForButton(3), 5.0);
  EXPECT_EQ(p.tapAndClickModifierForButton(3), 0x20000u);
  ASSERT_EQ(p.numberOfEnabledEncodings(), 10);  // two copy-rectangle slots, then eight
  EXPECT_EQ(p.encodingAtIndex(2), 16);
  EXPECT_EQ(p.encodingAtIndex(9), 0);
  EXPECT_TRUE(p.useServerNativeFormat());
}

TEST_F(PrefsTest, OldProfilesAreMigrated) {
  // In the old form "Encodings" lists table indexes and "EnabledEncodings" is a bit mask addressed
  // by index, not by list position. In "odd" the value 128 is bit 7, so it enables index 7
  // although that comes first in the list. Entries that are already objects are kept.
  platform::UserDefaults& d = Open(R"({"ConnectProfiles": {
      "work": {"Encodings": [0, 1, 2, 3], "EnabledEncodings": 5, "EnableCopyRect": "no"},
      "odd": {"Encodings": [7, 9, -1, "x", {"ID": 5, "Enabled": false}], "EnabledEncodings": 128,
              "PixelFormat": 1},
      "gone": {"NewCommandKey": 1},
      "default": {"Encodings": [6], "EnabledEncodings": 64}}})");
  PrefController prefs(d);
  const rapidjson::Value& p = *d.ObjectForKey("ConnectProfiles");
  // Mask 5 is binary 101, so indexes 0 and 2 are enabled and 1 and 3 are not; they become IDs 7,
  // 6, 16 and 8. "EnableCopyRect" is not a boolean here and becomes true, and the absent
  // "PixelFormat" becomes 0.
  EXPECT_TRUE(SameJson(p["work"],
            R"({"Encodings":[{"ID":7,"Enabled":true},{"ID":6,"Enabled":false},{"ID":16,"Enabled":true},)"
            R"({"ID":8,"Enabled":false}],"EnableCopyRect":true,"PixelFormat":0})"));
  // Index 7 is the last encoding; indexes outside the table are skipped.
  EXPECT_TRUE(SameJson(p["odd"],
            R"({"Encodings":[{"ID":0,"Enabled":true},{"ID":5,"Enabled":false}],"PixelFormat":1,)"
            R"("EnableCopyRect":true})"));
  // A profile without "Encodings" is removed, and "default" moves to the built-in name, where it
  // is also marked as the default.
  EXPECT_FALSE(p.HasMember("gone"));
  EXPECT_FALSE(p.HasMember("default"));
  EXPECT_TRUE(SameJson(p[kDefaultProfileName],
            R"({"Encodings":[{"ID":4,"Enabled":true}],"PixelFormat":0,"EnableCopyRect":true,"IsDefault":true})"));
  EXPECT_EQ(StoredOnDisk("Version"), "2");
}

TEST_F(PrefsTest, LaterVersionsAreLeftAlone) {
  struct Case {
    const char* json;
    const char* version;
    bool scenariosKept;
  } cases[] = {
      {R"({"Version": 1, "KeyEquivalentScenarios": {}, "ConnectProfiles": {"a": {"X": 1}}})", "2", false},
      {R"({"Version": 2, "KeyEquivalentScenarios": {}, "ConnectProfiles": {"a": {"X": 1}}})", "2", true},
      {R"({"Version": 5, "KeyEquivalentScenarios": {}, "ConnectProfiles": {"a": {"X": 1}}})", "5", true},
      {R"({"Version": -3, "KeyEquivalentScenarios": {}, "ConnectProfiles": {"a": {"X": 1}}})", "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    platform::UserDefaults& d = Open(c.json);
    PrefController prefs(d);
    EXPECT_EQ(StoredOnDisk("Version"), c.version);
    EXPECT_EQ(StoredOnDisk("KeyEquivalentScenarios") != "absent", c.scenariosKept);
    // This profile has no "Encodings" either, yet it survives: profiles are migrated only when the
    // file has no version.
    EXPECT_EQ(StoredOnDisk("ConnectProfiles"), R"({"a":{"X":1}})");  // profiles untouched
  }
}

TEST_F(PrefsTest, HostileProfileValuesFallBackToDefaults) {
  std::string encodings;
  // Thirty enabled entries with IDs 0 to 29 are more than a profile can hold.
  for (int i = 0; i < 30; ++i) encodings += std::string(i ? "," : "") + R"({"ID": )" + std::to_string(i) + R"(, "Enabled": true})";
  platform::UserDefaults& d = Open(R"({"Version": 2, "ConnectProfiles": {"mine": {"IsDefault": true,
      "NewCommandKey": 9, "NewAltKey": -1, "NewShiftKey": "x", "NewControlKey": 4,
      "Button2EmulationScenario": 7, "Button3EmulationScenario": 2, "EnableCopyRect": true,
      "Encodings": [)" + encodings + "]}}}");
  PrefController prefs(d);
  ProfileDataManager data(prefs);
  Profile p = ProfileManager(data).defaultProfile();
  EXPECT_EQ(p.profileName(), "mine");
  // Key choices that are out of range, negative or of the wrong type each fall back to that key's
  // own default. The 4 given for Control is in range, so it is used.
  EXPECT_EQ(p.commandKeyCode(), 0xFFE9u);
  EXPECT_EQ(p.altKeyCode(), 0xFFE7u);
  EXPECT_EQ(p.shiftKeyCode(), 0xFFE1u);
  EXPECT_EQ(p.controlKeyCode(), 0xFFEBu);
  EXPECT_EQ(p.button2EmulationScenario(), 0);
  EXPECT_EQ(p.button3EmulationScenario(), 2);
  ASSERT_EQ(p.numberOfEnabledEncodings(), Profile::kMaxEncodings);
  // Copy-rectangle takes the first two slots, so slot 19 holds ID 19 - 2 = 17. Slot 20 is past the
  // end and reads as 0.
  EXPECT_EQ(p.encodingAtIndex(19), 17);
  EXPECT_EQ(p.encodingAtIndex(20), 0);
}

TEST_F(PrefsTest, ProfilesAreCompletedInMemoryAndADefaultAlwaysExists) {
  platform::UserDefaults& d = Open(R"({"Version": 2, "ConnectProfiles": {"b": {"NewShiftKey": 0},
      "a": {"Button2EmulationScenario": 3}, "junk": 5}})");
  PrefController prefs(d);
  ProfileDataManager data(prefs);
  // "junk" is not an object, so it is not counted. The keys come back sorted although the file
  // lists "b" first.
  EXPECT_EQ(data.count(), 2);
  EXPECT_EQ(data.sortedKeyArray(), std::vector<std::string>({"a", "b"}));
  const rapidjson::Value* b = data.profileForKey("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((*b)["Button3EmulationScenario"].GetInt(), 1);
  EXPECT_EQ((*b)["TapAndClickTimeoutForButton2"].GetDouble(), 5.0);
  // "a" already has a "Button2EmulationScenario" and is not filled in, whereas "b" has none and
  // gained the button settings.
  EXPECT_FALSE(data.profileForKey("a")->HasMember("Button3EmulationScenario"));
  // Completion touches only the copy in memory; the file changes when save() is called below.
  EXPECT_EQ(StoredOnDisk("ConnectProfiles").find("TapAndClick"), std::string::npos);

  // No stored profile carries "IsDefault": the built-in one serves.
  ProfileManager manager(data);
  EXPECT_EQ(manager.defaultProfile().shiftKeyCode(), 0xFFE1u);
  // A stored 0 is a real choice and not a missing value, so "b" gets a different Shift code from
  // the default profile.
  EXPECT_EQ(manager.profileNamed("b").shiftKeyCode(), 0xFFE9u);
  EXPECT_EQ(manager.profileNamed("nobody").profileName(), kDefaultProfileName);

  data.save();
  EXPECT_NE(StoredOnDisk("ConnectProfiles").find("TapAndClick"), std::string::npos);
}

TEST_F(PrefsTest, SlidersAndToggles) {
  platform::UserDefaults& d = Open();
  PrefController prefs(d);
  prefs.frontInverseCPUSliderChanged(1.0, 1.0);
  EXPECT_FLOAT_EQ(prefs.frontFrameBufferUpdateSeconds(), 0.0f);
  // The slider runs opposite to the interval: 1.0 - 0.25 gives 0.75 seconds, and the far end gives
  // no delay.
  prefs.otherInverseCPUSliderChanged(0.25, 1.0);
  EXPECT_FLOAT_EQ(prefs.otherFrameBufferUpdateSeconds(), 0.75f);
  prefs.autoscrollSpeedChanged(12.5);
  // The speed is rounded to a whole number, with the half going up: 12.5 becomes 13.
  EXPECT_FLOAT_EQ(prefs.fullscreenAutoscrollIncrement(), 13.0f);
  prefs.toggleUseRendezvous();
  EXPECT_FALSE(prefs.usesRendezvous());
  prefs.toggleUseRendezvous();
  EXPECT_TRUE(prefs.usesRendezvous());
  prefs.toggleFullscreenScrollbars(true);
  EXPECT_EQ(StoredOnDisk("FullscreenScrollbars"), "true");  // a setting change is written at once
  // 0.75 is exact in binary, so the float prints without stray digits.
  EXPECT_EQ(StoredOnDisk("OtherFrameBufferUpdateSeconds"), "0.75");
}

TEST(ChickenCopy, ContainersAreIndependentAtEveryLevel) {
  rapidjson::Document from;
  from.Parse(R"({"list": [{"ID": 1}], "name": "n"})");
  rapidjson::Document to;
  chickenCopy(from, &to, to.GetAllocator());
  // The edits go two levels deep and also grow the list. If the copy shared any container with the
  // source, they would show up in `from` below.
  to["list"][0]["ID"].SetInt(2);
  to["list"].PushBack(3, to.GetAllocator());
  EXPECT_EQ(Json(from), R"({"list":[{"ID":1}],"name":"n"})");
  EXPECT_EQ(Json(to), R"({"list":[{"ID":2},3],"name":"n"})");
}

}  // namespace
}  // namespace vncinput
