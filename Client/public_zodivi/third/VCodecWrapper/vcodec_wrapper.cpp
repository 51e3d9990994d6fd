#include "Client/public_zodivi/third/VCodecWrapper/vcodec_wrapper.h"

#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/ff_decoder.h"
#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/h264_hw_encoder.h"
#include "Client/public_zodivi/third/VCodecWrapper/openh264/openh264_entries.h"
#include "Client/public_zodivi/third/VCodecWrapper/x264/x264_entries.h"
#include "baselib/wbasetype.h"

const VideoCodecDllEx g_VideoCodecEx[] = {
    {&OpenH264CodecInfo_VCodecWraper, &OpenH264EncoderOpen_VCodecWraper, &OpenH264EncoderFrameEnc_VCodecWraper,
     &OpenH264EncoderConfig_VCodecWraper, &OpenH264EncoderClose_VCodecWraper, &OpenH264DecoderOpen_VCodecWraper,
     &OpenH264DecoderFrameDec_VCodecWraper, &OpenH264DecoderClose_VCodecWraper, {}},
    {&X264EncoderInfo_VCodecWraper, &X264EncoderOpen_VCodecWraper, &X264EncoderFrameEnc_VCodecWraper,
     &X264EncoderConfig_VCodecWraper, &X264EncoderClose_VCodecWraper, nullptr, nullptr, nullptr, {}},
    {&FFVtbhwH264EncoderInfo, &FFVtbhwH264EncoderOpen, &FFHwEncoderFrameEnc, &FFHwEncoderConfig, &FFHwEncoderClose,
     nullptr, nullptr, nullptr, {}},
    {&FFVtbhwH265EncoderInfo, &FFVtbhwH265EncoderOpen, &FFHwEncoderFrameEnc, &FFHwEncoderConfig, &FFHwEncoderClose,
     nullptr, nullptr, nullptr, {}},
    {&FFSoftH264DecoderInfo, nullptr, nullptr, nullptr, nullptr, &FFSoftH264DecoderOpen, &FFSoftDecoderFrameDec,
     &FFDecoderClose, &FFDecoderPlanes, {}},
    {&FFSoftH265DecoderInfo, nullptr, nullptr, nullptr, nullptr, &FFSoftH265DecoderOpen, &FFSoftDecoderFrameDec,
     &FFDecoderClose, &FFDecoderPlanes, {}},
    {&FFWmv9DecoderInfo, nullptr, nullptr, nullptr, nullptr, &FFWmv9DecoderOpen, &FFSoftDecoderFrameDec,
     &FFDecoderClose, &FFDecoderPlanes, {}},
    {&FFVp8DecoderInfo, nullptr, nullptr, nullptr, nullptr, &FFVp8DecoderOpen, &FFSoftDecoderFrameDec,
     &FFDecoderClose, &FFDecoderPlanes, {}},
    {&FFVp9DecoderInfo, nullptr, nullptr, nullptr, nullptr, &FFVp9DecoderOpen, &FFSoftDecoderFrameDec,
     &FFDecoderClose, &FFDecoderPlanes, {}},
};
const int32_t g_nCodecCountEx = static_cast<int32_t>(sizeof(g_VideoCodecEx) / sizeof(g_VideoCodecEx[0]));

void VCodecProbePlugin(VideoCodecDllEx* plugin) {
  if (!plugin || !plugin->Info) return;
  VideoCodecPluginInfoEx info;
  plugin->Info(&info);
  if (!info.isEncoder || !info.isHWAccel || !plugin->EncoderOpen) return;
  Video_Encoder_Param param;
  param.nEncoderID = VIDEO_CODEC_H264;
  param.nEncoderMode = 1;
  param.nFrameRate = 15;
  param.nVBRQuality = 80;
  param.nQuality = 100;
  param.nBitRate = 250000;
  param.nKeyFrameInterval = 50;
  tagBITMAPINFOHEADER format;
  format.biWidth = 640;
  format.biHeight = 480;
  format.biPlanes = 3;
  format.biBitCount = 12;
  format.biCompression = FOURCC_I420;
  format.biSizeImage = 460800;
  void* trial = plugin->EncoderOpen(&param, &format);
  if (trial) {
    if (plugin->EncoderClose) plugin->EncoderClose(trial);
  } else {
    plugin->EncoderOpen = nullptr;
  }
}

extern "C" int32_t ZVVCodecGetCountEx_VCodecWraper(int32_t* count) {
  if (count) *count = g_nCodecCountEx;
  return 0;
}

extern "C" int32_t ZVVCodecGetInfoEx_VCodecWraper(int32_t index, VideoCodecDllEx* out) {
  if (index < 0 || index >= g_nCodecCountEx || !out) return E_INVALIDARG;
  *out = g_VideoCodecEx[index];
  VCodecProbePlugin(out);
  return 0;
}
