// The joins between the meeting window's panel interfaces (frame_panels.h)
// and the real panels: each owns its panel's view and only forwards the
// window's calls to it, so the panels' own rules stay in their libraries.
// The program's panel factory and anything else that puts the window
// together over other services (a fixed meeting for pictures) use the same
// joins, so both windows behave alike.
//
//   auto people = std::make_unique<ParticipantJoin>(std::move(list), std::move(docs), keep);
//   auto chat = std::make_unique<ChatJoin>(std::move(chatView), keep);
//   auto video = std::make_unique<VideoAreaJoin>(context, host, keep);
//   panels.viewCtrl_LayoutForLCR = std::make_unique<LeftCentreRightJoin>(CentrePanelsOf(panels, video, frame));
//
// `keep` holds what a panel's view borrows (its services, its host) and is
// released after the view. Threads: main thread only.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "app/ui/meeting/videowall/centre_layout_widgets.h"
#include "app/ui/meeting/videowall/video_area_widget.h"

namespace zvpeople {
class DVNZVViewMeetingUserCtrl;
}
namespace zvchat {
class DVNZVViewChatCtrl;
}
namespace zvvideowall {
class VideoAreaHost;
}

namespace zvframe {

class DVNZVWndMainFrameCtrl;

// The participant list, with the room's documents tree it shows (null: no
// documents panel).
class ParticipantJoin : public DVNZVViewMeetingUserCtrl {
 public:
  ParticipantJoin(std::unique_ptr<zvpeople::DVNZVViewMeetingUserCtrl> view, std::unique_ptr<DocumentsPanel> docs,
                  std::shared_ptr<void> keep = {});
  ~ParticipantJoin() override;
  QWidget* view() override;
  void languageChanged() override;
  void OnUserEnter(const RoomUserInfoObj& user) override;
  void OnUserLeave(uint64_t id) override;
  void UpdateUserInfo(const RoomUserInfoObj& user) override;
  void OnUserUpdateByUserID(uint64_t id) override;
  void updateUserState(const RoomUserInfoObj& user) override;
  void hideMenu(uint64_t id) override;
  void setWndState(const RoomWndStateObj& state) override;
  void destroy() override;
  DVNZVDocumentsViewCtrl* documentsVC() override;

  zvpeople::DVNZVViewMeetingUserCtrl* panel() const { return view_.get(); }

 private:
  std::shared_ptr<void> keep_;
  // Before the list: the list deletes the documents tree, which borrows
  // what the documents panel owns.
  std::unique_ptr<DocumentsPanel> docs_;
  std::unique_ptr<zvpeople::DVNZVViewMeetingUserCtrl> view_;
};

class ChatJoin : public DVNZVViewChatCtrl {
 public:
  explicit ChatJoin(std::unique_ptr<zvchat::DVNZVViewChatCtrl> view, std::shared_ptr<void> keep = {});
  ~ChatJoin() override;
  QWidget* view() override;
  void languageChanged() override;
  void OnUserOnline(const RoomUserInfoObj& user) override;
  void OnUserEnter(const RoomUserInfoObj& user) override;
  void OnUserLeave(uint64_t id) override;
  void OnUserUpdateInfo(const RoomUserInfoObj& user) override;
  void OnUserAudioState(uint64_t id, uint8_t state) override;
  void OnUserDataState(uint64_t id, uint8_t state) override;
  void OnRoomEnableChat(bool on) override;
  void OnRoomEnableP2PChat(bool on) override;
  void OnRoomEnablePubChat(bool on) override;
  void OnUserEnableChat(uint64_t id, bool on) override;
  void OnUserGroupStateMsg(uint64_t id, uint8_t state) override;
  void OnChatMsg(const zvmodels::ChatMsgInfoObj& message) override;
  void OnSysMsg(const std::string& text) override;
  void setWndState(const RoomWndStateObj& state) override;
  bool haveUnreadMessages() override;
  void setHaveUnreadMessages(bool unread) override;
  QWidget* view_ChatArea() override;
  void restoreFromPopWindow() override;
  void scrollToEnd() override;
  void destroy() override;

