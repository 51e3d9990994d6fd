#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "vezororod/framework/config_center.h"

namespace {

constexpr uint8_t kIntelSyncFlag = 0x01;

VideoCodecPluginInfoEx InfoOf(const VideoCodecDllEx* dll) {
  VideoCodecPluginInfoEx info{};
  if (dll && dll->Info) dll->Info(&info);
  return info;
}

// One hardware attempt with an id; an instance or null.
void* TryHardwareEncoder(int32_t id, const Video_Encoder_Param& param, const tagBITMAPINFOHEADER& format,
                         bool intel_sync, const VideoCodecDllEx** used) {
  const VideoCodecDllEx* dll = g_videoCodecLoader.FindCodecById(id, 1, 1, param.bSVC ? 1 : 0);
  if (!dll || !dll->EncoderOpen) return nullptr;
  Video_Encoder_Param copy = param;
  if (InfoOf(dll).nCodecLib == VCODEC_LIB_INTEL_HW && intel_sync) copy.nEncFlags |= kIntelSyncFlag;
  void* instance = dll->EncoderOpen(&copy, &format);
  if (instance) *used = dll;
  return instance;
}

}  // namespace

VCodecHandle VIDEO_Encode_StartCompress(const Video_Encoder_Param& param, const tagBITMAPINFOHEADER& format) {
  return VIDEO_Encode_StartCompress2(param, format, 0);
}

VCodecHandle VIDEO_Encode_StartCompress2(const Video_Encoder_Param& param, const tagBITMAPINFOHEADER& format,
                                         signed char software_only) {
  VCodecHandle handle;
  if (!g_videoCodecLoader.IsInited()) return handle;
  const int32_t mapped = MapRequestedEncoderId(param.nEncoderID);
  int32_t sw_id = mapped;
  const VideoCodecDllEx* dll = nullptr;
  void* instance = nullptr;

  if (!software_only) {
    BOOL h265 = FALSE;
    BOOL intel_disasync = FALSE;
    if (IConfigCenter* center = g_hwAccController.GetConfigCenter()) {
      if (center->GetBool(kH265FeatureKey, &h265)) {
        WVIDEO_LOG("INF:VIDEO_Encode_StartCompress: enable H.265 feature status [%d]!\n", h265);
      } else {
        h265 = FALSE;
        WVIDEO_LOG("INF:VIDEO_Encode_StartCompress: disable H.265 feature!\n");
      }
      if (center->LocalGetBool(kIntelDisAsyncKey, &intel_disasync))
        WVIDEO_LOG("config disableIntelAsync : %d", intel_disasync);
      center->Release();
    }
    const int32_t hw_id = mapped == VIDEO_CODEC_H265 && !h265 ? VIDEO_CODEC_H264 : mapped;
    sw_id = hw_id;
    if (g_hwAccController.IncreaseCurHWAccEncoder()) {
      if (!g_hwAccController.IsUnSupportedEncCodecID(hw_id))
        instance = TryHardwareEncoder(hw_id, param, format, intel_disasync != 0, &dll);
      if (!instance && hw_id != VIDEO_CODEC_H264)
        instance = TryHardwareEncoder(VIDEO_CODEC_H264, param, format, intel_disasync != 0, &dll);
      // Every failed attempt gives its slot back; a granted slot stays with
      // the open handle until its stop.
      if (!instance) g_hwAccController.DecreaseCurHWAccEncoder();
    }
  }

  if (!instance) {
    int32_t id = sw_id == VIDEO_CODEC_H265 ? VIDEO_CODEC_H264 : sw_id == VIDEO_CODEC_VP9 ? VIDEO_CODEC_VP8 : sw_id;
    for (;;) {
      dll = g_videoCodecLoader.FindCodecById(id, 1, 0, param.bSVC ? 1 : 0);
      if (dll && dll->EncoderOpen) instance = dll->EncoderOpen(&param, &format);
      if (instance || id == VIDEO_CODEC_H264) break;
      id = VIDEO_CODEC_H264;
    }
    if (!instance) return handle;
  }
  handle.pDll = dll;
  handle.pInstance = instance;
  WVIDEO_LOG("VIDEO_Encode_StartCompress:: Final encoder is %s", g_videoCodecLoader.GetCodecNameByDll(dll));
  return handle;
}

