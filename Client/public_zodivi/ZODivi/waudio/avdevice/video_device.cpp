/*
 * Runs one camera for its owner, passing the capture's data to registered sinks and its raw
 * pictures to local preview renders. Adding or removing a sink or render leads to CheckDevice,
 * which opens or closes the camera from the stored parameters; callers can also start and stop it
 * directly. state_lock_ covers capture_, param_lock_ the stored parameters and notify_lock_ the
 * owner's notify record; where the first two nest, state_lock_ comes first. Methods call one
 * another with state_lock_ held, so it has to be re-entrant. The frame callbacks take none of
 * these three locks themselves.
 */
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_device.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/camera_layer.h"
#include "vezororod/framework/config_center.h"
#include "baselib/wbasetype.h"

namespace av_device {
namespace {


// Cuts the text to what fits and always terminates it: a name of 300 characters keeps its first
// 255, with the terminator in the last element. Taking the array by reference ties the limit to
// the real size of the field.
void CopyText(const std::wstring& from, wchar_t (&to)[256]) {
  const size_t n = std::min<size_t>(from.size(), 255);
  std::wmemcpy(to, from.c_str(), n);
  to[n] = L'\0';
}

}  // namespace

const _GUID kVideoDeviceClassId = CLSID_VideoDevice;

// The constructor stores these, so a sink or render added before any SetParam can already open a
// camera: index 0, 320 by 240 at 15 frames a second, 256000 bits per second. The frame rate is
// held twice, for capture and for encoding.
Video_Param CVideoDevice::DefaultParam() {
  Video_Param p;
  p.nProfile = 0;
  p.CapParam.nCapDevIndex = 0;
  p.CapParam.nWidth = 320;
  p.CapParam.nHeight = 240;
  p.CapParam.nFrameRate = 15;
  p.CapParam.nVideoInputIndex = 0;
  p.CapParam.nVideoStandand = 1;
  p.CapParam.bVideoDenoise = 1;
  p.CapParam.bVFlip = 0;
  p.CapParam.nVideoCsp = 9;
  p.EncParam.nEncoderID = VIDEO_CODEC_H264;
  p.EncParam.nEncoderMode = 1;
  p.EncParam.nFrameRate = 15;
  p.EncParam.nVBRQuality = 80;
  p.EncParam.nQuality = 100;
  p.EncParam.nBitRate = 256000;
  p.EncParam.nKeyFrameInterval = 15;
  return p;
}

FRAMEWORKSDK::INonDelegatingUnknown* CVideoDevice::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                  int32_t* result) {
  AVDEV_LOG("Call Interface CVideoDevice::CreateInstance\n");
  // Without a place for the result no object is made. Otherwise the result is S_OK even when there
  // is no device manager; such an object exists but lists no cameras.
  if (result == nullptr) return nullptr;
  *result = S_OK;
  return new CVideoDevice(outer, factory);
}

CVideoDevice::CVideoDevice(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("VideoDevice", outer, factory), preview_(std::make_unique<wvideo::RenderProxyManager>()) {
  have_manager_ = devmgr::Available();
  AVDEV_LOG("INF:Construction VideoDevice Component m_pDeviceManager: %d\n", have_manager_ ? 1 : 0);
  // A stream id is only drawn when the device manager is there to give one; it labels the log
  // lines and is passed to each capture that is opened.
  if (have_manager_) {
    stmid_ = bridge::MallocStmID();
  } else {
    AVDEV_LOG("ERR:Construction VideoDevice Component DeviceManager is NULL.\n");
  }
  // The configuration centre is optional. Clearing the pointer on failure lets later code test for
  // null alone, and a successful query leaves a reference that the destructor gives back.
  if (factory != nullptr &&
      factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_)) != S_OK) {
    config_ = nullptr;
  }
  StoreParam(DefaultParam());
  AVDEV_LOG("INF:Construction VideoDevice Component success, stmid[%d]!.\n", stmid_);
}

// The camera is stopped first, so that frames no longer arrive while the sinks and the preview are
// taken down. If it was running, the owner still gets the stop event from here.
CVideoDevice::~CVideoDevice() {
  AVDEV_LOG("INF:Destruction VideoDevice Component stmid[%d].\n", stmid_);
  StopCapture();
  sinks_.Clear();
  preview_.reset();
  if (config_ != nullptr) config_->Release();
}

