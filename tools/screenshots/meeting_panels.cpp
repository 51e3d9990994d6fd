/*
 * Builds a five-person meeting in memory and joins the real meeting panels to it, so the window
 * can be drawn with no server, camera or sound device behind it. One Meeting object holds the user
 * list and answers the people, chat, video wall and status bar interfaces from it; Data gives the
 * window the same list. MakeFixturePanels wires the panels while no window is bound yet, so they
 * reach the window through Frame() at the moment of use. After Bind, Fill puts the other
 * participants, the chat lines and the board in, and Ready then tells when the result has settled.
 * Commands coming back from the panels change nothing in the user list.
 */
#include "tools/screenshots/meeting_panels.h"

#include <QPointer>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/named_timers.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/assembly/panel_joins.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "app/ui/meeting/statusbar/status_bar_widget.h"
#include "app/ui/meeting/videowall/centre_layout_widgets.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "app/ui/meeting/videowall/video_area_host.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "app/ui/whiteboard/wb_page_item_view.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "platform/main_run_loop.h"
#include "platform/video/camera.h"
#include "tools/screenshots/morning_timers.h"

namespace screenshots {
namespace {

using zvframe::BlockList;
using zvframe::DVNZVWndMainFrameCtrl;
using zvmodels::RoomUserInfoObj;
using zvmodels::RoomWndStateObj;

// Alice's id in the user list. Fill gives the others 2 to 5, so this value must stay outside that
// range.
constexpr uint32_t kLocal = 1;
// The same id must go to the board item, to addWBBlock and to activeWBBlock, or the tab that is
// activated is not the one that was added.
constexpr uint32_t kBoardID = 7;

// The lookup happens at each call, so a caller that stores the result keeps the wording of that
// moment.
std::string Text(const std::string& key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(key)).toStdString();
}

// Each render draws one picture of the synthetic camera's pattern (the bar
// at a different place for each) into its tile and reports it.
class PictureMedia : public zvvideowall::WallMedia {
 public:
  // The picture is drawn before the ticket is returned, but onEvent is only stored; it runs when
  // FireAll is called. The tile therefore has its pixels well before it is told of them.
  zvvideowall::RenderTicket addRender(bool, uint64_t, const std::shared_ptr<zvvideowall::FrameSink>& sink,
                                      std::function<void()> onEvent) override {
    // Incremented before use, so the first key is 1 and 0 is never handed out. The key also moves
    // the pattern: the first render passes 5 to the drawing call, the second 10.
    const uint64_t key = ++next_;
    constexpr int kW = 320, kH = 180;
    // Four bytes a pixel with no row padding: 320 * 180 * 4 = 230400 bytes, at a stride of 1280.
    std::vector<uint8_t> bgra(kW * kH * 4);
    platform::video::DrawSyntheticPicture(bgra.data(), kW, kH, kW * 4, key * 5);
    std::vector<uint8_t> argb(bgra.size());
    // The pattern is read as blue, green, red, alpha and the sink is given alpha, red, green,
    // blue, so the colour bytes are reversed and alpha is forced to opaque. A pixel 10, 20, 30, x
    // becomes 255, 30, 20, 10.
    for (size_t i = 0; i < bgra.size(); i += 4) {
      argb[i] = 255;
      argb[i + 1] = bgra[i + 2];
      argb[i + 2] = bgra[i + 1];
      argb[i + 3] = bgra[i];
    }
    // The buffer is local and ends with this call, so the sink has to be finished with the pointer
    // when Draw returns.
    sink->target()->Draw(argb.data(), argb.size(), kW, kH);
    events_[key] = std::move(onEvent);
    return {key, static_cast<uint32_t>(key)};
  }
  // Dropping the stored callback is all the clean-up there is, since no thread or timer feeds a
  // render. An unknown key is ignored.
  void removeRender(uint64_t key) override { events_.erase(key); }
  // Fixed figures whatever the key, even one already removed, so that statistics on a tile do not
  // vary between runs.
  bool getState(uint64_t, zvvideowall::RenderStats* s) override {
    *s = {15, 412000, 640, 360};
    return true;
  }
  void startRecvMedia(uint64_t, uint64_t, uint32_t) override {}
  void pauseRecvMedia(uint64_t, uint64_t, bool) override {}
  void stopRecvMedia(uint64_t, uint64_t) override {}
  // Runs over a copy because a callback may add or remove a render, which would change events_ in
  // the middle of the loop. As a result, a callback removed by an earlier one in the same round
  // still fires.
  void FireAll() {
    auto copy = events_;
    for (auto& [key, fire] : copy)
      if (fire) fire();
  }

