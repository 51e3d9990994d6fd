/*
 * Keeps a meeting's whiteboards, polls and shares in step with the tabs that stand for them. The
 * map items_, keyed by tab id, is the shared state: the whiteboard and vote controllers add and
 * close entries through callbacks, and the tab bar reports selection and closing back through its
 * delegate methods. Each item also carries int_UserData, the board or poll id, so tabs are reached
 * either by tab id or by user data. Window states from the main frame choose the tab in front,
 * with activeDataType remembering which kind of content is wanted. Create must build the object,
 * and destroy ends its work.
 */
#include "app/ui/meeting/dataarea/data_area_ctrl.h"

#include <cstdint>
#include <utility>

#include "app/ui/meeting/share/meeting_ui_log.h"

namespace zvmeeting {

namespace {

// Values of layoutMode in the window state. The split mode hides the data area; setWndState shows
// it again for any other mode.
constexpr int32_t kLayoutStandard = 1;
constexpr int32_t kLayoutTrain = 2;
constexpr int32_t kLayoutSplit = 3;
// In the train layout, a whiteboard comes forward by itself only when the split area's userData
// has this value, unless whiteboards are already the active kind.
constexpr int32_t kTrainSplitUserData = 3;
// When this is the single id in the full area, the data area is hidden whatever the layout.
constexpr int32_t kFullAreaVideo = 2;
constexpr int32_t kDocumentTypeWhiteBoard = 1;

}  // namespace

// Built in two steps because initData calls weak_from_this, which yields an empty pointer until a
// shared_ptr owns the object. Inside the constructor every callback would get a dead reference.
std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> DVNZVViewMeetingDataAreaCtrl::Create(Deps deps) {
  std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> area(new DVNZVViewMeetingDataAreaCtrl(std::move(deps)));
  area->initData();
  return area;
}

DVNZVViewMeetingDataAreaCtrl::DVNZVViewMeetingDataAreaCtrl(Deps deps)
    : deps_(std::move(deps)), mainframe_(deps_.mainframe), users_(deps_.users) {}

// Covers an object dropped without destroy(). After destroy() the timer list is empty, so nothing
// is cancelled twice.
DVNZVViewMeetingDataAreaCtrl::~DVNZVViewMeetingDataAreaCtrl() {
  stopRecvVNCAudioWithUserID(vnc_audio_user_);
  if (deps_.clock != nullptr) {
    for (auto id : timers_) deps_.clock->CancelTimer(id);
  }
}

// Without a text provider the key itself is shown.
std::string DVNZVViewMeetingDataAreaCtrl::Text(const std::string& key) const {
  return deps_.text ? deps_.text(key) : key;
}

// Asks for the local user at each call, so a change of right counts at once. An unknown local user
// holds no right.
bool DVNZVViewMeetingDataAreaCtrl::HoldsDataRight() {
  if (users_ == nullptr) return false;
  std::optional<zvmodels::RoomUserInfoObj> local = users_->getLocalUser();
  return local && local->bDataState == kDataStateHeld;
}

// The controllers are moved out of deps_, so this can wire them up only once.
void DVNZVViewMeetingDataAreaCtrl::initData() {
  items_.clear();
  // The raw this is enough here because the tab bar is owned by this object.
  tab_bar_ = std::make_unique<DVNZVViewMeetingDataTabBarCtrl>(mainframe_, [this] { return HoldsDataRight(); });
  tab_bar_->setDelegate_Tabbar(this);
  int_LastSelectWBItemID = 0;
  vncAudioSourceID_ = 0;
  activeDataType = 0;
  // The controllers are owned by this object and keep these callbacks. A strong pointer in them
  // would form a cycle and neither side would ever be freed.
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  wb_ = std::move(deps_.wbCtrl);
  if (wb_) {
    WhiteBoardController::Callbacks c;
    c.addWBBlock = [weak](Item item, uint32_t id, const std::string& title, int32_t type) {
      if (auto self = weak.lock()) self->AddWBBlock(item, id, title, type);
    };
    c.activeWBBlock = [weak](uint32_t id) {
      if (auto self = weak.lock()) self->ActiveWBBlock(id);
    };
    c.closeWBBlock = [weak](uint32_t id) {
      if (auto self = weak.lock()) self->CloseWBBlock(id);
    };
    wb_->setCallbacks(std::move(c));
  }
  votes_ = std::move(deps_.voteManager);
  if (votes_) {
    VoteManager::Callbacks c;
    c.createVote = [weak](Item item, uint64_t id, const std::string& name) {
      if (auto self = weak.lock()) self->CreateVote(item, id, name);
    };
    c.startVote = [weak](Item previous, Item item, uint64_t id, bool local, const std::string& name) {
      if (auto self = weak.lock()) self->StartVote(previous, item, id, local, name);
    };
    c.closeVote = [weak](Item item, uint64_t id) {
      if (auto self = weak.lock()) self->CloseVote(item, id);
    };
    votes_->setCallbacks(std::move(c));
  }
}

void DVNZVViewMeetingDataAreaCtrl::languageChanged() {
  for (auto& [id, item] : items_) item->languageChanged();
  if (wb_) wb_->languageChanged();
}

// The object may be held elsewhere after this, so it is left in a state its methods can handle:
// items_ is empty, wb_ and votes_ are null and tested before use, and tab_bar_ stays. destroyed_
// stops tasks already posted to the main thread, which cannot be cancelled from here.
void DVNZVViewMeetingDataAreaCtrl::destroy() {
  // The shared desktop's sound does not outlive the meeting's data area.
  stopRecvVNCAudioWithUserID(vnc_audio_user_);
  items_.clear();
  if (wb_) {
    wb_->destroy();
    wb_.reset();
  }
  votes_.reset();
  if (deps_.clock != nullptr) {
    for (auto id : timers_) deps_.clock->CancelTimer(id);
  }
  timers_.clear();
  tokens_.clear();
  destroyed_ = true;
}

void DVNZVViewMeetingDataAreaCtrl::viewDidResize() {
  for (auto& [id, item] : items_) item->viewDidResize();
}

void DVNZVViewMeetingDataAreaCtrl::UpdateWBBtnPage(bool enabled) {
  for (auto& [id, item] : items_)
    if (item->kind() == DataItemKind::kWhiteBoard) item->setPageButtonEnabled(enabled);
}

void DVNZVViewMeetingDataAreaCtrl::resetWBTopLeft() {
  for (auto& [id, item] : items_)
    if (item->kind() == DataItemKind::kWhiteBoard) item->resetWBTopLeft();
}

void DVNZVViewMeetingDataAreaCtrl::activeWB(uint32_t id) {
  if (wb_) wb_->activeWB(id);
}

void DVNZVViewMeetingDataAreaCtrl::cancelFileConvert(uint32_t fileID) {
  if (wb_) wb_->cancelFileConvert(fileID);
}

// An empty error means success. Marking whiteboards as the active kind lets DelayedWBSelection
// bring the new board forward in any layout; after a failure the former kind stays in force.
bool DVNZVViewMeetingDataAreaCtrl::HandleWBResult(const WBCommandError& error) {
  if (!error) {
    activeDataType = kDataTypeWhiteBoard;
    return true;
  }
  if (mainframe_ != nullptr) mainframe_->showDataAreaAlert(*error, false);
  return false;
}

// Without a controller this returns false and shows no alert, as the two methods below do.
bool DVNZVViewMeetingDataAreaCtrl::newWB() { return wb_ && HandleWBResult(wb_->newWB()); }

bool DVNZVViewMeetingDataAreaCtrl::convertWithFilePath(const std::string& path) {
  return wb_ && HandleWBResult(wb_->convertWithFilePath(path));
}

bool DVNZVViewMeetingDataAreaCtrl::newPictureWithFilePath(const std::string& path) {
  return wb_ && HandleWBResult(wb_->newPictureWithFilePath(path));
}

bool DVNZVViewMeetingDataAreaCtrl::newDocumentWithFileListObj(const zvmodels::FileListItemObj& file) {
  // A document already open comes to the front.
  std::vector<uint64_t> open;
  // The ids are gathered first, so that no selection, which can call back into this class, runs
  // while items_ is being walked. An empty guid is skipped because it would match every item that
  // has no file.
  for (auto& [id, item] : items_)
    if (!file.guidFile.empty() && item->fileGuid == file.guidFile) open.push_back(item->int_UserData);
  for (uint64_t user_data : open) tab_bar_->selectItemByUserData(static_cast<int64_t>(user_data));
  // The controller gets the request even when an open document was found above.
  return wb_ && HandleWBResult(wb_->newDocumentWithFileListObj(file, false));
}

int64_t DVNZVViewMeetingDataAreaCtrl::selectedItemType() const {
  if (tab_bar_->getSelectedItemID() == DVNZVViewMeetingDataTabBarCtrl::kNoSelection) return 0;
  return tab_bar_->strip().SelectedType();
}

int64_t DVNZVViewMeetingDataAreaCtrl::getWBHeight() { return wb_ ? wb_->getWBHeight() : 0; }

void DVNZVViewMeetingDataAreaCtrl::OnUserWBMarkState(uint64_t user, uint8_t state) {
  if (wb_) wb_->OnUserWBMarkState(user, state);
}

// Colour and scale changes are passed on only while the local user holds the data right; otherwise
// they are dropped silently.
void DVNZVViewMeetingDataAreaCtrl::onUserWBBKColorChanged(uint32_t id, int32_t color) {
  if (wb_ && HoldsDataRight()) wb_->setWBColor(id, color);
}

void DVNZVViewMeetingDataAreaCtrl::onUserWBScaleChanged(uint32_t id, int32_t zoom) {
  if (wb_ && HoldsDataRight()) wb_->setWBScale(id, zoom);
}

// Unlike colour and scale, a page change is passed on without asking for the data right.
void DVNZVViewMeetingDataAreaCtrl::onUserWBCurPageChanged(uint32_t id, int32_t page) {
  if (wb_) wb_->setWBCurPage(id, page);
}

// The tokens are kept in tokens_ until destroy() clears them. Each observer locks its weak pointer
// first, so a notice arriving after the object is gone does nothing.
void DVNZVViewMeetingDataAreaCtrl::observeNotices(platform::NotificationHub::Handle hub) {
  // A board id and one value, read from the notice; a notice without them,
  // or with a board id beyond 32 bits, is refused.
  auto read = [](const platform::Notice& notice, const char* key, uint32_t* id, int32_t* value) {
    const int64_t* wb = notice.Get<int64_t>("dwWBID");
    const int64_t* v = notice.Get<int64_t>(key);
    // The null tests must come first because the others dereference. Without the range test a
    // board id of 4294967297 would be narrowed to 1 and change another board.
    if (wb == nullptr || v == nullptr || *wb < 0 || *wb > 0xFFFFFFFFLL || *v < INT32_MIN || *v > INT32_MAX) {
      MeetingUILog("DVNZVViewMeetingDataAreaCtrl: %s without a usable dwWBID or %s, ignored", notice.name.c_str(), key);
      return false;
    }
    *id = static_cast<uint32_t>(*wb);
    *value = static_cast<int32_t>(*v);
    return true;
  };
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  tokens_.push_back(hub.AddObserver("userSetBKColorForWBPageNotification", [weak, read](const platform::Notice& n) {
    uint32_t id = 0;
    int32_t v = 0;
    if (auto self = weak.lock(); self && read(n, "nColor", &id, &v)) self->onUserWBBKColorChanged(id, v);
  }));
  tokens_.push_back(hub.AddObserver("userSetScaleForWBPageNotification", [weak, read](const platform::Notice& n) {
    uint32_t id = 0;
    int32_t v = 0;
    if (auto self = weak.lock(); self && read(n, "nZoom", &id, &v)) self->onUserWBScaleChanged(id, v);
  }));
  tokens_.push_back(hub.AddObserver("userSetCurPageIndexWBNotification", [weak, read](const platform::Notice& n) {
    uint32_t id = 0;
    int32_t v = 0;
    if (auto self = weak.lock(); self && read(n, "nPage", &id, &v)) self->onUserWBCurPageChanged(id, v);
  }));
  tokens_.push_back(hub.AddObserver("DontSupportPictureType", [weak](const platform::Notice&) {
    if (auto self = weak.lock()) self->pictureTypeTips();
  }));
}

void DVNZVViewMeetingDataAreaCtrl::pictureTypeTips() {
  if (!deps_.post_main) return;
  std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
  // The task runs later, so the object's life and destroyed_ are tested when it runs and not when
  // it is posted.
  deps_.post_main([weak] {
    auto self = weak.lock();
    if (self && self->mainframe_ != nullptr && !self->destroyed_)
      self->mainframe_->showDataAreaAlert(self->Text("picturewrongfromat"), true);
  });
}

// ---- Lookups ----

DVNZVViewMeetingDataAreaCtrl::Item DVNZVViewMeetingDataAreaCtrl::findFirstMeetingDataItem(DataItemKind kind) const {
  for (const auto& [id, item] : items_)
    if (item->kind() == kind) return item;
  return nullptr;
}

DVNZVViewMeetingDataAreaCtrl::Item DVNZVViewMeetingDataAreaCtrl::findMeetingDataItem(DataItemKind kind,
                                                                                     uint64_t userData) const {
  // The kind is compared as well as the id, so whiteboard 5 is never taken for poll 5.
  for (const auto& [id, item] : items_)
    if (item->kind() == kind && item->int_UserData == userData) return item;
  return nullptr;
}

// Finds the tabs of an item by pointer identity. The result is empty for an item that never got a
// tab, and being a copy it stays valid while the caller changes items_.
std::vector<uint64_t> DVNZVViewMeetingDataAreaCtrl::KeysOf(const Item& item) const {
  std::vector<uint64_t> keys;
  for (const auto& [id, it] : items_)
    if (it == item) keys.push_back(id);
  return keys;
}

// ---- Whiteboards ----

void DVNZVViewMeetingDataAreaCtrl::AddWBBlock(const Item& item, uint32_t id, const std::string& title,
                                              int32_t docType) {
  if (!item) return;
  // The tab comes first because its id is the key in items_; 0 means no tab was made, and the item
  // is then not kept. Nothing is selected here: that is left to ActiveWBBlock.
  const uint64_t tab = tab_bar_->addBUttonItemEx(title, id, kDataTypeWhiteBoard);
  if (tab == 0) {
    MeetingUILog("DVNZVViewMeetingDataAreaCtrl: whiteboard %u has no title, no tab", id);
    return;
  }
  item->placeInBottomArea(true);
  items_[tab] = item;
  item->languageChanged();
  if (docType != kDocumentTypeWhiteBoard && mainframe_ != nullptr)
    mainframe_->sheetMsg(Text("meetingDataArea_UnSupportWhiteBoard_PPT"));
}

void DVNZVViewMeetingDataAreaCtrl::ActiveWBBlock(uint32_t id) {
  if (id == 0) return;
  // Three cases: a board already in items_ uses the known-board delay whoever asks, a new board
  // uses the presenter's delay if the local user holds the data right, and otherwise the delay is
  // 0.
  double delay = HoldsDataRight() ? kSelectNewWBDelayPresenter : 0.0;
  if (findMeetingDataItem(DataItemKind::kWhiteBoard, id)) delay = kSelectKnownWBDelay;
  tab_bar_->lastSelecteWBItemID = id;
  if (deps_.clock != nullptr) {
    std::weak_ptr<DVNZVViewMeetingDataAreaCtrl> weak = weak_from_this();
    timers_.push_back(deps_.clock->StartTimer(delay, [weak, id] {
      if (auto self = weak.lock()) self->DelayedWBSelection(id);
    }));
  }
  // Remembered at once, before the timer fires, so that WhiteboardRule can already find this
  // board.
  int_LastSelectWBItemID = id;
}

void DVNZVViewMeetingDataAreaCtrl::DelayedWBSelection(uint32_t id) {
  if (destroyed_ || mainframe_ == nullptr) return;
  // The layout is read when the timer fires, since it may have changed during the delay. With a
  // poll active nothing is selected. With no active kind, layout 2 selects the board if
  // splitArea.userData is 3 and leaves the tabs alone if it is 4.
  const zvmodels::RoomWndStateObj state = mainframe_->MainframeWndState();
  const int32_t mode = state.layoutMode;
  const bool layout_shows =
      mode == kLayoutStandard || mode == kLayoutSplit ||
      (mode == kLayoutTrain && state.splitArea.userData == kTrainSplitUserData);
  if (activeDataType == kDataTypeWhiteBoard || (activeDataType == kDataTypeNone && layout_shows))
    tab_bar_->selectItemByUserData(id);
}

void DVNZVViewMeetingDataAreaCtrl::CloseWBBlock(uint32_t id) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second->kind() == DataItemKind::kWhiteBoard && it->second->int_UserData == id) {
      // This copy keeps the item alive once erase has dropped the map's reference. The entry goes
      // before the tab, so a callback from the tab bar no longer finds it.
      Item item = it->second;
      items_.erase(it);
      item->removeFromSuperview();
      tab_bar_->removeButtonItemUserData(id);
      // The erased iterator is invalid, so the loop must not advance it.
      return;
    }
  }
}

