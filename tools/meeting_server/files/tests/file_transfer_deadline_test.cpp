// Uploads and downloads against a file server that turns hostile once the
// transfer starts: it cuts or lengthens replies, grants channel ids nobody
// answers for, names channels that do not exist, stalls mid-transfer or
// goes silent. The client drops what it cannot use and, after the answer
// deadline of silence on its own clock (advanced by the test), fails with
// the no-answer error, its files closed and what arrived kept.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_msg_processor.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/wguid.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_framework_fixture.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::TempDir;
using meetingserver::FileTransferOut;

constexpr std::chrono::milliseconds kFileTransferDeadlineRealWait = std::chrono::seconds(20);
constexpr uint32_t kStart = 1000000;  // the test clock's value while nothing is owed
constexpr size_t kFileTransferDeadlineFileSize = 6 * filemp::kBlockSize + 1000;
// A transfer's loop reads its clock at least twice a turn (the deadline
// check, then the progress check): three reads of one value mostly include
// a whole turn that saw it (a turn that reads more, say for messages it
// handles, may end the wait early: a failure it then brings shows at the
// next step, still at or after its deadline).
constexpr size_t kReadsForATurn = 3;
// The most a clock step waits for that turn (a turn comes every 100 ms).
constexpr std::chrono::milliseconds kTurnWait{300};

std::wstring FileTransferDeadlineWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The transfers' clock, set by the test. Each read by a transfer's thread
// is counted, so that after a step the test waits until a transfer's loop
// has looked at the new value, rather than a fixed while.
class TestClock {
 public:
  explicit TestClock(uint32_t value) : value_(value) {}
  // A transfer's thread.
  uint32_t Read() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++reads_;
    read_.notify_all();
    return value_;
  }
  // Any thread; not counted as a read.
  uint32_t Peek() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }
  void Set(uint32_t value) {
    std::lock_guard<std::mutex> hold(mutex_);
    value_ = value;
    reads_ = 0;
  }
  void Advance(uint32_t by) {
    std::lock_guard<std::mutex> hold(mutex_);
    value_ += by;
    reads_ = 0;
  }
  // Waits until the value set last has been read `reads` times.
  bool WaitReads(size_t reads, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return read_.wait_for(hold, limit, [&] { return reads_ >= reads; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable read_;
  uint32_t value_;
  size_t reads_ = 0;
};

// A transfer's events with the test clock's value when each came.
class ClockedRecorder {
 public:
  explicit ClockedRecorder(const TestClock* clock) : clock_(clock) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &ClockedRecorder::OnEvent;
    notify_.nMsgId = 7;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  WBASE_NOTIFY* notify() { return &notify_; }
  size_t Count(uint32_t type) {
    std::lock_guard<std::mutex> hold(mutex_);
    return CountLocked(type);
  }
  // Waits until `type` has come more than `seen` times.
  bool WaitMore(uint32_t type, size_t seen, std::chrono::milliseconds limit = kFileTransferDeadlineRealWait) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, limit, [&] { return CountLocked(type) > seen; });
  }
  uint32_t ClockAtFirst(uint32_t type) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [event, clock] : events_)
      if (event == type) return clock;
    return 0;
  }

 private:
  static int OnEvent(uint32_t, uint64_t event, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<ClockedRecorder*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->events_.emplace_back(static_cast<uint32_t>(event), self->clock_->Peek());
    }
    self->wake_.notify_all();
    return 1;
  }
  size_t CountLocked(uint32_t type) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.first == type ? 1 : 0;
    return n;
  }

  const TestClock* clock_;
  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<uint32_t, uint32_t>> events_;
};

// What the server does to one message it is about to send (host thread);
// false drops it. `done` counts messages it dropped or changed.
using Tamper = std::function<bool(FileTransferOut*, std::atomic<int>* done)>;

uint16_t Id(const FileTransferOut& out) { return out.bytes.size() >= 2 ? filemp::GetU16(out.bytes.data()) : 0; }

// Rewrites the 32-bit field at `at` of every `id` message.
Tamper Rewrite(uint16_t id, size_t at, std::function<uint32_t(uint32_t)> value) {
  return [=](FileTransferOut* out, std::atomic<int>* done) {
    if (out->close) return false;  // the server never answers by closing either
    if (Id(*out) == id && out->bytes.size() >= at + 4) {
      filemp::PutU32(out->bytes.data() + at, value(filemp::GetU32(out->bytes.data() + at)));
      ++*done;
    }
    return true;
  };
}

