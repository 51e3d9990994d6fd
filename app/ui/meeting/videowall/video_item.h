// One tile of the video wall, as logic: which participant's camera it shows
// (user id, media id), its state (0 no user, 1 loading, 2 playing, 3 paused,
// 4 stopped), the render that draws that camera into the tile's frame sink,
// the reception of remote video, the loading phase and the 2-second
// statistics line. The widget (video_item_widget.h) paints what this object
// says and forwards the mouse; the video area drives tiles through the
// operations below.
//
// A tile owns at most one render at a time; its pictures land in a
// FrameSink. Showing a tile's video in another tile (the single large view)
// exchanges the two tiles' sinks, so the running render is never touched.
//
// Timers go through the clock seam: the statistics timer is named per user
// and render ("VideoDataCallBack<user><render>") in the wall's NamedTimers,
// the local user's loading timer and the shared-media spinner time-out are
// one-shot timers of the OneShotTimers. All are cancelled when the tile is
// destroyed.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/meeting/videowall/video_wall_services.h"
#include "app/ui/controls/control_rect.h"
#include "app/ui/controls/named_timers.h"
#include "platform/main_run_loop.h"
#include "platform/one_shot_timers.h"

namespace zvvideowall {

using zvcontrols::ControlRect;
class FrameSink;

enum VideoItemState : int32_t {
  kItemNoUser = 0,
  kItemLoading = 1,
  kItemPlaying = 2,
  kItemPaused = 3,
  kItemStopped = 4,
};

// What a tile shows for its state (refreshed by updateViewArea).
struct VideoItemDisplay {
  bool loading = false;    // the loading indicator (image or spinner)
  bool spinner = false;    // shared media: the spinner instead of the image
  bool logo = true;        // the no-video logo
  bool video = false;      // the picture
  bool noVideo = true;     // the no-video background
  bool paused = false;     // the paused view above it
  bool userName = false;
  bool videoInfo = false;
  bool functionArea = false;
  bool closedButtonImage = false;  // "img-video-item-novideo" on the open/close button
  bool operator==(const VideoItemDisplay&) const = default;
};

// Everything a tile needs from outside.
struct VideoItemContext {
  WallDirectory* directory = nullptr;
  WallMedia* media = nullptr;
  zvcontrols::NamedTimers* namedTimers = nullptr;
  platform::OneShotTimers* clock = nullptr;
  platform::MainRunLoop::Handle mainLoop;
};

class ZVViewVideoItem {
 public:
  explicit ZVViewVideoItem(VideoItemContext context);
  ~ZVViewVideoItem();
  ZVViewVideoItem(const ZVViewVideoItem&) = delete;
  ZVViewVideoItem& operator=(const ZVViewVideoItem&) = delete;

  // --- Video life cycle ---
  bool setUserVideo(uint64_t userID, uint64_t mediaID);
  bool startVideo();
  bool startVideoWithOutRecvMedia();
  bool pauseVideo();
  bool stopVideo();
  bool stopVideoWithOutStopRecvMedia();
  bool removeVideo();
  bool removeVideoWithOutStopRecvMedia();
  void stopRecvMedia();
  void startLoadingVideo(bool local);
  void completeLoadingVideo();
  void modifyUserVideoRecvFlag(bool recv);
  void setHiddenVideoInfo(bool hidden);
  void videoDataCallback();
  int8_t isRecvVideo() const;
  bool isHaveVideoData() const;
  int8_t isHaveAudioData() const;

  // --- View operations ---
  void updateViewArea();
  void setHiddenUserName(bool hidden);
  void setHiddenUserNameAndVideoInfo(bool hideName, bool hideInfo);
  void setUserName(const std::string& name, uint64_t videoCount);
  // Takes over `other`'s video: its ids, state, flags, statistics text,
  // render and frame sink (the two tiles exchange sinks and delegates).
  void setVideoViewWithOther(ZVViewVideoItem* other);
  // `other`'s render events reach this tile from now on.
  void setVideoInfoCallBackFromOther(ZVViewVideoItem* other);
  // Exchanges index and frame with `other`.
  void swapWithOther(ZVViewVideoItem* other);
  // The open/close button: removes the video when the local user may.
  void onOpenOrClosedVideo();
  std::string getVideoInfo() const { return videoInfo_; }

  // --- Properties ---
  int64_t index = -1;
  uint64_t userID = 0;
  uint64_t mediaID = 0;
  uint64_t audioID = 0;
  uint64_t pollStateID = 0;
  int32_t state = kItemNoUser;
  bool isMediaoShareVideo = false;
  bool isModifyRecvFlag = true;
  bool isHideUserName = false;
  bool isHideVideoInfo = true;
  bool isShowFunctionArea = true;
  // The single large view of the video area: a local tile ends its loading
  // at its first render event there.
  bool isSingleVideoView = false;
  // Frame in the tile parent (origin bottom left) and visibility, set by the
  // video area; the widget follows them.
  ControlRect frame;
  bool hidden = false;
  uint32_t userRenderID() const { return userRenderID_; }
  const std::string& userNameText() const { return userNameText_; }
  const VideoItemDisplay& display() const { return display_; }
  const std::shared_ptr<FrameSink>& frameSink() const { return sink_; }
  bool hasRender() const { return renderKey_ != 0; }
  uint64_t renderKey() const { return renderKey_; }
  std::string statisticsTimerName() const;

  // Told after every refresh of the views and every new statistics text.
  void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }
  // Told when the sink changes (another sink to paint).
  void setSinkChangedCallback(std::function<void()> changed) { sinkChanged_ = std::move(changed); }
  // Size of the tile, given to new sinks as the render's window size.
  void setViewSize(int width, int height);

  // Liveness for posted work and render events.
  std::weak_ptr<bool> alive() const { return alive_; }

 private:
  bool IsLocal() const;
  void SetHiddenLoading(bool hidden);
  void CancelStatisticsTimer();
  void Changed();
  void SetSink(std::shared_ptr<FrameSink> sink);

  VideoItemContext ctx_;
  uint32_t userRenderID_ = 0;
  uint64_t renderKey_ = 0;
  // Where the render's events go: this tile, or the tile that took them
  // over (setVideoInfoCallBackFromOther); skipped once that tile is gone.
  struct EventTarget {
    ZVViewVideoItem* tile = nullptr;
    std::weak_ptr<bool> alive;
  };
  std::shared_ptr<EventTarget> eventTarget_;
  std::shared_ptr<FrameSink> sink_;
  std::string videoInfo_;
  std::string userNameText_;
  std::string statsTimerName_;  // the name the statistics timer runs under
  platform::OneShotTimers::TimerId loadingTimer_ = 0;
  platform::OneShotTimers::TimerId spinnerTimer_ = 0;
  VideoItemDisplay display_;
  int viewWidth_ = 320;
  int viewHeight_ = 180;
  std::function<void()> changed_;
  std::function<void()> sinkChanged_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "%dK %dF %d * %d": bit rate in kbit/s (truncated), frame rate, size.
std::string StatisticsText(int32_t bitrate, int32_t frameRate, int64_t width, int64_t height);

}  // namespace zvvideowall
