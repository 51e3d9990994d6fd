/*
 * Backs the test helpers with the parts that need a source file: hex conversion, copies of buffer
 * contents, sends on real sockets and the capture of log lines. A send turns its id into a
 * descriptor under the lock, then blocks on the socket with the lock released, so a slow peer does
 * not hold up sends on other ids. Captured lines sit in one process-wide list behind its own
 * mutex, because the log sinks are plain functions with no object to write to. Captures therefore
 * share that list and those sinks, and a test should keep one alive at a time.
 */
#include "vezororod/sessionmanager/tests/session_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "vezororod/framework/framework_log.h"
#include "vezororod/sessionmanager/core/session_log.h"

namespace sessiontest {

// Joins hex digits in pairs and skips other characters, even between the two digits of a pair. A
// last digit without a partner is dropped, so "00 5" gives the single byte 0.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      // "63" arrives as high = 6 and v = 3, giving 6 * 16 + 3 = 99.
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const uint8_t* data, size_t len) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    if (i != 0) out += ' ';
    out += two;
  }
  return out;
}

// The result is a copy, so it can be compared after the buffer is released; a null buffer gives an
// empty vector.
std::vector<uint8_t> BufferBytes(IWBuffer* buffer) {
  if (buffer == nullptr) return {};
  uint8_t* bytes = nullptr;
  uint32_t len = 0;
  buffer->GetBuffer(&bytes);
  buffer->GetDataLen(&len);
  return std::vector<uint8_t>(bytes, bytes + len);
}

// ---- LoopbackNetwork

uint32_t LoopbackNetwork::AddTcp(int fd) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Both kinds share one table. UDP ids count from 1 and TCP ids from 256, so they stay distinct
  // for up to 255 UDP sockets.
  socks_.push_back({next_tcp_, fd});
  return next_tcp_++;
}

uint32_t LoopbackNetwork::AddUdp(int fd) {
  std::lock_guard<std::mutex> hold(mutex_);
  socks_.push_back({next_udp_, fd});
  return next_udp_++;
}

int LoopbackNetwork::Fd(uint32_t sock) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [id, fd] : socks_) {
    if (id == sock) return fd;
  }
  return -1;
}

uint32_t LoopbackNetwork::TCP_Send(uint32_t sock, const uint8_t* data, int length) {
  int fd = Fd(sock);
  if (fd < 0) return WNET_FAILED;
  if (data == nullptr || length <= 0 || length >= 0x10000) return WNET_INVALID_ARG;
  // A stream send may accept part of the data: if 4 of 10 bytes go out, the next round sends 6
  // from data + 4.
  int done = 0;
  while (done < length) {
    // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and end the test program
    // instead of returning an error.
    ssize_t n = ::send(fd, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WNET_SOCKET_ERROR;
    done += static_cast<int>(n);
  }
  return WNET_OK;
}

uint32_t LoopbackNetwork::TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) {
  return TCP_Send(sock, data, length);
}

uint32_t LoopbackNetwork::UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) {
  int fd = Fd(sock);
  if (fd < 0) return WNET_FAILED;
  // `ip` is stored as given, so it must be in network byte order; `port` is in host order and
  // converted below.
  if (data == nullptr || length <= 0 || length > 1440 || ip == 0 || port == 0) return WNET_INVALID_ARG;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == length ? WNET_OK : WNET_SOCKET_ERROR;
}

// ---- LogCapture

namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

void CaptureSession(Zorvex::LogLevel, const char*, int, const char* text) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log_lines.emplace_back(text);
}

}  // namespace

LogCapture::LogCapture() {
  // Empties what an earlier capture left in the shared list, before the sinks start adding to it.
  Reset();
  WSESSION::SetSessionLogSink(&CaptureSession);
  FRAMEWORKSDK::SetFrameworkLogSink(&CaptureSession);
}

LogCapture::~LogCapture() {
  WSESSION::SetSessionLogSink(nullptr);
  FRAMEWORKSDK::SetFrameworkLogSink(nullptr);
}

std::vector<std::string> LogCapture::Lines() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return g_log_lines;
}

bool LogCapture::Contains(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  for (const auto& line : g_log_lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::Reset() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log_lines.clear();
}

}  // namespace sessiontest
