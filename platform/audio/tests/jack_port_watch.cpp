#include "platform/audio/tests/jack_port_watch.h"

#include <algorithm>

namespace zorvex_test {

JackPortWatch::JackPortWatch(const std::string& server, const std::string& client_name) {
  jack_status_t status;
  client_ = jack_client_open(client_name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.c_str());
  if (client_ == nullptr) return;
  jack_set_port_registration_callback(
      client_,
      [](jack_port_id_t, int, void* arg) {
        auto* self = static_cast<JackPortWatch*>(arg);
        {
          std::lock_guard<std::mutex> hold(self->mutex_);
          ++self->registrations_;
        }
        self->changed_.notify_all();
      },
      this);
  // The server sends the registration notices to active clients only.
  if (jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackPortWatch::~JackPortWatch() {
  if (client_ != nullptr) jack_client_close(client_);
}

std::vector<std::string> JackPortWatch::PortsNow(const std::string& prefix) {
  std::vector<std::string> out;
  const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
  if (ports == nullptr) return out;
  for (const char** p = ports; *p != nullptr; ++p) {
    if (std::string(*p).rfind(prefix, 0) == 0) out.emplace_back(*p);
  }
  jack_free(ports);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> JackPortWatch::WaitForPorts(const std::string& prefix, size_t count,
                                                     std::chrono::milliseconds limit) {
  if (client_ == nullptr) return {};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      seen = registrations_;
    }
    // Counted before the server is asked: a port registered while the
    // answer is on its way wakes the wait below.
    std::vector<std::string> ports = PortsNow(prefix);
    if (ports.size() >= count) return ports;
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_until(hold, deadline, [&] { return registrations_ != seen; })) return ports;
  }
}

bool JackPortWatch::Connect(const std::string& from, const std::string& to) {
  return client_ != nullptr && jack_connect(client_, from.c_str(), to.c_str()) == 0;
}

}  // namespace zorvex_test
