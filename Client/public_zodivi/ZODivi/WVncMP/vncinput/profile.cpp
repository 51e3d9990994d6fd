/*
 * Turns stored profile dictionaries into ready-to-use input and encoding settings.
 * ProfileDataManager loads the dictionaries from PrefController into its own copy, fills in
 * missing emulation settings and edits that copy in memory; nothing goes back to the store until
 * save(). ProfileManager looks a dictionary up by name and builds a Profile from it, falling back
 * to the default profile. A Profile decodes and checks its values once, in the constructor, and
 * owns a deep copy of its dictionary, so later edits in the manager do not reach profiles already
 * handed out.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"

#include <strings.h>

#include <algorithm>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

namespace vncinput {

using vncmp::VncMPLog;

// The strings below are the keys inside stored profiles, so existing profiles depend on their
// exact spelling.
const char kProfile_PixelFormat_Key[] = "PixelFormat";
const char kProfile_EnableCopyrect_Key[] = "EnableCopyRect";
const char kProfile_Encodings_Key[] = "Encodings";
const char kProfile_EncodingValue_Key[] = "ID";
const char kProfile_EncodingEnabled_Key[] = "Enabled";
const char kProfile_LocalCommandModifier_Key[] = "NewCommandKey";
const char kProfile_LocalAltModifier_Key[] = "NewAltKey";
const char kProfile_LocalControlModifier_Key[] = "NewControlKey";
const char kProfile_LocalShiftModifier_Key[] = "NewShiftKey";
const char kProfile_Button2EmulationScenario_Key[] = "Button2EmulationScenario";
const char kProfile_Button3EmulationScenario_Key[] = "Button3EmulationScenario";
const char kProfile_IsDefault_Key[] = "IsDefault";
const char kProfile_Name_Key[] = "ProfileName";

// updateAllProfiles() copies these as one group. The Profile constructor reads the same names,
// building those from the third on as a stem plus "ForButton2" or "ForButton3", so the spelling
// must agree in both places.
const char* const kProfileEmulationKeys[16] = {
    "Button2EmulationScenario",
    "Button3EmulationScenario",
    "ClickWhileHoldingModifierForButton2",
    "ClickWhileHoldingModifierForButton3",
    "MultiTapModifierForButton2",
    "MultiTapModifierForButton3",
    "MultiTapDelayForButton2",
    "MultiTapDelayForButton3",
    "MultiTapCountForButton2",
    "MultiTapCountForButton3",
    "TapAndClickModifierForButton2",
    "TapAndClickModifierForButton3",
    "TapAndClickButtonSpeedForButton2",
    "TapAndClickButtonSpeedForButton3",
    "TapAndClickTimeoutForButton2",
    "TapAndClickTimeoutForButton3",
};

// Profiles store an index into this table rather than the keysym, so reordering it would silently
// change the meaning of saved profiles.
const uint32_t kRemoteModifierKeysyms[kRemoteModifierCount] = {
    0xFFE9,  // Alt_L
    0xFFE7,  // Meta_L
    0xFFE3,  // Control_L
    0xFFE1,  // Shift_L
    0xFFEB,  // Super_L
};

namespace {

// Parallel to gEncodingValues: each name belongs to the value at the same position there.
const char* const kEncodingNames[kEncodingCount] = {"ZRLE",    "Tight", "Zlib", "ZlibHex",
                                                    "Hextile", "CoRRE", "RRE",  "Raw"};

int64_t IntOf(const rapidjson::Value& dict, const char* key, int64_t fallback) {
  if (!dict.IsObject()) return fallback;
  auto it = dict.FindMember(key);
  if (it == dict.MemberEnd()) return fallback;
  if (it->value.IsInt64()) return it->value.GetInt64();
  if (it->value.IsNumber()) return static_cast<int64_t>(it->value.GetDouble());
  if (it->value.IsBool()) return it->value.GetBool() ? 1 : 0;
  return fallback;
}

// Whole numbers are accepted and converted; booleans, unlike in IntOf, give the fallback.
double DoubleOf(const rapidjson::Value& dict, const char* key, double fallback) {
  if (!dict.IsObject()) return fallback;
  auto it = dict.FindMember(key);
  if (it == dict.MemberEnd() || !it->value.IsNumber()) return fallback;
  return it->value.GetDouble();
}

// Accepts numbers too, with any nonzero value counting as true.
bool BoolOf(const rapidjson::Value& dict, const char* key, bool fallback) {
  if (!dict.IsObject()) return fallback;
  auto it = dict.FindMember(key);
  if (it == dict.MemberEnd()) return fallback;
  if (it->value.IsBool()) return it->value.GetBool();
  if (it->value.IsNumber()) return it->value.GetDouble() != 0;
  return fallback;
}

// A modifier index of the profile, its default when unknown.
uint32_t ModifierKeysym(const rapidjson::Value& dict, const char* key, int fallback_index) {
  int64_t index = IntOf(dict, key, fallback_index);
  uint32_t keysym = 0;
  // The upper bound is tested before the cast to int, because a large value could otherwise wrap
  // into a valid index: 4294967297 would become 1. A missing key does not get here as an error,
  // since IntOf has already supplied the default index.
  if (index < 0 || index > 0xFFFF || !ProfileManager::modifierCodeForPreference(static_cast<int>(index), &keysym)) {
    VncMPLog("Profile: invalid modifier code %lld for %s; using the default", static_cast<long long>(index), key);
    ProfileManager::modifierCodeForPreference(fallback_index, &keysym);
  }
  return keysym;
}

}  // namespace

void chickenCopy(const rapidjson::Value& from, rapidjson::Value* to,
                 rapidjson::Document::AllocatorType& alloc) {
  // rapidjson copies containers member by member, so nothing is shared.
  to->CopyFrom(from, alloc);
}

Profile::Profile(const rapidjson::Value& dict, const std::string& name, double keyRepeatThresholdSeconds) {
  if (dict.IsObject()) {
    // The copy lives in this profile's own allocator, so it does not depend on the lifetime of
    // dict.
    chickenCopy(dict, &info_, info_.GetAllocator());
  } else {
    info_.SetObject();
  }
  auto& alloc = info_.GetAllocator();
  // The name passed in wins over any name stored in the dictionary.
  info_.RemoveMember(kProfile_Name_Key);
  info_.AddMember(rapidjson::Value(kProfile_Name_Key, alloc),
                  rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), alloc), alloc);

  commandKeyCode_ = ModifierKeysym(info_, kProfile_LocalCommandModifier_Key, 0);
  altKeyCode_ = ModifierKeysym(info_, kProfile_LocalAltModifier_Key, 1);
  shiftKeyCode_ = ModifierKeysym(info_, kProfile_LocalShiftModifier_Key, 3);
  controlKeyCode_ = ModifierKeysym(info_, kProfile_LocalControlModifier_Key, 2);

  // Copy-rectangle takes two leading slots; the list holds at most
  // kMaxEncodings, whatever the stored list says.
  if (BoolOf(info_, kProfile_EnableCopyrect_Key, false)) enabledEncodings_ = {0, 0};
  if (info_.HasMember(kProfile_Encodings_Key) && info_[kProfile_Encodings_Key].IsArray()) {
    for (const rapidjson::Value& entry : info_[kProfile_Encodings_Key].GetArray()) {
      // An entry that is not an object reads as disabled and is skipped here.
      if (!BoolOf(entry, kProfile_EncodingEnabled_Key, false)) continue;
      // The two copy-rectangle slots count toward the limit. List order is kept, so the entries
      // dropped are the last ones.
      if (static_cast<int>(enabledEncodings_.size()) >= kMaxEncodings) {
        VncMPLog("Profile %s: more than %d encodings enabled; the rest are ignored", name.c_str(),
                 kMaxEncodings);
        break;
      }
      enabledEncodings_.push_back(static_cast<int32_t>(IntOf(entry, kProfile_EncodingValue_Key, 0)));
    }
  }

  const char* scenarioKeys[2] = {kProfile_Button2EmulationScenario_Key, kProfile_Button3EmulationScenario_Key};
  // Index 0 holds the settings of button 2 and index 1 those of button 3, the same layout Slot()
  // gives.
  for (int i = 0; i < 2; ++i) {
    int64_t s = IntOf(info_, scenarioKeys[i], 0);
    // An unsupported scenario only resets this button's choice to 0; its other settings are still
    // read below.
    if (s < 0 || s > 3) {
      VncMPLog("Profile %s: unsupported emulation scenario %lld for button %d; using none", name.c_str(),
               static_cast<long long>(s), i + 2);
      s = 0;
    }
    scenario_[i] = static_cast<int>(s);
    int b = i + 2;
    std::string suffix = "ForButton" + std::to_string(b);
    clickWhileHoldingModifier_[i] = static_cast<uint32_t>(IntOf(info_, ("ClickWhileHoldingModifier" + suffix).c_str(), 0));
    multiTapModifier_[i] = static_cast<uint32_t>(IntOf(info_, ("MultiTapModifier" + suffix).c_str(), 0));
    multiTapCount_[i] = static_cast<uint32_t>(IntOf(info_, ("MultiTapCount" + suffix).c_str(), 0));
    tapAndClickModifier_[i] = static_cast<uint32_t>(IntOf(info_, ("TapAndClickModifier" + suffix).c_str(), 0));
    multiTapDelay_[i] = DoubleOf(info_, ("MultiTapDelay" + suffix).c_str(), 0);
    tapAndClickButtonSpeed_[i] = DoubleOf(info_, ("TapAndClickButtonSpeed" + suffix).c_str(), 0);
    tapAndClickTimeout_[i] = DoubleOf(info_, ("TapAndClickTimeout" + suffix).c_str(), 0);
    // Zero, whether stored or resulting from a missing key, means "use the key repeat threshold".
    // The tap-and-click timeout has no such rule and keeps its 0.
    if (multiTapDelay_[i] == 0) multiTapDelay_[i] = keyRepeatThresholdSeconds;
    if (tapAndClickButtonSpeed_[i] == 0) tapAndClickButtonSpeed_[i] = keyRepeatThresholdSeconds;
  }
}

// Written by hand because a rapidjson document cannot be copied implicitly; its contents need
// CopyFrom with the new object's allocator. A field added to the class must be added here as well,
// or copies will lack it.
Profile::Profile(const Profile& other)
    : commandKeyCode_(other.commandKeyCode_),
      altKeyCode_(other.altKeyCode_),
      shiftKeyCode_(other.shiftKeyCode_),
      controlKeyCode_(other.controlKeyCode_),
      enabledEncodings_(other.enabledEncodings_) {
  info_.CopyFrom(other.info_, info_.GetAllocator());
  for (int i = 0; i < 2; ++i) {
    scenario_[i] = other.scenario_[i];
    clickWhileHoldingModifier_[i] = other.clickWhileHoldingModifier_[i];
    multiTapModifier_[i] = other.multiTapModifier_[i];
    multiTapCount_[i] = other.multiTapCount_[i];
    tapAndClickModifier_[i] = other.tapAndClickModifier_[i];
    multiTapDelay_[i] = other.multiTapDelay_[i];
    tapAndClickButtonSpeed_[i] = other.tapAndClickButtonSpeed_[i];
    tapAndClickTimeout_[i] = other.tapAndClickTimeout_[i];
  }
}

// Any button other than 3 shares the slot of button 2.
int Profile::Slot(int button) { return button == 3 ? 1 : 0; }

std::string Profile::profileName() const {
  auto it = info_.FindMember(kProfile_Name_Key);
  return it != info_.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

int32_t Profile::encodingAtIndex(int index) const {
  // The 0 returned for a bad index can also be a real entry in the list, so callers should bound
  // their loop by numberOfEnabledEncodings() instead of watching for 0.
  if (index < 0 || index >= numberOfEnabledEncodings()) return 0;
  return enabledEncodings_[static_cast<size_t>(index)];
}

// A profile without the key, or with a value that is not a number or boolean, counts as native
// format.
bool Profile::useServerNativeFormat() const { return IntOf(info_, kProfile_PixelFormat_Key, 0) == 0; }

// ---- ProfileDataManager ----

ProfileDataManager& ProfileDataManager::sharedInstance() {
  // Obtaining the shared PrefController first means its migration has finished before the profiles
  // are read.
  static ProfileDataManager* shared = new ProfileDataManager(PrefController::sharedController());
  return *shared;
}

ProfileDataManager::ProfileDataManager(PrefController& prefs) : prefs_(prefs) {
  profiles_.SetObject();
  const rapidjson::Value* stored = prefs_.profileDict();
  if (stored && stored->IsObject()) {
    for (auto it = stored->MemberBegin(); it != stored->MemberEnd(); ++it) {
      // Non-objects must be kept out, because updateAllProfiles() and defaultProfileName() call
      // HasMember on every value, which rapidjson allows only on objects.
      if (!it->value.IsObject()) {
        VncMPLog("Profiles: \"%s\" is not a profile; skipped", it->name.GetString());
        continue;
      }
      rapidjson::Value copy;
      chickenCopy(it->value, &copy, profiles_.GetAllocator());
      profiles_.AddMember(rapidjson::Value(it->name, profiles_.GetAllocator()), copy, profiles_.GetAllocator());
    }
  }
  updateAllProfiles();
}

void ProfileDataManager::updateAllProfiles() {
  const rapidjson::Value& def = prefs_.defaultProfileDict();
  auto& alloc = profiles_.GetAllocator();
  for (rapidjson::SizeType i = 0; i < profiles_.MemberCount(); ++i) {
    auto it = profiles_.MemberBegin() + i;
    // This one key decides for the whole group: a profile that has it is left alone, and one that
    // lacks it gets all the emulation settings from the default, replacing any it did have.
    if (it->value.HasMember(kProfile_Button2EmulationScenario_Key)) continue;
    for (const char* key : kProfileEmulationKeys) {
      auto d = def.FindMember(key);
      if (d == def.MemberEnd()) continue;
      it->value.RemoveMember(key);
      it->value.AddMember(rapidjson::Value(key, alloc), rapidjson::Value(d->value, alloc), alloc);
    }
  }
}

std::string ProfileDataManager::defaultProfileName() const {
  for (auto it = profiles_.MemberBegin(); it != profiles_.MemberEnd(); ++it) {
    // Only the presence of the key counts, not its value. If several profiles carry it, the first
    // in member order is chosen.
    if (it->value.HasMember(kProfile_IsDefault_Key)) return it->name.GetString();
  }
  return "";
}

const rapidjson::Value& ProfileDataManager::defaultProfile() const {
  std::string name = defaultProfileName();
  if (const rapidjson::Value* p = profileForKey(name); !name.empty() && p) return *p;
  // A store edited by hand may have lost its default; the registered one
  // stands in rather than leaving the viewer without input settings.
  VncMPLog("No default profile could be found; using the built-in one");
  return prefs_.defaultProfileDict();
}

// The pointer leads into profiles_, so adding, replacing or removing profiles can invalidate it.
const rapidjson::Value* ProfileDataManager::profileForKey(const std::string& name) const {
  auto it = profiles_.FindMember(name.c_str());
  return it == profiles_.MemberEnd() ? nullptr : &it->value;
}

void ProfileDataManager::setProfile(const rapidjson::Value& profile, const std::string& name) {
  auto& alloc = profiles_.GetAllocator();
  rapidjson::Value copy;
  // The copy is made before profiles_ is touched, so profile may itself refer to an entry in it.
  chickenCopy(profile, &copy, alloc);
  if (profiles_.HasMember(name.c_str())) {
    // Assignment in rapidjson moves, leaving copy null afterwards.
    profiles_[name.c_str()] = copy;
  } else {
    profiles_.AddMember(rapidjson::Value(name.c_str(), alloc), copy, alloc);
  }
}

// An unknown name is ignored. The default profile can be removed too, after which defaultProfile()
// may have to use the registered one.
void ProfileDataManager::removeProfileForKey(const std::string& name) { profiles_.RemoveMember(name.c_str()); }

int ProfileDataManager::count() const { return static_cast<int>(profiles_.MemberCount()); }

// Writes the complete set, so deletions reach the store along with edits.
void ProfileDataManager::save() { prefs_.setProfileDict(profiles_); }

std::vector<std::string> ProfileDataManager::sortedKeyArray() const {
  std::vector<std::string> names;
  for (auto it = profiles_.MemberBegin(); it != profiles_.MemberEnd(); ++it) names.emplace_back(it->name.GetString());
  // Names differing only in case compare as equal, and std::sort promises no particular order
  // between them.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

// ---- ProfileManager ----

ProfileManager& ProfileManager::sharedManager() {
  static ProfileManager* shared = new ProfileManager(ProfileDataManager::sharedInstance());
  return *shared;
}

Profile ProfileManager::defaultProfile() const {
  std::string name = data_.defaultProfileName();
  // An unnamed result means the registered profile is standing in, so it is given the name that
  // profile is registered under.
  return Profile(data_.defaultProfile(), name.empty() ? kDefaultProfileName : name);
}

Profile ProfileManager::profileNamed(const std::string& name) const {
  const rapidjson::Value* p = data_.profileForKey(name);
  // For an unknown name the result carries the default profile's name, not the requested one;
  // profileWithNameExists() tells the two cases apart.
  return p ? Profile(*p, name) : defaultProfile();
}

bool ProfileManager::profileWithNameExists(const std::string& name) const {
  return data_.profileForKey(name) != nullptr;
}

const char* ProfileManager::nameForEncodingType(int32_t encoding) {
  for (int i = 0; i < kEncodingCount; ++i) {
    // For example, encoding 5 is found at position 4, which is "Hextile".
    if (gEncodingValues[i] == encoding) return kEncodingNames[i];
  }
  return "";
}

// Index 2 gives 0xFFE3, for example. On false, *keysym is left untouched, which lets
// ModifierKeysym() simply try again with its default index.
bool ProfileManager::modifierCodeForPreference(int index, uint32_t* keysym) {
  if (index < 0 || index >= kRemoteModifierCount) return false;
  *keysym = kRemoteModifierKeysyms[index];
  return true;
}

}  // namespace vncinput
