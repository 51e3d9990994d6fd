// The share views' viewer and host over the room's sharing adaptors.
//
// RoomVncViewer: the desktop-share view stops its viewer from a background
// queue (a stop may join the viewer's thread), while the viewer adaptor
// keeps its state on the main thread. So Stop, from whatever thread, runs
// the adaptor's and the room's bookkeeping on the main thread, then the
// rest of the stop (what may block) on the calling thread, and returns
// once both have run; on the main thread itself all runs at once. A main thread that is gone or
// that cancels waits (it is joining the stop queue) leaves the viewer to
// the room, which stops it with the meeting; that is logged.
//
//   auto viewer = std::make_shared<RoomVncViewer>(&room, mainLoop);
//   DVNZVViewVNCCtrl::Deps deps;  deps.viewer = viewer;
//
// RoomVncHost: the local desktop's host; main thread only.
//
// RoomSharedSound: where a shared desktop's sound and a media share's
// audio play: a new mixing source of the meeting's audio device, into
// which the media transport renders what it receives. Every call makes
// fresh adaptors, so a call after the meeting let its components go is
// refused (0, nothing done) rather than reaching a released one.
//
// RoomMediaTile: the media-share tab's video tile: a video-wall tile whose
// render draws the sharing participant's video (received through the
// meeting's transport) into a frame sink, and the tile's widget, which the
// tab takes into its view. It is set up as a media-share tile: no function
// bar, no name, no statistics, and the participant's camera records are
// left alone (the shared video is no camera of theirs).
//
// Ownership: the viewer and host own their adaptor and borrow the room,
// which must outlive them. The tile owns its wall services and the tile,
// and its widget until a parent takes it; the widget goes before the tile.
// Threads: as said per call; the sound and the tile on the main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <utility>

#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/multi_avmp_adaptor.h"
#include "app/adaptors/share/vnc_host_adaptor.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"
#include "app/ui/meeting/share/share_ports.h"
#include "app/ui/meeting/videowall/video_item.h"
#include "app/ui/meeting/videowall/video_item_widget.h"
#include "app/ui/meeting/videowall/video_wall_services.h"
#include "platform/main_run_loop.h"
#include "platform/one_shot_timers.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
}

namespace zvframe {

class RoomVncViewer : public zvmeeting::VncViewerPort {
 public:
  // How long a stop waits for the main thread to take it up.
  static constexpr std::chrono::milliseconds kStopWait{5000};

  RoomVncViewer(zvadaptors::VncShareRoom* room, platform::MainRunLoop::Handle main);
  ~RoomVncViewer() override;

  bool Start(uint64_t user, const zvadaptors::VNCViewConfigObj& config,
             std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) override;
  void Stop() override;
  bool SetConfig(const zvadaptors::VNCViewConfigObj& config) override;
  bool GetConfig(zvadaptors::VNCViewConfigObj* config) override;

  zvadaptors::VncViewMPAdaptor& adaptor() { return *adaptor_; }

 private:
  platform::MainRunLoop::Handle main_;
  std::unique_ptr<zvadaptors::VncViewMPAdaptor> adaptor_;
};

class RoomVncHost : public zvmeeting::VncHostPort {
 public:
  explicit RoomVncHost(zvadaptors::VncShareRoom* room) : adaptor_(room) {}
  bool Start(const zvadaptors::VncHostConfigObj& config) override { return adaptor_.startVncHost(&config) == 1; }
  void SetConfig(const zvadaptors::VncHostConfigObj& config) override { adaptor_.setConfig(&config); }
  void Stop() override { adaptor_.stopVncHost(); }

 private:
  zvadaptors::VncHostAdaptor adaptor_;
};

class RoomSharedSound : public zvmeeting::SharedSoundPort {
 public:
  // Empty look-ups: the process's meeting components.
  explicit RoomSharedSound(zvadaptors::AudioDeviceAdaptor::Lookup audio = {},
                           zvadaptors::MultiAVMPAdaptor::Lookup transport = {})
      : audio_(std::move(audio)), transport_(std::move(transport)) {}

  uint32_t addSource() override;
  void removeSource(uint32_t source) override;
  void startRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID, uint64_t renderID) override;
  void stopRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID) override;

 private:
  zvadaptors::AudioDeviceAdaptor::Lookup audio_;
  zvadaptors::MultiAVMPAdaptor::Lookup transport_;
};

class RoomMediaTile : public zvmeeting::MediaVideoTilePort {
 public:
  // Over the given wall services (the meeting's: MakeRoomMediaTile).
  // `clock` (the loading spinner's time-out) is borrowed and may be null.
  RoomMediaTile(std::unique_ptr<zvvideowall::WallDirectory> directory, std::unique_ptr<zvvideowall::WallMedia> media,
                platform::OneShotTimers* clock, platform::MainRunLoop::Handle main);
  ~RoomMediaTile() override;
  RoomMediaTile(const RoomMediaTile&) = delete;
  RoomMediaTile& operator=(const RoomMediaTile&) = delete;

  // A participant the meeting does not know binds nothing, and a start
  // without a binding receives nothing (it would ask the transport for
  // user 0).
  void setUserVideo(uint64_t user, uint8_t mediaID) override;
  void startVideo() override;
  void stopVideo() override;

  // The tile's widget; null once its parent deleted it.
  QWidget* view() const { return widget_; }
  const zvvideowall::ZVViewVideoItem& tile() const { return *item_; }

 private:
  std::unique_ptr<zvvideowall::WallDirectory> directory_;
  std::unique_ptr<zvvideowall::WallMedia> media_;
  std::unique_ptr<zvvideowall::ZVViewVideoItem> item_;
  QPointer<zvvideowall::ZVViewVideoItemWidget> widget_;
  bool bound_ = false;
};

// The media-share tile over the meeting `data` (the process's when null):
// its participants, the meeting's render manager for received video and
// its media transport.
std::shared_ptr<RoomMediaTile> MakeRoomMediaTile(zvadaptors::ConfDataContainerAdaptor* data,
                                                 platform::OneShotTimers* clock, platform::MainRunLoop::Handle main);

}  // namespace zvframe
