#include "tools/screenshots/videowall_renderers.h"

#include <QLabel>
#include <QPointer>

#include <map>
#include <string>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/videowall/centre_layout_widgets.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "app/ui/meeting/videowall/layout_set_window.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/meeting/videowall/video_item_widget.h"
#include "platform/one_shot_timers.h"
#include "platform/video/camera.h"

namespace screenshots {
namespace {

using namespace zvvideowall;

// A meeting of named participants, each with one broadcast camera.
class ShotDirectory : public WallDirectory {
 public:
  uint64_t getLocalUserID() const override { return 1; }
  std::optional<WallUser> getUser(uint64_t id) const override {
    static const char* kNames[] = {"", "Alice", "Bob", "Carol", "Dmitri", "Eun-ji", "\xE7\x8E\x8B\xE8\x8A\xB3"};
    if (id == 0 || id > 70) return std::nullopt;
    WallUser u;
    u.dwUserID = id;
    u.strNickName = id < 7 ? kNames[id] : "Guest " + std::to_string(id);
    u.bUserRight = id == 1 ? 3 : 2;
    u.channels.push_back({0, 2, 1});
    return u;
  }
  bool hasDataUser() const override { return false; }
  bool writeChannel(uint64_t, const WallChannel&) override { return true; }
  WallConfig roomConfig() const override { return {64, 64, 64}; }
  WallConfig clientConfig() const override { return {64, 64, 64}; }
  std::pair<int32_t, int32_t> captureSize(uint64_t) const override { return {1280, 720}; }
};

// Each render draws one picture of the synthetic camera's pattern into its
// sink (the bar at a different place for each) and reports it.
class PictureMedia : public WallMedia {
 public:
  RenderTicket addRender(bool, uint64_t, const std::shared_ptr<FrameSink>& sink,
                         std::function<void()> onEvent) override {
    const uint64_t key = ++next_;
    constexpr int kW = 320, kH = 180;
    std::vector<uint8_t> bgra(kW * kH * 4);
    platform::video::DrawSyntheticPicture(bgra.data(), kW, kH, kW * 4, key * 5);
    std::vector<uint8_t> argb(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
      argb[i] = 255;
      argb[i + 1] = bgra[i + 2];
      argb[i + 2] = bgra[i + 1];
      argb[i + 3] = bgra[i];
    }
    sink->target()->Draw(argb.data(), argb.size(), kW, kH);
    events_[key] = std::move(onEvent);
    return {key, static_cast<uint32_t>(key)};
  }
  void removeRender(uint64_t key) override { events_.erase(key); }
  bool getState(uint64_t, RenderStats* s) override {
    *s = {15, 412000, 640, 360};
    return true;
  }
  void startRecvMedia(uint64_t, uint64_t, uint32_t) override {}
  void pauseRecvMedia(uint64_t, uint64_t, bool) override {}
  void stopRecvMedia(uint64_t, uint64_t) override {}
  void FireAll() {
    auto copy = events_;
    for (auto& [key, fire] : copy)
      if (fire) fire();
  }

 private:
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> events_;
};

// Timers that never fire: the pictures are still.
class StillClock : public platform::OneShotTimers {
 public:
  double Now() override { return 0; }
  TimerId StartTimer(double, std::function<void()>) override { return ++next_; }
  void CancelTimer(TimerId) override {}

 private:
  TimerId next_ = 0;
};

class ShotHost : public VideoAreaHost {
 public:
  zvmodels::RoomWndStateObj state;
  zvmodels::RoomWndStateObj& MainframeWndState() override { return state; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void onWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  bool wndStateModelChanged(const zvmodels::RoomWndStateObj&) override { return false; }
  bool isMainframeFullScreen() override { return false; }
  void exitFullScreen() override {}
  int32_t productType() override { return 0; }
  void UserAudioState(uint64_t, uint64_t, uint8_t) override {}
  void UserVideoState(uint64_t, uint64_t, uint8_t) override {}
  void layoutSetWndState(const zvmodels::RoomWndStateObj&) override {}
  void showLocalSystemSet() override {}
  void hideMarkToolWindow() override {}
};

struct WallParts {
  ShotDirectory directory;
  PictureMedia media;
  StillClock clock;
  zvcontrols::NamedTimers named{clock};
  ShotHost host;
};

// A window that holds what its content needs (the meeting's parts) and lets
// the content go first: tiles cancel their timers as they go.
class ShotWindow : public QWidget {
 public:
  explicit ShotWindow(std::shared_ptr<void> keep) : keep_(std::move(keep)) {}
  ~ShotWindow() override { delete content_; }
  void setContent(QWidget* content) {
    content_ = content;
    content->setParent(this);
    content->move(0, 0);
    content->show();
    setFixedSize(content->size());
  }

