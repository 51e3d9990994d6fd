// Helpers of the file server tests: a temporary folder removed on every
// exit path, random files, byte comparison, and a recorder of transfer
// events that tests wait on.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"

namespace filetest {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/zorvex_filesXXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteRandom(const std::string& path, size_t size, uint32_t seed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::mt19937 random(seed);
  std::vector<char> bytes(size);
  // Through a plain pointer: the iterator calls per byte tripled the time
  // of a large file's writing in the sanitizer build (2.6 s against 0.8 s
  // for 24 MB); the bytes are the same.
  char* out = bytes.data();
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(random());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes with holes and a few written bytes.
inline void WriteSparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, size) == 0) {
    const char mark[] = "sparse";
    (void)!pwrite(fd, mark, sizeof mark, size / 2);
    (void)!pwrite(fd, mark, sizeof mark, size - static_cast<off_t>(sizeof mark));
  }
  close(fd);
}

// A PDF of `pages` blank pages of 300 x 150 points (200 x 100 pixels at
// the loopback service's 48 dpi): small enough to write by hand, read by
// poppler (which rebuilds the missing cross-reference table).
inline void WriteSmallPdf(const std::string& path, int pages) {
  std::string kids, objects;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects += std::to_string(3 + i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 150]>>endobj\n";
  }
  std::ofstream(path, std::ios::binary) << "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                        << "2 0 obj<</Type/Pages/Kids[" << kids << "]/Count " << pages
                                        << ">>endobj\n"
                                        << objects << "trailer<</Root 1 0 R>>\n%%EOF\n";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(a, error) || !std::filesystem::is_regular_file(b, error)) return false;
  if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return false;
  return ReadAll(a) == ReadAll(b);
}

// A file's SHA-256 digest as sha256sum prints it (lower-case hex), or ""
// when the file cannot be read.
inline std::string Sha256(const std::string& path) {
  // In this process: a sha256sum process per file cost a shell and a program
  // start each, most of the folder test's time (minutes on a loaded machine).
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return std::string();
  bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  std::vector<char> chunk(1 << 16);
  while (ok && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got > 0) ok = EVP_DigestUpdate(context, chunk.data(), got) == 1;
  }
  ok = ok && in.eof();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return std::string();
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Records a transfer's events (mode-5 notify) for the test thread.
class EventRecorder {
 public:
  struct Event {
    uint32_t event;
    uint32_t param;
  };

  EventRecorder() {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &EventRecorder::OnEvent;
    notify_.nMsgId = 7;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  WBASE_NOTIFY* notify() { return &notify_; }

  // Waits until an event of `type` arrived; false after `limit`.
  bool WaitFor(uint32_t type, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, limit, [&] { return CountLocked(type) > 0; });
  }
  // Waits until FINISHED or FAILED; true when FINISHED came.
  bool WaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait_for(hold, limit,
                   [&] { return CountLocked(FILEMP_EVENT_FINISHED) > 0 || CountLocked(FILEMP_EVENT_FAILED) > 0; });
    return CountLocked(FILEMP_EVENT_FINISHED) > 0 && CountLocked(FILEMP_EVENT_FAILED) == 0;
  }
  size_t Count(uint32_t type) {
    std::lock_guard<std::mutex> hold(mutex_);
    return CountLocked(type);
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  static int OnEvent(uint32_t msg, uint64_t event, int64_t param, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<EventRecorder*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->events_.push_back({static_cast<uint32_t>(event), static_cast<uint32_t>(param)});
    }
    self->wake_.notify_all();
    return 1;
  }
  size_t CountLocked(uint32_t type) const {
    size_t n = 0;
    for (const Event& e : events_) n += e.event == type ? 1 : 0;
    return n;
  }

  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Event> events_;
};

}  // namespace filetest
