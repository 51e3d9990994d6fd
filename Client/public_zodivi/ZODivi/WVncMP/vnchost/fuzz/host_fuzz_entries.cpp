#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/fuzz/host_fuzz_entries.h"

#include <algorithm>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/h264_buffer_pool.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"

namespace vnchostfuzz {

int FuzzHostInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName("/nonexistent/zorvex-fuzz:0");
  rfb::VNCServerST server("fuzz", &desktop);
  vnchost::CVNCHostSocket socket(nullptr, 4096);
  vnchost::H264BufferPool frames(2);
  auto* connection = new vnchost::CVNCHostConnection(&server, &socket, &frames);
  connection->init();
  const uint8_t handshake[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
  connection->ProcessInput(handshake, sizeof handshake);
  uint32_t seed = data[0];
  size_t at = 1;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(size - at, 1 + (seed >> 16) % 64);
    connection->ProcessInput(data + at, static_cast<uint32_t>(n));
    at += n;
  }
  server.removeSocket(&socket);
  return 0;
}

}  // namespace vnchostfuzz