HRESULT CVideoDevice::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The casts matter: each interface is a separate base of the object with its own address, so the
  // pointer handed out must be that of the base asked for. Other ids are left to the framework
  // base class.
  if (iid == IID_IVideoDevice) return GetComponentInterface(static_cast<IVideoDevice*>(this), out);
  if (iid == IID_IVideoEncSource) return GetComponentInterface(static_cast<IVideoEncSource*>(this), out);
  if (iid == IID_IVideoRenderManager) return GetComponentInterface(static_cast<IVideoRenderManager*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// A snapshot only: another thread may start or stop the camera as soon as the lock is released.
bool CVideoDevice::Capturing() {
  WBASELIB::WAutoLock hold(&state_lock_);
  return capture_ != nullptr;
}

// ---- camera list

int CVideoDevice::GetCapDevicesCount() {
  const int n = have_manager_ ? devmgr::VideoCapDevCount() : 0;
  AVDEV_LOG("Call Interface CVideoDevice::GetCapDevicesCount stmid[%d] count[%d]\n", stmid_, n);
  return n;
}

HRESULT CVideoDevice::GetCapDeviceName(int index, wchar_t* name, unsigned int length) {
  AVDEV_LOG("Call Interface CVideoDevice::GetCapDeviceInfo stmid[%d] nIndex[%d]\n", stmid_, index);
  if (!have_manager_) return E_UNEXPECTED;
  return devmgr::VideoCapDevName(index, name, length);
}

// Returns how many entries were filled, not how many cameras exist: with five cameras and room for
// three the answer is 3. Callers should identify a camera by dwDeviceID, which is the device
// manager's index, and not by its position in the array.
int CVideoDevice::GetCapDeviceInfo(VideoCapDeviceInfo* infos, int max_count) {
  AVDEV_LOG("Call Interface CVideoDevice::GetCapDeviceInfo stmid[%d] nCount[%d]\n", stmid_, max_count);
  if (!have_manager_ || infos == nullptr || max_count <= 0) return 0;
  const std::vector<CapDevItem> cameras = devmgr::VideoCapDevices();
  int n = 0;
  for (const CapDevItem& item : cameras) {
    if (n >= max_count) break;
    VideoCapDeviceInfo& out = infos[n++];
    out.dwDeviceID = static_cast<uint32_t>(item.index);
    CopyText(item.identifier, out.szDevicePath);
    CopyText(item.name, out.szDisplayName);
    CopyText(item.description, out.szDescription);
  }
  return n;
}

HRESULT CVideoDevice::NotifyCapDeviceChange() {
  AVDEV_LOG("Call Interface CVideoDevice::NotifyCapDeviceChange stmid[%d]\n", stmid_);
  if (!have_manager_) return E_FAIL;
  devmgr::NotifyCapDeviceChange();
  return S_OK;
}

// ---- capture state

Video_Param CVideoDevice::StoredParam() {
  WBASELIB::WAutoLock hold(&param_lock_);
  return param_;
}

void CVideoDevice::StoreParam(const Video_Param& param) {
  WBASELIB::WAutoLock hold(&param_lock_);
  param_ = param;
}

// Forces encoder mode 1 by writing into the caller's own structure, so whatever mode was asked for
// is replaced there too.
void CVideoDevice::NormalizeEncParam(Video_Param* param) {
  AVDEV_LOG("Call Interface CVideoDevice::NormalizeEncParam stmid[%d]\n", stmid_);
  param->EncParam.nEncoderMode = 1;
}

// Works on a copy of the record so that notify_lock_ is free during delivery; a handler that calls
// SetEventNotify therefore does not block on it. Records in a mode other than callback get
// nothing.
void CVideoDevice::SendEvent(uint32_t event, int64_t value) {
  WBASE_NOTIFY notify;
  {
    WBASELIB::WAutoLock hold(&notify_lock_);
    notify = notify_;
  }
  if (notify.nNotifyMode != WBASE_NOTIFYMODE_CALLBACK) return;
  WBASELIB::DeliverNotify(&notify, event, value);
}

// Replaces the whole record. A null pointer is refused and leaves the earlier one in force, so to
// silence events pass a record whose mode is not callback.
HRESULT CVideoDevice::SetEventNotify(const WBASE_NOTIFY* notify) {
  AVDEV_LOG("Call Interface CVideoDevice::SetEventNotify stmid[%d]\n", stmid_);
  if (notify == nullptr) return E_FAIL;
  WBASELIB::WAutoLock hold(&notify_lock_);
  notify_ = *notify;
  return S_OK;
}

// The start event goes out whatever follows: also when the open then fails, and when the camera is
// already running and only its parameters change. A null param sends no event and comes back as
// E_POINTER.
HRESULT CVideoDevice::StartCapture(Video_Param* param) {
  AVDEV_LOG("Call Interface CVideoDevice::StartCapture stmid[%d]\n", stmid_);
  // The owner hears of the camera before it opens, so it can show the
  // camera as busy (or give it up elsewhere) in time.
  if (param != nullptr) SendEvent(kVideoEventCaptureStart, param->CapParam.nCapDevIndex);
  const HRESULT hr = InternalStartCapture(param);
  if (hr != S_OK) {
    AVDEV_LOG("CVideoDevice::StartCapture InternalStartCapture fail, stmid[%d]!\n", stmid_);
    return hr;
  }
  return S_OK;
}

// Leaves either a running capture in capture_ or a null capture_ and an error, with nothing half
// open in between.
HRESULT CVideoDevice::InternalStartCapture(Video_Param* param) {
  WBASELIB::WAutoLock hold(&state_lock_);
  if (param == nullptr) return E_POINTER;
  // A second start is a change of parameters. InternalSetParam comes back here only after
  // StopCapture has cleared capture_, so the two do not call each other endlessly.
  if (capture_ != nullptr) return InternalSetParam(param);
  NormalizeEncParam(param);
  // Stored before the camera opens, so after a failed start the next Enable or CheckDevice tries
  // again with the same parameters.
  StoreParam(*param);
  // The device manager takes a non-const pointer; anything it changes stays in this copy and
  // reaches neither the caller nor the stored parameters.
  Video_Param start = *param;
  IVideoCapture* capture = nullptr;
  const int32_t hr = devmgr::CreateVideoCapture(stmid_, &start, this, &capture);
  // Success without an object counts as failure too and is turned into E_FAIL.
  if (hr < 0 || capture == nullptr) {
    AVDEV_LOG("ERR:CVideoDevice::InternalStartCapture Create Capture Fail, stmid[%d] Enable[%d]!.\n", stmid_, 1);
    return hr < 0 ? hr : E_FAIL;
  }
  capture_ = capture;
  // A value set through SetVideoInput with a zero flag is not part of the stored parameters, so
  // each new capture has to be told of it again. The same goes for the range callback that
  // follows.
  if (input_type_pending_)
    capture_->SetVideoInput(static_cast<unsigned int>(StoredParam().CapParam.nVideoInputIndex), last_input_value_,
                            0);
  capture_->SetBandwidthAdaptationRangeChangeCallBack(range_callback_);
  capture_->SetRawDataCallback(this, &CVideoDevice::OnRawPicture);
  // With only preview renders waiting, the data output is not requested here; AddDataSink asks for
  // it when the first sink arrives.
  if (HasSinks()) capture_->EnableDataSink(1);
  return S_OK;
}

// Can be called at any time: with no camera open it returns S_OK and sends no event.
HRESULT CVideoDevice::StopCapture() {
  AVDEV_LOG("Call Interface CVideoDevice::StopCapture stmid[%d]\n", stmid_);
  bool stopped = false;
  int32_t device_index = 0;
  {
    WBASELIB::WAutoLock hold(&state_lock_);
    if (capture_ != nullptr) {
      // Filled from the stored parameters first, so the event still carries a usable camera index
      // if the capture does not answer.
      Video_Param running = StoredParam();
      capture_->GetParam(&running);
      device_index = running.CapParam.nCapDevIndex;
      // The order counts: the raw picture callback is detached before the capture stops, and the
      // capture is destroyed before capture_ is cleared, all under the lock so nobody sees a
      // pointer to a dead object.
      capture_->SetRawDataCallback(nullptr, nullptr);
      capture_->StopCapture();
      devmgr::DestroyVideoCapture(capture_);
      capture_ = nullptr;
      stopped = true;
    }
  }
  // Told once the camera is closed, so the owner may open it elsewhere.
  if (stopped) SendEvent(kVideoEventCaptureStop, device_index);
  return S_OK;
}

HRESULT CVideoDevice::Enable(bool on) {
  AVDEV_LOG("Call Interface CVideoDevice::Enable stmid[%d] bEnable[%d]\n", stmid_, on ? 1 : 0);
  // Held over both the read of the parameters and the start, so no other thread can change the
  // camera between them. The start or stop takes the same lock again on this thread.
  WBASELIB::WAutoLock hold(&state_lock_);
  if (!on) return StopCapture();
  Video_Param stored = StoredParam();
  // A camera that cannot start is the caller's to hear of.
  return StartCapture(&stored);
}

// Brings the camera in line with demand: it should be open exactly when there is a sink or a
// preview render. Adding a first sink opens it and removing that sink closes it again unless a
// render remains. A camera opened through StartCapture is treated no differently and closes at the
// next check that finds neither.
HRESULT CVideoDevice::CheckDevice() {
  WBASELIB::WAutoLock hold(&state_lock_);
  const bool need = HasSinks() || preview_->GetCount() > 0;
  AVDEV_LOG("Call Interface CVideoDevice::CheckDevice stmid[%d] bNeed[%d] pCapture[%p]\n", stmid_, need ? 1 : 0,
            static_cast<void*>(capture_));
  if (need && capture_ == nullptr) {
    Video_Param stored = StoredParam();
    return StartCapture(&stored);
  }
  if (!need && capture_ != nullptr) return StopCapture();
  return S_OK;
}

HRESULT CVideoDevice::AddDataSink(IVideoDataSink* sink, uint64_t user_value) {
  AVDEV_LOG("Call Interface CVideoDevice::AddDataSink stmid[%d] pSink[%p]\n", stmid_, static_cast<void*>(sink));
  if (sink == nullptr) return S_OK;
  // Registered before the check, because CheckDevice decides by whether there are sinks. If the
  // camera cannot start, the sink stays registered, S_OK is returned and a later check tries
  // again.
  sinks_.Add(sink, user_value);
  WBASELIB::WAutoLock hold(&state_lock_);
  CheckDevice();
  // Needed when the camera was already running for a preview. After a fresh start the output has
  // already been enabled, and this repeats the request.
  if (capture_ != nullptr && HasSinks()) capture_->EnableDataSink(1);
  return S_OK;
}

HRESULT CVideoDevice::RemoveDataSink(IVideoDataSink* sink) {
  AVDEV_LOG("Call Interface CVideoDevice::RemoveDataSink stmid[%d] pSink[%p]\n", stmid_, static_cast<void*>(sink));
  // Waits for a frame being handed out: hence before the state lock.
  if (!sinks_.Remove(sink)) return S_OK;
  WBASELIB::WAutoLock hold(&state_lock_);
  CheckDevice();
  // Reached with an open camera when preview renders still need it: it goes on running for them,
  // with its data output switched off.
  if (capture_ != nullptr && !HasSinks()) capture_->EnableDataSink(0);
  return S_OK;
}

int CVideoDevice::OnVideoData(uint64_t, const uint8_t* data, uint32_t length, int8_t key_frame) {
  // Drops the data while the camera keeps running. Relaxed order is enough because no other data
  // depends on the flag; a frame already past this test is still delivered.
  if (!output_enabled_.load(std::memory_order_relaxed)) return 0;
  sinks_.Deliver([&](IVideoDataSink* sink, uint64_t user) { sink->OnVideoData(user, data, length, key_frame); });
  return 0;
}

// Static so that it can serve as a plain callback; user is the device pointer registered in
// InternalStartCapture. Pictures go straight to the preview, so EnableDataOutput has no effect on
// them. Returns the length as handled, or 0 when there is no device or format.
int CVideoDevice::OnRawPicture(void* user, tagBITMAPINFOHEADER* format, unsigned char* picture,
                               unsigned int length) {
  auto* self = static_cast<CVideoDevice*>(user);
  if (self == nullptr || format == nullptr) return 0;
  self->preview_->WriteAllRender(picture, length, format);
  return static_cast<int>(length);
}

HRESULT CVideoDevice::EnableDataOutput(int on) {
  AVDEV_LOG("Call Interface CVideoDevice::EnableDataOutput stmid[%d] bEnable[%d]\n", stmid_, on);
  // Only the low byte decides: 1 switches the output on, while 256 leaves a low byte of 0 and
  // switches it off.
  output_enabled_.store((on & 0xff) != 0);
  return S_OK;
}

// ---- parameters

HRESULT CVideoDevice::SetParam(Video_Param* param) {
  AVDEV_LOG("Call Interface CVideoDevice::SetParam stmid[%d]\n", stmid_);
  return InternalSetParam(param);
}

// The other overload writes to its argument, so a const caller gets a copy changed instead. The
// cast on null picks that overload explicitly; a bare nullptr would fit both.
HRESULT CVideoDevice::SetParam(const Video_Param* param) {
  if (param == nullptr) return SetParam(static_cast<Video_Param*>(nullptr));
  Video_Param copy = *param;
  return SetParam(&copy);
}

// With no camera open the parameters are just kept, or start one if the configuration says so.
// With a camera open they are applied in place, or the camera is closed and reopened if the new
// index calls for it.
HRESULT CVideoDevice::InternalSetParam(Video_Param* param) {
  if (param == nullptr) return E_POINTER;
  NormalizeEncParam(param);
  WBASELIB::WAutoLock hold(&state_lock_);
  BOOL start_on_param = FALSE;
  // Both the lookup and the value it yields must be true. The camera is then opened through
  // InternalStartCapture and not StartCapture, so the owner gets no start event on this path.
  if (capture_ == nullptr && config_ != nullptr && config_->GetBool("zodivi.video.capture.a2", &start_on_param) &&
      start_on_param) {
    AVDEV_LOG("InternalSetParam A2 setParam,StartCapture.");
    return InternalStartCapture(param);
  }
  if (capture_ == nullptr) {
    StoreParam(*param);
    return S_OK;
  }
  AVDEV_LOG("INF:CVideoDevice::InternalSetParam,stmid[%d] devid[%d] input[%d] w[%d] h[%d] fr[%d]\t\t\t codec[%d] "
            "mode[%d] br[%d bps].\n",
            stmid_, param->CapParam.nCapDevIndex, param->CapParam.nVideoInputIndex, param->CapParam.nWidth,
            param->CapParam.nHeight, param->CapParam.nFrameRate, param->EncParam.nEncoderID,
            param->EncParam.nEncoderMode, param->EncParam.nBitRate);
  const int old_index = StoredParam().CapParam.nCapDevIndex;
  const int new_index = param->CapParam.nCapDevIndex;
  // A new index alone is not enough to reopen; the device manager decides whether that pair of
  // cameras needs a new capture. On a reopen from 0 to 1 the owner is told of the stop of the old
  // camera and then of the start of camera 1.
  if (old_index != new_index && devmgr::NeedRecreateVideoCapture(old_index, new_index)) {
    StopCapture();
    return StartCapture(param);
  }
  // The reopening path above stores them through StartCapture; here it is done before the capture
  // is asked, so they are kept even if it returns an error.
  StoreParam(*param);
  return capture_->SetParam(param);
}

HRESULT CVideoDevice::GetParam(Video_Param* param) {
  if (param == nullptr) return E_POINTER;
  // Only tries the lock, because opening a camera holds it throughout and a reader should not have
  // to wait. The running capture's answer is preferred; without one, or if it reports an error,
  // the stored parameters are given.
  if (state_lock_.TryLock()) {
    if (capture_ == nullptr || capture_->GetParam(param) < 0) *param = StoredParam();
    state_lock_.UnLock();
    return S_OK;
  }
  // Busy (a start or stop in progress): the stored parameters.
  *param = StoredParam();
  return S_OK;
}

// Returns E_FAIL at once both when the device is busy and when no camera runs. The rate goes only
// to the running capture and is not stored, so a reopened camera begins again with the stored bit
// rate.
HRESULT CVideoDevice::SetVideoBitRate(uint32_t bps) {
  if (!state_lock_.TryLock()) return E_FAIL;
  HRESULT hr = E_FAIL;
  if (capture_ != nullptr) {
    capture_->SetVideoBitRate(bps);
    hr = S_OK;
  }
  state_lock_.UnLock();
  return hr;
}

HRESULT CVideoDevice::AdjustVideoParamByWndSize(uint16_t width, uint16_t height) {
  AVDEV_LOG("AdjustVideoParamByWndSize,wWndWidth = %d,wWndHeight = %d", width, height);
  if (!state_lock_.TryLock()) return E_FAIL;
  const HRESULT hr = capture_ != nullptr ? capture_->AdjustVideoParamByWndSize(width, height) : E_FAIL;
  // Released by hand before the event is sent, so this method's own hold does not cover the
  // owner's handler. The event goes out even with no camera open, but not when the lock was busy.
  state_lock_.UnLock();
  // The owner copies the size during the call.
  struct {
    uint16_t width;
    uint16_t height;
  } size{width, height};
  // The value carries the address of the local structure, cast through intptr_t to fit the 64-bit
  // parameter, so it must not be kept after the handler returns.
  SendEvent(kVideoEventWindowSize, static_cast<int64_t>(reinterpret_cast<intptr_t>(&size)));
  return hr;
}

// The two strings are ignored.
HRESULT CVideoDevice::AdjustVideoParamByWndSize(uint16_t width, uint16_t height, const char*, const char*) {
  return AdjustVideoParamByWndSize(width, height);
}

HRESULT CVideoDevice::SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) {
  WBASELIB::WAutoLock hold(&state_lock_);
  // Remembered before the test for a camera, so E_FAIL here only means it is not in use yet: the
  // next capture is given it on start.
  range_callback_ = callback;
  if (capture_ == nullptr) return E_FAIL;
  return capture_->SetBandwidthAdaptationRangeChangeCallBack(callback);
}

