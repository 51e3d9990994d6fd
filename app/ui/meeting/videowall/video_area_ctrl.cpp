/*
 * Runs a wall of video tiles and keeps it in step with the room's window state, the users'
 * channels and the polling slots. setWndState applies the split layout and then shows either the
 * tile array or one separate single-video tile, which borrows its picture from a tile of the
 * array. Channel events enter through onUserVideoState and polling through
 * OnVideoPollingStateNotify; both look for a tile by user and media, fill or empty it, and write
 * the receive flag back to the directory. Array position and tile index are kept equal, since
 * searches return positions while drags and position lists carry indexes. viewDidLoad has to run
 * first, because it creates the tiles and the single view that later calls use.
 */
#include "app/ui/meeting/videowall/video_area_ctrl.h"

#include <algorithm>
#include <cstdio>

namespace zvvideowall {
namespace {

constexpr int32_t kLayoutStandard = 1;
constexpr int32_t kLayoutTrain = 2;
constexpr int32_t kLayoutSplit = 3;
// These two are split types in the same numbering that SplitLayoutString takes. They need code of
// their own: kSplitTwo gets a special frame in viewDidResize, and kSplitPInP hides or shows its
// second tile in resetVideoPInP.
constexpr int32_t kSplitPInP = 3;
constexpr int32_t kSplitTwo = 2;
constexpr int32_t kAreaData = 1;
constexpr int32_t kAreaVideo = 2;
constexpr int32_t kBlockVideo = 6;
constexpr int32_t kBlockPolling = 7;
// onUserVideoState acts on tiles for these two channel states only; with another value it just
// hides the menu and writes the channel back.
constexpr uint8_t kChannelClosed = 0;
constexpr uint8_t kChannelBroadcast = 2;
constexpr uint8_t kRightListener = 1;
constexpr uint8_t kRightChair = 3;
constexpr uint8_t kDataHeld = 2;
constexpr int32_t kPollShow = 1;
constexpr int32_t kPollEnd = 2;

// The right and bottom edges are excluded, so a point on the border of two neighbours hits just
// one. With tiles covering x from 0 to 100 and from 100 to 200, x = 100 belongs to the second.
bool Contains(const ControlRect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool HasId(const zvmodels::RoomWndStateObj& s, int32_t id) {
  return std::find(s.fullArea.idSet.begin(), s.fullArea.idSet.end(), id) != s.fullArea.idSet.end();
}

}  // namespace

// A type that is not listed gives an empty view, which setSplit reads as a refusal and keeps the
// current layout.
std::string_view SplitLayoutString(int32_t splitType) {
  switch (splitType) {
    case 0: return "4x1|1x1";
    case 1: return "1x1|1x1";
    case 2: return "1x2|1x1";
    case 3: return "3x3|1x1;0:3x3,8:1x1";
    case 4: return "2x2|1x1";
    case 6: return "3x3|1x1;0:2x2";
    case 9: return "3x3|1x1";
    case 12: return "6x6|1x1;0:5x5";
    case 16: return "4x4|1x1";
    case 25: return "5x5|1x1";
    case 36: return "6x6|1x1";
    case 49: return "7x7|1x1";
    case 64: return "8x8|1x1";
    default: return {};
  }
}

DVNZVViewVideoAreaCtrl::DVNZVViewVideoAreaCtrl(VideoItemContext context, VideoAreaHost* host)
    : ctx_(std::move(context)), host_(host) {}

// The timer callback started for polling holds a weak reference to this flag and tests it before
// touching the object, so a timer that fires late does nothing.
DVNZVViewVideoAreaCtrl::~DVNZVViewVideoAreaCtrl() { *alive_ = false; }

void DVNZVViewVideoAreaCtrl::Changed() {
  if (changed_) changed_();
}

// The small frame is a placeholder until viewDidResize computes the real one from the layout.
std::shared_ptr<ZVViewVideoItem> DVNZVViewVideoAreaCtrl::NewTile(int64_t index) {
  auto tile = std::make_shared<ZVViewVideoItem>(ctx_);
  tile->frame = {0, 0, 10, 10};
  tile->index = index;
  return tile;
}

// Callers pass search results and drag indexes straight in, so a position outside the array must
// come back as null instead of being used as an index.
ZVViewVideoItem* DVNZVViewVideoAreaCtrl::TileAt(int64_t position) const {
  if (position < 0 || position >= static_cast<int64_t>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(position)].get();
}

// Puts every piece of state back to its start value and builds the tiles anew, so it can also
// follow destroy. Frames are not computed here; that takes a call of viewDidResize or a layout
// change.
void DVNZVViewVideoAreaCtrl::viewDidLoad() {
  const WallConfig room = ctx_.directory ? ctx_.directory->roomConfig() : WallConfig{};
  // The count comes from the server: bounded, so a hostile or broken value
  // cannot make the wall allocate without limit.
  const int64_t count = std::clamp<int64_t>(room.dwVideoBrdCount, 0, kMaxVideoTiles);
  // Two limits start out equal: maxVideoSplitCount bounds how many tiles may show,
  // maxValidVideoCount bounds the positions where a new video may be placed.
  maxVideoSplitCount = maxValidVideoCount = count;
  items_.clear();
  bDragging = false;
  int_BeginDragIndex = int_EndDragIndex = -1;
  bHideUserName = false;
  titleHeight = 32;
  // The single view is not part of items_, so loops over the array never meet it and each method
  // that concerns it has to handle it separately.
  single_ = std::make_shared<ZVViewVideoItem>(ctx_);
  single_->isSingleVideoView = true;
  single_->isShowFunctionArea = true;
  single_->hidden = true;
  isSingleVideoFullScreen = false;
  changeVideoItem_ = nullptr;
  videoPosList_.clear();
  for (int64_t i = 0; i < count; ++i) items_.push_back(NewTile(i));
  Changed();
}

// Changes the limits without adding or deleting tiles. Tiles beyond the lower limit are hidden and
// paused; after a raise, hidden tiles come back only when resetVideoItems runs.
void DVNZVViewVideoAreaCtrl::rebuildForMaximum(int64_t maximum) {
  maxVideoSplitCount = maxValidVideoCount = std::clamp<int64_t>(maximum, 0, kMaxVideoTiles);
  disableExcessiveness(model_.getSplitScreenCount());
}

// Empties the tiles but keeps them allocated. The raw pointer, the menu user and the drag indexes
// are cleared as well, so that no later menu or drag call acts on a video from before.
void DVNZVViewVideoAreaCtrl::destroy() {
  for (auto& tile : items_)
    if (tile->userID != 0) tile->removeVideo();
  if (single_ && single_->userID != 0) single_->removeVideo();
  isSingleVideoFullScreen = false;
  bDragging = false;
  int_BeginDragIndex = int_EndDragIndex = -1;
  changeVideoItem_ = nullptr;
  menu_UserID = 0;
  videoPosList_.clear();
  Changed();
}

void DVNZVViewVideoAreaCtrl::viewDidResize() {
  // While one video fills the area, the frame of the wall keeps its last value, and only the
  // single view follows the new size.
  if (!isSingleVideoFullScreen) {
    if (model_.splitType() == kSplitTwo) {
      const ControlRect a = widgetArea_;
      // This layout gets a band twice as wide as it is high, centred in the area. For 1000 x 800,
      // half is 500 and d is 300, so the band is 1000 x 500, placed 150 down. For 1000 x 300, d is
      // -200, so the height rules instead: the band is 600 x 300, placed 200 to the right.
      const int64_t half = static_cast<int64_t>(a.width * 0.5);
      const int64_t d = static_cast<int64_t>(a.height - static_cast<double>(half));
      // A band one unit too high is still accepted, so a rounding difference does not switch to
      // the other branch.
      if (d >= -1) {
        multiFrame_ = {a.x, a.y + static_cast<double>(d / 2), a.width, static_cast<double>(half)};
      } else {
        const int64_t w2 = static_cast<int64_t>(2 * a.height);
        multiFrame_ = {a.x + static_cast<double>(static_cast<int64_t>((a.width - static_cast<double>(w2)) / 2)), a.y,
                       static_cast<double>(w2), a.height};
      }
    } else {
      multiFrame_ = {0, 0, widgetArea_.width, widgetArea_.height};
    }
  }
  // The model is given a rectangle that starts at 0,0, so tile frames are relative to multiFrame_
  // and not to the whole widget. Drop points compared with those frames must use the same origin.
  model_.setSplitScreenRect({0, 0, multiFrame_.width, multiFrame_.height});
  // The layout can have more places than there are tiles, or fewer, so the smaller count bounds
  // the loop.
  const uint64_t n = std::min<uint64_t>(model_.getSplitScreenCount(), items_.size());
  for (uint64_t i = 0; i < n; ++i) items_[i]->frame = model_.getVideoItemRect(i);
  if (single_) single_->frame = {0, 0, widgetArea_.width, widgetArea_.height};
  Changed();
}

// Switches the layout, lets the host take the new state, and moves the local user's video to the
// front if that user holds the data role. An unknown type or one the model rejects leaves the
// tiles as they were.
void DVNZVViewVideoAreaCtrl::setSplit(int32_t type, const zvmodels::RoomWndStateObj& state) {
  // setWndState calls this on each state change, so an unchanged type has to end here or the tiles
  // would be laid out again each time.
  if (type == model_.splitType()) return;
  // Positions are about to change, so a running drag is dropped; onVideoItemEndDrag then sees the
  // cleared flag and ignores the release.
  bDragging = false;
  const std::string_view layout = SplitLayoutString(type);
  if (layout.empty()) return;
  if (!model_.setSplitScreenData(type, layout)) return;
  if (host_ && host_->wndStateModelChanged(state) && ctx_.directory) {
    std::optional<WallUser> me = ctx_.directory->getUser(ctx_.directory->getLocalUserID());
    if (me && me->bDataState == kDataHeld) {
      for (size_t i = 0; i < items_.size(); ++i) {
        // The swap exchanges two tiles but does not sort the array, so updateVideoItemOrder has to
        // follow at once, before the loop reads positions again.
        if (items_[i]->userID == me->dwUserID && swapVideoItemOnDrag(items_[i]->index, 0)) updateVideoItemOrder();
      }
    }
  }
  resetVideoItems();
}

// Fits the array to the current layout: resumes the tiles that fall inside it, adds missing ones
// and hides the rest. The array grows here but never shrinks, so videos beyond the layout keep
// their tile.
void DVNZVViewVideoAreaCtrl::resetVideoItems() {
  const uint64_t old = items_.size();
  // The layout may ask for more tiles than the room allows; never more than
  // the wall's own bound.
  const uint64_t n = std::min<uint64_t>(model_.getSplitScreenCount(), kMaxVideoTiles);
  const uint64_t local = ctx_.directory ? ctx_.directory->getLocalUserID() : 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i < old) {
      ZVViewVideoItem& tile = *items_[i];
      // Remote and local videos resume differently: a paused remote tile gets pauseVideo, a
      // stopped local one startVideo. pauseVideo is also what disableExcessiveness calls on
      // running tiles, so the state test in front of it must stay.
      if (tile.userID != 0 && tile.userID != local && tile.state == kItemPaused) {
        tile.pauseVideo();
      } else if (tile.userID != 0 && tile.userID == local && tile.state == kItemStopped) {
        tile.startVideo();
      }
    } else {
      // The new tile takes its array position as index, which keeps the two equal.
      items_.push_back(NewTile(static_cast<int64_t>(i)));
    }
    // All tiles of the layout are shown first. resetVideoPInP and disableExcessiveness then hide
    // those that must not appear, so both have to run after this loop.
    items_[i]->hidden = false;
  }
  viewDidResize();
  if (model_.splitType() == kSplitPInP && items_.size() >= n) {
    resetVideoPInP();  // the widget stacks tiles in array order: tile 1 over tile 0
  }
  // Here the room limit has the last word. With a layout count of 16 and a limit of 9, tiles 9 to
  // 15 were just shown or added and are now hidden again.
  disableExcessiveness(n);
  Changed();
}

