// Whiteboard documents and pictures shared through the loopback meeting
// service: the whiteboard components of two participants, each with its
// own file manager, against the service's document and file servers (a
// child process) over real sessions on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_module_fixture.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"
#include "platform/main_run_loop.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"

using namespace multiwhiteboard;

namespace {

// The text form serves as a map key and reads well when a comparison fails.
std::string Key(const _GUID& guid) { return GuidText(guid); }

// What one participant's user interface hears from its whiteboard.
class BoardNotify : public IMultiWhiteBoardNotify {
 public:
  // The result is part of the counter's name, so a login with result 0 is counted under "login0"
  // and other results stay apart from it.
  void OnLoginRep(uint16_t result) override { Bump("login" + std::to_string(result)); }
  void OnGetDocRep() override { Bump("doc"); }
  void OnAddWB(uint32_t id, const char*, int32_t type) override {
    // The values are stored before the count is raised, here and in the other callbacks that keep
    // one. A test that has seen the count can therefore read the field and find it filled; with
    // the two steps swapped it could still read the old value.
    Set([&] { added = id; added_type = type; });
    Bump("addwb");
  }
  void OnInitWB(uint32_t id, const WBData* data) override {
    Set([&] { file = data->m_document.m_file_guid; });
    Bump("init");
  }
  void OnWBReady(uint32_t) override { Bump("ready"); }
  void OnAddWBObject(uint32_t, int32_t, const WBGraphicsObj* obj) override {
    // A shape that is not a picture is counted too, but leaves shape_file as it was.
    if (auto* picture = dynamic_cast<const WBPictureGraphics*>(obj)) Set([&] { shape_file = picture->m_file_name; });
    Bump("addobj");
  }
  void OnCloseWB(uint32_t) override { Bump("closewb"); }
  void OnWillRecvFile(uint32_t, const _GUID&) override { Bump("willrecv"); }
  void OnStopRecvFile(uint32_t, const _GUID&) override { Bump("stoprecv"); }
  void OnCanSendFile(uint32_t, const _GUID& f) override {
    Set([&] { can_send = f; });
    Bump("cansend");
  }
  void OnSendFileComplete(uint32_t, const _GUID&) override { Bump("sent"); }
  void OnSendFileProgress(uint32_t, const _GUID&, int32_t percent) override {
    // A negative percentage is counted as an error under a name of its own, so a test can require
    // that no error came while ignoring how many progress reports did.
    Bump(percent < 0 ? "senderror" : "sendprogress");
  }
  void OnRecvFileProgress(uint32_t, const _GUID&, int32_t percent) override {
    Bump(percent < 0 ? "recverror" : "recvprogress");
  }
  void OnRecvFileComplete(uint32_t, const _GUID&) override { Bump("received"); }
  void OnRecvSubFileComplete(uint32_t, const _GUID& f, uint32_t index, const WBPictureGraphics* page) override {
    // A null page is kept as an empty name, so the presence of the index tells that a report came
    // and the text tells whether it carried a picture.
    Set([&] { pages[index] = page ? page->m_file_name : ""; });
    Bump("page");
  }

  // Every count, for a failure message.
  std::string Describe() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string text;
    for (const auto& [what, n] : counts_) text += what + "=" + std::to_string(n) + " ";
    return text;
  }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Looking up a name not counted yet inserts it with 0. Waiting on "page" before a page arrives
    // thus returns 0, and Describe then lists "page=0".
    return counts_[what];
  }
  template <class F>
  void Set(F f) {
    // The mutex is not recursive, so f must not call Bump, Count or Get, which would lock it
    // again. That is why callbacks call Set and Bump one after the other.
    std::lock_guard<std::mutex> hold(mutex_);
    f();
  }
  template <class T>
  T Get(const T& field) {
    // The field comes in by reference and is copied while the lock is held. For pages the whole
    // map is copied first and the caller indexes the copy, which later callbacks do not touch.
    std::lock_guard<std::mutex> hold(mutex_);
    return field;
  }

  uint32_t added = 0;
  int32_t added_type = 0;
  _GUID file{};
  _GUID can_send{};
  std::map<uint32_t, std::string> pages;
  std::string shape_file;

 private:
  void Bump(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    ++counts_[what];
  }
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

