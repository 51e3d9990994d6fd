/*
 * Builds the meeting window's data area by joining the data area controller to the whiteboard
 * list, the poll manager and the share tabs, then forwards the window's calls to that controller.
 * Items travel upward: BoardsJoin and PollsJoin wrap a board or poll in a tab item, have its
 * widget attached, and hand the tab to the controller's callbacks. Commands travel downward
 * through the same joins, while FrameSide looks the window up afresh whenever it is asked. The
 * controller takes ownership of both joins during construction; Parts keeps plain pointers to
 * them, which destroy() clears. For a running meeting, MakeRoomDataArea builds the sources the
 * panel borrows before the panel itself.
 */
#include "app/ui/meeting/assembly/data_area_panel.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/convert/remote_file_convert_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/share/vnc_share_room.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/assembly/room_share_ports.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/share/media_share_ctrl.h"
#include "app/ui/meeting/share/share_widgets.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"
#include "app/ui/polls/vote_item_widgets.h"
#include "app/ui/whiteboard/marktool/mark_tool_window.h"
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"

namespace zvframe {

using zvmeeting::DataItemKind;
using zvmeeting::ZVViewMeetingDataItemCtrl;
using Item = std::shared_ptr<ZVViewMeetingDataItemCtrl>;

namespace {

std::string PanelText(const std::string& key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(key)).toStdString();
}

// ---------------------------------------------------------------- users

}  // namespace

// The manager fills a local object through the pointer, and that object is returned only when the
// call reports success. A null manager and a failed look-up both give nullopt, so callers can't
// tell them apart.
std::optional<zvmodels::RoomUserInfoObj> UserMgrDataAreaUsers::getLocalUser() {
  zvmodels::RoomUserInfoObj user;
  if (users_ == nullptr || !users_->getLocalUser(&user)) return std::nullopt;
  return user;
}

std::optional<zvmodels::RoomUserInfoObj> UserMgrDataAreaUsers::getUser(uint64_t id) {
  zvmodels::RoomUserInfoObj user;
  if (users_ == nullptr || !users_->getUser(id, &user)) return std::nullopt;
  return user;
}

// Zero stands for "no manager" here, whereas getLocalUser() reports the same case as nullopt.
uint64_t UserMgrDataAreaUsers::getLocalUserID() { return users_ ? users_->getLocalUserID() : 0; }

namespace {

// ---------------------------------------------------------------- window

// The meeting window as the data area and the poll manager use it; an
// unbound or finished window answers an empty state and takes nothing.
class FrameSide : public zvmeeting::DataAreaMainFrame, public zvpolls::VoteWindowHost {
 public:
  FrameSide(std::function<DVNZVWndMainFrameCtrl*()> frame, zvmeeting::DataAreaUsers* users)
      : frame_(std::move(frame)), users_(users) {}

  // Asks the supplier on every call instead of keeping the pointer, because the window can be
  // bound after this object is made and destroyed before it. An empty supplier, a null window and
  // a window marked destroyed all come back as null, so the methods below need a single check.
  DVNZVWndMainFrameCtrl* Frame() const {
    DVNZVWndMainFrameCtrl* f = frame_ ? frame_() : nullptr;
    return f && !f->destroyed() ? f : nullptr;
  }

  // Copies the window's state into a local object, so the caller holds a value that doesn't depend
  // on the window living on.
  zvmodels::RoomWndStateObj MainframeWndState() override {
    zvmodels::RoomWndStateObj state;
    if (auto* f = Frame()) state.copy(f->MainframeWndState());
    return state;
  }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = Frame()) f->meetingRoomWndStateChanged(state);
  }
  void onWndStateChanged(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = Frame()) f->onWndStateChanged(state);
  }
  // Goes straight to the layout-set panel rather than through the window, and does nothing while
  // that panel isn't there. The poll manager's setWndState() ends here too.
  void layoutSetWndState(const zvmodels::RoomWndStateObj& state) override {
    if (auto* f = Frame(); f && f->panels().wndCtrl_LayoutSet) f->panels().wndCtrl_LayoutSet->setWndState(state);
  }
  void sheetMsg(const std::string& text) override {
    if (auto* f = Frame()) f->sheetMsg(text);
  }
  // Two routes for one text: a sheet goes through the window itself, an alert with an Ok button
  // goes through the window's view. Without a view the alert is dropped, although a sheet would
  // still be passed on.
  void showDataAreaAlert(const std::string& text, bool as_sheet) override {
    DVNZVWndMainFrameCtrl* f = Frame();
    if (!f) return;
    if (as_sheet) {
      f->sheetMsg(text);
    } else if (f->view()) {
      f->view()->alertSheet(text, PanelText("mainframeWnd_btn_Ok"));
    }
  }
  void stopVncHost(uint64_t user, bool isVirtual) override {
    if (auto* f = Frame()) f->stopVncHost(user, isVirtual);
  }
  void CloseVote(uint64_t localUser, uint64_t voteID) override {
    if (auto* room = Room()) room->CloseVote(localUser, voteID);
  }
  // closeMarkTool is filled in at the very end of the DataAreaPanel constructor, since the
  // palette's tool comes from the board list; calls before that do nothing.
  void closeMarkToolWindow() override { if (closeMarkTool) closeMarkTool(); }

  // VoteWindowHost
  uint64_t getLocalUserID() override { return users_ ? users_->getLocalUserID() : 0; }
  void setWndState(const zvmodels::RoomWndStateObj& state) override { layoutSetWndState(state); }

  // Returns null when there is no live window. The result is meant for immediate use, as
  // FrameVoteCommands does, and not for keeping: the next call may find another window or none.
  zvadaptors::MeetingRoomStateAdaptor* Room() const {
    DVNZVWndMainFrameCtrl* f = Frame();
    return f ? MeetingRoomAdaptorOf(f->meetingRoomActionAdaptor()) : nullptr;
  }

  std::function<void()> closeMarkTool;

 private:
  std::function<DVNZVWndMainFrameCtrl*()> frame_;
  zvmeeting::DataAreaUsers* users_;
};

