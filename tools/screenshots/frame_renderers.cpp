// The meeting window in the states that matter: as chair and as listener,
// with each product type (the layouts, the training layout, no video), the
// quit sheet, the removal alert, a recording running and one saved; each
// in English and, but for the 1920 x 1080 and pop-out chat states, in both
// Chinese tables. The chair's window full screen too, in the three
// languages: entered through the window manager as the program enters it,
// on a screen of the picture's size; and full screen with the data area
// over the window and the chat in its pop-out window, or with bob's camera
// alone over the window. The panels are the program's own over a small
// fixed meeting (meeting_panels.h); the tool bar, sheets and alerts are the
// window's own.
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/ui/controls/recording_tool_item.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/wnd_state_rules.h"
#include "tools/screenshots/frame_renderers.h"
#include "tools/screenshots/meeting_panels.h"
#include "tools/screenshots/opened_shots.h"
#include "tools/screenshots/shell_renderers.h"

namespace screenshots {

namespace {

using zvframe::DVNZVWndMainFrameCtrl;
using zvframe::MainFrameWindow;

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
  MeetingSetup meeting;
  // The window's size; for a full-screen window, its screen's.
  QSize size{1280, 800};
  bool full_screen = false;
  // In full screen: the data area over the whole window, as a chair's
  // state asks, and the chat in its pop-out window (the Chat item pressed).
  bool chat_pop_out = false;
  // In full screen: bob's camera alone over the whole window, as a double
  // click on his tile asks.
  bool single_video = false;
  enum class Extra {
    kNone,
    kQuit,
    kKicked,
    kRecording,
    kRecordSaved,
    kChairPassword,
    kMessage,
    kShareTip,
    kLocalShare,
    kMediaShare,
    kPoll
  } extra = Extra::kNone;
};

struct Teardown {
  // Members go in reverse order: the controller, the menu, the meeting.
  std::shared_ptr<FixtureMeeting> meeting;
  std::shared_ptr<void> menu;
  std::shared_ptr<DVNZVWndMainFrameCtrl> frame;
  ~Teardown() {
    if (frame && !frame->destroyed()) frame->destroy();
  }
};

// A poll bob started: two questions, the first one's answers in Latin
// and Chinese letters.
zvmodels::VoteInfoObj BobsPoll() {
  zvmodels::VoteInfoObj poll;
  poll.voteID = 7;
  poll.creatorID = 2;
  poll.name = "Team lunch on Friday";
  poll.desc = "Choose a place and a dish.";
  poll.dura = 5;
  poll.allUserCount = 5;
  auto item = [](int type, const char* question, std::vector<const char*> options) {
    zvmodels::VoteItemObj it;
    it.type = type;
    it.content = question;
    for (const char* o : options) it.optionList.push_back(zvmodels::VoteOptionObj{o});
    return it;
  };
  poll.itemList.push_back(item(1, "Where shall we eat?", {"The noodle house \xE9\x9D\xA2\xE9\xA6\x86", "The pizza place"}));
  poll.itemList.push_back(item(2, "What would you like to share?", {"Dumplings", "Salad", "Spring rolls"}));
  return poll;
}

// The window is built and texted here, in the language the caller made
// current; what opens once it is shown (sheets, alerts) gets its texts now
// too.
Shot Build(const Setup& setup) {
  FixturePanels made = MakeFixturePanels(setup.meeting);
  zvframe::MainFrameParts parts;
  parts.commands = screenshots::MakeNoCommands();
  parts.panels = std::move(made.panels);
  parts.data = std::move(made.data);
  std::shared_ptr<FixtureMeeting> meeting = made.meeting;
  // Applying runs at once, so every text is looked up in this language.
  auto frame = std::make_shared<DVNZVWndMainFrameCtrl>(std::move(parts));
  meeting->Bind(frame.get());
  auto window = std::make_unique<MainFrameWindow>(frame.get());
  if (setup.full_screen) {
    // Smaller than its screen until the window manager makes it fill it,
    // so a window that never got there shows in the picture. The
    // transition gets time for a loaded machine; one that fails anyway is
    // asked for again below.
    window->resize(setup.size * 4 / 5);
    window->setFullScreenTimeout(std::chrono::seconds(10));
  } else {
    window->resize(setup.size);
    window->setMinimumSize(setup.size);
    window->setMaximumSize(setup.size);
  }
  frame->windowDidLoad();
  frame->languageChanged();
  frame->onAfterShowWindow();
  // The room's news, while this language is current: the rows, lines and
  // tiles it adds are texted as they come.
  meeting->Fill();
  MainFrameWindow* w = window.get();
  // The program shows the menu bar above the tool bar.
  std::shared_ptr<void> menu = WithMenuBar(w, true);
  std::function<bool()> ready = [meeting] { return meeting->Ready(); };
  if (setup.full_screen) {
    DVNZVWndMainFrameCtrl* f = frame.get();
    const bool chat = setup.chat_pop_out;
    const bool single = setup.single_video;
    ready = [w, f, meeting, chat, single, asked = false, full = Clock::time_point(),
             popped = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (f->isWorkingToFullScreen()) return false;
      if (!f->isMainframeFullScreen()) {
        // The program's own way in (the window tells the window manager
        // and waits for its answer); again after a transition that failed.
        if (asked) std::fprintf(stderr, "the full-screen transition failed; asking again\n");
        f->willEnterOrExitFullScreen();
        asked = true;
        return false;
      }
      if (full == Clock::time_point()) full = Clock::now();
      // The panels follow the new size as the window's resize reaches them.
      if (single && Settled(full)) {
        if (popped == Clock::time_point()) {
          zvmodels::RoomWndStateObj data;
          data.layoutMode = zvframe::kLayoutSplit;
          data.splitArea.userData = 4;
          data.fullDataBlock.dataType = zvframe::kBlockVideo;
          data.fullDataBlock.dataID = 2;  // bob
          f->OnWndState(data, true, true);
          popped = Clock::now();
          return false;
        }
        return Settled(popped);
      }
      if (!chat || !Settled(full)) return Settled(full);
      if (popped == Clock::time_point()) {
        zvmodels::RoomWndStateObj data;
        data.fullArea.idSet = {1};  // the data area
        f->OnWndState(data, true, true);
        f->onToolBarItemChange(zvframe::ToolItem::kChat);
        popped = Clock::now();
        return false;
      }
      return w->chatPopWindow()->isVisible() && Settled(popped);
    };
  } else if (setup.extra == Setup::Extra::kQuit) {
    ready = [w, meeting, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        w->quitSheet()->adjustSize();
        Embed(w->quitSheet(), w, w->toolBar()->y() + MainFrameWindow::kToolBarHeight);
        opened = Clock::now();
      }
      return w->quitSheet()->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kChairPassword || setup.extra == Setup::Extra::kMessage) {
    // An attender asking for the chair: the password sheet under the tool
    // bar. Or the message sheet telling the local participant that the
    // room made them the chair.
    DVNZVWndMainFrameCtrl* f = frame.get();
    const bool password = setup.extra == Setup::Extra::kChairPassword;
    ready = [w, f, meeting, password, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      QDialog* sheet = password ? w->chairPsdSheet() : w->messageSheet();
      if (opened == Clock::time_point()) {
        if (password) {
          f->onApplyChair();
        } else {
          meeting->GiveRight(1, 3);  // alice, the local participant
        }
        // Drawn into the window, not ended by leaving its own.
        ForgetOpening(sheet);
        sheet->hide();
        sheet->setWindowModality(Qt::NonModal);
        sheet->adjustSize();
        Embed(sheet, w, w->toolBar()->y() + MainFrameWindow::kToolBarHeight);
        opened = Clock::now();
      }
      return sheet->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kShareTip) {
    // Share pressed without the data right: the tip that tells how to get
    // it, over the window's middle.
    DVNZVWndMainFrameCtrl* f = frame.get();
    ready = [w, f, meeting, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        f->onToolBarItemChange(zvframe::ToolItem::kShare);
        Embed(w->desktopShareTip(), w, -1);
        opened = Clock::now();
      }
      return w->desktopShareTip()->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kLocalShare || setup.extra == Setup::Extra::kMediaShare ||
             setup.extra == Setup::Extra::kPoll) {
    // The data area with the local participant's own desktop share (what
    // the presenter sees of it), with bob's media share chosen, or with a
    // poll bob started, to be answered.
    DVNZVWndMainFrameCtrl* f = frame.get();
    const Setup::Extra extra = setup.extra;
    ready = [w, f, meeting, extra, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        auto* data = dynamic_cast<zvframe::DataAreaPanel*>(f->panels().viewCtrl_MeetingDataArea.get());
        if (data == nullptr) return false;
        if (extra == Setup::Extra::kLocalShare) {
          data->UserVNCState(1, 2);  // alice, the local participant
        } else if (extra == Setup::Extra::kMediaShare) {
          data->OnUserMediaShare(2, 1, 1, 1);
          if (auto item = data->area()->findFirstMeetingDataItem(zvmeeting::DataItemKind::kMediaShare))
            data->area()->viewCtrl_TabBar().selectItem(item->int_UserData);
        } else if (zvframe::MultipleVoteManage* polls = data->voteManager()) {
          polls->OnStartVote(2, BobsPoll());
        }
        opened = Clock::now();
      }
      return Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kRecording) {
    // The tool bar's recording control over the Record item, its time
    // running.
    ready = [w, meeting, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        w->setRecordingControlShown(true);
        w->recordTimeLabel()->setTimeText("00:12:34");
        opened = Clock::now();
      }
      return w->recordingControl()->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kRecordSaved) {
    // The recording stopped: where the file went, to be opened.
    const std::string text =
        zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("recore_Over")).toStdString() +
        "/home/alice/Videos/zorvex/Room 101 2026-12-16 09-30.mp4";
    ready = [w, meeting, text, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        w->showRecordComplete(text);
        Embed(w->recordCompleteWindow(), w, -1);
        opened = Clock::now();
      }
      return w->recordCompleteWindow()->isVisible() && Settled(opened);
    };
  } else if (setup.extra == Setup::Extra::kKicked) {
    QString text = zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_roomMsg_beKicked"));
    text.replace(QStringLiteral("%@"), QStringLiteral("bob"));
    const std::string message = text.toStdString();
    const std::string button =
        zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("Common_String_Ok")).toStdString();
    ready = [w, meeting, message, button, opened = Clock::time_point()]() mutable {
      if (!w->isVisible() || !meeting->Ready()) return false;
      if (opened == Clock::time_point()) {
        w->beginAlertMsg(message, button, {});
        Embed(w->alertWindow(), w, -1);
        opened = Clock::now();
      }
      return w->alertWindow()->isVisible() && Settled(opened);
    };
  }
  // The controller goes first: it tells the window, stops its panels and
  // deletes them (their views leave the window), then the meeting they
  // read; the window goes last.
  auto keep = std::shared_ptr<Teardown>(new Teardown{meeting, menu, frame});
  return Shot{std::move(window), std::move(ready), keep, nullptr};
}

