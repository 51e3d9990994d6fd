// The module entries of libzorvex_meeting_modules.so, shared by the library
// and the tests that check its class list.
#pragma once

#include <array>

#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"

namespace zvshell {

// In the order the program registered them when they were linked in.
inline const std::array<ComponentModuleEntry, 7>& MeetingModuleEntries() {
  static const std::array<ComponentModuleEntry, 7> entries = {
      ZVDll_WMultiAVMP, ZVDll_WAVDevice,       ZVDll_WAVRecord, ZVDll_FileManager2,
      ZVDll_FileMP2,    ZVDll_MultiWhiteBoard, ZVDll_AppShare};
  return entries;
}

}  // namespace zvshell
