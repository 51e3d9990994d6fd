/*
 * Holds what these tests share: a log sink that gathers lines into one process-wide buffer, seeded
 * random bytes, a scratch folder put behind an environment variable, and a recorder of sent
 * messages. The capture and the folder work by scope: the constructor saves the previous sink or
 * variable, and the destructor puts it back. Log lines and recorded messages sit behind mutexes,
 * and readers get copies, so a test can look at them while other threads still add more.
 */
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "baselib/wfile_helpers.h"

namespace avqostest {
namespace {

std::mutex g_mutex;
// File-wide because the sink is a plain function pointer and has no object to carry; this is why
// captures must not overlap.
std::vector<std::string> g_lines;

}  // namespace

LogCapture::LogCapture() { previous_ = avqos_transfer::SetAVQosLogSink(&LogCapture::Sink); }

LogCapture::~LogCapture() {
  // Unhooking before clearing keeps a line logged in between from staying behind for the next
  // capture.
  avqos_transfer::SetAVQosLogSink(previous_);
  Clear();
}

void LogCapture::Sink(const char* text) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_lines.emplace_back(text);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_lines;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

size_t LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> hold(g_mutex);
  size_t n = 0;
  // Adds 1 per matching line, however often the text occurs in it.
  for (const auto& line : g_lines) n += line.find(text) != std::string::npos;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_lines.clear();
}

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t len) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(len);
  // Keeps the low 8 bits of each draw; mt19937's sequence is fixed by the standard, so a seed
  // gives the same bytes everywhere.
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

TempDataDir::TempDataDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char templ[] = "/tmp/avqos_test_XXXXXX";
  const char* made = mkdtemp(templ);
  path_ = made != nullptr ? made : "";
  if (const char* old = getenv("ZORVEX_DATA_DIR")) {
    had_old_ = true;
    // Copied at once, since the setenv below may invalidate getenv's pointer.
    old_ = old;
  }
  setenv("ZORVEX_DATA_DIR", path_.c_str(), 1);
}

TempDataDir::~TempDataDir() {
  if (had_old_) {
    setenv("ZORVEX_DATA_DIR", old_.c_str(), 1);
  } else {
    unsetenv("ZORVEX_DATA_DIR");
  }
  // path_ is empty when mkdtemp failed, and then there is nothing to remove.
  if (!path_.empty()) WBASELIB::WRemoveDirectoryEx(path_.c_str());
}

void TempDataDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << text;
}

std::string TempDataDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> TempDataDir::Entries() const {
  std::vector<std::string> out;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(dir);
  }
  return out;
}

void MsgRecorder::OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) {
  std::lock_guard<std::mutex> hold(mutex_);
  qos_.emplace_back(data, data + len);
}

void MsgRecorder::OnDataUnit(int media_type, const uint8_t* data, uint32_t len, const char*, const char*) {
  std::lock_guard<std::mutex> hold(mutex_);
  last_media_type = media_type;
  units_.emplace_back(data, data + len);
}

std::vector<std::vector<uint8_t>> MsgRecorder::Units() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return units_;
}

std::vector<std::vector<uint8_t>> MsgRecorder::Qos() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return qos_;
}

std::vector<std::vector<uint8_t>> MsgRecorder::QosOfKind(uint8_t head) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& m : qos_) {
    if (!m.empty() && m[0] == head) out.push_back(m);
  }
  return out;
}

std::vector<std::vector<uint8_t>> MsgRecorder::States() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& m : qos_) {
    // The low four bits are the kind: 0x12 gives 2 and matches, 0x23 gives 3 and does not.
    if (!m.empty() && (m[0] & 0x0F) == 2) out.push_back(m);
  }
  return out;
}

void MsgRecorder::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  units_.clear();
  qos_.clear();
}

}  // namespace avqostest
