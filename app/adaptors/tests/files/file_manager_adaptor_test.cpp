// The room's files as the documents view reaches them: GUID text read
// field by field, names passed as wide text unchanged, the sub-file
// answer copied out, every call refused once the room has no file
// component, and each transfer's notifications reaching its own receiver
// on the main thread, without the component's thread waiting, also while
// receivers and the adaptor go away.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "app/adaptors/bridge/guid_argument.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/adaptors/tests/main_loop_fixture.h"
#include "app/models/tests/log_capture.h"
#include "app/models/text_conversions.h"

namespace {

using zvadaptors::FileManagerAdaptor;
using zvadaptors::FileNotifyValues;

// Eleven hexadecimal fields split by commas: one for Data1, one each for Data2 and Data3, and
// eight for the bytes of Data4. GuidArgument pins the binary form it must give.
constexpr char kGuid[] = "1a2b3c4d,5e6f,7a8b,01,02,03,04,05,06,07,08";

// A fake component that notes what the adaptor passes in. Each started transfer gets an id, under
// which a copy of its WBASE_NOTIFY is kept, so that Fire can later call back as the component's
// own thread would. The reference counts are constants because the object belongs to the test and
// must not be freed through Release.
class RecordingFiles : public IFileManager {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, const char*, const char*) override { return 0; }
  HRESULT Login(uint16_t, const char*, const char*, uint32_t, uint32_t, int32_t, const char*, const wchar_t*,
                const char*, const char*, IFileListNotify*) override {
    return 0;
  }
  HRESULT Logout() override { return 0; }
  HRESULT AddDir(_GUID* guid, const _GUID& parent, const wchar_t* name) override {
    last_guid = *guid;
    last_parent = parent;
    last_name = name;
    return 0;
  }
  HRESULT Rename(_GUID* guid, const wchar_t* name) override {
    last_guid = *guid;
    last_name = name;
    ++renames;
    return 0;
  }
  HRESULT DeleteFile(_GUID* guid) override {
    last_guid = *guid;
    return 0;
  }
  uint32_t StartSendFile(_GUID*, const wchar_t* path, const wchar_t*, WBASE_NOTIFY* notify) override {
    last_name = path;
    // Start copies the structure, so Fire does not depend on the caller's WBASE_NOTIFY still
    // existing after this call.
    return Start(*notify);
  }
  uint32_t StartSendFile2(WFILELISTITEM* item, const wchar_t*, const wchar_t*, WBASE_NOTIFY* notify) override {
    last_item_name = item->szDisplayName;
    return Start(*notify);
  }
  uint32_t StartRecvFile(_GUID*, uint32_t, uint16_t, const char* addr, const wchar_t*, const wchar_t*, int8_t,
                         WBASE_NOTIFY* notify) override {
    // The error travels in the same return value as an id. Failure codes have the top bit set,
    // while ids count up from 1, so a caller can tell them apart.
    if (addr == nullptr) return E_POINTER;
    return Start(*notify);
  }
  // Fills all of the size it is given: size - 1 letters and a terminator. The length of the answer
  // therefore shows which size the adaptor passed, so 256 gives 255 letters. The size must be at
  // least 1, as the last place is written without a check.
  HRESULT GetFileSrvInfo(uint32_t, uint32_t* code, uint16_t* app, char* addr, uint32_t size) override {
    *code = 0xABCDEF01u;
    *app = 77;
    // Longer than any buffer: fill what the size allows.
    std::memset(addr, 'a', size);
    addr[size - 1] = '\0';
    given_size = size;
    return 0;
  }
  // There is one sub-file, at index 0. A higher index fails without touching `info`, which lets
  // the test see the component's own error come back through the adaptor.
  HRESULT GetSubFileInfo(uint32_t, uint32_t index, WSUBFILEITEM* info) override {
    if (index > 0) return E_FAIL;
    std::wcscpy(info->szFilePath, L"/files/页面1.jpg");
    info->dwFileSize = 4096;
    info->dwTransferSize = 1024;
    info->bMainFile = 1;
    return 0;
  }
  HRESULT GetFileUrl(uint32_t, wchar_t* url, uint32_t size) override {
    // wcsncpy fills the rest of the count with zeros, so this short address ends properly. A size
    // of 0 would wrap size - 1 to a huge count; the queries test expects the adaptor to refuse 0
    // itself.
    std::wcsncpy(url, L"http://127.0.0.1/f", size - 1);
    return 0;
  }

