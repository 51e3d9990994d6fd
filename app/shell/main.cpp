// The zorvex executable: see app/shell/shell_app.h.
#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/shell/shell_app.h"
#include "vezororod/frameworkobject/framework_object.h"

int main(int argc, char** argv) {
  // The component modules the core creates by class id once a room is
  // entered: without them the room opens with no media session (no
  // microphone, loudspeaker or camera), no file list, whiteboard, desktop
  // share or recorder. Registered before the framework starts.
  FWAddComponentEntry(ZVDll_WMultiAVMP);
  FWAddComponentEntry(ZVDll_WAVDevice);
  FWAddComponentEntry(ZVDll_WAVRecord);
  FWAddComponentEntry(ZVDll_FileManager2);
  FWAddComponentEntry(ZVDll_FileMP2);
  FWAddComponentEntry(ZVDll_MultiWhiteBoard);
  FWAddComponentEntry(ZVDll_AppShare);
  return zvshell::RunShell(argc, argv);
}