// ---- Polls ----

void DVNZVViewMeetingDataAreaCtrl::CreateVote(const Item& item, uint64_t id, const std::string& name) {
  if (!item) return;
  if (mainframe_ != nullptr) {
    zvmodels::RoomWndStateObj state = mainframe_->MainframeWndState();
    // The split layouts hide the data area; a new poll needs it.
    if (state.layoutMode != kLayoutStandard && state.layoutMode != kLayoutTrain) {
      // Mode 3 becomes 1 here, while mode 2 already shows the data area and is left as it is.
      state.layoutMode = kLayoutStandard;
      mainframe_->meetingRoomWndStateChanged(state);
      mainframe_->layoutSetWndState(state);
    }
  }
  addVoteView(item, id, name);
}

void DVNZVViewMeetingDataAreaCtrl::addVoteView(const Item& item, uint64_t id, const std::string& name) {
  if (!item) return;
  const uint64_t tab = tab_bar_->addBUttonItemEx(name, id, kDataTypeVote);
  if (tab == 0) return;
  item->placeInBottomArea(true);
  // Stored before the selection, because onTabBarItemDidChanged looks the item up in items_ to
  // unhide it.
  items_[tab] = item;
  tab_bar_->selectItem(tab);
}

void DVNZVViewMeetingDataAreaCtrl::StartVote(const Item& previous, const Item& item, uint64_t id, bool local,
                                             const std::string& name) {
  if (!item) return;
  // A poll started locally takes over the tab of the item it replaces: if the old item sat under
  // tab 7, the new one is stored under 7 and no tab is added. In the other cases the poll gets a
  // tab of its own.
  if (previous && local) {
    const std::vector<uint64_t> keys = KeysOf(previous);
    previous->removeFromSuperview();
    if (!keys.empty()) {
      item->placeInBottomArea(true);
      items_[keys.front()] = item;
      tab_bar_->selectItem(keys.front());
    }
    return;
  }
  addVoteView(item, id, name);
}

