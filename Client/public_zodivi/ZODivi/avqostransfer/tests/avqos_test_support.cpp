#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

#include <random>

namespace avqostest {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

}  // namespace

LogCapture::LogCapture() { previous_ = avqos_transfer::SetAVQosLogSink(&LogCapture::Sink); }

LogCapture::~LogCapture() {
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
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace avqostest
