// The client end of the RFB protocol inside the sharing viewer. It runs
// over the sharing framing instead of a socket: every data message the
// framing reassembles is handed to OnData, and everything it writes goes
// back through the framing. It creates the viewer window at ServerInit
// (by render mode: 0 the platform window, 1 the null window with raw H.264
// handed to the data sink, 2 the memory window), keeps one whole-frame
// update request outstanding, hands decoded rectangles to the window,
// measures what it receives, and forwards local input when allowed.
//
// Threads: the viewer thread runs OnData, the configuration operations and
// Close; the window's thread calls the input operations. Every write of
// the RFB output after the handshake (update requests and input) holds
// out_lock_, so the two threads never interleave bytes in the one output
// stream. The window is never called with out_lock_ held: the platform
// window may wait for the main thread, which may be waiting for the lock.
// GetConfig and GetVideoState may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/client_msg_reader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/stop_signal.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_streams.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_window.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/wlock.h"
#include "rfb/CConnection.h"

namespace vncmp {
class CVncMPMsgProcessor;
}

namespace vncview {

inline constexpr int kRenderModeWindow = 0;
inline constexpr int kRenderModeNull = 1;
inline constexpr int kRenderModeMemory = 2;

// Millisecond clock of the viewer (32-bit, wraps).
using ViewClock = std::function<uint32_t()>;

// Frame rate and bit rate over windows of at least two seconds.
class VideoInfoStatistics {
 public:
  void OnRecvVideo(uint32_t now, int width, int height, uint32_t size);
  // Bytes that stand for no frame (Tight rectangles).
  void AddBytes(uint32_t size) { bytes_ += size; }

  uint32_t frame_rate = 0;
  uint32_t bit_rate = 0;
  int32_t width = 0;
  int32_t height = 0;

 private:
  uint32_t start_ = 0;
  bool started_ = false;
  uint64_t bytes_ = 0;
  uint32_t frames_ = 0;
};

// The frame-interval report: {"title":"rcvframeinf","framerate":..,
// "framevar":..} at most every five seconds; empty when not due.
class FrameIntervalLog {
 public:
  std::string OnFrame(uint32_t now);

 private:
  std::vector<uint32_t> times_;
  uint32_t start_ = 0;
  bool started_ = false;
};

// Local input as the input classes deliver it.
struct KeyEventRecord {
  uint32_t keysym = 0;
  bool down = false;
};
struct PointerEventRecord {
  int x = 0;
  int y = 0;
  int buttons = 0;  // bits 0-2 buttons 1-3, bits 3 and 4 wheel up and down
};

class CVNCViewConnection : public rfb::CConnection, public CViewWindow::Callback, public CMsgHandlerEx {
 public:
  // Makes the platform window (render mode 0); installed by the platform
  // layer. Without one, mode 0 runs the null window.
  // The stop signal lets the window's waits for the main thread be
  // cancelled when the viewer stops.
  using WindowFactory = CViewWindow* (*)(CViewWindow::Callback* callback, void* parent, ViewerStopSignal* stop);
  // Both in a file of their own (window_factory.cpp): the program's window
  // layer installs its factory at start-up without taking in the
  // connection and its decoders, which come with the sharing module when a
  // meeting first needs them.
  static void SetPlatformWindowFactory(WindowFactory factory);
  static WindowFactory PlatformWindowFactory();

  explicit CVNCViewConnection(ViewClock clock = {});
  ~CVNCViewConnection() override;

  void SetConfig(const VNCViewConfig_S& config, int render_mode, IVNCDataSink* sink);
  void ApplyConfig();
  void GetConfig(VNCViewConfig_S* config);
  // Starts the protocol over the framing (which must outlive the
  // connection's use of it).
  bool Init(vncmp::CVncMPMsgProcessor* processor);
  // One reassembled data message. RFB exceptions other than a message that
  // continues in the next chunk pass through to the caller.
  uint32_t OnData(const uint8_t* data, uint32_t length);
  bool CheckViewSize(uint64_t* window_size, int64_t* view_size);
  void SetBusyFlag(bool busy) { busy_ = busy; }
  void GetVideoState(VideoRender_State* state);
  void Close(const char* reason);
  void CreateWindowInMainThread(void*) {}
  void SetStopSignal(ViewerStopSignal* stop) { stop_ = stop; }
  // Sends what the framing queued while the session was full.
  void SendQueued();