// The polls' commands through the room adaptor of the bound window; false
// while there is none.
class FrameVoteCommands : public zvpolls::VoteCommands {
 public:
  // Borrows the side. In Parts the side is declared before this object, so it is destroyed after
  // it.
  explicit FrameVoteCommands(FrameSide* side) : side_(side) {}
  bool StartVote(uint64_t src, const std::vector<uint64_t>& voters, const zvmodels::VoteInfoObj& info) override {
    auto* room = side_->Room();
    // A MeetingVoteCommands is made for this one call around the room just found, so no command
    // object is left holding a room that has gone. The && means it is never built on a null room.
    // The three commands below work the same way.
    return room && zvpolls::MeetingVoteCommands(room).StartVote(src, voters, info);
  }
  bool VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                  const std::vector<zvmodels::VoteResultItemObj>& result) override {
    auto* room = side_->Room();
    return room && zvpolls::MeetingVoteCommands(room).VoteResult(src, dst, voteId, giveUp, result);
  }
  bool StopVote(uint64_t creator, uint64_t voteId) override {
    auto* room = side_->Room();
    return room && zvpolls::MeetingVoteCommands(room).StopVote(creator, voteId);
  }
  bool CloseVote(uint64_t src, uint64_t voteId) override {
    auto* room = side_->Room();
    return room && zvpolls::MeetingVoteCommands(room).CloseVote(src, voteId);
  }

 private:
  FrameSide* side_;
};

// Places an item's widget in the area's lower region.
using Attach = std::function<void(const Item&, QWidget*)>;

// An item whose widget follows the area's placement.
template <typename Base>
class Placed : public Base {
 protected:
  // Held as a QPointer, so it turns null by itself when Qt deletes the widget, for instance along
  // with its parent; onViewPlacement() then has nothing to show or hide.
  void Follow(QWidget* view) { view_ = view; }
  void onViewPlacement() override {
    if (view_) view_->setVisible(this->viewVisible());
  }
  QPointer<QWidget> view_;
};

// ---------------------------------------------------------------- media share

// A media-share tab whose view goes with it. The area only hides the view
// of an item it drops, and that view reads its item: left behind, it would
// read freed memory the next time it is laid out or shown.
class MediaShareTab : public zvmeeting::DVNZVViewMediaShareCtrl {
 public:
  using DVNZVViewMediaShareCtrl::DVNZVViewMediaShareCtrl;
  // If the widget tree already deleted the view, the QPointer is null and the delete does nothing.
  // That makes both orders of destruction valid, view first or tab first.
  ~MediaShareTab() override { delete view_.data(); }
  void Follow(QWidget* view) { view_ = view; }

 private:
  QPointer<QWidget> view_;
};

// ---------------------------------------------------------------- boards

// One whiteboard tab: the board list's item seen by the data area.
class BoardTab : public Placed<ZVViewMeetingDataItemCtrl> {
 public:
  // Copies the board's identity at creation, so the data area can still match the tab by id or
  // file after the board is gone. The board must not be null, since its fields are read here
  // unchecked; BoardsJoin tests for that before making a tab.
  BoardTab(wbui::DVNZVViewWhiteBoardItemCtrl* board, uint32_t id) : board_(board) {
    itemType = static_cast<int32_t>(DataItemKind::kWhiteBoard);
    int_UserData = id;
    fileID = board->fileID;
    fileGuid = board->fileGuid;
    name = board->name;
    Follow(board);
  }
  void viewDidResize() override {
    if (board_) board_->viewDidResize();
  }
  void onItemClosed() override {
    if (board_) board_->onItemClosed();
  }
  void languageChanged() override {
    if (board_) board_->languageChanged();
  }
  void setPageButtonEnabled(bool enabled) override {
    if (board_) board_->pageButtonEnableByAuthority(enabled);
  }
  void resetWBTopLeft() override {
    if (board_ && board_->containerView()) board_->containerView()->autoScrollToTopLeft();
  }
  bool fileConverting() const override { return board_ && board_->fileConverting; }
  wbui::DVNZVViewWhiteBoardItemCtrl* board() const { return board_; }

 private:
  // The tab doesn't own the board. Once the board widget is deleted this becomes null, and the
  // calls above turn into no-ops, with fileConverting() answering false.
  QPointer<wbui::DVNZVViewWhiteBoardItemCtrl> board_;
};

// Sits between the data area and the board list: commands pass down unchanged or with ids narrowed
// to 32 bits, and the list's events come back through the blocks installed by setCallbacks().
class BoardsJoin : public zvmeeting::WhiteBoardController {
 public:
  BoardsJoin(std::shared_ptr<wbui::MutiWBCtrl> boards, Attach attach)
      : boards_(std::move(boards)), attach_(std::move(attach)) {}
  // The board list may outlive this join (work it posted, its owner's
  // reference): its blocks must not reach back here.
  ~BoardsJoin() override {
    boards_->addWBBlock = nullptr;
    boards_->activeWBBlock = nullptr;
    boards_->closeWBBlock = nullptr;
    boards_->retagTabBlock = nullptr;
  }

