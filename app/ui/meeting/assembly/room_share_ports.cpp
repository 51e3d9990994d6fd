#include "app/ui/meeting/assembly/room_share_ports.h"

#include <functional>
#include <utility>

#include "app/adaptors/share/share_view_window.h"
#include "app/ui/meeting/share/meeting_ui_log.h"
#include "app/ui/meeting/videowall/adaptor_wall_services.h"

namespace zvframe {

RoomVncViewer::RoomVncViewer(zvadaptors::VncShareRoom* room, platform::MainRunLoop::Handle main)
    : main_(std::move(main)), adaptor_(std::make_unique<zvadaptors::VncViewMPAdaptor>(room, main_)) {
  // Viewers draw through the platform's window into the view the share tab
  // gives them (without it they draw nothing).
  zvadaptors::UsePlatformShareViewWindow();
}

RoomVncViewer::~RoomVncViewer() = default;

bool RoomVncViewer::Start(uint64_t user, const zvadaptors::VNCViewConfigObj& config,
                          std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) {
  return adaptor_->startView(user, &config, std::move(delegate)) == 1;
}

void RoomVncViewer::Stop() {
  // Only the adaptor's and the room's bookkeeping runs on the main thread;
  // what may block (joining the viewer's thread) runs here, so the main
  // thread never waits for it. On return the task has run completely or
  // never will, so it may use this object and `rest` without holding them.
  std::function<void()> rest;
  const auto result = main_.PostAndWait([this, &rest] { rest = adaptor_->detachView(); }, kStopWait);
  if (rest) rest();
  if (result != platform::MainRunLoop::WaitResult::kDone) {
    zvmeeting::MeetingUILog("RoomVncViewer::Stop: the main thread did not take the stop (%s); the room stops the "
                            "viewer with the meeting",
                            result == platform::MainRunLoop::WaitResult::kTimedOut ? "timed out" : "cancelled");
  }
}

bool RoomVncViewer::SetConfig(const zvadaptors::VNCViewConfigObj& config) { return adaptor_->setConfig(&config) != 0; }

bool RoomVncViewer::GetConfig(zvadaptors::VNCViewConfigObj* config) { return adaptor_->getConfig(config); }

// ---------------------------------------------------------------- sound

uint32_t RoomSharedSound::addSource() {
  auto audio = zvadaptors::AudioDeviceAdaptor::Create(audio_);
  return audio ? audio->addSource() : 0;
}

void RoomSharedSound::removeSource(uint32_t source) {
  if (auto audio = zvadaptors::AudioDeviceAdaptor::Create(audio_)) audio->removeSource(source);
}

void RoomSharedSound::startRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID, uint64_t renderID) {
  auto transport = zvadaptors::MultiAVMPAdaptor::Create(transport_);
  const int64_t result = transport ? transport->startRecvMedia(user, mediaType, mediaID, renderID) : -1;
  if (result < 0) {
    zvmeeting::MeetingUILog("RoomSharedSound: receiving user %llu's media %u/%u into source %llu failed (%lld)",
                            static_cast<unsigned long long>(user), mediaType, mediaID,
                            static_cast<unsigned long long>(renderID), static_cast<long long>(result));
  }
}

void RoomSharedSound::stopRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID) {
  if (auto transport = zvadaptors::MultiAVMPAdaptor::Create(transport_))
    transport->stopRecvMedia(user, mediaType, mediaID);
}

// ---------------------------------------------------------------- media tile

RoomMediaTile::RoomMediaTile(std::unique_ptr<zvvideowall::WallDirectory> directory,
                             std::unique_ptr<zvvideowall::WallMedia> media, platform::OneShotTimers* clock,
                             platform::MainRunLoop::Handle main)
    : directory_(std::move(directory)), media_(std::move(media)) {
  zvvideowall::VideoItemContext context;
  context.directory = directory_.get();
  context.media = media_.get();
  context.clock = clock;
  context.mainLoop = std::move(main);
  item_ = std::make_unique<zvvideowall::ZVViewVideoItem>(std::move(context));
  item_->isMediaoShareVideo = true;
  item_->isModifyRecvFlag = false;
  item_->isShowFunctionArea = false;
  item_->isHideUserName = true;
  item_->isHideVideoInfo = true;
  item_->hidden = true;
  item_->updateViewArea();
  widget_ = new zvvideowall::ZVViewVideoItemWidget(item_.get());
  widget_->setObjectName(QStringLiteral("view_MediaShareVideo"));
  // Presses, drags and menus on the shared video do nothing: no delegate,
  // and the open/close button (never shown) does nothing either.
  widget_->setOpenCloseHandler([] {});
  widget_->hide();
}

RoomMediaTile::~RoomMediaTile() {
  // The widget reads the tile until it goes: it goes first.
  delete widget_.data();
}

void RoomMediaTile::setUserVideo(uint64_t user, uint8_t mediaID) {
  bound_ = item_->setUserVideo(user, mediaID);
  if (!bound_) {
    zvmeeting::MeetingUILog("RoomMediaTile: user %llu is not in the meeting; its shared video %u is not shown",
                            static_cast<unsigned long long>(user), mediaID);
  }
}

void RoomMediaTile::startVideo() {
  if (bound_) item_->startVideo();
}

void RoomMediaTile::stopVideo() { item_->stopVideo(); }

std::shared_ptr<RoomMediaTile> MakeRoomMediaTile(zvadaptors::ConfDataContainerAdaptor* data,
                                                 platform::OneShotTimers* clock, platform::MainRunLoop::Handle main) {
  return std::make_shared<RoomMediaTile>(std::make_unique<zvvideowall::AdaptorWallDirectory>(data),
                                         std::make_unique<zvvideowall::AdaptorWallMedia>(
                                             zvvideowall::AdaptorWallMedia::RenderFactory{},
                                             zvvideowall::AdaptorWallMedia::TransportLookup{}, data),
                                         clock, std::move(main));
}

}  // namespace zvframe
