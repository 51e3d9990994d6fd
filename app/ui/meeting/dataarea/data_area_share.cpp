// The data area's share tabs: the desktop-share item (the local
// participant's own share or another's being watched), the media-share
// item, the shared desktop's sound, and the viewers' restart after a
// reconnection.
#include <utility>

#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/share/meeting_ui_log.h"

namespace zvmeeting {

namespace {

// Share events are turned into tabs here: each handler looks up the existing item of its kind,
// feeds it the new state, or builds one and registers it when none is there. A registered item
// sits in the item table under its tab id and carries that id itself, which is how removal later
// finds its button. Items learn of a stop before they are removed. The sound of a shared desktop
// is tracked apart from the tabs, as one source paired with the user it belongs to. Restart
// requests and their flag go through the main queue and hold the data area weakly.
constexpr const char* kTitleDesktopShare = "meetingDataArea_TabBarItem_DesktopShare";
constexpr const char* kTitleAppShare = "meetingDataArea_TabBarItem_AppShare";
constexpr const char* kTitleMediaShare = "meetingDataArea_TabBarItem_MediaShare";
constexpr uint64_t kAllUsers = ~uint64_t{0};

}  // namespace

// Registers nothing until the tab bar has given a nonzero id, so a refusal leaves the table
// untouched. Callers must test for 0 before using the item, since a null item also ends here.
uint64_t DVNZVViewMeetingDataAreaCtrl::AddShareItem(const Item& item, int32_t dataType, const std::string& titleKey,
                                                    uint64_t userData) {
  if (!item) return 0;
  const uint64_t tab = tab_bar_->addBUttonItemEx(Text(titleKey), userData, dataType);
  if (tab == 0) {
    MeetingUILog("DVNZVViewMeetingDataAreaCtrl: no tab for the share item (%s)", titleKey.c_str());
    return 0;
  }
  item->placeInBottomArea(true);
  item->int_UserData = tab;
  items_[tab] = item;
  return tab;
}

std::shared_ptr<DVNZVViewVNCCtrl> DVNZVViewMeetingDataAreaCtrl::MakeVncItem() {
  std::shared_ptr<DVNZVViewVNCCtrl> item = deps_.makeVncItem();
  if (!item) return item;
  // The viewer's reconnection report (and the size report that clears it)
  // sets the flag resetVncSession reads.
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  item->on_need_reset = [weak](bool need) {
    if (auto self = weak.lock()) self->setIsNeedResetVnc(need);
  };
  return item;
}

// Decides between reusing and replacing by the record of the host shown now, not of the user
// reported. If the item shows user 7, who is not local and whose record still has state 2, it is
// stopped and removed, and a nonzero state for user 9 then gets a new item. If 7's record no
// longer has state 2, the same item is fed 9's state instead.
void DVNZVViewMeetingDataAreaCtrl::UserVNCState(uint64_t user, uint8_t state) {
  auto vnc = std::static_pointer_cast<DVNZVViewVNCCtrl>(findFirstMeetingDataItem(DataItemKind::kDesktopShare));
  const uint64_t host = vnc ? vnc->getVNCHostUserID() : 0;
  zvmodels::RoomUserInfoObj record;
  if (users_ != nullptr && host != 0) record = users_->getUser(host).value_or(zvmodels::RoomUserInfoObj{});
  const uint64_t local = users_ != nullptr ? users_->getLocalUserID() : 0;
  const bool shows_local = record.TerminalType != kTerminalVirtualShare && record.dwUserID == local && local != 0;
  if (shows_local || record.bVNCState != 2) {
    if (vnc) {
      // A viewer of a participant who no longer shares gives way to the host.
      if (state == 2 && vnc->viewerRunning() && host != user) vnc->stopVncView();
      vnc->UserVNCState(user, state);
      if (state == 0) removeVNVViewOrMSView(vnc);
      return;
    }
  } else {
    vnc->OnUserVNCState(host, 0);
    removeVNVViewOrMSView(vnc);
  }
  if (state == 0 || !deps_.makeVncItem) return;
  auto item = MakeVncItem();
  const char* title = record.TerminalType == kTerminalVirtualShare ? kTitleAppShare : kTitleDesktopShare;
  const uint64_t tab = AddShareItem(item, kDataTypeDesktopShare, title, user);
  if (tab == 0) return;
  item->UserVNCState(user, state);
  tab_bar_->selectItem(tab);
  tab_bar_->OnUserDataState(user, kDataStateHeld);
}

void DVNZVViewMeetingDataAreaCtrl::OnUserVNCState(uint64_t user, uint8_t state) {
  MeetingUILog("------------OnUserVNCState:dwStateUserID------------");
  const uint64_t local = users_ != nullptr ? users_->getLocalUserID() : 0;
  // Only the local participant's start is dropped; their stop still reaches an existing item.
  if (state == 2 && user == local) return;
  auto vnc = std::static_pointer_cast<DVNZVViewVNCCtrl>(findFirstMeetingDataItem(DataItemKind::kDesktopShare));
  if (vnc) {
    // Who the item shows before the call, which clears it on a stop.
    const uint64_t host = vnc->getVNCHostUserID();
    vnc->OnUserVNCState(user, state);
    // A stop removes the tab only when it names the host on show. With 7 on show, a stop for 9 is
    // passed to the item but the tab stays.
    if (state == 0 && user == host) removeVNVViewOrMSView(vnc);
    return;
  }
  if (state != 2 || !deps_.makeVncItem) return;
  auto item = MakeVncItem();
  const uint64_t tab = AddShareItem(item, kDataTypeDesktopShare, kTitleAppShare, user);
  if (tab == 0) return;
  item->OnUserVNCState(user, 2);
  tab_bar_->selectItem(tab);
}

void DVNZVViewMeetingDataAreaCtrl::closeUserVNC(uint64_t user) {
  if (users_ != nullptr && user == users_->getLocalUserID()) return;
  auto vnc = std::static_pointer_cast<DVNZVViewVNCCtrl>(findFirstMeetingDataItem(DataItemKind::kDesktopShare));
  if (!vnc || vnc->getVNCHostUserID() != user || user == 0) return;
  std::optional<zvmodels::RoomUserInfoObj> record = users_ ? users_->getUser(user) : std::nullopt;
  // The sound goes first, while the item still has its host. The stop call itself ignores a user
  // whose sound is not the one playing.
  if ((record && record->bVNCAudioID == kVncAudioMediaID) || vnc_audio_user_ == user) stopRecvVNCAudioWithUserID(user);
  vnc->OnUserVNCState(user, 0);
  removeVNVViewOrMSView(vnc);
}

void DVNZVViewMeetingDataAreaCtrl::OnUserVNCAudioState(uint64_t user, uint8_t audioShareID) {
  if (user == 0) return;
  if (audioShareID == kVncAudioMediaID) {
    startRecvVNCAudioWithUserID(user);
  } else {
    stopRecvVNCAudioWithUserID(user);
  }
}

void DVNZVViewMeetingDataAreaCtrl::startRecvVNCAudioWithUserID(uint64_t user) {
  if (!deps_.sound) return;
  // One shared desktop's sound at a time: a source still playing is
  // released first, with the reception of the user it belongs to.
  if (vncAudioSourceID_ != 0) stopRecvVNCAudioWithUserID(vnc_audio_user_);
  const uint32_t source = deps_.sound->addSource();
  vncAudioSourceID_ = source;
  // Source and owner change together: when no source could be made both become 0, and no reception
  // is started.
  vnc_audio_user_ = source != 0 ? user : 0;
  if (source != 0) deps_.sound->startRecvMedia(user, kMediaTypeAudio, kVncAudioMediaID, source);
}

// Matching on the owner keeps a late stop for an earlier sharer from silencing the current one.
// Reception ends before the source it plays into is removed.
void DVNZVViewMeetingDataAreaCtrl::stopRecvVNCAudioWithUserID(uint64_t user) {
  if (vncAudioSourceID_ == 0 || !deps_.sound) return;
  if (user != vnc_audio_user_) {
    MeetingUILog("DVNZVViewMeetingDataAreaCtrl: sound stop for user %llu, but user %llu's plays; kept",
                 static_cast<unsigned long long>(user), static_cast<unsigned long long>(vnc_audio_user_));
    return;
  }
  deps_.sound->stopRecvMedia(user, kMediaTypeAudio, kVncAudioMediaID);
  deps_.sound->removeSource(static_cast<uint32_t>(vncAudioSourceID_));
  vncAudioSourceID_ = 0;
  vnc_audio_user_ = 0;
}

void DVNZVViewMeetingDataAreaCtrl::OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state) {
  // The all-users id counts as active even when the three values are 0; for other users, 0, 0, 0
  // means the share has ended.
  const bool active = user == kAllUsers || audio != 0 || video != 0 || state != 0;
  auto media = std::static_pointer_cast<DVNZVViewMediaShareCtrl>(findFirstMeetingDataItem(DataItemKind::kMediaShare));
  if (active) {
    if (media) {
      media->OnUserMediaShare(user, audio, video, state);
      return;
    }
    if (!deps_.makeMediaItem) return;
    auto item = deps_.makeMediaItem();
    if (AddShareItem(item, kDataTypeMediaShare, kTitleMediaShare, 0) == 0) return;
    item->OnUserMediaShare(user, audio, video, state);
    return;
  }
  if (media) {
    media->OnUserMediaShare(user, audio, video, state);
    removeVNVViewOrMSView(media);
  }
}