// Restores the rule that array position equals tile index, then lays out again, because frames are
// handed out by array position.
void DVNZVViewVideoAreaCtrl::updateVideoItemOrder() {
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->index < b->index; });
  resetVideoItems();
}

// Takes array positions; callers that pass a tile's index rely on the two being equal. False means
// nothing moved, so the caller can skip reordering. After true the caller must bring the array
// back into index order.
bool DVNZVViewVideoAreaCtrl::swapVideoItemOnDrag(int64_t a, int64_t b) {
  // -1 is the mark for a drag without a start or a target.
  if (a == b || a == -1 || b == -1) return false;
  ZVViewVideoItem* first = TileAt(a);
  ZVViewVideoItem* second = TileAt(b);
  if (!first || !second) return false;
  first->swapWithOther(second);
  return true;
}

void DVNZVViewVideoAreaCtrl::resetVideoPInP() {
  // Callers run this after users come or go without looking at the layout, so other layouts have
  // to end here untouched.
  if (model_.splitType() != kSplitPInP || items_.size() < 2) return;
  // Tile 1 (the small one) shows only when it holds a user; the widget keeps
  // tile 0's button bar clear of it.
  items_[1]->hidden = items_[1]->userID == 0 || static_cast<int64_t>(1) >= maxVideoSplitCount;
  Changed();
}

// n is the number of tiles to keep, lowered to the room limit if that is smaller. With n = 9 and a
// limit of 4, tiles 4 to 8 are hidden and those loading or playing are paused. Tiles before n are
// left as they are, not shown again.
void DVNZVViewVideoAreaCtrl::disableExcessiveness(uint64_t n) {
  if (static_cast<int64_t>(n) > maxVideoSplitCount) n = static_cast<uint64_t>(std::max<int64_t>(maxVideoSplitCount, 0));
  for (size_t i = n; i < items_.size(); ++i) {
    ZVViewVideoItem& tile = *items_[i];
    tile.hidden = true;
    if (tile.state == kItemLoading || tile.state == kItemPlaying) tile.pauseVideo();
  }
  Changed();
}

