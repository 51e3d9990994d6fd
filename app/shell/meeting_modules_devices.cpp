// The device manager's class id for the meeting modules' class list (see
// meeting_modules.cpp).
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"

namespace zvshell {

const _GUID& GlobalDeviceManagerClassId() { return CLSID_GlobalDeviceManager; }

}  // namespace zvshell
