// VideoRenderManagerAdaptor: one video tile's way to a render manager of
// the video engine: the local preview manager of one of this client's
// cameras, or the meeting's manager for received video.
//
// The tile adds a render on its view, positions it, reads its state for the
// text overlay and sets its display mode. Render events arrive on the
// engine's render threads; the adaptor carries them, as values, to the
// tile's callback on the main thread. A process-wide registry of live
// adaptors, keyed by a token that is never reused, lets an event for an
// adaptor already destroyed be dropped instead of reaching freed memory.
// Events wait for the main thread coalesced: one per (adaptor, message,
// render), the newest kept, so a burst never grows the main queue.
//
// Every call re-checks that the meeting still has the manager the adaptor
// was made with (and holds a reference of its own meanwhile); after the
// meeting let it go calls are refused (0, logged).
//
//   auto tile = VideoRenderManagerAdaptor::initForRemoteRenderManager();
//   uint32_t id = 0;
//   tile->addRender(view, &id, self, [this](const RenderMessageObj& m) { refreshOverlay(m); });
//   ...
//   tile->destroy();
//
// Threads: operations on the main thread; the event callback on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/held_component.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "platform/main_run_loop.h"

namespace zvadaptors {

// The VideoRender_State record for the windows.
struct VideoRender_StateObj {
  int32_t nFrameRate = 0;
  int32_t nBitrate = 0;
  int32_t nEncoderID = 0;
  uint64_t dwWidth = 0;
  uint64_t dwHeight = 0;
};

// One render message ("nMsgID", "wParam", "lParam", "dwReserved").
struct RenderMessageObj {
  uint32_t nMsgID = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
  uint64_t dwReserved = 0;
  bool operator==(const RenderMessageObj&) const = default;
};

// A view rectangle: origin and size.
struct RenderRectObj {
  double x = 0, y = 0, width = 0, height = 0;
};

class VideoRenderManagerAdaptor {
 public:
  // The message id of the notification record the adaptor gives renders.
  static constexpr uint32_t kRenderMessageID = 200;
  using Lookup = HeldComponent<IVideoRenderManager>::Lookup;
  using RenderCallback = std::function<void(const RenderMessageObj&)>;

  // A plain adaptor without a manager (every call answers 0), unregistered.
  VideoRenderManagerAdaptor();
  // The preview manager of camera `index` (0 unless the room allows several
  // videos per user); null when there is none.
  static std::unique_ptr<VideoRenderManagerAdaptor> initForLocalRenderManagerWithIndex(
      uint64_t index, platform::MainRunLoop::Handle main = platform::MainRunLoop::Main());
  // The meeting's manager for received video; null when there is none.
  static std::unique_ptr<VideoRenderManagerAdaptor> initForRemoteRenderManager(
      platform::MainRunLoop::Handle main = platform::MainRunLoop::Main());
  // Over a manager found by `lookup` (tests, other holders); null when none.
  static std::unique_ptr<VideoRenderManagerAdaptor> initWithLookup(Lookup lookup, bool local, uint64_t index,
                                                                   platform::MainRunLoop::Handle main);
  ~VideoRenderManagerAdaptor();
  VideoRenderManagerAdaptor(const VideoRenderManagerAdaptor&) = delete;
  VideoRenderManagerAdaptor& operator=(const VideoRenderManagerAdaptor&) = delete;

  // Leaves the registry and drops the manager: no message is delivered
  // after it returns (also those already on their way). Main thread.
  void destroy();

  bool bLocalVideo() const { return bLocalVideo_; }
  uint64_t renderIndex() const { return renderIndex_; }

  // `target` is held weakly: once it is gone `callback` is not called.
  int64_t addRender(void* view, uint32_t* renderId, std::weak_ptr<void> target, RenderCallback callback);
  int64_t removeRender(uint32_t renderId);
  int64_t setSyncTime(uint32_t renderId, IPlaySyncTimeOwner* syncTime);
  int64_t write(uint32_t renderId, const uint8_t* data, uint32_t dataLen);
  // Left = x, top = y, right = x + width, bottom = y + height, each cut
  // toward zero into the 32-bit range (a value that is not a number is 0).
  int64_t setRenderPos(uint32_t renderId, const RenderRectObj& rect);
  int64_t show(uint32_t renderId, bool showOrNot);
  int64_t showText(uint32_t renderId, const std::string& text);
  int64_t onDraw(uint32_t renderId);
  int64_t savePicture(uint32_t renderId, const std::string& filePath);
  // Fills `state` (zeros when the manager fails) and answers its code.
  int64_t getState(uint32_t renderId, VideoRender_StateObj* state);
  int64_t showText2(uint32_t renderId, const std::string& text, uint64_t color, int32_t num, int32_t den,
                    int32_t xPos, int32_t yPos);
  int64_t showText3(uint32_t renderId, int32_t textIndex, const std::string& text, uint64_t color, int32_t num,
                    int32_t den, int32_t xPos, int32_t yPos);
  int64_t setDisplayMode(uint32_t renderId, int32_t mode);
  // `size` in-out, exchanged as 32 bits.
  int64_t readLastFrame(uint32_t renderId, uint8_t* buffer, uint64_t* size);
  int64_t setRenderWnd(uint32_t renderId, void* wnd);
  // Offered for the windows; they do nothing and answer 0.
  int64_t pauseRender(uint32_t renderId, bool pause);
  int64_t setRawDataCallback(uint32_t renderId, std::weak_ptr<void> target, RenderCallback callback);

  // The render-message function of the notification record (any thread).
  static int RenderMessageCallback(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t reserved,
                                   uint64_t user);
  // Adaptors in the registry (tests, figures).
  static size_t RegisteredCount();

  struct Slot;

 private:
  VideoRenderManagerAdaptor(HeldComponent<IVideoRenderManager> manager, bool local, uint64_t index,
                            platform::MainRunLoop::Handle main);
  IVideoRenderManager* Manager(const char* operation) { return manager_.Get(operation); }

  HeldComponent<IVideoRenderManager> manager_;
  bool bLocalVideo_ = false;
  uint64_t renderIndex_ = 0;
  std::shared_ptr<Slot> slot_;  // null when unregistered
};

}  // namespace zvadaptors