void CVideoDevice::OnNetworkWeak() {
  AVDEV_LOG("Call Interface CVideoDevice::OnNetworkWeak stmid[%d]\n", stmid_);
  // The value sent is the stream id, not a camera index as in the start and stop events.
  SendEvent(kVideoEventNetworkWeak, stmid_);
}

HRESULT CVideoDevice::GetCapabilities(uint32_t* caps) {
  if (caps == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&state_lock_);
  // No camera is not an error here: the caller gets an empty set of capabilities and S_OK.
  if (capture_ == nullptr) {
    *caps = 0;
    return S_OK;
  }
  VideoEncSourceCaps answer;
  const HRESULT hr = capture_->GetCapabilities(&answer);
  *caps = answer.dwCaps;
  return hr;
}

// ---- operations passed to the running capture

#define FORWARD_TO_CAPTURE(call)               \
  do {                                         \
    WBASELIB::WAutoLock hold(&state_lock_);    \
    if (capture_ == nullptr) return E_FAIL;     \
    return capture_->call;                     \
  } while (false)

// The format passed in is not used; the call only switches off the running capture's own data.
HRESULT CVideoDevice::SetUseExternalImageData(tagBITMAPINFOHEADER) {
  AVDEV_LOG("Call Interface CVideoDevice::SetUseExternalImageData stmid[%d]\n", stmid_);
  WBASELIB::WAutoLock hold(&state_lock_);
  if (capture_ == nullptr) {
    AVDEV_LOG("ERR:CVideoDevice::SetUseExternalImageData stmid[%d] Capture is Null!\n", stmid_);
    return E_FAIL;
  }
  return capture_->EnableCaptureData(0);
}

