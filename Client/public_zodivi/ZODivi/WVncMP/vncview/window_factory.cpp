#include <atomic>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"

namespace vncview {

namespace {
std::atomic<CVNCViewConnection::WindowFactory> g_window_factory{nullptr};
}  // namespace

void CVNCViewConnection::SetPlatformWindowFactory(WindowFactory factory) { g_window_factory = factory; }

CVNCViewConnection::WindowFactory CVNCViewConnection::PlatformWindowFactory() { return g_window_factory.load(); }

}  // namespace vncview
