// Uploads and downloads against a file server that turns hostile once the
// transfer starts: it cuts or lengthens replies, grants channel ids nobody
// answers for, names channels that do not exist, stalls mid-transfer or
// goes silent. The client drops what it cannot use and, after the answer
// deadline of silence on its own clock (advanced by the test), fails with
// the no-answer error, its files closed and what arrived kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_msg_processor.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/wguid.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::TempDir;
using meetingserver::FileTransferOut;

constexpr std::chrono::milliseconds kRealWait = std::chrono::seconds(20);
constexpr uint32_t kStart = 1000000;  // the test clock's value while nothing is owed
constexpr size_t kFileSize = 6 * filemp::kBlockSize + 1000;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A transfer's events with the test clock's value when each came.
class ClockedRecorder {
 public:
  explicit ClockedRecorder(const std::atomic<uint32_t>* clock) : clock_(clock) {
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
  bool WaitMore(uint32_t type, size_t seen, std::chrono::milliseconds limit = kRealWait) {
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
      self->events_.emplace_back(static_cast<uint32_t>(event), self->clock_->load());
    }
    self->wake_.notify_all();
    return 1;
  }
  size_t CountLocked(uint32_t type) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.first == type ? 1 : 0;
    return n;
  }

  const std::atomic<uint32_t>* clock_;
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

class FileTransferDeadlineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_FileMP2);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)), S_OK);
  }
  static void TearDownTestSuite() {
    if (sessions_ != nullptr) sessions_->Release();
    if (factory_ != nullptr) factory_->Release();
    filemp::CloseModuleLogger();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_FileMP2);
    sessions_ = nullptr;
    factory_ = nullptr;
  }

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
    static_cast<filemp::CFileMP*>(files)->SetClock([this] { return clock_.load(); });
    return files;
  }

  uint32_t StartUpload(IFileMP2* files, const std::string& path, _GUID* guid, ClockedRecorder* rec) {
    WBASELIB::CoCreateGuid(guid);
    return files->StartSendFile(guid, 7, 1234, 36, server_.Link().c_str(), FILE_ENCRYPT_NONE, Wide(path).c_str(),
                                nullptr, work_.path().c_str(), rec->notify());
  }
  uint32_t StartDownload(IFileMP2* files, _GUID guid, ClockedRecorder* rec) {
    return files->StartRecvFile(&guid, 8, 1234, 36, server_.Link().c_str(), Wide(dst_.path()).c_str(), nullptr, 0,
                                work_.path().c_str(), rec->notify());
  }

  static IComponentFactory* factory_;
  static ISessionManager2* sessions_;
  std::atomic<uint32_t> clock_{kStart};
  std::atomic<bool> armed_{false};
  std::atomic<int> tampered_{0};
  Tamper tamper_;
  meetingserver::FileServer server_;
  TempDir store_, work_, src_, dst_;
};

IComponentFactory* FileTransferDeadlineTest::factory_ = nullptr;
ISessionManager2* FileTransferDeadlineTest::sessions_ = nullptr;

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
    clock_ = kStart;
    StartServer(c.tamper);
    const std::string source = src_ / "deadline.bin";
    filetest::WriteRandom(source, kFileSize, 11);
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
    const auto until = std::chrono::steady_clock::now() + kRealWait;
    while (tampered_.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(tampered_.load(), 0) << "the server never met the message it spoils";
    // Just short of the deadline the transfer still waits: a sender, which
    // knows its size from the start, shows its loop turning with a progress
    // event at that clock, and no failure.
    const size_t progress = rec.Count(FILEMP_EVENT_PROGRESS);
    clock_ = kStart + kAnswerDeadlineMs - 1000;
    if (c.upload) ASSERT_TRUE(rec.WaitMore(FILEMP_EVENT_PROGRESS, progress));
    EXPECT_EQ(rec.Count(FILEMP_EVENT_FAILED), 0u);
    // Then the clock moves on in half seconds until the transfer gives up.
    // (Something the client still heard after the clock's first move would
    // start its deadline later; the steps carry on up to twice the deadline.)
    while (!rec.WaitMore(FILEMP_EVENT_FAILED, 0, std::chrono::milliseconds(300)) &&
           clock_.load() < kStart + 2 * kAnswerDeadlineMs + 1000)
      clock_ += 500;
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

}  // namespace