  void setCallbacks(Callbacks callbacks) override {
    callbacks_ = std::move(callbacks);
    // The blocks capture this object, which is why the destructor empties them. They are installed
    // once here and read callbacks_ at the time of the event, so an unset callback is skipped.
    boards_->addWBBlock = [this](wbui::DVNZVViewWhiteBoardItemCtrl* board, uint32_t id, const std::string& title,
                                 int32_t type) {
      if (board == nullptr) return;
      auto tab = std::make_shared<BoardTab>(board, id);
      tabs_.push_back(tab);
      // The widget is attached before the area hears of the tab, so that it has its place by the
      // time the callback may select or show it. The local shared pointer keeps the tab alive
      // until then, as tabs_ holds it weakly.
      attach_(tab, board);
      if (callbacks_.addWBBlock) callbacks_.addWBBlock(tab, id, title, type);
    };
    boards_->activeWBBlock = [this](uint32_t id) {
      if (callbacks_.activeWBBlock) callbacks_.activeWBBlock(id);
    };
    boards_->closeWBBlock = [this](uint32_t id) {
      if (callbacks_.closeWBBlock) callbacks_.closeWBBlock(id);
    };
    // A local document's tab, keyed by its upload, becomes its board's.
    boards_->retagTabBlock = [this](uint64_t from, uint64_t to) {
      for (auto& weak : tabs_)
        if (auto tab = weak.lock(); tab && tab->int_UserData == from) tab->int_UserData = to;
    };
  }
  void destroy() override { boards_->destroy(); }
  void languageChanged() override { boards_->languageChanged(); }
  void activeWB(uint32_t id) override { boards_->activeWB(id); }
  void cancelFileConvert(uint32_t fileID) override { boards_->cancelFileConvert(fileID); }
  zvmeeting::WBCommandError newWB() override { return Error(boards_->newWB()); }
  zvmeeting::WBCommandError convertWithFilePath(const std::string& path) override {
    return Error(boards_->convertWithFilePath(path));
  }
  zvmeeting::WBCommandError newPictureWithFilePath(const std::string& path) override {
    return Error(boards_->newPictureWithFilePath(path));
  }
  zvmeeting::WBCommandError newDocumentWithFileListObj(const zvmodels::FileListItemObj& file,
                                                       bool isLocalDocConvert) override {
    return Error(boards_->newDocumentWithFileListObj(file, isLocalDocConvert));
  }
  void closeWB(uint64_t id) override {
    // The board list's ids are 32 bits wide. A plain cast would turn 4294967298 into 2 and close
    // an unrelated board, so an id that doesn't fit is ignored.
    if (id <= UINT32_MAX) boards_->closeWB(static_cast<uint32_t>(id));
  }
  void updateWBAccessMode() override { boards_->updateWBAccessMode(); }
  void setWBColor(uint32_t id, int32_t color) override { boards_->setWBColor(id, color); }
  void setWBScale(uint32_t id, int32_t zoom) override { boards_->setWBScale(id, zoom); }
  void setWBCurPage(uint32_t id, int32_t page) override { boards_->setWBCurPage(id, page); }
  int64_t getWBHeight() override { return boards_->getWBHeight(); }
  void OnUserWBMarkState(uint64_t user, uint8_t state) override {
    // Same narrowing rule as closeWB(): a user id above 32 bits is dropped, since its low half
    // could match another participant.
    if (user <= UINT32_MAX) boards_->OnUserWBMarkState(static_cast<uint32_t>(user), state);
  }

  wbui::MutiWBCtrl* boards() const { return boards_.get(); }

 private:
  // Translates the board list's result for the data area: no error stays nullopt, and an error is
  // reduced to its text. An error with empty text still counts as an error, because the optional
  // is set.
  static zvmeeting::WBCommandError Error(const std::optional<wbui::WBError>& error) {
    if (!error) return std::nullopt;
    return error->errorInfo.toStdString();
  }

  std::shared_ptr<wbui::MutiWBCtrl> boards_;
  Attach attach_;
  Callbacks callbacks_;
  // Weak, so this list never keeps a tab alive after the data area drops it. Its use is finding
  // the tab to rename in retagTabBlock.
  std::vector<std::weak_ptr<BoardTab>> tabs_;
};

// ---------------------------------------------------------------- polls

// One poll tab: the manager's item seen by the data area. The manager owns
// the item; the tab forgets it the moment the manager lets it go.
class PollTab : public Placed<ZVViewMeetingDataItemCtrl> {
 public:
  // Reads the poll's id, name and view unchecked, so the poll must not be null; TabOf() returns
  // early for a null one.
  explicit PollTab(zvpolls::VoteDataItem* poll) : poll_(poll) {
    itemType = static_cast<int32_t>(DataItemKind::kVote);
    int_UserData = poll->int_UserData();
    name = poll->name();
    Follow(poll->view());
  }
  bool isEditingVote() const override { return poll_ && poll_->isEditor(); }
  void closeUserListWindow() override {
    // The cast is valid only for editor items, so isEditor() has to be tested first. An answering
    // poll has no such window to close here.
    if (poll_ && poll_->isEditor()) static_cast<zvpolls::VoteEditorItem*>(poll_)->closeUserListWindow();
  }
  void onItemClosed() override {
    if (poll_) poll_->onItemClosed();
  }
  // Null after forget(), which removeVoteItem() uses to tell that the manager has already let the
  // poll go.
  zvpolls::VoteDataItem* poll() const { return poll_; }
  void forget() { poll_ = nullptr; }