// Decides from the room state whether the area shows and in which form. The split is applied
// before visibility is known, so a hidden wall already has the right layout when it comes back.
void DVNZVViewVideoAreaCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  setSplit(state.splitArea.userData, state);
  const int32_t mode = state.layoutMode;
  // Standard mode shows the wall unless the data area is among the full areas. Train mode shows it
  // only in the kSplitPInP layout and with no full area. Split mode always shows it.
  const bool a = mode == kLayoutStandard && !HasId(state, kAreaData);
  const bool b = mode == kLayoutTrain && state.splitArea.userData == kSplitPInP && !state.IsHaveFullArea();
  const bool s = state.fullDataBlock.dataType == kBlockVideo && state.fullDataBlock.dataID != 0;
  visible_ = mode == kLayoutSplit || a || b || s;
  // A hidden wall returns early, so the single-view flag and the lent picture stay as they were.
  if (!visible_) {
    Changed();
    return;
  }
  // A single full video outranks the layout modes: it shows the area even where the mode alone
  // would hide it.
  if (s) {
    isSingleVideoFullScreen = true;
    if (host_) host_->hideMarkToolWindow();
    enterSinglVideoOnly(state.fullDataBlock.dataID, state.fullDataBlock.userData, state.fullDataBlock.pollStateID);
    Changed();
    return;
  }
  isSingleVideoFullScreen = false;
  enterVideoAreaOnly();
  Changed();
}

// ---------------------------------------------------------------------------
// Assigning videos

bool DVNZVViewVideoAreaCtrl::onUserVideoState(uint64_t userID, uint8_t state, uint8_t channelID) {
  std::fprintf(stderr, "videowall: user %llu video %u state %u\n", static_cast<unsigned long long>(userID),
               channelID, state);
  if (!ctx_.directory) return false;
  std::optional<WallUser> user = ctx_.directory->getUser(userID);
  if (!user || !user->hasChannelMap) return false;
  // The menu was built from the old channel state, so it is closed before that state changes.
  hideMenu(userID);
  const WallChannel* found = user->channel(channelID);
  if (!found) return false;
  // A copy, so that the receive flag can be decided here and written once at the end, after the
  // tiles have done their work.
  WallChannel ch = *found;
  if (state == kChannelClosed) {
    ch.bRecvVideo = 0;
    // removeUserVideo empties the first matching tile and the single view that mirrors it. The
    // call after it reaches further tiles that still hold the same channel.
    removeUserVideo(userID, channelID);
    enableUserVideo(userID, channelID, false);
  } else if (state == kChannelBroadcast) {
    // Tiles of other users are stopped or emptied before the new video looks for a place.
    checkCount(userID, channelID);
    ch.bRecvVideo = 1;
    // A video shown only in the single view counts as found, so it is started there and gets no
    // second tile.
    if (searchItem(userID, channelID) == kNotFound) {
      addUserVideo(userID, channelID);
    } else {
      enableUserVideo(userID, channelID, true);
    }
  }
  // The tiles may have written the flag meanwhile; the decision here is
  // what the channel keeps.
  ctx_.directory->writeChannel(userID, ch);
  return true;
}

void DVNZVViewVideoAreaCtrl::addUserVideo(uint64_t userID, uint64_t mediaID) {
  if (!ctx_.directory) return;
  const uint64_t local = ctx_.directory->getLocalUserID();
  // In this room mode only the local user's own video is placed on the wall.
  if (userID != local && ctx_.directory->roomConfig().bRoomMode == 1) return;
  std::optional<WallUser> user = ctx_.directory->getUser(userID);
  if (!user || !user->hasChannelMap || !user->channel(mediaID)) return;
  const int64_t at = searchItem(userID, mediaID);
  if (at == kNotFound) {
    // -1 asks for the first free place, and the 0 marks an ordinary video, not one owned by a
    // polling slot.
    addUserVideoInfoAtIndex(*user, mediaID, -1, 0);
    resetVideoPInP();
  } else if (ZVViewVideoItem* tile = TileAt(at)) {
    tile->startVideo();
  }
  // Shown only in the single-video view: it already plays there.
}

// Places a video at atIndex and shifts the occupied tiles behind it back by one, up to the first
// free tile. Suppose atIndex is 2, tiles 2 to 4 are taken and 5 is free: the free tile moves to 2,
// and the old tiles 2, 3 and 4 end at 3, 4 and 5. A negative atIndex or one outside the layout
// shifts nothing and uses the free tile where it is.
void DVNZVViewVideoAreaCtrl::addUserVideoInfoAtIndex(const WallUser& user, uint64_t mediaID, int64_t atIndex,
                                                     uint64_t pollStateID) {
  bDragging = false;
  const int64_t f = searchFirstFreeVideoItemFromIndex(atIndex);
  // With no free tile inside the limit the video is not placed, and nothing else changes.
  if (f == -1 || f >= maxValidVideoCount) return;
  const int64_t last = static_cast<int64_t>(items_.size()) - 1;
  int64_t t = atIndex;
  if (atIndex < 0 || atIndex >= static_cast<int64_t>(model_.getSplitScreenCount())) t = last;
  ZVViewVideoItem* tile = nullptr;
  if (t < f) {
    // Walk the free tile down one place at a time, keeping the array in
    // index order after each step, so that every tile from t to f - 1 moves
    // back one place. (Swapping by array position without reordering would
    // move the free tile only once and hand an occupied tile to the new
    // video.)
    for (int64_t i = f; i > t; --i) {
      if (!swapVideoItemOnDrag(i, i - 1)) break;
      std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(i - 1)]);
    }
    updateVideoItemOrder();
    tile = TileAt(t);
  } else {
    tile = TileAt(f);
  }
  if (!tile) return;
  tile->pollStateID = pollStateID;
  tile->setUserVideo(user.dwUserID, mediaID);
  tile->setUserName(user.strNickName, user.channels.size());
  tile->setHiddenUserName(bHideUserName);
  tile->startVideo();
  // The host's list has to follow each placement, as the shift may have moved other users' videos
  // too.
  StorePositionList();
  if (host_) {
    const auto& full = host_->MainframeWndState().fullDataBlock;
    if (full.dataType == kBlockVideo && full.dataID != 0 && single_->userID == 0 && single_->mediaID == 0) {
      enterSinglVideoOnly(tile->userID, tile->mediaID, tile->pollStateID);
    }
  }
  Changed();
}

// Rewrites the position list inside the host's own window state, which is reached by reference.
// The list is built even without a host, because that step also refreshes videoPosList_.
void DVNZVViewVideoAreaCtrl::StorePositionList() {
  std::vector<zvmodels::DataBlockObj> list = resetVideoListByList(nullptr);
  if (!host_) return;
  auto& blocks = host_->MainframeWndState().splitArea.dataBlockList;
  blocks.clear();
  for (const auto& entry : list) blocks.push_back(std::make_shared<zvmodels::DataBlockObj>(entry));
}

// Starts at 0 for a value of 0 or less, otherwise one place after from: with from = 3 the first
// tile tested is 4. It scans hidden tiles and those beyond the layout too, so the caller has to
// check the result against the limit.
int64_t DVNZVViewVideoAreaCtrl::searchFirstFreeVideoItemFromIndex(int64_t from) const {
  const int64_t start = from <= 0 ? 0 : from + 1;
  for (int64_t i = start; i < static_cast<int64_t>(items_.size()); ++i) {
    if (items_[static_cast<size_t>(i)]->userID == 0) return i;
  }
  return -1;
}