// Reached both from the vote manager's callback and from the closing of a poll's tab. An item
// without a tab is still taken off the manager and the screen, but the tab bar is not touched.
void DVNZVViewMeetingDataAreaCtrl::CloseVote(const Item& item, uint64_t id) {
  if (!item) return;
  if (votes_) votes_->removeVoteItem(item);
  item->removeFromSuperview();
  if (item->isEditingVote()) item->closeUserListWindow();
  const std::vector<uint64_t> keys = KeysOf(item);
  if (!keys.empty()) {
    items_.erase(keys.front());
    tab_bar_->removeButtonItemUserData(static_cast<int64_t>(id));
  }
}

// ---- Tab-bar delegate ----

bool DVNZVViewMeetingDataAreaCtrl::onTabBarItemWillChanged(int64_t, bool) { return true; }

void DVNZVViewMeetingDataAreaCtrl::onTabBarItemDidChanged(int64_t id, bool state) {
  // An id without an item is allowed: nothing is shown or hidden, but the whiteboard access mode
  // is still refreshed.
  auto it = items_.find(static_cast<uint64_t>(id));
  Item item = it == items_.end() ? nullptr : it->second;
  if (item) item->setViewHidden(!state);
  if (state && item) {
    if (mainframe_ != nullptr) mainframe_->onWndStateChanged(mainframe_->MainframeWndState());
    // Only a holder of the data right makes the board active through the controller; for anyone
    // else the view alone changes.
    if (wb_ && item->kind() == DataItemKind::kWhiteBoard && HoldsDataRight())
      wb_->activeWB(static_cast<uint32_t>(item->int_UserData));
  }
  if (wb_) wb_->updateWBAccessMode();
}