HRESULT CVideoDevice::ShowPropertyPage(void* owner) {
  AVDEV_LOG("Call Interface CVideoDevice::ShowPropertyPage stmid[%d]\n", stmid_);
  FORWARD_TO_CAPTURE(ShowPropertyPage(owner));
}
HRESULT CVideoDevice::ShowConfigPage(void* owner) {
  AVDEV_LOG("Call Interface CVideoDevice::ShowConfigPage stmid[%d]\n", stmid_);
  FORWARD_TO_CAPTURE(ShowConfigPage(owner));
}
HRESULT CVideoDevice::ShowCrossbar(void* owner) {
  AVDEV_LOG("Call Interface CVideoDevice::ShowCrossbar stmid[%d]\n", stmid_);
  FORWARD_TO_CAPTURE(ShowCrossbar(owner));
}

int CVideoDevice::GetVideoInputCount() {
  AVDEV_LOG("Call Interface CVideoDevice::GetVideoInputCount stmid[%d]\n", stmid_);
  WBASELIB::WAutoLock hold(&state_lock_);
  return capture_ != nullptr ? capture_->GetVideoInputCount() : 0;
}

HRESULT CVideoDevice::GetVideoInputInfo(int index, wchar_t* name, int length, int* type) {
  AVDEV_LOG("Call Interface CVideoDevice::GetVideoInputInfo stmid[%d] nIndex[%d]\n", stmid_, index);
  // Checked before the camera, so a null pointer gives E_POINTER whether or not one is open;
  // otherwise a closed camera gives E_FAIL.
  if (name == nullptr || type == nullptr) return E_POINTER;
  FORWARD_TO_CAPTURE(GetVideoInputInfo(index, name, length, type));
}

