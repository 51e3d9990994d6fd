// The video device component: one camera stream of the meeting. Behind it
// runs at most one capture source at a time (made by the device manager's
// camera layer), which captures, processes and encodes on its own threads
// and hands every encoded frame back through IVideoDataSink; the component
// fans the frames out to its own data sinks (the media transport) and the
// processed pictures to its local preview renders.
//
// The capture runs while anyone wants it: adding the first data sink or
// preview render starts it with the stored parameters, removing the last
// stops it; StartCapture, StopCapture and Enable also drive it directly.
// The owner hears of it through SetEventNotify: 4100 before the camera
// opens, 4101 once it stopped, 4098 with a window size, 4099 on a weak
// network.
//
// Threads: interface calls from the main thread and the media transport's
// threads; frames arrive on the capture source's encoder thread, pictures
// on its processing thread. The state lock (recursive) guards the capture
// and whatever reaches it; the sink list has locks of its own and calls the
// sinks with none of the device's locks held (a sink removed gets no frame
// after RemoveDataSink returns): a sink takes the transport's locks, whose
// holders reach the state lock through the bandwidth adjuster.
// GetParam, SetVideoBitRate and AdjustVideoParamByWndSize only try the
// state lock and never wait. Order: state lock before the sink list's. The state
// lock is recursive by design (a start or stop runs inside SetParam,
// Enable and the capture check while they hold it), so the operations
// carry no EXCLUDES for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/data_sink_list.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/thread_annotations.h"
#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

class IConfigCenter;

namespace wvideo {
class RenderProxyManager;
}

namespace av_device {

class CVideoDevice : public IVideoDevice,
                     public IVideoEncSource,
                     public IVideoRenderManager,
                     public IVideoDataSink,
                     public FRAMEWORKSDK::CFrameUnknown {
 public:
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  // The parameters a new device stores until it is told others.
  static Video_Param DefaultParam();

  CVideoDevice(IUnknown* outer, IComponentFactory* factory);
  ~CVideoDevice() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // IVideoDevice
  uint32_t GetStmID() override { return stmid_; }
  int GetCapDevicesCount() override;
  int GetCapDeviceInfo(VideoCapDeviceInfo* infos, int max_count) override;
  HRESULT GetCapDeviceName(int index, wchar_t* name, unsigned int length) override;
  HRESULT NotifyCapDeviceChange() override;
  HRESULT SetParam(Video_Param* param) override;
  HRESULT GetParam(Video_Param* param) override;
  HRESULT StartCapture(Video_Param* param) override;
  HRESULT StopCapture() override;
  HRESULT Enable(bool on) override;
  HRESULT AddDataSink(IVideoDataSink* sink, uint64_t user_value) override;
  HRESULT RemoveDataSink(IVideoDataSink* sink) override;
  HRESULT SetUseExternalImageData(tagBITMAPINFOHEADER format) override;
  HRESULT ShowPropertyPage(void* owner) override;
  HRESULT ShowConfigPage(void* owner) override;
  HRESULT ShowCrossbar(void* owner) override;
  int GetVideoInputCount() override;
  HRESULT GetVideoInputInfo(int index, wchar_t* name, int length, int* type) override;
  HRESULT GetVideoColor(int property, long* value) override;
  HRESULT SetVideoColor(int property, int value) override;
  HRESULT SetVideoInput(unsigned int index, int value, int8_t index_flag) override;
  HRESULT SetText(const wchar_t* text) override;
  HRESULT SetText2(const wchar_t* text, uint32_t colour, int num, int den, int x, int y) override;
  HRESULT SetText3(int id, const wchar_t* text, uint32_t colour, int num, int den, int x, int y) override;
  HRESULT WriteVideoSample(double time, uint8_t* picture, long length) override;
  HRESULT AdjustVideoParamByWndSize(uint16_t width, uint16_t height) override;
  HRESULT StartRecordCapEnc() override;
  HRESULT StopRecordCapEnc() override;
  HRESULT SetEventNotify(const WBASE_NOTIFY* notify) override EXCLUDES(notify_lock_);
  HRESULT SetMinBitrate(uint32_t bps) override;

  // IVideoEncSource (AddDataSink, RemoveDataSink and GetParam are shared)
  HRESULT SetParam(const Video_Param* param) override;
  HRESULT SetVideoBitRate(uint32_t bps) override;
  HRESULT AdjustVideoParamByWndSize(uint16_t width, uint16_t height, const char* channel_id,
                                    const char* session_id) override;
  HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) override;
  void OnNetworkWeak() override;
  HRESULT OnCommonData(const uint8_t*, uint32_t, int) override { return S_OK; }
  HRESULT EnableDataOutput(int on) override;
  HRESULT GetCapabilities(uint32_t* caps) override;