// The room's file list as one participant sees it (main thread).
class ListOwner : public IFileListNotify {
 public:
  int OnAddFile(const WFILELISTITEM* item) override {
    // The item is copied, so the entry does not depend on the caller's pointer. A second report
    // for the same GUID replaces the first, which keeps the size of entries equal to the number of
    // distinct files.
    entries[Key(item->guidItem)] = *item;
    return 0;
  }
  int OnDelFile(const _GUID* id) override {
    entries.erase(Key(*id));
    return 0;
  }
  int OnAddDir(const WFILELISTITEM*) override { return 0; }
  int OnDelDir(const _GUID*) override { return 0; }
  int OnRenameRep(const _GUID&, const wchar_t*, uint16_t) override { return 0; }
  int OnMoveFileRep(const _GUID&, const _GUID&, uint16_t) override { return 0; }
  int OnLoginResult(uint32_t, uint8_t, int8_t, uint32_t result) override {
    login = static_cast<int>(result);
    return 0;
  }
  std::map<std::string, WFILELISTITEM> entries;
  // Stays -1 until the login reply arrives. Join waits for a value of 0 or more, so any reply ends
  // the wait unless its code turns negative in the cast.
  int login = -1;
};

// What a conversion reported.
class WbFilesE2eConvertSink : public IRemoteFileConvertNotify {
 public:
  void OnFileConvertState(uint32_t, const FileConvertInfo* info) override {
    std::lock_guard<std::mutex> hold(mutex_);
    last_status = info->dwConvertStatus;
  }
  void OnFileSaveState(uint32_t, const _GUID* file, uint32_t result) override {
    std::lock_guard<std::mutex> hold(mutex_);
    saved = static_cast<int>(result);
    saved_file = *file;
  }
  int Saved() {
    std::lock_guard<std::mutex> hold(mutex_);
    return saved;
  }
  uint32_t LastStatus() {
    std::lock_guard<std::mutex> hold(mutex_);
    return last_status;
  }
  // Holds the latest status alone; an earlier one is overwritten, so a test waits for the state it
  // expects last.
  uint32_t last_status = 0;
  // Stays -1 while no save report has come, which lets a test tell "not reported" from the result
  // 0.
  int saved = -1;
  _GUID saved_file{};

 private:
  std::mutex mutex_;
};