 private:
  // A plain pointer that doesn't notice the poll being deleted. It stays valid because Forget()
  // clears it before or while the manager releases the item; a new path that releases polls must
  // do the same.
  zvpolls::VoteDataItem* poll_;
};

// Joins the poll manager to two interfaces: the data area's, which deals in tabs, and the
// window's, which deals in room events. The tabs_ map turns the manager's poll pointers into the
// tabs the area knows.
class PollsJoin : public zvmeeting::VoteManager, public MultipleVoteManage {
 public:
  PollsJoin(zvpolls::VoteCommands* commands, platform::OneShotTimers* clock, zvpolls::VoteUsersSource* users,
            zvpolls::VoteWindowHost* host, Attach attach)
      : factory_(commands, clock, users), polls_(&factory_, host), attach_(std::move(attach)) {
    // A poll started in the local editor is led from the factory back into the manager. This is
    // set in the body because both members must exist by then.
    factory_.setLocalStart([this](const zvpolls::LocalStartVoteInfo& start) { polls_.localStartVote(start); });
  }

  // zvmeeting::VoteManager
  void setCallbacks(Callbacks callbacks) override {
    callbacks_ = std::move(callbacks);
    polls_.defineVoteUICallbacks(
        [this](zvpolls::VoteDataItem* poll, uint64_t id, const std::string& name) {
          // TabOf() runs only when a callback is there, so no tab is made and no widget attached
          // if nobody would take it.
          if (callbacks_.createVote) callbacks_.createVote(TabOf(poll), id, name);
        },
        [this](zvpolls::VoteDataItem* previous, zvpolls::VoteAnswerItem* poll, uint64_t id, bool local,
               const std::string& name) {
          // Must come before Forget(), which erases the map entry this looks up. The shared
          // pointer also keeps the old tab alive through the callback, so the area can put the new
          // tab in its place.
          Item before = previous ? Find(previous) : nullptr;
          // The manager lets the editor go once its answering view is in.
          Forget(previous);
          if (callbacks_.startVote) callbacks_.startVote(before, TabOf(poll), id, local, name);
        },
        [this](zvpolls::VoteDataItem* poll, uint64_t id) {
          // The tab is fetched first, then cut off from the poll, then reported. During the
          // callback the tab is still a valid object but no longer reaches the poll. A poll
          // without a live tab is forgotten without telling the area.
          Item tab = Find(poll);
          Forget(poll);
          if (tab && callbacks_.closeVote) callbacks_.closeVote(tab, id);
        });
  }
  // The way down, when the area drops a poll tab. Null items, items of another kind and tabs whose
  // poll has already gone are ignored, since the cast or poll() gives null.
  void removeVoteItem(const Item& item) override {
    auto* tab = dynamic_cast<PollTab*>(item.get());
    if (!tab || !tab->poll()) return;
    // Saved in a local because Forget() clears the tab's own pointer.
    zvpolls::VoteDataItem* poll = tab->poll();
    // Forgetting comes before removal: once removeItem() has run the poll may be gone, and the tab
    // would be left with a dangling pointer. It also means that a close event raised during the
    // removal finds no tab and isn't sent back to the area.
    Forget(poll);
    polls_.removeItem(poll);
  }
  void OnUserDataState(uint64_t user, uint8_t state) override { polls_.OnUserDataState(user, state); }

  // zvframe::MultipleVoteManage
  std::optional<std::string> createNewVote(uint64_t voteId) override {
    // A value means the manager refused and carries the text to show; nullopt means the poll was
    // accepted.
    if (auto refused = polls_.createNewVote(voteId)) return refused->toStdString();
    return std::nullopt;
  }
  void OnStartVote(uint64_t src, const zvmodels::VoteInfoObj& info) override { polls_.OnStartVote(src, info); }
  void OnStopVote(uint64_t src, uint64_t id) override { polls_.OnStopVote(src, id); }
  void OnCloseVote(uint64_t src, uint64_t id) override { polls_.OnCloseVote(src, id); }
  void OnBrdVoteResult(uint64_t src, const zvmodels::VoteInfoObj& info) override { polls_.OnBrdVoteResult(src, info); }
  void OnVoteResult(uint64_t voter, uint64_t id, bool giveUp,
                    const std::vector<zvmodels::VoteResultItemObj>& result) override {
    polls_.OnVoteResult(voter, id, giveUp, result);
  }

  zvpolls::MultipleVoteManage& polls() { return polls_; }

 private:
  // Null for an unknown poll and also for a known one whose tab the area has released.
  Item Find(zvpolls::VoteDataItem* poll) {
    auto it = tabs_.find(poll);
    return it == tabs_.end() ? nullptr : it->second.lock();
  }
  // One poll keeps one tab: a live tab is reused, and a widget is attached only when a tab is
  // first made. If the old tab has expired, a new one overwrites its map entry. The caller must
  // hold the result, since the map keeps just a weak reference.
  Item TabOf(zvpolls::VoteDataItem* poll) {
    if (poll == nullptr) return nullptr;
    if (Item found = Find(poll)) return found;
    auto tab = std::make_shared<PollTab>(poll);
    tabs_[poll] = tab;
    attach_(tab, poll->view());
    return tab;
  }
  // Clears the tab's pointer and drops the entry together. The entry must not outlast the poll,
  // because a later poll could be allocated at the same address and be taken for the old one.
  // Calling it again for the same poll does nothing.
  void Forget(zvpolls::VoteDataItem* poll) {
    auto it = tabs_.find(poll);
    if (it == tabs_.end()) return;
    if (auto tab = it->second.lock()) tab->forget();
    tabs_.erase(it);
  }