bool DVNZVViewMeetingDataAreaCtrl::onTabBarItemWillClosed(int64_t id) {
  auto it = items_.find(static_cast<uint64_t>(id));
  Item item = it == items_.end() ? nullptr : it->second;
  if (item && item->kind() == DataItemKind::kDesktopShare) {
    // The item stays until the share has stopped.
    auto vnc = std::static_pointer_cast<DVNZVViewVNCCtrl>(item);
    // If the host is no longer among the users, the id held by the view is used and the share is
    // treated as not coming from a virtual terminal.
    const uint64_t host = vnc->getVNCHostUserID();
    std::optional<zvmodels::RoomUserInfoObj> record = users_ ? users_->getUser(host) : std::nullopt;
    if (mainframe_ != nullptr)
      mainframe_->stopVncHost(record ? record->dwUserID : host, record && record->TerminalType == kTerminalVirtualShare);
    return true;
  }
  if (item) {
    if (item->kind() == DataItemKind::kWhiteBoard) {
      if (wb_) {
        wb_->closeWB(item->int_UserData);
        if (item->fileConverting()) wb_->cancelFileConvert(item->fileID);
      }
    } else if (item->kind() == DataItemKind::kVote) {
      // CloseVote already removes the entry from items_, so the erase further down finds nothing
      // for a poll. The local copy in item keeps the object usable until then.
      CloseVote(item, item->int_UserData);
      // A poll still being edited is closed here without telling the main frame.
      if (!item->isEditingVote() && mainframe_ != nullptr && users_ != nullptr)
        mainframe_->CloseVote(users_->getLocalUserID(), item->int_UserData);
    }
    item->onItemClosed();
    item->removeFromSuperview();
    items_.erase(static_cast<uint64_t>(id));
  }
  // The mark tools go once no whiteboard is left, whatever kind of tab was closed. A desktop share
  // has returned before this point.
  if (!findFirstMeetingDataItem(DataItemKind::kWhiteBoard) && mainframe_ != nullptr) mainframe_->closeMarkToolWindow();
  return true;
}

