// libFuzzer target: the readers of "config.xml", "configData.xml" and
// "DevPriorlist.xml".
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "baselib/wfile_helpers.h"
#include "clientcommon/meetingcore/config/fuzz/config_fuzz_entry.h"

namespace {
std::string g_folder;
void RemoveFolder() { WBASELIB::WRemoveDirectoryEx(g_folder.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_folder.empty()) {
    // Memory-backed when possible: every save flushes to disk.
    char shm[] = "/dev/shm/zorvex-config-fuzz-XXXXXX";
    char tmp[] = "/tmp/zorvex-config-fuzz-XXXXXX";
    char* name = mkdtemp(shm);
    if (!name) name = mkdtemp(tmp);
    if (!name) return 0;
    g_folder = name;
    setenv("ZORVEX_DATA_DIR", name, 1);
    atexit(RemoveFolder);
  }
  return meetingcore::FuzzConfigFile(g_folder, data, size);
}