Tamper Resize(uint16_t id, int delta) {
  return [=](FileTransferOut* out, std::atomic<int>* done) {
    if (Id(*out) == id) {
      out->bytes.resize(out->bytes.size() + delta);
      ++*done;
    }
    return true;
  };
}

// A loopback TCP relay between the clients and the file server: Cut()
// closes every connection it carries, as a network that drops them would;
// the sessions come back through it.
class Relay {
 public:
  explicit Relay(uint16_t target) : target_(target) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    port_ = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    sockaddr_in addr = Loopback(port_);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0) {
      close(listen_);
      listen_ = -1;
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& [a, b] : pairs_) close(a), close(b);
    if (listen_ >= 0) close(listen_);
  }
  bool ok() const { return listen_ >= 0; }
  std::string Link() const { return "TCP:127.0.0.1:" + std::to_string(port_) + ";"; }
  // Any thread: the relay's thread closes what it carries on its next turn.
  void Cut() { cut_ = true; }
  int cuts() const { return cuts_.load(); }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  void Run() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      if (cut_.exchange(false)) {
        for (auto& [a, b] : pairs_) close(a), close(b);
        pairs_.clear();
        ++cuts_;
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (auto& [a, b] : pairs_) fds.push_back({a, POLLIN, 0}), fds.push_back({b, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int in = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        const int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(target_);
        if (in >= 0 && out >= 0 && connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          pairs_.emplace_back(in, out);
        } else {
          if (in >= 0) close(in);
          if (out >= 0) close(out);
        }
      }
      std::vector<size_t> dead;
      // A pair accepted on this turn was not polled yet.
      for (size_t i = 0; i < (fds.size() - 1) / 2; ++i) {
        for (int side = 0; side < 2; ++side) {
          if ((fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const int from = side == 0 ? pairs_[i].first : pairs_[i].second;
          const int to = side == 0 ? pairs_[i].second : pairs_[i].first;
          const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
          bool sent = got > 0;
          for (ssize_t done = 0; sent && done < got;) {
            const ssize_t n = send(to, buffer.data() + done, static_cast<size_t>(got - done), MSG_NOSIGNAL);
            sent = n > 0;
            done += sent ? n : 0;
          }
          if (!sent && (dead.empty() || dead.back() != i)) dead.push_back(i);
        }
      }
      for (size_t k = dead.size(); k-- > 0;) {
        close(pairs_[dead[k]].first);
        close(pairs_[dead[k]].second);
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(dead[k]));
      }
    }
  }

  uint16_t target_;
  uint16_t port_ = 0;
  int listen_ = -1;
  std::vector<std::pair<int, int>> pairs_;  // relay thread; (client side, server side)
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<int> cuts_{0};
  std::thread thread_;
};

class FileTransferDeadlineTest : public filetest::FileFrameworkTest<filetest::Components::kTransfer> {
 protected:
  void StartServer(Tamper tamper) {
    tamper_ = std::move(tamper);
    meetingserver::FileServerOptions options;
    options.port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.store = store_.path();
    options.transfer_filter = [this](FileTransferOut* out) { return !armed_.load() || tamper_(out, &tampered_); };
    ASSERT_TRUE(server_.Start(options, "127.0.0.1", 0, sessions_));
  }

  IFileMP2* NewComponent() {
    IFileMP2* files = nullptr;
    EXPECT_EQ(factory_->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&files)),
              S_OK);
    if (files == nullptr) return nullptr;
    EXPECT_EQ(files->Initialize(sessions_), S_OK);
    static_cast<filemp::CFileMP*>(files)->SetClock([this] { return clock_.Read(); });
    return files;
  }

  uint32_t StartUpload(IFileMP2* files, const std::string& path, _GUID* guid, ClockedRecorder* rec) {
    WBASELIB::CoCreateGuid(guid);
    return files->StartSendFile(guid, 7, 1234, 36, server_.Link().c_str(), FILE_ENCRYPT_NONE, FileTransferDeadlineWide(path).c_str(),
                                nullptr, work_.path().c_str(), rec->notify());
  }
  uint32_t StartDownload(IFileMP2* files, _GUID guid, ClockedRecorder* rec) {
    return files->StartRecvFile(&guid, 8, 1234, 36, server_.Link().c_str(), FileTransferDeadlineWide(dst_.path()).c_str(), nullptr, 0,
                                work_.path().c_str(), rec->notify());
  }

  TestClock clock_{kStart};
  std::atomic<bool> armed_{false};
  std::atomic<int> tampered_{0};
  Tamper tamper_;
  meetingserver::FileServer server_;
  TempDir store_, work_, src_, dst_;
};


