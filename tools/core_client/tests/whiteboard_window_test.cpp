// The driver's whiteboard window under a private X server: one participant
// draws through its whiteboard component, the loopback meeting service's
// document server relays it, and the other participant's component tells
// the window through its notify sink and the main run loop; the window as
// the X server shows it is grabbed and read back.
#include "tools/core_client/whiteboard_window.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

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

// Qt last: its keyword macros (slots, signals) would clash with the names
// of the headers above.
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/ui/whiteboard/wb_page_item_view.h"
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

class WhiteboardWindowTest : public ::testing::Test {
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
    xvfb_ = new testing_x::XvfbServer(1024, 768);
    if (!xvfb_->Ok()) return;
    setenv("DISPLAY", xvfb_->Name(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    loop_ = new platform::MainRunLoop;
    loop_->MakeMain();
    app_ = new platform::ui::UiApplication(argc_, argv_, *loop_);
    FWAddComponentEntry(ZVDll_FileMP2);
    FWAddComponentEntry(ZVDll_FileManager2);
    FWAddComponentEntry(ZVDll_MultiWhiteBoard);
    fw_ = new toolstest::ClientFramework("/tmp/zorvex_wbwindowXXXXXX");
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

  // What the X server shows of the window.
  static QImage Grab(QWidget* window) {
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline uint16_t room_port_ = 0;
  static inline testing_x::XvfbServer* xvfb_ = nullptr;
  static inline platform::MainRunLoop* loop_ = nullptr;
  static inline platform::ui::UiApplication* app_ = nullptr;
  static inline toolstest::ClientFramework* fw_ = nullptr;
  static inline int argc_ = 1;
  static inline char arg0_[24] = "whiteboard_window";
  static inline char* argv_[2] = {arg0_, nullptr};
};

// The driver's own sink, told everything before the window.
class CountingNotify : public IMultiWhiteBoardNotify {
 public:
  void OnGetDocRep() override { ready = true; }
  void OnAddWBObject(uint32_t, int32_t, const WBGraphicsObj*) override { ++added; }
  std::atomic<bool> ready{false};
  std::atomic<int> added{0};
};

// One participant's whiteboard, logged in to the room's document.
struct Participant {
  IFileManager* files = nullptr;
  IWMultiWhiteBoard* board = nullptr;
  std::string folder;
  ~Participant() {
    if (board != nullptr) {
      board->Destroy();
      board->Release();
    }
    if (files != nullptr) files->Release();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

TEST_F(WhiteboardWindowTest, ShapesDrawnByAnotherParticipantShowInTheWindowAndLeaveItWhenRemoved) {
  WhiteboardWindow window(loop_->GetHandle(), "whiteboard");
  window.widget()->show();
  CountingNotify drawer_notify, viewer_notify;
  Participant drawer, viewer;
  auto join = [&](Participant& p, uint32_t user, IMultiWhiteBoardNotify* notify) {
    p.files = Make<IFileManager>(CLSID_FileManager2, IID_IFileManager);
    p.board = Make<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
    ASSERT_TRUE(p.files && p.board);
    char folder[] = "/tmp/zorvex_wbwindow_userXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    p.folder = folder;
    ASSERT_EQ(p.board->Initialize(fw_->sessions(), p.files), 0);
    _GUID doc{};
    doc.Data1 = 501;
    doc.Data2 = 33;
    const std::string link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
    ASSERT_EQ(p.board->Create(2, &doc, user, 1003, 33, link.c_str(), folder, notify), 0);
    ASSERT_EQ(p.board->SetAccessMode(0xFFFF), 0);
  };
  ASSERT_NO_FATAL_FAILURE(join(drawer, 31, &drawer_notify));
  ASSERT_NO_FATAL_FAILURE(join(viewer, 32, window.Tee(&viewer_notify)));
  ASSERT_TRUE(SpinUntil([&] { return drawer_notify.ready && viewer_notify.ready; })) << server_->output();

  const uint32_t id = drawer.board->Open("Shared", nullptr, 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(SpinUntil([&] { return window.shown_whiteboard() == id && window.page_view() != nullptr; }));
  // A red filled box and a thick blue pen stroke below it, on a black page.
  auto* box = static_cast<WBRectGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_RECT));
  WBDataHelper::MakeRectToPointObj(box, tagRECT{100, 100, 400, 300});
  box->m_fill_mode = 2;
  box->m_brush_color = 0x000000FF;
  const uint32_t box_id = box->m_id;
  auto* pen = static_cast<WBPencilGraphics*>(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_PENCIL));
  pen->m_point = {{100, 500}, {700, 500}};
  pen->m_point_width = 30;
  pen->m_point_color = 0x00FF0000;
  ASSERT_EQ(drawer.board->AddObject(id, 1, box), 0);
  ASSERT_EQ(drawer.board->AddObject(id, 1, pen), 0);
  ASSERT_EQ(drawer.board->SetBkColorIndex(id, 5), 0);
  ASSERT_TRUE(SpinUntil([&] {
    return window.page_view()->pageObjs().size() == 2 && window.page_view()->pageColor() == wbui::WBColor{0, 0, 0, 1};
  })) << "shapes " << window.page_view()->pageObjs().size();
  EXPECT_EQ(viewer_notify.added.load(), 2);  // the driver's sink heard them too
  const double s = window.page_view()->lastScale();
  ASSERT_GT(s, 0.0);
  auto at = [s](double x, double y) { return QPoint(static_cast<int>(x * s), static_cast<int>(y * s)); };
  // The X server shows the last repaint a little after the model changed:
  // the whole expected picture is waited for.
  QImage shot;
  auto drawn = [&] {
    return Near(shot.pixel(at(250, 200)), 255, 0, 0) &&  // the box
           Near(shot.pixel(at(400, 500)), 0, 0, 255) &&  // the stroke
           Near(shot.pixel(at(600, 200)), 0, 0, 0) &&    // the page
           Near(shot.pixel(at(250, 400)), 0, 0, 0);
  };
  ASSERT_TRUE(SpinUntil([&] {
    shot = Grab(window.widget());
    return !shot.isNull() && drawn();
  })) << "the picture never showed";

  // Removed in the meeting, gone from the window.
  ASSERT_EQ(drawer.board->DelObject(id, 1, box_id), 0);
  ASSERT_TRUE(SpinUntil([&] {
    shot = Grab(window.widget());
    return Near(shot.pixel(at(250, 200)), 0, 0, 0) && Near(shot.pixel(at(400, 500)), 0, 0, 255);
  })) << "the box stayed, or the stroke went with it";
  // The components stop (Participant's destructor) before the window goes.
}

}  // namespace
