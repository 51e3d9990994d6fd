#include "device_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "app/analytics/late_libraries.h"
#include "record_store.h"

namespace analytics {
namespace {

std::mutex g_mutex;
std::string g_cached;

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.zorvex.UMSAgent",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool KeyringUsable() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

std::string KeyringRead(const SecretFunctions* api) {
  GError* err = nullptr;
  gchar* pw = api->secret_password_lookup_sync(Schema(), nullptr, &err, "service", "UMSAgent", "user", "UMSAgentUDID",
                                          nullptr);
  if (err) {
    AnalyticsLog(std::string("keyring read failed: ") + err->message);
    g_error_free(err);
    return {};
  }
  std::string out = pw ? pw : "";
  if (pw) api->secret_password_free(pw);
  return out;
}

bool KeyringWrite(const SecretFunctions* api, const std::string& id) {
  GError* err = nullptr;
  gboolean ok = api->secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "UMSAgent", id.c_str(), nullptr,
                                           &err, "service", "UMSAgent", "user", "UMSAgentUDID", nullptr);
  if (err) {
    AnalyticsLog(std::string("keyring write failed: ") + err->message);
    g_error_free(err);
    return false;
  }
  return ok;
}

std::string FileRead(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in && std::getline(in, line) && line.size() == 36) return line;
  return {};
}

// Creates the file only when absent, so two processes keep the first id.
std::string FileWriteOnce(const std::string& path, const std::string& id) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string existing = FileRead(path);
    if (!existing.empty()) return existing;
    AnalyticsLog("device id file cannot be written: " + path);
    return id;
  }
  const std::string line = id + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return id;
}

std::string NewId() {
  std::random_device rd;
  std::uniform_int_distribution<int> dist(0, 15);
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s.push_back('-');
    int v = dist(rd);
    if (i == 12) v = 4;                   // version 4
    if (i == 16) v = 8 | (v & 3);         // variant 10xx
    s.push_back(kHex[v]);
  }
  return s;
}

}  // namespace

std::string DeviceId::Get(const std::string& fallback_file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_cached.empty()) return g_cached;
  std::string id;
  // The keyring's library is opened here, on the first read; without it
  // the id lives in the file, as without a keyring.
  const SecretFunctions* api = KeyringUsable() ? Secret() : nullptr;
  if (api != nullptr) {
    id = KeyringRead(api);
    if (id.empty()) {
      // A file id from a session without keyring stays the same id.
      id = FileRead(fallback_file);
      if (id.empty()) id = NewId();
      if (KeyringWrite(api, id)) {
        std::string back = KeyringRead(api);  // keep the first id stored
        if (!back.empty()) id = back;
        g_cached = id;
        return id;
      }
      const std::string from_file = FileRead(fallback_file);
      g_cached = from_file.empty() ? FileWriteOnce(fallback_file, id) : from_file;
      return g_cached;
    } else {
      g_cached = id;
      return id;
    }
  }
  if (id.empty()) id = FileRead(fallback_file);
  if (id.empty()) id = FileWriteOnce(fallback_file, NewId());
  g_cached = id;
  return id;
}

void DeviceId::ResetCacheForTest() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cached.clear();
  // A new process has no keyring connection yet either: a test that swaps
  // the session bus must not reach the old one's closed connection.
  if (const SecretFunctions* api = SecretIfOpen()) api->secret_service_disconnect();
}

}  // namespace analytics