struct Participant {
  BoardNotify notify;
  ListOwner list;
  IFileManager* files = nullptr;
  IWMultiWhiteBoard* board = nullptr;
  std::string folder;
  // The board goes first because it was initialised with the file manager and may use it until
  // destroyed. This body runs before the members are destroyed, so notify and list still exist
  // while both shut down. The pointers are checked because Join can return a participant that
  // lacks one of them.
  ~Participant() {
    if (board) {
      board->Destroy();
      board->Release();
    }
    if (files) {
      files->Logout();
      files->Release();
    }
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  // Reaches past the interface to the container behind it, for checks the interface is not used
  // for here: the printed document, the file records and a board's shapes. The cast is unchecked
  // and relies on board being created as CLSID_WMultiWhiteBoard.
  MultiWBContainer* Set() { return static_cast<IMultiWhiteBoardImp*>(board)->Set(); }
};

class WBFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a socket whose other end has closed raises SIGPIPE, which by default ends the
    // process. Ignored, the write fails with an error instead, so a connection that drops does not
    // take the whole test run down.
    signal(SIGPIPE, SIG_IGN);
    room_port_ = meetingserver::FreeTcpPort();
    files_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    // One server process serves all tests of the suite. Both ports are picked beforehand, because
    // Join later builds its connection links from the same numbers.
    ASSERT_TRUE(server_->Start(ZORVEX_MEETING_SERVER_EXE, {"--room", std::to_string(room_port_), "--files",
                                                           std::to_string(files_port_), "--demo",
                                                           ZORVEX_MEETING_DEMO}))
        << server_->output();
    ASSERT_NO_FATAL_FAILURE(wbtest::StartModules("/tmp/zorvex_wb_filesXXXXXX", fw_, sessions_));
  }
  static void TearDownTestSuite() {
    // The client modules stop while the server is still running, so their sessions close against a
    // live peer.
    wbtest::StopModules(fw_, sessions_);
    meetingtest::StopServer(server_);
  }

  // Pumps this thread's main loop (the file managers' thread) until `done`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping. The limit is looked at between rounds, so a condition or a handler that blocks can
    // overrun it. The steady clock keeps changes of the system time from shortening or stretching
    // the wait.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
  }

  // A participant logged in to `room`'s file list and whiteboard document;
  // each test has a room of its own, so what one leaves in its room's list
  // is not in the next one's.
  std::unique_ptr<Participant> Join(uint32_t room, uint32_t user, const std::wstring& name) {
    auto p = std::make_unique<Participant>();
    char folder[] = "/tmp/zorvex_wb_userXXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    p->folder = folder;
    IComponentFactory* factory = fw_->factory();
    EXPECT_EQ(factory->CreateComponent(CLSID_FileManager2, IID_IFileManager, nullptr,
                                       reinterpret_cast<void**>(&p->files)),
              S_OK);
    EXPECT_EQ(factory->CreateComponent(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard, nullptr,
                                       reinterpret_cast<void**>(&p->board)),
              S_OK);
    // The ASSERT macros cannot be used in a function that returns a value, so a failed creation is
    // recorded and the incomplete participant handed back. Tests must check board before using it.
    if (!p->files || !p->board) return p;
    // Set before Initialize and Login, so that replies of the file manager are run by the loop
    // that RunUntil pumps.
    static_cast<filemanager::CFileManager*>(p->files)->SetMainLoop(loop_.GetHandle());
    EXPECT_EQ(p->files->Initialize(sessions_, p->folder.c_str(), p->folder.c_str()), S_OK);
    const std::string file_link = "TCP:127.0.0.1:" + std::to_string(files_port_) + ";";
    EXPECT_EQ(p->files->Login(35, file_link.c_str(), "room-node", 1, room, 0, "user-node", name.c_str(), "pw",
                              nullptr, &p->list),
              S_OK);
    // The list's fields need no lock: the callback that sets login runs inside this wait, on the
    // same thread.
    EXPECT_TRUE(RunUntil([&] { return p->list.login >= 0; }));
    const std::string wb_folder = p->folder + "/wb";
    EXPECT_EQ(p->board->SetWBFolder(wb_folder.c_str()), 1);  // kept for Initialize
    EXPECT_EQ(p->board->Initialize(sessions_, p->files), 0);
    _GUID doc{};
    // The document's GUID is derived from the room number. Two participants of room 301 both get
    // Data1 = 301 and so share one document, while room 302 gets another.
    doc.Data1 = room;
    doc.Data2 = 33;
    const std::string link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
    EXPECT_EQ(p->board->Create(2, &doc, user, 1003, 33, link.c_str(), wb_folder.c_str(), &p->notify), 0);
    // The rights are set once the document has arrived, and a test gets the participant back after
    // that, so it starts from a loaded document.
    EXPECT_TRUE(RunUntil([&] { return p->notify.Count("doc") >= 1; })) << p->notify.Describe() << server_->output();
    EXPECT_EQ(p->board->SetAccessMode(0xFFFF), 0);
    return p;
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline toolstest::ClientFramework* fw_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  static inline uint16_t room_port_ = 0;
  static inline uint16_t files_port_ = 0;
  // Belongs to the fixture object, so each test gets a fresh loop, and it outlives the
  // participants, which are locals of the test body.
  platform::MainRunLoop loop_;
};

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened yields an empty string, so a missing download shows up as a
  // failed comparison. Binary mode and the stream buffer iterators keep whitespace and zero bytes.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(WBFilesTest, APictureOpenedByOneParticipantIsUploadedAndShownOnTheOther) {
  auto a = Join(301, 11, L"alice");
  auto b = Join(301, 12, L"bob");
  ASSERT_TRUE(a->board && b->board);
  const std::string picture = a->folder + "/photo.png";
  // The content is pseudo-random, not a real image, so a lost, repeated or misplaced block would
  // change the comparison at the end. The fixed seed makes the same bytes on each run.
  std::string bytes(300000, '\0');
  std::mt19937 random(5);
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(picture, std::ios::binary) << bytes;
  const tagSIZE size{640, 480};
  // Without the document right nothing opens.
  a->Set()->SetAccessMode(WB_ACCESS_WRITE);
  EXPECT_EQ(a->board->Open(picture.c_str(), &size, static_cast<uint32_t>(bytes.size())), 0u);
  a->board->SetAccessMode(0xFFFF);
  const uint32_t id = a->board->Open(picture.c_str(), &size, static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(id, 0u);
  // B's board names its document file when it is initialised, which comes
  // after it is added.
  ASSERT_TRUE(RunUntil([&] {
    return a->notify.Count("cansend") >= 1 && b->notify.Count("addwb") >= 1 && b->notify.Count("init") >= 1;
  }));
  EXPECT_EQ(b->notify.Get(b->notify.added), id);
  // Read after the wait above, since the GUID is zero until OnCanSendFile has run.
  const _GUID file = a->notify.Get(a->notify.can_send);
  // B's whiteboard names the same document file as A's.
  EXPECT_EQ(Key(b->notify.Get(b->notify.file)), Key(file));
  // Sending starts here and not in Open: the upload is asked for once the "cansend" report has
  // come.
  ASSERT_EQ(a->board->UploadDocument(id, 0), 0);
  ASSERT_TRUE(RunUntil([&] {
    // The end of the upload on A and the two reports on B are separate events with no order
    // assumed between them, so all three are awaited.
    return a->notify.Count("sent") >= 1 && b->notify.Count("received") >= 1 && b->notify.Count("page") >= 1;
  })) << "A: " << a->notify.Describe() << "\nB: " << b->notify.Describe();
  // An exact count, so a download announced twice for the same document fails the test.
  EXPECT_EQ(b->notify.Count("willrecv"), 1);
  EXPECT_EQ(a->notify.Count("senderror") + b->notify.Count("recverror"), 0);
  const std::string page = b->notify.Get(b->notify.pages)[0];
  EXPECT_EQ(page, "photo.png");
  char path[4096] = {};
  // The picture is found by the document's GUID and the page's name together. The buffer's size
  // goes along as the limit for the path written into it.
  ASSERT_TRUE(b->Set()->Files().GetFilePathName(file, page.c_str(), path, sizeof path));
  EXPECT_EQ(ReadAll(path), bytes);
  // Both hold the same document, the file entry included.
  ASSERT_TRUE(RunUntil([&] { return a->Set()->PrintDocument() == b->Set()->PrintDocument(); }));
  // Closing the whiteboard removes it on the other side, with its file
  // record (the downloaded document stays in the whiteboard folder).
  ASSERT_EQ(a->board->Close(id), 0);
  ASSERT_TRUE(RunUntil([&] { return b->notify.Count("closewb") >= 1; }));
  WBFileItem record;
  EXPECT_FALSE(b->Set()->Files().GetFileItem(file, record));
  EXPECT_EQ(b->board->GetCount(), 0u);
}

