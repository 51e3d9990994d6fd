/*
 * Builds the pictures of the meeting's data area, status bar and room information window. The real
 * controllers and widgets run over small port classes that give fixed answers and ignore requests,
 * so a shot depends only on the values set here. Each builder makes a keep object holding the
 * ports and the controller, puts the widgets over it, drives the controller by direct calls, and
 * returns the keep inside the Shot because the controller has raw pointers into it.
 * MeetingDataRenderers pairs the builders with names and languages.
 */
#include "tools/screenshots/meeting_data_renderers.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <QEvent>
#include <memory>
#include <string>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/meeting/share/share_widgets.h"
#include "app/ui/meeting/statusbar/status_bar_widget.h"
#include "tools/screenshots/meeting_panels.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {

namespace {

using namespace zvmeeting;

// Both controllers receive this as their text lookup, and the whiteboard tab takes its title
// through it too, so hand-made tabs and controller text come from the same table.
std::string DataText(const std::string& key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(key)).toStdString();
}

class StillFrame : public DataAreaMainFrame {
 public:
  zvmodels::RoomWndStateObj MainframeWndState() override { return {}; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void onWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void layoutSetWndState(const zvmodels::RoomWndStateObj&) override {}
  void sheetMsg(const std::string&) override {}
  void showDataAreaAlert(const std::string&, bool) override {}
  void stopVncHost(uint64_t, bool) override {}
  void CloseVote(uint64_t, uint64_t) override {}
  void closeMarkToolWindow() override {}
};

// Any id gives a user, never an empty optional. Ids 1 and 5 carry the states that DataAreaWithTabs
// announces: id 1, the local user, has bDataState 2, and id 5 has bVNCState 2. Change the two
// places together, or the lookup contradicts the announcement.
class Presenter : public DataAreaUsers {
 public:
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return getUser(1); }
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t id) override {
    zvmodels::RoomUserInfoObj u;
    u.dwUserID = id;
    u.bDataState = id == 1 ? 2 : 0;
    u.bVNCState = id == 5 ? 2 : 0;
    return u;
  }
  uint64_t getLocalUserID() override { return 1; }
};

// Start reports success but never uses its delegate, so nothing arrives from the viewer by itself;
// DataAreaWithTabs makes the callback by hand. GetConfig returns true and leaves the caller's
// object as it was.
class StillViewer : public VncViewerPort {
 public:
  bool Start(uint64_t, const zvadaptors::VNCViewConfigObj&, std::weak_ptr<zvadaptors::VNCViewDelegate>) override {
    return true;
  }
  void Stop() override {}
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
};

// A shared desktop as the viewer would draw it: a window on a blue desktop.
class RemoteDesktop : public QWidget {
 public:
  // The surface has no layout entry for this child, so the child follows it by filtering its
  // events. Its size is set only when the surface is resized, not here.
  explicit RemoteDesktop(QWidget* surface) : QWidget(surface) { surface->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // False lets the surface handle its own resize as well.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1D, 0x4E, 0x89));
    // On a 760 x 480 surface the margins are 95 left and right, 60 above and 80 below, which
    // leaves a window of 570 x 340.
    const QRect win = rect().adjusted(width() / 8, height() / 8, -width() / 8, -height() / 6);
    p.fillRect(win, QColor(0xF4, 0xF4, 0xF4));
    p.fillRect(QRect(win.topLeft(), QSize(win.width(), 18)), QColor(0x3A, 0x45, 0x55));
  }
};

// Members go in reverse order: the picture first, then this hold on the area, and last the clock,
// users and frame that the area was given as plain pointers. Keep the ports declared above the
// area.
struct DataAreaKeep {
  StillFrame frame;
  Presenter users;
  StillClock clock;
  std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> area;
  // The picture a viewer would draw: the tab leaves it to the viewer's stop,
  // and this still viewer never stops, so the shot deletes it.
  std::unique_ptr<QWidget> remote;
};