int64_t DVNZVViewVideoAreaCtrl::searchItem(uint64_t userID, uint64_t mediaID) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& t = *items_[i];
    // Tiles owned by a polling slot are skipped. The same video may therefore sit in its own tile
    // and in a slot, and this finds only its own.
    if (t.pollStateID == 0 && t.userID == userID && t.mediaID == mediaID) return static_cast<int64_t>(i);
  }
  // The array is searched first, so this result means that no tile of the wall holds the video.
  // The test on userID keeps an empty single view from matching a search for user 0.
  if (single_ && single_->userID == userID && single_->mediaID == mediaID && single_->pollStateID == 0 &&
      userID != 0) {
    return kInSingleViewOnly;
  }
  return kNotFound;
}

// Acts on each matching tile and on the single view, unlike removeUserVideo, which stops at the
// first tile found. Polling tiles are left to their slot.
void DVNZVViewVideoAreaCtrl::enableUserVideo(uint64_t userID, uint64_t mediaID, bool enable) {
  auto apply = [&](ZVViewVideoItem& t) {
    if (enable) {
      t.startVideo();
      t.setHiddenUserName(bHideUserName);
    } else {
      t.removeVideo();
    }
  };
  for (auto& t : items_)
    if (t->pollStateID == 0 && t->userID == userID && t->mediaID == mediaID) apply(*t);
  if (single_ && single_->userID == userID && single_->mediaID == mediaID && single_->pollStateID == 0 &&
      userID != 0) {
    apply(*single_);
  }
  Changed();
}

// Asks the directory, not the tile, for the channel's state. An empty tile, an unknown user or a
// missing channel counts as not broadcasting, which lets checkCount choose such tiles for removal.
bool DVNZVViewVideoAreaCtrl::ChannelBroadcasting(const ZVViewVideoItem& tile) const {
  if (!ctx_.directory || tile.userID == 0) return false;
  std::optional<WallUser> user = ctx_.directory->getUser(tile.userID);
  if (!user) return false;
  const WallChannel* ch = user->channel(tile.mediaID);
  return ch && ch->bState == kChannelBroadcast;
}

// Stops or empties tiles of other users when the wall exceeds the receive limit. The result is
// true on each path, so the effect lies in the tiles and not in the answer.
bool DVNZVViewVideoAreaCtrl::checkCount(uint64_t userID, uint64_t) {
  if (!ctx_.directory) return true;
  const WallConfig config = ctx_.directory->clientConfig();
  const uint64_t local = ctx_.directory->getLocalUserID();
  std::optional<WallUser> me = ctx_.directory->getUser(local);
  // The limit depends on the local user's right; if that user is unknown, the attender limit
  // applies.
  const int64_t limit =
      me && me->bUserRight == kRightChair ? config.dwVideoRcvCountChair : config.dwVideoRcvCountAttender;
  // Counts tiles, empty ones included, not users.
  int64_t count = static_cast<int64_t>(items_.size());
  if (count < limit || userID == local) return true;
  int64_t localBroadcasting = 0, remoteBroadcasting = 0;
  for (const auto& t : items_) {
    if (!ChannelBroadcasting(*t)) continue;
    if (t->userID == local) {
      ++localBroadcasting;
    } else {
      ++remoteBroadcasting;
    }
  }
  count -= localBroadcasting;
  if (count < limit) return true;
  // Say 9 tiles, a limit of 4, one local and five remote broadcasts. count drops to 8, stopBudget
  // is 5 - 4 + 1 = 2 and removeBudget is the smaller of 8 - 4 and 8 - 5, so 3. Two broadcasting
  // tiles may be stopped and three others emptied.
  int64_t stopBudget = remoteBroadcasting > limit ? remoteBroadcasting - limit + 1 : 0;
  int64_t removeBudget = std::min(count - limit, count - remoteBroadcasting);
  // Each pass spares fewer users: the first skips chairs and the data holder, the second only the
  // data holder, the third neither. Those users lose their video only if the others do not use up
  // the budgets.
  for (int pass = 1; pass <= 3 && (stopBudget > 0 || removeBudget > 0); ++pass) {
    for (auto& t : items_) {
      if (stopBudget <= 0 && removeBudget <= 0) break;
      // The local user's tiles are never given up. The second test matters when the local id is 0,
      // as empty tiles would otherwise pass for local ones.
      if (t->userID == local && t->userID != 0) continue;
      std::optional<WallUser> user = t->userID ? ctx_.directory->getUser(t->userID) : std::nullopt;
      const uint8_t right = user ? user->bUserRight : 0;
      const uint8_t data = user ? user->bDataState : 0;
      if (pass == 1 && (right == kRightChair || data == kDataHeld)) continue;
      if (pass == 2 && data == kDataHeld) continue;
      if (ChannelBroadcasting(*t)) {
        if (stopBudget > 0) {
          t->stopVideo();
          --stopBudget;
        }
      } else if (removeBudget > 0) {
        t->removeVideo();
        --removeBudget;
      }
    }
  }
  Changed();
  return true;
}

void DVNZVViewVideoAreaCtrl::removeUserVideo(uint64_t userID, uint64_t mediaID) {
  const int64_t i = searchItem(userID, mediaID);
  if (i == kNotFound) return;
  // Shown in the single-video view alone: that view is the one to empty.
  ZVViewVideoItem* tile = i == kInSingleViewOnly ? single_.get() : TileAt(i);
  if (!tile) return;
  // The single view may mirror this tile. The comparison has to come before the tile is emptied,
  // while its ids still name the video.
  if (tile != single_.get() && single_->userID == tile->userID && single_->mediaID == tile->mediaID &&
      single_->pollStateID == 0) {
    single_->removeVideo();
  }
  tile->removeVideo();
  resetVideoPInP();
  if (ctx_.directory) {
    std::optional<WallUser> user = ctx_.directory->getUser(userID);
    if (user && user->channel(mediaID)) {
      WallChannel ch = *user->channel(mediaID);
      // Clears the receive flag in the directory as well, so that the channel no longer counts as
      // received once its tile is gone.
      ch.bRecvVideo = 0;
      ctx_.directory->writeChannel(userID, ch);
    }
  }
  Changed();
}

// Empties remote tiles whose channel is closed. A tile whose user or channel the directory does
// not know is left alone.
void DVNZVViewVideoAreaCtrl::removeRecvVideoWhenHaveMain() {
  if (!ctx_.directory) return;
  const uint64_t local = ctx_.directory->getLocalUserID();
  for (auto& t : items_) {
    if (t->userID == 0 || t->userID == local) continue;
    std::optional<WallUser> user = ctx_.directory->getUser(t->userID);
    if (!user) continue;
    const WallChannel* ch = user->channel(t->mediaID);
    if (ch && ch->bState == kChannelClosed) t->removeVideo();
  }
  Changed();
}

void DVNZVViewVideoAreaCtrl::OnUserLeave(uint64_t userID) {
  // Empty tiles carry user 0, so an id of 0 would match all of them.
  if (userID == 0) return;
  hideMenu(userID);
  // The single view only borrows its picture, so it is emptied without ending reception; that is
  // left to the tiles in the loop below.
  if (single_ && single_->userID == userID) single_->removeVideoWithOutStopRecvMedia();
  for (auto& t : items_) {
    if (t->userID != userID) continue;
    // Only a loading, playing or paused tile goes through the full removal; the others are cleared
    // without the stop call.
    if (t->state == kItemLoading || t->state == kItemPlaying || t->state == kItemPaused) {
      t->removeVideo();
    } else {
      t->removeVideoWithOutStopRecvMedia();
    }
  }
  resetVideoPInP();
  Changed();
}

