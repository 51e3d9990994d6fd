// Two participants of one room in one process, over the loopback meeting
// service: alice through the whiteboard component itself, bob through the
// meeting window's real data area (board list, tab bar, board tabs) on the
// same component kind (offscreen). Alice opens a board and draws: bob's
// data area shows the board's tab with alice's shapes on its page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "platform/main_run_loop.h"
#include "platform/ui/ui_application.h"
#include "tools/meeting_server/server_process.h"
#include "tools/testing/process_harness.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"
#include <signal.h>

// Qt last: its keyword macros would clash with the names above.
#include <QApplication>

#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"
#include "platform/ui/qt_timers.h"
#include "platform/ui/tests/qt_wait.h"

namespace {

using namespace multiwhiteboard;

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return qt_test::SpinUntil(done, timeout);
}

// The server, loop, application and framework are static and built once for the suite; a test
// reads them through the class and holds only its own participants and panel.
class BoardRoad : public ::testing::Test {
 protected:
  // When the server does not start, the early return leaves app_ and fw_ null. ADD_FAILURE has
  // already recorded the failure, and SetUp then skips the test body instead of running it on null
  // pointers.
  static void SetUpTestSuite() {
    // Writing to a socket whose peer has gone would otherwise raise SIGPIPE and end the whole test
    // process.
    signal(SIGPIPE, SIG_IGN);
    room_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    if (!server_->Start(ZORVEX_MEETING_SERVER_EXE,
                        {"--room", std::to_string(room_port_), "--demo", ZORVEX_MEETING_DEMO})) {
      ADD_FAILURE() << server_->output();
      return;
    }
    // Qt picks its platform plugin when the application object is built, so this must be set
    // before UiApplication is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // mkdtemp writes the generated name over the X's, so this has to be a writable array. HOME is
    // redirected before the application and components exist, so paths they derive from it land in
    // a folder that teardown deletes.
    char home[] = "/tmp/zorvex_boardroad_homeXXXXXX";
    if (mkdtemp(home) != nullptr) {
      home_ = home;
      std::filesystem::create_directories(home_ + "/Documents");
      setenv("HOME", home, 1);
    }
    loop_ = new platform::MainRunLoop;
    loop_->MakeMain();
    app_ = new platform::ui::UiApplication(argc_, argv_, *loop_);
    // The component entries are registered before the framework is built, and teardown removes
    // them in reverse order only after the framework is deleted.
    FWAddComponentEntry(ZVDll_FileMP2);
    FWAddComponentEntry(ZVDll_FileManager2);
    FWAddComponentEntry(ZVDll_MultiWhiteBoard);
    fw_ = new toolstest::ClientFramework("/tmp/zorvex_boardroadXXXXXX");
  }
  static void TearDownTestSuite() {
    filemp::CloseModuleLogger();
    FWReleaseLogger();
    delete fw_;
    fw_ = nullptr;
    FWRemoveComponentEntry(ZVDll_MultiWhiteBoard);
    FWRemoveComponentEntry(ZVDll_FileManager2);
    FWRemoveComponentEntry(ZVDll_FileMP2);
    delete app_;
    app_ = nullptr;
    delete loop_;
    loop_ = nullptr;
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    // home_ stays empty when setup returned early or mkdtemp failed, and then there is no folder
    // to remove.
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }
  void SetUp() override {
    if (app_ == nullptr || !app_->Ok() || fw_ == nullptr || fw_->sessions() == nullptr)
      GTEST_SKIP() << "no Qt, meeting service or framework";
  }
  // Creates a component through the framework's factory. A negative result gives null; otherwise
  // the caller holds the object and must release it, as Participant::Close does.
  template <class T>
  static T* Make(const _GUID& clsid, const _GUID& iid) {
    T* object = nullptr;
    if (fw_->factory()->CreateComponent(clsid, iid, nullptr, reinterpret_cast<void**>(&object)) < 0) return nullptr;
    return object;
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline uint16_t room_port_ = 0;
  static inline platform::MainRunLoop* loop_ = nullptr;
  static inline platform::ui::UiApplication* app_ = nullptr;
  static inline toolstest::ClientFramework* fw_ = nullptr;
  static inline std::string home_;
  // QApplication keeps using argc and argv for as long as it lives, so they are static members
  // rather than locals of the setup. arg0_ is an array because argv needs writable characters.
  static inline int argc_ = 1;
  static inline char arg0_[24] = "boardroad";
  static inline char* argv_[2] = {arg0_, nullptr};
};

class AliceNotify : public IMultiWhiteBoardNotify {
 public:
  void OnGetDocRep() override { ready = true; }
  // Atomic, so the test can poll it whichever thread delivers the callback.
  std::atomic<bool> ready{false};
};

struct Participant {
  IFileManager* files = nullptr;
  IWMultiWhiteBoard* board = nullptr;
  std::string folder;
  // The board goes before the file manager it was initialised with. Members are cleared on the
  // way, so a second call, such as the destructor's, does nothing more.
  void Close() {
    if (board != nullptr) {
      board->Destroy();
      board->Release();
      board = nullptr;
    }
    if (files != nullptr) files->Release();
    files = nullptr;
    if (!folder.empty()) std::filesystem::remove_all(folder);
    folder.clear();
  }
  ~Participant() { Close(); }
};

// Bob presents: the boards he is shown may be drawn on.
class BobUsers : public zvmeeting::DataAreaUsers {
 public:
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return getUser(42); }
  // Answers for whatever id is asked and never returns an empty optional. Only 42 gets data state
  // 2; alice's 41, for example, gets 0.
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t id) override {
    zvmodels::RoomUserInfoObj user;
    user.dwUserID = id;
    user.bDataState = id == 42 ? 2 : 0;
    user.bUserRight = 3;
    return user;
  }
  uint64_t getLocalUserID() override { return 42; }
};