  void SendKey(const KeyEventRecord& e) { keyEvent(e.keysym, e.down); }
  void SendPointer(const PointerEventRecord& e) { pointerEvent(rfb::Point(e.x, e.y), e.buttons); }

  CViewWindow* window() const { return window_.get(); }
  CVNCClientMsgReader* viewReader() const { return view_reader_; }

  // rfb::CConnection / CMsgHandler
  void setDesktopSize(int w, int h) override;
  void setCursor(int width, int height, const rfb::Point& hotspot, void* data, void* mask) override;
  void setName(const char* name) override;
  void serverInit() override;
  void framebufferUpdateEnd() override;
  bool beginRect(const rfb::Rect& r, unsigned int encoding) override;
  void setColourMapEntries(int first, int count, rdr::U16* rgbs) override;
  void serverCutText(const char* str, int len) override;
  void fillRect(const rfb::Rect& r, rdr::U32 pix) override;
  void imageRect(const rfb::Rect& r, void* pixels, const rfb::RectInfo& info) override;
  rdr::U8* imageTarget(const rfb::Rect& r, int* stride, bool* intact) override;
  void imageRectWritten(const rfb::Rect& r, const rfb::Rect& changed, const rfb::RectInfo& info) override;
  void copyRect(const rfb::Rect& r, int src_x, int src_y) override;
  rfb::CSecurity* getCSecurity(int sec_type) override;
  void authSuccess() override;

  // CViewWindow::Callback (the window's thread)
  void keyEvent(rdr::U32 key, bool down) override;
  void pointerEvent(const rfb::Point& pos, int button_mask) override;
  void clientCutText(const char* str, int len) override;
  void PaintCompleted() override { RequestNewUpdate(); }
  void CloseWindow() override;

  // CMsgHandlerEx
  void ServerSetPixelFormat(const rfb::PixelFormat& pf) override;

 private:
  // The statistics of a rectangle that reached the frame buffer.
  void CountRect(const rfb::Rect& r, const rfb::RectInfo& info);
  void RequestNewUpdate();
  void WriteOutput(const uint8_t* data, size_t length);

  ViewClock clock_;
  ViewerStopSignal* stop_ = nullptr;
  WBASELIB::WPlainLock config_lock_;
  VNCViewConfig_S config_ GUARDED_BY(config_lock_);
  VNCViewConfig_S prev_config_ GUARDED_BY(config_lock_);
  VideoInfoStatistics stats_ GUARDED_BY(config_lock_);
  std::atomic<bool> send_keys_{false}, send_pointer_{false}, send_clipboard_{false};
  int render_mode_ = 0;
  IVNCDataSink* sink_ = nullptr;

  vncmp::CVncMPMsgProcessor* processor_ = nullptr;
  std::unique_ptr<CVNCViewInStream> in_;
  std::unique_ptr<CVNCViewOutStream> out_;
  CVNCClientMsgReader* view_reader_ = nullptr;  // owned by rfb::CConnection
  std::unique_ptr<CViewWindow> window_;

  WBASELIB::WPlainLock out_lock_;
  bool input_ready_ GUARDED_BY(out_lock_) = false;
  bool update_allowed_ GUARDED_BY(out_lock_) = false;
  bool full_update_ GUARDED_BY(out_lock_) = false;
  std::atomic<bool> busy_{false};

  std::vector<uint8_t> sink_buffer_;
  FrameIntervalLog frame_log_;
  uint32_t last_report_ = 0;
};

}  // namespace vncview