  // Fires one notification of transfer `id` as the component's thread does.
  int Fire(uint32_t id, uint32_t event, uint16_t param) {
    WBASE_NOTIFY n;
    {
      // The lock covers the copy only. The callback then runs without it, so the eight firing
      // threads do not wait for one another's callbacks, and a callback that started a transfer
      // would not block on this mutex.
      std::lock_guard<std::mutex> hold(mutex);
      n = notifies.at(id);
    }
    // The event's detail sits above the low 16 bits and the transfer id in them: param 10 with id
    // 1 gives 655360 + 1 = 655361. This holds while ids stay below 65536. nUserData is the token
    // by which the static callback finds its transfer.
    return n.pCallback(n.nMsgId, event, (static_cast<int64_t>(param) << 16) | id, 0, n.nUserData);
  }

  // Guards `notifies` and `next_id`, which Fire and Start reach from different threads. The last_
  // fields are outside it and are written by calls made on the test's thread.
  std::mutex mutex;
  std::map<uint32_t, WBASE_NOTIFY> notifies;
  _GUID last_guid{}, last_parent{};
  std::wstring last_name, last_item_name;
  uint32_t given_size = 0;
  // Counts the renames that got this far, so a refused name shows as 0 even though the adaptor's
  // return value is checked separately.
  int renames = 0;

 private:
  uint32_t Start(const WBASE_NOTIFY& notify) {
    std::lock_guard<std::mutex> hold(mutex);
    const uint32_t id = next_id++;
    notifies[id] = notify;
    return id;
  }
  // Begins at 1 because 0 is the answer for a transfer that did not start.
  uint32_t next_id = 1;
};