  // IVideoRenderManager: the local preview renders.
  uint32_t GetRenderStmID(uint32_t) override { return 0; }
  HRESULT AddRender(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id) override;
  HRESULT AddRender2(void* parent_view, WBASE_NOTIFY* notify, uint32_t* render_id, void*) override {
    return AddRender(parent_view, notify, render_id);
  }
  HRESULT SetSyncTime(uint32_t, IPlaySyncTime*) override { return E_NOTIMPL; }
  HRESULT RemoveRender(uint32_t render_id) override;
  HRESULT Write(uint32_t, const uint8_t*, uint32_t) override { return E_NOTIMPL; }
  HRESULT SetRenderPos(uint32_t, const tagRECT*) override { return S_OK; }
  HRESULT Show(uint32_t render_id, int8_t show) override;
  HRESULT ShowText(uint32_t render_id, const wchar_t* text) override;
  HRESULT OnDraw(uint32_t render_id) override;
  HRESULT SavePicture(uint32_t render_id, const wchar_t* path) override;
  HRESULT GetState(uint32_t render_id, VideoRender_State* state) override;
  HRESULT ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t num, int32_t den, int32_t x,
                    int32_t y) override;
  HRESULT ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour, int32_t num,
                    int32_t den, int32_t x, int32_t y) override;
  HRESULT SetDisplayMode(uint32_t render_id, int32_t mode) override;
  HRESULT ReadLastFrame(uint32_t, uint8_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback) override;
  HRESULT SetRenderWnd(uint32_t render_id, void* parent_view) override;
  HRESULT GetRenderPos(uint32_t render_id, tagRECT* rect) override;
  HRESULT PauseRender(uint32_t, int8_t) override { return S_OK; }
  HRESULT GetRenderWinPos(uint32_t, RenderWinRect*) override { return S_OK; }
  HRESULT SetRenderWinPos(uint32_t, const tagRECT*) override { return S_OK; }
  HRESULT ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format) override;

  // IVideoDataSink: the capture source's encoded frames.
  int OnVideoData(uint64_t user_value, const uint8_t* data, uint32_t length, int8_t key_frame) override;

  virtual int32_t OnMessage(uint32_t, uint64_t, int64_t) { return 0; }

  // Whether a capture source runs (tests).
  bool Capturing();

 private:
  // Makes the stored copy and `param` use the encoder mode every stream uses.
  void NormalizeEncParam(Video_Param* param);
  Video_Param StoredParam() EXCLUDES(param_lock_);
  void StoreParam(const Video_Param& param) EXCLUDES(param_lock_);
  HRESULT InternalStartCapture(Video_Param* param);
  HRESULT InternalSetParam(Video_Param* param);
  HRESULT CheckDevice();
  bool HasSinks() { return !sinks_.Empty(); }
  void SendEvent(uint32_t event, int64_t value) EXCLUDES(notify_lock_);
  // Processed pictures from the capture source, to every preview render.
  static int OnRawPicture(void* user, tagBITMAPINFOHEADER* format, unsigned char* picture, unsigned int length);

  uint32_t stmid_ = 0;
  bool have_manager_ = false;
  IConfigCenter* config_ = nullptr;

  WBASELIB::WLock state_lock_;
  IVideoCapture* capture_ GUARDED_BY(state_lock_) = nullptr;
  // The stored parameters; their own short lock lets GetParam answer while
  // a start or stop holds the state lock.
  WBASELIB::WPlainLock param_lock_;
  Video_Param param_ GUARDED_BY(param_lock_);
  bool input_type_pending_ GUARDED_BY(state_lock_) = false;
  int32_t last_input_value_ GUARDED_BY(state_lock_) = 2;
  IBandwidthAdaptationRangeChange* range_callback_ GUARDED_BY(state_lock_) = nullptr;

  DataSinkList<IVideoDataSink> sinks_;
  std::atomic<bool> output_enabled_{true};

  WBASELIB::WLock notify_lock_;
  WBASE_NOTIFY notify_ GUARDED_BY(notify_lock_){};

  // The local preview renders (raw pictures).
  std::unique_ptr<wvideo::RenderProxyManager> preview_;
  ModuleObject counted_;
};

FRAMEWORKSDK::INonDelegatingUnknown* CreateVideoDeviceComponent(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result);

}  // namespace av_device