void DVNZVViewMeetingDataAreaCtrl::onTabBarItemDidClosed(int64_t) {}

// ---- Data right ----

void DVNZVViewMeetingDataAreaCtrl::OnUserDataState(uint64_t user, uint8_t state) {
  // The tab bar hears of every user's change, and the selected item of every user who gains the
  // right. What follows the local-user test below concerns this client's own right.
  tab_bar_->OnUserDataState(user, state);
  if (state == kDataStateHeld) {
    auto it = items_.find(tab_bar_->getSelectedItemID());
    if (it != items_.end()) it->second->OnUserDataState(user, kDataStateHeld);
  }
  if (users_ == nullptr || user != users_->getLocalUserID()) return;
  if (votes_) votes_->OnUserDataState(user, state);
  if (state == kDataStateHeld) return;
  // A document still converting goes with the right to show it.
  std::vector<uint64_t> converting;
  // Ids are collected first because erasing from items_ inside this loop would invalidate its
  // iterator.
  for (auto& [id, item] : items_)
    if (item->kind() == DataItemKind::kWhiteBoard && item->fileConverting()) converting.push_back(id);
  for (uint64_t id : converting) {
    // A copy, so the item outlives its entry and can still be taken off the screen after the
    // erase.
    Item item = items_[id];
    if (wb_) {
      wb_->cancelFileConvert(item->fileID);
      wb_->closeWB(item->int_UserData);
    }
    tab_bar_->removeButtonItemUserData(item->fileID);
    items_.erase(id);
    item->removeFromSuperview();
  }
}

