// The devices the deployment prefers, read from "DevPriorlist.xml".
//
// The file's "PriorityItem" key names microphones ("Microphone_0",
// "Microphone_1", ...), speakers ("Speaker_N") and cameras ("Camera_N") in
// order of preference; each kind's list ends at its first missing or empty
// index. The client never writes the list (a missing file is created empty).
// When the client has to pick a device by itself it walks the list and takes
// the first listed device present on the machine (FindOnePriorityDevice): a
// microphone or speaker must equal a device name byte for byte, a camera
// entry need only be part of a camera's display name.
//
// Thread safety: none; read at start-up on the main thread.
#pragma once

#include <string>
#include <vector>

#include "clientcommon/meetingcore/config/xml_persist.h"

class PriorityDevice {
 public:
  enum Type { kNone = 1, kMicrophone = 2, kSpeaker = 3, kCamera = 4 };

  struct Item {
    Type type;
    std::string name;
  };

  // Opens the file (false only when that fails) and appends the
  // microphones, then the speakers, then the cameras.
  bool LoadFromFile(const char* path);
  void AddDevType(const char* prefix, Type type);
  void AddPriorItem(Type type, const std::string& name);

  int GetCount() const { return static_cast<int>(items_.size()); }
  // kNone for an index out of range.
  Type GetDeviceType(int index) const;
  // Null for an index out of range.
  const char* GetDeviceName(int index) const;

 private:
  CXmlPersist persist_;
  std::vector<Item> items_;
};

// What the device look-ups of the AV data container answer for the choice.
class IPriorityDeviceLookup {
 public:
  // The index of the capture (or play) device whose name equals `name`,
  // else -1.
  virtual int GetAudioDeviceIndexByName(const std::string& name, bool capture) = 0;
  // The id of the first camera whose display name contains `name`, else -1.
  virtual int GetDeviceIDByName(const std::wstring& name) = 0;
  virtual ~IPriorityDeviceLookup() = default;
};

namespace meetingcore {

// The first listed device of `type` the machine has: its index (audio) or
// device id (camera); -1 for kNone, no list, an empty list or no match.
int FindOnePriorityDevice(const PriorityDevice* list, PriorityDevice::Type type,
                          IPriorityDeviceLookup& lookup);

// The look-up rules themselves, over plain lists: exact names for audio
// devices (the index in `names`), substrings of display names for cameras
// (the id of the first camera, in list order, whose name contains `part`).
int AudioDeviceIndexByName(const std::vector<std::string>& names, const std::string& name);
struct CameraName {
  int id;
  std::wstring display_name;
};
int CameraIdByName(const std::vector<CameraName>& cameras, const std::wstring& part);

}  // namespace meetingcore
