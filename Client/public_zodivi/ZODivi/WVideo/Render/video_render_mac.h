// The platform render target: keeps the source format, converts pictures
// that are not already 32-bit "BGRA" (bytes alpha, red, green, blue, top row
// first) into that layout, and hands them to its drawing view under the
// render's parent view. The view only reorders channels: all colour work is
// the converter's.
//
// Threads: see RenderBase.
#pragma once

#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/mac_render_view.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"

namespace wvideo {

class CVideoRenderMac final : public RenderBase {
 public:
  CVideoRenderMac();
  // Tests choose the render type instead of reading the configuration.
  explicit CVideoRenderMac(int render_type);
  ~CVideoRenderMac() override;

  int Init(void* parent_view) override;
  void Draw(const uint8_t* picture, uint32_t length) override;
  int Release() override;
  // 0 for a zero size or a format no converter turns into "BGRA"; 1 when
  // kept (also when equal to the current one, which changes nothing).
  int SetSourceFormat(const tagBITMAPINFOHEADER& format) override;
  void SetRenderWnd(void* parent_view) override;
  void SetDisplayMode(int32_t mode) override { display_mode_ = mode; }
  void GetDrawRect(tagRECT* rect) override;
  void GetWinRect(tagRECT* rect) override;
  void GetDisplayRect(tagRECT* rect) override;
  void GetMonitorSize(double* width, double* height) override;
  void GetVideoOrg(tagPOINT* origin) override;
  void GetDisplayOrg(tagPOINT* origin) override;

  const tagBITMAPINFOHEADER& dest_format() const { return dest_format_; }
  bool has_converter() const { return converter_ != nullptr; }
  size_t conversion_capacity() const { return conversion_.size(); }
  int32_t display_mode() const { return display_mode_; }
  MacRenderView* render_view() const { return view_.get(); }

 private:
  void ResetDestFormat();

  int render_type_;
  bool render_type_given_;
  tagPOINT video_org_{};
  tagPOINT display_org_{};
  int32_t display_mode_ = 1;
  tagBITMAPINFOHEADER dest_format_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::unique_ptr<WImageFilter::TlibyuvConverter> converter_;
  std::vector<uint8_t> conversion_;
  std::unique_ptr<MacRenderView> view_;
  void* parent_ = nullptr;
};

}  // namespace wvideo