// Keeps one transfer's notifications, with the thread of each at the same index in `threads`. The
// action captures `this`, so a Receiver must neither move nor be destroyed while its action can
// still run. No lock is needed as long as delivery stays on the main thread.
struct Receiver {
  std::vector<FileNotifyValues> seen;
  std::vector<std::thread::id> threads;
  zvadaptors::FileNotifyAction Action() {
    return [this](const FileNotifyValues& v) {
      seen.push_back(v);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

class FilesTest : public ::testing::Test {
 protected:
  // The adaptor gets a function rather than a pointer, so clearing `present_` later makes the
  // component vanish for an adaptor that already exists. The members are declared in the order
  // they are needed: the loop must exist before its handle is taken, and `adaptor_` comes last so
  // that it is destroyed first.
  FilesTest() : adaptor_([this] { return present_ ? &files_ : nullptr; }, loop_.Handle()) {}
  zvadaptors::testing::TestMainLoop loop_;
  RecordingFiles files_;
  bool present_ = true;
  FileManagerAdaptor adaptor_;
};

// Refused text must leave an all-zero GUID as well as answer false, since the refused cases
// compare against an empty value. The accepted cases show that upper-case digits and fields
// without a leading zero read the same as kGuid.
TEST(GuidArgument, ReadsFieldByFieldAndRefusesDamage) {
  struct Case {
    const char* text;
    bool ok;
    _GUID guid;
  } cases[] = {
      {kGuid, true, {0x1a2b3c4d, 0x5e6f, 0x7a8b, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"1A2B3C4D,5E6F,7A8B,1,2,3,4,5,6,7,8", true, {0x1a2b3c4d, 0x5e6f, 0x7a8b, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"1a2b3c4d,5e6f", false, {}},  // fields missing: not the GUID whose other fields are zero
      {"1a2b3c4d,5e6f,7a8b,01,02,03,04,05,06,07", false, {}},  // ten fields
      {"1a2b3c4d,5e6f,7a8b,01,02,03,04,05,06,07,", false, {}},  // the eleventh empty
      {"", false, {}},
      {"1a2b3c4d,,7a8b", false, {}},
      {"xyz", false, {}},
      {"123456789,0,0", false, {}},  // does not fit 32 bits
      {"1,2,3,4,5,6,7,8,9,10,11,12", false, {}},
      {"1,2,3,100", false, {}},
  };
  zvmodels::testing::LogCapture log;
  for (const Case& c : cases) {
    _GUID guid{};
    // A value no case expects, so a reader that returned early and left the output alone would
    // fail the comparison below.
    guid.Data1 = 0xdeadbeef;
    EXPECT_EQ(zvadaptors::GuidFromArgument(c.text, &guid), c.ok) << c.text;
    EXPECT_EQ(std::memcmp(&guid, &c.guid, sizeof(_GUID)), 0) << c.text;
  }
  EXPECT_TRUE(log.Contains("refused"));
}

TEST_F(FilesTest, NamesAndGuidsReachTheComponentUnchanged) {
  // The parent differs from the GUID in its last field, so swapped arguments would show in the
  // checks that follow.
  EXPECT_EQ(adaptor_.AddDir(kGuid, "0,0,0,0,0,0,0,0,0,0,1", "会议资料 Überblick"), 0);
  EXPECT_EQ(files_.last_guid.Data1, 0x1a2b3c4du);
  EXPECT_EQ(files_.last_guid.Data4[7], 8);
  EXPECT_EQ(files_.last_parent.Data4[7], 1);
  EXPECT_EQ(files_.last_name, L"会议资料 Überblick");
  // A lone 0xFF byte cannot occur in UTF-8. The name is refused as a bad argument instead of being
  // sent on with a replacement character.
  EXPECT_EQ(adaptor_.AddDir(kGuid, kGuid, "bad \xff utf8"), FileManagerAdaptor::kBadArgument);
  EXPECT_EQ(adaptor_.DeleteFile("not a guid"), FileManagerAdaptor::kBadArgument);
}

// A rename the file list cannot hold is refused before it reaches the
// component (it would be answered as done and listed with an empty or cut
// name); names it can hold arrive unchanged.
TEST_F(FilesTest, ARenameTheFileListCannotHoldIsRefused) {
  struct Case {
    const char* what;
    std::string name;
    bool sent;
  };
  // The two lengths around the limit matter most: WFILE_NAME_CHARS - 1 letters leave room for the
  // terminator, one more does not. The name with a zero inside is built with an explicit length of
  // 3; without it the string would end after "a" and be a valid name.
  const std::vector<Case> cases = {
      {"plain", "Agenda 2027", true},
      {"Chinese and umlauts", "会议资料 Überblick", true},
      {"as long as the list holds", std::string(WFILE_NAME_CHARS - 1, 'n'), true},
      {"dots, not a path", "v1.2..final", true},
      {"4,000 characters", std::string(4000, 'n'), false},
      {"one character too many", std::string(WFILE_NAME_CHARS, 'n'), false},
      {"a slash", "a/b", false},
      {"a way up", "../../x", false},
      {"only a slash", "/", false},
      {"empty", "", false},
      {"a zero inside", std::string("a\0b", 3), false},
      {"a line break", "a\nb", false},
      {"not UTF-8", "bad \xff", false},
  };
  zvmodels::testing::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fake, so the count starts afresh and each case expects exactly 0 or 1.
    files_.renames = 0;
    EXPECT_EQ(FileManagerAdaptor::IsListableName(c.name), c.sent);
    EXPECT_EQ(adaptor_.Rename(kGuid, c.name), c.sent ? 0 : FileManagerAdaptor::kBadArgument);
    EXPECT_EQ(files_.renames, c.sent ? 1 : 0);
    if (c.sent) {
      std::string received;
      // The fake holds wide text, so it is turned back into UTF-8 and compared with the bytes that
      // were sent.
      ASSERT_TRUE(zvmodels::wideToMutableString(files_.last_name, &received));
      EXPECT_EQ(received, c.name);
    }
  }
}

TEST_F(FilesTest, QueriesCopyTheirAnswersOut) {
  zvadaptors::SubFileItemObj sub;
  // An old value in the field shows that the answer replaces it.
  sub.wszFilePath = "/in";
  ASSERT_EQ(adaptor_.GetSubFileInfo(1, 0, &sub), 0);
  EXPECT_EQ(sub.wszFilePath, "/files/页面1.jpg");
  EXPECT_EQ(sub.dwFileSize, 4096u);
  EXPECT_EQ(sub.dwTransferedSize, 1024u);
  EXPECT_TRUE(sub.bMainFile);
  EXPECT_EQ(adaptor_.GetSubFileInfo(1, 1, &sub), E_FAIL);
  EXPECT_EQ(adaptor_.GetSubFileInfo(1, 0, nullptr), FileManagerAdaptor::kBadArgument);

  uint64_t code = 0;
  uint32_t app = 0;
  std::string addr = "old";
  // The caller allows 4096 but the adaptor offers the component 256, so the answer is 255 letters
  // and a terminator. All three outputs come from one call.
  ASSERT_EQ(adaptor_.GetFileSrvInfo(1, &code, &app, &addr, 4096), 0);
  EXPECT_EQ(files_.given_size, 256u);  // never more than the adaptor's buffer
  EXPECT_EQ(addr, std::string(255, 'a'));
  EXPECT_EQ(code, 0xABCDEF01u);
  EXPECT_EQ(app, 77u);

  std::string url = "old";
  EXPECT_EQ(adaptor_.GetFileUrl(1, &url, 512), 0);
  EXPECT_EQ(url, "http://127.0.0.1/f");
  EXPECT_EQ(adaptor_.GetFileUrl(1, &url, 0), FileManagerAdaptor::kBadArgument);
}

// Each kind of call has its own way to refuse: a status gives kNoFileManager, a transfer id or a
// count gives 0, and the yes-or-no query gives false. The GUIDs and names are valid here, so the
// missing component is the only reason left.
TEST_F(FilesTest, EveryCallIsRefusedOnceTheRoomHasNoFileComponent) {
  present_ = false;
  zvmodels::testing::LogCapture log;
  Receiver r;
  auto owner = std::make_shared<int>(0);
  EXPECT_EQ(adaptor_.AddDir(kGuid, kGuid, "x"), FileManagerAdaptor::kNoFileManager);
  EXPECT_EQ(adaptor_.DeleteDir(kGuid), FileManagerAdaptor::kNoFileManager);
  EXPECT_EQ(adaptor_.Rename(kGuid, "x"), FileManagerAdaptor::kNoFileManager);
  EXPECT_EQ(adaptor_.MoveFile(kGuid, kGuid), FileManagerAdaptor::kNoFileManager);
  EXPECT_EQ(adaptor_.StartSendFile(kGuid, "/a", "a", owner, r.Action()), 0u);
  EXPECT_EQ(adaptor_.StartRecvFile(kGuid, 1, 1, "a", "/tmp", nullptr, 0, owner, r.Action()), 0u);
  EXPECT_EQ(adaptor_.GetSubFileCount(1), 0u);
  EXPECT_EQ(adaptor_.StopFile(1), FileManagerAdaptor::kNoFileManager);
  EXPECT_EQ(adaptor_.Refresh(), FileManagerAdaptor::kNoFileManager);
  EXPECT_FALSE(adaptor_.EnableSaveFileInServer());
  EXPECT_TRUE(log.Contains("no file component"));
}

TEST_F(FilesTest, EachTransferReportsToItsOwnReceiverOnTheMainThread) {
  Receiver first, second;
  // The owner stands for the receiver's lifetime. Letting go of it later is how the test says that
  // the receiver went away.
  auto first_owner = std::make_shared<int>(1);
  auto second_owner = std::make_shared<int>(2);
  const uint32_t a = adaptor_.StartSendFile(kGuid, "/a.doc", "a.doc", first_owner, first.Action());
  zvadaptors::WFILELISTITEMObj item;
  item.guidFile = kGuid;
  item.guidParent = kGuid;
  item.fileDisplayName = std::string(300, 'n');  // longer than 64: kept whole
  const uint32_t b = adaptor_.StartSendFile2(&item, "/b.doc", "b.doc", second_owner, second.Action());
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(files_.last_item_name, std::wstring(300, L'n'));

  std::thread component([&] {
    // An answer of 1 means that the callback took the notification. Delivery comes later, when the
    // main loop runs.
    EXPECT_EQ(files_.Fire(a, 4097, 10), 1);
    EXPECT_EQ(files_.Fire(b, 4098, 20), 1);
    EXPECT_EQ(files_.Fire(a, 4101, 30), 1);
  });
  component.join();  // returned without the main thread running anything
  ASSERT_TRUE(loop_.RunUntil([&] { return first.seen.size() == 2 && second.seen.size() == 1; }));
  // The four values are the message number, the event, the packed detail and id, and the last
  // argument, which Fire passes as 0. The transfer's token is not among them.
  EXPECT_EQ(first.seen[0], (FileNotifyValues{200, 4097, (10u << 16) | a, 0}));
  EXPECT_EQ(first.seen[1][1], 4101u);
  EXPECT_EQ(second.seen[0], (FileNotifyValues{200, 4098, (20u << 16) | b, 0}));
  EXPECT_EQ(first.threads[0], std::this_thread::get_id());

  // A receiver that went away, and a stopped transfer, hear nothing more.
  second_owner.reset();
  // For a receiver that is gone, the test fixes only that nothing is delivered, and leaves the
  // callback's answer open.
  files_.Fire(b, 4099, 0);
  adaptor_.StopFile(a);
  // The fake still holds the notify after the stop, so this call brings a token that is no longer
  // valid and must be answered with 0.
  EXPECT_EQ(files_.Fire(a, 4099, 0), 0);
  loop_.Flush();
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen.size(), 1u);
}

// The callback is static and is called here with no adaptor at all. The three calls try a wrong
// message number, a token of 0, and a token that was not handed out.
TEST(FileNotify, OtherMessagesAndUnknownTokensAreDropped) {
  EXPECT_EQ(FileManagerAdaptor::FileManagerNotifyCallBack(201, 4097, 0, 0, 1), 0);
  EXPECT_EQ(FileManagerAdaptor::FileManagerNotifyCallBack(200, 4097, 0, 0, 0), 0);
  EXPECT_EQ(FileManagerAdaptor::FileManagerNotifyCallBack(200, 4097, 0, 0, 0xFFFFFFFFFFFFull), 0);
}

// Eight component threads report while the receivers and then the adaptor
// go away.
TEST(FileNotify, EightThreadsWhileTheReceiverAndAdaptorGoAway) {
  zvadaptors::testing::TestMainLoop loop;
  RecordingFiles files;
  auto adaptor = std::make_unique<FileManagerAdaptor>([&] { return &files; }, loop.Handle());
  std::vector<std::shared_ptr<int>> owners;
  // All eight exist before the first Action is taken. Growing the vector later would move the
  // receivers and leave the captured pointers dangling.
  std::vector<Receiver> receivers(8);
  std::vector<uint32_t> ids;
  for (int t = 0; t < 8; ++t) {
    owners.push_back(std::make_shared<int>(t));
    ids.push_back(adaptor->StartRecvFile(kGuid, 1, 1, "a", "/tmp", nullptr, 0, owners.back(), receivers[t].Action()));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The count bounds the work at 8 x 3000 = 24000 calls even if `stop` is set late; the main
      // thread waits for just over 2000 of them.
      for (int i = 0; i < 3000 && !stop.load(); ++i) {
        files.Fire(ids[t], 4098, 1);
        fired.fetch_add(1);
      }
    });
  }
  loop.RunUntil([&] { return fired.load() > 2000; });
  // One receiver goes away on the main thread while its notifications may be queued or arriving;
  // the other seven go on until the adaptor is gone.
  owners[0].reset();
  loop.Flush();
  adaptor.reset();
  loop.Flush();
  std::vector<size_t> counts;
  // Taken after the adaptor is gone and the queue has been run. Reading the receivers while the
  // threads still fire is sound because they change only on this thread.
  for (const Receiver& r : receivers) counts.push_back(r.seen.size());
  stop.store(true);
  // The threads use `files`, `ids` and the atomics by reference, so they must end before these
  // locals do. The flush after the join would deliver anything posted late, and the counts would
  // then differ.
  for (std::thread& t : threads) t.join();
  loop.Flush();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(receivers[t].seen.size(), counts[t]) << t;
  // The fake still has the notify, but its token died with the adaptor.
  EXPECT_EQ(files.Fire(ids[1], 4098, 1), 0);
}

}  // namespace
