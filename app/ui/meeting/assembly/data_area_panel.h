// DataAreaPanel: the meeting window's data area, made of the real pieces:
// the data area controller with its tab bar and widgets, the whiteboards
// (MutiWBCtrl) and the polls (MultipleVoteManage with the poll widgets),
// and the share tabs (desktop and media). It joins them to the interfaces
// the meeting window owns its data area through (frame_panels.h) by thin
// forwarding; the rules stay in their libraries.
//
//   DataAreaPanelEnv env;                  // users, clock, the window, ...
//   panels.viewCtrl_MeetingDataArea = std::make_unique<DataAreaPanel>(std::move(env));
//
// The whiteboards' and polls' items come up through the data area's
// callbacks; each item's widget is placed in the area's lower region as
// its tab is made.
//
// Ownership: owns the data area (and through it the board list and the
// poll manager) and its widget. Borrows what the environment points at.
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/dataarea/data_area_ports.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "app/ui/meeting/share/share_ports.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/vote_commands.h"
#include "app/ui/polls/vote_user_list_view.h"
#include "app/ui/whiteboard/adaptor/multi_wb_operate_adaptor.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "platform/one_shot_timers.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
class RemoteFileConvertDelegate;
class UserMgrAdaptor;
}
namespace wbui {
class MutiWBCtrl;
class WBDocumentConverter;
}
namespace zvmeeting {
class DataAreaWidget;
}

namespace zvframe {

class DVNZVWndMainFrameCtrl;

// The participants from the user manager (copies); a null manager has none.
class UserMgrDataAreaUsers : public zvmeeting::DataAreaUsers {
 public:
  explicit UserMgrDataAreaUsers(zvadaptors::UserMgrAdaptor* users) : users_(users) {}
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override;
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t user) override;
  uint64_t getLocalUserID() override;

 private:
  zvadaptors::UserMgrAdaptor* users_;
};

// A media-share tab's video tile: what the tab drives and the widget it
// shows (the tab's view takes it as a child).
struct MediaShareTile {
  std::shared_ptr<zvmeeting::MediaVideoTilePort> port;
  QWidget* view = nullptr;
};

struct DataAreaPanelEnv {
  // Who holds the data right; borrowed, outlives the panel.
  zvmeeting::DataAreaUsers* users = nullptr;
  // The area's clock (delayed selections, poll count-downs); borrowed.
  platform::OneShotTimers* timers = nullptr;
  // The window the area belongs to; null while unbound or once gone.
  std::function<DVNZVWndMainFrameCtrl*()> frame;
  // The whiteboard component the boards talk to; empty: the room's.
  wbui::MultiWBOperateAdaptor::WhiteBoardFactory boards;
  // The polls' commands to the room and the room's voters; borrowed.
  zvpolls::VoteCommands* voteCommands = nullptr;
  zvpolls::VoteUsersSource* voteUsers = nullptr;
  // The desktop-share viewer and host, the shared desktop's sound; null:
  // share tabs without a picture or sound.
  std::shared_ptr<zvmeeting::VncViewerPort> viewer;
  std::shared_ptr<zvmeeting::VncHostPort> host;
  std::shared_ptr<zvmeeting::SharedSoundPort> sound;
  // Makes each media-share tab's video tile; empty: media-share tabs show
  // no video.
  std::function<MediaShareTile()> mediaTile;
  // Posts to the main thread's queue (the share views' reports).
  zvmeeting::PostToMain postMain;
  // The whiteboard views' page notices arrive here; empty: not observed.
  std::optional<platform::NotificationHub::Handle> hub;
  // Uploads a local document for conversion (Share > Document), its
  // reports going to the boards; empty: no local documents.
  std::function<std::unique_ptr<wbui::WBDocumentConverter>(std::weak_ptr<zvadaptors::RemoteFileConvertDelegate>)>
      documents;
};

class DataAreaPanel : public DVNZVViewMeetingDataAreaCtrl {
 public:
  explicit DataAreaPanel(DataAreaPanelEnv env);
  ~DataAreaPanel() override;
  DataAreaPanel(const DataAreaPanel&) = delete;
  DataAreaPanel& operator=(const DataAreaPanel&) = delete;

  QWidget* view() override;
  void languageChanged() override;
  void OnUserVNCState(uint64_t user, uint8_t state) override;
  void OnUserVNCAudioState(uint64_t user, uint8_t id) override;
  void OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state) override;
  void OnUserWBMarkState(uint64_t user, uint8_t state) override;
  void OnUserDataState(uint64_t user, uint8_t state) override;
  void closeUserVNC(uint64_t user) override;
  void closeUserMediaShare(uint64_t user) override;
  void resetVncSession() override;
  void UpdateWBBtnPage(bool enabled) override;
  void activeWB(uint64_t id) override;
  std::optional<std::string> newWB() override;
  std::optional<std::string> newPictureWithFilePath(const std::string& path) override;
  std::optional<std::string> convertWithFilePath(const std::string& path) override;
  void UserVNCState(uint64_t user, uint8_t state) override;
  void setWndState(const RoomWndStateObj& state, bool newProtocol) override;
  void viewDidResize() override;
  int32_t getActiveDataType() override;
  int32_t selectedItemType() override;
  void resetWBTopLeft() override;
  int32_t getTabAreaDataBlockListAndSelectItemPos(BlockList* blocks) override;
  MultipleVoteManage* voteManager() override;
  void destroy() override;

  // The pieces inside (tests, and the documents view's look-ups).
  zvmeeting::DVNZVViewMeetingDataAreaCtrl* area() const { return area_.get(); }
  zvmeeting::DataAreaWidget* widget() const { return widget_.get(); }
  wbui::MutiWBCtrl* boards() const;
  zvpolls::MultipleVoteManage* polls() const;
  QWidget* markToolWindow() const;  // the mark tool's palette

  struct Parts;

 private:
  DataAreaPanelEnv env_;
  std::unique_ptr<Parts> parts_;
  std::shared_ptr<zvmeeting::DVNZVViewMeetingDataAreaCtrl> area_;
  std::unique_ptr<zvmeeting::DataAreaWidget> widget_;
};

// The data area of the running meeting: its participants, voters,
// desktop-share components, the shared sounds' playback and the media-share
// video come from the meeting data (null: none), the window from `frame`,
// the room's whiteboard component is the process's.
struct RoomDataAreaEnv {
  zvadaptors::ConfDataContainerAdaptor* data = nullptr;
  platform::OneShotTimers* timers = nullptr;
  platform::MainRunLoop::Handle mainLoop;
  std::function<DVNZVWndMainFrameCtrl*()> frame;
};
std::unique_ptr<DVNZVViewMeetingDataAreaCtrl> MakeRoomDataArea(RoomDataAreaEnv env);

}  // namespace zvframe