// A picture drawn from a local file reaches the other participant with its
// file: named by its base name only, fetched from the file server.
TEST_F(WBFilesTest, APictureShapeDrawnFromALocalFileReachesTheOtherParticipantWithItsFile) {
  auto a = Join(304, 41, L"alice");
  auto b = Join(304, 42, L"bob");
  ASSERT_TRUE(a->board && b->board);
  // Opened with a title, no size and a length of 0, this is a board without a document file. The
  // one file transferred in this test is therefore the picture's.
  const uint32_t id = a->board->Open("Board", nullptr, 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(RunUntil([&] { return b->notify.Count("addwb") >= 1; }));
  const std::string picture_path = a->folder + "/cat.png";
  std::string bytes(70000, '\0');
  std::mt19937 random(9);
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(picture_path, std::ios::binary) << bytes;
  auto* picture = static_cast<WBPictureGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_PICTURE));
  // The corners give a shape 100 wide and 50 high, from (10,10) to (110,60).
  WBDataHelper::MakeRectToPointObj(picture, tagRECT{10, 10, 110, 60});
  picture->m_file_name = picture_path;
  ASSERT_EQ(a->board->AddObject(id, 1, picture), 0);
  // The shape and its file travel separately, so B may hold the shape while the picture is still
  // being fetched. The file is looked up after both have arrived.
  ASSERT_TRUE(RunUntil([&] { return b->notify.Count("addobj") >= 1 && b->notify.Count("received") >= 1; }))
      << "A: " << a->notify.Describe() << "\nB: " << b->notify.Describe();
  EXPECT_EQ(b->notify.Get(b->notify.shape_file), "cat.png");
  _GUID file{};
  // The GUID is copied out to a local so that it can be used after With returns. It stays zero if
  // page 1 holds no picture, which the check below catches.
  b->Set()->With(id, [&](WBContainer& w) {
    for (const WBGraphicsObj* shape : w.Data().m_document.Page(1)->m_graphicsobj_list)
      if (auto* held = dynamic_cast<const WBPictureGraphics*>(shape)) file = held->m_file_guid;
  });
  EXPECT_FALSE(file == _GUID{});
  char path[4096] = {};
  ASSERT_TRUE(b->Set()->Files().GetFilePathName(file, "cat.png", path, sizeof path));
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_EQ(a->notify.Count("senderror") + b->notify.Count("recverror"), 0);
}