 private:
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> events_;
};

// ---------------------------------------------------------------- the meeting

// The room's people in the core's user list, and what the panels ask of the
// room answered from it; commands go nowhere.
class Meeting : public FixtureMeeting,
                public zvpeople::RoomCommands,
                public zvchat::ChatRoom,
                public zvvideowall::WallDirectory,
                public zvvideowall::VideoAreaHost,
                public zvmeeting::StatusBarSystemSound {
 public:
  // The adaptor is built on the address of users_, and the two sources on the address of the
  // adaptor, so this relies on the order in which the members are declared. Alice alone is added
  // here; the others wait for Fill.
  explicit Meeting(const MeetingSetup& setup)
      : setup_(setup), adaptor_(&users_), source_(&adaptor_), dataUsers_(&adaptor_) {
    users_.SetLocalUserID(kLocal);
    // A listener neither speaks nor shows a camera.
    Add(kLocal, "alice", setup.right, setup.data == 2 ? 2 : 0, setup.data, 1, setup.right >= 2);
  }

  void Add(uint32_t id, const std::string& nick, uint8_t right, uint8_t audio, uint8_t data, int terminal,
           bool camera) {
    RoomUserInfo user;
    user.dwUserID = id;
    user.strNickName = nick;
    user.strUserName = "user" + std::to_string(id);
    user.bUserRight = right;
    user.bDataState = data;
    user.TerminalType = terminal;
    user.audioChannel.bHasAudio = 1;
    user.audioChannel.bState = audio;
    VideoChannel channel;
    channel.bID = 0;
    channel.strName = "Camera 1";
    // The channel is added in either case, and only its state differs: 2 needs both the person's
    // camera and a setup that allows video. With setup.video false, everyone has a channel in
    // state 0.
    channel.bState = camera && setup_.video ? 2 : 0;
    user.vclMgr.AddChannel(channel);
    users_.AddUser(user);
  }
  // The lookup's result is not passed on, so the id must already be in the list. The calls here
  // use alice, added in the constructor, and ids 2 to 5 straight after Fill adds them.
  RoomUserInfoObj Obj(uint64_t id) const {
    RoomUserInfoObj obj;
    adaptor_.getUser(id, &obj);
    return obj;
  }

  // Null before Bind and again once the window reports itself destroyed. The window is not owned,
  // and its memory must still be there for destroyed() to be asked. Callers have to cope with
  // null, since panels can call back at either end of the window's life.
  DVNZVWndMainFrameCtrl* Frame() const { return frame_ && !frame_->destroyed() ? frame_ : nullptr; }

  void Bind(DVNZVWndMainFrameCtrl* frame) override { frame_ = frame; }
  void GiveRight(uint32_t id, uint8_t right) override {
    RoomUserInfo user;
    // An unknown id leaves both the list and the window untouched.
    if (!users_.GetUser(id, user)) return;
    user.bUserRight = right;
    users_.ModifyUser(id, user);
    if (frame_ != nullptr) frame_->OnUserRight(id, right);
  }
  void Fill() override;
  bool Ready() override;
  // The three panel pointers below are set while the panels are being made and used later by Fill
  // and Ready. None of them owns its panel.
  void BindVideo(zvvideowall::DVNZVViewVideoAreaWidget* video) { video_ = video; }
  void BindData(zvframe::DataAreaPanel* data) { dataArea_ = data; }
  void BindPeople(zvpeople::DVNZVViewMeetingUserCtrl* people) { people_ = people; }

  // ---- RoomCommands
  bool UserAudioState(uint64_t, uint8_t, uint8_t) override { return true; }
  // These commands report success but leave the record as it was, so a click in a panel does not
  // alter what the next lookup returns.
  bool UserVideoState(uint64_t, uint8_t, uint8_t) override { return true; }
  bool UserDataState(uint64_t, uint8_t) override { return true; }
  bool UserUpdateInfo(const RoomUserInfoObj&) override { return true; }
  bool KickUser(uint64_t, uint64_t) override { return true; }

  // ---- ChatRoom
  uint64_t localUserID() const override { return kLocal; }
  bool getLocalUser(RoomUserInfoObj* user) const override { return adaptor_.getLocalUser(user); }
  bool getUser(uint64_t id, RoomUserInfoObj* user) const override { return adaptor_.getUser(id, user); }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override {
    *room = Room();
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj&) override { return true; }
  bool isMainframeFullScreen() const override {
    DVNZVWndMainFrameCtrl* f = Frame();
    return f && f->isMainframeFullScreen();
  }

  // ---- WallDirectory
  uint64_t getLocalUserID() const override { return kLocal; }
  // Translates a user record into the wall's own type. Id 0 stands for nobody and gives nullopt
  // without a lookup, as does an id not in the list. A record without a channel manager gives
  // hasChannelMap false and no channels, which is distinct from a manager with an empty map.
  std::optional<zvvideowall::WallUser> getUser(uint64_t id) const override {
    RoomUserInfoObj record;
    if (id == 0 || !adaptor_.getUser(id, &record)) return std::nullopt;
    zvvideowall::WallUser u;
    u.dwUserID = record.dwUserID;
    u.strNickName = record.strNickName;
    u.bUserRight = record.bUserRight;
    u.bDataState = record.bDataState;
    u.audioID = record.audioChannel.bID;
    u.audioState = record.audioChannel.bState;
    u.bHasAudio = record.audioChannel.bHasAudio;
    u.hasChannelMap = record.vclMgr.has_value();
    if (record.vclMgr)
      for (const auto& [key, ch] : record.vclMgr->GetChannelMap())
        u.channels.push_back({ch.bID, ch.bState, ch.bRecvVideo});
    return u;
  }
  bool hasDataUser() const override { return adaptor_.hasDataUser(); }
  bool writeChannel(uint64_t, const zvvideowall::WallChannel&) override { return true; }
  zvvideowall::WallConfig roomConfig() const override { return {64, 64, 64}; }
  zvvideowall::WallConfig clientConfig() const override { return {64, 64, 64}; }
  std::pair<int32_t, int32_t> captureSize(uint64_t) const override { return {1280, 720}; }

  // ---- VideoAreaHost: the window's state, as the program's wall reads it
  RoomWndStateObj& MainframeWndState() override {
    // Hands out a reference, so the wall may write through it. With no window the state is own_,
    // and nothing copies own_ into the window later: what is written before Bind stays behind.
    DVNZVWndMainFrameCtrl* f = Frame();
    return f ? f->mutableWndState() : own_;
  }
  void meetingRoomWndStateChanged(const RoomWndStateObj& state) override {
    if (auto* f = Frame()) f->meetingRoomWndStateChanged(state);
  }
  void onWndStateChanged(const RoomWndStateObj& state) override {
    if (auto* f = Frame()) f->onWndStateChanged(state);
  }
  bool wndStateModelChanged(const RoomWndStateObj& state) override {
    auto* f = Frame();
    // Without a window, only a different layout mode from own_ counts as a change.
    return f ? f->wndStateModelChanged(state) : state.layoutMode != own_.layoutMode;
  }
  // Two interfaces declare this name, one const and one not. The cast selects the const version
  // above; without it the call would pick this same function and recurse without end.
  bool isMainframeFullScreen() override { return static_cast<const Meeting*>(this)->isMainframeFullScreen(); }
  void exitFullScreen() override {
    if (auto* f = Frame()) f->exitFullScreen();
  }
  int32_t productType() override {
    auto* f = Frame();
    return f ? f->productType() : 0;
  }
  // These differ from the RoomCommands functions of the same names by a 64-bit second parameter.
  // Both sets are needed, and changing a parameter type would leave one interface's function
  // unimplemented.
  void UserAudioState(uint64_t, uint64_t, uint8_t) override {}
  void UserVideoState(uint64_t, uint64_t, uint8_t) override {}
  void layoutSetWndState(const RoomWndStateObj&) override {}
  void showLocalSystemSet() override {}
  void hideMarkToolWindow() override {}

  // ---- StatusBarSystemSound
  std::optional<float> systemVolume() override { return 0.7f; }
  std::optional<float> systemMicphone() override { return 0.45f; }
  void setSystemVolume(float) override {}
  void setSystemMicphone(float) override {}
  int32_t isDefautVolumeMute() override { return 0; }
  int32_t isDefautMicphoneMute() override { return 0; }
  void applyMuteForVolume(bool) override {}
  void applyMuteForMicphone(bool) override {}

  zvpeople::UserMgrParticipantSource& source() { return source_; }
  zvframe::UserMgrDataAreaUsers& dataUsers() { return dataUsers_; }
  zvadaptors::UserMgrAdaptor& adaptor() { return adaptor_; }
  platform::OneShotTimers& timers() { return timers_; }
  platform::OneShotTimers& dataTimers() { return dataTimers_; }
  StillClock& still() { return still_; }
  zvcontrols::NamedTimers& named() { return named_; }
  PictureMedia& media() { return media_; }
  const MeetingSetup& setup() const { return setup_; }

 public:
  // Static because it depends on no state, which lets StatusMeeting use it without an instance.
  // The user count is a constant 5, matching alice plus the four whom Fill adds; change it
  // together with them. Before Fill the user list itself holds one person.
  static zvmodels::RoomInfoObj Room() {
    zvmodels::RoomInfoObj r;
    r.dwRoomID = 101;
    r.strRoomName = "Product weekly";
    r.bEnableRecord = 1;
    r.bEnableChat = r.bEnableP2PChat = r.bEnablePubChat = 1;
    r.dwCurUserCount = 5;
    return r;
  }

 private:
  // Declaration order matters from here to dataUsers_: the constructor body reads setup_ through
  // Add, and each of adaptor_, source_ and dataUsers_ takes the address of a member declared
  // earlier. Destruction runs in reverse, so the users of an address go before its owner.
  MeetingSetup setup_;
  CUserManager users_;
  zvadaptors::UserMgrAdaptor adaptor_;
  zvpeople::UserMgrParticipantSource source_;
  zvframe::UserMgrDataAreaUsers dataUsers_;
  MorningTimers timers_;
  // The data area's: a poll's count-down stands at its first second.
  MorningTimers dataTimers_{true};
  // Must stay ahead of named_, which is constructed from it.
  StillClock still_;
  zvcontrols::NamedTimers named_{still_};
  PictureMedia media_;
  // Stands in for the window's state while Frame() is null.
  RoomWndStateObj own_;
  DVNZVWndMainFrameCtrl* frame_ = nullptr;
  // A guarded pointer, which turns null when the widget is deleted, so Fill can test it.
  QPointer<zvvideowall::DVNZVViewVideoAreaWidget> video_;
  zvframe::DataAreaPanel* dataArea_ = nullptr;
  QPointer<zvpeople::DVNZVViewMeetingUserCtrl> people_;
  // Set at the start of Fill; Ready measures its waiting time from it.
  std::chrono::steady_clock::time_point filled_;
};

// The status bar's view of the meeting.
class StatusMeeting : public zvmeeting::StatusBarMeeting {
 public:
  // Keeps a plain reference, so the meeting must outlive the status bar.
  explicit StatusMeeting(Meeting& m) : m_(m) {}
  zvmodels::RoomInfoObj getCurrentRoomInfo() override { return Meeting::Room(); }
  std::optional<RoomUserInfoObj> getLocalUser() override { return m_.Obj(kLocal); }
  bool hasVideoCaptureDevice() override { return m_.setup().video; }
  zvmodels::AudioParamObj ReadAudioParam() override { return {}; }
  void WriteAudioParam(const zvmodels::AudioParamObj&) override {}
  void enableVideoDevices(bool) override {}
  int64_t checkNetState() override { return 5; }
  bool audioAuthorizationCheck() override { return true; }
  // Counts the list at each call, giving 1 before Fill and 5 after it, unlike the constant count
  // in Room().
  int32_t participantsCount() override {
    std::vector<RoomUserInfoObj> users;
    m_.adaptor().getUserList(&users);
    return static_cast<int32_t>(users.size());
  }
  void OnSysMsg(const std::string&) override {}
  RoomWndStateObj MainframeWndState() override { return m_.MainframeWndState(); }
  void meetingRoomWndStateChanged(const RoomWndStateObj& state) override { m_.meetingRoomWndStateChanged(state); }
  void resetVncSession() override {}
  // Any key other than HotLine is answered with an empty string.
  std::string readOemInfo(const std::string& key) override { return key == "HotLine" ? kFixtureHotLine : ""; }
  void openURL(const std::string&) override {}