  // Declared before polls_, which receives its address, so it is built first and destroyed last.
  zvpolls::WidgetVoteItemFactory factory_;
  zvpolls::MultipleVoteManage polls_;
  Attach attach_;
  Callbacks callbacks_;
  std::map<zvpolls::VoteDataItem*, std::weak_ptr<PollTab>> tabs_;
};

}  // namespace

// ---------------------------------------------------------------- panel

struct DataAreaPanel::Parts {
  // The member order matters here. The side is first, so it outlives the commands that borrow it.
  // The destructor of DataAreaPanel releases the area before Parts goes, because the area and the
  // poll manager also borrow the side.
  std::unique_ptr<FrameSide> side;
  std::unique_ptr<FrameVoteCommands> commands;
  // This pointer and the next one only observe: the objects belong to the area's dependencies.
  // They are set before ownership is moved away and cleared in destroy().
  BoardsJoin* boards = nullptr;
  PollsJoin* polls = nullptr;
  // A shared reference beside the one in BoardsJoin, so the list, and the tool the palette is
  // built on, remain after the area has dropped its controllers.
  std::shared_ptr<wbui::MutiWBCtrl> boardList;
  // The mark tool's palette over the whiteboard area (after the board list:
  // it goes first).
  std::unique_ptr<wbui::DVNZVMarkToolWindow> markTool;
  // Set once the widget exists; items made before are placed then.
  std::function<void(const Item&, QWidget*)> attach;
};