Shot DataAreaWithTabs() {
  auto keep = std::make_shared<DataAreaKeep>();
  DVNZVViewMeetingDataAreaCtrl::Deps deps;
  deps.mainframe = &keep->frame;
  deps.users = &keep->users;
  deps.clock = &keep->clock;
  // Work posted to the main loop is dropped, so whatever the picture needs must come from direct
  // calls.
  deps.post_main = [](std::function<void()>) {};
  deps.text = &DataText;
  auto viewer = std::make_shared<StillViewer>();
  // The lambda shares ownership of the viewer, so the viewer lives as long as the factory or an
  // item made by it.
  deps.makeVncItem = [viewer] {
    DVNZVViewVNCCtrl::Deps d;
    d.viewer = viewer;
    d.post_main = [](std::function<void()>) {};
    return DVNZVViewVNCCtrl::Create(std::move(d));
  };
  keep->area = DVNZVViewMeetingDataAreaCtrl::Create(std::move(deps));
  DVNZVViewMeetingDataAreaCtrl& area = *keep->area;
  auto window = std::make_unique<DataAreaWidget>(&area);
  window->resize(760, 480);
  // A whiteboard and a poll as their controllers would add them.
  area.viewCtrl_TabBar().addBUttonItemEx(DataText("meetingDataArea_TabBarItem_WhiteBoard"), 7, 1);
  area.viewCtrl_TabBar().addBUttonItemEx("Lunch poll", 30, 5);
  // The sharing must be announced before the lookup below, which expects a desktop share item to
  // exist. The cast there is unchecked and relies on the kind asked for.
  area.OnUserDataState(1, 2);
  area.OnUserVNCState(5, 2);
  auto vnc = std::static_pointer_cast<DVNZVViewVNCCtrl>(area.findFirstMeetingDataItem(DataItemKind::kDesktopShare));
  auto* vnc_widget = new VncViewWidget(vnc);
  window->attachView(vnc, vnc_widget);
  vnc->onVNCCallBack({1280, 800});
  keep->remote = std::make_unique<RemoteDesktop>(vnc_widget->vncView());
  return Shot{std::move(window), nullptr, keep, nullptr};
}

// One object serves as both the meeting port and the sound port. The controller is declared last
// so that it is destroyed first, while the clock and the ports it points to still stand.
struct StatusKeep : public StatusBarMeeting, public StatusBarSystemSound {
  zvmodels::RoomInfoObj getCurrentRoomInfo() override {
    zvmodels::RoomInfoObj r;
    r.strRoomName = "Product weekly";
    r.dwRoomID = 101;
    r.dwCurUserCount = 5;
    return r;
  }
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override {
    zvmodels::RoomUserInfoObj u;
    u.audioChannel.bHasAudio = 1;
    u.bUserRight = right;
    return u;
  }
  bool hasVideoCaptureDevice() override { return false; }
  zvmodels::AudioParamObj ReadAudioParam() override { return {}; }
  void WriteAudioParam(const zvmodels::AudioParamObj&) override {}
  void enableVideoDevices(bool) override {}
  int64_t checkNetState() override { return net; }
  bool audioAuthorizationCheck() override { return true; }
  int32_t participantsCount() override { return 6; }
  void OnSysMsg(const std::string&) override {}
  zvmodels::RoomWndStateObj MainframeWndState() override { return {}; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void resetVncSession() override {}
  std::string readOemInfo(const std::string& key) override { return key == "HotLine" ? kFixtureHotLine : ""; }
  void openURL(const std::string&) override {}
  std::optional<float> systemVolume() override { return 0.7f; }
  // The level and the mute flag follow the same field, so they agree: muted gives 0.0 and 1,
  // otherwise 0.45 and 0.
  std::optional<float> systemMicphone() override { return muted ? 0.0f : 0.45f; }
  void setSystemVolume(float) override {}
  void setSystemMicphone(float) override {}
  int32_t isDefautVolumeMute() override { return 0; }
  int32_t isDefautMicphoneMute() override { return muted ? 1 : 0; }
  void applyMuteForVolume(bool) override {}
  void applyMuteForMicphone(bool) override {}

  uint8_t right = 3;
  int64_t net = 5;
  bool muted = false;
  StillClock clock;
  std::unique_ptr<DVNZVViewStatusBarCtrl> ctrl;
};

// The three values are set before the controller is made, so even its first read gets this shot's
// state. Right 1 also mutes the microphone: (1, 1) gives a muted bar, (3, 5) an open one.
Shot StatusBar(uint8_t right, int64_t net) {
  auto keep = std::make_shared<StatusKeep>();
  keep->right = right;
  keep->net = net;
  keep->muted = right == 1;
  DVNZVViewStatusBarCtrl::Deps d;
  d.meeting = keep.get();
  d.sound = keep.get();
  d.makeAudioDevice = [] { return MakeQuietAudioDevice(); };
  d.clock = &keep->clock;
  d.text = &DataText;
  keep->ctrl = std::make_unique<DVNZVViewStatusBarCtrl>(std::move(d));
  auto window = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new StatusBarWidget(keep->ctrl.get(), window.get());
  // The stretch takes the spare height and holds the bar at the bottom, leaving the space above
  // for the tip.
  column->addStretch(1);
  column->addWidget(bar);
  keep->ctrl->initStatusBar();
  keep->ctrl->OnUserUpdateInfo();
  keep->ctrl->languageChanged();
  // The no-network tip as a panel of the picture rather than a window,
  // inside a frame that stands for its window's edge.
  auto* edge = new QFrame(window.get());
  edge->setFrameStyle(QFrame::Box | QFrame::Plain);
  edge->setStyleSheet(QStringLiteral("QFrame { color: #a0a4aa; }"));
  // One pixel larger than the tip on each side: the tip is 300 x 70 at (230, 8). The frame is made
  // before the tip is moved into the window, so the tip is stacked above it and only the edge
  // shows.
  edge->setGeometry(229, 7, 302, 72);
  edge->setVisible(net == 0);
  bar->tip()->setWindowFlags(Qt::Widget);
  bar->tip()->setParent(window.get());
  bar->tip()->setAutoFillBackground(true);
  bar->tip()->setGeometry(230, 8, 300, 70);
  // Changing the parent hides a widget, so visibility is set after the move.
  bar->tip()->setVisible(net == 0);
  // With net 0 the tip's frame ends 79 pixels down, so the window is made 120 high; otherwise 12
  // pixels over the bar are enough.
  window->resize(760, net == 0 ? 120 : StatusBarWidget::kHeight + 12);
  return Shot{std::move(window), nullptr, keep, nullptr};
}

// The room's information the status bar's room button opens (a small
// window of its own): name, number, people online and the local role.
Shot StatusBarRoomInfo() {
  Shot bar = StatusBar(3, 5);
  // The keep is held without its type, so this must name exactly the type StatusBar created, not
  // one of its bases.
  auto* keep = static_cast<StatusKeep*>(bar.keep.get());
  StatusBarWidget* widget = nullptr;
  for (QWidget* child : bar.window->findChildren<QWidget*>())
    if (widget == nullptr) widget = dynamic_cast<StatusBarWidget*>(child);
  if (widget == nullptr) return Shot{};
  // Never mapped where the bar opens it: a window mapped and taken down
  // again at once was at times never shown by the window manager later.
  QWidget* info = widget->roomInfo();
  // Set before the controller opens the window and cleared only after it is hidden, so the show in
  // between never reaches the screen.
  info->setAttribute(Qt::WA_DontShowOnScreen);
  keep->ctrl->onShowRoomInfo();
  info->hide();
  info->setAttribute(Qt::WA_DontShowOnScreen, false);
  // Without a parent the window is no longer deleted with the bar, and the shot's unique_ptr can
  // own it. The bar itself is held along with the shot, since its controller and ports live there.
  info->setParent(nullptr, Qt::Tool);
  info->adjustSize();
  return Shot{std::unique_ptr<QWidget>(info), nullptr, HoldShot(std::move(bar)), nullptr};
}

}  // namespace