TEST_F(WBFilesTest, AConvertedDocumentOpenedFromTheFileListReachesTheOtherParticipantPageByPage) {
  auto a = Join(302, 21, L"alice");
  auto b = Join(302, 22, L"bob");
  ASSERT_TRUE(a->board && b->board);
  IRemoteFileConvert* convert = nullptr;
  ASSERT_EQ(fw_->factory()->CreateComponent(CLSID_RemoteFileConvert, IID_IRemoteFileConvert, nullptr,
                                            reinterpret_cast<void**>(&convert)),
            S_OK);
  WbFilesE2eConvertSink sink;
  // The conversion works through A's file manager and therefore in A's room, which is how its
  // result can reach B's list.
  ASSERT_EQ(convert->Initialize(a->files), 0);
  ASSERT_EQ(convert->Create(&sink), 0);
  const std::string deck = a->folder + "/deck.pdf";
  filetest::WriteSmallPdf(deck, 3);
  _GUID root{};
  // The third argument, 1, asks for the result to be kept on the server; the last test passes 0
  // there and gets no list entry.
  const uint32_t task = convert->Convert(&root, deck.c_str(), 1, "png", 100);
  ASSERT_NE(task, 0u);
  // The save report goes to A's sink and the new entry to B's list, over different connections, so
  // one may come well before the other.
  ASSERT_TRUE(RunUntil([&] { return sink.Saved() >= 0 && b->list.entries.size() == 1; })) << server_->output();
  EXPECT_EQ(sink.Saved(), 0);
  // A copy, because the wait below keeps pumping the loop and a list callback could replace or
  // erase the entry while item is still needed.
  const WFILELISTITEM item = b->list.entries.begin()->second;
  EXPECT_EQ(Key(item.guidItem), Key(sink.saved_file));
  // Three pages of 200 x 100 pixels, converted by the service.
  EXPECT_EQ(item.wSubFileCount, 3);
  EXPECT_EQ(item.wFileWidth, 200);
  EXPECT_EQ(item.wFileHeight, 100);

  // This overload takes the list entry instead of a local path. No upload follows: the pages are
  // already on the server, and A downloads its page just as B does, which is why "page" is awaited
  // on both.
  const uint32_t id = a->board->Open(&item);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(a->board->Open(&item), 0u);  // already shown
  ASSERT_TRUE(RunUntil([&] {
    return a->notify.Count("page") >= 1 && b->notify.Count("page") >= 1 && b->notify.Count("addwb") >= 1;
  })) << "A: " << a->notify.Describe() << "\nB: " << b->notify.Describe();
  EXPECT_EQ(b->notify.Get(b->notify.added), id);
  EXPECT_EQ(a->notify.Count("recverror") + b->notify.Count("recverror"), 0);
  // The page each shows is the same file.
  char path_a[4096] = {}, path_b[4096] = {};
  ASSERT_TRUE(a->Set()->Files().GetFilePathName(item.guidItem, a->notify.Get(a->notify.pages)[0].c_str(), path_a,
                                                sizeof path_a));
  ASSERT_TRUE(b->Set()->Files().GetFilePathName(item.guidItem, b->notify.Get(b->notify.pages)[0].c_str(), path_b,
                                                sizeof path_b));
  // A PNG file starts with the byte 0x89 followed by "PNG". The hex escape ends before the P,
  // which is not a hex digit.
  EXPECT_EQ(ReadAll(path_a).substr(0, 4), "\x89PNG");
  EXPECT_EQ(ReadAll(path_a), ReadAll(path_b));
  // Downloaded straight below the whiteboard folder, in the folder named by
  // the document's GUID: where the windows look for a page's picture.
  EXPECT_EQ(std::string(path_b),
            b->folder + "/wb/" + GuidText(item.guidItem) + "/" + b->notify.Get(b->notify.pages)[0]);
  // Turning A's page fetches the page on B too.
  ASSERT_EQ(a->board->SetCurPage(id, 3), 0);
  // SetCurPage counts pages from 1 and the callback's index from 0, so page 3 is reported under
  // key 2.
  ASSERT_TRUE(RunUntil([&] { return b->notify.Get(b->notify.pages).count(2) == 1; }))
      << "B: " << b->notify.Describe();
  // Polled rather than compared once, because a change made on A reaches B's document some time
  // later.
  ASSERT_TRUE(RunUntil([&] { return a->Set()->PrintDocument() == b->Set()->PrintDocument(); }));
  // Ended before the test returns, since it was given both the sink and A's file manager, and
  // those go away with the locals.
  convert->Destroy();
  convert->Release();
}