void DVNZVViewVideoAreaCtrl::OnUserUpdateInfo(const WallUser& user) {
  // Without this test an id of 0 would put a name on each empty tile.
  if (user.dwUserID == 0) return;
  for (auto& t : items_)
    if (t->userID == user.dwUserID) t->setUserName(user.strNickName, user.channels.size());
}

// Stops and starts the local video again while keeping its info setting over the restart. If the
// single view shows that video, only the single view is restarted.
void DVNZVViewVideoAreaCtrl::resetLocalVideoItem(uint64_t mediaID) {
  if (!ctx_.directory) return;
  const uint64_t local = ctx_.directory->getLocalUserID();
  auto restart = [](ZVViewVideoItem& t) {
    const bool hide = t.isHideVideoInfo;
    t.stopVideo();
    t.startVideo();
    t.isHideVideoInfo = hide;
    t.updateViewArea();
  };
  if (single_ && single_->userID == local && single_->mediaID == mediaID && local != 0) {
    restart(*single_);
    return;
  }
  for (auto& t : items_)
    if (t->userID == local && t->mediaID == mediaID && local != 0) restart(*t);
}

ZVViewVideoItem* DVNZVViewVideoAreaCtrl::getLocalVideoItem() {
  // Gives null when several videos per user are enabled, even if the local user has a tile.
  if (!ctx_.directory || ctx_.directory->roomConfig().bEnableMultiVideo) return nullptr;
  const uint64_t local = ctx_.directory->getLocalUserID();
  for (auto& t : items_)
    if (t->userID == local && local != 0) return t.get();
  return nullptr;
}

std::vector<ZVViewVideoItem*> DVNZVViewVideoAreaCtrl::getLocalVideos() {
  std::vector<ZVViewVideoItem*> out;
  if (isSingleVideoFullScreen && single_) out.push_back(single_.get());
  if (ZVViewVideoItem* t = getLocalVideoItem()) out.push_back(t);
  return out;
}

