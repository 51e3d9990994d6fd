/*
 * Runs the video of one wall tile, from choosing a user's camera through loading, playing, pausing
 * and stopping to an empty tile. The ids have to be set first, by setUserVideo or by taking them
 * from another tile; startVideo then creates a frame sink, has the media service render into it
 * and asks for remote reception. Render events come back through a shared event target to
 * videoDataCallback, which renews the statistics text and can end the loading phase. Most
 * operations finish in updateViewArea, which derives the display record from the state and the
 * hide flags and tells the widget. Timer callbacks hold a weak alive_ and do nothing once the tile
 * is gone.
 */
#include "app/ui/meeting/videowall/video_item.h"

#include <cstdio>
#include <utility>

#include "app/ui/meeting/videowall/frame_sink.h"

namespace zvvideowall {
namespace {

constexpr double kStatisticsSeconds = 2.0;
constexpr double kLocalLoadingSeconds = 2.0;
constexpr double kSpinnerSeconds = 12.0;
constexpr int64_t kCaptureMaxWidth = 1280;
constexpr int64_t kCaptureMaxHeight = 720;

}  // namespace

std::string StatisticsText(int32_t bitrate, int32_t frameRate, int64_t width, int64_t height) {
  // The longest possible text, with extreme 32-bit rates and 64-bit sizes, stays below 70
  // characters, so nothing is cut.
  char text[96];
  std::snprintf(text, sizeof text, "%dK %dF %lld * %lld", bitrate / 1000, frameRate, static_cast<long long>(width),
                static_cast<long long>(height));
  return text;
}

ZVViewVideoItem::ZVViewVideoItem(VideoItemContext context) : ctx_(std::move(context)) { updateViewArea(); }

ZVViewVideoItem::~ZVViewVideoItem() {
  *alive_ = false;
  CancelStatisticsTimer();
  if (ctx_.clock) {
    if (loadingTimer_) ctx_.clock->CancelTimer(loadingTimer_);
    if (spinnerTimer_) ctx_.clock->CancelTimer(spinnerTimer_);
  }
  // The sink was also handed to the media service and may outlive the tile, so it must stop
  // notifying this tile's viewer.
  if (sink_) sink_->setViewer(nullptr);
}

bool ZVViewVideoItem::IsLocal() const {
  // User id 0 never counts as local, so an empty tile is not mistaken for the local camera.
  return ctx_.directory && userID != 0 && userID == ctx_.directory->getLocalUserID();
}

std::string ZVViewVideoItem::statisticsTimerName() const {
  return "VideoDataCallBack" + std::to_string(userID) + std::to_string(userRenderID_);
}

void ZVViewVideoItem::Changed() {
  if (changed_) changed_();
}

void ZVViewVideoItem::SetSink(std::shared_ptr<FrameSink> sink) {
  if (sink_ == sink) return;
  sink_ = std::move(sink);
  if (sinkChanged_) sinkChanged_();
}

void ZVViewVideoItem::setViewSize(int width, int height) {
  viewWidth_ = width;
  viewHeight_ = height;
  if (sink_) sink_->setWindowSize(width, height);
}

bool ZVViewVideoItem::setUserVideo(uint64_t user, uint64_t media) {
  std::optional<WallUser> record = ctx_.directory ? ctx_.directory->getUser(user) : std::nullopt;
  if (!record) {
    // An unknown user empties the ids but leaves the state alone; the next updateViewArea sees
    // userID 0 and turns it into kItemNoUser.
    audioID = mediaID = userID = pollStateID = 0;
    return false;
  }
  audioID = record->audioID;
  mediaID = media;
  userID = user;
  return true;
}

bool ZVViewVideoItem::startVideo() {
  if (state == kItemPlaying) return true;
  // A loading, paused or stopped tile is stopped first, so that its earlier render is removed
  // before a new one is added.
  if (state != kItemNoUser) stopVideo();
  if (!ctx_.media) return false;
  const bool local = IsLocal();
  auto sink = FrameSink::Create(ctx_.mainLoop, viewWidth_, viewHeight_);
  // Each render gets its own target, and the render's callback holds it only weakly. Resetting
  // eventTarget_ therefore silences late events, and changing the target's contents redirects them
  // to another tile.
  eventTarget_ = std::make_shared<EventTarget>(EventTarget{this, alive_});
  std::weak_ptr<EventTarget> target = eventTarget_;
  const RenderTicket ticket = ctx_.media->addRender(local, mediaID, sink, [target] {
    auto t = target.lock();
    if (t && !t->alive.expired() && t->tile) t->tile->videoDataCallback();
  });
  // Key 0 means that no render was created: the new sink is dropped and the tile does not enter
  // loading.
  if (ticket.key == 0) {
    eventTarget_.reset();
    return false;
  }
  renderKey_ = ticket.key;
  // The render id must be stored before startLoadingVideo, which passes it on when it requests
  // remote reception.
  userRenderID_ = ticket.renderID;
  SetSink(std::move(sink));
  startLoadingVideo(local);
  updateViewArea();
  modifyUserVideoRecvFlag(true);
  return true;
}

bool ZVViewVideoItem::startVideoWithOutRecvMedia() {
  // A loading tile goes on loading until an event or timer completes it; any other state becomes
  // playing at once.
  if (state != kItemLoading) state = kItemPlaying;
  updateViewArea();
  modifyUserVideoRecvFlag(true);
  return true;
}

bool ZVViewVideoItem::pauseVideo() {
  // Works as a toggle. The local camera has no paused state: it is stopped and started again, with
  // media id 0. A remote video keeps its render and only its reception is paused or resumed, while
  // a stopped one is started afresh. Loading and empty tiles are merely refreshed.
  const bool local = IsLocal();
  if (local && state == kItemPlaying) {
    stopVideo();
  } else if (local && state == kItemStopped) {
    userID = ctx_.directory->getLocalUserID();
    mediaID = 0;
    startVideo();
  } else if (!local && state == kItemPlaying) {
    if (ctx_.media) ctx_.media->pauseRecvMedia(userID, mediaID, true);
    state = kItemPaused;
  } else if (!local && state == kItemPaused) {
    if (ctx_.media) ctx_.media->pauseRecvMedia(userID, mediaID, false);
    state = kItemPlaying;
  } else if (!local && state == kItemStopped) {
    startVideo();
  }
  updateViewArea();
  return true;
}

void ZVViewVideoItem::CancelStatisticsTimer() {
  // Cancelled under the name it was started with: the tile's ids may have
  // changed since, and a timer left running would keep calling a tile that
  // shows something else, or none.
  if (!statsTimerName_.empty() && ctx_.namedTimers) ctx_.namedTimers->Cancel(statsTimerName_);
  statsTimerName_.clear();
}

bool ZVViewVideoItem::stopVideo() {
  CancelStatisticsTimer();
  SetSink(nullptr);
  if (ctx_.media && renderKey_ != 0) {
    ctx_.media->removeRender(renderKey_);
  }
  renderKey_ = 0;
  userRenderID_ = 0;
  eventTarget_.reset();
  // Tests the state before it is overwritten below: only a loading, playing or paused remote tile
  // has reception to end.
  if (!IsLocal() && (state == kItemLoading || state == kItemPlaying || state == kItemPaused) && ctx_.media) {
    ctx_.media->stopRecvMedia(userID, mediaID);
  }
  state = kItemStopped;
  updateViewArea();
  modifyUserVideoRecvFlag(false);
  return true;
}

// Changes only the state and the view; render, sink and reception all carry on.
bool ZVViewVideoItem::stopVideoWithOutStopRecvMedia() {
  state = kItemStopped;
  updateViewArea();
  return true;
}

bool ZVViewVideoItem::removeVideo() {
  // Stopping comes before the ids are cleared, because it needs them to end the reception and to
  // write the receive flag.
  stopVideo();
  userID = mediaID = audioID = pollStateID = 0;
  state = kItemNoUser;
  updateViewArea();
  return true;
}

bool ZVViewVideoItem::removeVideoWithOutStopRecvMedia() {
  stopVideoWithOutStopRecvMedia();
  // The render now draws for the tile it was lent by: this view lets go of
  // it without removing it.
  SetSink(nullptr);
  userRenderID_ = 0;
  // With the key forgotten, a later stopVideo on this tile cannot remove the render that another
  // tile now uses.
  renderKey_ = 0;
  eventTarget_.reset();
  CancelStatisticsTimer();
  userID = mediaID = audioID = pollStateID = 0;
  state = kItemNoUser;
  updateViewArea();
  return true;
}

// Ends reception but keeps the render and the sink. The view is not refreshed here, so the display
// follows only at the next updateViewArea.
void ZVViewVideoItem::stopRecvMedia() {
  CancelStatisticsTimer();
  if (!IsLocal() && (state == kItemLoading || state == kItemPlaying || state == kItemPaused) && ctx_.media) {
    ctx_.media->stopRecvMedia(userID, mediaID);
  }
  state = kItemStopped;
}

void ZVViewVideoItem::startLoadingVideo(bool local) {
  if (local) {
    if (loadingTimer_ == 0 && ctx_.clock) {
      std::weak_ptr<bool> alive = alive_;
      loadingTimer_ = ctx_.clock->StartTimer(kLocalLoadingSeconds, [this, alive] {
        if (alive.expired()) return;
        // Clearing the id lets the next start arm a new timer. The state is checked because the
        // tile may have been stopped during the two seconds.
        loadingTimer_ = 0;
        if (state == kItemLoading) completeLoadingVideo();
      });
    }
  } else if (state != kItemLoading && state != kItemPlaying && ctx_.media) {
    ctx_.media->startRecvMedia(userID, mediaID, userRenderID_);
  }
  // Set last, since the branch above needs the previous state to tell whether reception was
  // already requested.
  state = kItemLoading;
}

void ZVViewVideoItem::completeLoadingVideo() {
  state = kItemPlaying;
  updateViewArea();
}

void ZVViewVideoItem::modifyUserVideoRecvFlag(bool recv) {
  if (!isModifyRecvFlag || !ctx_.directory) return;
  std::optional<WallUser> record = ctx_.directory->getUser(userID);
  if (!record) return;
  const WallChannel* channel = record->channel(mediaID);
  if (!channel) return;
  // The channel is copied, changed and written back whole; an unknown user or channel has returned
  // above without a write.
  WallChannel changed = *channel;
  changed.bRecvVideo = recv ? 1 : 0;
  ctx_.directory->writeChannel(userID, changed);
}

void ZVViewVideoItem::setHiddenVideoInfo(bool hidden) {
  isHideVideoInfo = hidden;
  // The labels follow the flag at once (a tile without a user shows none).
  display_.videoInfo = userID != 0 && !isHideVideoInfo;
  // Called once directly so that the text is fresh now and not only after the first two-second
  // interval.
  videoDataCallback();
  Changed();
  if (!ctx_.namedTimers) return;
  CancelStatisticsTimer();
  statsTimerName_ = statisticsTimerName();
  std::weak_ptr<bool> alive = alive_;
  ctx_.namedTimers->Start(statsTimerName_, kStatisticsSeconds, zvcontrols::NamedTimers::kRepeating,
                          [this, alive] {
                            if (!alive.expired()) videoDataCallback();
                          });
}

void ZVViewVideoItem::videoDataCallback() {
  // Shared media shows no statistics; its first event just ends the loading.
  if (isMediaoShareVideo) {
    if (state == kItemLoading) completeLoadingVideo();
    return;
  }
  if (!ctx_.media || renderKey_ == 0) return;
  RenderStats stats;
  if (!ctx_.media->getState(renderKey_, &stats)) return;
  // A report without a size neither replaces the text nor ends the loading.
  if (stats.dwWidth == 0 || stats.dwHeight == 0) return;
  const bool local = IsLocal();
  if (local) {
    // Each side is capped on its own: a 1920 x 1080 capture reads 1280 * 720, a 1600 x 600 one
    // 1280 * 600. IsLocal has already established that the directory exists.
    auto [w, h] = ctx_.directory->captureSize(mediaID);
    videoInfo_ = StatisticsText(stats.nBitrate, stats.nFrameRate, std::min<int64_t>(w, kCaptureMaxWidth),
                                std::min<int64_t>(h, kCaptureMaxHeight));
  } else {
    // Cut to INT64_MAX so that the signed conversion cannot give a negative size.
    const auto clamp = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
    videoInfo_ = StatisticsText(stats.nBitrate, stats.nFrameRate, clamp(stats.dwWidth), clamp(stats.dwHeight));
  }
  // A remote tile starts playing at its first report with a size, whereas a local tile on the wall
  // waits for its loading timer.
  if (state == kItemLoading && (!local || isSingleVideoView)) {
    completeLoadingVideo();
  }
  Changed();
}

// Returns -1 for an unknown user, 0 when the channel is missing or not received, and 1 when it is
// received.
int8_t ZVViewVideoItem::isRecvVideo() const {
  std::optional<WallUser> record = ctx_.directory ? ctx_.directory->getUser(userID) : std::nullopt;
  if (!record) return -1;
  const WallChannel* channel = record->channel(mediaID);
  return channel && channel->bRecvVideo ? 1 : 0;
}

bool ZVViewVideoItem::isHaveVideoData() const {
  std::optional<WallUser> record = ctx_.directory ? ctx_.directory->getUser(userID) : std::nullopt;
  if (!record) return false;
  const WallChannel* channel = record->channel(mediaID);
  return channel && channel->bState != 0;
}

int8_t ZVViewVideoItem::isHaveAudioData() const {
  std::optional<WallUser> record = ctx_.directory ? ctx_.directory->getUser(userID) : std::nullopt;
  if (!record || !record->bHasAudio) return -1;
  return record->audioState == 2 ? 1 : 0;
}

void ZVViewVideoItem::SetHiddenLoading(bool hidden) {
  if (!isMediaoShareVideo) {
    display_.spinner = false;
    display_.loading = !hidden;
    display_.logo = hidden;
    return;
  }
  display_.loading = false;
  display_.logo = false;
  // Repeated refreshes while the spinner shows must not extend its time-out: with refreshes at 3
  // and 8 seconds it still disappears at 12. The state stays loading after that.
  const bool was = display_.spinner;
  display_.spinner = !hidden;
  if (!ctx_.clock) return;
  if (hidden) {
    if (spinnerTimer_) ctx_.clock->CancelTimer(spinnerTimer_);
    spinnerTimer_ = 0;
  } else if (!was) {
    std::weak_ptr<bool> alive = alive_;
    spinnerTimer_ = ctx_.clock->StartTimer(kSpinnerSeconds, [this, alive] {
      if (alive.expired()) return;
      spinnerTimer_ = 0;
      if (state == kItemLoading) {
        display_.spinner = false;
        Changed();
      }
    });
  }
}

void ZVViewVideoItem::updateViewArea() {
  if (userID == 0) state = kItemNoUser;
  int32_t shown = state;
  // An unknown state value is displayed as an empty tile, while the state itself is kept.
  if (shown < kItemNoUser || shown > kItemStopped) shown = kItemNoUser;
  SetHiddenLoading(shown != kItemLoading);
  switch (shown) {
    case kItemNoUser:
      // The arguments are stored in the hide flags, so both labels stay hidden when the tile later
      // gets a user, until they are switched on again.
      setHiddenUserNameAndVideoInfo(true, true);
      break;
    case kItemStopped:
      setHiddenUserNameAndVideoInfo(isHideUserName, true);
      break;
    default:
      setHiddenUserNameAndVideoInfo(isHideUserName, isHideVideoInfo);
      break;
  }
  display_.functionArea = shown != kItemNoUser && isShowFunctionArea;
  display_.video = shown == kItemPlaying;
  display_.noVideo = shown != kItemPlaying;
  display_.paused = shown == kItemPaused;
  display_.closedButtonImage = state == kItemPaused || state == kItemStopped;
  Changed();
}

void ZVViewVideoItem::setHiddenUserName(bool hidden) { setHiddenUserNameAndVideoInfo(hidden, isHideVideoInfo); }

void ZVViewVideoItem::setHiddenUserNameAndVideoInfo(bool hideName, bool hideInfo) {
  isHideUserName = hideName;
  isHideVideoInfo = hideInfo;
  // A tile without a user shows neither label.
  const bool noUser = userID == 0;
  display_.userName = !noUser && !isHideUserName;
  display_.videoInfo = !noUser && !isHideVideoInfo;
  Changed();
}

void ZVViewVideoItem::setUserName(const std::string& name, uint64_t videoCount) {
  if (videoCount == 0) return;
  if (videoCount == 1) {
    userNameText_ = name;
  } else {
    // Media ids count from 0 and the label from 1: media id 1 of a user with two videos gives
    // "name [2]".
    userNameText_ = name + " [" + std::to_string(mediaID + 1) + "]";
  }
  Changed();
}

void ZVViewVideoItem::setVideoViewWithOther(ZVViewVideoItem* other) {
  if (other == nullptr || other == this) return;
  userID = other->userID;
  mediaID = other->mediaID;
  audioID = other->audioID;
  pollStateID = other->pollStateID;
  state = other->state;
  isHideUserName = other->isHideUserName;
  isHideVideoInfo = other->isHideVideoInfo;
  isShowFunctionArea = other->isShowFunctionArea;
  videoInfo_ = other->videoInfo_;
  userRenderID_ = other->userRenderID_;
  renderKey_ = other->renderKey_;
  // Both tiles now share one target, which still names its earlier receiver until
  // setVideoInfoCallBackFromOther redirects it.
  eventTarget_ = other->eventTarget_;
  // The pictures follow the video: the two tiles exchange their sinks.
  std::shared_ptr<FrameSink> mine = sink_;
  SetSink(other->sink_);
  other->SetSink(std::move(mine));
  // The sink taken over still carries the other tile's window size.
  if (sink_) sink_->setWindowSize(viewWidth_, viewHeight_);
  Changed();
}

void ZVViewVideoItem::setVideoInfoCallBackFromOther(ZVViewVideoItem* other) {
  if (other == nullptr || !other->eventTarget_) return;
  // Tile and liveness change together, so events are checked against the tile that really receives
  // them.
  other->eventTarget_->tile = this;
  other->eventTarget_->alive = alive_;
}

void ZVViewVideoItem::swapWithOther(ZVViewVideoItem* other) {
  if (other == nullptr || other == this) return;
  // Only the places are exchanged; each tile keeps its own video and render.
  std::swap(index, other->index);
  std::swap(frame, other->frame);
  updateViewArea();
  other->updateViewArea();
}

void ZVViewVideoItem::onOpenOrClosedVideo() {
  if (!ctx_.directory) return;
  std::optional<WallUser> me = ctx_.directory->getUser(ctx_.directory->getLocalUserID());
  if (!me || me->bUserRight == 1) return;
  // One of the four conditions is enough. With bUserRight 2 and bDataState 0, for example, a
  // remote tile can be emptied only while hasDataUser() is false.
  if (me->bUserRight == 3 || me->bDataState == 2 || IsLocal() || !ctx_.directory->hasDataUser()) removeVideo();
}

}  // namespace zvvideowall
