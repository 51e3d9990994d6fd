/*
 * Wraps one capture-and-encode stream of the video C API behind the capture source interface.
 * StartCapture stores the sink and creates the stream; from then on each encoded frame enters
 * through a static callback, which under the lock writes it to the recording, if one is on, and
 * passes it to the sink. Control calls go to the stream handle and fail when none has been
 * created. Recording has its own start and stop and only switches what the callback does with
 * frames, so it can change while the stream runs.
 */
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture.h"

#include <ctime>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "platform/paths.h"
#include "baselib/wbasetype.h"

namespace av_device {
namespace {
}  // namespace

CVideoCapture::CVideoCapture(uint32_t stmid) : stmid_(stmid) {}

// The stream goes first because its thread calls back into this object; the recording file is
// closed after the last frame.
CVideoCapture::~CVideoCapture() {
  StopCapture();
  StopRecordCapEnc();
}

// The user pointer is the object StartCapture handed to the stream. The sink is called with the
// lock held, so once another thread has cleared sink_ under that lock, no call to the old sink is
// running or can follow. A slow sink therefore also delays starting and stopping a recording.
int CVideoCapture::HandleCompressedVideoData(void* user, unsigned char* frame, unsigned int length, signed char key) {
  auto* self = static_cast<CVideoCapture*>(user);
  WBASELIB::WAutoLock hold(&self->lock_);
  if (self->recording_ && self->file_) std::fwrite(frame, 1, length, self->file_);
  if (self->sink_) self->sink_->OnVideoData(0, frame, length, key);
  return static_cast<int>(length);
}

int32_t CVideoCapture::StartCapture(Video_Param* param, IVideoDataSink* sink) {
  if (!param) return E_POINTER;
  void* handle = nullptr;
  {
    // The sink is in place before the first frame can arrive.
    WBASELIB::WAutoLock hold(&lock_);
    sink_ = sink;
  }
  // Called without the lock, since frames may arrive on the encoder thread before this returns and
  // their callback takes it. handle_ is set only on success, so a failed first start leaves the
  // control calls answering E_FAIL.
  const int hr = WVideo_CapDS_Create(stmid_, *param, this, &HandleCompressedVideoData, &handle);
  if (hr < 0 || !handle) {
    WBASELIB::WAutoLock hold(&lock_);
    // A failed start must not keep a pointer to a sink the caller may now destroy.
    sink_ = nullptr;
    return hr;
  }
  handle_ = handle;
  return 0;
}

int32_t CVideoCapture::StopCapture() {
  // Destroying the stream joins its encoder thread, which may be waiting
  // for the lock in the frame callback: so not under it.
  WVideo_CapDS_Destroy(handle_);
  WBASELIB::WAutoLock hold(&lock_);
  sink_ = nullptr;
  return 0;
}

// The pattern of most control calls here: a missing handle short-circuits to E_FAIL, and a zero
// result from the API becomes E_FAIL too.
int32_t CVideoCapture::EnableCaptureData(signed char e) {
  return handle_ && WVideo_CapDS_EnableCaptureData(handle_, e) ? 0 : E_FAIL;
}
int32_t CVideoCapture::SetVideoBitRate(unsigned int bps) {
  return handle_ && WVideo_CapDS_SetVideoBitRate(handle_, bps) ? 0 : E_FAIL;
}
int32_t CVideoCapture::SetVideoMinBitRate(unsigned int bps) {
  return handle_ && WVideo_CapDS_SetVideoMinBitRate(handle_, bps) ? 0 : E_FAIL;
}
int32_t CVideoCapture::SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* cb) {
  return handle_ && WVideo_CapDS_SetBandwidthAdaptationRangeChangeCallBack(handle_, cb) ? 0 : E_FAIL;
}
int32_t CVideoCapture::SetParam(const Video_Param* param) {
  if (!handle_ || !param) return E_FAIL;
  // Unlike its neighbours, this passes the API's own result code on unchanged.
  return WVideo_CapDS_SetParam(handle_, *param);
}
int32_t CVideoCapture::GetParam(Video_Param* param) {
  return handle_ && param && WVideo_CapDS_GetParam(handle_, *param) ? 0 : E_FAIL;
}
int32_t CVideoCapture::GetVideoInputCount() { return handle_ ? WVideo_CapDS_GetInputCount(handle_) : 0; }
int32_t CVideoCapture::SetText(const wchar_t* text) {
  if (!handle_) return E_FAIL;
  WVideo_CapDS_SetText(handle_, text);
  return 0;
}
int32_t CVideoCapture::EnableDataSink(signed char e) {
  if (!handle_) return E_FAIL;
  WVideo_CapDS_EnableDataCallback(handle_, e);
  return 0;
}
int32_t CVideoCapture::GetCapabilities(VideoEncSourceCaps* caps) {
  if (!caps) return E_POINTER;
  // A fixed answer that does not depend on a stream, so it can be asked before StartCapture.
  caps->dwCaps = 1;
  return 0;
}
int32_t CVideoCapture::Release() {
  // The object must come from new and must not be touched after this call.
  delete this;
  return 0;
}
int32_t CVideoCapture::AdjustVideoParamByWndSize(unsigned short w, unsigned short h) {
  return handle_ && WVideo_CapDS_AdjustVideoParamByWndSize(handle_, w, h) ? 0 : E_FAIL;
}