// Changes the stored media id of the user's first tile and nothing more; playback is not restarted
// here.
void DVNZVViewVideoAreaCtrl::updateVideoItem(uint64_t userID, uint64_t mediaID) {
  for (auto& t : items_) {
    if (t->userID == userID && userID != 0) {
      t->mediaID = mediaID;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Menus, drag, full screen

bool DVNZVViewVideoAreaCtrl::hideMenu(uint64_t userID) {
  const uint64_t local = ctx_.directory ? ctx_.directory->getLocalUserID() : 0;
  // An event of the local user closes the menu whoever it belongs to, because the local user's
  // rights decide which entries are enabled.
  if (userID != menu_UserID && userID != local) return false;
  if (closeMenus_) closeMenus_();
  return true;
}

std::optional<TileMenuState> DVNZVViewVideoAreaCtrl::onMenuPopup(ZVViewVideoItem* tile) {
  // Remembered because onMenuChange receives only a tag and has to know which tile the menu was
  // opened on.
  changeVideoItem_ = tile;
  return resetMenuStateWithItemData(tile);
}

// Works out the menu for a tile from the rights of the local user and of the tile's user. There is
// no menu if either is unknown to the directory. The item numbers are the tags that onMenuChange
// handles.
std::optional<TileMenuState> DVNZVViewVideoAreaCtrl::resetMenuStateWithItemData(ZVViewVideoItem* tile) {
  if (!tile || !ctx_.directory) return std::nullopt;
  const WallConfig config = ctx_.directory->clientConfig();
  std::optional<WallUser> t = ctx_.directory->getUser(tile->userID);
  std::optional<WallUser> me = ctx_.directory->getUser(ctx_.directory->getLocalUserID());
  if (!t || !me) return std::nullopt;
  menu_UserID = tile->userID;
  const WallChannel* ch = t->channel(tile->mediaID);
  const bool videoOn = ch && ch->bState != 0;
  const bool audioOn = t->bHasAudio && t->audioState == 2;
  const bool allowed = config.bEnableAudio && config.bEnableVideo;
  const bool mePresenter = me->bDataState == kDataHeld;
  const bool manager = mePresenter || me->bUserRight == kRightChair;
  const bool tListener = t->bUserRight == kRightListener;
  const bool own = t->dwUserID == me->dwUserID;
  const bool presenterExists = ctx_.directory->hasDataUser();
  TileMenuState m;
  auto& recv = m.items[1];
  // Someone who is neither chair nor presenter cannot change reception of another person's video
  // while a presenter exists. Their own video is exempt from this rule.
  if (!allowed || (me->bUserRight != kRightChair && !own && presenterExists && !mePresenter)) {
    recv.enabled = false;
  } else if (tListener) {
    recv.enabled = own;
  } else if (own) {
    recv.enabled = true;
  } else if (me->bUserRight == kRightListener) {
    recv.enabled = mePresenter;
  } else {
    recv.enabled = true;
  }
  // A disabled entry is shown as checked, whatever the channel's flag says.
  recv.checked = recv.enabled ? (ch && ch->bRecvVideo) : true;
  // Entries 2 to 4 change another user's media for the room, so they need a chair or presenter and
  // a target who is not a listener.
  m.items[2] = {allowed && manager && !tListener && t->bHasAudio != 0, audioOn, false};
  m.items[3] = {allowed && manager && !tListener, videoOn, false};
  m.items[4] = {allowed && manager && !tListener, videoOn && audioOn, false};
  m.items[5] = {true, !tile->isHideUserName, false};
  m.items[6] = {tile->state == kItemPlaying || tile->state == kItemPaused, !tile->isHideVideoInfo, false};
  m.items[7] = {me->bUserRight != kRightListener, false, host_ && host_->productType() == 1};
  m.items[8] = {true, false, false};
  m.fullScreenExitTitle = isSingleVideoFullScreen;
  if (host_ && host_->MainframeWndState().layoutMode == kLayoutSplit) {
    m.checkedSplit = host_->MainframeWndState().splitArea.userData;
  }
  return m;
}

void DVNZVViewVideoAreaCtrl::onMenuChange(int tag) {
  ZVViewVideoItem* target = changeVideoItem_;
  if (!target || target->state == kItemNoUser) return;
  // In the single view the menu acts on that view, whichever tile was remembered. The empty-tile
  // test above has already been made on the remembered tile.
  if (isSingleVideoFullScreen) target = changeVideoItem_ = single_.get();
  switch (tag) {
    case 1: {
      const int8_t recv = target->isRecvVideo();
      // Any answer other than 1 or 0 leaves reception as it is.
      if (recv == 1) {
        target->removeVideo();
      } else if (recv == 0) {
        target->startVideo();
      }
      break;
    }
    case 2: {
      const int8_t audio = target->isHaveAudioData();
      // A negative answer means there is no audio to switch, so no request is sent. Otherwise 1
      // asks for state 0 and any other value asks for state 2.
      if (audio >= 0 && host_) host_->UserAudioState(target->userID, target->audioID, audio == 1 ? 0 : 2);
      break;
    }
    case 3:
      if (host_) host_->UserVideoState(target->userID, target->mediaID, target->isHaveVideoData() ? 0 : 2);
      break;
    case 4: {
      if (!host_) break;
      const bool video = target->isHaveVideoData();
      const int8_t audio = target->isHaveAudioData();
      // Both are closed only if both are on; otherwise just the missing part is opened. With video
      // on and audio 0, one request goes out, for audio. With video on and a negative audio
      // answer, none does.
      if (video && audio == 1) {
        host_->UserVideoState(target->userID, target->mediaID, 0);
        host_->UserAudioState(target->userID, target->audioID, 0);
      } else {
        if (!video) host_->UserVideoState(target->userID, target->mediaID, 2);
        if (audio == 0) host_->UserAudioState(target->userID, target->audioID, 2);
      }
      break;
    }
    case 5:
      target->setHiddenUserName(!target->isHideUserName);
      break;
    case 6:
      target->setHiddenVideoInfo(!target->isHideVideoInfo);
      target->updateViewArea();
      break;
    case 8:
      modifyStateWhenEnterOrExitFullScreen();
      break;
    default:
      break;
  }
  Changed();
}

void DVNZVViewVideoAreaCtrl::onSplitScreenMenu(int32_t tag) {
  if (!host_) return;
  zvmodels::RoomWndStateObj state;
  // The change is made on a copy, so the host's current state stays intact until the host takes
  // the new one.
  state.copy(host_->MainframeWndState());
  state.layoutMode = kLayoutSplit;
  state.splitArea.userData = tag;
  // Clearing the full block matters: with it still set, setWndState would go back to the single
  // view instead of the chosen split.
  state.fullDataBlock.dataType = 0;
  state.fullDataBlock.dataID = 0;
  state.fullDataBlock.userData = 0;
  host_->layoutSetWndState(state);
  host_->meetingRoomWndStateChanged(state);
}

void DVNZVViewVideoAreaCtrl::onVideoItemBeginDrag(ZVViewVideoItem* tile) {
  // Stays -1 in the single view and on an empty tile, so no drag begins there.
  int_BeginDragIndex = -1;
  if (!isSingleVideoFullScreen && tile && tile->state != kItemNoUser) int_BeginDragIndex = tile->index;
  if (int_BeginDragIndex != -1) bDragging = true;
}

void DVNZVViewVideoAreaCtrl::onVideoItemEndDrag(ZVViewVideoItem*, double x, double y) {
  // The drag may have been cancelled by a layout change or a new video since it began; the release
  // is then ignored.
  if (!bDragging) {
    int_BeginDragIndex = int_EndDragIndex = -1;
    return;
  }
  int_EndDragIndex = -1;
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(model_.getSplitScreenCount()),
                                      static_cast<int64_t>(items_.size()));
  // Searches from the last tile to the first because later tiles lie on top. In the kSplitPInP
  // layout a drop on the small tile 1 must hit it and not tile 0 beneath. A drop outside all
  // visible tiles leaves -1, which the swap refuses.
  for (int64_t i = n - 1; i >= 0; --i) {
    const ZVViewVideoItem& t = *items_[static_cast<size_t>(i)];
    if (!t.hidden && Contains(t.frame, x, y)) {
      int_EndDragIndex = t.index;
      break;
    }
  }
  if (swapVideoItemOnDrag(int_BeginDragIndex, int_EndDragIndex)) {
    updateVideoItemOrder();
    resetVideoPInP();
    // The new order is written into the host's state first, so that the notification on the next
    // line already carries it.
    StorePositionList();
    if (host_) host_->onWndStateChanged(host_->MainframeWndState());
  }
  bDragging = false;
  Changed();
}

void DVNZVViewVideoAreaCtrl::onDoubleClicked(ZVViewVideoItem* tile) {
  changeVideoItem_ = tile;
  modifyStateWhenEnterOrExitFullScreen();
}

// Switches the single-video view on or off by sending a changed state to the host. If the main
// window itself is full screen, the call only leaves that mode and does not touch the view.
void DVNZVViewVideoAreaCtrl::modifyStateWhenEnterOrExitFullScreen() {
  if (!host_) return;
  if (host_->isMainframeFullScreen()) {
    host_->exitFullScreen();
    return;
  }
  isSingleVideoFullScreen = !isSingleVideoFullScreen;
  zvmodels::RoomWndStateObj state;
  state.copy(host_->MainframeWndState());
  auto& full = state.fullDataBlock;
  if (isSingleVideoFullScreen && changeVideoItem_) {
    full.dataID = changeVideoItem_->userID;
    // The state holds the media id in 32 bits, and enterSinglVideoOnly later compares it with the
    // tile's wider id, so ids must fit in 32 bits to be found again.
    full.userData = static_cast<uint32_t>(changeVideoItem_->mediaID);
    full.pollStateID = changeVideoItem_->pollStateID;
    full.dataType = kBlockVideo;
  } else {
    full.dataID = full.userData = 0;
    full.pollStateID = 0;
    full.dataType = 0;
  }
  host_->meetingRoomWndStateChanged(state);
}

void DVNZVViewVideoAreaCtrl::onVideoAreaFullScreen() {
  if (!host_) return;
  zvmodels::RoomWndStateObj state;
  state.copy(host_->MainframeWndState());
  // Type 0 stands here for no split chosen and is replaced by 4, the 2x2 entry of
  // SplitLayoutString.
  if (state.splitArea.userData == 0) state.splitArea.userData = 4;
  state.fullArea.style = 0;
  state.fullArea.idSet = {kAreaVideo};
  state.fullDataBlock.dataType = 0;
  state.fullDataBlock.dataID = 0;
  state.fullDataBlock.userData = 0;
  host_->meetingRoomWndStateChanged(state);
}

void DVNZVViewVideoAreaCtrl::onLocalSystemSetBtn() {
  if (host_) host_->showLocalSystemSet();
}

// Shows one video alone by lending a tile's picture to the single view. An empty single view
// simply borrows it; one that shows another user first gives its picture back to the tile it came
// from. If a needed tile is not found, nothing changes.
void DVNZVViewVideoAreaCtrl::enterSinglVideoOnly(uint64_t userID, uint64_t mediaID, uint64_t pollStateID) {
  bDragging = false;
  const uint64_t local = ctx_.directory ? ctx_.directory->getLocalUserID() : 0;
  auto lend = [&](ZVViewVideoItem& from) {
    single_->setVideoViewWithOther(&from);
    // Starts the picture without receiving again, since the lending tile already receives the
    // stream.
    single_->startVideoWithOutRecvMedia();
    if (ctx_.directory) {
      if (std::optional<WallUser> user = ctx_.directory->getUser(userID)) {
        single_->setUserName(user->strNickName, user->channels.size());
      }
    }
    single_->setVideoInfoCallBackFromOther(&from);
    single_->isHideVideoInfo = from.isHideVideoInfo;
    single_->updateViewArea();
  };
  if (single_->userID == 0) {
    changeVideoItem_ = nullptr;
    ZVViewVideoItem* tile = nullptr;
    for (auto& t : items_) {
      if (t->userID == userID && t->mediaID == mediaID && t->pollStateID == pollStateID) {
        tile = t.get();
        break;
      }
    }
    if (!tile || userID == 0) return;
    changeVideoItem_ = tile;
    // The tile must be running before it lends its picture, so a paused or stopped one is resumed
    // with the same calls as in resetVideoItems.
    if (tile->userID != local && tile->state == kItemPaused) tile->pauseVideo();
    if (tile->userID == local && tile->state == kItemStopped) tile->startVideo();
    multiHidden_ = true;
    single_->hidden = false;
    lend(*tile);
    Changed();
    return;
  }
  if (single_->userID == userID) return;
  ZVViewVideoItem* origin = nullptr;
  ZVViewVideoItem* target = nullptr;
  for (auto& t : items_) {
    // The origin is the tile whose picture is on loan, recognised by user, media and polling slot
    // together.
    if (!origin && t->userID == single_->userID && t->mediaID == single_->mediaID &&
        t->pollStateID == single_->pollStateID) {
      origin = t.get();
    }
    if (!target && t->userID == userID && t->mediaID == mediaID && t->pollStateID == pollStateID) target = t.get();
  }
  if (!origin || !target || origin == target) return;
  // The picture goes back to its origin before the next one is borrowed. In the other order lend
  // would replace it, and the origin would have nothing to take back.
  origin->setVideoViewWithOther(single_.get());
  origin->setVideoInfoCallBackFromOther(single_.get());
  origin->updateViewArea();
  changeVideoItem_ = target;
  lend(*target);
  Changed();
}

// Undoes enterSinglVideoOnly: shows the wall again and returns the picture, the callback and the
// info setting to the tile they came from.
void DVNZVViewVideoAreaCtrl::enterVideoAreaOnly() {
  multiHidden_ = false;
  if (single_) single_->hidden = true;
  if (!single_ || single_->userID == 0) {
    Changed();
    return;
  }
  for (auto& t : items_) {
    if (t->userID == single_->userID && t->mediaID == single_->mediaID && t->pollStateID == single_->pollStateID) {
      t->isHideVideoInfo = single_->isHideVideoInfo;
      t->setVideoViewWithOther(single_.get());
      t->setVideoInfoCallBackFromOther(single_.get());
      t->updateViewArea();
      break;
    }
  }
  // Empties the view only after the hand-back and without ending reception, because the tile goes
  // on using the stream.
  single_->removeVideoWithOutStopRecvMedia();
  // Entering the single view may have resumed a paused tile outside the layout, so the excess
  // tiles are paused again.
  disableExcessiveness(model_.getSplitScreenCount());
  Changed();
}

ZVViewVideoItem* DVNZVViewVideoAreaCtrl::theOriginVideoItem() {
  if (!single_ || single_->userID == 0) return nullptr;
  for (auto& t : items_)
    if (t->userID == single_->userID && t->mediaID == single_->mediaID) return t.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Positions and polling

std::vector<zvmodels::DataBlockObj> DVNZVViewVideoAreaCtrl::resetVideoListByList(
    const std::vector<zvmodels::DataBlockObj>* old) {
  // The old list is copied before the new one is built, so the last answer
  // may be passed back in.
  const std::vector<zvmodels::DataBlockObj> previous = old ? *old : std::vector<zvmodels::DataBlockObj>{};
  std::vector<zvmodels::DataBlockObj> list;
  const uint64_t n = model_.getSplitScreenCount();
  for (uint64_t b = 0; b < items_.size() && b <= n; ++b) {
    const ZVViewVideoItem& t = *items_[b];
    if (!t.isHaveVideoData()) continue;
    zvmodels::DataBlockObj entry;
    entry.dataID = t.userID;
    entry.userData = static_cast<uint32_t>(t.mediaID);
    entry.dataType = kBlockVideo;
    entry.pos = static_cast<uint8_t>(b);
    // A video named in the old list keeps its old place; others take their array position. If a
    // video sits at array position 2 but the old list has it at 0, it gets 0 and sorts to the
    // front.
    for (const auto& p : previous) {
      if (p.dataID == entry.dataID && p.userData == entry.userData) {
        entry.pos = p.pos;
        break;
      }
    }
    list.push_back(entry);
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
  videoPosList_ = list;
  return list;
}

// Rearranges the tiles to match a received position list. Videos that have no tile yet are
// skipped.
void DVNZVViewVideoAreaCtrl::setVideoPositionList(const std::vector<zvmodels::DataBlockObj>& received) {
  if (received.empty()) return;
  // Work on a copy: the list may be one this area handed out.
  const std::vector<zvmodels::DataBlockObj> list = received;
  bDragging = false;
  // If each occupied tile already stands where the list says, nothing is done; otherwise a
  // repeated list would close the menu and lay out the wall for no gain.
  bool matches = true;
  for (const auto& t : items_) {
    if (t->userID == 0) continue;
    const bool found = std::any_of(list.begin(), list.end(), [&](const auto& e) {
      return static_cast<int64_t>(e.pos) == t->index && e.dataID == t->userID && e.userData == t->mediaID;
    });
    if (!found) {
      matches = false;
      break;
    }
  }
  if (matches) return;
  hideMenu(ctx_.directory ? ctx_.directory->getLocalUserID() : 0);
  for (const auto& e : list) {
    const int64_t pos = e.pos;
    // Ends the whole loop and not just this entry, which relies on the list being in ascending
    // order of position.
    if (pos >= static_cast<int64_t>(items_.size())) break;
    int64_t i = -1;
    // The place is searched anew for each entry, since earlier swaps may have moved the tile.
    for (size_t k = 0; k < items_.size(); ++k) {
      const auto& t = *items_[k];
      const bool named = e.dataType == kBlockPolling
                             ? t.pollStateID == e.dataID
                             : (t.pollStateID == 0 && t.userID == e.dataID && t.mediaID == e.userData);
      if (named) {
        i = static_cast<int64_t>(k);
        break;
      }
    }
    if (i < 0 || i == pos) continue;
    ZVViewVideoItem& named = *items_[static_cast<size_t>(i)];
    ZVViewVideoItem& other = *items_[static_cast<size_t>(pos)];
    // Contents, indexes and array slots change together, so position equals index again before the
    // next entry. From A, B, C with C wanted at 0, A at 1 and B at 2, the first swap gives C, B,
    // A, the second C, A, B, and the third entry is already in place.
    named.swapWithOther(&other);
    named.index = pos;
    other.index = i;
    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(pos)]);
  }
  updateVideoItemOrder();
}

// Appends an entry for each occupied tile among the first count, one place further back than it
// stands now. The list is not cleared, so the caller can put its own first entry in front.
void DVNZVViewVideoAreaCtrl::offsetPositionListFromIndex(uint64_t count,
                                                         std::vector<zvmodels::DataBlockObj>* list) const {
  if (!list) return;
  const uint64_t n = std::min<uint64_t>(count, items_.size());
  for (uint64_t k = 0; k < n; ++k) {
    const ZVViewVideoItem& t = *items_[k];
    if (t.userID == 0) continue;
    zvmodels::DataBlockObj entry;
    entry.pos = static_cast<uint8_t>(t.index + 1);
    entry.dataID = t.userID;
    entry.userData = static_cast<uint32_t>(t.mediaID);
    list->push_back(entry);
  }
}

// Moves a video to position 0 and the tiles before it back by one. It returns false if the video
// has no tile or if its user already holds the first one.
bool DVNZVViewVideoAreaCtrl::makeUserVideoToFirst(uint64_t userID, uint64_t mediaID) {
  if (items_.empty()) return false;
  int64_t i = -1;
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k]->userID == userID && items_[k]->mediaID == mediaID && userID != 0) {
      i = static_cast<int64_t>(k);
      break;
    }
  }
  if (i < 0) return false;
  if (items_[0]->userID == userID) return false;
  const int64_t f = searchFirstFreeVideoItemFromIndex(0);
  // Only tiles before the first gap have to move. With A, free, B, C and C to go first, upto is 1,
  // so the list holds C at 0 and A at 1. The result is C, A, B, free, and B keeps its place.
  const int64_t upto = f < 0 ? i : std::min(i, f);
  std::vector<zvmodels::DataBlockObj> list;
  zvmodels::DataBlockObj first;
  first.pos = 0;
  first.dataID = userID;
  first.userData = static_cast<uint32_t>(mediaID);
  list.push_back(first);
  offsetPositionListFromIndex(static_cast<uint64_t>(upto), &list);
  setVideoPositionList(list);
  return true;
}

