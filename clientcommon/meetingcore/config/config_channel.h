// Small services of the conference core that reach outside it: the channel
// through which the user interface reads and writes keys of the framework's
// configuration center, the platform helpers the recorder uses (screen size,
// file existence, the default recording folder), and the product rules that
// classify a room by its configuration.
//
// ConfigChannel is a member of the meeting data container; it holds one
// reference to the configuration center from a successful Init until
// Release or its destruction. The center belongs to the framework, so the
// container releases the channel before it releases the framework (the
// container itself lives until the process ends). Every forwarding call
// answers the center's result, or 0 when the call is not made.
//
// Thread safety: ConfigChannel belongs to the main thread. The plain
// functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "clientcommon/meetingcore/config/conf_records.h"
#include "vezororod/framework/config_center.h"

class ConfigChannel {
 public:
  ConfigChannel() = default;
  ConfigChannel(const ConfigChannel&) = delete;
  ConfigChannel& operator=(const ConfigChannel&) = delete;
  ~ConfigChannel();

  // Takes the configuration center from the container's component
  // factory. True at once when it is already held; false (logged) for a
  // null factory or when the factory does not answer the interface.
  bool Init(IComponentFactory* factory);
  // Lets the center go; Init may take one again.
  void Release();

  int32_t Clear();
  int32_t Set(const char* key, const char* value);
  int32_t Get(const char* key, char* buffer, uint32_t* size);
  // Erases one key of the key/value store; 1 when a value was erased.
  int32_t Remove(const char* key);
  int32_t LocalSet(const char* key, const Condition* conditions, uint32_t count, const char* value);
  int32_t LocalGet(const char* key, char* buffer, uint32_t* size);
  int32_t SetPropInquiryInterface(IGetClientProperty* inquiry);

  bool IsInitialized() const { return center_ != nullptr; }

 private:
  IConfigCenter* center_ = nullptr;
};

// The main screen's size in pixels; 0 when there is no display.
int GetScreenWidth();
int GetScreenHeight();

// Whether a file or folder exists at the UTF-8 path; false for null.
bool IsFfileExistsAtPath(const char* path);

// The default folder for meeting recordings: "Zorvex Record" in the user's
// Documents folder.
std::string GetMacRecordPath();

class MeetingProductUtil {
 public:
  // 2 without video broadcast, 1 with two broadcast videos, else 0.
  static int GetMeetingType(const RoomConfig& config);
  // 0 up to 720 x 576, 1 up to HD, 2 from 1920 x 1080.
  static int GetVideoLevel(const RoomConfig& config);
};
