// The encoded-media sources that the media transport publishes: the audio
// engine's encoded audio (IAudioEncSource), the video engine's encoded
// camera or screen video and the desktop-sharing host's data
// (IVideoEncSource), and the sinks through which they hand out frames.
//
// Frames carry the current header (see the media transport's frame-header
// helpers). They are lent for the call only and stay the source's.
//
// Threads: frames arrive on the source's thread; AddDataSink and
// RemoveDataSink from any thread; after RemoveDataSink returns the sink is
// not called again.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iaudio_group.h"  // IAudioDataSink
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "vezororod/framework/frame_unknown.h"

// {557CA888-1602-4CCB-B737-1AFE31E66FA9}
inline constexpr _GUID IID_IAudioEncSource = {
    0x557ca888, 0x1602, 0x4ccb, {0xb7, 0x37, 0x1a, 0xfe, 0x31, 0xe6, 0x6f, 0xa9}};
// {3B60AB03-3C06-4C97-9D72-E46B0EFEBFA7}
inline constexpr _GUID IID_IVideoEncSource = {
    0x3b60ab03, 0x3c06, 0x4c97, {0x9d, 0x72, 0xe4, 0x6b, 0x0e, 0xfe, 0xbf, 0xa7}};

// The audio encoder's bit rate (bit/s), a 4-byte parameter.
constexpr int AUDIO_ENC_PARAM_BITRATE = 4117;

// Codes of IVideoEncSource::OnCommonData towards the desktop-sharing host.
constexpr int kCommonDataLoggedIn = 4097;
constexpr int kCommonDataStopped = 4099;
constexpr int kCommonDataReceived = 4100;
constexpr int kCommonDataCanSend = 4103;

class IVideoDataSink {
 public:
  virtual int OnVideoData(uint64_t time_stamp, const uint8_t* data, uint32_t length, int8_t key_frame) = 0;

 protected:
  virtual ~IVideoDataSink() = default;
};

// What a video source tells the video bit-rate adjuster.
class IBandwidthAdaptationRangeChange {
 public:
  virtual void OnBandwidthAdaptationRange(uint32_t min_bps, uint32_t max_bps, int8_t automatic) = 0;
  virtual void OnNewBitRateForVideosize(uint32_t bps) = 0;

 protected:
  virtual ~IBandwidthAdaptationRangeChange() = default;
};

class IAudioEncSource : public IUnknown {
 public:
  virtual HRESULT AddDataSink(IAudioDataSink* sink, uint64_t user_value) = 0;
  virtual HRESULT RemoveDataSink(IAudioDataSink* sink) = 0;
  virtual HRESULT SetParam(int id, void* data, int size) = 0;
  virtual HRESULT GetParam(int id, void* data, int size) = 0;
};

class IVideoEncSource : public IUnknown {
 public:
  virtual HRESULT AddDataSink(IVideoDataSink* sink, uint64_t user_value) = 0;
  virtual HRESULT RemoveDataSink(IVideoDataSink* sink) = 0;
  virtual HRESULT GetParam(Video_Param* param) = 0;
  virtual HRESULT SetVideoBitRate(uint32_t bps) = 0;
  virtual HRESULT AdjustVideoParamByWndSize(uint16_t width, uint16_t height, const char* channel_id,
                                            const char* session_id) = 0;
  virtual HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) = 0;
  // The network stayed at the minimum bit rate for a minute.
  virtual void OnNetworkWeak() {}
  // Only the desktop-sharing host acts on these; other sources ignore them.
  virtual HRESULT OnCommonData(const uint8_t* /*data*/, uint32_t /*length*/, int /*code*/) { return S_OK; }
  // New capture and encoding parameters.
  virtual HRESULT SetParam(const Video_Param* /*param*/) { return E_NOTIMPL; }
  // Frames to every sink (non-zero) or to none, the sinks staying listed.
  virtual HRESULT EnableDataOutput(int /*on*/) { return E_NOTIMPL; }
  // One capability word: 1 for a camera capture-and-encode source, 0 otherwise.
  virtual HRESULT GetCapabilities(uint32_t* /*caps*/) { return E_NOTIMPL; }
};
