/*
 * Holds the settings layer over a user-defaults store. Constructing a PrefController registers the
 * built-in values, then brings stored settings of version 0 or 1 up to the current version, so
 * both steps are done before a caller can read anything. The getters read straight through to the
 * store and cache nothing, while each setter writes one value and synchronizes at once. The
 * default profile is built once, kept in registered_profile_ and also registered as part of the
 * profile dictionary, so it can still be handed out when the stored profiles have no default.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"

#include <cmath>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

namespace vncinput {

using vncmp::VncMPLog;

// These strings are the names the settings are stored under, so changing one cuts users off from
// the value they saved. The arrays are const yet visible to other sources only because the header
// declares them extern first.
const char kPrefs_FullscreenWarning_Key[] = "DisplayFullscreenWarning";
const char kPrefs_AutoscrollIncrement_Key[] = "FullscreenAutoscrollIncrement";
const char kPrefs_FullscreenScrollbars_Key[] = "FullscreenScrollbars";
const char kPrefs_PSMaxRect_Key[] = "PS_MAXRECTS";
const char kPrefs_PSThreshold_Key[] = "PS_THRESHOLD";
const char kPrefs_UseRendezvous_Key[] = "Rendezvous Setting";
const char kPrefs_FrontFrameBufferUpdateSeconds_Key[] = "FrontFrameBufferUpdateSeconds";
const char kPrefs_OtherFrameBufferUpdateSeconds_Key[] = "OtherFrameBufferUpdateSeconds";
const char kPrefs_AutoReconnect_Key[] = "AutoReconnect";
const char kPrefs_IntervalBeforeReconnect_Key[] = "IntervalBeforeReconnect";
const char kPrefs_ConnectionProfiles_Key[] = "ConnectProfiles";
const char kPrefs_HostInfo_Key[] = "HostPreferences";
const char kPrefs_LastHost_Key[] = "RFBLastHost";
const char kPrefs_Version_Key[] = "Version";
const char kKeyEquivalentScenariosKey[] = "KeyEquivalentScenarios";
const char kDefaultProfileName[] = "Default";

// The position in this list matters as well as the value: kOldEncodingPosition here and the
// encoding name table in profile.cpp both index it, so a reorder has to be made in all three.
const int32_t gEncodingValues[kEncodingCount] = {16, 7, 6, 8, 5, 4, 2, 0};

namespace {

constexpr int64_t kCurrentVersion = 2;
// Old profiles named their encodings by position in an older order; this is
// where each old position sits in gEncodingValues.
constexpr int kOldEncodingPosition[kEncodingCount] = {1, 2, 0, 3, 4, 6, 5, 7};

// Sets key to value, replacing any earlier one. AddMember does not look for duplicates, so without
// the removal the object could hold the same key twice. The key text is copied into alloc; value
// is moved in, so anything it allocated must come from the same allocator.
void Set(rapidjson::Value* obj, const char* key, rapidjson::Value value,
         rapidjson::Document::AllocatorType& alloc) {
  obj->RemoveMember(key);
  obj->AddMember(rapidjson::Value(key, alloc), value, alloc);
}

}  // namespace

// Discards whatever out held. Strings and arrays are allocated from alloc, which must therefore
// outlive the result.
void BuildDefaultProfile(rapidjson::Value* out, rapidjson::Document::AllocatorType& alloc) {
  out->SetObject();
  // Profile::useServerNativeFormat() reads 0 as true.
  Set(out, kProfile_PixelFormat_Key, rapidjson::Value(0), alloc);
  Set(out, kProfile_EnableCopyrect_Key, rapidjson::Value(true), alloc);
  rapidjson::Value encodings(rapidjson::kArrayType);
  // Every known encoding starts enabled, in table order.
  for (int32_t id : gEncodingValues) {
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember(rapidjson::Value(kProfile_EncodingValue_Key, alloc), rapidjson::Value(id), alloc);
    entry.AddMember(rapidjson::Value(kProfile_EncodingEnabled_Key, alloc), rapidjson::Value(true), alloc);
    encodings.PushBack(entry, alloc);
  }
  Set(out, kProfile_Encodings_Key, std::move(encodings), alloc);
  // These four numbers are indexes into kRemoteModifierKeysyms, not keysyms: by default Command
  // sends Alt_L (0), Alt sends Meta_L (1), Control sends Control_L (2) and Shift sends Shift_L
  // (3).
  Set(out, kProfile_LocalCommandModifier_Key, rapidjson::Value(0), alloc);
  Set(out, kProfile_LocalAltModifier_Key, rapidjson::Value(1), alloc);
  Set(out, kProfile_LocalControlModifier_Key, rapidjson::Value(2), alloc);
  Set(out, kProfile_LocalShiftModifier_Key, rapidjson::Value(3), alloc);
  // The literal keys from here on must match kProfileEmulationKeys, because
  // ProfileDataManager::updateAllProfiles() copies them by name from this profile into stored ones
  // that lack them.
  Set(out, "Button2EmulationScenario", rapidjson::Value(0), alloc);
  Set(out, "Button3EmulationScenario", rapidjson::Value(1), alloc);
  Set(out, "ClickWhileHoldingModifierForButton2", rapidjson::Value(0x40000u), alloc);
  Set(out, "ClickWhileHoldingModifierForButton3", rapidjson::Value(0x40000u), alloc);
  Set(out, "MultiTapModifierForButton2", rapidjson::Value(0x100000u), alloc);
  Set(out, "MultiTapModifierForButton3", rapidjson::Value(0x100000u), alloc);
  // A delay or button speed of 0 is a marker: the Profile constructor puts the key repeat
  // threshold in its place. The timeouts below get no such treatment and are used as given.
  Set(out, "MultiTapDelayForButton2", rapidjson::Value(0.0), alloc);
  Set(out, "MultiTapDelayForButton3", rapidjson::Value(0.0), alloc);
  Set(out, "MultiTapCountForButton2", rapidjson::Value(2u), alloc);
  Set(out, "MultiTapCountForButton3", rapidjson::Value(2u), alloc);
  Set(out, "TapAndClickModifierForButton2", rapidjson::Value(0x80000u), alloc);
  Set(out, "TapAndClickModifierForButton3", rapidjson::Value(0x20000u), alloc);
  Set(out, "TapAndClickButtonSpeedForButton2", rapidjson::Value(0.0), alloc);
  Set(out, "TapAndClickButtonSpeedForButton3", rapidjson::Value(0.0), alloc);
  Set(out, "TapAndClickTimeoutForButton2", rapidjson::Value(5.0), alloc);
  Set(out, "TapAndClickTimeoutForButton3", rapidjson::Value(5.0), alloc);
  // ProfileDataManager finds the default profile by the presence of this key.
  Set(out, kProfile_IsDefault_Key, rapidjson::Value(true), alloc);
}

// Created on first use and never deleted, so the reference stays valid until the process ends.
PrefController& PrefController::sharedController() {
  static PrefController* shared = new PrefController(platform::UserDefaults::Standard());
  return *shared;
}

PrefController::PrefController(platform::UserDefaults& defaults) : defaults_(defaults) {
  RegisterDefaults();
  int64_t version = defaults_.IntegerForKey(kPrefs_Version_Key, 0);
  // Version 0 also stands for a store with no version at all. Such a store gets both the profile
  // migration and the removal below, version 1 gets only the removal, and version 2 or later is
  // left as it is.
  if (version == 0) updatePrefs20b2();
  if (version == 0 || version == 1) defaults_.RemoveObject(kKeyEquivalentScenariosKey);
  // Written after the migration steps, so that they are not marked as done before they have run.
  if (version <= 1) defaults_.SetInteger(kPrefs_Version_Key, kCurrentVersion);
  defaults_.Synchronize();
}

void PrefController::RegisterDefaults() {
  rapidjson::Document reg(rapidjson::kObjectType);
  auto& a = reg.GetAllocator();
  Set(&reg, kPrefs_FullscreenWarning_Key, rapidjson::Value(true), a);
  Set(&reg, kPrefs_AutoscrollIncrement_Key, rapidjson::Value(26.0), a);
  Set(&reg, kPrefs_FullscreenScrollbars_Key, rapidjson::Value(false), a);
  Set(&reg, kPrefs_PSMaxRect_Key, rapidjson::Value(128), a);
  Set(&reg, kPrefs_PSThreshold_Key, rapidjson::Value(10000), a);
  Set(&reg, kPrefs_UseRendezvous_Key, rapidjson::Value(true), a);
  Set(&reg, kPrefs_FrontFrameBufferUpdateSeconds_Key, rapidjson::Value(0.0), a);
  Set(&reg, kPrefs_OtherFrameBufferUpdateSeconds_Key, rapidjson::Value(0.9), a);
  Set(&reg, kPrefs_AutoReconnect_Key, rapidjson::Value(true), a);
  Set(&reg, kPrefs_IntervalBeforeReconnect_Key, rapidjson::Value(30.0), a);
  registered_profile_.SetObject();
  // The profile is built in its own document because defaultProfileDict() returns a reference to
  // it for as long as the controller lives; the registration below gets a deep copy in the
  // allocator of the local document.
  BuildDefaultProfile(&registered_profile_, registered_profile_.GetAllocator());
  rapidjson::Value profiles(rapidjson::kObjectType);
  profiles.AddMember(rapidjson::Value(kDefaultProfileName, a), rapidjson::Value(registered_profile_, a), a);
  Set(&reg, kPrefs_ConnectionProfiles_Key, std::move(profiles), a);
  defaults_.RegisterDefaults(reg);
}

const rapidjson::Value* PrefController::profileDict() const {
  return defaults_.ObjectForKey(kPrefs_ConnectionProfiles_Key);
}

// Replaces the whole dictionary, so profiles absent from the argument are gone from the store.
void PrefController::setProfileDict(const rapidjson::Value& profiles) {
  defaults_.SetObject(kPrefs_ConnectionProfiles_Key, profiles);
  defaults_.Synchronize();
}

const rapidjson::Value& PrefController::defaultProfileDict() const { return registered_profile_; }

// Rewrites old profiles, whose encodings were a list of position numbers plus an
// "EnabledEncodings" bit mask, into a list of objects with an ID and an enabled flag. The result
// is built in a separate document and stored once after the loop, so the stored dictionary is not
// changed while it is being walked.
void PrefController::updatePrefs20b2() {
  const rapidjson::Value* stored = profileDict();
  if (!stored) return;
  if (!stored->IsObject()) {
    VncMPLog("Preferences: \"ConnectProfiles\" is not a dictionary; not migrated");
    return;
  }
  rapidjson::Document out(rapidjson::kObjectType);
  auto& a = out.GetAllocator();
  rapidjson::Value old_default;  // the profile named "default", moved last
  for (auto it = stored->MemberBegin(); it != stored->MemberEnd(); ++it) {
    const rapidjson::Value& old = it->value;
    if (!old.IsObject()) continue;
    auto list = old.FindMember(kProfile_Encodings_Key);
    if (list == old.MemberEnd() || !list->value.IsArray()) continue;  // dropped
    rapidjson::Value profile;
    profile.CopyFrom(old, a);
    uint64_t mask = 0;
    auto m = old.FindMember("EnabledEncodings");
    // A missing or non-integer mask stays 0, which leaves every numbered encoding disabled.
    if (m != old.MemberEnd() && m->value.IsUint64()) mask = m->value.GetUint64();
    rapidjson::Value encodings(rapidjson::kArrayType);
    for (const rapidjson::Value& element : list->value.GetArray()) {
      // Entries already in object form are kept as they are, so a list may mix both forms.
      if (element.IsObject()) {
        encodings.PushBack(rapidjson::Value(element, a), a);
        continue;
      }
      // Elements that are not integers become -1 and are skipped by the same range check that
      // guards the table lookup and the shift below.
      int64_t i = element.IsInt64() ? element.GetInt64() : -1;
      if (i < 0 || i >= kEncodingCount) {
        VncMPLog("Preferences: profile %s names unknown old encoding index; skipped", it->name.GetString());
        continue;
      }
      rapidjson::Value entry(rapidjson::kObjectType);
      // For example, old index 2 maps to position 0, which is encoding 16, and with a mask of 5
      // (binary 101) its bit 2 is set, so it is enabled. Old index 1 maps to position 2, encoding
      // 6, and is disabled by the same mask.
      entry.AddMember(rapidjson::Value(kProfile_EncodingValue_Key, a),
                      rapidjson::Value(gEncodingValues[kOldEncodingPosition[i]]), a);
      entry.AddMember(rapidjson::Value(kProfile_EncodingEnabled_Key, a), rapidjson::Value(((mask >> i) & 1) != 0), a);
      encodings.PushBack(entry, a);
    }
    Set(&profile, kProfile_Encodings_Key, std::move(encodings), a);
    if (!profile.HasMember(kProfile_PixelFormat_Key)) Set(&profile, kProfile_PixelFormat_Key, rapidjson::Value(0), a);
    // Looked up only after the earlier Set calls, since adding or removing members can move them
    // and leave this pointer dangling.
    const rapidjson::Value* copy_rect =
        profile.HasMember(kProfile_EnableCopyrect_Key) ? &profile[kProfile_EnableCopyrect_Key] : nullptr;
    if (!copy_rect || !(copy_rect->IsNumber() || copy_rect->IsBool())) {
      Set(&profile, kProfile_EnableCopyrect_Key, rapidjson::Value(true), a);
    }
    // The mask now lives in the enabled flags of the entries.
    profile.RemoveMember("EnabledEncodings");
    // The match is case-sensitive. This profile is held back and stored under kDefaultProfileName
    // after the loop, where it replaces a profile that already had that name.
    if (std::string(it->name.GetString()) == "default") {
      Set(&profile, kProfile_IsDefault_Key, rapidjson::Value(true), a);
      old_default = std::move(profile);
      continue;
    }
    Set(&out, it->name.GetString(), std::move(profile), a);
  }
  if (old_default.IsObject()) Set(&out, kDefaultProfileName, std::move(old_default), a);
  defaults_.SetObject(kPrefs_ConnectionProfiles_Key, out);
}

bool PrefController::displayFullScreenWarning() const { return defaults_.BoolForKey(kPrefs_FullscreenWarning_Key); }
// The store holds doubles; the float getters narrow them.
float PrefController::fullscreenAutoscrollIncrement() const {
  return static_cast<float>(defaults_.DoubleForKey(kPrefs_AutoscrollIncrement_Key));
}
bool PrefController::fullscreenHasScrollbars() const { return defaults_.BoolForKey(kPrefs_FullscreenScrollbars_Key); }
int PrefController::PS_THRESHOLD() const { return static_cast<int>(defaults_.IntegerForKey(kPrefs_PSThreshold_Key)); }
int PrefController::PS_MAXRECTS() const { return static_cast<int>(defaults_.IntegerForKey(kPrefs_PSMaxRect_Key)); }
float PrefController::frontFrameBufferUpdateSeconds() const {
  return static_cast<float>(defaults_.DoubleForKey(kPrefs_FrontFrameBufferUpdateSeconds_Key));
}
float PrefController::otherFrameBufferUpdateSeconds() const {
  return static_cast<float>(defaults_.DoubleForKey(kPrefs_OtherFrameBufferUpdateSeconds_Key));
}
bool PrefController::usesRendezvous() const { return defaults_.BoolForKey(kPrefs_UseRendezvous_Key); }
bool PrefController::autoReconnect() const { return defaults_.BoolForKey(kPrefs_AutoReconnect_Key); }
double PrefController::intervalBeforeReconnect() const {
  return defaults_.DoubleForKey(kPrefs_IntervalBeforeReconnect_Key);
}
std::string PrefController::lastHostName() const { return defaults_.StringForKey(kPrefs_LastHost_Key); }

// The slider runs opposite to the stored number: 0.25 of a maximum of 1.0 stores 0.75, and the far
// end stores 0. Nothing is clamped, so value is expected to lie between 0 and maximum.
void PrefController::frontInverseCPUSliderChanged(double value, double maximum) {
  defaults_.SetDouble(kPrefs_FrontFrameBufferUpdateSeconds_Key, maximum - value);
  defaults_.Synchronize();
}
void PrefController::otherInverseCPUSliderChanged(double value, double maximum) {
  defaults_.SetDouble(kPrefs_OtherFrameBufferUpdateSeconds_Key, maximum - value);
  defaults_.Synchronize();
}
void PrefController::autoscrollSpeedChanged(double value) {
  // Rounds to the nearest whole number, halves upward: 26.4 stores 26 and 26.5 stores 27.
  defaults_.SetDouble(kPrefs_AutoscrollIncrement_Key, std::floor(value + 0.5));
  defaults_.Synchronize();
}
void PrefController::toggleFullscreenScrollbars(bool on) {
  defaults_.SetBool(kPrefs_FullscreenScrollbars_Key, on);
  defaults_.Synchronize();
}
void PrefController::toggleFullscreenWarning(bool on) {
  defaults_.SetBool(kPrefs_FullscreenWarning_Key, on);
  defaults_.Synchronize();
}
// Takes no argument, unlike the other two toggles: it inverts the current setting, so calling it
// twice restores the old state.
void PrefController::toggleUseRendezvous() {
  defaults_.SetBool(kPrefs_UseRendezvous_Key, !defaults_.BoolForKey(kPrefs_UseRendezvous_Key));
  defaults_.Synchronize();
}

}  // namespace vncinput
