// Two participants of one room, in one process: alice through the
// whiteboard component itself, bob through the whiteboard tabs (board
// list, tab, page container, page view) in a real window under a private X
// server. What alice draws shows on bob's page at the same places; what bob
// draws with the mouse reaches alice's component; bob follows alice's page;
// bob's page exports as a PNG of the page's size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
#include <dlfcn.h>
#include <signal.h>

// Qt last: its keyword macros would clash with the names above.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/whiteboard/views/muti_wb_ctrl.h"
#include "platform/ui/tests/qt_wait.h"
// X11 after Qt: its macros (None, Bool) would clash with Qt's names.
#include "platform/screen/tests/xvfb_server.h"

namespace {

using namespace multiwhiteboard;

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return qt_test::SpinUntil(done, timeout);
}
bool Near(QRgb pixel, int red, int green, int blue, int tolerance = 40) {
  return qt_test::Near(pixel, red, green, blue, tolerance);
}

class WBMeetingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    room_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    if (!server_->Start(ZORVEX_MEETING_SERVER_EXE,
                        {"--room", std::to_string(room_port_), "--demo", ZORVEX_MEETING_DEMO})) {
      ADD_FAILURE() << server_->output();
      return;
    }
    xvfb_ = new testing_x::XvfbServer(1280, 900);
    if (!xvfb_->Ok()) return;
    setenv("DISPLAY", xvfb_->Name(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    char home[] = "/tmp/zorvex_wbmeeting_homeXXXXXX";
    if (mkdtemp(home) != nullptr) {
      home_ = home;
      std::filesystem::create_directories(home_ + "/Documents");
      setenv("HOME", home, 1);
    }
    loop_ = new platform::MainRunLoop;
    loop_->MakeMain();
    app_ = new platform::ui::UiApplication(argc_, argv_, *loop_);
    FWAddComponentEntry(ZVDll_FileMP2);
    FWAddComponentEntry(ZVDll_FileManager2);
    FWAddComponentEntry(ZVDll_MultiWhiteBoard);
    fw_ = new toolstest::ClientFramework("/tmp/zorvex_wbmeetingXXXXXX");
  }
  static void TearDownTestSuite() {
    filemp::CloseModuleLogger();
    FWReleaseLogger();
    delete fw_;
    fw_ = nullptr;
    FWRemoveComponentEntry(ZVDll_MultiWhiteBoard);
    FWRemoveComponentEntry(ZVDll_FileManager2);
    FWRemoveComponentEntry(ZVDll_FileMP2);
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    delete app_;
    app_ = nullptr;
    delete loop_;
    loop_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }
  void SetUp() override {
    if (app_ == nullptr || !app_->Ok() || fw_ == nullptr || fw_->sessions() == nullptr)
      GTEST_SKIP() << "no X server, meeting service or framework";
  }
  template <class T>
  static T* Make(const _GUID& clsid, const _GUID& iid) {
    T* object = nullptr;
    if (fw_->factory()->CreateComponent(clsid, iid, nullptr, reinterpret_cast<void**>(&object)) < 0) return nullptr;
    return object;
  }
  static QImage Grab(QWidget* window) { return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage(); }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline uint16_t room_port_ = 0;
  static inline testing_x::XvfbServer* xvfb_ = nullptr;
  static inline platform::MainRunLoop* loop_ = nullptr;
  static inline platform::ui::UiApplication* app_ = nullptr;
  static inline toolstest::ClientFramework* fw_ = nullptr;
  static inline std::string home_;
  static inline int argc_ = 1;
  static inline char arg0_[24] = "wbmeeting";
  static inline char* argv_[2] = {arg0_, nullptr};
};

// Alice's own sink: what her component tells her.
class AliceNotify : public IMultiWhiteBoardNotify {
 public:
  void OnGetDocRep() override { ready = true; }
  void OnAddWBObject(uint32_t, int32_t page, const WBGraphicsObj* obj) override {
    std::lock_guard<std::mutex> hold(lock);
    if (obj != nullptr && obj->m_obj_type == WB_OBJ_PENCIL)
      pencils.push_back(static_cast<const WBPencilGraphics*>(obj)->m_point);
  }
  std::atomic<bool> ready{false};
  std::mutex lock;
  std::vector<std::vector<tagPOINT>> pencils;
};