HRESULT CVideoDevice::GetVideoColor(int property, long* value) {
  AVDEV_LOG("Call Interface CVideoDevice::GetVideoColor stmid[%d] nProperty[%d]\n", stmid_, property);
  if (value == nullptr) return E_POINTER;
  FORWARD_TO_CAPTURE(GetVideoColor(property, value));
}

HRESULT CVideoDevice::SetVideoColor(int property, int value) {
  AVDEV_LOG("Call Interface CVideoDevice::SetVideoColor stmid[%d] nProperty[%d] nValue[%d]\n", stmid_, property,
            value);
  FORWARD_TO_CAPTURE(SetVideoColor(property, value));
}

// A nonzero flag writes the value into the stored parameters; a zero flag keeps it aside to be
// replayed on the next start. Both happen before the test for a camera, so E_FAIL does not mean
// the choice was lost: value 2 with flag 1 on a closed camera is what a later Enable starts with.
HRESULT CVideoDevice::SetVideoInput(unsigned int index, int value, int8_t index_flag) {
  AVDEV_LOG("Call Interface CVideoDevice::SetVideoInput stmid[%d] nIndex[%d]\n", stmid_, static_cast<int>(index));
  WBASELIB::WAutoLock hold(&state_lock_);
  input_type_pending_ = index_flag == 0;
  last_input_value_ = value;
  if (index_flag != 0) {
    // Taken inside state_lock_, the same order as in InternalSetParam; the reverse order elsewhere
    // could deadlock.
    WBASELIB::WAutoLock stored(&param_lock_);
    param_.CapParam.nVideoInputIndex = value;
  }
  if (capture_ == nullptr) return E_FAIL;
  return capture_->SetVideoInput(index, value, index_flag);
}

