// A render target: takes the pictures of one render proxy and puts them on
// the screen. CreateRender makes one of three kinds:
// - CVideoRenderMac, the platform target: converts each picture to 32-bit
//   pixels when needed and hands it to a drawing view it makes under the
//   render's parent view (a GL view, or a memory target);
// - CDecoderBuiltInRender, for a decoder that draws by itself;
// - CNullRender, which accepts every request and does nothing.
//
// Threads: a proxy calls its target only from its own thread or under its
// main lock (the window and screen queries come from callers' threads under
// that lock); a target needs no lock of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "baselib/wgeometry.h"

struct VCodecHandle;

namespace wvideo {

// Which target a proxy draws through.
enum RenderImp : int32_t {
  RENDER_IMP_PLATFORM = 0,  // CVideoRenderMac
  RENDER_IMP_DECODER = 1,   // CDecoderBuiltInRender
  RENDER_IMP_NULL = 3,      // CNullRender
};

class RenderBase {
 public:
  RenderBase() = default;
  virtual ~RenderBase() = default;
  RenderBase(const RenderBase&) = delete;
  RenderBase& operator=(const RenderBase&) = delete;

  // Binds the target to a parent view (may be null). 1 on success.
  virtual int Init(void* parent_view) = 0;
  // Draws one picture of the source format; `length` is its byte count, and
  // a picture shorter than the format's image size is dropped.
  virtual void Draw(const uint8_t* picture, uint32_t length) = 0;
  // Gives up the view and the buffers; the object stays and may be deleted
  // or initialised again.
  virtual int Release() = 0;
  // The format of the pictures to come. 1 on success.
  virtual int SetSourceFormat(const tagBITMAPINFOHEADER& format) = 0;
  virtual void SetRenderWnd(void* parent_view) = 0;
  virtual void SetDisplayMode(int32_t mode) = 0;
  // The area pictures are drawn into; left unchanged when unknown.
  virtual void GetDrawRect(tagRECT* rect) = 0;
  // The window's area; left unchanged when unknown.
  virtual void GetWinRect(tagRECT* rect) = 0;
  // The screen, in points; left unchanged when unknown.
  virtual void GetDisplayRect(tagRECT* rect) = 0;
  // The screen's physical width and height in inches; left unchanged when
  // unknown.
  virtual void GetMonitorSize(double* width, double* height) = 0;
  // Where the picture starts inside the window.
  virtual void GetVideoOrg(tagPOINT* origin) = 0;
  virtual void GetDisplayOrg(tagPOINT* origin) = 0;

  // The font height handed to the text writer: the source height scaled
  // from the drawing area to the window, 0 when that is negative or the
  // drawing area is empty.
  int GetFontH();

  static std::unique_ptr<RenderBase> CreateRender(RenderImp imp);

  // The decoder a CDecoderBuiltInRender forwards to (set by the proxy).
  void SetDecoderHandle(VCodecHandle* handle) { decoder_ = handle; }
  const tagBITMAPINFOHEADER& source_format() const { return source_format_; }

 protected:
  void* window_ = nullptr;
  tagBITMAPINFOHEADER source_format_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  VCodecHandle* decoder_ = nullptr;
};

}  // namespace wvideo
