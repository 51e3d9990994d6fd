// The media transport component as the conference core drives it: created
// by class id, initialised with the audio device, the remote render manager
// and the session manager, logged in to the room's media server, given the
// local sources to publish and told whose streams to receive.
//
// The operations keep their slot order; the component's own module fills
// them in. Results: 0, 0x80004003 for a null pointer, 0x80004005 for any
// other failure.
//
// Threads: the core calls it on the main thread.
#pragma once

#include <cstdint>

#include "baselib/wbase_notify.h"
#include "vezororod/framework/frame_unknown.h"

class IConfigCenter;
class IMediaDataSink;

// {314525EE-6D98-4565-9252-6B69B12A992C}
inline constexpr _GUID CLSID_MultiAVMP = {
    0x314525ee, 0x6d98, 0x4565, {0x92, 0x52, 0x6b, 0x69, 0xb1, 0x2a, 0x99, 0x2c}};
// {ABC48877-A366-4FB7-80BB-5DAA30939C77}
inline constexpr _GUID IID_IMultiAVMP = {
    0xabc48877, 0xa366, 0x4fb7, {0x80, 0xbb, 0x5d, 0xaa, 0x30, 0x93, 0x9c, 0x77}};

// Media types.
constexpr uint8_t MULTIAV_MEDIATYPE_DATA = 0;
constexpr uint8_t MULTIAV_MEDIATYPE_AUDIO = 1;
constexpr uint8_t MULTIAV_MEDIATYPE_VIDEO = 2;

struct VideoMaxParam {
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwFrameRate;
  uint32_t dwBitRate;  // bit/s
};

struct MULTIAV_QOSSTATE {
  uint32_t dwUpMaxLoss;
  uint32_t dwUpMinLoss;
  uint32_t dwUpAvgLoss;
  uint32_t dwDownMaxLoss;
  uint32_t dwDownMinLoss;
  uint32_t dwDownAvgLoss;
};

enum CHANNELTYPE : int32_t { CHANNELTYPE_DEFAULT = 1 };

class IMultiAVMP : public IUnknown {
 public:
  virtual HRESULT Initialize(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager) = 0;
  virtual HRESULT Initialize2(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager,
                              IConfigCenter* config_center) = 0;
  virtual HRESULT Initialize3(IUnknown* audio_device, IUnknown* render_manager, IUnknown* third,
                              IUnknown* session_manager, IConfigCenter* config_center) = 0;
  virtual HRESULT Login(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                        const char* addr_link, WBASE_NOTIFY* notify) = 0;
  virtual HRESULT Login2(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                         const char* addr_link, WBASE_NOTIFY* notify, int8_t reliable) = 0;
  virtual HRESULT Logout() = 0;
  virtual HRESULT AddSource(uint8_t media_type, uint8_t media_id, IUnknown* source) = 0;
  virtual HRESULT AddSource2(uint8_t media_type, uint8_t media_id, IUnknown* source, CHANNELTYPE channel) = 0;
  virtual HRESULT RemoveSource(uint8_t media_type, uint8_t media_id) = 0;
  virtual HRESULT RemoveAllSource() = 0;
  virtual HRESULT EnableWinSizeAdaptive(uint8_t media_type, uint8_t media_id, int8_t enable) = 0;
  virtual HRESULT SetVideoSourceMaxParam(uint8_t media_id, const VideoMaxParam* param) = 0;
  virtual HRESULT EnableSend(uint8_t media_type, uint8_t media_id, int8_t enable) = 0;
  virtual HRESULT StartRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id) = 0;
  virtual HRESULT StartRecvMedia2(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id,
                                  CHANNELTYPE channel) = 0;
  virtual HRESULT StopRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id) = 0;
  virtual HRESULT PauseRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t pause) = 0;
  virtual HRESULT SetDataSink(uint32_t user_id, uint64_t user_value, uint8_t media_type, uint8_t media_id,
                              IMediaDataSink* sink) = 0;
  virtual HRESULT GetMixerUserID(uint32_t& user_id) = 0;
  virtual HRESULT GetQosState(MULTIAV_QOSSTATE* state) = 0;
  virtual HRESULT EnableReuseUdpPort(int8_t enable) = 0;
  virtual HRESULT WriteMediaSample(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                                   uint32_t length) = 0;
  virtual HRESULT SimulationLogin(uint32_t user_id, uint8_t media_type, uint8_t media_id) = 0;
};