 private:
  std::shared_ptr<void> keep_;
  QPointer<QWidget> content_;
};

struct AreaShot {
  std::shared_ptr<WallParts> parts;
  DVNZVViewVideoAreaWidget* area = nullptr;  // owned by whoever shows it
};

// A video area `split` tiles wide with `videos` participants' pictures.
AreaShot MakeVideoArea(int32_t split, int videos, bool single, QSize size) {
  auto parts = std::make_shared<WallParts>();
  VideoItemContext context{&parts->directory, &parts->media, &parts->named, &parts->clock,
                           platform::MainRunLoop::Main()};
  auto* area = new DVNZVViewVideoAreaWidget(context, &parts->host);
  area->resize(size);
  area->view_VideoWidgetArea()->resize(size.width(), size.height() - 32);
  area->viewDidResize();
  parts->host.state.layoutMode = split == 0 ? 1 : 3;
  parts->host.state.splitArea.userData = split;
  area->setWndState(parts->host.state);
  for (int u = 1; u <= videos; ++u) area->ctrl().onUserVideoState(static_cast<uint64_t>(u), 2, 0);
  parts->media.FireAll();
  for (const auto& tile : area->ctrl().videoItems()) {
    if (tile->userID == 0) continue;
    tile->completeLoadingVideo();
    tile->setHiddenVideoInfo(tile->index % 2 != 0);
  }
  if (single) {
    parts->host.state.fullDataBlock.dataType = 6;
    parts->host.state.fullDataBlock.dataID = 2;
    area->setWndState(parts->host.state);
  }
  area->syncTiles();
  return {parts, area};
}

Shot VideoArea(int32_t split, int videos, bool single) {
  AreaShot made = MakeVideoArea(split, videos, single, {800, 632});
  auto window = std::make_unique<ShotWindow>(made.parts);
  window->setContent(made.area);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

// The menu of a tile's "more" button on Bob's picture, as the chair opens
// it, drawn as a window of its own (a pop-up would take the pointer); the
// area stays with the shot, so the entries' split submenu and texts stay
// the area's own.
Shot TileMenu() {
  AreaShot made = MakeVideoArea(4, 3, false, {800, 632});
  auto holder = std::make_shared<ShotWindow>(made.parts);
  holder->setContent(made.area);
  ZVViewVideoItemWidget* bob = nullptr;
  // The tile class has no meta-object of its own: findChildren would
  // answer every widget.
  for (QWidget* child : made.area->findChildren<QWidget*>()) {
    auto* tile = dynamic_cast<ZVViewVideoItemWidget*>(child);
    if (tile != nullptr && tile->item() != nullptr && tile->item()->userID == 2) bob = tile;
  }
  if (bob == nullptr) return Shot{};
  made.area->onMenuPopup(bob, bob->mapTo(bob->window(), bob->moreButtonRect().center()));
  QMenu* shown = made.area->menu_More();
  shown->hide();
  auto menu = std::make_unique<QMenu>();
  menu->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  menu->addActions(shown->actions());
  return Shot{std::move(menu), nullptr, holder, nullptr};
}

Shot LayoutWindow(int64_t maximum) {
  static zvmodels::RoomWndStateObj current;
  current.layoutMode = 3;
  current.splitArea.userData = 9;
  auto window = std::make_shared<LayoutSetWindow>(
      DVNZVWndLayoutSetCtrl::Callbacks{[]() -> zvmodels::RoomWndStateObj& { return current; },
                                       [](const zvmodels::RoomWndStateObj&) {}, [] {}},
      LayoutSetWindow::Room{[] { return true; }, [maximum] { return maximum; }});
  window->onBeforShowWindow();
  window->languageChanged();
  window->onAfterShowWindow();
  // The controller keeps its window; the shot shows it and keeps the
  // controller alive until the window is gone.
  QWidget* w = window->window();
  std::unique_ptr<QWidget> holder(new QWidget);
  w->setParent(holder.get(), Qt::Widget);
  w->move(0, 0);
  holder->setFixedSize(w->size());
  holder->setWindowTitle(w->windowTitle());
  return Shot{std::move(holder), nullptr, window, nullptr};
}

// A stand-in for one of the meeting window's panels: its colour and its
// name in the picture's language (the program's own title for it).
QLabel* Panel(const char* key, const char* colour) {
  auto* l = new QLabel(zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)));
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QString("background: %1; color: #203040;").arg(colour));
  return l;
}

Shot CentreLayout(bool lcr, int32_t mode) {
  const int32_t split = mode == 2 ? 3 : mode == 1 ? 0 : 4;
  AreaShot made = MakeVideoArea(split, 4, false, {400, 400});
  DVNZVViewVideoAreaWidget* area = made.area;
  CentrePanels panels{Panel("meetingUserView_lab_Title", "#e8eef5"), Panel("chatView_lab_Title", "#f3f6f9"),
                      Panel("meetingDataArea_TabBarItem_WhiteBoard", "#ffffff"),
                      area, area->view_VideoWidgetArea(), [area] { area->viewDidResize(); },
                      [] { return uint64_t{32}; }, [] { return int32_t{0}; }};
  zvmodels::RoomWndStateObj state;
  state.layoutMode = mode;
  state.splitArea.userData = split;
  // The meeting window hands each new state to the video area before the
  // centre layout: in the training layout the area then leaves its tiles
  // to the layout's strip instead of taking them back into its own panel.
  made.parts->host.state = state;
  area->setWndState(state);
  auto window = std::make_unique<ShotWindow>(made.parts);
  QWidget* content = nullptr;
  if (lcr) {
    auto* w = new DVNZVViewMeetingLayoutForLCRCtrl(panels);
    w->resize(1000, 600);  // within the screen at 2x
    w->setWndState(state);
    w->viewDidResize(w->size());
    content = w;
  } else {
    auto* w = new DVNZVViewMeetingLayoutForLRCtrl(panels);
    w->resize(1000, 600);  // within the screen at 2x
    w->setWndState(state);
    content = w;
  }
  // Panels the layout did not take stay with it, out of sight as the
  // meeting window keeps them: in a hidden pane (its other layout). Hidden
  // by itself such a panel would not stay so: the video area shows itself
  // again whenever its tiles change while its wall is on, which in the
  // training layout it is (its tiles are in the layout's strip).
  auto* parked = new QWidget(content);
  parked->hide();
  for (QWidget* panel : {panels.people.data(), panels.chat.data(), panels.dataArea.data(),
                         static_cast<QWidget*>(area)}) {
    if (panel && !panel->parentWidget()) panel->setParent(parked);
  }
  window->setContent(content);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

}  // namespace

std::vector<Renderer> VideowallRenderers() {
  std::vector<Renderer> out;
  static std::vector<std::string> names;
  names.reserve(64);
  auto add = [&](std::string name, std::function<Shot()> build) {
    names.push_back(std::move(name));
    out.push_back({names.back().c_str(), std::move(build)});
  };
  for (int32_t split : {0, 1, 2, 3, 4, 6, 9, 12, 16, 25, 36, 49, 64}) {
    // Most layouts partly filled, so the empty tiles show too.
    const int videos = split == 0 ? 4 : split == 3 ? 2 : split <= 4 ? split : std::min(split - 2, 20);
    add("videowall_split_" + std::to_string(split), InLanguage("en", [split, videos] { return VideoArea(split, videos, false); }));
  }
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    const std::string suffix = std::string(code) == "en" ? "" : std::string("_") + code;
    add("videowall_single_video" + suffix, InLanguage(code, [] { return VideoArea(4, 3, true); }));
    add("videowall_tile_menu" + suffix, InLanguage(code, TileMenu));
    for (int64_t maximum : {64, 20, 16}) {
      add("videowall_layout_window_" + std::to_string(maximum) + suffix, InLanguage(code, [maximum] { return LayoutWindow(maximum); }));
    }
    add("videowall_centre_lr_train" + suffix, InLanguage(code, [] { return CentreLayout(false, 2); }));
    add("videowall_centre_lcr" + suffix, InLanguage(code, [] { return CentreLayout(true, 1); }));
  }
  return out;
}

}  // namespace screenshots
