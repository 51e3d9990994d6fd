// DVNZVViewMeetingDataAreaCtrl: the region of the meeting window that shows
// shared content, one tab per item: whiteboards, polls, a shared desktop
// and a shared media stream. It owns the whiteboard controller and the poll
// manager (which report their items through callbacks it installs), keeps
// the table of items keyed by tab id, decides what a selection or a close
// does, applies the data-area part of the meeting window's state, and
// makes, feeds and removes the share tabs, with the shared desktop's sound.
//
// Only the selected item's view shows. Delayed selections run on the
// injected clock; work that arrives from other threads (the viewer's
// restart flag) is posted to the main queue.
//
// Owned through std::shared_ptr by the main window; the installed callbacks
// and delayed work hold it weakly and do nothing once it is gone.
// Main thread only, except setIsNeedResetVnc and pictureTypeTips (any
// thread; they post).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/meeting/dataarea/data_area_ports.h"
#include "app/ui/meeting/dataarea/data_tab_bar_ctrl.h"
#include "app/ui/meeting/share/media_share_ctrl.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"
#include "platform/notification_hub.h"
#include "platform/one_shot_timers.h"

namespace zvmeeting {

class DVNZVViewMeetingDataAreaCtrl : public ZVViewMeetingDataTabbarDelegate,
                                     public std::enable_shared_from_this<DVNZVViewMeetingDataAreaCtrl> {
 public:
  using Item = std::shared_ptr<ZVViewMeetingDataItemCtrl>;

  // Delays of a whiteboard's selection after it is activated.
  static constexpr double kSelectKnownWBDelay = 0.2;
  static constexpr double kSelectNewWBDelayPresenter = 0.5;

  struct Deps {
    DataAreaMainFrame* mainframe = nullptr;
    DataAreaUsers* users = nullptr;
    std::unique_ptr<WhiteBoardController> wbCtrl;
    std::unique_ptr<VoteManager> voteManager;
    std::shared_ptr<SharedSoundPort> sound;
    std::function<std::shared_ptr<DVNZVViewVNCCtrl>()> makeVncItem;
    std::function<std::shared_ptr<DVNZVViewMediaShareCtrl>()> makeMediaItem;
    platform::OneShotTimers* clock = nullptr;
    PostToMain post_main;
    // The string table: the text of a key in the current language.
    std::function<std::string(const std::string&)> text;
  };

  static std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> Create(Deps deps);
  ~DVNZVViewMeetingDataAreaCtrl() override;

  // Operations of the main window.
  void languageChanged();
  void destroy();
  void viewDidResize();
  void UpdateWBBtnPage(bool enabled);
  void resetWBTopLeft();
  void activeWB(uint32_t id);
  void cancelFileConvert(uint32_t fileID);
  bool newWB();
  bool convertWithFilePath(const std::string& path);
  bool newPictureWithFilePath(const std::string& path);
  bool newDocumentWithFileListObj(const zvmodels::FileListItemObj& file);
  void setWndState(const zvmodels::RoomWndStateObj& state, bool isNewProtocol);
  int64_t getActiveDataType() const { return activeDataType; }
  int64_t selectedItemType() const;
  int64_t getWBHeight();
  void OnUserDataState(uint64_t user, uint8_t state);
  void OnUserWBMarkState(uint64_t user, uint8_t state);

  // Observes the whiteboard views' notices and the picture-type notice on
  // `hub` until destroy() or the end of this object.
  void observeNotices(platform::NotificationHub::Handle hub);
  // The whiteboard views' notifications.
  void onUserWBBKColorChanged(uint32_t id, int32_t color);
  void onUserWBScaleChanged(uint32_t id, int32_t zoom);
  void onUserWBCurPageChanged(uint32_t id, int32_t page);
  void pictureTypeTips();

  // Share tabs.
  void UserVNCState(uint64_t user, uint8_t state);
  void OnUserVNCState(uint64_t user, uint8_t state);
  void closeUserVNC(uint64_t user);
  void OnUserVNCAudioState(uint64_t user, uint8_t audioShareID);
  void startRecvVNCAudioWithUserID(uint64_t user);
  void stopRecvVNCAudioWithUserID(uint64_t user);
  void OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state);
  void closeUserMediaShare(uint64_t user);
  void removeVNVViewOrMSView(const Item& item);
  void resetVncSession();
  void setIsNeedResetVnc(bool need);

  // Lookups.
  Item findFirstMeetingDataItem(DataItemKind kind) const;
  Item findMeetingDataItem(DataItemKind kind, uint64_t userData) const;

  // Tab-bar delegate.
  bool onTabBarItemWillChanged(int64_t id, bool state) override;
  void onTabBarItemDidChanged(int64_t id, bool state) override;
  bool onTabBarItemWillClosed(int64_t id) override;
  void onTabBarItemDidClosed(int64_t id) override;

  DVNZVViewMeetingDataTabBarCtrl& viewCtrl_TabBar() { return *tab_bar_; }
  const std::map<uint64_t, Item>& dic_MeetingDataCtrls() const { return items_; }
  WhiteBoardController* wbCtrl() { return wb_.get(); }
  VoteManager* voteManager() { return votes_.get(); }
  bool viewHidden() const { return view_hidden_; }
  uint64_t lastSelectWBItemID() const { return int_LastSelectWBItemID; }
  int64_t vncAudioSourceID() const { return vncAudioSourceID_; }
  bool isNeedResetVnc() const { return isNeedResetVnc_; }

 private:
  explicit DVNZVViewMeetingDataAreaCtrl(Deps deps);
  void initData();
  bool HoldsDataRight();
  bool HandleWBResult(const WBCommandError& error);
  std::string Text(const std::string& key) const;

  void AddWBBlock(const Item& item, uint32_t id, const std::string& title, int32_t docType);
  void ActiveWBBlock(uint32_t id);
  void DelayedWBSelection(uint32_t id);
  void CloseWBBlock(uint32_t id);
  void CreateVote(const Item& item, uint64_t id, const std::string& name);
  void StartVote(const Item& previous, const Item& item, uint64_t id, bool local, const std::string& name);
  void CloseVote(const Item& item, uint64_t id);
  void addVoteView(const Item& item, uint64_t id, const std::string& name);
  void WhiteboardRule();
  // A desktop-share item whose viewer's restart requests reach
  // setIsNeedResetVnc.
  std::shared_ptr<DVNZVViewVNCCtrl> MakeVncItem();
  // Adds a share item's tab and keeps it; 0 (and the item dropped) when
  // the tab bar refuses.
  uint64_t AddShareItem(const Item& item, int32_t dataType, const std::string& titleKey, uint64_t userData);
  std::vector<uint64_t> KeysOf(const Item& item) const;

  Deps deps_;
  DataAreaMainFrame* mainframe_;
  DataAreaUsers* users_;
  std::unique_ptr<DVNZVViewMeetingDataTabBarCtrl> tab_bar_;
  std::unique_ptr<WhiteBoardController> wb_;
  std::unique_ptr<VoteManager> votes_;
  std::map<uint64_t, Item> items_;
  std::vector<platform::OneShotTimers::TimerId> timers_;
  uint64_t int_LastSelectWBItemID = 0;
  int32_t activeDataType = 0;
  int64_t vncAudioSourceID_ = 0;
  // Whose desktop sound plays into vncAudioSourceID_.
  uint64_t vnc_audio_user_ = 0;
  bool isNeedResetVnc_ = false;
  bool view_hidden_ = false;
  bool destroyed_ = false;
  std::vector<platform::NotificationHub::Token> tokens_;
};

}  // namespace zvmeeting