// Works in a fixed order: the side and the commands, the board list, both joins, the area, its
// widget, then the palette. Each step takes pointers to earlier ones. Parts lives on the heap and
// the panel can't be copied, so the lambdas may capture p and this directly.
DataAreaPanel::DataAreaPanel(DataAreaPanelEnv env) : env_(std::move(env)), parts_(std::make_unique<Parts>()) {
  Parts* p = parts_.get();
  p->side = std::make_unique<FrameSide>(env_.frame, env_.users);
  // Commands supplied by the environment win; otherwise a set is made that finds the room through
  // the window at the time of each command.
  zvpolls::VoteCommands* commands = env_.voteCommands;
  if (commands == nullptr) {
    p->commands = std::make_unique<FrameVoteCommands>(p->side.get());
    commands = p->commands.get();
  }
  // The joins need an attach function before the widget exists, since the widget is built on the
  // area and the area on the joins. This wrapper breaks the circle by looking up p->attach when it
  // is called; while that is empty, it does nothing.
  Attach attach = [p](const Item& item, QWidget* view) {
    if (p->attach) p->attach(item, view);
  };

  p->boardList = env_.boards ? wbui::MutiWBCtrl::create(env_.boards) : wbui::MutiWBCtrl::create();
  // The converter gets the board list as a weak pointer. A shared one would let the list and its
  // converter keep each other alive.
  if (env_.documents) p->boardList->setDocumentConverter(env_.documents(p->boardList));
  zvmeeting::DataAreaUsers* users = env_.users;
  // Captures the users pointer by value rather than the panel, because the board list is shared
  // and may be asked after the panel is gone. The user is read afresh each time, so a change of
  // rights shows at the next question.
  p->boardList->localUserBlock = [users]() -> std::optional<wbui::WBLocalUser> {
    auto local = users ? users->getLocalUser() : std::nullopt;
    if (!local) return std::nullopt;
    return wbui::WBLocalUser{static_cast<uint32_t>(local->dwUserID), local->bDataState, local->bWBMarkState,
                             local->bUserRight};
  };
  // A saved document's board finds its entry in the room's documents.
  auto frame = env_.frame;
  p->boardList->findListItemWithGuidBlock = [frame](const std::string& guid) -> std::optional<zvmodels::FileListItemObj> {
    // This block holds its own copy of the supplier, so it doesn't touch the panel either. A
    // missing window, user panel or documents panel reads as "no such document".
    DVNZVWndMainFrameCtrl* f = frame ? frame() : nullptr;
    if (!f || f->destroyed() || !f->panels().viewCtrl_MeetingUser) return std::nullopt;
    // The user panel exposes its documents view through a general type; if it is some other
    // implementation, the cast gives null and the look-up finds nothing.
    auto* docs = dynamic_cast<DocumentsPanel*>(f->panels().viewCtrl_MeetingUser->documentsVC());
    return docs ? docs->findListItemWithGuid(guid) : std::nullopt;
  };
  auto boards = std::make_unique<BoardsJoin>(p->boardList, attach);
  // Taken before the unique pointer is moved into deps, after which the local one is empty.
  p->boards = boards.get();
  auto polls = std::make_unique<PollsJoin>(commands, env_.timers, env_.voteUsers, p->side.get(), attach);
  p->polls = polls.get();

  zvmeeting::DVNZVViewMeetingDataAreaCtrl::Deps deps;
  deps.mainframe = p->side.get();
  deps.users = env_.users;
  deps.wbCtrl = std::move(boards);
  deps.voteManager = std::move(polls);
  deps.sound = env_.sound;
  deps.clock = env_.timers;
  deps.post_main = env_.postMain;
  deps.text = [](const std::string& key) { return PanelText(key); };
  // Each share tab gets its widget as it is made.
  deps.makeVncItem = [this, p] {
    // Reads env_ when a tab is made, not now, so env_.viewer, env_.host and env_.postMain have to
    // be copied here and not moved: the next share tab needs them again.
    zvmeeting::DVNZVViewVNCCtrl::Deps d;
    d.viewer = env_.viewer;
    d.host = env_.host;
    d.post_main = env_.postMain;
    auto item = zvmeeting::DVNZVViewVNCCtrl::Create(std::move(d));
    auto* view = new zvmeeting::VncViewWidget(item);
    if (p->attach) p->attach(item, view);
    return item;
  };
  deps.makeMediaItem = [this, p] {
    // Asked once per tab, so tabs don't share a tile. Without a factory the tile is empty: its
    // port is null, and the view is left without a video widget.
    MediaShareTile tile = env_.mediaTile ? env_.mediaTile() : MediaShareTile{};
    auto item = std::make_shared<MediaShareTab>(env_.sound, tile.port);
    auto* view = new zvmeeting::MediaShareWidget(item.get());
    view->setObjectName(QStringLiteral("view_MediaShare"));
    if (tile.view != nullptr) view->setTile(tile.view);
    // Ties the view's life to the tab. The widget was given a plain pointer to the item, so it
    // must not outlast it.
    item->Follow(view);
    if (p->attach) p->attach(item, view);
    return item;
  };
  area_ = zvmeeting::DVNZVViewMeetingDataAreaCtrl::Create(std::move(deps));
  widget_ = std::make_unique<zvmeeting::DataAreaWidget>(area_.get());
  zvmeeting::DataAreaWidget* widget = widget_.get();
  // From here on attachments take effect. The lambda holds the widget as a plain pointer, which is
  // why the destructor empties p->attach before deleting the widget.
  p->attach = [widget](const Item& item, QWidget* view) { widget->attachView(item, view); };
  if (env_.hub) area_->observeNotices(*env_.hub);

  // The mark tool's palette: the board list shows it (once the local user
  // may mark and a board is open) and closes it through the tool; it goes
  // right of the chat pane, its top the whiteboard's height above the
  // status bar, and the area closes it when its last board goes.
  wbui::DVNZVMarkToolWhiteBoardCtrl* tool = p->boardList->markToolCtrl();
  p->markTool = std::make_unique<wbui::DVNZVMarkToolWindow>(tool);
  // The palette stays over the meeting window it serves, not over every
  // window on the screen.
  p->markTool->ownerWindowBlock = [area = QPointer<QWidget>(widget)]() -> QWidget* {
    // The palette belongs to Parts and is destroyed after the area's widget, so the widget is held
    // weakly here and a null owner is returned once it has gone.
    return area ? area->window() : nullptr;
  };
  wbui::MutiWBCtrl* boardList = p->boardList.get();
  // Works out the palette's surroundings each time it is asked, as panels, full-screen state and
  // the shown board change. It returns nullopt without a live window; parts that are missing or
  // hidden keep the placement's defaults.
  p->markTool->placementBlock = [frame, widget, boardList]() -> std::optional<wbui::WBPalettePlacement> {
    DVNZVWndMainFrameCtrl* f = frame ? frame() : nullptr;
    if (f == nullptr || f->destroyed()) return std::nullopt;
    // For a top-level window geometry() is in screen coordinates and leaves out the title bar and
    // border. The mapToGlobal() points below use the same coordinates, so the rectangles can be
    // compared.
    const QRect window = widget->window()->geometry();
    wbui::WBPalettePlacement placement;
    placement.mainFrame = {static_cast<double>(window.x()), static_cast<double>(window.y()),
                           static_cast<double>(window.width()), static_cast<double>(window.height())};
    if (QWidget* chat = f->panels().viewCtrl_Chat ? f->panels().viewCtrl_Chat->view() : nullptr)
      placement.chatWidth = chat->width();
    if (QWidget* bar = f->panels().viewCtrl_StatusBar ? f->panels().viewCtrl_StatusBar->view() : nullptr)
      placement.statusBarHeight = bar->height();
    placement.wbHeight = boardList->getWBHeight();
    placement.fullScreenData = f->isMainframeFullScreen();
    // The board's own area: the palette stays over it, not over the panels
    // beside it (the documents view's buttons, the chat).
    if (widget->isVisible()) {
      const QPoint area = widget->mapToGlobal(QPoint(0, 0));
      placement.dataArea = {static_cast<double>(area.x()), static_cast<double>(area.y()),
                            static_cast<double>(widget->width()), static_cast<double>(widget->height())};
    }
    // The shown board's controls stay uncovered. A board still on its way
    // (its tab is shown after a delay) will have its bar across the
    // area's foot.
    QWidget* shownBar = nullptr;
    QWidget* anyBar = nullptr;
    // One pass finds both candidates: the first bar that exists and the last one that is visible.
    // With bars A hidden, B visible and C hidden, anyBar is A and shownBar is B, and B is used.
    for (const auto& item : boardList->items()) {
      QWidget* bar = item ? item->view_Bar() : nullptr;
      if (bar != nullptr && anyBar == nullptr) anyBar = bar;
      if (bar != nullptr && bar->isVisible()) shownBar = bar;
    }
    if (shownBar != nullptr) {
      const QPoint at = shownBar->mapToGlobal(QPoint(0, 0));
      placement.boardControls = {static_cast<double>(at.x()), static_cast<double>(at.y()),
                                 static_cast<double>(shownBar->width()), static_cast<double>(shownBar->height())};
    } else if (anyBar != nullptr && widget->isVisible()) {
      // The bar isn't laid out yet, so its real height can't be trusted and the size hint stands
      // in for it. In an area 600 high with a hint of 40, the reserved strip starts at 560 and
      // runs the full width.
      const int height = anyBar->sizeHint().height();
      const QPoint at = widget->mapToGlobal(QPoint(0, widget->height() - height));
      placement.boardControls = {static_cast<double>(at.x()), static_cast<double>(at.y()),
                                 static_cast<double>(widget->width()), static_cast<double>(height)};
    }
    return placement;
  };
  p->markTool->followResizesOf(widget);
  // The tool comes from the board list, which Parts keeps, so the pointer stays usable for as long
  // as the side can be called through the area.
  p->side->closeMarkTool = [tool] { tool->closeWindow(); };
}

