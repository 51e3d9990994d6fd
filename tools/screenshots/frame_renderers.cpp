// The meeting window in the states that matter: as chair and as listener,
// the quit sheet and the removal alert; each in English, the chair's window
// also in Simplified Chinese.
// The panels are the window's placeholders; the tool bar, sheets and
// alerts are the window's own.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "tools/screenshots/frame_renderers.h"
#include "tools/screenshots/shell_renderers.h"

namespace screenshots {

namespace {

using zvframe::DVNZVWndMainFrameCtrl;
using zvframe::MainFrameWindow;

class NoCommands : public zvframe::MeetingRoomCommands {
 public:
  void ReqChairRight(bool, const std::string&) override {}
  void UserDataState(uint64_t, uint8_t) override {}
  void UserAudioState(uint64_t, uint8_t, uint8_t) override {}
  void UserVNCState(uint64_t, uint8_t) override {}
  void OnWndState(const zvmodels::RoomWndStateObj&, bool, bool) override {}
  void exitMeetingRoom() override {}
  void resetMeetingRoom() override {}
  uint64_t voteID() override { return 1; }
};

// The local participant and one other, in a room that allows recording.
class TwoUsers : public zvframe::MeetingData {
 public:
  TwoUsers(uint8_t right, uint8_t data, int32_t mode, bool video) {
    me_.dwUserID = 1;
    me_.strNickName = "alice";
    me_.bUserRight = right;
    me_.bDataState = data;
    me_.audioChannel.bState = data == 2 ? 2 : 0;
    config_.config.bEnableVideo = video ? 1 : 0;
    config_.nInitWndMode = mode;
  }
  uint64_t getLocalUserID() override { return 1; }
  bool getLocalUser(zvmodels::RoomUserInfoObj* u) override {
    *u = me_;
    return true;
  }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* u) override {
    if (id == 1) return getLocalUser(u);
    *u = zvmodels::RoomUserInfoObj();
    if (id != 2) return false;
    u->dwUserID = 2;
    u->strNickName = "bob";
    u->bUserRight = 3;
    return true;
  }
  bool hasDataUser() override { return me_.bDataState == 2; }
  bool modifyUser(uint64_t, const zvmodels::RoomUserInfoObj&) override { return true; }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* r) override {
    r->dwRoomID = 101;
    r->bEnableRecord = 1;
    return true;
  }
  void getLoginParamFromCache(zvmodels::LoginParamObj*) override {}
  bool ReadClientConfig(zvmodels::ClientConfigObj* c) override {
    *c = config_;
    return true;
  }
  bool WriteAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool applyAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool ReadVideoParam(zvmodels::VideoParamObj*, uint8_t) override { return false; }
  void initVideoParam() override {}
  int64_t captureDeviceCount() override { return 1; }

 private:
  zvmodels::RoomUserInfoObj me_;
  zvmodels::ClientConfigObj config_;
};

using Clock = std::chrono::steady_clock;

// A sheet or alert is its own window: the window manager frames it and it
// paints after it is shown, so it is given a moment before the grab.
bool Settled(Clock::time_point opened) { return Clock::now() - opened > std::chrono::milliseconds(400); }

// The tool grabs the main window alone, so a sheet or alert (a window of
// its own) is drawn into it for the picture: framed, where it would stand
// (`top` below the window's top, or centred for -1).
void Embed(QDialog* dialog, QWidget* window, int top) {
  dialog->hide();
  dialog->setParent(window, Qt::Widget);
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet(QStringLiteral("QDialog { background: #f6f7f9; border: 1px solid #9aa4b2; }"));
  dialog->adjustSize();
  const int y = top >= 0 ? top : (window->height() - dialog->height()) / 2;
  dialog->move((window->width() - dialog->width()) / 2, y);
  dialog->show();
  dialog->raise();
}

struct Setup {
  uint8_t right = 2;
  uint8_t data = 0;
  int32_t mode = 1;
  bool video = true;
  QSize size{1280, 800};
  enum class Extra { kNone, kQuit, kKicked } extra = Extra::kNone;
};

// The window is built and texted here, in the language the caller made
// current; what opens once it is shown (sheets, alerts) gets its texts now
// too.
Shot Build(const Setup& setup) {
  zvframe::MainFrameParts parts;
  parts.commands = std::make_unique<NoCommands>();
  parts.data = std::make_unique<TwoUsers>(setup.right, setup.data, setup.mode, setup.video);
  // Applying runs at once, so every text is looked up in this language.
  auto frame = std::make_shared<DVNZVWndMainFrameCtrl>(std::move(parts));
  auto window = std::make_unique<MainFrameWindow>(frame.get());
  window->resize(setup.size);
  window->setMinimumSize(setup.size);
  window->setMaximumSize(setup.size);
  frame->windowDidLoad();
  frame->languageChanged();
  frame->onAfterShowWindow();
  MainFrameWindow* w = window.get();
  // The program shows the menu bar above the tool bar.
  std::shared_ptr<void> menu = WithMenuBar(w, true);
  std::function<bool()> ready;
  if (setup.extra == Setup::Extra::kQuit) {
    ready = [w, opened = Clock::time_point()]() mutable {
      if (!w->isVisible()) return false;
      if (opened == Clock::time_point()) {
        w->quitSheet()->adjustSize();
        Embed(w->quitSheet(), w, w->toolBar()->y() + MainFrameWindow::kToolBarHeight);
        opened = Clock::now();
      }
      return w->quitSheet()->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kKicked) {
    QString text = zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_roomMsg_beKicked"));
    text.replace(QStringLiteral("%@"), QStringLiteral("bob"));
    const std::string message = text.toStdString();
    const std::string button =
        zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("Common_String_Ok")).toStdString();
    ready = [w, message, button, opened = Clock::time_point()]() mutable {
      if (!w->isVisible()) return false;
      if (opened == Clock::time_point()) {
        w->beginAlertMsg(message, button, {});
        Embed(w->alertWindow(), w, -1);
        opened = Clock::now();
      }
      return w->alertWindow()->isVisible() && Settled(opened);
    };
  }
  // The controller goes first (it tells the window), then the window.
  auto keep = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(frame, menu);
  return Shot{std::move(window), std::move(ready), keep, nullptr};
}

std::function<Shot()> In(const char* code, Setup setup) {
  return InLanguage(code, [setup] { return Build(setup); });
}

}  // namespace

std::vector<Renderer> FrameRenderers() {
  std::vector<Renderer> out;
  Setup chair;
  chair.right = 3;
  chair.data = 2;
  Setup listener;
  listener.right = 1;
  Setup quit;
  quit.extra = Setup::Extra::kQuit;
  Setup kicked;
  kicked.extra = Setup::Extra::kKicked;
  // Every state in English, the chair's window also in Simplified Chinese
  // (more, or a 1920 x 1080 window, at 2x would outlast the tool's time
  // limit for one scale on a loaded machine).
  struct State {
    const char* name;
    Setup* setup;
    bool chinese;
  };
  const State kStates[] = {
      {"meeting_frame_chair", &chair, true},
      {"meeting_frame_listener", &listener, false},
      {"meeting_frame_quit", &quit, false},
      {"meeting_frame_kicked", &kicked, false},
  };
  static std::vector<std::string> names;
  names.reserve(std::size(kStates) * 2);
  for (const State& state : kStates) {
    for (const char* code : {"en", "zh-Hans"}) {
      const bool english = std::string(code) == "en";
      if (!english && !state.chinese) continue;
      names.push_back(std::string(state.name) + (english ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), In(code, *state.setup)});
    }
  }
  return out;
}

}  // namespace screenshots
