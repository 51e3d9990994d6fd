// The whiteboard module's three components as the framework creates them,
// without a server: the module's entry, the whiteboard component's
// refusals, the graphics helper's setters, the remote conversion's refusals
// and the whiteboard's local document files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_module_fixture.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_operate_cases.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_manager.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics_helper.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"

using namespace multiwhiteboard;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);

class WBComponentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(wbtest::StartModules("/tmp/zorvex_wb_compXXXXXX", fw_, sessions_));
  }
  static void TearDownTestSuite() { wbtest::StopModules(fw_, sessions_); }
  template <class T>
  static T* Make(const _GUID& clsid, const _GUID& iid) {
    T* object = nullptr;
    if (fw_->factory()->CreateComponent(clsid, iid, nullptr, reinterpret_cast<void**>(&object)) < 0) return nullptr;
    return object;
  }

  static inline toolstest::ClientFramework* fw_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
};

TEST_F(WBComponentTest, TheModuleEntryChecksItsTableAndListsThreeComponents) {
  EXPECT_EQ(ZVDll_MultiWhiteBoard(nullptr), kPointer);
  ComponentDll wrong{};
  wrong.size = 64;
  EXPECT_EQ(ZVDll_MultiWhiteBoard(&wrong), kFail);
  ComponentDll dll{};
  dll.size = kComponentDllSize;
  ASSERT_EQ(ZVDll_MultiWhiteBoard(&dll), S_OK);
  const ComponentTemplate* table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(WDllGetComponentObject_MultiWhiteBoard(&table, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(table[0].name, "MultiWhiteBoard");
  EXPECT_STREQ(table[1].name, "MultiWBGraphicsHelper");
  EXPECT_STREQ(table[2].name, "RemoteFileConvert");
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(table[i].category, nullptr);
  int32_t result = 0;
  EXPECT_EQ(IMultiWBGraphicsHelperImp::CreateInstance(nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, kFail);
  EXPECT_EQ(IMultiWhiteBoardImp::CreateInstance(nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, kFail);
}

TEST_F(WBComponentTest, AnUninitialisedWhiteboardRefusesEverythingAndFreesWhatItWasGiven) {
  IWMultiWhiteBoard* board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  ASSERT_NE(board, nullptr);
  // A count and an id of 1 could not be told from a real answer.
  EXPECT_EQ(board->GetCount(), 0u);
  const tagSIZE size{100, 100};
  EXPECT_EQ(board->Open("/tmp/x.png", &size, 10), 0u);
  EXPECT_EQ(board->Open(static_cast<const WFILELISTITEM*>(nullptr)), 0u);
  EXPECT_EQ(board->GetFileFilter(7), nullptr);
  // Shapes handed over are the component's, refused or not (ASan finds a
  // leak otherwise).
  EXPECT_EQ(board->AddObject(1, 1, wbtest::MakeShape(WB_OBJ_RECT, 1).release()), 1);
  EXPECT_EQ(board->ModifyObject(1, 1, wbtest::MakeShape(WB_OBJ_RECT, 1).release()), 1);
  EXPECT_EQ(board->SetCurPage(1, 2), 1);
  _GUID doc{};
  IMultiWhiteBoardNotify notify;
  EXPECT_EQ(board->Create(2, &doc, 7, 1, 33, "TCP:127.0.0.1:1;", "/tmp", &notify), 1);
  board->Release();
}

TEST_F(WBComponentTest, AnInitialisedWhiteboardChecksItsArguments) {
  IFileManager* files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
  IWMultiWhiteBoard* board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  ASSERT_NE(files, nullptr);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->Initialize(sessions_, nullptr), 1);
  ASSERT_EQ(board->Initialize(sessions_, files), 0);
  _GUID doc{};
  IMultiWhiteBoardNotify notify;
  EXPECT_EQ(board->Create(2, &doc, 7, 1, 33, "TCP:127.0.0.1:1;", "", &notify), 1);
  EXPECT_EQ(board->Create(2, &doc, 0, 1, 33, "TCP:127.0.0.1:1;", "/tmp", &notify), 1);
  EXPECT_EQ(board->AddObject(1, -1, wbtest::MakeShape(WB_OBJ_RECT, 1).release()), 1);
  EXPECT_EQ(board->ModifyObject(1, -1, wbtest::MakeShape(WB_OBJ_RECT, 1).release()), 1);
  EXPECT_EQ(board->DelObject(1, 1, 0), 1);
  EXPECT_EQ(board->DelObject(1, -1, 5), 1);
  EXPECT_EQ(board->SetWBFolder(""), 1);
  EXPECT_EQ(std::string(board->GetFileFilter(2)).find(".png;") != std::string::npos ||
                std::string(board->GetFileFilter(2)).find("png;") != std::string::npos,
            true);
  board->Release();
  files->Release();
}

// What a whiteboard tells its user interface of its session.
class SessionNotify : public IMultiWhiteBoardNotify {
 public:
  void OnConnectFail() override { Bump(); }
  void OnLogout(uint32_t) override { Bump(); }
  bool WaitForFailure() {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(20), [&] { return failures_ > 0; });
  }
  int Failures() {
    std::lock_guard<std::mutex> hold(mutex_);
    return failures_;
  }

 private:
  void Bump() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++failures_;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  int failures_ = 0;
};

// A local whiteboard (type 1) needs no server and no access grant: it
// opens and draws at once and never tries a session, where a shared one
// given the same closed port reports its failed session.
TEST_F(WBComponentTest, ALocalWhiteboardDrawsAtOnceWithoutASession) {
  IFileManager* files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
  IWMultiWhiteBoard* local = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  IWMultiWhiteBoard* shared = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  ASSERT_TRUE(files && local && shared);
  ASSERT_EQ(local->Initialize(sessions_, files), 0);
  ASSERT_EQ(shared->Initialize(sessions_, files), 0);
  const std::string closed = "TCP:127.0.0.1:" + std::to_string(meetingserver::FreeTcpPort()) + ";";
  _GUID doc{};
  doc.Data1 = 7;
  SessionNotify local_notify, shared_notify;
  EXPECT_EQ(local->Create(3, &doc, 7, 1, 33, closed.c_str(), "/tmp", &local_notify), 1);  // no such type
  ASSERT_EQ(local->Create(1, &doc, 7, 1, 33, closed.c_str(), "/tmp", &local_notify), 0);
  ASSERT_EQ(shared->Create(2, &doc, 7, 1, 33, closed.c_str(), "/tmp", &shared_notify), 0);
  // A shared whiteboard opens nothing until the conference grants it.
  EXPECT_EQ(shared->Open("Board", nullptr, 0), 0u);
  const uint32_t id = local->Open("Board", nullptr, 0);
  ASSERT_NE(id, 0u);
  auto shape = wbtest::MakeShape(WB_OBJ_ELLIPSE, 2);
  const uint32_t shape_id = shape->m_id;
  ASSERT_EQ(local->AddObject(id, 1, shape.release()), 0);
  ASSERT_EQ(local->SetBkColorIndex(id, 5), 0);
  MultiWBContainer* set = static_cast<IMultiWhiteBoardImp*>(local)->Set();
  ASSERT_TRUE(wbtest::Settle(*set, id, 1));
  set->With(id, [&](WBContainer& w) {
    EXPECT_NE(w.Data().m_document.Page(1)->Find(shape_id), nullptr);
    EXPECT_EQ(w.Data().m_status.m_bkcolor, 0u);  // index 5 is black
  });
  ASSERT_TRUE(shared_notify.WaitForFailure());
  EXPECT_EQ(local_notify.Failures(), 0);
  EXPECT_EQ(local->GetCount(), 1u);
  local->Release();
  shared->Release();
  files->Release();
}

TEST_F(WBComponentTest, TheGraphicsHelperSetsOnlyWhatItsKindAndRangeAllow) {
  IWMultiWhiteBoard* board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  auto* helper = Make<IMultiWBGraphicsHelper>(CLSID_MultiWBGraphicsHelper, IID_IMultiWBGraphicsHelper);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->Initialize(nullptr), 1);
  EXPECT_EQ(helper->Initialize(board), 0);

  struct WidthCase {
    uint8_t width;
    uint8_t expected;
  };
  for (const WidthCase& c : {WidthCase{1, 5}, WidthCase{9, 5}, WidthCase{2, 2}, WidthCase{8, 8}}) {
    WBGraphicsObj* pencil = helper->AllocEmptyWBGraphicsObj(WB_OBJ_PENCIL);
    static_cast<WBPointGraphics*>(pencil)->m_point_width = 5;
    EXPECT_EQ(helper->ModifyPointAttributes(&pencil, nullptr, &c.width, nullptr), pencil);
    EXPECT_EQ(static_cast<WBPointGraphics*>(pencil)->m_point_width, c.expected) << int(c.width);
    helper->FreeWBGraphincsObj(&pencil);
  }

  WBGraphicsObj* line = helper->AllocEmptyWBGraphicsObj(WB_OBJ_BEELINE);
  static_cast<WBLineGraphics*>(line)->m_line_style = 3;
  const int32_t zero = 0, two = 2;
  helper->ModifyLineAttributes(&line, &zero);
  EXPECT_EQ(static_cast<WBLineGraphics*>(line)->m_line_style, 3);
  helper->ModifyLineAttributes(&line, &two);
  EXPECT_EQ(static_cast<WBLineGraphics*>(line)->m_line_style, 2);
  EXPECT_EQ(helper->ModifyLineAttributes(nullptr, &two), nullptr);
  EXPECT_EQ(helper->ModifyLineAttributes(&line, nullptr), line);

  // Text attributes on a rectangle: returned untouched.
  WBGraphicsObj* rect = helper->AllocEmptyWBGraphicsObj(WB_OBJ_RECT);
  const std::vector<tagPOINT> before = static_cast<WBPointGraphics*>(rect)->m_point;
  const uint32_t red = 0xFF;
  EXPECT_EQ(helper->ModifyTextAttributes(&rect, "hello", &red, nullptr), rect);
  EXPECT_EQ(helper->AllocEmptyWBGraphicsObj(WB_OBJ_POINT), nullptr);
  EXPECT_EQ(helper->AllocWBGraphicsObj(nullptr), nullptr);

  // A copy of a picture carries its id, file and stream.
  auto picture = wbtest::MakeShape(WB_OBJ_PICTURE, 3);
  WBGraphicsObj* copy = helper->AllocWBGraphicsObj(picture.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(wbtest::Diff(*picture, *copy), "");
  const uint32_t pos = 7, len = 99;
  helper->ModifyPictureAttributes(&copy, "b.png", &pos, &len);
  auto* pic = static_cast<WBPictureGraphics*>(copy);
  EXPECT_EQ(pic->m_file_name, "b.png");
  EXPECT_EQ(pic->m_file_stream_pos, 7u);
  EXPECT_EQ(pic->m_file_stream_length, 99u);

  uint32_t color = 1;
  EXPECT_EQ(helper->GetDefaultLineColor(&color), 0);
  uint32_t expected = 2;
  WBDataHelper::GetDefaultLineColor(&expected);
  EXPECT_EQ(color, expected);
  EXPECT_EQ(helper->GetDefaultLineColor(nullptr), 0);
  EXPECT_EQ(helper->GetDefaultLineWidth(), WBDataHelper::GetDefaultLineWidth());
  for (WBGraphicsObj* obj : {line, rect, copy}) helper->FreeWBGraphincsObj(&obj);
  WBGraphicsObj* none = nullptr;
  EXPECT_EQ(helper->FreeWBGraphincsObj(&none), 0);
  helper->Release();
  board->Release();
}

// What a conversion's sink heard.
class ConvertSink : public IRemoteFileConvertNotify {
 public:
  void OnFileUploadState(uint32_t task, uint32_t total, uint32_t done, uint32_t state) override {
    std::lock_guard<std::mutex> hold(mutex_);
    states.push_back({task, total, done, state});
    wake_.notify_all();
  }
  bool WaitStates(size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, std::chrono::seconds(10), [&] { return states.size() >= n; });
  }
  struct State {
    uint32_t task, total, done, state;
  };
  std::vector<State> states;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

TEST_F(WBComponentTest, AConversionRefusesPathsItCannotUploadAndSaysSo) {
  IFileManager* files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
  auto* convert = Make<IRemoteFileConvert>(CLSID_RemoteFileConvert, IID_IRemoteFileConvert);
  ASSERT_NE(convert, nullptr);
  ConvertSink sink;
  EXPECT_EQ(convert->Create(nullptr), 1);
  EXPECT_EQ(convert->Convert(nullptr, "/tmp/a.pdf", 0, "png", 100), 0u);  // no file manager yet
  ASSERT_EQ(convert->Initialize(files), 0);
  ASSERT_EQ(convert->Create(&sink), 0);
  EXPECT_EQ(convert->Convert(nullptr, "/tmp/noextension", 0, "png", 100), 0u);
  EXPECT_EQ(convert->Convert(nullptr, "/tmp/a.pdf", 0, nullptr, 100), 0u);
  // Not logged in to a file server: nothing to upload with.
  EXPECT_EQ(convert->Convert(nullptr, "/tmp/a.pdf", 0, "png", 100), 0u);
  const std::string long_path = "/tmp/" + std::string(4995, 'd') + ".pdf";
  const uint32_t task = convert->Convert(nullptr, long_path.c_str(), 0, "png", 100);
  ASSERT_NE(task, 0u);
  ASSERT_TRUE(sink.WaitStates(1));
  EXPECT_EQ(sink.states[0].task, task);
  EXPECT_EQ(sink.states[0].state, 5u);
  EXPECT_EQ(convert->Cancel(12345), 0);
  EXPECT_EQ(convert->Destroy(), 0);
  convert->Release();
  files->Release();
}

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/zorvex_wbfilesXXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(WBFileManagerTest, PageCountsAreCappedAndLocalFilesReadWithinTheirFolder) {
  MultiWBFileManager files;
  struct {
    int32_t given, stored;
  } counts[] = {{5000, 999}, {-1, 999}, {999, 999}, {998, 998}, {10, 10}, {0, 0}};
  for (const auto& c : counts) EXPECT_EQ(files.SetDefaultDownloadPageCount(c.given), c.stored) << c.given;

  TempFolder dir;
  const std::string doc = dir.path() + "/doc";
  ASSERT_EQ(mkdir(doc.c_str(), 0700), 0);
  std::ofstream(doc + "/page.png", std::ios::binary) << "0123456789";
  std::ofstream(dir.path() + "/secret.txt") << "not yours";
  _GUID guid{};
  WBASELIB::CoCreateGuid(&guid);
  ASSERT_TRUE(files.Init(1, nullptr, nullptr, nullptr));
  EXPECT_FALSE(files.AddLocalMainFile(1, guid, 1, 1, "d", nullptr, "page.png", "png", 10, 10));
  ASSERT_TRUE(files.AddLocalMainFile(1, guid, 1, 1, "d", doc.c_str(), "page.png", "png", 10, 10));
  EXPECT_FALSE(files.AddLocalFile(1, guid, 1, doc.c_str(), "page.png"));  // one record per GUID
  EXPECT_FALSE(files.AddRemoteFile(1, guid, 1, 0, "TCP:127.0.0.1:1;", 36, 1));  // local mode
  EXPECT_FALSE(files.SendFile(guid, 0));

  uint32_t got = 0;
  std::unique_ptr<uint8_t[]> whole(files.LoadStream(guid, "page.png", 0, 0, got));
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(whole.get()), got), "0123456789");
  std::unique_ptr<uint8_t[]> part(files.LoadStream(guid, "page.png", 3, 4, got));
  ASSERT_TRUE(part);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part.get()), got), "3456");
  EXPECT_EQ(files.LoadStream(guid, "page.png", 8, 4, got), nullptr);
  // Names come from the shared document: only the last step counts.
  EXPECT_EQ(files.LoadStream(guid, "../secret.txt", 0, 0, got), nullptr);
  char path[4096];
  ASSERT_TRUE(files.GetFilePathName(guid, "../../etc/passwd", path, sizeof path));
  EXPECT_EQ(std::string(path), doc + "/passwd");
  EXPECT_FALSE(files.GetFilePathName(guid, "page.png", path, static_cast<uint32_t>(doc.size() + 9)));
  EXPECT_TRUE(files.GetFilePathName(guid, "page.png", path, static_cast<uint32_t>(doc.size() + 10)));
  EXPECT_FALSE(files.GetFilePathName(guid, nullptr, path, sizeof path));

  // A main local file keeps its folder when dropped (it names a file in it).
  files.RemoveAllFile(1u);
  EXPECT_TRUE(std::filesystem::exists(doc + "/page.png"));
  WBFileItem item;
  EXPECT_FALSE(files.GetFileItem(guid, item));
}

}  // namespace
