#include "tools/screenshots/people_chat_renderers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "tools/screenshots/meeting_panels.h"
#include "tools/screenshots/morning_timers.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {
namespace {

// The core's user list, the commands going nowhere and the timers the
// panels borrow; owned by the window so they outlive the panels.
struct Meeting : zvpeople::RoomCommands, zvchat::ChatRoom {
  explicit Meeting(uint32_t local) : adaptor(&users), source(&adaptor) { users.SetLocalUserID(local); }
  // `received`: the channels (from the first) this client receives.
  void Add(uint32_t id, const std::string& nick, uint8_t right, uint8_t audio = 0, uint8_t data = 0, int terminal = 1,
           int channels = 1, int received = 0) {
    RoomUserInfo user;
    user.dwUserID = id;
    user.strNickName = nick;
    user.strUserName = "user" + std::to_string(id);
    user.bUserRight = right;
    user.bDataState = data;
    user.TerminalType = terminal;
    user.audioChannel.bHasAudio = 1;
    user.audioChannel.bState = audio;
    for (int c = 0; c < channels; ++c) {
      VideoChannel channel;
      channel.bID = static_cast<uint8_t>(c);
      channel.strName = "Camera " + std::to_string(c + 1);
      channel.bState = id % 3 == 0 ? 2 : 0;
      channel.bRecvVideo = c < received ? 1 : 0;
      user.vclMgr.AddChannel(channel);
    }
    users.AddUser(user);
  }
  zvmodels::RoomUserInfoObj Obj(uint64_t id) const {
    zvmodels::RoomUserInfoObj obj;
    adaptor.getUser(id, &obj);
    return obj;
  }
  // RoomCommands
  bool UserAudioState(uint64_t, uint8_t, uint8_t) override { return true; }
  bool UserVideoState(uint64_t, uint8_t, uint8_t) override { return true; }
  bool UserDataState(uint64_t, uint8_t) override { return true; }
  bool UserUpdateInfo(const zvmodels::RoomUserInfoObj&) override { return true; }
  bool KickUser(uint64_t, uint64_t) override { return true; }
  // ChatRoom
  uint64_t localUserID() const override { return adaptor.getLocalUserID(); }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) const override { return adaptor.getLocalUser(user); }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) const override { return adaptor.getUser(id, user); }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override {
    room->bEnableChat = room->bEnableP2PChat = room->bEnablePubChat = 1;
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj&) override { return true; }
  bool isMainframeFullScreen() const override { return false; }

  CUserManager users;
  zvadaptors::UserMgrAdaptor adaptor;
  zvpeople::UserMgrParticipantSource source;
  // Half past nine: the chat lines carry the same time in every picture.
  MorningTimers timers;
};

