#include "Client/public_zodivi/ZODivi/WVncMP/vncview/fuzz/vncview_fuzz_entries.h"

#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "rfb/rdr/Exception.h"

namespace vncviewfuzz {

namespace {

// ServerInit of a 64 x 48 desktop in the display format.
const uint8_t kPrelude[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1, 0, 0, 0, 0,
                            0,   64,  0,   48,  32,  24,  0,   1,   0,   255, 0,   255, 0, 255, 16, 8, 0, 0, 0, 0,
                            0,   0,   0,   1,   'h'};

}  // namespace

int FuzzViewerStream(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t step = 1 + data[0] % 64;
  data++, size--;
  for (int mode : {vncview::kRenderModeMemory, vncview::kRenderModeNull}) {
    vncview::CVNCViewConnection conn([] { return 1000u; });
    conn.SetConfig(VNCViewConfig_S{}, mode, nullptr);
    conn.Init(nullptr);
    try {
      conn.OnData(kPrelude, sizeof kPrelude);
      for (size_t at = 0; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        std::vector<uint8_t> chunk(data + at, data + at + n);  // exactly the chunk: reads past it are caught
        conn.OnData(chunk.data(), static_cast<uint32_t>(n));
      }
    } catch (const rdr::Exception&) {
    }
    conn.Close(nullptr);
  }
  return 0;
}

}  // namespace vncviewfuzz
