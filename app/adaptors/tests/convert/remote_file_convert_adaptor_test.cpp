// Remote document conversion as the multi-whiteboard view drives it: the
// default folder, the refusals without a component, reports copied out of
// the component's records (never read past an unterminated field) and
// delivered to the delegate registered when they were made, on the main
// thread, also while adaptors come and go and the dispatcher keeps
// reporting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/adaptors/convert/remote_file_convert_adaptor.h"
#include "app/adaptors/tests/main_loop_fixture.h"
#include "app/models/tests/log_capture.h"

namespace {

using zvadaptors::RemoteFileConvertAdaptor;

class FakeConvert : public IRemoteFileConvert {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(IFileManager*) override { return 0; }
  HRESULT Create(IRemoteFileConvertNotify* notify) override {
    if (notify == nullptr) return 1;
    sink.store(notify);
    ++creates;
    return 0;
  }
  HRESULT Destroy() override {
    ++destroys;
    return 0;
  }
  uint32_t Convert(const _GUID* parent, const char* path, int8_t save, const char* format,
                   uint32_t quality) override {
    ++converts;
    last_parent = *parent;
    last_path = path;
    last_save = save;
    last_format = format;
    last_quality = quality;
    // A fixed task number, so the tests can recognise it as the adaptor's answer and use it for
    // cancelling.
    return 41;
  }
  HRESULT Cancel(uint32_t task) override {
    last_cancel = task;
    return 0;
  }
  std::atomic<IRemoteFileConvertNotify*> sink{nullptr};
  int creates = 0, destroys = 0, converts = 0;
  _GUID last_parent{};
  std::string last_path, last_format;
  int8_t last_save = 0;
  uint32_t last_quality = 0, last_cancel = 0;
};

// Hands out the same FakeConvert each time and registers the sink again with each request, so its
// counters run on across calls and adaptors. Clearing present makes the room answer as if it had
// no component.
class FakeRoom : public zvadaptors::RemoteFileConvertRoom {
 public:
  void InitRemoteFileConvertComponent() override { ++inits; }
  IRemoteFileConvert* CreateRemoteFileConvert(IRemoteFileConvertNotify* sink) override {
    if (!present) return nullptr;
    convert.Create(sink);
    return &convert;
  }
  FakeConvert convert;
  bool present = true;
  int inits = 0;
};

// Records reports without a lock, which holds as long as they arrive on the main thread; threads
// keeps the thread of each upload report so that a test can check this.
class Delegate : public zvadaptors::RemoteFileConvertDelegate {
 public:
  void OnFileUploadState(uint32_t id, uint32_t total, uint32_t sent, int32_t state) override {
    uploads.push_back({id, total, sent, static_cast<uint32_t>(state)});
    threads.push_back(std::this_thread::get_id());
  }
  void OnFileConvertState(uint32_t id, const zvmodels::FileConvertInfoObj& info) override {
    converts.push_back(info);
    (void)id;
  }
  void OnFileSaveState(uint32_t id, const std::string& guid, uint32_t result) override {
    saves.push_back(guid);
    (void)id;
    (void)result;
  }
  std::vector<std::vector<uint32_t>> uploads;
  std::vector<zvmodels::FileConvertInfoObj> converts;
  std::vector<std::string> saves;
  std::vector<std::thread::id> threads;
};

TEST(RemoteFileConvert, ConvertsIntoTheDefaultFolderAndRefusesWithoutPathOrComponent) {
  zvadaptors::testing::TestMainLoop loop;
  FakeRoom room;
  auto delegate = std::make_shared<Delegate>();
  RemoteFileConvertAdaptor adaptor(&room, loop.Handle(), delegate);
  EXPECT_EQ(room.inits, 1);
  const std::string path = "/home/u/文档.pdf";
  EXPECT_EQ(adaptor.convertWithParentGuid(nullptr, &path), 41);
  // No parent was given, so the adaptor fills in its default folder; the first and last parts of
  // the GUID are checked.
  EXPECT_EQ(room.convert.last_parent.Data1, 0x36fc4d85u);
  EXPECT_EQ(room.convert.last_parent.Data4[7], 0xde);
  EXPECT_EQ(room.convert.last_path, path);
  EXPECT_EQ(room.convert.last_format, "jpg");
  EXPECT_EQ(room.convert.last_quality, 320u);
  EXPECT_EQ(room.convert.last_save, 1);

  // Kept so that the refusals below can be shown to stop in the adaptor, before the component is
  // called.
  const int converts = room.convert.converts;
  EXPECT_EQ(adaptor.convertWithParentGuid(nullptr, nullptr), 0);
  // Damaged GUID text: two parts instead of a full GUID, and the second is not hexadecimal. It is
  // refused and not replaced by the default folder.
  const std::string damaged = "36fc4d85,zz";
  EXPECT_EQ(adaptor.convertWithParentGuid(&damaged, &path), 0);
  EXPECT_EQ(room.convert.converts, converts);
  EXPECT_EQ(adaptor.cancel(41), 0);
  EXPECT_EQ(room.convert.last_cancel, 41u);

  // The adaptor was built while the component was present, so the -1 answers show that it asks the
  // room at each call. Bad input gives 0 instead.
  room.present = false;
  EXPECT_EQ(adaptor.convertWithParentGuid(nullptr, &path), -1);
  EXPECT_EQ(adaptor.cancel(41), -1);
  EXPECT_EQ(adaptor.destory(), -1);
  room.present = true;
  EXPECT_EQ(adaptor.destory(), 0);
  EXPECT_EQ(room.convert.destroys, 1);
}

TEST(RemoteFileConvert, ReportsAreCopiedAndReachTheDelegateOnTheMainThread) {
  zvadaptors::testing::TestMainLoop loop;
  FakeRoom room;
  auto delegate = std::make_shared<Delegate>();
  RemoteFileConvertAdaptor adaptor(&room, loop.Handle(), delegate);
  IRemoteFileConvertNotify* sink = room.convert.sink.load();
  ASSERT_NE(sink, nullptr);
  std::thread dispatcher([&] {
    auto info = std::make_unique<FileConvertInfo>();
    // Zeroes the record so that text fields not set below are empty and terminated.
    std::memset(info.get(), 0, sizeof(FileConvertInfo));
    info->guid = {0x1a2b3c4d, 0x5e6f, 0x7a8b, {1, 2, 3, 4, 5, 6, 7, 8}};
    info->dwConvertStatus = 1;
    info->dwSubFileCount = 12;
    // Fills the field to its last byte. The adaptor has to stop at the field's end and reports
    // such text as empty, not cut short.
    std::memset(info->szFileExName, 'x', sizeof(info->szFileExName));  // no terminator
    std::strcpy(info->szFileUrl, "http://127.0.0.1/doc");
    sink->OnFileUploadState(41, 1000, 500, 1);
    sink->OnFileConvertState(41, info.get());
    info.reset();  // the record is gone before the main thread runs
    const _GUID saved = {0x1a2b3c4d, 0x5e6f, 0x7a8b, {1, 2, 3, 4, 5, 6, 7, 8}};
    sink->OnFileSaveState(41, &saved, 0);
    // Null records are dropped; the counts checked below stay at one convert and one save report.
    sink->OnFileConvertState(41, nullptr);
    sink->OnFileSaveState(41, nullptr, 0);
  });
  // The thread ends before the loop runs, so the reports have to be waiting as copies by then.
  dispatcher.join();
  // The save report is the last valid one made, so once it has arrived the upload and convert
  // reports are there too.
  ASSERT_TRUE(loop.RunUntil([&] { return delegate->saves.size() == 1; }));
  ASSERT_EQ(delegate->uploads.size(), 1u);
  EXPECT_EQ(delegate->uploads[0], (std::vector<uint32_t>{41, 1000, 500, 1}));
  EXPECT_EQ(delegate->threads[0], std::this_thread::get_id());
  ASSERT_EQ(delegate->converts.size(), 1u);
  // GUID text is lower-case hexadecimal, with each of the eight trailing bytes written as two
  // digits: 1 becomes 01.
  EXPECT_EQ(delegate->converts[0].guid, "1a2b3c4d,5e6f,7a8b,01,02,03,04,05,06,07,08");
  EXPECT_EQ(delegate->converts[0].fileExtension, "");
  EXPECT_EQ(delegate->converts[0].fileUrl, "http://127.0.0.1/doc");
  EXPECT_EQ(delegate->converts[0].subFileCount, 12u);
  EXPECT_EQ(delegate->saves[0], "1a2b3c4d,5e6f,7a8b,01,02,03,04,05,06,07,08");
}

// A second adaptor takes the reports; the first one's destruction leaves
// the second's registration alone; a released delegate hears nothing; and
// eight dispatcher threads keep reporting while adaptors come and go.
TEST(RemoteFileConvert, RegistrationsFollowTheNewestAdaptorUnderLoad) {
  zvadaptors::testing::TestMainLoop loop;
  FakeRoom room;
  auto first_delegate = std::make_shared<Delegate>();
  auto second_delegate = std::make_shared<Delegate>();
  auto first = std::make_unique<RemoteFileConvertAdaptor>(&room, loop.Handle(), first_delegate);
  // Taken from the first adaptor and used to the end, also after that adaptor is destroyed, so the
  // sink has to outlive it.
  IRemoteFileConvertNotify* sink = room.convert.sink.load();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The IDs go from 0
    // to 7, so 99 below belongs to the main thread's report alone.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000 && !stop.load(); ++i) sink->OnFileUploadState(t, 100, i, 1);
    });
  }
  auto second = std::make_unique<RemoteFileConvertAdaptor>(&room, loop.Handle(), second_delegate);
  first.reset();
  // Delivers what was still queued for the first delegate, so that the count taken next is final.
  loop.Flush();
  const size_t first_seen = first_delegate->uploads.size();
  // Goes through the sink obtained with the first adaptor and still has to reach the second
  // delegate: the current registration decides, not the adaptor the sink came from.
  sink->OnFileUploadState(99, 1, 1, 1);
  ASSERT_TRUE(loop.RunUntil([&] {
    for (const auto& u : second_delegate->uploads)
      if (u[0] == 99) return true;
    return false;
  }));
  EXPECT_EQ(first_delegate->uploads.size(), first_seen);
  // The test lets go of the delegate before the adaptor, while the threads are still reporting, so
  // reports also arrive during and after this teardown.
  second_delegate.reset();
  second.reset();
  stop.store(true);
  for (std::thread& t : threads) t.join();
  // Runs after the threads have ended, so it handles the last queued reports, by which time both
  // adaptors are gone.
  loop.Flush();
  EXPECT_EQ(first_delegate->uploads.size(), first_seen);
}

}  // namespace
