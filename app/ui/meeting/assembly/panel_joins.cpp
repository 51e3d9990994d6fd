/*
 * Passes the meeting window's calls on to the real people, chat, video and centre layout widgets,
 * converting arguments and results where the two sides use different types. People and chat calls
 * go straight to the view; most video calls go to the controller inside the video widget, the rest
 * to the widget itself. Block lists are copied in both directions, and poll searches turn an index
 * into a small tile description. CentrePanelsOf gathers the finished panels' views for the two
 * layouts, so the panels have to exist before the layouts are made from it.
 */
#include "app/ui/meeting/assembly/panel_joins.h"

#include <QScrollBar>

#include <initializer_list>
#include <utility>
#include <vector>

#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/videowall/video_area_host.h"

namespace zvframe {

namespace {

// Copies the blocks by value and drops null entries, so the result can be shorter than the list
// and later blocks move up: {a, null, b} becomes {a, b}, with b at index 1 instead of 2.
std::vector<zvmodels::DataBlockObj> Blocks(const BlockList& list) {
  std::vector<zvmodels::DataBlockObj> out;
  out.reserve(list.size());
  for (const auto& block : list)
    if (block) out.push_back(*block);
  return out;
}

// Each block gets a fresh shared copy, so changing a returned block does not reach the list it
// came from, and comparing pointers with blocks passed in earlier never matches.
BlockList Shares(const std::vector<zvmodels::DataBlockObj>& list) {
  BlockList out;
  out.reserve(list.size());
  for (const auto& block : list) out.push_back(std::make_shared<zvmodels::DataBlockObj>(block));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- people

ParticipantJoin::ParticipantJoin(std::unique_ptr<zvpeople::DVNZVViewMeetingUserCtrl> view,
                                 std::unique_ptr<DocumentsPanel> docs, std::shared_ptr<void> keep)
    : keep_(std::move(keep)), docs_(std::move(docs)), view_(std::move(view)) {}
// Defined here because the header only forward-declares the list's class, and unique_ptr needs the
// complete type to delete it. Members go in reverse order of declaration: the list, then the
// documents panel, then `keep_`.
ParticipantJoin::~ParticipantJoin() = default;
QWidget* ParticipantJoin::view() { return view_.get(); }
void ParticipantJoin::languageChanged() { view_->languageChanged(); }
void ParticipantJoin::OnUserEnter(const RoomUserInfoObj& user) { view_->OnUserEnter(user); }
void ParticipantJoin::OnUserLeave(uint64_t id) { view_->OnUserLeave(id); }
void ParticipantJoin::UpdateUserInfo(const RoomUserInfoObj& user) { view_->UpdateUserInfo(user); }
void ParticipantJoin::OnUserUpdateByUserID(uint64_t id) { view_->OnUserUpdateByUserID(id); }
void ParticipantJoin::updateUserState(const RoomUserInfoObj& user) { view_->updateUserState(user); }
void ParticipantJoin::hideMenu(uint64_t id) { view_->hideMenu(id); }
void ParticipantJoin::setWndState(const RoomWndStateObj& state) { view_->setWndState(state); }
void ParticipantJoin::destroy() { view_->destroy(); }
// Borrowed from this join, and null when it was made without a documents panel, so callers have to
// check it.
DVNZVDocumentsViewCtrl* ParticipantJoin::documentsVC() { return docs_.get(); }

// ---------------------------------------------------------------- chat

ChatJoin::ChatJoin(std::unique_ptr<zvchat::DVNZVViewChatCtrl> view, std::shared_ptr<void> keep)
    : keep_(std::move(keep)), view_(std::move(view)) {}
ChatJoin::~ChatJoin() = default;
QWidget* ChatJoin::view() { return view_.get(); }
void ChatJoin::languageChanged() { view_->languageChanged(); }
void ChatJoin::OnUserOnline(const RoomUserInfoObj& user) { view_->OnUserOnline(user); }
void ChatJoin::OnUserEnter(const RoomUserInfoObj& user) { view_->OnUserEnter(user); }
void ChatJoin::OnUserLeave(uint64_t id) { view_->OnUserLeave(id); }
void ChatJoin::OnUserUpdateInfo(const RoomUserInfoObj& user) { view_->OnUserUpdateInfo(user); }
void ChatJoin::OnUserAudioState(uint64_t id, uint8_t state) { view_->OnUserAudioState(id, state); }
void ChatJoin::OnUserDataState(uint64_t id, uint8_t state) { view_->OnUserDataState(id, state); }
void ChatJoin::OnRoomEnableChat(bool on) { view_->OnRoomEnableChat(on); }
void ChatJoin::OnRoomEnableP2PChat(bool on) { view_->OnRoomEnableP2PChat(on); }
void ChatJoin::OnRoomEnablePubChat(bool on) { view_->OnRoomEnablePubChat(on); }
void ChatJoin::OnUserEnableChat(uint64_t id, bool on) { view_->OnUserEnableChat(id, on); }
void ChatJoin::OnUserGroupStateMsg(uint64_t id, uint8_t state) { view_->OnUserGroupStateMsg(id, state); }
void ChatJoin::OnChatMsg(const zvmodels::ChatMsgInfoObj& message) { view_->OnChatMsg(message); }
void ChatJoin::OnSysMsg(const std::string& text) { view_->OnSysMsg(text); }
void ChatJoin::setWndState(const RoomWndStateObj& state) { view_->setWndState(state); }
bool ChatJoin::haveUnreadMessages() { return view_->haveUnreadMessages(); }
void ChatJoin::setHaveUnreadMessages(bool unread) { view_->setHaveUnreadMessages(unread); }
QWidget* ChatJoin::view_ChatArea() { return view_->view_ChatArea(); }
void ChatJoin::restoreFromPopWindow() { view_->restoreFromPopWindow(); }
// Moves to the maximum the scroll bar has at this moment; lines added afterwards need another
// call. Without a history view it does nothing.
void ChatJoin::scrollToEnd() {
  if (auto* history = view_->textView_Chat()) {
    history->verticalScrollBar()->setValue(history->verticalScrollBar()->maximum());
  }
}
void ChatJoin::destroy() { view_->destroy(); }

// ---------------------------------------------------------------- video

VideoAreaJoin::VideoAreaJoin(zvvideowall::VideoItemContext context, zvvideowall::VideoAreaHost* host,
                             std::shared_ptr<void> keep)
    : keep_(std::move(keep)),
      directory_(context.directory),
      host_(host),
      view_(std::make_unique<zvvideowall::DVNZVViewVideoAreaWidget>(context, host)) {}
// The view first: it reads the host and the services `keep` holds.
VideoAreaJoin::~VideoAreaJoin() { view_.reset(); }

QWidget* VideoAreaJoin::view() { return view_.get(); }
void VideoAreaJoin::languageChanged() { view_->languageChanged(); }
void VideoAreaJoin::addUserVideo(uint64_t user, uint8_t media) { ctrl().addUserVideo(user, media); }
void VideoAreaJoin::OnUserLeave(uint64_t user) { ctrl().OnUserLeave(user); }
// Only the user's ID is taken from the argument. The record handed on is looked up in the wall's
// own directory, so a user the directory does not know, or a join without a directory, makes the
// update a no-op.
void VideoAreaJoin::OnUserUpdateInfo(const RoomUserInfoObj& user) {
  if (!directory_) return;
  if (auto wall = directory_->getUser(user.dwUserID)) ctrl().OnUserUpdateInfo(*wall);
}
bool VideoAreaJoin::onUserVideoState(uint64_t user, uint8_t state, uint8_t id) {
  return ctrl().onUserVideoState(user, state, id);
}
void VideoAreaJoin::removeRecvVideoWhenHaveMain() { ctrl().removeRecvVideoWhenHaveMain(); }
void VideoAreaJoin::makeUserVideoToFirst(uint64_t user, uint8_t media) { ctrl().makeUserVideoToFirst(user, media); }
// Null and empty are different requests: null is passed on as null, while an empty list arrives as
// a pointer to an empty vector. `blocks` is a named local so that the pointer stays valid
// throughout the call.
BlockList VideoAreaJoin::resetVideoListByList(const BlockList* list) {
  if (!list) return Shares(ctrl().resetVideoListByList(nullptr));
  const std::vector<zvmodels::DataBlockObj> blocks = Blocks(*list);
  return Shares(ctrl().resetVideoListByList(&blocks));
}
void VideoAreaJoin::setVideoPositionList(const BlockList& list) { ctrl().setVideoPositionList(Blocks(list)); }
void VideoAreaJoin::OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& state) {
  ctrl().OnVideoPollingStateNotify(state);
}
// A negative camera is ignored, since the cast to unsigned would turn -1 into
// 18446744073709551615.
void VideoAreaJoin::resetLocalVideoItem(int32_t camera) {
  if (camera >= 0) ctrl().resetLocalVideoItem(static_cast<uint64_t>(camera));
}
int32_t VideoAreaJoin::maxVideoSplitCount() { return static_cast<int32_t>(ctrl().maxVideoSplitCount); }
// The search answers with a tile index or the marker for the single view, which is tested before
// the index range. With four tiles, index 2 gives the third tile, while 4 or an unrecognised
// negative value gives nullopt.
std::optional<VideoTileRef> VideoAreaJoin::searchItemPollStateID(uint64_t pollStateId) {
  const int64_t at = ctrl().searchItemPollStateID(pollStateId);
  const zvvideowall::ZVViewVideoItem* item = nullptr;
  if (at == zvvideowall::kInSingleViewOnly) {
    item = ctrl().singleVideoView();
  } else if (at >= 0 && static_cast<size_t>(at) < ctrl().videoItems().size()) {
    item = ctrl().videoItems()[static_cast<size_t>(at)].get();
  }
  // Also covers an empty slot in the tile list and a single view that does not exist.
  if (!item) return std::nullopt;
  return VideoTileRef{item->userID, static_cast<uint32_t>(item->mediaID), item->pollStateID};
}
// Looks through the tile list only; unlike searchItemPollStateID, it does not consult the single
// view.
bool VideoAreaJoin::searchItem(uint64_t user, uint32_t media) {
  for (const auto& item : ctrl().videoItems())
    if (item && item->userID == user && item->mediaID == media) return true;
  return false;
}
void VideoAreaJoin::setWndState(const RoomWndStateObj& state) { view_->setWndState(state); }
void VideoAreaJoin::viewDidResize() { view_->viewDidResize(); }
// Falls back to the whole video widget when there is no separate tile area, so callers still get
// something to place or measure.
QWidget* VideoAreaJoin::view_VideoWidgetArea() {
  QWidget* tiles = view_->view_VideoWidgetArea();
  return tiles ? tiles : view_.get();
}
int32_t VideoAreaJoin::splitType() { return ctrl().splitModel().splitType(); }
bool VideoAreaJoin::isSingleVideoFullScreen() { return ctrl().isSingleVideoFullScreen; }
// The list names QWidget* explicitly to bring the three controls to one pointer type. A control
// that does not exist is skipped.
void VideoAreaJoin::setTitleControlsShown(bool shown) {
  for (QWidget* w : std::initializer_list<QWidget*>{view_->lab_Title(), view_->imgBtn_FullScreen(),
                                                    view_->imgBtn_LocalSystemSet()}) {
    if (w) w->setVisible(shown);
  }
}
// The window state is read from the host at the time of the call, so the host has to be alive
// here, not just during construction.
void VideoAreaJoin::setSplit(int32_t split) { ctrl().setSplit(split, host_->MainframeWndState()); }
// Reaches the controller only; the widget itself stays owned by `view_` until the join is
// destroyed.
void VideoAreaJoin::destroy() { ctrl().destroy(); }

// ---------------------------------------------------------------- centre layouts

LeftCentreRightJoin::LeftCentreRightJoin(zvvideowall::CentrePanels panels)
    : view_(std::make_unique<zvvideowall::DVNZVViewMeetingLayoutForLCRCtrl>(std::move(panels))) {
  view_->setObjectName(QStringLiteral("DVNZVViewMeetingLayoutForLCR"));
}
LeftCentreRightJoin::~LeftCentreRightJoin() = default;
QWidget* LeftCentreRightJoin::view() { return view_.get(); }
void LeftCentreRightJoin::setWndState(const RoomWndStateObj& state) {
  view_->setWndState(state);
  // Qt sends no resize event when the size stays the same, so a state change alone could leave the
  // old columns. The state is set first so that this pass already uses it.
  view_->viewDidResize(view_->size());
}
QWidget* LeftCentreRightJoin::view_Left() { return view_->view_Left(); }
QWidget* LeftCentreRightJoin::view_Center() { return view_->view_Center(); }
QWidget* LeftCentreRightJoin::view_Right() { return view_->view_Right(); }

LeftRightJoin::LeftRightJoin(zvvideowall::CentrePanels panels)
    : view_(std::make_unique<zvvideowall::DVNZVViewMeetingLayoutForLRCtrl>(std::move(panels))) {
  view_->setObjectName(QStringLiteral("DVNZVViewMeetingLayoutForLR"));
}
LeftRightJoin::~LeftRightJoin() = default;
QWidget* LeftRightJoin::view() { return view_.get(); }
// Unlike the left-centre-right join, this one passes the state on without asking for a new layout
// pass.
void LeftRightJoin::setWndState(const RoomWndStateObj& state) { view_->setWndState(state); }

zvvideowall::CentrePanels CentrePanelsOf(const MainFramePanels& panels,
                                         QPointer<zvvideowall::DVNZVViewVideoAreaWidget> video,
                                         std::function<DVNZVWndMainFrameCtrl*()> frame) {
  // The view pointers are borrowed and read once, here; a panel made or replaced later is not
  // picked up. A missing panel leaves its pointer null.
  zvvideowall::CentrePanels out;
  out.people = panels.viewCtrl_MeetingUser ? panels.viewCtrl_MeetingUser->view() : nullptr;
  out.chat = panels.viewCtrl_Chat ? panels.viewCtrl_Chat->view() : nullptr;
  out.dataArea = panels.viewCtrl_MeetingDataArea ? panels.viewCtrl_MeetingDataArea->view() : nullptr;
  out.videoArea = video.data();
  out.videoWidgetArea = video ? video->view_VideoWidgetArea() : nullptr;
  // Holds the QPointer by value, which turns null when the widget is deleted, so a layout that
  // outlives the video area can still call this.
  out.videoAreaDidResize = [video] {
    if (video) video->viewDidResize();
  };
  // Read afresh on each call; 32 stands in once the video area is gone.
  out.videoTitleHeight = [video] { return video ? video->ctrl().titleHeight : uint64_t{32}; };
  // The window is asked for on each call, because it may not exist yet or may have gone. An empty
  // `frame` is checked first, since calling an empty std::function throws; both cases give 0.
  out.productType = [frame = std::move(frame)] {
    DVNZVWndMainFrameCtrl* f = frame ? frame() : nullptr;
    return f ? f->productType() : int32_t{0};
  };
  return out;
}

}  // namespace zvframe