// A window that owns its meeting and deletes its panel before it.
class Frame : public QWidget {
 public:
  explicit Frame(std::unique_ptr<Meeting> meeting) : meeting_(std::move(meeting)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  ~Frame() override {
    delete panel_;
    meeting_.reset();
  }
  void setPanel(QWidget* panel) {
    panel_ = panel;
    layout()->addWidget(panel);
  }
  Meeting& meeting() { return *meeting_; }

 private:
  std::unique_ptr<Meeting> meeting_;
  QWidget* panel_ = nullptr;
};

std::unique_ptr<Meeting> FewPeople() {
  auto m = std::make_unique<Meeting>(1);
  m->Add(1, "alice", 3);
  m->Add(2, "bob", 2, 2);
  m->Add(3, "carol", 1);
  m->Add(4, "\xE5\xBC\xA0\xE4\xBC\x9F", 2, 1, 0, 3);  // Chinese name, on a mobile
  m->Add(5, "dave", 2, 0, 2);
  m->Add(6, "front desk phone", 2, 0, 0, 4, 0);
  return m;
}

std::unique_ptr<Frame> PeopleFrame(std::unique_ptr<Meeting> meeting, int count) {
  auto frame = std::make_unique<Frame>(std::move(meeting));
  Meeting& m = frame->meeting();
  auto* panel = new zvpeople::DVNZVViewMeetingUserCtrl(m.source, m, m.timers, {});
  frame->setPanel(panel);
  for (uint64_t id = 1; id <= static_cast<uint64_t>(count); ++id) panel->OnUserEnter(m.Obj(id));
  frame->setFixedSize(260, 420);
  return frame;
}

Shot PeopleFew() { return Shot{PeopleFrame(FewPeople(), 6), nullptr, nullptr, nullptr}; }

Shot PeopleCrowd() {
  auto m = std::make_unique<Meeting>(1);
  m->Add(1, "alice", 3);
  for (uint32_t id = 2; id <= 300; ++id) {
    std::string nick = id % 3 == 0   ? "participant with a rather long name " + std::to_string(id)
                       : id % 3 == 1 ? "\xE5\x8F\x82\xE4\xBC\x9A\xE8\x80\x85\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E " +
                                           std::to_string(id)
                                     : "user " + std::to_string(id);
    m->Add(id, nick, id % 7 == 0 ? 1 : 2, static_cast<uint8_t>(id % 4 == 0 ? 2 : id % 5 == 0 ? 1 : 0));
  }
  return Shot{PeopleFrame(std::move(m), 300), nullptr, nullptr, nullptr};
}

// The menu the local participant gets on bob's row, as a window of its own.
Shot PeopleMenu(uint32_t local) {
  auto m = FewPeople();
  m->users.SetLocalUserID(local);
  auto frame = PeopleFrame(std::move(m), 6);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  panel->openMoreMenu(2);
  QMenu* shown = panel->menu_More();
  shown->hide();
  auto menu = std::make_unique<QMenu>();
  menu->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  menu->addActions(shown->actions());
  auto keep = std::shared_ptr<Frame>(frame.release());
  return Shot{std::move(menu), nullptr, keep, nullptr};
}

Shot PeopleMenuChair() { return PeopleMenu(1); }
Shot PeopleMenuAttender() { return PeopleMenu(4); }  // an attender on bob

// Raised hands: two participants ask to speak and one for the data right;
// the chair's list of requests, each row with its request button.
std::unique_ptr<Meeting> HandsUp() {
  auto m = FewPeople();
  m->Add(7, "erin", 2, zvpeople::kAudioApplying);
  m->Add(8, "\xE6\x9D\x8E\xE9\x9B\xB7", 2, zvpeople::kAudioApplying);  // Chinese name
  m->Add(9, "frank", 2, 0, zvpeople::kDataApplying);
  return m;
}

Shot PeopleRequests() {
  auto frame = PeopleFrame(HandsUp(), 9);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  panel->switch_User()->setActive(2);  // the requests
  return Shot{std::move(frame), nullptr, nullptr, nullptr};
}

// The raised hand's handling: the menu the chair opens with a right click
// on erin's row of the requests, with the entries that let her speak or
// refuse her (a request row has no more button: its menu is the right
// click's, which holds the floor entries).
Shot PeopleRequestMenu() {
  auto frame = PeopleFrame(HandsUp(), 9);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  panel->switch_User()->setActive(2);
  auto* requests = panel->table(zvpeople::ParticipantTab::kRequest);
  panel->menuWhenRClickedInRow(requests, panel->model(zvpeople::ParticipantTab::kRequest)->rowOf(7));
  QMenu* shown = panel->menu_More();
  shown->hide();
  auto menu = std::make_unique<QMenu>();
  menu->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  menu->addActions(shown->actions());
  auto keep = std::shared_ptr<Frame>(frame.release());
  return Shot{std::move(menu), nullptr, keep, nullptr};
}

// A participant's information as the chair opens it from bob's row: the
// user name, nick name, mobile and mail fields with Save and Cancel, drawn
// inside a window of the tool's (the panel keeps its dialog).
Shot PeopleInfo() {
  auto frame = PeopleFrame(FewPeople(), 6);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  zvmodels::RoomUserInfoObj bob = frame->meeting().Obj(2);
  bob.strMobile = "13800138000";
  bob.strEMail = "bob@example.org";
  panel->showWndForUserInfo(bob);
  QDialog* info = panel->wndCtrl_UserInfo();
  info->hide();
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(info->windowTitle());
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  const QSize size = info->sizeHint().expandedTo(info->minimumSizeHint());
  info->setParent(window.get(), Qt::Widget);
  layout->addWidget(info);
  info->show();
  window->setFixedSize(size);
  auto keep = std::shared_ptr<Frame>(frame.release());
  return Shot{std::move(window), nullptr, keep, nullptr};
}

Shot ChatLines() {
  auto frame = std::make_unique<Frame>(FewPeople());
  Meeting& m = frame->meeting();
  auto* chat = new zvchat::DVNZVViewChatCtrl(m, m.timers);
  frame->setPanel(chat);
  for (uint64_t id : {2, 3, 4}) chat->OnUserEnter(m.Obj(id));
  zvmodels::ChatMsgInfoObj message;
  message.src_user_id = 2;
  message.msg = "Good morning, everyone!";
  chat->OnChatMsg(message);
  message.src_user_id = 3;
  message.dst_user_id = 1;
  message.msg = "Can you share the slides with me afterwards?";
  chat->OnChatMsg(message);
  chat->chatWithUser(m.Obj(3));
  chat->textView_Msg()->setPlainText("Sure, I will send them.");
  chat->onSendMsg();
  chat->OnUserAudioState(1, 2);
  frame->setFixedSize(320, 420);
  // System lines that follow others closely are gathered and shown a
  // moment later: the picture waits for all seven lines (taken at once on
  // a loaded machine, it lacked the last in some runs).
  std::function<bool()> all_lines = [chat] { return chat->textView_Chat()->lineCount() >= 7; };
  return Shot{std::move(frame), std::move(all_lines), nullptr, nullptr};
}

// A private talk: carol and alice write to each other alone, the receiver
// chosen is carol, and a line to everyone from bob stands among theirs.
Shot ChatPrivate() {
  auto frame = std::make_unique<Frame>(FewPeople());
  Meeting& m = frame->meeting();
  auto* chat = new zvchat::DVNZVViewChatCtrl(m, m.timers);
  frame->setPanel(chat);
  for (uint64_t id : {2, 3, 4}) chat->OnUserEnter(m.Obj(id));
  chat->chatWithUser(m.Obj(3));
  zvmodels::ChatMsgInfoObj message;
  message.src_user_id = 3;
  message.dst_user_id = 1;
  message.msg = "Just between us: is the budget final?";
  chat->OnChatMsg(message);
  chat->textView_Msg()->setPlainText("Not yet, I will tell you after the meeting.");
  chat->onSendMsg();
  message.src_user_id = 2;
  message.dst_user_id = 0;
  message.msg = "Shall we start?";
  chat->OnChatMsg(message);
  message.src_user_id = 3;
  message.dst_user_id = 1;
  message.msg = "\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C\xE8\xB0\xA2\xE8\xB0\xA2";  // Chinese thanks
  chat->OnChatMsg(message);
  frame->setFixedSize(320, 420);
  return Shot{std::move(frame), nullptr, nullptr, nullptr};
}

// The chair's menu on a participant with two cameras: the receive entry
// opens the cameras' submenu, the first camera received, the second not.
Shot PeopleMultiVideoMenu() {
  auto m = FewPeople();
  m->Add(7, "erin", 2, 0, 0, 1, 2, /*received=*/1);
  auto frame = PeopleFrame(std::move(m), 7);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  panel->openMoreMenu(7);
  QMenu* shown = panel->menu_More();
  shown->hide();
  QMenu* cameras = nullptr;
  for (QAction* item : shown->actions())
    if (cameras == nullptr && item->menu() != nullptr) cameras = item->menu();
  return MenuWindow(cameras, std::shared_ptr<Frame>(frame.release()));
}

// The participant's information refused on Save: the mail address is not
// one, said in the information window's sheet.
Shot PeopleInfoAlert() {
  DialogsOffScreen off_screen;
  auto frame = PeopleFrame(FewPeople(), 6);
  auto* panel = frame->findChild<zvpeople::DVNZVViewMeetingUserCtrl*>();
  panel->showWndForUserInfo(frame->meeting().Obj(2));
  panel->edit_Email()->setText(QStringLiteral("bob at example"));
  panel->onUserInfoSave();
  QDialog* info = panel->wndCtrl_UserInfo();
  QMessageBox* alert = info->findChild<QMessageBox*>();
  Shot shot = DetachedDialog(alert, std::shared_ptr<Frame>(frame.release()));
  // Only the sheet stands on the screen: the information window under it
  // would show through where the two overlap.
  info->hide();
  return shot;
}

// The chat history's own menu (right click on a selection): Copy and
// Select All. The view opens it modally; it is read while it is open and
// closed at once.
Shot ChatHistoryMenu() {
  auto frame = std::make_unique<Frame>(FewPeople());
  Meeting& m = frame->meeting();
  auto* chat = new zvchat::DVNZVViewChatCtrl(m, m.timers);
  frame->setPanel(chat);
  chat->OnUserEnter(m.Obj(2));
  zvmodels::ChatMsgInfoObj message;
  message.src_user_id = 2;
  message.msg = "Good morning, everyone!";
  chat->OnChatMsg(message);
  zvchat::ChatHistoryView* history = chat->textView_Chat();
  history->selectAll();
  auto menu = std::make_unique<QMenu>();
  menu->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  QMenu* copy = menu.get();
  QTimer::singleShot(0, copy, [copy] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (open == nullptr) return;
    for (QAction* item : open->actions()) {
      if (item->isSeparator()) {
        copy->addSeparator();
        continue;
      }
      QAction* same = copy->addAction(item->text());
      same->setShortcut(item->shortcut());
      same->setEnabled(item->isEnabled());
    }
    open->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(20, 20), history->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(history->viewport(), &event);
  if (copy->actions().isEmpty()) return Shot{};
  return Shot{std::move(menu), nullptr, std::shared_ptr<Frame>(frame.release()), nullptr};
}

}  // namespace

std::vector<Renderer> PeopleChatRenderers() {
  std::vector<Renderer> renderers;
  struct Window {
    const char* name;
    Shot (*build)();
  };
  static const Window kWindows[] = {
      {"people_list_6", PeopleFew},          {"people_list_300", PeopleCrowd},
      {"people_menu_chair", PeopleMenuChair}, {"people_menu_attender", PeopleMenuAttender},
      {"chat_lines", ChatLines},
      {"people_requests", PeopleRequests},   {"people_request_menu", PeopleRequestMenu},
      {"people_info", PeopleInfo},           {"chat_private", ChatPrivate},
      {"people_multi_video_menu", PeopleMultiVideoMenu},
      {"people_info_alert", PeopleInfoAlert},
      {"chat_history_menu", ChatHistoryMenu},
  };
  static const std::string kSuffixes[] = {"", "_zh-Hans", "_zh-Hant"};
  static const char* kCodes[] = {"en", "zh-Hans", "zh-Hant"};
  static std::vector<std::string> names;
  names.clear();
  for (const Window& window : kWindows) {
    for (int i = 0; i < 3; ++i) names.push_back(window.name + kSuffixes[i]);
  }
  size_t n = 0;
  for (const Window& window : kWindows) {
    for (int i = 0; i < 3; ++i) renderers.push_back({names[n++].c_str(), InLanguage(kCodes[i], window.build)});
  }
  return renderers;
}

}  // namespace screenshots