// Expects an id other than 0, because tiles with ordinary video carry 0 and the first of them
// would match.
int64_t DVNZVViewVideoAreaCtrl::searchItemPollStateID(uint64_t pollStateID) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->pollStateID == pollStateID) return static_cast<int64_t>(i);
  if (single_ && single_->pollStateID == pollStateID && pollStateID != 0) return kInSingleViewOnly;
  return kNotFound;
}

// Shows or ends one polling slot. The slot reuses its own tile or an empty one at its position;
// otherwise the video is inserted there. The result is false on each path, success included.
bool DVNZVViewVideoAreaCtrl::OnVideoPollingStateNotify(zvmodels::VideoPollingStateObj p) {
  if (!ctx_.directory) return false;
  std::optional<WallUser> found = ctx_.directory->getUser(static_cast<uint64_t>(p.current_user));
  const WallUser r = found ? *found : WallUser{};
  if (p.operate == kPollEnd) removeUserVideoWithPollStateID(p.id);
  if (p.operate != kPollShow) return false;
  // The polled channel is picked by position among the user's channels; a
  // user without that many (or an unknown user) gives nothing to show.
  if (p.current_user <= 0 || r.nDefVideoDevID < 0 ||
      static_cast<size_t>(r.nDefVideoDevID) >= r.channels.size()) {
    std::fprintf(stderr, "videowall: polling %u names no channel of user %lld\n", p.id,
                 static_cast<long long>(p.current_user));
    return false;
  }
  WallChannel ch = r.channels[static_cast<size_t>(r.nDefVideoDevID)];
  p.mediaID = static_cast<uint64_t>(r.nDefVideoDevID);
  // Set on a copy and written back at the very end, after stopping and starting tiles, so that the
  // channel ends up marked as received.
  ch.bRecvVideo = 1;
  int64_t i = searchItemPollStateID(p.id);
  ZVViewVideoItem* tile = nullptr;
  if (i == kInSingleViewOnly) {
    // Only the single-video view follows this slot: nothing on the wall to
    // reuse; fall back to the slot's own position.
    i = kNotFound;
  }
  if (i == kNotFound) {
    i = p.position;
  }
  tile = TileAt(i);
  if (!tile) {
    std::fprintf(stderr, "videowall: polling %u position %u has no tile\n", p.id, p.position);
    return false;
  }
  const uint64_t local = ctx_.directory->getLocalUserID();
  if (tile->pollStateID == p.id || (tile->pollStateID == 0 && tile->userID == 0)) {
    // The user's own tile gives up reception before the slot's tile starts, since a stream is
    // received only once.
    const int64_t normal = searchItem(r.dwUserID, ch.bID);
    if (normal >= 0 && normal != kNotFound && r.dwUserID != local) {
      if (ZVViewVideoItem* t = TileAt(normal)) t->stopRecvMedia();
    }
    if (ctx_.clock) {
      const uint64_t user = r.dwUserID;
      const uint64_t media = ch.bID;
      // The timer may fire after the area is gone, so the callback takes a weak reference and
      // checks it before using this.
      std::weak_ptr<bool> alive = alive_;
      ctx_.clock->StartTimer(static_cast<double>(p.interval / 1000), [this, alive, user, media] {
        if (auto a = alive.lock(); a && *a) restoreUserVideo(user, media);
      });
    }
    // Taken now because setUserVideo below overwrites the ids. An empty tile gives 0, so nothing
    // is handed back afterwards.
    const uint64_t shownUser = tile->pollStateID == p.id ? tile->userID : 0;
    const uint64_t shownMedia = tile->mediaID;
    // The old video is stopped while the tile's ids still name it. The hand-back comes after the
    // new video is set, as restoreUserVideo refuses while a polling tile still holds the old one.
    tile->stopVideo();
    tile->pollStateID = p.id;
    tile->setUserVideo(r.dwUserID, ch.bID);
    tile->setUserName(r.strNickName, r.channels.size());
    tile->setHiddenUserName(bHideUserName);
    tile->startVideo();
    // The slot let the previous video's reception go: its own tile takes it
    // back (its timer could not while the slot held it).
    if (shownUser != 0 && (shownUser != r.dwUserID || shownMedia != ch.bID)) restoreUserVideo(shownUser, shownMedia);
    // A single view that follows this slot must change with it, so it borrows the tile's new
    // picture.
    if (isSingleVideoFullScreen && single_->pollStateID == p.id) {
      single_->setVideoViewWithOther(tile);
      single_->startVideoWithOutRecvMedia();
      single_->setUserName(r.strNickName, r.channels.size());
      single_->setVideoInfoCallBackFromOther(tile);
      single_->isHideVideoInfo = tile->isHideVideoInfo;
      single_->updateViewArea();
    }
  } else {
    // The place is taken by another video, so this one is inserted there and the tiles up to the
    // next free one move back.
    addUserVideoInfoAtIndex(r, ch.bID, i, p.id);
  }
  ctx_.directory->writeChannel(r.dwUserID, ch);
  Changed();
  return false;
}