// ---- Window state ----

void DVNZVViewMeetingDataAreaCtrl::WhiteboardRule() {
  // An id of 0 means no board is remembered, and the first one is taken. A remembered board that
  // has since closed is not replaced by the first: with 7 remembered and only 5 open, the choice
  // falls to autoChangeItem.
  Item item = int_LastSelectWBItemID == 0 ? findFirstMeetingDataItem(DataItemKind::kWhiteBoard)
                                          : findMeetingDataItem(DataItemKind::kWhiteBoard, int_LastSelectWBItemID);
  if (item) {
    // The remembered whiteboard (or the first) comes to the front.
    tab_bar_->selectItemByUserData(static_cast<int64_t>(item->int_UserData));
  } else {
    tab_bar_->autoChangeItem();
  }
}

void DVNZVViewMeetingDataAreaCtrl::setWndState(const zvmodels::RoomWndStateObj& state, bool isNewProtocol) {
  // A split layout only hides the area; activeDataType and the selected tab stay as they were.
  if (state.layoutMode == kLayoutSplit) {
    view_hidden_ = true;
  } else {
    view_hidden_ = false;
    auto select_first = [this](DataItemKind kind) {
      if (Item item = findFirstMeetingDataItem(kind)) tab_bar_->selectItem(item->int_UserData);
    };
    if (isNewProtocol) {
      // In the new protocol userData is an index into the block list: 1 picks the second block. A
      // negative value turns into a huge unsigned one, -1 into 4294967295, and fails the size
      // test, so the selection stays.
      const auto index = static_cast<uint32_t>(state.tabArea.userData);
      if (index < state.tabArea.dataBlockList.size() && state.tabArea.dataBlockList[index]) {
        const zvmodels::DataBlockObj& block = *state.tabArea.dataBlockList[index];
        activeDataType = block.dataType;
        switch (block.dataType) {
          case kDataTypeWhiteBoard:
          case kDataTypeVote:
            tab_bar_->selectItemByUserData(static_cast<int64_t>(block.dataID));
            break;
          case kDataTypeDesktopShare:
            select_first(DataItemKind::kDesktopShare);
            break;
          case kDataTypeMediaShare:
            select_first(DataItemKind::kMediaShare);
            break;
          default:
            break;
        }
      }
    } else {
      // In the older form the same field holds the data type itself and no id, so whiteboards fall
      // back on the remembered board.
      activeDataType = state.tabArea.userData;
      switch (activeDataType) {
        case kDataTypeWhiteBoard:
          WhiteboardRule();
          break;
        case kDataTypeDesktopShare:
          select_first(DataItemKind::kDesktopShare);
          break;
        case kDataTypeMediaShare:
          select_first(DataItemKind::kMediaShare);
          break;
        // The state does not say which poll is meant, so the selected tab is left alone.
        case kDataTypeVote:
          break;
        default:
          tab_bar_->autoChangeItem();
          break;
      }
    }
  }
  tab_bar_->setFullScreenButtons(state.IsHaveFullArea());
  // Placed after the layout branch because it must override the view_hidden_ value set there.
  if (state.fullArea.idSet.size() == 1 && state.fullArea.idSet.front() == kFullAreaVideo) view_hidden_ = true;
  if (wb_) wb_->updateWBAccessMode();
}

}  // namespace zvmeeting