DataAreaPanel::~DataAreaPanel() {
  // The items' widgets go with the area's widget; the area first, so no
  // item outlives the controllers it reaches.
  if (area_) area_->destroy();
  // Items are no longer placed from here on, since the widget this function points to is deleted
  // on the next line.
  parts_->attach = nullptr;
  // The widget holds a plain pointer to the area, so it goes first. Parts is released after both,
  // when the members are destroyed.
  widget_.reset();
  area_.reset();
}

QWidget* DataAreaPanel::view() { return widget_.get(); }
// This and the forwards below use area_ unchecked. The constructor always sets it, and destroy()
// shuts the area down without releasing it, so the pointer holds until the destructor.
void DataAreaPanel::languageChanged() { area_->languageChanged(); }
void DataAreaPanel::OnUserVNCState(uint64_t user, uint8_t state) { area_->OnUserVNCState(user, state); }
void DataAreaPanel::OnUserVNCAudioState(uint64_t user, uint8_t id) { area_->OnUserVNCAudioState(user, id); }
void DataAreaPanel::OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state) {
  area_->OnUserMediaShare(user, audio, video, state);
}
void DataAreaPanel::OnUserWBMarkState(uint64_t user, uint8_t state) { area_->OnUserWBMarkState(user, state); }
void DataAreaPanel::OnUserDataState(uint64_t user, uint8_t state) { area_->OnUserDataState(user, state); }
void DataAreaPanel::closeUserVNC(uint64_t user) { area_->closeUserVNC(user); }
void DataAreaPanel::closeUserMediaShare(uint64_t user) { area_->closeUserMediaShare(user); }
void DataAreaPanel::resetVncSession() { area_->resetVncSession(); }
void DataAreaPanel::UpdateWBBtnPage(bool enabled) { area_->UpdateWBBtnPage(enabled); }
void DataAreaPanel::activeWB(uint64_t id) {
  // Ids are 64 bits at the window's side and 32 bits in the area. One that doesn't fit is ignored,
  // because cutting it down could activate a different board.
  if (id <= UINT32_MAX) area_->activeWB(static_cast<uint32_t>(id));
}
// The data area shows its own refusals (showDataAreaAlert); the window is
// told nothing more, so a refusal is shown once.
std::optional<std::string> DataAreaPanel::newWB() {
  area_->newWB();
  return std::nullopt;
}
std::optional<std::string> DataAreaPanel::newPictureWithFilePath(const std::string& path) {
  area_->newPictureWithFilePath(path);
  return std::nullopt;
}
std::optional<std::string> DataAreaPanel::convertWithFilePath(const std::string& path) {
  area_->convertWithFilePath(path);
  return std::nullopt;
}
void DataAreaPanel::UserVNCState(uint64_t user, uint8_t state) { area_->UserVNCState(user, state); }
void DataAreaPanel::setWndState(const RoomWndStateObj& state, bool newProtocol) {
  area_->setWndState(state, newProtocol);
}
void DataAreaPanel::viewDidResize() { area_->viewDidResize(); }
int32_t DataAreaPanel::getActiveDataType() { return static_cast<int32_t>(area_->getActiveDataType()); }
int32_t DataAreaPanel::selectedItemType() { return static_cast<int32_t>(area_->selectedItemType()); }
void DataAreaPanel::resetWBTopLeft() { area_->resetWBTopLeft(); }
// Translates the tab bar's blocks into the window's own type and returns the selected position.
// Blocks are appended, so entries already in the list stay. A null list is allowed when just the
// selection is wanted.
int32_t DataAreaPanel::getTabAreaDataBlockListAndSelectItemPos(BlockList* blocks) {
  std::vector<zvcontrols::TabDataBlock> tabs;
  const uint8_t selected = area_->viewCtrl_TabBar().getTabAreaDataBlockListAndSelectItemPos(tabs);
  if (blocks != nullptr) {
    for (const auto& tab : tabs) {
      auto block = std::make_shared<zvmodels::DataBlockObj>();
      block->pos = tab.pos;
      block->dataType = static_cast<int32_t>(tab.dataType);
      block->dataID = static_cast<uint64_t>(tab.dataID);
      blocks->push_back(std::move(block));
    }
  }
  return selected;
}
// Null after destroy(), so callers passing on room events must check it.
MultipleVoteManage* DataAreaPanel::voteManager() { return parts_->polls; }
void DataAreaPanel::destroy() {
  // The destructor calls the area's destroy() again if this ran before, so that call has to
  // tolerate being repeated.
  area_->destroy();
  // The area let its poll manager and board list go.
  parts_->polls = nullptr;
  parts_->boards = nullptr;
}

wbui::MutiWBCtrl* DataAreaPanel::boards() const { return parts_->boardList.get(); }
QWidget* DataAreaPanel::markToolWindow() const { return parts_->markTool.get(); }
// The manager from the poll library, whereas voteManager() gives the window's interface of the
// same join.
zvpolls::MultipleVoteManage* DataAreaPanel::polls() const { return parts_->polls ? &parts_->polls->polls() : nullptr; }