TEST_F(BoardRoad, ABoardAliceOpensAndDrawsOnShowsInBobsDataArea) {
  Participant alice, bob;
  // Stops at the first step that fails. Whatever was already stored in the participant stays there
  // for Close to clean up.
  auto join = [&](Participant& p, uint32_t user, IMultiWhiteBoardNotify* notify) -> bool {
    p.files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
    p.board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
    if (!p.files || !p.board) return false;
    char folder[] = "/tmp/zorvex_boardroad_userXXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    p.folder = folder;
    if (p.board->Initialize(fw_->sessions(), p.files) != 0) return false;
    // Both participants build the same identifier, 601 and 33, so they join one document; only the
    // user id, folder and notify sink differ.
    _GUID doc{};
    doc.Data1 = 601;
    doc.Data2 = 33;
    const std::string link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
    return p.board->Create(2, &doc, user, 1003, 33, link.c_str(), folder, notify) == 0;
  };
  AliceNotify aliceNotify;
  ASSERT_TRUE(join(alice, 41, &aliceNotify));
  ASSERT_EQ(alice.board->SetAccessMode(0xFFFF), 0);

  // Bob's data area on the real component.
  BobUsers users;
  platform::ui::QtTimers timers;
  bool joined = false;
  zvframe::DataAreaPanelEnv env;
  env.users = &users;
  env.timers = &timers;
  // Runs while the panel is being constructed, which is why joined can be checked right
  // afterwards. The lambda captures locals by reference, so they must outlive the panel.
  env.boards = [&](IMultiWhiteBoardNotify* sink) -> IWMultiWhiteBoard* {
    joined = join(bob, 42, sink);
    return joined ? bob.board : nullptr;
  };
  env.postMain = [](std::function<void()> work) { platform::MainRunLoop::Main().Post(std::move(work)); };
  auto panel = std::make_unique<zvframe::DataAreaPanel>(std::move(env));
  ASSERT_TRUE(joined);
  panel->view()->resize(1000, 820);
  panel->view()->show();
  // Alice's document reply has to arrive before she opens a board.
  ASSERT_TRUE(SpinUntil([&] { return aliceNotify.ready.load(); })) << server_->output();

  // Alice opens a board: bob's area gets its tab, with the board's widget.
  const uint32_t id = alice.board->Open("Shared", nullptr, 0);
  ASSERT_NE(id, 0u);
  auto tabs = [&] {
    zvframe::BlockList blocks;
    panel->getTabAreaDataBlockListAndSelectItemPos(&blocks);
    return blocks;
  };
  // The size is tested first, so blocks[0] is never read from an empty list. The tab's dataID must
  // equal the id alice's Open returned, which shows that both sides name the board alike.
  ASSERT_TRUE(SpinUntil([&] {
    auto blocks = tabs();
    return blocks.size() == 1 && blocks[0]->dataType == 1 && blocks[0]->dataID == id;
  }));
  wbui::DVNZVViewWhiteBoardItemCtrl* board = panel->boards()->itemOf(id);
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(panel->widget()->isAncestorOf(board));

  // Alice draws a box and a stroke: both reach bob's page.
  auto* box = static_cast<WBRectGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_RECT));
  // The box spans 100 to 300 across and 100 to 250 down, clear of the stroke at height 400.
  WBDataHelper::MakeRectToPointObj(box, tagRECT{100, 100, 300, 250});
  box->m_fill_mode = 2;
  box->m_brush_color = 0x000000FF;
  auto* pen = static_cast<WBPencilGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_PENCIL));
  pen->m_point = {{100, 400}, {500, 400}};
  pen->m_point_width = 30;
  pen->m_point_color = 0x00FF0000;
  ASSERT_EQ(alice.board->AddObject(id, 1, box), 0);
  ASSERT_EQ(alice.board->AddObject(id, 1, pen), 0);
  wbui::WBPageItemView* page = board->containerView()->view_Page();
  // Two is the box plus the stroke, both added to page 1.
  ASSERT_TRUE(SpinUntil([&] { return page->pageObjs().size() == 2; })) << "shapes " << page->pageObjs().size();

  // Alice closes it: bob's tab goes.
  ASSERT_EQ(alice.board->Close(id), 0);
  ASSERT_TRUE(SpinUntil([&] { return tabs().empty(); }));

  // Bob's board is taken down by hand here: the panel destroys it, so only Release is left.
  // Clearing the pointer keeps Participant::Close from calling Destroy and Release on it again; it
  // still releases the file manager and removes the folder.
  panel->destroy();  // destroys bob's component before it is released
  bob.board->Release();
  bob.board = nullptr;
  panel.reset();
}

}  // namespace