HRESULT CVideoDevice::SetText(const wchar_t* text) {
  AVDEV_LOG("Call Interface CVideoDevice::SetText stmid[%d]\n", stmid_);
  FORWARD_TO_CAPTURE(SetText(text));
}
HRESULT CVideoDevice::SetText2(const wchar_t* text, uint32_t colour, int num, int den, int x, int y) {
  AVDEV_LOG("Call Interface CVideoDevice::SetText2 stmid[%d]\n", stmid_);
  FORWARD_TO_CAPTURE(SetText2(text, colour, num, den, x, y));
}
HRESULT CVideoDevice::SetText3(int id, const wchar_t* text, uint32_t colour, int num, int den, int x, int y) {
  AVDEV_LOG("Call Interface CVideoDevice::SetText3 stmid[%d] nID[%d]\n", stmid_, id);
  FORWARD_TO_CAPTURE(SetText3(id, text, colour, num, den, x, y));
}
HRESULT CVideoDevice::WriteVideoSample(double time, uint8_t* picture, long length) {
  FORWARD_TO_CAPTURE(WriteVideoSample(time, picture, length));
}

HRESULT CVideoDevice::StartRecordCapEnc() {
  AVDEV_LOG("Call Interface CVideoDevice::StartRecordCapEnc stmid[%d]\n", stmid_);
  WBASELIB::WAutoLock hold(&state_lock_);
  if (capture_ == nullptr) {
    AVDEV_LOG("ERR:CVideoDevice::StartRecordCapEnc capture not start!\n");
    return E_FAIL;
  }
  return capture_->StartRecordCapEnc();
}