TEST_F(FileTransferDeadlineTest, HostileServerEndsTheTransferAtTheAnswerDeadline) {
  using namespace filemp;
  int passed_blocks = 0;
  struct Case {
    const char* name;
    bool upload;
    Tamper tamper;
  };
  const std::vector<Case> cases = {
      {"upload, login reply cut", true, Resize(kMsgSendLoginRep, -1)},
      {"download, login reply one byte long", false, Resize(kMsgRecvLoginRep, 1)},
      {"download, receive reply cut", false, Resize(kMsgRecvRep, -12)},
      {"upload, send reply cut", true, Resize(kMsgSendRep, -2)},
      {"upload, grant of channel 0", true, Rewrite(kMsgSendRep, 6, [](uint32_t) { return 0u; })},
      {"upload, grant of channel 2^31 nobody answers", true,
       Rewrite(kMsgSendRep, 6, [](uint32_t) { return 0x80000000u; })},
      {"download, grant of channel 2^32-1 nobody answers", false,
       Rewrite(kMsgRecvRep, 6, [](uint32_t) { return 0xFFFFFFFFu; })},
      {"upload, seek names an unknown channel", true,
       Rewrite(kMsgFileSeek, 2, [](uint32_t id) { return id + 1000; })},
      {"upload, receive-complete names an unknown channel", true,
       Rewrite(kMsgRecvOK, 2, [](uint32_t id) { return id + 1000; })},
      {"download, server stalls after two blocks", false,
       [&passed_blocks](FileTransferOut* out, std::atomic<int>* done) {
         // Control replies go on; the data session falls silent (no more
         // blocks, no send-complete, no close).
         if (!out->close && Id(*out) < kMsgSendStart) return true;
         if (Id(*out) == kMsgFileData && passed_blocks < 2) return ++passed_blocks, true;
         ++*done;
         return false;
       }},
      {"upload, server silent after the login", true,
       [](FileTransferOut* out, std::atomic<int>* done) {
         if (Id(*out) == kMsgSendLoginRep) return true;
         ++*done;
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    armed_ = false;
    tampered_ = 0;
    passed_blocks = 0;
    clock_.Set(kStart);
    StartServer(c.tamper);
    const std::string source = src_ / "deadline.bin";
    filetest::WriteRandom(source, kFileTransferDeadlineFileSize, 11);
    IFileMP2* files = NewComponent();
    ASSERT_NE(files, nullptr);
    _GUID guid{};
    if (!c.upload) {
      // The file is stored while the server still behaves.
      ClockedRecorder stored(&clock_);
      const uint32_t id = StartUpload(files, source, &guid, &stored);
      ASSERT_NE(id, 0u);
      ASSERT_TRUE(stored.WaitMore(FILEMP_EVENT_FINISHED, 0));
      files->StopFile(id);
    }
    armed_ = true;
    ClockedRecorder rec(&clock_);
    const uint32_t id = c.upload ? StartUpload(files, source, &guid, &rec) : StartDownload(files, guid, &rec);
    ASSERT_NE(id, 0u);
    const auto until = std::chrono::steady_clock::now() + kFileTransferDeadlineRealWait;
    while (tampered_.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(tampered_.load(), 0) << "the server never met the message it spoils";
    // Let the client take in what the server sent (a channel it sets up
    // counts as heard) for two turns of its loop before the clock moves, so
    // its deadline mostly starts from the clock's first value.
    clock_.Set(kStart);
    clock_.WaitReads(2 * kReadsForATurn, std::chrono::seconds(1));
    // Just short of the deadline the transfer still waits: a sender, which
    // knows its size from the start, shows its loop turning with a progress
    // event at that clock, and no failure.
    const size_t progress = rec.Count(FILEMP_EVENT_PROGRESS);
    clock_.Set(kStart + kAnswerDeadlineMs - 1000);
    if (c.upload) {
      ASSERT_TRUE(rec.WaitMore(FILEMP_EVENT_PROGRESS, progress));
    }
    clock_.WaitReads(kReadsForATurn, kTurnWait);
    EXPECT_EQ(rec.Count(FILEMP_EVENT_FAILED), 0u);
    // Then the clock moves on in half seconds until the transfer gives up,
    // each step once the transfer's loop has turned with it.
    // (Something the client still heard after the clock's first move would
    // start its deadline later; the steps carry on up to twice the deadline.)
    while (rec.Count(FILEMP_EVENT_FAILED) == 0 && clock_.Peek() < kStart + 2 * kAnswerDeadlineMs + 1000) {
      clock_.Advance(500);
      clock_.WaitReads(kReadsForATurn, kTurnWait);
    }
    rec.WaitMore(FILEMP_EVENT_FAILED, 0, kTurnWait);
    ASSERT_EQ(rec.Count(FILEMP_EVENT_FAILED), 1u);
    EXPECT_GE(rec.ClockAtFirst(FILEMP_EVENT_FAILED), kStart + kAnswerDeadlineMs);
    EXPECT_EQ(files->GetErrorCode(id), kErrorNoAnswer);
    EXPECT_EQ(rec.Count(FILEMP_EVENT_FINISHED), 0u);
    EXPECT_EQ(rec.Count(FILEMP_EVENT_FAILED), 1u);
    if (std::string(c.name).find("stalls") != std::string::npos) {
      // What arrived before the stall stays for a later resume.
      EXPECT_EQ(std::filesystem::file_size(dst_ / "deadline.bin"), 2 * kBlockSize);
      EXPECT_EQ(filetest::ReadAll(dst_ / "deadline.bin"), filetest::ReadAll(source).substr(0, 2 * kBlockSize));
    }
    files->StopFile(id);
    files->Release();
    server_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dst_.path(), ignored);
    std::filesystem::create_directories(dst_.path(), ignored);
  }
}

// The connections drop mid-download after the server's last blocks went
// into them and were lost (the server withholds them, and its send-complete,
// as a connection that died with them in flight): nothing more would come.
// The sessions come back through the relay, the receiving channel asks again
// (start and seek from what it holds), the server streams the rest and the
// download completes with the right bytes. The transfer's clock stands
// still, so no deadline ends it meanwhile.
TEST_F(FileTransferDeadlineTest, AfterADroppedConnectionTheDownloadAsksAgainAndCompletes) {
  using namespace filemp;
  std::atomic<int> blocks{0};
  std::atomic<bool> losing{false};
  std::atomic<bool> lost_end{false};
  StartServer([&](FileTransferOut* out, std::atomic<int>* done) {
    if (out->close) return true;
    const uint16_t id = Id(*out);
    if (id == kMsgFileData && !losing.load() && blocks.load() < 2) return ++blocks, true;
    if (id == kMsgFileData || id == kMsgSendOK) {
      if (!losing.exchange(true)) ++*done;
      if (lost_end.load()) return true;  // the connections were cut: from now on all goes through
      if (id == kMsgSendOK) lost_end = true;
      return false;
    }
    return true;
  });
  const std::string source = src_ / "resent.bin";
  filetest::WriteRandom(source, kFileTransferDeadlineFileSize, 23);
  IFileMP2* files = NewComponent();
  ASSERT_NE(files, nullptr);
  ClockedRecorder rec(&clock_);
  uint32_t id = 0;
  // On every way out: the transfer and the server end before what they use.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    if (id != 0) files->StopFile(id);
    files->Release();
    server_.Stop();
  }};
  _GUID guid{};
  {
    ClockedRecorder stored(&clock_);
    const uint32_t id = StartUpload(files, source, &guid, &stored);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(stored.WaitMore(FILEMP_EVENT_FINISHED, 0));
    files->StopFile(id);
  }
  Relay relay(static_cast<uint16_t>(std::stoi(server_.Link().substr(server_.Link().rfind(':') + 1))));
  ASSERT_TRUE(relay.ok());
  armed_ = true;
  id = files->StartRecvFile(&guid, 8, 1234, 36, relay.Link().c_str(), FileTransferDeadlineWide(dst_.path()).c_str(), nullptr, 0,
                            work_.path().c_str(), rec.notify());
  ASSERT_NE(id, 0u);
  // Wait until the server has put out (and lost) its last block and its
  // send-complete: with the old connection gone nothing else is on its way.
  const auto until = std::chrono::steady_clock::now() + kFileTransferDeadlineRealWait;
  while (!lost_end.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(lost_end.load()) << "the server never finished streaming";
  EXPECT_EQ(blocks.load(), 2);
  EXPECT_EQ(rec.Count(FILEMP_EVENT_FINISHED), 0u);
  relay.Cut();
  // Reconnection waits a few seconds before it tries again.
  ASSERT_TRUE(rec.WaitMore(FILEMP_EVENT_FINISHED, 0, std::chrono::seconds(60)))
      << "failed " << rec.Count(FILEMP_EVENT_FAILED) << ", error " << files->GetErrorCode(id);
  EXPECT_GE(relay.cuts(), 1);
  EXPECT_EQ(rec.Count(FILEMP_EVENT_FAILED), 0u);
  EXPECT_EQ(files->GetErrorCode(id), 0u);
  EXPECT_TRUE(filetest::SameBytes(source, dst_ / "resent.bin"));
}

}  // namespace
