/*
 * Builds the preference list and walks it to choose a device. LoadFromFile makes one pass per
 * prefix over the same document, and AddDevType appends what it finds in index order;
 * FindOnePriorityDevice depends on that order, asking the lookup about each entry of the wanted
 * type until one is present.
 */
#include "clientcommon/meetingcore/config/priority_device.h"

#include <cstdio>

#include "baselib/wstring_convert.h"

bool PriorityDevice::LoadFromFile(const char* path) {
  if (!persist_.Init(path)) return false;
  AddDevType("Microphone_", kMicrophone);
  AddDevType("Speaker_", kSpeaker);
  AddDevType("Camera_", kCamera);
  return true;
}

void PriorityDevice::AddDevType(const char* prefix, Type type) {
  if (!persist_.OpenKey("PriorityItem")) return;
  for (int i = 0;; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    std::string value;
    // A value over 255 bytes fails the read and ends the list just as a gap does: with
    // Microphone_0 and Microphone_2 but no Microphone_1, only the first is kept.
    if (!persist_.ReadStringValueA(name, value) || value.empty()) break;
    AddPriorItem(type, value);
  }
  persist_.CloseKey();
}

void PriorityDevice::AddPriorItem(Type type, const std::string& name) { items_.push_back({type, name}); }

PriorityDevice::Type PriorityDevice::GetDeviceType(int index) const {
  if (index < 0 || index >= GetCount()) return kNone;
  return items_[index].type;
}

const char* PriorityDevice::GetDeviceName(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  // The pointer belongs to the item and may dangle once another item is added.
  return items_[index].name.c_str();
}

namespace meetingcore {

int FindOnePriorityDevice(const PriorityDevice* list, PriorityDevice::Type type,
                          IPriorityDeviceLookup& lookup) {
  if (type == PriorityDevice::kNone || !list || list->GetCount() == 0) return -1;
  for (int i = 0; i < list->GetCount(); ++i) {
    if (list->GetDeviceType(i) != type) continue;
    const char* name = list->GetDeviceName(i);
    int found = -1;
    if (type == PriorityDevice::kCamera) {
      wchar_t wide[256] = {};
      // A name from the file has at most 255 bytes, and UTF-8 yields no more wide characters than
      // bytes, so 256 leaves room for the terminator.
      if (WBASELIB::ConvertUtf8ToUnicode(name, wide, 256) <= 0) continue;
      found = lookup.GetDeviceIDByName(wide);
    } else {
      found = lookup.GetAudioDeviceIndexByName(name, type == PriorityDevice::kMicrophone);
    }
    if (found >= 0) return found;
  }
  return -1;
}

int AudioDeviceIndexByName(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int CameraIdByName(const std::vector<CameraName>& cameras, const std::wstring& part) {
  for (const CameraName& c : cameras) {
    if (c.display_name.find(part) != std::wstring::npos) return c.id;
  }
  return -1;
}

}  // namespace meetingcore
