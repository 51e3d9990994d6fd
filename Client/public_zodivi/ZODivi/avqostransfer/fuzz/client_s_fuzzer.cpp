// libFuzzer target: see avqos_fuzz_entries.h for the input's form.
#include <stdlib.h>

#include <string>

#include "Client/public_zodivi/ZODivi/avqostransfer/fuzz/avqos_fuzz_entries.h"
#include "baselib/wfile_helpers.h"

namespace {

// Every run ends a sending client, which saves its parameter file: into a
// folder of this process's own, removed at exit.
struct TempData {
  std::string path;
  TempData() {
    char templ[] = "/tmp/avqos_fuzz_XXXXXX";
    if (mkdtemp(templ) != nullptr) {
      path = templ;
      setenv("ZORVEX_DATA_DIR", path.c_str(), 1);
    }
  }
  ~TempData() {
    if (!path.empty()) WBASELIB::WRemoveDirectoryEx(path.c_str());
  }
} g_temp_data;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return avqosfuzz::FuzzClientS(data, size); }
