// A paused download against the loopback file server, held part way: the
// server lets the first blocks through and withholds the rest, the test
// pauses once they are on disk, changes the partial file (or not) and
// resumes. The resumed channel must ask for what the file lacks, never empty
// a file that matches, and start again from 0 when the file cannot be a part
// of the sub-file; the bytes at the end are the source's in every case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "tools/meeting_server/files/tests/file_framework_fixture.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::EventRecorder;
using filetest::TempDir;
using meetingserver::FileTransferOut;

constexpr auto kRealWait = std::chrono::seconds(20);
constexpr uint32_t kFileSize = 8 * filemp::kBlockSize + 1000;
constexpr uint32_t kHeld = 3 * filemp::kBlockSize;  // what arrives before the pause

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The data blocks the server sent, by channel, and a hold that withholds
// every block from kHeld on (and the end-of-data message) while set.
class BlockLog {
 public:
  struct Block {
    uint32_t channel;
    uint32_t offset;
    uint32_t length;
  };
  // The server's outgoing filter (its host thread): false drops `out`.
  bool Pass(const FileTransferOut& out) {
    if (out.close || out.bytes.size() < 2) return true;
    const uint16_t id = filemp::GetU16(out.bytes.data());
    // Held, the download neither ends nor looks short to the client.
    if (id == filemp::kMsgSendOK) return !hold_.load();
    if (id != filemp::kMsgFileData || out.bytes.size() < 14) return true;
    const Block block{filemp::GetU32(out.bytes.data() + 2), filemp::GetU32(out.bytes.data() + 6),
                      filemp::GetU32(out.bytes.data() + 10)};
    if (hold_.load() && block.offset + block.length > kHeld) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    blocks_.push_back(block);
    return true;
  }
  void Release() { hold_ = false; }
  std::vector<Block> Blocks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return blocks_;
  }

 private:
  std::atomic<bool> hold_{true};
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

class FileResumeTest : public filetest::FileFrameworkTest<filetest::Components::kTransfer> {
 protected:
};


// Waits until `path` holds exactly `size` bytes.
bool WaitForSize(const std::string& path, uintmax_t size) {
  const auto until = std::chrono::steady_clock::now() + kRealWait;
  for (;;) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) == size && !error) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(FileResumeTest, PausedDownloadContinuesFromWhatTheLocalFileHolds) {
  struct Case {
    const char* name;
    std::function<void(const std::string& partial)> change;  // done while paused
    uint32_t resumes_at;                                     // the first offset asked for after the resume
  };
  const Case cases[] = {
      {"left as it was", [](const std::string&) {}, kHeld},
      // Someone cut the file back: what is left is still the sub-file's start.
      {"cut back", [](const std::string& partial) { std::filesystem::resize_file(partial, 1000); }, 1000},
      // Longer than the sub-file: it cannot be a part of it.
      {"longer than the sub-file",
       [](const std::string& partial) { std::filesystem::resize_file(partial, kFileSize + 10); }, 0},
      {"removed", [](const std::string& partial) { std::filesystem::remove(partial); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store, work, src, dst;
    BlockLog log;
    meetingserver::FileServer server;
    meetingserver::FileServerOptions options;
    options.port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.store = store.path();
    options.transfer_filter = [&log](FileTransferOut* out) { return log.Pass(*out); };
    ASSERT_TRUE(server.Start(options, "127.0.0.1", 0, sessions_));

    IFileMP2* files = nullptr;
    ASSERT_EQ(factory_->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&files)),
              S_OK);
    // Released (its transfers stopped) before the server goes, on every path.
    std::unique_ptr<IFileMP2, void (*)(IFileMP2*)> owner(files, [](IFileMP2* f) { f->Release(); });
    ASSERT_EQ(files->Initialize(sessions_), S_OK);
    // A still clock: the wait on the withheld blocks never reaches the
    // answer deadline.
    static_cast<filemp::CFileMP*>(files)->SetClock([] { return 1000000u; });

    const std::string source = src / "resume.bin";
    filetest::WriteRandom(source, kFileSize, 31);
    _GUID guid{};
    WBASELIB::CoCreateGuid(&guid);
    EventRecorder up;
    const uint32_t up_id = files->StartSendFile(&guid, 7, 1234, 36, server.Link().c_str(), FILE_ENCRYPT_NONE,
                                                Wide(source).c_str(), nullptr, work.path().c_str(), up.notify());
    ASSERT_NE(up_id, 0u);
    ASSERT_TRUE(up.WaitEnd());
    files->StopFile(up_id);

    EventRecorder down;
    const uint32_t id = files->StartRecvFile(&guid, 8, 1234, 36, server.Link().c_str(), Wide(dst.path()).c_str(),
                                             nullptr, 0, work.path().c_str(), down.notify());
    ASSERT_NE(id, 0u);
    const std::string partial = dst / "resume.bin";
    ASSERT_TRUE(WaitForSize(partial, kHeld));
    ASSERT_FALSE(log.Blocks().empty());
    const uint32_t first_channel = log.Blocks().front().channel;
    ASSERT_EQ(files->PauseFile(id), S_OK);
    // Pausing keeps what arrived.
    EXPECT_EQ(std::filesystem::file_size(partial), kHeld);
    c.change(partial);

    log.Release();
    ASSERT_EQ(files->ContinuedFile(id), S_OK);
    ASSERT_TRUE(down.WaitEnd());
    EXPECT_TRUE(filetest::SameBytes(source, partial));

    std::vector<BlockLog::Block> resumed;
    for (const BlockLog::Block& block : log.Blocks())
      if (block.channel != first_channel) resumed.push_back(block);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front().offset, c.resumes_at);
    uint64_t bytes = 0;
    for (const BlockLog::Block& block : resumed) bytes += block.length;
    EXPECT_EQ(bytes, kFileSize - c.resumes_at);

    files->StopFile(id);
  }
}

}  // namespace
