/*
 * Registers the meeting library as a deferred component group, so nothing is opened until the
 * framework runs the group's load callback. Registration works out the candidate paths and
 * captures them; the callback later hands them to LoadMeetingModules, which copies the library's
 * entry table. Only a successful load installs the exit handler. That handler shares two atomics
 * with the rest: the function to run before exit, stored at registration, and the stopped flag,
 * which has to be set before an orderly exit or the process ends without running its destructors.
 */
#include "app/shell/meeting_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/imonitor.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/iscreen_recorder.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvshell {

// In a file of its own: its header and the camera interface's define the
// same device record.
const _GUID& GlobalDeviceManagerClassId();

namespace {

// Atomic because exit() can run the handler on a different thread from the one that set the flag.
std::atomic<bool> g_core_stopped{false};
std::atomic<void (*)()> g_before_exit{nullptr};

// Returning early lets exit() carry on with the remaining handlers and destructors. Otherwise
// _exit() skips them all, and the process still ends with the status that was passed to exit().
void EndBeforeTheModulesGo(int status, void*) {
  if (g_core_stopped.load()) return;
  if (void (*before)() = g_before_exit.load()) before();
  // _exit() does not flush stdio, so buffered output would be lost without this call.
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

void MeetingModulesStopped() { g_core_stopped = true; }

const std::vector<_GUID>& MeetingModuleClasses() {
  static const std::vector<_GUID> classes = {
      // media transport
      CLSID_MultiAVMP, CLSID_Monitor,
      // sound and camera devices
      GlobalDeviceManagerClassId(), CLSID_AudioDevice, CLSID_AudioProcessor, CLSID_AudioGroup, CLSID_VideoDevice,
      CLSID_AVEnv, CLSID_VideoRenderManager,
      // recorder
      CLSID_ScreenRecorder,
      // file transfer and the file manager
      CLSID_FileManager2, CLSID_FileMP2,
      // whiteboards
      CLSID_WMultiWhiteBoard, CLSID_MultiWBGraphicsHelper, CLSID_RemoteFileConvert,
      // desktop share
      CLSID_VncHostMP, CLSID_VncViewMP, CLSID_VNCRenderManager};
  return classes;
}

std::vector<std::string> MeetingModulePaths(const std::string& program_folder) {
  const char* over = std::getenv(kMeetingModulesVariable);
  // An empty variable counts as unset. A set one is the only candidate, so a wrong name there
  // fails instead of falling back to the built or installed library.
  if (over != nullptr && *over != '\0') return {over};
  return {program_folder + "/" + kMeetingModulesFile, program_folder + "/../lib/zorvex/" + kMeetingModulesFile};
}

bool LoadMeetingModules(const std::vector<std::string>& paths, std::vector<ComponentModuleEntry>* entries,
                        std::string* error) {
  entries->clear();
  std::string tried;
  for (const std::string& path : paths) {
    // Only a path that cannot be found moves the search on. A file that exists but does not load
    // ends it with an error, even if a later path would have worked.
    if (::access(path.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    // Every symbol bound now: a library that does not fit this program is
    // refused here, not in the middle of a meeting.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      *error = why != nullptr ? why : path + ": cannot be opened";
      return false;
    }
    auto function = reinterpret_cast<MeetingModulesEntryFunction>(::dlsym(library, kMeetingModulesSymbol));
    const ComponentModuleEntry* table = nullptr;
    size_t count = 0;
    // The order of the tests matters: the entry function is called only if the symbol was found,
    // and the table and count are looked at only after it returned 0.
    if (function == nullptr || function(&table, &count) != 0 || table == nullptr || count == 0) {
      *error = path + ": no module entries (" + kMeetingModulesSymbol + ")";
      ::dlclose(library);
      return false;
    }
    // The handle is deliberately not closed on this path: the copied entries come from the library
    // and need it to stay mapped.
    entries->assign(table, table + count);
    return true;
  }
  *error = "no " + std::string(kMeetingModulesFile) + " (looked for " + tried + ")";
  return false;
}

void RegisterMeetingModules(const std::string& program_path, std::function<void(const std::string&)> log,
                            void (*before_exit)()) {
  g_before_exit = before_exit;
  std::string program = program_path;
  if (program.empty()) {
    char exe[4096];
    // readlink() adds no terminating zero, so the length comes from n. On failure n is -1 and the
    // program path stays empty.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) program.assign(exe, static_cast<size_t>(n));
  }
  // "/opt/z/bin/zorvex" has its last slash at index 10, which gives the folder "/opt/z/bin".
  const std::string folder = program.substr(0, program.rfind('/'));
  DeferredComponentGroup group;
  group.name = "meeting modules";
  group.classes = MeetingModuleClasses();
  // The callback outlives this call, so it owns its paths and log. The override variable is
  // therefore read at registration, and changing it later has no effect on the load.
  group.load = [paths = MeetingModulePaths(folder), log = std::move(log)](std::vector<ComponentModuleEntry>* entries,
                                                                          std::string* error) {
    if (LoadMeetingModules(paths, entries, error)) {
      // Registered after the library's own objects, so it runs before
      // their destructors.
      ::on_exit(EndBeforeTheModulesGo, nullptr);
      return true;
    }
    const std::string line = "zorvex: cannot load the meeting modules: " + *error +
                             "; the meeting goes on without media, devices, recording, files, whiteboards and "
                             "desktop share";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (log) log(line);
    return false;
  };
  FWAddDeferredComponentGroup(std::move(group));
}

}  // namespace zvshell
