#include "Client/public_zodivi/ZODivi/WVideo/Render/video_render_mac.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace wvideo {

namespace {

// The layout the drawing views take: four bytes per pixel, alpha, red,
// green, blue, top row first.
constexpr uint16_t kDestBitCount = 32;

bool SameFormat(const tagBITMAPINFOHEADER& a, const tagBITMAPINFOHEADER& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

uint64_t PictureBytes(const tagBITMAPINFOHEADER& format) {
  const uint64_t width = static_cast<uint64_t>(format.biWidth < 0 ? -static_cast<int64_t>(format.biWidth)
                                                                  : format.biWidth);
  const uint64_t height = static_cast<uint64_t>(format.biHeight < 0 ? -static_cast<int64_t>(format.biHeight)
                                                                    : format.biHeight);
  // Planar 4:2:0 pictures: a full luma plane and two quarter chroma planes.
  if (format.biBitCount == 12) return width * height + 2 * (((width + 1) / 2) * ((height + 1) / 2));
  return width * height * format.biBitCount / 8;
}

}  // namespace

CVideoRenderMac::CVideoRenderMac() : render_type_(0), render_type_given_(false) {}

CVideoRenderMac::CVideoRenderMac(int render_type) : render_type_(render_type), render_type_given_(true) {}

CVideoRenderMac::~CVideoRenderMac() { Release(); }

void CVideoRenderMac::ResetDestFormat() {
  dest_format_ = tagBITMAPINFOHEADER{};
  dest_format_.biSize = 40;
  dest_format_.biWidth = source_format_.biWidth;
  dest_format_.biHeight = source_format_.biHeight;
  dest_format_.biPlanes = 1;
  dest_format_.biBitCount = kDestBitCount;
  dest_format_.biCompression = FOURCC_BGRA;
  dest_format_.biSizeImage = static_cast<uint32_t>(PictureBytes(dest_format_));
}

int CVideoRenderMac::Init(void* parent_view) {
  source_format_.biSize = 40;
  source_format_.biPlanes = 1;
  source_format_.biBitCount = 12;
  source_format_.biCompression = FOURCC_I420;
  ResetDestFormat();
  parent_ = parent_view;
  if (!view_) {
    view_ = render_type_given_ ? std::make_unique<MacRenderView>(render_type_) : std::make_unique<MacRenderView>();
    view_->MacRenderView_Create(parent_view);
  } else {
    view_->MacRenderView_SetParent(parent_view);
  }
  return 1;
}

int CVideoRenderMac::SetSourceFormat(const tagBITMAPINFOHEADER& format) {
  if (format.biWidth == 0 || format.biHeight == 0) return 0;
  if (SameFormat(format, source_format_) && (converter_ || format.biCompression == dest_format_.biCompression))
    return 1;
  converter_.reset();
  const int32_t width = format.biWidth < 0 ? -format.biWidth : format.biWidth;
  const int32_t height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
  dest_format_.biWidth = width;
  dest_format_.biHeight = height;
  dest_format_.biPlanes = 1;
  dest_format_.biBitCount = kDestBitCount;
  dest_format_.biCompression = FOURCC_BGRA;
  dest_format_.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * 4);
  if (format.biCompression != dest_format_.biCompression || format.biBitCount != dest_format_.biBitCount) {
    auto converter = std::make_unique<WImageFilter::TlibyuvConverter>();
    // Bottom-up layouts (plain RGB) are turned the right way up here; the
    // views never mirror.
    const bool rgb = format.biCompression == BI_RGB || format.biCompression == BI_BITFIELDS ||
                     format.biCompression == FOURCC_RGB5 || format.biCompression == FOURCC_RGB6;
    if (!converter->SetBmpInfo(format, dest_format_, rgb ? 0 : 1)) {
      WVIDEO_LOG("ERR:CVideoRenderMac: no converter from compression %u, bitcount %d.\n", format.biCompression,
                 format.biBitCount);
      return 0;
    }
    converter_ = std::move(converter);
    if (conversion_.size() < dest_format_.biSizeImage) conversion_.resize(dest_format_.biSizeImage);
  }
  source_format_ = format;
  WVIDEO_LOG("CVideoRenderMac: Set render video input format,width = %d,height = %d,bitcount = %d,compression = "
             "%u.\n",
             format.biWidth, format.biHeight, format.biBitCount, format.biCompression);
  return 1;
}

void CVideoRenderMac::Draw(const uint8_t* picture, uint32_t length) {
  if (picture == nullptr) {
    WVIDEO_LOG("CVideoRenderMac->Draw: pbData is NULL.\n");
    return;
  }
  if (!view_) return;
  const int width = dest_format_.biWidth;
  const int height = dest_format_.biHeight;
  if (width <= 0 || height <= 0) return;
  // A picture shorter than its format says would be read past its end.
  if (length < PictureBytes(source_format_)) return;
  if (source_format_.biCompression == dest_format_.biCompression &&
      source_format_.biBitCount == dest_format_.biBitCount) {
    view_->MacRenderView_Draw(picture, dest_format_.biSizeImage, width, height);
    return;
  }
  if (!converter_) return;
  const int src_stride = source_format_.biBitCount / 8 * width;
  if (converter_->Convert(picture, length, src_stride, conversion_.data(), 4 * width) < 0) return;
  view_->MacRenderView_Draw(conversion_.data(), dest_format_.biSizeImage, width, height);
}

int CVideoRenderMac::Release() {
  if (view_) {
    view_->MacRenderView_Destroy();
    view_.reset();
  }
  conversion_.clear();
  conversion_.shrink_to_fit();
  converter_.reset();
  source_format_ = tagBITMAPINFOHEADER{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  dest_format_ = tagBITMAPINFOHEADER{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  parent_ = nullptr;
  return 0;
}

void CVideoRenderMac::SetRenderWnd(void* parent_view) {
  const tagBITMAPINFOHEADER kept = source_format_;
  Init(parent_view);
  SetSourceFormat(kept);
}

void CVideoRenderMac::GetDrawRect(tagRECT* rect) { GetWinRect(rect); }

void CVideoRenderMac::GetWinRect(tagRECT* rect) {
  if (rect == nullptr || parent_ == nullptr || !view_ || !view_->HasView()) return;
  int32_t l = 0, t = 0, r = 0, b = 0;
  if (view_->MacRenderView_GetRect(&l, &t, &r, &b)) *rect = tagRECT{l, t, r, b};
}

void CVideoRenderMac::GetDisplayRect(tagRECT* rect) {
  if (rect == nullptr || parent_ == nullptr || !view_) return;
  int32_t l = 0, t = 0, r = 0, b = 0;
  if (view_->MacRenderView_GetScreenResolution(&l, &t, &r, &b)) *rect = tagRECT{l, t, r, b};
}

void CVideoRenderMac::GetMonitorSize(double* width, double* height) {
  if (parent_ == nullptr || !view_) return;
  double w = 0, h = 0;
  if (!view_->MacRenderView_GetMonitorSize(&w, &h)) return;
  if (width) *width = w;
  if (height) *height = h;
}

void CVideoRenderMac::GetVideoOrg(tagPOINT* origin) {
  if (origin) *origin = video_org_;
}

void CVideoRenderMac::GetDisplayOrg(tagPOINT* origin) {
  if (origin) *origin = display_org_;
}

}  // namespace wvideo
