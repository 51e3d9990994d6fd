/*
 * Keeps each tab in two places under one id: strip_ has the order, sizes and selection, tabs_ the
 * title and close flags. Presses and selections go to strip_, which answers through the listener
 * overrides at the end; these refresh the arrows, tell the delegate and end in Changed(). Code
 * that adds or removes a tab has to do so in both places before calling Changed(), since the
 * widget then reads both. Full-screen requests instead edit a copy of the room's window state and
 * hand it to mainframe_.
 */
#include "app/ui/meeting/dataarea/data_tab_bar_ctrl.h"

#include <cmath>
#include <limits>

namespace zvmeeting {

namespace {

constexpr double kTitleFontHeight = 12;
constexpr double kPaddingLeft = 10;
constexpr double kPaddingRight = 5;
constexpr double kSpace = 5;
constexpr double kCloseSide = 16;

// Full-area id of the data area.
constexpr int32_t kFullAreaData = 1;

// Strip ids are ints; larger values of the tab bar's 64-bit ids match no tab.
bool ToStripId(uint64_t id, int* out) {
  // Without the range check a narrowed id could hit another tab: 4294967297 would become 1. On
  // false, out is left untouched.
  if (id == 0 || id > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
  *out = static_cast<int>(id);
  return true;
}

}  // namespace

TabButtonFrames TabButtonLayout(double width, double height) {
  // For 140 × 32 this gives a close button at (10, 8) of 16 × 16 and a title at (31, 8) of 104 ×
  // 16, since 140 - 10 - 5 - 16 - 5 = 104. Truncating keeps odd heights on whole pixels: 33 gives
  // y 8, not 8.5.
  TabButtonFrames f;
  f.background = {0, 0, width, height};
  f.closeButton = {kPaddingLeft, std::trunc((height - kCloseSide) * 0.5), kCloseSide, kCloseSide};
  f.title = {kPaddingLeft + kCloseSide + kSpace, std::trunc((height - (kTitleFontHeight + 4)) * 0.5),
             width - kPaddingLeft - kSpace - kCloseSide - kPaddingRight, kTitleFontHeight + 4};
  return f;
}

DVNZVViewMeetingDataTabBarCtrl::DVNZVViewMeetingDataTabBarCtrl(DataAreaMainFrame* mainframe,
                                                               std::function<bool()> isMainSpeaker)
    : mainframe_(mainframe), is_main_speaker_(std::move(isMainSpeaker)) {
  strip_.SetListener(this);
  // Room for ten tabs, 1400 wide, until setBarWidth() brings the real width.
  strip_.SetSize(10 * kTabWidth, kTabHeight);
}

// One action can call this more than once, for example through DidChange() and again at the end of
// onTabClicked(), so the handler must bear repeated calls.
void DVNZVViewMeetingDataTabBarCtrl::Changed() {
  if (on_changed) on_changed();
}

void DVNZVViewMeetingDataTabBarCtrl::setBarWidth(double width) {
  strip_.SetSize(width, kTabHeight);
  Changed();
}

// Returns 0 for an empty title and adds nothing; callers take 0 as no tab. The tab is in tabs_
// before Changed(), because the widget looks it up there for the tooltip when it makes the button.
uint64_t DVNZVViewMeetingDataTabBarCtrl::addBUttonItem(const std::string& title, int32_t dataType) {
  if (title.empty()) return 0;
  const int id = strip_.Add(kTabWidth, 0, dataType);
  DataTab tab;
  tab.id = static_cast<uint64_t>(id);
  tab.title = title;
  tab.tooltip = title;
  tab.dataType = dataType;
  tab.enableClosed = is_main_speaker_ && is_main_speaker_();
  tabs_[tab.id] = tab;
  Changed();
  return tab.id;
}

uint64_t DVNZVViewMeetingDataTabBarCtrl::addBUttonItemEx(const std::string& title, uint64_t userData,
                                                         int32_t dataType) {
  const uint64_t id = addBUttonItem(title, dataType);
  // Set after on_changed has run for the new tab, and without a further call, so a handler sees
  // user data 0 at first.
  if (id != 0) setUserData(id, static_cast<int64_t>(userData));
  return id;
}

bool DVNZVViewMeetingDataTabBarCtrl::setUserData(uint64_t id, int64_t userData) {
  int sid = 0;
  auto it = tabs_.find(id);
  // The strip is asked last, and tabs_ changes only if it accepts, so the two copies of the user
  // data stay equal.
  if (!ToStripId(id, &sid) || it == tabs_.end() || !strip_.SetUserData(sid, userData)) return false;
  it->second.userData = userData;
  return true;
}

// The pointer stays valid while other tabs come and go, but not once this tab is erased.
const DataTab* DVNZVViewMeetingDataTabBarCtrl::tab(uint64_t id) const {
  auto it = tabs_.find(id);
  return it == tabs_.end() ? nullptr : &it->second;
}

const DataTab* DVNZVViewMeetingDataTabBarCtrl::findButtonItemByUserData(int64_t userData) const {
  const int id = strip_.FindByUserData(userData);
  return id == 0 ? nullptr : tab(static_cast<uint64_t>(id));
}

std::vector<uint64_t> DVNZVViewMeetingDataTabBarCtrl::tabIds() const {
  std::vector<uint64_t> ids;
  for (const zvcontrols::TabSlot& s : strip_.items()) ids.push_back(static_cast<uint64_t>(s.itemID));
  return ids;
}

void DVNZVViewMeetingDataTabBarCtrl::removeButtonItem(uint64_t id) {
  int sid = 0;
  if (!ToStripId(id, &sid) || strip_.Find(sid) == nullptr) return;
  strip_.RemoveById(sid);
  tabs_.erase(id);
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::removeButtonItemUserData(int64_t userData) {
  const int id = strip_.FindByUserData(userData);
  if (id != 0) {
    strip_.RemoveById(id);
    tabs_.erase(static_cast<uint64_t>(id));
  }
  // Runs even when no tab matched, so the arrows are brought up to date in either case.
  UpdateArrows();
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::selectItem(uint64_t id) {
  int sid = 0;
  if (ToStripId(id, &sid)) strip_.Change(sid);
}

void DVNZVViewMeetingDataTabBarCtrl::selectItemByUserData(int64_t userData) { strip_.ChangeByUserData(userData); }

// Works once per remembered board: the value is cleared after use, and 0 means none is remembered.
// It is a tab's user data, not its id.
void DVNZVViewMeetingDataTabBarCtrl::selectLastWBItem() {
  if (lastSelecteWBItemID == 0) return;
  selectItemByUserData(lastSelecteWBItemID);
  lastSelecteWBItemID = 0;
}

uint64_t DVNZVViewMeetingDataTabBarCtrl::getSelectedItemID() const {
  // Having no selection is told by the index and reported as kNoSelection, which is all bits set
  // and so differs from the 0 used for no tab.
  if (strip_.SelectIndex() == zvcontrols::ButtonArrayStrip::kNoSelection) return kNoSelection;
  return static_cast<uint64_t>(strip_.SelectedId());
}

void DVNZVViewMeetingDataTabBarCtrl::autoChangeItem() {
  if (getSelectedItemID() == kNoSelection && strip_.Count() > 0) strip_.Change(strip_.LastId());
}

void DVNZVViewMeetingDataTabBarCtrl::UpdateArrows() {
  buttons_.goLeft = strip_.CanChangeLeft() != 0 ? 1 : 0;
  buttons_.goRight = strip_.CanChangeRight() != 0 ? 1 : 0;
}

void DVNZVViewMeetingDataTabBarCtrl::OnUserDataState(uint64_t /*user*/, uint8_t state) {
  if (state == kDataStateHeld) {
    // An arrow without a neighbour keeps the state it has.
    if (strip_.CanChangeLeft() != 0) buttons_.goLeft = 1;
    if (strip_.CanChangeRight() != 0) buttons_.goRight = 1;
    autoChangeItem();
    bDataState = true;
  } else {
    buttons_.goLeft = 0;
    buttons_.goRight = 0;
    bDataState = false;
  }
  // Existing tabs follow the new state here; tabs made later ask is_main_speaker_ instead.
  for (auto& [id, tab] : tabs_) tab.enableClosed = bDataState;
  Changed();
}

// Having moved left, there is a tab to the right, so that arrow goes on. With three tabs and the
// middle one selected, a move reaches the first: goRight becomes 1 and goLeft 0.
void DVNZVViewMeetingDataTabBarCtrl::onGoLeft() {
  const bool moved = strip_.ChangeLeft();
  if (moved) buttons_.goRight = 1;
  if (!moved || strip_.CanChangeLeft() == 0) buttons_.goLeft = 0;
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::onGoRight() {
  const bool moved = strip_.ChangeRight();
  if (moved) buttons_.goLeft = 1;
  if (!moved || strip_.CanChangeRight() == 0) buttons_.goRight = 0;
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::setFullScreenButtons(bool hasFullArea) {
  buttons_.fullScreenHidden = hasFullArea;
  buttons_.exitFullScreenHidden = !hasFullArea;
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::onEnterFullScreen() {
  if (mainframe_ == nullptr) return;
  zvmodels::RoomWndStateObj state;
  // The change is made on a copy, so the frame gets it only through meetingRoomWndStateChanged().
  // If a full area exists already, neither state nor buttons change.
  state.copy(mainframe_->MainframeWndState());
  if (state.IsHaveFullArea()) return;
  state.fullArea.style = 0;
  state.fullArea.idSet = {kFullAreaData};
  mainframe_->meetingRoomWndStateChanged(state);
  setFullScreenButtons(true);
}

void DVNZVViewMeetingDataTabBarCtrl::onExitFullScreen() {
  if (mainframe_ == nullptr) return;
  zvmodels::RoomWndStateObj state;
  state.copy(mainframe_->MainframeWndState());
  if (!state.IsHaveFullArea()) return;
  state.fullArea.style = 0;
  state.fullArea.idSet.clear();
  mainframe_->meetingRoomWndStateChanged(state);
  setFullScreenButtons(false);
}

void DVNZVViewMeetingDataTabBarCtrl::onClosedAction(uint64_t id) {
  auto it = tabs_.find(id);
  int sid = 0;
  if (it == tabs_.end() || !ToStripId(id, &sid)) return;
  if (!it->second.enable || !it->second.enableClosed) return;
  // A completed close may have erased the tab already in DidClose(), so it is erased by id here,
  // not through the iterator. Otherwise the tab stays and only its close button goes.
  if (strip_.OnItemClosed(sid)) {
    tabs_.erase(id);
  } else {
    it->second.closeHidden = true;
  }
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::onTabClicked(uint64_t id) {
  auto it = tabs_.find(id);
  int sid = 0;
  if (it == tabs_.end() || !it->second.enable || !ToStripId(id, &sid)) return;
  strip_.OnItemClicked(sid);
  Changed();
}

bool DVNZVViewMeetingDataTabBarCtrl::WillChange(int /*item_id*/) { return true; }

void DVNZVViewMeetingDataTabBarCtrl::DidChange(int new_id, int old_id) {
  // Arrows are refreshed first, then the old tab is reported off before the new one on: 1 to 2
  // gives (1, false), (2, true). Selecting the same tab again reports only (id, true).
  UpdateArrows();
  if (delegate_ != nullptr) {
    if (new_id != old_id) delegate_->onTabBarItemDidChanged(old_id, false);
    delegate_->onTabBarItemDidChanged(new_id, true);
  }
  // After the delegate, so what is drawn shows the items' new visibility.
  Changed();
}

bool DVNZVViewMeetingDataTabBarCtrl::WillClose(int item_id) {
  // With no delegate set, a close is allowed.
  return delegate_ == nullptr || delegate_->onTabBarItemWillClosed(item_id);
}

void DVNZVViewMeetingDataTabBarCtrl::DidClose(int item_id) {
  // Erased before the delegate hears of it, so tab(item_id) is already null in its callback.
  tabs_.erase(static_cast<uint64_t>(item_id));
  UpdateArrows();
  if (delegate_ != nullptr) delegate_->onTabBarItemDidClosed(item_id);
  Changed();
}

void DVNZVViewMeetingDataTabBarCtrl::SelectionLook(int /*lost_id*/, int /*gained_id*/) { Changed(); }

}  // namespace zvmeeting
