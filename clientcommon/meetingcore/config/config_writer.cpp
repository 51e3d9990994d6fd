#include "clientcommon/meetingcore/config/config_writer.h"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <utility>

#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/config_log.h"

namespace meetingcore {

ConfigFileWriter::ConfigFileWriter(std::string path, std::chrono::milliseconds coalesce)
    : path_(std::move(path)), coalesce_(std::max(coalesce, std::chrono::milliseconds(0))) {
  thread_ = std::thread([this] { Run(); });
}

ConfigFileWriter::~ConfigFileWriter() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // The thread writes what is still pending before it ends.
  thread_.join();
}

void ConfigFileWriter::Submit(std::string contents) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The first change of a burst sets the time; later ones ride along.
    if (!pending_) due_ = Clock::now() + coalesce_;
    pending_ = std::move(contents);
    ++submitted_;
  }
  wake_.notify_one();
}

bool ConfigFileWriter::Flush() {
  std::unique_lock<std::mutex> hold(mutex_);
  const uint64_t target = submitted_;
  if (finished_ < target) {
    flush_to_ = std::max(flush_to_, target);
    wake_.notify_one();
    done_.wait(hold, [&] { return finished_ >= target; });
  }
  return last_ok_;
}

uint64_t ConfigFileWriter::WriteCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return writes_;
}

void ConfigFileWriter::Run() {
  pthread_setname_np(pthread_self(), "config-writer");
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (!pending_) {
      if (stopping_) return;
      wake_.wait(hold);
      continue;
    }
    const bool now = stopping_ || flush_to_ > taken_ || Clock::now() >= due_;
    if (!now) {
      wake_.wait_until(hold, due_);
      continue;
    }
    std::string contents = std::move(*pending_);
    pending_.reset();
    const uint64_t taken = submitted_;
    taken_ = taken;
    hold.unlock();
    std::string reason;
    const bool ok = ReplaceFileAtomically(path_, contents, &reason);
    if (!ok) ConfigLog("ConfigFileWriter: %s is not written: %s.\n", path_.c_str(), reason.c_str());
    hold.lock();
    finished_ = taken;
    last_ok_ = ok;
    if (ok) ++writes_;
    done_.notify_all();
  }
}

namespace {

struct Writers {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ConfigFileWriter>> by_path;  // guarded by mutex
};

// Made on first use and never destroyed: a configuration released by
// another object's destructor at the process's end still finds it. Owners
// flush their files (CXmlPersist on release, WriteAtOnce), so no writer
// holds anything when the process ends.
Writers& AllWriters() {
  static Writers* writers = new Writers;
  return *writers;
}

std::shared_ptr<ConfigFileWriter> Find(const std::string& path) {
  Writers& w = AllWriters();
  std::lock_guard<std::mutex> hold(w.mutex);
  auto it = w.by_path.find(path);
  return it == w.by_path.end() ? nullptr : it->second;
}

}  // namespace

void WriteInBackground(const std::string& path, std::chrono::milliseconds coalesce) {
  if (path.empty()) return;
  Writers& w = AllWriters();
  std::lock_guard<std::mutex> hold(w.mutex);
  auto& writer = w.by_path[path];
  if (!writer) writer = std::make_shared<ConfigFileWriter>(path, coalesce);
}

void WriteAtOnce(const std::string& path) {
  std::shared_ptr<ConfigFileWriter> writer;
  {
    Writers& w = AllWriters();
    std::lock_guard<std::mutex> hold(w.mutex);
    auto it = w.by_path.find(path);
    if (it == w.by_path.end()) return;
    writer = std::move(it->second);
    w.by_path.erase(it);
  }
  // The last holder's release writes what is pending and joins the thread.
  writer->Flush();
}

bool WritesInBackground(const std::string& path) { return Find(path) != nullptr; }

bool SubmitToWriter(const std::string& path, std::string contents) {
  std::shared_ptr<ConfigFileWriter> writer = Find(path);
  if (!writer) return false;
  writer->Submit(std::move(contents));
  return true;
}

bool FlushFile(const std::string& path) {
  std::shared_ptr<ConfigFileWriter> writer = Find(path);
  return !writer || writer->Flush();
}

uint64_t BackgroundWriteCount(const std::string& path) {
  std::shared_ptr<ConfigFileWriter> writer = Find(path);
  return writer ? writer->WriteCount() : 0;
}

}  // namespace meetingcore