void DVNZVViewVideoAreaCtrl::removeUserVideoWithPollStateID(uint64_t pollStateID) {
  const int64_t i = searchItemPollStateID(pollStateID);
  if (i == kNotFound) return;
  // The single view is emptied even if no tile on the wall has the slot; the lookup below then
  // gives null and the rest is skipped.
  if (single_ && single_->pollStateID == pollStateID) single_->removeVideo();
  if (ZVViewVideoItem* tile = TileAt(i)) {
    // The ids are read before removeVideo, because they are needed afterwards to hand the video
    // back.
    const uint64_t user = tile->userID;
    const uint64_t media = tile->mediaID;
    tile->removeVideo();
    // The slot's reception is gone: the video's own tile takes it back.
    if (user != 0) restoreUserVideo(user, media);
  }
  resetVideoPInP();
  Changed();
}

void DVNZVViewVideoAreaCtrl::restoreUserVideo(uint64_t userID, uint64_t mediaID) {
  // A stream is received once: while a polling tile still receives this
  // video, starting its own tile would fail to receive and, once the slot
  // moves on and stops that reception, leave the tile without pictures. The
  // slot hands the video back when it moves on or ends.
  for (const auto& t : items_) {
    // Loading, playing and paused tiles count as still receiving. A stopped polling tile does not
    // block the hand-back.
    if (t->pollStateID != 0 && t->userID == userID && t->mediaID == mediaID &&
        (t->state == kItemLoading || t->state == kItemPlaying || t->state == kItemPaused))
      return;
  }
  // The search skips polling tiles, so this starts the video's own tile. If it has none on the
  // wall, nothing happens.
  const int64_t i = searchItem(userID, mediaID);
  if (ZVViewVideoItem* tile = TileAt(i)) tile->startVideo();
}

}  // namespace zvvideowall
