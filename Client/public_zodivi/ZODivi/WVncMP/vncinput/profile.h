// Connection profiles: named settings of the viewer's input path (which
// remote modifier key each local one sends, how buttons 2 and 3 may be
// emulated, the preferred encodings). Profile is a snapshot of one stored
// profile; ProfileDataManager keeps all stored profiles; ProfileManager
// hands out Profile snapshots.
//
// Stored profiles are user-editable settings, so a value out of range (an
// unknown modifier index, an emulation scenario above 3, more encodings than
// the list holds) is logged and replaced by its default instead of failing.
//
// Threads: main thread only.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vncinput {

class PrefController;

extern const char kProfile_PixelFormat_Key[];
extern const char kProfile_EnableCopyrect_Key[];
extern const char kProfile_Encodings_Key[];
extern const char kProfile_EncodingValue_Key[];
extern const char kProfile_EncodingEnabled_Key[];
extern const char kProfile_LocalCommandModifier_Key[];
extern const char kProfile_LocalAltModifier_Key[];
extern const char kProfile_LocalControlModifier_Key[];
extern const char kProfile_LocalShiftModifier_Key[];
extern const char kProfile_Button2EmulationScenario_Key[];
extern const char kProfile_Button3EmulationScenario_Key[];
extern const char kProfile_IsDefault_Key[];
extern const char kProfile_Name_Key[];
// The sixteen emulation keys, "Button2EmulationScenario" first.
extern const char* const kProfileEmulationKeys[16];

// Remote modifier key symbols by profile index.
constexpr int kRemoteModifierCount = 5;
extern const uint32_t kRemoteModifierKeysyms[kRemoteModifierCount];

// The key-repeat threshold used where a profile's gesture time is 0.
constexpr double kDefaultKeyRepeatThresholdSeconds = 0.66;

// Deep copy of a property list: containers copied at every level.
void chickenCopy(const rapidjson::Value& from, rapidjson::Value* to,
                 rapidjson::Document::AllocatorType& alloc);

class Profile {
 public:
  static constexpr int kMaxEncodings = 20;

  Profile(const rapidjson::Value& dict, const std::string& name,
          double keyRepeatThresholdSeconds = kDefaultKeyRepeatThresholdSeconds);

  std::string profileName() const;
  const rapidjson::Value& info() const { return info_; }
  uint32_t commandKeyCode() const { return commandKeyCode_; }
  uint32_t altKeyCode() const { return altKeyCode_; }
  uint32_t shiftKeyCode() const { return shiftKeyCode_; }
  uint32_t controlKeyCode() const { return controlKeyCode_; }
  int numberOfEnabledEncodings() const { return static_cast<int>(enabledEncodings_.size()); }
  int32_t encodingAtIndex(int index) const;
  bool useServerNativeFormat() const;
  int button2EmulationScenario() const { return scenario_[0]; }
  int button3EmulationScenario() const { return scenario_[1]; }
  // button: 2 or 3.
  uint32_t clickWhileHoldingModifierForButton(int button) const { return clickWhileHoldingModifier_[Slot(button)]; }
  uint32_t multiTapModifierForButton(int button) const { return multiTapModifier_[Slot(button)]; }
  double multiTapDelayForButton(int button) const { return multiTapDelay_[Slot(button)]; }
  uint32_t multiTapCountForButton(int button) const { return multiTapCount_[Slot(button)]; }
  uint32_t tapAndClickModifierForButton(int button) const { return tapAndClickModifier_[Slot(button)]; }
  double tapAndClickButtonSpeedForButton(int button) const { return tapAndClickButtonSpeed_[Slot(button)]; }
  double tapAndClickTimeoutForButton(int button) const { return tapAndClickTimeout_[Slot(button)]; }

  Profile(const Profile& other);
  Profile& operator=(const Profile&) = delete;

 private:
  static int Slot(int button);

  rapidjson::Document info_;
  uint32_t commandKeyCode_ = 0, altKeyCode_ = 0, shiftKeyCode_ = 0, controlKeyCode_ = 0;
  std::vector<int32_t> enabledEncodings_;
  int scenario_[2] = {0, 0};
  uint32_t clickWhileHoldingModifier_[2] = {0, 0};
  uint32_t multiTapModifier_[2] = {0, 0};
  uint32_t multiTapCount_[2] = {0, 0};
  uint32_t tapAndClickModifier_[2] = {0, 0};
  double multiTapDelay_[2] = {0, 0};
  double tapAndClickButtonSpeed_[2] = {0, 0};
  double tapAndClickTimeout_[2] = {0, 0};
};

// Every stored profile, read once from the preferences.
class ProfileDataManager {
 public:
  static ProfileDataManager& sharedInstance();
  explicit ProfileDataManager(PrefController& prefs);

  // The profile that carries "IsDefault" (the registered default profile,
  // with a log line, when no stored one does).
  std::string defaultProfileName() const;
  const rapidjson::Value& defaultProfile() const;
  const rapidjson::Value* profileForKey(const std::string& name) const;
  void setProfile(const rapidjson::Value& profile, const std::string& name);
  void removeProfileForKey(const std::string& name);
  int count() const;
  void save();
  std::vector<std::string> sortedKeyArray() const;
  // Completes profiles without emulation settings from the default profile.
  void updateAllProfiles();

 private:
  PrefController& prefs_;
  rapidjson::Document profiles_;
};

class ProfileManager {
 public:
  static ProfileManager& sharedManager();
  explicit ProfileManager(ProfileDataManager& data) : data_(data) {}

  Profile defaultProfile() const;
  // The named profile, or the default one when the name is unknown.
  Profile profileNamed(const std::string& name) const;
  bool profileWithNameExists(const std::string& name) const;

  // The display name of an RFB encoding ("" when it is unknown).
  static const char* nameForEncodingType(int32_t encoding);
  // The remote key symbol of a modifier index; false for an unknown index.
  static bool modifierCodeForPreference(int index, uint32_t* keysym);

 private:
  ProfileDataManager& data_;
};

}  // namespace vncinput