TEST_F(WBFilesTest, AConversionNotKeptOnTheServerEndsWithItsReportAndListsNothing) {
  auto a = Join(303, 31, L"alice");
  auto b = Join(303, 32, L"bob");
  ASSERT_TRUE(a->board && b->board);
  IRemoteFileConvert* convert = nullptr;
  ASSERT_EQ(fw_->factory()->CreateComponent(CLSID_RemoteFileConvert, IID_IRemoteFileConvert, nullptr,
                                            reinterpret_cast<void**>(&convert)),
            S_OK);
  WbFilesE2eConvertSink sink;
  ASSERT_EQ(convert->Initialize(a->files), 0);
  ASSERT_EQ(convert->Create(&sink), 0);
  const std::string deck = a->folder + "/deck.pdf";
  filetest::WriteSmallPdf(deck, 1);
  _GUID root{};
  ASSERT_NE(convert->Convert(&root, deck.c_str(), 0, "png", 100), 0u);
  // There is no save report to wait for here, so the conversion's own success status marks the
  // end. Without this wait the checks below would pass simply because nothing had happened yet.
  ASSERT_TRUE(RunUntil([&] { return sink.LastStatus() == CONVERT_STATE_SUCCESS; })) << server_->output();
  // Nothing is added to the list (the client asks for that only for a
  // document kept on the server, on this very report).
  EXPECT_EQ(sink.Saved(), -1);
  // B's list is the one examined, as it shows what the rest of the room would see. The room is
  // used by this test alone, so an entry from another test cannot appear in it.
  EXPECT_TRUE(b->list.entries.empty());
  convert->Destroy();
  convert->Release();
}

}  // namespace