bool VIDEO_Encode_Compress(VCodecHandle handle, Video_Code_Frame* frame) {
  if (!handle.pDll || !handle.pInstance || !handle.pDll->EncoderFrameEnc) return false;
  return handle.pDll->EncoderFrameEnc(handle.pInstance, frame);
}

void VIDEO_Encode_StopCompress(VCodecHandle& handle) {
  if (!handle.pDll || !handle.pInstance) return;
  const VideoCodecDllEx* dll = handle.pDll;
  if (dll->EncoderClose) dll->EncoderClose(handle.pInstance);
  handle = VCodecHandle{};
  if (InfoOf(dll).isHWAccel) g_hwAccController.DecreaseCurHWAccEncoder();
}

VCodecHandle VIDEO_Decode_StartDecompress(int codec_id, const tagBITMAPINFOHEADER& format) {
  return VIDEO_Decode_StartDecompress2(codec_id, nullptr, format);
}

VCodecHandle VIDEO_Decode_StartDecompress2(int codec_id, void* hw_context, const tagBITMAPINFOHEADER& format) {
  VCodecHandle handle;
  if (!g_videoCodecLoader.IsInited()) return handle;
  const VideoCodecDllEx* dll = nullptr;
  void* instance = nullptr;
  if (hw_context && g_hwAccController.IncreaseCurHWAccDecoder()) {
    if (!g_hwAccController.IsUnSupportedDecCodecID(codec_id)) {
      dll = g_videoCodecLoader.FindCodecById(codec_id, 0, 1, 0);
      if (dll && dll->DecoderOpen) instance = dll->DecoderOpen(hw_context, &format);
    }
    if (!instance) g_hwAccController.DecreaseCurHWAccDecoder();
  }
  if (!instance) {
    dll = g_videoCodecLoader.FindCodecById(codec_id, 0, 0, 0);
    if (!dll || !dll->DecoderOpen) return handle;
    instance = dll->DecoderOpen(hw_context, &format);
    if (!instance) return handle;
  }
  handle.pDll = dll;
  handle.pInstance = instance;
  handle.bDirectRender = InfoOf(dll).bDirectRender;
  WVIDEO_LOG("VIDEO_Encode_StartDecompress:: Final decoder is %s", g_videoCodecLoader.GetCodecNameByDll(dll));
  return handle;
}

bool VIDEO_Decode_Decompress(VCodecHandle handle, Video_Code_Frame* frame) {
  return VIDEO_Decode_Decompress2(handle, frame, 1);
}

bool VIDEO_Decode_Decompress2(VCodecHandle handle, Video_Code_Frame* frame, signed char output) {
  if (!handle.pDll || !handle.pInstance || !handle.pDll->DecoderFrameDec) return false;
  return handle.pDll->DecoderFrameDec(handle.pInstance, frame, output);
}

bool VIDEO_Decode_HasPlanes(VCodecHandle handle) {
  return handle.pDll && handle.pInstance && handle.pDll->DecoderPlanes;
}

bool VIDEO_Decode_Planes(VCodecHandle handle, VCodecPlanes* planes) {
  if (!planes) return false;
  if (!VIDEO_Decode_HasPlanes(handle)) {
    *planes = VCodecPlanes{};
    return false;
  }
  return handle.pDll->DecoderPlanes(handle.pInstance, planes);
}

void VIDEO_Decode_StopDecompress(VCodecHandle& handle) {
  WVIDEO_LOG("VIDEO_Decode_StopDecompress:: stop decoder.");
  if (!handle.pDll) return;
  const VideoCodecDllEx* dll = handle.pDll;
  if (dll->DecoderClose) dll->DecoderClose(handle.pInstance);
  handle = VCodecHandle{};
  WVIDEO_LOG("VIDEO_Decode_StopDecompress:: get decoder info.");
  if (InfoOf(dll).isHWAccel) {
    WVIDEO_LOG("VIDEO_Decode_StopDecompress:: decrease HW decoder count.");
    g_hwAccController.DecreaseCurHWAccDecoder();
  }
}

bool VIDEO_Codec_IsValid(VCodecHandle handle) { return handle.pDll && handle.pInstance; }

uint8_t VIDEO_Codec_GetCodecID(VCodecHandle handle) {
  if (!handle.pDll) return 255;
  return static_cast<uint8_t>(InfoOf(handle.pDll).nCodecID & 0xFF);
}
