// The viewer's settings in the user defaults: registers their defaults
// (among them the default connection profile), migrates settings written by
// older versions once, and reads and writes the stored connection profiles
// for the profile store.
//
// Threads: main thread only. One per user-defaults store; Shared() is the
// process's one on the standard store.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "platform/user_defaults.h"

namespace vncinput {

extern const char kPrefs_FullscreenWarning_Key[];
extern const char kPrefs_AutoscrollIncrement_Key[];
extern const char kPrefs_FullscreenScrollbars_Key[];
extern const char kPrefs_PSMaxRect_Key[];
extern const char kPrefs_PSThreshold_Key[];
extern const char kPrefs_UseRendezvous_Key[];
extern const char kPrefs_FrontFrameBufferUpdateSeconds_Key[];
extern const char kPrefs_OtherFrameBufferUpdateSeconds_Key[];
extern const char kPrefs_AutoReconnect_Key[];
extern const char kPrefs_IntervalBeforeReconnect_Key[];
extern const char kPrefs_ConnectionProfiles_Key[];
extern const char kPrefs_HostInfo_Key[];
extern const char kPrefs_LastHost_Key[];
extern const char kPrefs_Version_Key[];
extern const char kKeyEquivalentScenariosKey[];

// The name the default profile is stored under.
extern const char kDefaultProfileName[];

// The RFB encodings a profile may prefer, in the default order.
constexpr int kEncodingCount = 8;
extern const int32_t gEncodingValues[kEncodingCount];

class PrefController {
 public:
  static PrefController& sharedController();

  // Registers the defaults in `defaults`, then migrates what older versions
  // stored there.
  explicit PrefController(platform::UserDefaults& defaults);

  platform::UserDefaults& defaults() { return defaults_; }

  // "ConnectProfiles": profile name -> profile object (null when absent).
  const rapidjson::Value* profileDict() const;
  void setProfileDict(const rapidjson::Value& profiles);
  // The registered default profile.
  const rapidjson::Value& defaultProfileDict() const;

  bool displayFullScreenWarning() const;
  float fullscreenAutoscrollIncrement() const;
  bool fullscreenHasScrollbars() const;
  int PS_THRESHOLD() const;
  int PS_MAXRECTS() const;
  float frontFrameBufferUpdateSeconds() const;
  float otherFrameBufferUpdateSeconds() const;
  bool usesRendezvous() const;
  bool autoReconnect() const;
  double intervalBeforeReconnect() const;
  std::string lastHostName() const;
  float gammaCorrection() const { return 1.1f; }
  float maxPossibleFrameBufferUpdateSeconds() const { return 1.0f; }

  // The settings window's actions, as values: a slider at `value` of
  // `maximum` stores maximum - value.
  void frontInverseCPUSliderChanged(double value, double maximum);
  void otherInverseCPUSliderChanged(double value, double maximum);
  void autoscrollSpeedChanged(double value);
  void toggleFullscreenScrollbars(bool on);
  void toggleFullscreenWarning(bool on);
  void toggleUseRendezvous();

 private:
  void RegisterDefaults();
  void updatePrefs20b2();

  platform::UserDefaults& defaults_;
  rapidjson::Document registered_profile_;
};

// The default profile with every key, as registered.
void BuildDefaultProfile(rapidjson::Value* out, rapidjson::Document::AllocatorType& alloc);

}  // namespace vncinput