std::vector<Renderer> MeetingDataRenderers() {
  struct Bar {
    const char* name;
    const char* code;
    uint8_t right;
    int64_t net;
  };
  // Every role and several network levels in English, and the roles again
  // in the Chinese tables, each with the no-network tip.
  static const Bar kBars[] = {
      {"meeting_status_bar_chair_net5", "en", 3, 5},
      {"meeting_status_bar_attender_net3", "en", 2, 3},
      {"meeting_status_bar_listener_net1", "en", 1, 1},
      {"meeting_status_bar_chair_net0", "en", 3, 0},
      {"meeting_status_bar_attender_net3_zh-Hans", "zh-Hans", 2, 3},
      {"meeting_status_bar_chair_net0_zh-Hans", "zh-Hans", 3, 0},
      {"meeting_status_bar_listener_net1_zh-Hant", "zh-Hant", 1, 1},
      {"meeting_status_bar_chair_net0_zh-Hant", "zh-Hant", 3, 0},
  };
  std::vector<Renderer> out = {
      {"meeting_data_area_tabs", InLanguage("en", DataAreaWithTabs)},
      {"meeting_data_area_tabs_zh-Hans", InLanguage("zh-Hans", DataAreaWithTabs)},
      {"meeting_data_area_tabs_zh-Hant", InLanguage("zh-Hant", DataAreaWithTabs)},
      {"meeting_status_room_info", InLanguage("en", StatusBarRoomInfo)},
      {"meeting_status_room_info_zh-Hans", InLanguage("zh-Hans", StatusBarRoomInfo)},
      {"meeting_status_room_info_zh-Hant", InLanguage("zh-Hant", StatusBarRoomInfo)},
  };
  // The eight bars follow the six entries above, 14 in all. Each lambda copies its two numbers,
  // and each run builds a new keep, so shots share no state.
  for (const Bar& b : kBars) {
    const uint8_t right = b.right;
    const int64_t net = b.net;
    out.push_back({b.name, InLanguage(b.code, [right, net] { return StatusBar(right, net); })});
  }
  return out;
}

}  // namespace screenshots
