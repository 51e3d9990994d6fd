// The file manager against a file server that never answers one of a
// file's requests: the upload's send request (8702 -> 8802), the add-file
// request once the upload's data is stored (8703 -> 8803), and a download's
// receive request (8713 -> 8813). On the manager's clock (advanced by the
// test) the file fails with the no-answer error at the reply deadline, not
// before, nothing reports success, and a reply coming after that is dropped.
// Asked again with the server answering, the file completes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wguid.h"
#include "platform/main_run_loop.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_framework_fixture.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::TempDir;

constexpr uint32_t kStart = 5000000;  // the manager's clock until the reply is withheld

class ListOwner : public IFileListNotify {
 public:
  int OnAddFile(const WFILELISTITEM*) override { return 0; }
  int OnAddDir(const WFILELISTITEM*) override { return 0; }
  int OnDelFile(const _GUID*) override { return 0; }
  int OnDelDir(const _GUID*) override { return 0; }
  int OnRenameRep(const _GUID&, const wchar_t*, uint16_t) override { return 0; }
  int OnMoveFileRep(const _GUID&, const _GUID&, uint16_t) override { return 0; }
  int OnLoginResult(uint32_t, uint8_t, int8_t, uint32_t result) override {
    login_result = static_cast<int>(result);
    return 0;
  }
  int login_result = -1;
};

class FileManagerDeadlineTest : public filetest::FileFrameworkTest<filetest::Components::kTransferAndManager> {
 protected:
  void TearDown() override { Stop(); }

  // Starts the server withholding command `withheld` while `armed_`, and a
  // logged-in manager on the test clock.
  void Start(uint16_t withheld) {
    meetingserver::FileServerOptions options;
    options.port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.store = store_.path();
    options.list_filter = [this, withheld](uint16_t, uint16_t command) {
      if (!armed_.load() || command != withheld) return true;
      ++withheld_;
      return false;
    };
    ASSERT_TRUE(server_.Start(options, "127.0.0.1", 0, sessions_));
    IFileManager* manager = nullptr;
    ASSERT_EQ(factory_->CreateComponent(CLSID_FileManager2, IID_IFileManager, nullptr,
                                        reinterpret_cast<void**>(&manager)),
              S_OK);
    manager_ = manager;
    auto* impl = static_cast<filemanager::CFileManager*>(manager);
    impl->SetMainLoop(loop_.GetHandle());
    impl->SetClock([this] { return clock_.load(); });
    ASSERT_EQ(manager->Initialize(sessions_, work_.path().c_str(), work_.path().c_str()), S_OK);
    owner_.login_result = -1;
    ASSERT_EQ(manager->Login(35, server_.Link().c_str(), "room-node", 1, 101, 0, "user-node", L"alice", "pw",
                             nullptr, &owner_),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return owner_.login_result >= 0; }));
    ASSERT_EQ(owner_.login_result, 0);
  }
  void Stop() {
    if (manager_ != nullptr) {
      manager_->Logout();
      manager_->Release();
    }
    manager_ = nullptr;
    server_.Stop();
  }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(std::chrono::milliseconds(20));
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds span) {
    RunUntil([] { return false; }, span);
  }

  // A stored upload (no server filter armed yet) of `source`, guid `guid`.
  uint32_t Upload(const std::string& source, WFILELISTITEM* entry, filetest::EventRecorder* events) {
    std::memset(entry, 0, sizeof *entry);
    WBASELIB::CoCreateGuid(&entry->guidItem);
    const std::wstring path(source.begin(), source.end());
    return manager_->StartSendFile2(entry, path.c_str(), nullptr, events->notify());
  }

  platform::MainRunLoop loop_;
  TempDir store_, work_, src_, dst_;
  meetingserver::FileServer server_;
  IFileManager* manager_ = nullptr;
  ListOwner owner_;
  std::atomic<uint32_t> clock_{kStart};
  std::atomic<bool> armed_{false};
  std::atomic<int> withheld_{0};
};