HRESULT CVideoDevice::StopRecordCapEnc() {
  AVDEV_LOG("Call Interface CVideoDevice::StopRecordCapEnc stmid[%d]\n", stmid_);
  WBASELIB::WAutoLock hold(&state_lock_);
  if (capture_ == nullptr) {
    AVDEV_LOG("ERR:CVideoDevice::StopRecordCapEnc capture not start!\n");
    return E_FAIL;
  }
  return capture_->StopRecordCapEnc();
}

HRESULT CVideoDevice::SetMinBitrate(uint32_t bps) {
  AVDEV_LOG("Call Interface CVideoDevice::SetMinBitrate stmid[%d] nBitrate[%u]\n", stmid_, bps);
  FORWARD_TO_CAPTURE(SetVideoMinBitRate(bps));
}

#undef FORWARD_TO_CAPTURE

// ---- local preview renders

HRESULT CVideoDevice::AddRender(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id) {
  AVDEV_LOG("Call Interface CVideoDevice::AddRender stmid[%d] hWnd[%p]\n", stmid_, parent_view);
  if (notify == nullptr || render_id == nullptr) return E_FAIL;
  *render_id = preview_->AddRawDataRender(parent_view, notify);
  const HRESULT hr = CheckDevice();
  if (hr < 0) {
    AVDEV_LOG("ERR::CVideoDevice::AddRender, Chech device failed, stmid[%d] hr[%d]\n", stmid_, hr);
    return hr;
  }
  return S_OK;
}