// What the chair's Share item opens, drawn on its own: the window (built,
// not shown) and its meeting stay with the picture.
template <class Open>
Shot FromChairsFrame(Open open) {
  Setup chair;
  chair.meeting.right = 3;
  chair.meeting.data = 2;
  Shot built = Build(chair);
  auto* w = static_cast<MainFrameWindow*>(built.window.get());
  DVNZVWndMainFrameCtrl* frame = static_cast<Teardown*>(built.keep.get())->frame.get();
  return open(w, frame, HoldShot(std::move(built)));
}

// The tool bar's Share menu: whiteboard, document and desktop.
Shot ShareMenu() {
  return FromChairsFrame([](MainFrameWindow* w, DVNZVWndMainFrameCtrl* f, std::shared_ptr<void> held) {
    f->onToolBarItemChange(zvframe::ToolItem::kShare);
    return MenuWindow(w->shareMenu(), std::move(held));
  });
}

// The document panel the Share menu's document entry opens, on a folder
// of a few documents.
Shot DocumentPanel() {
  return FromChairsFrame([](MainFrameWindow* w, DVNZVWndMainFrameCtrl* f, std::shared_ptr<void> held) {
    DialogsOffScreen off_screen;
    f->onDocumentShare();
    auto* panel = w->findChild<QFileDialog*>(QStringLiteral("DocPanel"));
    if (panel == nullptr) return Shot{};
    panel->setDirectory(SampleFolder("Meeting files", {"Budget.xlsx", "Minutes.docx", "Quarterly review.pptx",
                                                       "\xE8\xAE\xBE\xE8\xAE\xA1\xE5\x9B\xBE.png"}));
    // At the size the meeting window opens it, not the dialog's least.
    const QSize opened = panel->size();
    Shot shot = DetachedDialog(panel, std::move(held));
    panel->resize(opened);
    QPointer<QFileDialog> shown(panel);
    shot.ready = [shown] {
      if (!shown) return false;
      auto* list = shown->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      return list != nullptr && list->model() != nullptr && list->model()->rowCount(list->rootIndex()) >= 4;
    };
    return shot;
  });
}