TEST_F(FileManagerDeadlineTest, AnUnansweredRequestFailsTheFileAtTheDeadlineAndALateReplyIsDropped) {
  struct Case {
    const char* name;
    uint16_t withheld;
    bool download;
  };
  const Case cases[] = {
      {"upload, send reply withheld", 8802, false},
      {"upload, add-file reply withheld after the data is stored", 8803, false},
      {"download, receive reply withheld", 8813, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = kStart;
    withheld_ = 0;
    armed_ = false;
    Start(c.withheld);
    const std::string source = src_ / "notes.bin";
    filetest::WriteRandom(source, 300000, 5);
    WFILELISTITEM entry;
    // The stored upload's record outlives its item (stopped at log-out).
    filetest::EventRecorder stored, events;
    uint32_t id = 0;
    if (c.download) {
      const uint32_t up = Upload(source, &entry, &stored);
      ASSERT_NE(up, 0u);
      ASSERT_TRUE(RunUntil([&] { return stored.Count(FILEMP_EVENT_FINISHED) > 0; }));
      uint32_t check = 0;
      uint16_t app = 0;
      char link[WFILE_ADDR_BYTES] = {};
      ASSERT_EQ(manager_->GetFileSrvInfo(up, &check, &app, link, sizeof link), S_OK);
      armed_ = true;
      const std::wstring folder(dst_.path().begin(), dst_.path().end());
      id = manager_->StartRecvFile(&entry.guidItem, check, app, link, folder.c_str(), L"copy.bin", 0,
                                   events.notify());
    } else {
      armed_ = true;
      id = Upload(source, &entry, &events);
    }
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(RunUntil([&] { return withheld_.load() > 0; })) << "the server never met the reply it withholds";

    // Just short of the deadline the file still waits, over several of the
    // manager's checks.
    clock_ = kStart + filemanager::kAnswerDeadlineMs - 1;
    RunFor(std::chrono::milliseconds(3 * filemanager::kDeadlineTickMs));
    EXPECT_EQ(events.Count(FILEMP_EVENT_FAILED), 0u);
    // At the deadline it fails with the no-answer error.
    clock_ = kStart + filemanager::kAnswerDeadlineMs;
    ASSERT_TRUE(RunUntil([&] { return events.Count(FILEMP_EVENT_FAILED) > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(manager_->GetErrorCode(id), filemanager::kErrorNoAnswer);
    EXPECT_EQ(events.Events().back().param, id & 0xFFFF) << "hiword 0, the file's id";

    // The reply arriving now changes nothing: no server info, no transfer,
    // no success.
    auto* impl = static_cast<filemanager::CFileManager*>(manager_);
    const size_t srvinfo = events.Count(FILEMP_EVENT_SRVINFO);
    bool taken = false;
    if (c.withheld == 8802) taken = impl->OnSendFileRep(entry.guidItem, 0, 1234, 36, server_.Link().c_str());
    if (c.withheld == 8803) taken = impl->OnAddFileRep(entry.guidItem, 0);
    if (c.withheld == 8813) taken = impl->OnRecvFileRep(entry.guidItem, 0, 1234, 36, server_.Link().c_str());
    EXPECT_FALSE(taken);
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(events.Count(FILEMP_EVENT_SRVINFO), srvinfo);
    EXPECT_EQ(events.Count(FILEMP_EVENT_FINISHED), 0u);
    EXPECT_EQ(events.Count(FILEMP_EVENT_FAILED), 1u);
    if (c.withheld != 8803) {
      EXPECT_EQ(manager_->GetProgress(id, nullptr, nullptr), static_cast<HRESULT>(0x80004005u))
          << "no transfer was started";
    }

    if (c.withheld != 8803) {
      // Asked again with the server answering, the file goes through.
      armed_ = false;
      ASSERT_EQ(manager_->ContinuedFile(id), S_OK);
      ASSERT_TRUE(RunUntil([&] { return events.Count(FILEMP_EVENT_FINISHED) > 0; }));
      EXPECT_EQ(manager_->GetErrorCode(id), 0u);
      if (c.download) {
        EXPECT_TRUE(filetest::SameBytes(source, dst_ / "copy.bin"));
      }
    }
    Stop();
  }
}

}  // namespace
