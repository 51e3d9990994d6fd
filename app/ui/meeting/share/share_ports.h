// What the share views need of the components below them, as small
// interfaces: the desktop-share viewer and host, the mixing sources of the
// audio device with the media transport's reception, and the video tile.
// The program gives adaptors over the core's components; tests give their
// own. Each says which thread calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/adaptors/share/vnc_config_objs.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"

namespace zvmeeting {

// Posts a function to the main thread's queue; it runs on a later turn.
using PostToMain = std::function<void(std::function<void()>)>;

class VncViewerPort {
 public:
  virtual ~VncViewerPort() = default;
  // Main thread. Starts viewing `user`; true when a viewer runs. Size
  // reports reach `delegate` on the main thread.
  virtual bool Start(uint64_t user, const zvadaptors::VNCViewConfigObj& config,
                     std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) = 0;
  // Called on a background thread, one stop at a time; may block until the
  // viewer's thread has ended. Never overlaps a Start (the view waits for
  // the stop to complete before it starts again).
  virtual void Stop() = 0;
  // Main thread.
  virtual bool SetConfig(const zvadaptors::VNCViewConfigObj& config) = 0;
  virtual bool GetConfig(zvadaptors::VNCViewConfigObj* config) = 0;
};

class VncHostPort {
 public:
  virtual ~VncHostPort() = default;
  // Main thread.
  virtual bool Start(const zvadaptors::VncHostConfigObj& config) = 0;
  virtual void SetConfig(const zvadaptors::VncHostConfigObj& config) = 0;
  virtual void Stop() = 0;
};

// Media types of the reception calls, and the shared desktop's sound.
inline constexpr uint8_t kMediaTypeAudio = 1;
inline constexpr uint8_t kVncAudioMediaID = 253;

// A fresh audio device and media transport per call, as the adaptors are
// made. Main thread.
class SharedSoundPort {
 public:
  virtual ~SharedSoundPort() = default;
  // A new mixing source; 0 when there is no audio device.
  virtual uint32_t addSource() = 0;
  virtual void removeSource(uint32_t source) = 0;
  virtual void startRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID, uint64_t renderID) = 0;
  virtual void stopRecvMedia(uint64_t user, uint8_t mediaType, uint8_t mediaID) = 0;
};

// The media-share view's video tile. Main thread.
class MediaVideoTilePort {
 public:
  virtual ~MediaVideoTilePort() = default;
  virtual void setUserVideo(uint64_t user, uint8_t mediaID) = 0;
  virtual void startVideo() = 0;
  virtual void stopVideo() = 0;
};

}  // namespace zvmeeting