// Destroying comes first so that CheckDevice sees the lower count and can close a camera nobody
// uses any more. The result is S_OK for an unknown id as well.
HRESULT CVideoDevice::RemoveRender(uint32_t render_id) {
  AVDEV_LOG("Call Interface CVideoDevice::RemoveRender stmid[%d] dwRenderID[%d]\n", stmid_, render_id);
  preview_->DestroyRender(render_id);
  CheckDevice();
  return S_OK;
}

// This and the calls below go directly to the preview manager without state_lock_, so they neither
// depend on an open camera nor wait for one that is starting. A false answer becomes E_FAIL.
HRESULT CVideoDevice::Show(uint32_t render_id, int8_t show) {
  AVDEV_LOG("Call Interface CVideoDevice::Show stmid[%d] dwRenderID[%d] bShow[%d]\n", stmid_, render_id, show);
  return preview_->Show(render_id, show) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::ShowText(uint32_t render_id, const wchar_t* text) {
  return preview_->ShowText(render_id, text) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::OnDraw(uint32_t render_id) { return preview_->OnDraw(render_id) ? S_OK : E_FAIL; }
HRESULT CVideoDevice::SavePicture(uint32_t render_id, const wchar_t* path) {
  AVDEV_LOG("Call Interface CVideoDevice::SavePicture stmid[%d] dwRenderID[%d]\n", stmid_, render_id);
  return preview_->SavePicture(render_id, path) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::GetState(uint32_t render_id, VideoRender_State* state) {
  if (state == nullptr) return E_POINTER;
  return preview_->GetState(render_id, state) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t num, int32_t den,
                                int32_t x, int32_t y) {
  return preview_->ShowText2(render_id, text, colour, num, den, x, y) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour,
                                int32_t num, int32_t den, int32_t x, int32_t y) {
  return preview_->ShowText3(render_id, index, text, colour, num, den, x, y) ? S_OK : E_FAIL;
}
HRESULT CVideoDevice::SetDisplayMode(uint32_t render_id, int32_t mode) {
  AVDEV_LOG("Call Interface CVideoDevice::SetDisplayMode stmid[%d] dwRenderID[%d] mode[%d]\n", stmid_, render_id,
            mode);
  return preview_->SetDisplayMode(render_id, mode) ? S_OK : E_FAIL;
}
// Nothing is reported back from the preview manager, so S_OK says only that the call was passed
// on; SetRenderWnd does the same.
HRESULT CVideoDevice::SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback) {
  preview_->SetRawDataCallback(render_id, user, callback);
  return S_OK;
}
HRESULT CVideoDevice::SetRenderWnd(uint32_t render_id, void* parent_view) {
  preview_->SetRenderWnd(render_id, parent_view);
  return S_OK;
}
HRESULT CVideoDevice::GetRenderPos(uint32_t render_id, tagRECT* rect) {
  if (rect == nullptr) return E_POINTER;
  return preview_->GetRenderPos(render_id, rect) ? S_OK : E_FAIL;
}
// Unlike its neighbours this hands on the preview manager's own result code, and it leaves the
// checking of the pointers to that manager.
HRESULT CVideoDevice::ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                                     tagBITMAPINFOHEADER* format) {
  return preview_->ReadLastFrame2(render_id, buffer, buffer_size, count, format);
}

// Plain function form of CreateInstance with the same contract: the caller owns the new object,
// and a null result pointer yields no object.
FRAMEWORKSDK::INonDelegatingUnknown* CreateVideoDeviceComponent(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result) {
  return CVideoDevice::CreateInstance(outer, factory, result);
}

}  // namespace av_device