 private:
  Meeting& m_;
};

// ---------------------------------------------------------------- the panels' joins

class StatusPanel : public zvframe::DVNZVViewStatusBarCtrl {
 public:
  // The controller receives raw addresses: of meeting_, which is a member here, and of the Meeting
  // and its clock, which the caller must keep alive. meeting_ is declared before ctrl_ so that it
  // exists first and goes last.
  explicit StatusPanel(Meeting& m) : meeting_(m) {
    zvmeeting::DVNZVViewStatusBarCtrl::Deps d;
    d.meeting = &meeting_;
    d.sound = &m;
    d.makeAudioDevice = [] { return MakeQuietAudioDevice(); };
    d.clock = &m.still();
    d.text = &Text;
    ctrl_ = std::make_unique<zvmeeting::DVNZVViewStatusBarCtrl>(std::move(d));
    widget_ = std::make_unique<zvmeeting::StatusBarWidget>(ctrl_.get());
  }
  // The widget was built on the controller's raw pointer, so it has to go first.
  ~StatusPanel() override {
    widget_.reset();
    ctrl_.reset();
  }
  QWidget* view() override { return widget_.get(); }
  void languageChanged() override { ctrl_->languageChanged(); }
  // The record passed in is dropped; the controller can ask meeting_ for the local user, whose
  // record comes from the shared list.
  void OnUserUpdateInfo(const RoomUserInfoObj&) override { ctrl_->OnUserUpdateInfo(); }
  void updateInlineCount() override { ctrl_->updateInlineCount(); }
  void setWndState(const RoomWndStateObj& state) override { ctrl_->setWndState(state); }
  void initStatusBar() override { ctrl_->initStatusBar(); }
  void destroy() override { ctrl_->destroy(); }