void DVNZVViewMeetingDataAreaCtrl::closeUserMediaShare(uint64_t user) {
  if (users_ != nullptr && user == users_->getLocalUserID()) return;
  auto media = std::static_pointer_cast<DVNZVViewMediaShareCtrl>(findFirstMeetingDataItem(DataItemKind::kMediaShare));
  if (!media || media->getMediaShareUserID() != user || user == 0) return;
  // Three zeros are the item's stop report, given before its tab goes.
  media->OnUserMediaShare(user, 0, 0, 0);
  removeVNVViewOrMSView(media);
}

// The caller must hold its own reference to the item, because erasing drops the table's while the
// item is still needed below. An item that is not in the table is left alone, so a second removal
// does nothing.
void DVNZVViewMeetingDataAreaCtrl::removeVNVViewOrMSView(const Item& item) {
  if (!item) return;
  const std::vector<uint64_t> keys = KeysOf(item);
  if (keys.empty()) return;
  for (uint64_t key : keys) items_.erase(key);
  item->removeFromSuperview();
  tab_bar_->removeButtonItem(item->int_UserData);
  // Only a desktop share that was the active data hands the selection back to a whiteboard;
  // removing one in the background leaves the current selection as it is.
  if (item->kind() == DataItemKind::kDesktopShare && activeDataType == kDataTypeDesktopShare) {
    activeDataType = kDataTypeNone;
    tab_bar_->selectLastWBItem();
  }
}

void DVNZVViewMeetingDataAreaCtrl::resetVncSession() {
  // The flag is tested when the call is made, not when the posted work runs, and it is not cleared
  // here.
  if (!isNeedResetVnc_ || !deps_.post_main) return;
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  deps_.post_main([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Views are collected first so that a restart which changes the table cannot upset the loop
    // over it, and each stays alive until its turn.
    std::vector<std::shared_ptr<DVNZVViewVNCCtrl>> views;
    for (auto& [id, item] : self->items_)
      if (item->kind() == DataItemKind::kDesktopShare) views.push_back(std::static_pointer_cast<DVNZVViewVNCCtrl>(item));
    for (auto& view : views) view->restartVncView();
  });
}

void DVNZVViewMeetingDataAreaCtrl::setIsNeedResetVnc(bool need) {
  // Reported off the main thread; the flag is only ever written on it.
  if (!deps_.post_main) return;
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  // The value takes effect only when the posted work runs, so a reset requested before then still
  // sees the old flag.
  deps_.post_main([weak, need] {
    if (auto self = weak.lock()) self->isNeedResetVnc_ = need;
  });
}

}  // namespace zvmeeting
