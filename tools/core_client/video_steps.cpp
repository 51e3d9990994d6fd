/*
 * Reads the number the synthetic camera draws into each picture and measures how closely the
 * picture matches a fresh drawing of that number. Callback bitmaps, ARGB buffers and decoded
 * encoder output are all wrapped in a View, which borrows the pixels and hides format and row
 * order; Record then reads, compares and writes one log line. A View whose ok is false gives -1
 * from both ReadNumber and Psnr, yet is still counted and logged.
 */
#include "tools/core_client/video_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/video/camera.h"

namespace coreclient {

namespace {
// Luma of a pixel, as the encoder's conversion makes it (studio range).
int Luma(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
int LumaOfBgra(const uint8_t* p) { return Luma(p[2], p[1], p[0]); }
}  // namespace

// A picture's pixels as the log reads them.
struct View {
  int width = 0, height = 0;
  bool i420 = false;
  bool argb = false;  // bytes A, R, G, B (what the memory target keeps)
  const uint8_t* data = nullptr;
  bool bottom_up = false;
  // LumaAt checks nothing itself, so this must be true before a pixel is read.
  bool ok = false;
  // (x, y) counted from the top.
  int LumaAt(int x, int y) const {
    // The luma plane comes first in I420, one byte a pixel with no row padding, so chroma is never
    // touched.
    if (i420) return data[static_cast<size_t>(y) * width + x];
    const int row = bottom_up ? height - 1 - y : y;
    const uint8_t* p = data + (static_cast<size_t>(row) * width + x) * 4;
    return argb ? Luma(p[1], p[2], p[3]) : LumaOfBgra(p);
  }
};

namespace {

bool IsI420(uint32_t compression) { return compression == FOURCC_I420 || compression == FOURCC_IYUV; }
bool IsBgra(const tagBITMAPINFOHEADER& f) {
  return (f.biCompression == BI_RGB || f.biCompression == BI_BITFIELDS || f.biCompression == FOURCC_BGRA) &&
         f.biBitCount == 32;
}

// Width and height are filled in even when the format or length is refused, so the log can still
// show the size. At 640x480 a picture needs 460800 bytes as I420 or 1228800 as 32-bit BGRA.
View ViewOf(const tagBITMAPINFOHEADER& f, const uint8_t* picture, uint32_t length) {
  View v;
  v.width = f.biWidth;
  v.height = std::abs(f.biHeight);
  v.data = picture;
  if (picture == nullptr || v.width <= 0 || v.height <= 0) return v;
  const size_t pixels = static_cast<size_t>(v.width) * v.height;
  if (IsI420(f.biCompression)) {
    v.i420 = true;
    v.ok = length >= pixels * 3 / 2;
  } else if (IsBgra(f)) {
    // A positive height in a bitmap header means the bottom row is stored first.
    v.bottom_up = f.biHeight > 0;
    v.ok = length >= pixels * 4;
  }
  return v;
}

}  // namespace

int64_t ReadNumber(const View& v) {
  if (!v.ok) return -1;
  // The 16 squares take 128 pixels of width at 8 pixels each, or 32 at 2 each; a narrower picture
  // has no number.
  const int cell = v.height >= 64 ? 8 : 2;
  if (16 * cell > v.width) return -1;
  int64_t number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const int y = v.LumaAt(bit * cell + cell / 2, cell / 2);
    // A square is black or white; anything between is not a number.
    if (y > 80 && y < 170) return -1;
    // The leftmost square is the lowest bit: white squares 0 and 2 alone read as 5.
    if (y >= 170) number |= int64_t{1} << bit;
  }
  return number;
}

double Psnr(const View& v, uint64_t number) {
  if (!v.ok) return -1;
  std::vector<uint8_t> source(static_cast<size_t>(v.width) * v.height * 4);
  platform::video::DrawSyntheticPicture(source.data(), v.width, v.height, v.width * 4, number);
  double sum = 0;
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) {
      const int d = v.LumaAt(x, y) - LumaOfBgra(source.data() + (static_cast<size_t>(y) * v.width + x) * 4);
      sum += static_cast<double>(d) * d;
    }
  const double mse = sum / (static_cast<double>(v.width) * v.height);
  // An error of 5 on every pixel gives a mean square of 25 and about 34.2 dB. Identical pictures
  // would divide by zero, hence the fixed 99.
  return mse <= 0 ? 99.0 : std::min(99.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

int FindCamera(IVideoDevice* device, const std::string& name) {
  std::vector<VideoCapDeviceInfo> cameras(64);
  const int n = device->GetCapDeviceInfo(cameras.data(), static_cast<int>(cameras.size()));
  const std::wstring wanted(name.begin(), name.end());
  for (int i = 0; i < n; ++i) {
    const VideoCapDeviceInfo& c = cameras[static_cast<size_t>(i)];
    const std::wstring path = c.szDevicePath;
    // The synthetic camera matches by prefix, any other by its whole path. The result is the
    // device's own ID, not the position in this list.
    if (name == "synthetic" ? path.rfind(L"synthetic", 0) == 0 : path == wanted) return static_cast<int>(c.dwDeviceID);
  }
  return -1;
}

void SetCameraParam(Video_Param* param, int index, int width, int height, int fps) {
  param->nProfile = 0;
  param->CapParam.nCapDevIndex = index;
  param->CapParam.nWidth = width;
  param->CapParam.nHeight = height;
  param->CapParam.nFrameRate = fps;
  param->EncParam.nEncoderID = VIDEO_CODEC_H264;
  param->EncParam.nEncoderMode = 1;
  param->EncParam.nFrameRate = fps;
  param->EncParam.nKeyFrameInterval = fps * 4;
  // About a fifth of a bit per pixel and frame.
  param->EncParam.nBitRate = std::max(200000, width * height * fps / 5);
}

int64_t ReadPictureNumber(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length) {
  return ReadNumber(ViewOf(format, picture, length));
}

double SyntheticPsnr(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length, uint64_t number) {
  return Psnr(ViewOf(format, picture, length), number);
}

PictureLog::PictureLog(const std::string& path, const char* kind, bool compare) : kind_(kind), compare_(compare) {
  // Appends, so earlier lines in the file survive. If opening fails, pictures are still counted
  // but nothing is written.
  if (!path.empty()) file_ = std::fopen(path.c_str(), "a");
}

PictureLog::~PictureLog() {
  if (file_ != nullptr) std::fclose(file_);
}

int32_t PictureLog::OnPicture(void* user, tagBITMAPINFOHEADER* format, uint8_t* picture, uint32_t length) {
  if (user != nullptr && format != nullptr) static_cast<PictureLog*>(user)->Add(*format, picture, length);
  return 0;
}

void PictureLog::Add(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length) {
  Record(ViewOf(format, picture, length));
}

// No length is passed, so the caller must supply width * height * 4 bytes without row padding.
void PictureLog::AddArgb(const uint8_t* argb, int width, int height) {
  View v;
  v.width = width;
  v.height = height;
  v.argb = true;
  v.data = argb;
  v.ok = argb != nullptr && width > 0 && height > 0;
  Record(v);
}

void PictureLog::Record(const View& v) {
  const int64_t number = ReadNumber(v);
  // An unreadable number also logs a PSNR of 0, since there is no picture to compare with.
  const double psnr = compare_ && number >= 0 ? Psnr(v, static_cast<uint64_t>(number)) : 0.0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // Reading and comparing are done before the lock, so a slow PSNR on one thread doesn't hold up
  // another.
  std::lock_guard<std::mutex> hold(mutex_);
  ++count_;
  if (file_ != nullptr) {
    std::fprintf(file_, "%s %lld %lld %.2f %dx%d\n", kind_.c_str(), static_cast<long long>(number),
                 static_cast<long long>(ms), psnr, v.width, v.height);
    // Flushed per line so that a reader of the file sees each picture while the driver still runs.
    std::fflush(file_);
  }
}

int PictureLog::Count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_;
}

int SentFrames::OnVideoData(uint64_t, const uint8_t* data, uint32_t length, int8_t) {
  const std::optional<wvideo::VideoFrameHeaderV1> header = wvideo::ParseVideoFrameHeader(data, length);
  if (!header) return 0;
  // The one decoder is kept across calls because later frames can depend on earlier ones; a frame
  // that yields no picture leaves no line.
  if (decoder_.Decode(*header, data, length, nullptr).decoded)
    log_->Add(decoder_.format(), decoder_.picture(), decoder_.image_size());
  return 0;
}

}  // namespace coreclient