  zvchat::DVNZVViewChatCtrl* chat() const { return view_.get(); }

 private:
  std::shared_ptr<void> keep_;
  std::unique_ptr<zvchat::DVNZVViewChatCtrl> view_;
};

// The video area over `context`'s services, with `host` (the window, as the
// area reads and writes its state; borrowed, kept by `keep` or its caller).
class VideoAreaJoin : public DVNZVViewVideoAreaCtrl {
 public:
  VideoAreaJoin(zvvideowall::VideoItemContext context, zvvideowall::VideoAreaHost* host,
                std::shared_ptr<void> keep = {});
  ~VideoAreaJoin() override;

  QWidget* view() override;
  void languageChanged() override;
  void addUserVideo(uint64_t user, uint8_t media) override;
  void OnUserLeave(uint64_t user) override;
  void OnUserUpdateInfo(const RoomUserInfoObj& user) override;
  bool onUserVideoState(uint64_t user, uint8_t state, uint8_t id) override;
  void removeRecvVideoWhenHaveMain() override;
  void makeUserVideoToFirst(uint64_t user, uint8_t media) override;
  BlockList resetVideoListByList(const BlockList* list) override;
  void setVideoPositionList(const BlockList& list) override;
  void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& state) override;
  void resetLocalVideoItem(int32_t camera) override;
  int32_t maxVideoSplitCount() override;
  std::optional<VideoTileRef> searchItemPollStateID(uint64_t pollStateId) override;
  bool searchItem(uint64_t user, uint32_t media) override;
  void setWndState(const RoomWndStateObj& state) override;
  void viewDidResize() override;
  QWidget* view_VideoWidgetArea() override;
  int32_t splitType() override;
  bool isSingleVideoFullScreen() override;
  void setTitleControlsShown(bool shown) override;
  void setSplit(int32_t split) override;
  void destroy() override;

  zvvideowall::DVNZVViewVideoAreaWidget* widget() const { return view_.get(); }

 private:
  zvvideowall::DVNZVViewVideoAreaCtrl& ctrl() { return view_->ctrl(); }

  std::shared_ptr<void> keep_;
  zvvideowall::WallDirectory* directory_;
  zvvideowall::VideoAreaHost* host_;
  std::unique_ptr<zvvideowall::DVNZVViewVideoAreaWidget> view_;
};

// The left-centre-right layout recomputes its columns whenever its frame is
// set, and the meeting window sets that frame to the meeting area's bounds
// after each state the layout gets.
class LeftCentreRightJoin : public DVNZVViewMeetingLayoutCtrl {
 public:
  explicit LeftCentreRightJoin(zvvideowall::CentrePanels panels);
  ~LeftCentreRightJoin() override;
  QWidget* view() override;
  void setWndState(const RoomWndStateObj& state) override;
  QWidget* view_Left() override;
  QWidget* view_Center() override;
  QWidget* view_Right() override;

 private:
  std::unique_ptr<zvvideowall::DVNZVViewMeetingLayoutForLCRCtrl> view_;
};

class LeftRightJoin : public DVNZVViewMeetingLayoutCtrl {
 public:
  explicit LeftRightJoin(zvvideowall::CentrePanels panels);
  ~LeftRightJoin() override;
  QWidget* view() override;
  void setWndState(const RoomWndStateObj& state) override;

 private:
  std::unique_ptr<zvvideowall::DVNZVViewMeetingLayoutForLRCtrl> view_;
};

// The panels' views as both centre layouts arrange them: the list, chat and
// data area of `panels`, the video area `video` (may go first), and the
// product type of the window `frame` returns (null: none yet, or gone).
zvvideowall::CentrePanels CentrePanelsOf(const MainFramePanels& panels,
                                         QPointer<zvvideowall::DVNZVViewVideoAreaWidget> video,
                                         std::function<DVNZVWndMainFrameCtrl*()> frame);

}  // namespace zvframe