int32_t CVideoCapture::SetRawDataCallback(void* user, VideoRawDataCallback callback) {
  if (!handle_) return E_FAIL;
  WVideo_CapDS_SetRawDataCb(handle_, user, callback);
  return 0;
}
int32_t CVideoCapture::SetText2(const wchar_t* text, uint32_t colour, int num, int den, int x, int y) {
  if (!handle_) return E_FAIL;
  // Any negative API result is reduced to E_FAIL, and any other value to 0.
  return WVideo_CapDS_SetText2(handle_, text, colour, num, den, x, y) < 0 ? E_FAIL : 0;
}
int32_t CVideoCapture::SetText3(int id, const wchar_t* text, uint32_t colour, int num, int den, int x, int y) {
  if (!handle_) return E_FAIL;
  return WVideo_CapDS_SetText3(handle_, id, text, colour, num, den, x, y) < 0 ? E_FAIL : 0;
}

// Switches recording off, prepares the name and folder without the lock, then swaps the file under
// it. The encoder thread is thus not held up by the stream query or the folder creation, and no
// frame goes to an old file in the meantime.
int32_t CVideoCapture::StartRecordCapEnc() {
  {
    WBASELIB::WAutoLock hold(&lock_);
    recording_ = false;
  }
  // Without a stream the parameters keep their default values, and the file name carries those
  // dimensions.
  Video_Param param;
  if (handle_) WVideo_CapDS_GetParam(handle_, param);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  char name[128];
  std::snprintf(name, sizeof(name), "%s-%dx%d.264", stamp, param.CapParam.nWidth, param.CapParam.nHeight);
  // The recording goes with the program's logs in its data folder.
  const std::string folder = platform::DataFolder() + "/log";
  if (!platform::EnsureFolder(folder)) return E_FAIL;
  const std::string path = folder + "/" + name;
  WBASELIB::WAutoLock hold(&lock_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w+");
  if (!file_) return E_FAIL;
  path_ = path;
  // Set last, when the new file is open and its path stored; a failure above leaves recording off.
  recording_ = true;
  return 0;
}

int32_t CVideoCapture::StopRecordCapEnc() {
  WBASELIB::WAutoLock hold(&lock_);
  recording_ = false;
  if (file_) std::fclose(file_);
  // Cleared so that a second stop, such as the one in the destructor, does not close the file
  // again. path_ is kept, so the last recording can still be found.
  file_ = nullptr;
  return 0;
}

// Returns a copy made under the lock; it is empty until a recording has been opened.
std::string CVideoCapture::RecordingPath() {
  WBASELIB::WAutoLock hold(&lock_);
  return path_;
}

}  // namespace av_device