 private:
  StatusMeeting meeting_;
  std::unique_ptr<zvmeeting::DVNZVViewStatusBarCtrl> ctrl_;
  std::unique_ptr<zvmeeting::StatusBarWidget> widget_;
};

// The meeting data the window reads, from the same user list.
class Data : public zvframe::MeetingData {
 public:
  // Holds a share of the meeting, unlike the panels, which are given references and raw pointers.
  explicit Data(std::shared_ptr<Meeting> m) : m_(std::move(m)) {}
  uint64_t getLocalUserID() override { return kLocal; }
  bool getLocalUser(RoomUserInfoObj* u) override { return m_->adaptor().getLocalUser(u); }
  bool getUser(uint64_t id, RoomUserInfoObj* u) override { return m_->adaptor().getUser(id, u); }
  bool hasDataUser() override { return m_->adaptor().hasDataUser(); }
  bool modifyUser(uint64_t, const RoomUserInfoObj&) override { return true; }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* r) override { return m_->getCurrentRoomInfo(r); }
  void getLoginParamFromCache(zvmodels::LoginParamObj*) override {}
  // Resets the whole structure before filling it, so nothing the caller left there survives. Video
  // and mode come from the setup and must agree with the capture device count below.
  bool ReadClientConfig(zvmodels::ClientConfigObj* c) override {
    *c = zvmodels::ClientConfigObj();
    c->config.bEnableVideo = m_->setup().video ? 1 : 0;
    c->config.bEnableAudio = 1;
    c->config.bEnableChat = 1;
    c->nInitWndMode = m_->setup().mode;
    return true;
  }
  bool WriteAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool applyAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  // Reports that there are no stored video settings and leaves the output untouched.
  bool ReadVideoParam(zvmodels::VideoParamObj*, uint8_t) override { return false; }
  void initVideoParam() override {}
  int64_t captureDeviceCount() override { return m_->setup().video ? 1 : 0; }