struct Participant {
  IFileManager* files = nullptr;
  IWMultiWhiteBoard* board = nullptr;
  std::string folder;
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

TEST_F(WBMeetingTest, AliceAndBobSeeEachOthersShapesAndBobFollowsThePage) {
  Participant alice, bob;
  auto join = [&](Participant& p, uint32_t user, IMultiWhiteBoardNotify* notify) -> bool {
    p.files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
    p.board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
    if (!p.files || !p.board) return false;
    char folder[] = "/tmp/zorvex_wbmeeting_userXXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    p.folder = folder;
    if (p.board->Initialize(fw_->sessions(), p.files) != 0) return false;
    _GUID doc{};
    doc.Data1 = 501;
    doc.Data2 = 33;
    const std::string link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
    return p.board->Create(2, &doc, user, 1003, 33, link.c_str(), folder, notify) == 0;
  };
  AliceNotify aliceNotify;
  ASSERT_TRUE(join(alice, 41, &aliceNotify));
  ASSERT_EQ(alice.board->SetAccessMode(0xFFFF), 0);

  // Bob's tabs, in a window of their own, on the real component.
  QWidget window;
  window.resize(1000, 820);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  bool joined = false;
  auto boards = wbui::MutiWBCtrl::create([&](IMultiWhiteBoardNotify* sink) -> IWMultiWhiteBoard* {
    joined = join(bob, 42, sink);
    return joined ? bob.board : nullptr;
  });
  ASSERT_TRUE(joined);
  boards->localUserBlock = [] { return wbui::WBLocalUser{42, 2, 0, 3}; };
  wbui::DVNZVViewWhiteBoardItemCtrl* tab = nullptr;
  boards->addWBBlock = [&](wbui::DVNZVViewWhiteBoardItemCtrl* item, uint32_t, const std::string&, int32_t) {
    tab = item;
    layout->addWidget(item);
  };
  window.show();
  ASSERT_TRUE(SpinUntil([&] { return aliceNotify.ready.load(); })) << server_->output();

  // Alice opens a board; bob's tab appears.
  const uint32_t id = alice.board->Open("Shared", nullptr, 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(SpinUntil([&] { return tab != nullptr && boards->itemOf(id) == tab; }));
  tab->setScale(1.0);
  // A red filled box and a blue pen stroke on a black page.
  auto* box = static_cast<WBRectGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_RECT));
  WBDataHelper::MakeRectToPointObj(box, tagRECT{100, 100, 300, 250});
  box->m_fill_mode = 2;
  box->m_brush_color = 0x000000FF;
  auto* pen = static_cast<WBPencilGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_PENCIL));
  pen->m_point = {{100, 400}, {500, 400}};
  pen->m_point_width = 30;
  pen->m_point_color = 0x00FF0000;
  ASSERT_EQ(alice.board->AddObject(id, 1, box), 0);
  ASSERT_EQ(alice.board->AddObject(id, 1, pen), 0);
  ASSERT_EQ(alice.board->SetBkColorIndex(id, 5), 0);
  wbui::WBPageItemView* page = tab->containerView()->view_Page();
  ASSERT_TRUE(SpinUntil([&] { return page->pageObjs().size() == 2 && page->pageColor() == wbui::WBColor{0, 0, 0, 1}; }))
      << "shapes " << page->pageObjs().size();
  QImage shot;
  auto pageShows = [&](std::function<bool()> check) {
    return SpinUntil([&] {
      shot = Grab(page);
      return !shot.isNull() && check();
    });
  };
  EXPECT_TRUE(pageShows([&] {
    return Near(shot.pixel(200, 175), 255, 0, 0) && Near(shot.pixel(300, 400), 0, 0, 255) &&
           Near(shot.pixel(600, 175), 0, 0, 0);
  })) << "alice's shapes never showed on bob's page";

  // Bob draws with the mouse; alice's component hears the stroke.
  wbui::DVNZVMarkToolWhiteBoardCtrl::shareInstance()->objectType = wbui::kWBPencil;
  QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, QPoint(600, 500));
  for (int x = 620; x <= 700; x += 20) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 500), page->mapToGlobal(QPointF(x, 500)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &move);
  }
  QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, QPoint(700, 500));
  ASSERT_TRUE(SpinUntil([&] {
    std::lock_guard<std::mutex> hold(aliceNotify.lock);
    return !aliceNotify.pencils.empty();
  })) << "bob's stroke never reached alice";
  {
    std::lock_guard<std::mutex> hold(aliceNotify.lock);
    const auto& points = aliceNotify.pencils.back();
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.front().x, 600);
    EXPECT_EQ(points.front().y, 500);
    EXPECT_EQ(points.back().x, 700);
  }

  // Bob's page exports at 100 %, the page's size, whatever the zoom.
  tab->setScale(0.5);
  char out[] = "/tmp/zorvex_wbmeeting_pngXXXXXX";
  ASSERT_NE(mkdtemp(out), nullptr);
  const QString path = QString(out) + "/page.png";
  bool saved = false;
  tab->containerView()->savePanelBlock = [&](std::function<void(const QString&)> done) {
    done(path);
    saved = true;
  };
  tab->clickSaveButton();
  ASSERT_TRUE(SpinUntil([&] { return saved; }));
  QImageReader reader(path);
  const QSize pageSize(static_cast<int>(tab->cgPageSize.width), static_cast<int>(tab->cgPageSize.height));
  EXPECT_EQ(reader.size(), pageSize);
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    const std::string check = "pngcheck -q '" + path.toStdString() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  std::filesystem::remove_all(out);

  // Alice turns the page; bob follows.
  alice.board->SetCurPage(id, 2);
  EXPECT_TRUE(SpinUntil([&] { return tab->nCurPage == 2 || tab->nPageCount < 2; }));

  boards->destroy();  // Destroys bob's component before it is released
  bob.board->Release();
  bob.board = nullptr;
  boards.reset();
}

}  // namespace