std::function<Shot()> In(const char* code, Setup setup) {
  if (!setup.full_screen) return InLanguage(code, [setup] { return Build(setup); });
  // The full-screen transition ends after the build, and the window texts
  // its tool bar again then: the language stays current until the picture
  // is taken, as it is all along in the program, and English comes back
  // once the window's meeting is gone.
  return [code, setup] {
    zvcontrols::ZVCommonString& strings = zvcontrols::ZVCommonString::instance();
    if (!strings.onLanguage(code)) {
      strings.onLanguage("en");
      return Shot{};
    }
    Shot shot = Build(setup);
    auto* inner = new std::shared_ptr<void>(std::move(shot.keep));
    shot.keep = std::shared_ptr<void>(inner, [](std::shared_ptr<void>* keep) {
      delete keep;
      zvcontrols::ZVCommonString::instance().onLanguage("en");
    });
    return shot;
  };
}

}  // namespace

std::vector<Renderer> FrameRenderers() {
  std::vector<Renderer> out;
  Setup chair;
  chair.meeting.right = 3;
  chair.meeting.data = 2;
  Setup chairLarge = chair;
  chairLarge.size = QSize(1920, 1080);
  Setup listener;
  listener.meeting.right = 1;
  // The training layout (the presenter's data above a strip of videos)
  // and a room without video, as an attender.
  Setup train;
  train.meeting.mode = 2;
  Setup noVideo;
  noVideo.meeting.video = false;
  Setup quit;
  quit.extra = Setup::Extra::kQuit;
  Setup kicked;
  kicked.extra = Setup::Extra::kKicked;
  Setup recording = chair;
  recording.extra = Setup::Extra::kRecording;
  Setup recordSaved = chair;
  recordSaved.extra = Setup::Extra::kRecordSaved;
  Setup chairPassword;
  chairPassword.extra = Setup::Extra::kChairPassword;
  Setup message;
  message.extra = Setup::Extra::kMessage;
  Setup shareTip;
  shareTip.extra = Setup::Extra::kShareTip;
  Setup localShare = chair;
  localShare.extra = Setup::Extra::kLocalShare;
  Setup mediaShare = chair;
  mediaShare.extra = Setup::Extra::kMediaShare;
  Setup poll;
  poll.extra = Setup::Extra::kPoll;
  Setup full = chair;
  full.full_screen = true;
  Setup fullChat = full;
  fullChat.chat_pop_out = true;
  Setup fullTile = full;
  fullTile.single_video = true;
  // Every state in English at 1280 x 800; the chair's, listener's,
  // training, no-video, quit and removal states also in both Chinese tables
  // (their sheets and alerts are where a longer or wider text would clip),
  // the chair's also at 1920 x 1080.
  struct State {
    const char* name;
    Setup* setup;
    bool chinese;
  };
  const State kStates[] = {
      {"meeting_frame_chair", &chair, true},
      {"meeting_frame_chair_1920x1080", &chairLarge, false},
      {"meeting_frame_listener", &listener, true},
      {"meeting_frame_train", &train, true},
      {"meeting_frame_no_video", &noVideo, true},
      {"meeting_frame_quit", &quit, true},
      {"meeting_frame_kicked", &kicked, true},
      {"meeting_frame_recording", &recording, true},
      {"meeting_frame_record_saved", &recordSaved, true},
      {"meeting_frame_full_screen", &full, true},
      {"meeting_frame_full_screen_chat", &fullChat, false},
      {"meeting_frame_full_screen_tile", &fullTile, true},
      {"meeting_frame_chair_password", &chairPassword, true},
      {"meeting_frame_message", &message, true},
      {"meeting_frame_share_tip", &shareTip, true},
      {"meeting_frame_own_share", &localShare, true},
      {"meeting_frame_media_share", &mediaShare, true},
      {"meeting_frame_poll", &poll, true},
  };
  static std::vector<std::string> names;
  names.reserve(std::size(kStates) * 3 + 6);  // no reallocation moves a name the table points at
  for (const State& state : kStates) {
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      const bool english = std::string(code) == "en";
      if (!english && !state.chinese) continue;
      names.push_back(std::string(state.name) + (english ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), In(code, *state.setup)});
      // A full-screen window fills a screen of its own.
      if (state.setup->full_screen) out.back().screen = state.setup->size;
    }
  }
  // What the chair's Share item opens, in each language.
  using Builder = Shot (*)();
  for (const auto& [name, build] : {std::pair<const char*, Builder>{"meeting_share_menu", ShareMenu},
                                    std::pair<const char*, Builder>{"meeting_document_panel", DocumentPanel}}) {
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      const bool english = std::string(code) == "en";
      names.push_back(std::string(name) + (english ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), InLanguage(code, build)});
    }
  }
  return out;
}

}  // namespace screenshots