 private:
  std::shared_ptr<Meeting> m_;
};

// Sets the fields the shape types have in common and returns the concrete type rather than a base,
// so the caller can still set what belongs to one type, such as a fill or a text, before drawing
// it.
template <class T>
std::shared_ptr<T> Shape(uint32_t id, std::vector<wbui::WBPoint> points, wbui::WBColor colour, uint8_t width) {
  auto shape = std::make_shared<T>();
  shape->m_id = id;
  shape->m_point = std::move(points);
  shape->m_point_color = colour;
  shape->m_point_width = width;
  return shape;
}

// Needs a bound window and does nothing without one. People come first, then chat, then the board,
// and last the cameras, because messages refer to senders by id and the tiles have to exist before
// they can finish loading.
void Meeting::Fill() {
  DVNZVWndMainFrameCtrl* frame = Frame();
  if (!frame) return;
  filled_ = std::chrono::steady_clock::now();
  // The others, as the room announces them: bob presents when alice does
  // not, carol listens, a participant on a mobile with a Chinese name,
  // dave without his camera.
  const bool aliceHasData = setup_.data == 2;
  // Data state 2 is held by one person at a time. With setup.data 2 alice has it and bob gets 0;
  // with setup.data 0 bob gets 2.
  Add(2, "bob", 2, 2, aliceHasData ? 0 : 2, 1, true);
  Add(3, "carol", 1, 0, 0, 1, false);
  Add(4, "\xE5\xBC\xA0\xE4\xBC\x9F", 2, 1, 0, 3, true);
  Add(5, "dave", 2, 0, 0, 1, false);
  // Announced in a second pass, when all four records are in the list, so a handler that looks up
  // anyone while the first person enters finds the full meeting. Alice is left out, being the
  // local user.
  for (uint64_t id = 2; id <= 5; ++id) frame->OnUserEnter(Obj(id));
  // The same condition that put alice's channel in state 2 in the constructor, so the announcement
  // agrees with her record.
  if (setup_.video && setup_.right >= 2) frame->OnUserVideoState(kLocal, 2, 0);

  // One object is reused for three lines. The first two leave the destination at its default; the
  // third sets it to alice, making it a line addressed to her. A public line added after that one
  // would have to reset the destination.
  zvmodels::ChatMsgInfoObj message;
  message.src_user_id = 2;
  message.msg = "Good morning, everyone!";
  frame->OnChatMsg(message);
  message.src_user_id = 4;
  message.msg = "\xE6\x97\xA9\xE4\xB8\x8A\xE5\xA5\xBD\xEF\xBC\x81";
  frame->OnChatMsg(message);
  message.src_user_id = 3;
  message.dst_user_id = kLocal;
  message.msg = "Can you share the slides with me afterwards?";
  frame->OnChatMsg(message);

  // The whiteboard the presenter opened, as the board list hands it over.
  if (dataArea_ && dataArea_->boards() && dataArea_->boards()->addWBBlock) {
    // The board callbacks are tested before use, so a data area without a board list simply gets
    // no drawing.
    auto* board = new wbui::DVNZVViewWhiteBoardItemCtrl;
    board->setItemWithWBID(kBoardID, {800, 500}, 2, 1, 100, "", 0, nullptr, {});
    // Looked up now, so the language must be set before Fill. The same string is passed to
    // addWBBlock below, which keeps the board and its tab under one name.
    board->name = Text("meetingDataArea_TabBarItem_WhiteBoard") + "1";
    board->initItemCtrlView();
    // The four shapes carry the ids 1 to 4; a new one needs an id of its own.
    auto box = Shape<wbui::WBRectGraphics>(1, wbui::WBPageItemView::pointsArrWithRect({60, 60, 220, 140}),
                                           {0, 0, 0, 1}, 2);
    // Fill settings go on before onDraw, as do the text and font further down, so the shape is
    // complete when the board receives it.
    box->m_fill_mode = wbui::kFillOutlineAndFill;
    box->m_brush_color = {0.1, 0.3, 0.9, 1};
    board->onDraw(box, 1);
    board->onDraw(Shape<wbui::WBEllipseGraphics>(2, wbui::WBPageItemView::pointsArrWithRect({360, 70, 240, 130}),
                                                {0.1, 0.6, 0.2, 1}, 4),
                  1);
    board->onDraw(Shape<wbui::WBPencilGraphics>(3, {{80, 320}, {140, 270}, {200, 330}, {260, 275}, {320, 325}},
                                                {0.9, 0.1, 0.1, 1}, 5),
                  1);
    auto text = Shape<wbui::WBTextGraphics>(4, wbui::WBPageItemView::pointsArrWithRect({360, 300, 400, 60}),
                                            {0, 0, 0, 1}, 1);
    text->m_text = "Q3 plan \xE8\xAE\xA1\xE5\x88\x92";
    text->m_text_font = wbui::WBFont{"DejaVu Sans", 24};
    board->onDraw(text, 1);
    dataArea_->boards()->addWBBlock(board, kBoardID, board->name, 1);
    // Activation goes by id, so the board has to be added first.
    if (dataArea_->boards()->activeWBBlock) dataArea_->boards()->activeWBBlock(kBoardID);
  }

  // Every camera's first picture arrived.
  media_.FireAll();
  if (video_) {
    for (const auto& tile : video_->ctrl().videoItems()) {
      // User id 0 marks a tile with nobody in it, which has no video to complete.
      if (tile->userID == 0) continue;
      tile->completeLoadingVideo();
    }
    // Once after the loop, so that the widget picks up the finished state of all the tiles
    // together.
    video_->syncTiles();
  }
}