// ---------------------------------------------------------------- room

namespace {

// What the room's data area reads the meeting through; made before the
// panel that borrows it.
struct RoomSources {
  // With no meeting data, the user manager and the share room are null and the two user sources
  // wrap a null manager. Members are initialized in declaration order, so userMgr is ready when
  // users and voters take its plain pointer.
  explicit RoomSources(const RoomDataAreaEnv& env)
      : userMgr(env.data ? env.data->userMgr() : nullptr),
        users(userMgr.get()),
        voters(userMgr.get()),
        shareRoom(env.data ? std::make_unique<zvadaptors::ContainerShareRoom>(env.data->container()) : nullptr) {}
  // This shared reference keeps the manager alive for the plain pointers held by users and voters,
  // so it must stay declared before them.
  std::shared_ptr<zvadaptors::UserMgrAdaptor> userMgr;
  UserMgrDataAreaUsers users;
  zvpolls::UserMgrVoteUsers voters;
  std::unique_ptr<zvadaptors::ContainerShareRoom> shareRoom;
};

// A local document uploaded to the room's file server for conversion. The
// conversion component is made with the first document, once the room
// (and its file server) has long been entered, not with the window.
class RoomDocumentConverter : public wbui::WBDocumentConverter {
 public:
  RoomDocumentConverter(CConfDataContainer* data, platform::MainRunLoop::Handle main,
                        std::weak_ptr<zvadaptors::RemoteFileConvertDelegate> boards)
      : room_(data), main_(main), boards_(std::move(boards)) {}
  ~RoomDocumentConverter() override {
    if (adaptor_) adaptor_->destory();
  }
  // Makes the adaptor on first use and keeps it for later documents. After destroy() the next call
  // makes a new one.
  int64_t convert(const std::string& path) override {
    if (!adaptor_) adaptor_ = std::make_unique<zvadaptors::RemoteFileConvertAdaptor>(&room_, main_, boards_);
    return adaptor_->convertWithParentGuid(nullptr, &path);
  }
  // Before the first document there is nothing to cancel, and -1 is returned.
  int64_t cancel(uint32_t fileID) override { return adaptor_ ? adaptor_->cancel(fileID) : -1; }
  int64_t destroy() override {
    if (!adaptor_) return 0;
    const int64_t result = adaptor_->destory();
    // Resetting it keeps the destructor from shutting the same adaptor down twice.
    adaptor_.reset();
    return result;
  }

 private:
  // The adaptor is given this member's address, so it is declared first and thereby destroyed
  // after the adaptor.
  zvadaptors::ContainerConvertRoom room_;
  platform::MainRunLoop::Handle main_;
  std::weak_ptr<zvadaptors::RemoteFileConvertDelegate> boards_;
  std::unique_ptr<zvadaptors::RemoteFileConvertAdaptor> adaptor_;
};

// Fills the panel's environment with pointers into sources, which therefore must outlive the
// panel. The boards factory and the poll commands are left empty, so the panel takes the default
// board list and sends poll commands through the window.
DataAreaPanelEnv RoomPanelEnv(RoomSources& sources, const RoomDataAreaEnv& room) {
  DataAreaPanelEnv env;
  env.users = &sources.users;
  env.timers = room.timers;
  env.frame = room.frame;
  env.voteUsers = &sources.voters;
  // Without a share room, viewer and host stay null. Both borrow the share room by plain pointer,
  // one more reason why the sources must live longer than the panel.
  if (sources.shareRoom) {
    env.viewer = std::make_shared<RoomVncViewer>(sources.shareRoom.get(), room.mainLoop);
    env.host = std::make_shared<RoomVncHost>(sources.shareRoom.get());
  }
  if (room.data != nullptr) {
    // The meeting's audio device and transport, asked afresh on every call.
    env.sound = std::make_shared<RoomSharedSound>();
    env.mediaTile = [data = room.data, timers = room.timers, main = room.mainLoop] {
      std::shared_ptr<RoomMediaTile> tile = MakeRoomMediaTile(data, timers, main);
      // One object serves as both port and source of the view: the shared pointer goes into the
      // port, so the tile lives as long as the port is held.
      return MediaShareTile{tile, tile->view()};
    };
  }
  env.postMain = [loop = room.mainLoop](std::function<void()> work) { loop.Post(std::move(work)); };
  env.hub = platform::NotificationHub::Default();
  // The container is tested separately from the data. If it is null the documents factory stays
  // empty, and the panel installs no converter.
  if (CConfDataContainer* container = room.data ? room.data->container() : nullptr) {
    env.documents = [container, main = room.mainLoop](std::weak_ptr<zvadaptors::RemoteFileConvertDelegate> boards) {
      return std::make_unique<RoomDocumentConverter>(container, main, std::move(boards));
    };
  }
  return env;
}

// The order of the base classes is the point here: RoomSources is built before DataAreaPanel and
// destroyed after it, so the pointers placed in the environment are valid for the panel's whole
// life. Swapping the bases would hand the panel unbuilt objects.
class RoomDataArea : private RoomSources, public DataAreaPanel {
 public:
  explicit RoomDataArea(const RoomDataAreaEnv& env)
      : RoomSources(env), DataAreaPanel(RoomPanelEnv(*this, env)) {}
};

}  // namespace

std::unique_ptr<DVNZVViewMeetingDataAreaCtrl> MakeRoomDataArea(RoomDataAreaEnv env) {
  return std::make_unique<RoomDataArea>(env);
}

}  // namespace zvframe