// The whiteboard's tab is selected after a delay of the data area's own; a
// layout that shows no data area never selects it.
bool Meeting::Ready() {
  // A crowd entering at once rebuilds the participant list once, a moment
  // later: a picture taken before that shows only the first to enter.
  if (people_ && !people_->lists().canReloadData()) return false;
  if (dataArea_ && dataArea_->selectedItemType() == 1) return true;
  // The way out for layouts without a data area: true once more than three seconds have passed
  // since Fill. At 2.9 seconds the answer is still no.
  return std::chrono::steady_clock::now() - filled_ > std::chrono::seconds(3);
}

}  // namespace

// Makes the meeting, then the panels, then the two layouts that arrange them. Panels are bound to
// the meeting, or their raw pointers taken, before each is moved into its slot, since the local
// pointer is empty afterwards.
FixturePanels MakeFixturePanels(const MeetingSetup& setup) {
  auto m = std::make_shared<Meeting>(setup);
  FixturePanels out;
  out.meeting = m;
  out.data = std::make_unique<Data>(m);
  zvframe::MainFramePanels& p = out.panels;

  // The panels joined to the window as the program joins them.
  auto chat = std::make_unique<zvframe::ChatJoin>(std::make_unique<zvchat::DVNZVViewChatCtrl>(*m, m->timers()));
  auto video = std::make_unique<zvframe::VideoAreaJoin>(
      zvvideowall::VideoItemContext{m.get(), &m->media(), &m->named(), &m->still(), platform::MainRunLoop::Main()},
      m.get());
  m->BindVideo(video->widget());
  zvpeople::ParticipantHooks hooks;
  Meeting* raw = m.get();
  // Guarded because the participant list and the chat are owned separately: if the chat is deleted
  // first, the hook does nothing instead of calling into a dead object.
  QPointer<zvchat::DVNZVViewChatCtrl> chatView = chat->chat();
  hooks.chatWithUser = [chatView](const RoomUserInfoObj& user) {
    if (chatView) chatView->chatWithUser(user);
  };
  auto people = std::make_unique<zvpeople::DVNZVViewMeetingUserCtrl>(m->source(), *m, m->timers(), std::move(hooks));
  m->BindPeople(people.get());
  p.viewCtrl_MeetingUser = std::make_unique<zvframe::ParticipantJoin>(std::move(people), nullptr);
  p.viewCtrl_Chat = std::move(chat);
  // Taken before the move on the next line; both layouts below are given this one wall.
  zvvideowall::DVNZVViewVideoAreaWidget* wall = video->widget();
  p.viewCtrl_VideoArea = std::move(video);

  zvframe::DataAreaPanelEnv env;
  env.users = &m->dataUsers();
  // The data area has timers of its own, so its count-down setting does not reach the chat or the
  // participant list, which share the other set.
  env.timers = &m->dataTimers();
  // A function rather than a pointer, because Bind comes after this returns and a value taken now
  // would be null. It captures the raw meeting, which must outlive the panel.
  env.frame = [raw] { return raw->Frame(); };
  // No whiteboard component: the board is handed over as the board list
  // hands over one the room opened.
  env.boards = [](IMultiWhiteBoardNotify*) -> IWMultiWhiteBoard* { return nullptr; };
  // The work is queued on the main run loop rather than run in place, so its effects show only
  // after the loop has turned.
  env.postMain = [](std::function<void()> work) { platform::MainRunLoop::Main().Post(std::move(work)); };
  auto data = std::make_unique<zvframe::DataAreaPanel>(std::move(env));
  m->BindData(data.get());
  p.viewCtrl_MeetingDataArea = std::move(data);

  const auto frame = [raw] { return raw->Frame(); };
  // Both layouts are built from p, so the participant, chat, video and data panels must be in
  // their slots by now.
  p.viewCtrl_LayoutForLR = std::make_unique<zvframe::LeftRightJoin>(zvframe::CentrePanelsOf(p, wall, frame));
  p.viewCtrl_LayoutForLCR = std::make_unique<zvframe::LeftCentreRightJoin>(zvframe::CentrePanelsOf(p, wall, frame));
  p.viewCtrl_StatusBar = std::make_unique<StatusPanel>(*m);
  // The layout and settings windows are not in the pictures: the window's
  // own stand-ins.
  zvframe::FillPlaceholderPanels(&p);
  return out;
}

std::unique_ptr<zvmeeting::StatusBarAudioDevice> MakeQuietAudioDevice() {
  class Quiet : public zvmeeting::StatusBarAudioDevice {
   public:
    void setCapVolume(int32_t) override {}
    void setPlayVolume(int32_t) override {}
    void setCapMute(bool) override {}
    void setPlayMute(bool) override {}
  };
  return std::make_unique<Quiet>();
}

std::unique_ptr<zvframe::MeetingRoomCommands> MakeNoCommands() {
  class NoCommands : public zvframe::MeetingRoomCommands {
   public:
    void ReqChairRight(bool, const std::string&) override {}
    void UserDataState(uint64_t, uint8_t) override {}
    void UserAudioState(uint64_t, uint8_t, uint8_t) override {}
    void UserVideoState(uint64_t, uint8_t, uint8_t) override {}
    void UserVNCState(uint64_t, uint8_t) override {}
    void OnWndState(const zvmodels::RoomWndStateObj&, bool, bool) override {}
    void exitMeetingRoom() override {}
    void resetMeetingRoom() override {}
    // The one command here that has to answer; the same id each time keeps the poll's pictures
    // alike.
    uint64_t voteID() override { return 1; }
  };
  return std::make_unique<NoCommands>();
}

}  // namespace screenshots
