#include "Client/public_zodivi/ZODivi/WRecord/mp4_record.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Client/public_zodivi/ZODivi/WRecord/record_log.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "baselib/wstring_convert.h"
#include "baselib/wbasetype.h"

namespace wrecordfile {

namespace {


constexpr int kMaxSoftwareWidth = 1920;
constexpr int kMaxSoftwareHeight = 1080;
// Input samples converted at a time: a write of any size is split so the
// staging area never holds more than this plus one encoder frame.
constexpr int kAudioChunkSamples = 4096;

std::mutex g_hw_name_mutex;
std::string g_hw_name = "h264_vaapi";

std::string HardwareEncoderName() {
  std::lock_guard<std::mutex> hold(g_hw_name_mutex);
  return g_hw_name;
}

uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

AVPixelFormat SourcePixelFormat(uint32_t compression, uint16_t bit_count) {
  if (compression == 0 || compression == 3) {
    if (bit_count == 16) return AV_PIX_FMT_RGB555BE;
    if (bit_count == 32) return AV_PIX_FMT_BGRA;
    return AV_PIX_FMT_BGR24;
  }
  if (compression == FourCC("I420") || compression == FourCC("IYUV")) return AV_PIX_FMT_YUV420P;
  if (compression == FourCC("NV21")) return AV_PIX_FMT_NV21;
  if (compression == FourCC("NV12")) return AV_PIX_FMT_NV12;
  return AV_PIX_FMT_BGR24;
}

// Creates `path` only when no file has the name, so two recordings named in
// the same second never overwrite each other: a taken name gets "_1",
// "_2", ... before its extension. Empty when no name could be had.
std::string ReserveFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const std::string ext = has_ext ? path.substr(dot) : "";
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = n == 0 ? path : stem + "_" + std::to_string(n) + ext;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return candidate;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace

CHWAccController& RecordHWAccController() {
  static CHWAccController controller;
  return controller;
}

void CMp4Record::SetHardwareEncoderName(const char* name) {
  std::lock_guard<std::mutex> hold(g_hw_name_mutex);
  g_hw_name = name ? name : "";
}

void CMp4Record::AdjustEncodedSize(int width, int height, bool hardware, int* out_width, int* out_height) {
  int w = width;
  int h = height;
  if (!hardware && (w > kMaxSoftwareWidth || h > kMaxSoftwareHeight) && h > 0) {
    const double ratio = static_cast<double>(w) / h;
    if (ratio < 1.7777777777777777) {
      h = kMaxSoftwareHeight;
      w = static_cast<int>(ratio * kMaxSoftwareHeight);
    } else {
      w = kMaxSoftwareWidth;
      h = static_cast<int>(kMaxSoftwareWidth / ratio);
    }
  }
  *out_width = hardware ? w / 64 * 64 : w / 8 * 8;
  *out_height = h / 8 * 8;
}

CMp4Record::CMp4Record() = default;

CMp4Record::~CMp4Record() { Close(); }

void CMp4Record::OnError(int error, const char* text) {
  char description[512] = {0};
  av_strerror(error, description, sizeof(description));
  RECORD_LOG("%s, due to %s.\n", text, description);
}

HRESULT CMp4Record::SetOutputFileName(const wchar_t* file_name) {
  if (file_name == nullptr) return E_POINTER;
  char utf8[512] = {0};
  if (WBASELIB::ConvertUnicodeToUtf8(file_name, utf8, sizeof(utf8)) < 1) {
    RECORD_LOG("CMp4Record::SetOutputFileName,ConvertUnicodeToUtf8 failed,wszFileName = %S.\n", file_name);
    return 1;
  }
  Close();
  m_strFileName = utf8;
  avformat_alloc_output_context2(&m_pFormatContext, nullptr, nullptr, utf8);
  if (m_pFormatContext == nullptr) {
    RECORD_LOG("CMp4Record::SetOutputFileName,Could not deduce output format from file extension: using mp4.\n");
    avformat_alloc_output_context2(&m_pFormatContext, nullptr, "mp4", utf8);
  }
  if (m_pFormatContext == nullptr) {
    RECORD_LOG("CMp4Record::SetOutputFileName,alloc context failed,wszFileName = %S.\n", file_name);
    return 1;
  }
  return 0;
}

HRESULT CMp4Record::OpenRaw(const STREAM_ENCODER_PARAM* param, IStreamCallback*, uint64_t) {
  if (param == nullptr || m_pFormatContext == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,m_pFormatContext is NULL.\n");
    return E_POINTER;
  }
  if (!param->bHasAudio && !param->bHasVideo) {
    RECORD_LOG("CMp4Record::OpenRaw,must have audio or video.\n");
    return E_INVALIDARG;
  }
  if (m_bHeaderWritten) return E_FAIL;
  m_param = *param;
  m_nAudioSamples = 0;
  m_nLastVideoPts = -1;
  m_bWriteFailed = false;
  m_pPacket = av_packet_alloc();
  bool ok = m_pPacket != nullptr;
  if (ok && m_param.bHasAudio && OpenAudioEncoder() != 0) {
    RECORD_LOG("dCMp4Record::OpenRaw Could not OpenAudioEncoder '%s'\n", m_strFileName.c_str());
    ok = false;
  }
  if (ok && m_param.bHasVideo && OpenVideoEncoder() != 0) {
    RECORD_LOG("dCMp4Record::OpenRaw Could not OpenVideoEncoder '%s'\n", m_strFileName.c_str());
    ok = false;
  }
  if (ok && !(m_pFormatContext->oformat->flags & AVFMT_NOFILE)) {
    const std::string reserved = ReserveFileName(m_strFileName);
    if (!reserved.empty() && reserved != m_strFileName)
      RECORD_LOG("CMp4Record::OpenRaw,'%s' exists, writing '%s'.\n", m_strFileName.c_str(), reserved.c_str());
    if (!reserved.empty() && reserved != m_strFileName) {
      m_strFileName = reserved;
      // The muxer reopens the file by this name to move the index forward.
      av_freep(&m_pFormatContext->url);
      m_pFormatContext->url = av_strdup(reserved.c_str());
    }
    const int err = reserved.empty() ? AVERROR(EACCES) : OpenOutput();
    if (err < 0) {
      RECORD_LOG("dCMp4Record::OpenRaw Could not open '%s'\n", m_strFileName.c_str());
      ok = false;
    }
  }
  if (ok) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    const int err = avformat_write_header(m_pFormatContext, &options);
    av_dict_free(&options);
    if (err < 0) {
      RECORD_LOG("CMp4Record::OpenRaw,avformat_write_header failed.\n");
      ok = false;
    }
  }
  if (!ok) {
    Close();
    return E_FAIL;
  }
  m_bHeaderWritten = true;
  return 0;
}

HRESULT CMp4Record::OpenAudioEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,find audio codec failed.\n");
    return E_FAIL;
  }
  const int channels = m_param.wfAudio.nChannels;
  const int rate = static_cast<int>(m_param.wfAudio.nSamplesPerSec);
  if (channels < 1 || channels > 2 || rate <= 0) {
    RECORD_LOG("CMp4Record::OpenRaw,unsupported audio format, channels[%d] rate[%d].\n", channels, rate);
    return E_FAIL;
  }
  m_pAudioStream = avformat_new_stream(m_pFormatContext, nullptr);
  if (m_pAudioStream == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,add audio stream failed.\n");
    return E_FAIL;
  }
  m_pAudioStream->id = static_cast<int>(m_pFormatContext->nb_streams - 1);
  m_pAudioCodec = avcodec_alloc_context3(codec);
  if (m_pAudioCodec == nullptr) return E_FAIL;
  m_pAudioCodec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  m_pAudioCodec->bit_rate = m_param.dwAudioBitRate;
  m_pAudioCodec->sample_rate = rate;
  av_channel_layout_default(&m_pAudioCodec->ch_layout, channels);
  // Counted in samples: every frame is one step of its own length later.
  m_pAudioCodec->time_base = AVRational{1, rate};
  if (m_pFormatContext->oformat->flags & AVFMT_GLOBALHEADER) m_pAudioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(m_pAudioCodec, codec, nullptr);
  if (err < 0) {
    RECORD_LOG("CMp4Record::OpenRaw,could not open audio codec, err[%d].\n", err);
    return E_FAIL;
  }
  avcodec_parameters_from_context(m_pAudioStream->codecpar, m_pAudioCodec);
  m_pAudioStream->time_base = m_pAudioCodec->time_base;
  err = swr_alloc_set_opts2(&m_pSwrContext, &m_pAudioCodec->ch_layout, m_pAudioCodec->sample_fmt, rate,
                            &m_pAudioCodec->ch_layout, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
  if (err < 0 || m_pSwrContext == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,Could not allocate resampler context.\n");
    return E_FAIL;
  }
  if (swr_init(m_pSwrContext) < 0) {
    RECORD_LOG("CMp4Record::OpenRaw,Failed to initialize the resampling context.\n");
    return E_FAIL;
  }
  const int frame_size = m_pAudioCodec->frame_size > 0 ? m_pAudioCodec->frame_size : 1024;
  m_pAudioFifo = av_audio_fifo_alloc(m_pAudioCodec->sample_fmt, channels, kAudioChunkSamples + frame_size);
  m_pAudioFrame = av_frame_alloc();
  if (m_pAudioFifo == nullptr || m_pAudioFrame == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,av_frame_alloc for audio failed.\n");
    return E_FAIL;
  }
  m_pAudioFrame->format = m_pAudioCodec->sample_fmt;
  m_pAudioFrame->nb_samples = frame_size;
  m_pAudioFrame->sample_rate = rate;
  av_channel_layout_copy(&m_pAudioFrame->ch_layout, &m_pAudioCodec->ch_layout);
  if (av_frame_get_buffer(m_pAudioFrame, 0) < 0) return E_FAIL;
  return 0;
}

HRESULT CMp4Record::OpenVideoEncoder() {
  const int width = m_param.wVideoWidth;
  const int height = m_param.wVideoHeight;
  if (width < 8 || height < 8 || m_param.wFrameRate == 0) {
    RECORD_LOG("CMp4Record::OpenRaw,bad video size %dx%d or frame rate %d.\n", width, height, m_param.wFrameRate);
    return E_FAIL;
  }
  const AVCodec* codec = nullptr;
  bool slot = false;
  const std::string hw_name = HardwareEncoderName();
  if (!hw_name.empty() && RecordHWAccController().IncreaseCurHWAccEncoder()) {
    slot = true;
    codec = avcodec_find_encoder_by_name(hw_name.c_str());
    if (codec != nullptr) {
      RECORD_LOG("CMp4Record::OpenRaw,find video codec that is hw encoder.\n");
    } else {
      RecordHWAccController().DecreaseCurHWAccEncoder();
      slot = false;
    }
  }
  // Twice at most: the hardware encoder, and when it does not open (no
  // device on this machine) the software one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_bHWEncoder = slot && codec != nullptr;
    if (!m_bHWEncoder) {
      codec = avcodec_find_encoder_by_name("libx264");
      if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
      if (codec == nullptr) {
        RECORD_LOG("CMp4Record::OpenRaw,find video codec failed.\n");
        return E_FAIL;
      }
      RECORD_LOG("CMp4Record::OpenRaw,find video codec that is sw encoder.\n");
    }
    AdjustEncodedSize(width, height, m_bHWEncoder, &m_nEncodedWidth, &m_nEncodedHeight);
    RECORD_LOG("CMp4Record::OpenRaw,adjust real video size, m_nEncodedWidth = %d, m_nEncodedHeight = %d .\n",
               m_nEncodedWidth, m_nEncodedHeight);
    m_pVideoCodec = avcodec_alloc_context3(codec);
    if (m_pVideoCodec == nullptr) return E_FAIL;
    m_pVideoCodec->width = m_nEncodedWidth;
    m_pVideoCodec->height = m_nEncodedHeight;
    m_pVideoCodec->time_base = AVRational{1, 1000};
    m_pVideoCodec->framerate = AVRational{m_param.wFrameRate, 1};
    m_pVideoCodec->gop_size = 5 * m_param.wFrameRate;
    m_pVideoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    if (m_pFormatContext->oformat->flags & AVFMT_GLOBALHEADER) m_pVideoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (m_bHWEncoder) {
      m_pVideoCodec->bit_rate = m_param.dwVideoBitRate;
      m_pVideoCodec->rc_max_rate = 2 * static_cast<int64_t>(m_param.dwVideoBitRate);
    } else {
      m_pVideoCodec->profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
      // Left to itself the encoder runs one and a half frame threads per
      // core, each holding pictures of the recorded size: at 1080p on
      // eight cores that is some 200 MB, growing with the machine. Four
      // keep a screen's frame rate well within reach at a fraction of it.
      // They split each picture into slices rather than each taking a
      // picture of its own: frame threads hold a set of pictures apiece
      // (some 80 MB at 1080p against some 48 MB for slices) and delay the
      // stream by a picture per thread, for no gain at ultrafast.
      m_pVideoCodec->thread_count = 4;
      m_pVideoCodec->thread_type = FF_THREAD_SLICE;
      av_dict_set(&options, "crf", "23", 0);
      av_dict_set(&options, "preset", "ultrafast", 0);
      av_dict_set(&options, "profile", "baseline", 0);
      av_dict_set(&options, "x264opts", "keyint=50:min-keyint=25:chroma-qp-offset=5:direct=spatial:ipratio=1.4", 0);
    }
    const int err = avcodec_open2(m_pVideoCodec, codec, &options);
    av_dict_free(&options);
    if (err >= 0) break;
    OnError(err, " CMp4Record::OpenVideoEncoder avcodec_open2 failed");
    avcodec_free_context(&m_pVideoCodec);
    if (!m_bHWEncoder) return E_FAIL;
    RecordHWAccController().DecreaseCurHWAccEncoder();
    slot = false;
    m_bHWEncoder = false;
  }
  if (m_pVideoCodec == nullptr) return E_FAIL;
  m_pVideoStream = avformat_new_stream(m_pFormatContext, nullptr);
  if (m_pVideoStream == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,add video stream failed.\n");
    return E_FAIL;
  }
  m_pVideoStream->id = static_cast<int>(m_pFormatContext->nb_streams - 1);
  avcodec_parameters_from_context(m_pVideoStream->codecpar, m_pVideoCodec);
  m_pVideoStream->time_base = m_pVideoCodec->time_base;
  m_pVideoStream->avg_frame_rate = m_pVideoCodec->framerate;
  m_nSourcePixelFormat = SourcePixelFormat(m_param.dwCompression, m_param.wBitCount);
  m_pSwsContext = sws_getContext(width, height, static_cast<AVPixelFormat>(m_nSourcePixelFormat), m_nEncodedWidth,
                                 m_nEncodedHeight, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (m_pSwsContext == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,sws_getContext failed.\n");
    return E_FAIL;
  }
  m_pVideoFrame = av_frame_alloc();
  if (m_pVideoFrame == nullptr) {
    RECORD_LOG("CMp4Record::OpenRaw,av_frame_alloc for video failed.\n");
    return E_FAIL;
  }
  m_pVideoFrame->format = AV_PIX_FMT_YUV420P;
  m_pVideoFrame->width = m_nEncodedWidth;
  m_pVideoFrame->height = m_nEncodedHeight;
  if (av_frame_get_buffer(m_pVideoFrame, 0) < 0) return E_FAIL;
  return 0;
}

bool CMp4Record::EncodeAndWrite(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int err = avcodec_send_frame(codec, frame);
  if (err < 0 && err != AVERROR_EOF) {
    OnError(err, codec == m_pVideoCodec ? "CMp4Record::WriteStreamSample,avcodec_encode_video2 failed"
                                        : "CMp4Record::WriteStreamSample,avcodec_encode_audio2 failed");
    return false;
  }
  while ((err = avcodec_receive_packet(codec, m_pPacket)) >= 0) {
    m_pPacket->stream_index = stream->index;
    av_packet_rescale_ts(m_pPacket, codec->time_base, stream->time_base);
    if (m_bWriteFailed) {
      av_packet_unref(m_pPacket);
      continue;
    }
    int written = av_interleaved_write_frame(m_pFormatContext, m_pPacket);
    ++m_nPackets;
    if (written >= 0 && !KeepRoom()) {
      // The disk is nearly full: what is kept finishes the file.
      written = AVERROR(ENOSPC);
    }
    if (written < 0) {
      // Typically a full disk: said once, and the recording stops growing.
      OnError(written, "CMp4Record::WriteStreamSample,Error while writing the file");
      m_bWriteFailed = true;
    }
  }
  return !m_bWriteFailed;
}

HRESULT CMp4Record::WriteStreamSample(uint8_t stream_type, uint64_t time_stamp, const uint8_t* data,
                                      uint32_t length) {
  if (!m_bHeaderWritten) return 1;
  if (stream_type == kStreamAudio) {
    if (m_pAudioCodec == nullptr || m_pAudioFrame == nullptr) return E_UNEXPECTED;
    return WriteAudio(data, length);
  }
  if (stream_type == kStreamVideo) {
    if (m_pVideoCodec == nullptr || m_pVideoFrame == nullptr) return E_UNEXPECTED;
    return WriteVideo(time_stamp, data, length);
  }
  return 0;
}

HRESULT CMp4Record::WriteVideo(uint64_t time_stamp, const uint8_t* data, uint32_t length) {
  if (m_bWriteFailed) return 1;
  const int width = m_param.wVideoWidth;
  const int height = m_param.wVideoHeight;
  const int needed =
      av_image_get_buffer_size(static_cast<AVPixelFormat>(m_nSourcePixelFormat), width, height, 1);
  if (data == nullptr || needed <= 0 || length != static_cast<uint32_t>(needed)) {
    RECORD_LOG("CMp4Record::WriteStreamSample,picture of %u bytes, expected %d.\n", length, needed);
    return 1;
  }
  uint8_t* src_planes[4] = {nullptr};
  int src_strides[4] = {0};
  av_image_fill_arrays(src_planes, src_strides, data, static_cast<AVPixelFormat>(m_nSourcePixelFormat), width,
                       height, 1);
  if (av_frame_make_writable(m_pVideoFrame) < 0) return 1;
  sws_scale(m_pSwsContext, src_planes, src_strides, 0, height, m_pVideoFrame->data, m_pVideoFrame->linesize);
  int64_t pts = static_cast<int64_t>(time_stamp / 10000);
  if (pts <= m_nLastVideoPts) pts = m_nLastVideoPts + 1;
  m_nLastVideoPts = pts;
  m_pVideoFrame->pts = pts;
  return EncodeAndWrite(m_pVideoCodec, m_pVideoStream, m_pVideoFrame) ? 0 : 1;
}

HRESULT CMp4Record::WriteAudio(const uint8_t* data, uint32_t length) {
  if (m_bWriteFailed) return 1;
  const int channels = m_param.wfAudio.nChannels;
  const uint32_t frame_bytes = static_cast<uint32_t>(channels) * 2;
  if (data == nullptr && length > 0) return 1;
  uint32_t samples = length / frame_bytes;
  const uint8_t* in = data;
  // In pieces, so a write of any size stays inside the staging area.
  while (samples > 0) {
    const int chunk = static_cast<int>(std::min<uint32_t>(samples, kAudioChunkSamples));
    uint8_t** staged = nullptr;
    if (av_samples_alloc_array_and_samples(&staged, nullptr, channels, chunk, m_pAudioCodec->sample_fmt, 0) < 0)
      return 1;
    const int converted = swr_convert(m_pSwrContext, staged, chunk, &in, chunk);
    if (converted < 0) {
      RECORD_LOG("CMp4Record::WriteStreamSample,Error while converting.\n");
      av_freep(&staged[0]);
      av_freep(&staged);
      return 1;
    }
    av_audio_fifo_write(m_pAudioFifo, reinterpret_cast<void**>(staged), converted);
    av_freep(&staged[0]);
    av_freep(&staged);
    in += static_cast<size_t>(chunk) * frame_bytes;
    samples -= static_cast<uint32_t>(chunk);
    if (!DrainAudio(false)) return 1;
  }
  return 0;
}

bool CMp4Record::DrainAudio(bool flush) {
  const int frame_size = m_pAudioFrame->nb_samples;
  bool ok = true;
  while (av_audio_fifo_size(m_pAudioFifo) >= frame_size || (flush && av_audio_fifo_size(m_pAudioFifo) > 0)) {
    if (av_frame_make_writable(m_pAudioFrame) < 0) return false;
    const int got = av_audio_fifo_read(m_pAudioFifo, reinterpret_cast<void**>(m_pAudioFrame->data), frame_size);
    if (got < frame_size) {
      // The last partial frame: silence behind it.
      av_samples_set_silence(m_pAudioFrame->data, got, frame_size - got, m_pAudioFrame->ch_layout.nb_channels,
                             static_cast<AVSampleFormat>(m_pAudioFrame->format));
    }
    m_pAudioFrame->pts = m_nAudioSamples;
    m_nAudioSamples += frame_size;
    ok = EncodeAndWrite(m_pAudioCodec, m_pAudioStream, m_pAudioFrame) && ok;
    if (m_bWriteFailed) return false;
  }
  return ok;
}

void CMp4Record::flushEncoder() {
  if (m_pVideoCodec == nullptr || !m_bHeaderWritten) return;
  if (!EncodeAndWrite(m_pVideoCodec, m_pVideoStream, nullptr) && !m_bWriteFailed)
    RECORD_LOG("CMp4Record::WriteStreamSample,Error while writing video frame.\n");
}

// The file is written through our own I/O so that a disk filling up is
// seen early: the writer keeps room allocated past the end of the file
// (without growing it) for the index and the move of the index to the
// front. When that room cannot be had any more, the recording stops taking
// samples and the close still finishes a playable file.
int CMp4Record::OpenOutput() {
  m_nFile = open(m_strFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m_nFile < 0) return AVERROR(errno);
  m_nFileEnd = 0;
  m_nReservedEnd = 0;
  m_nPackets = 0;
  // A file-size limit is a full disk at that size (preallocation past the
  // end does not count against it).
  rlimit limit{};
  m_nSizeLimit = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                     ? static_cast<int64_t>(limit.rlim_cur)
                     : INT64_MAX / 2;
  if (!KeepRoom()) {
    CloseOutput();
    return AVERROR(ENOSPC);
  }
  constexpr int kBufferSize = 65536;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &CMp4Record::WriteOutput,
                                                &CMp4Record::SeekOutput)
                           : nullptr;
  if (io == nullptr) {
    av_free(buffer);
    CloseOutput();
    return AVERROR(ENOMEM);
  }
  m_pFormatContext->pb = io;
  m_pFormatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

bool CMp4Record::KeepRoom() {
  // Room for the index (a few bytes per sample) and its move forward.
  const int64_t room = (int64_t{1} << 20) + 64 * m_nPackets;
  if (m_nReservedEnd - m_nFileEnd >= room / 2) return true;
  const int64_t want = m_nFileEnd + room;
  if (want > m_nSizeLimit) return false;
  if (fallocate(m_nFile, FALLOC_FL_KEEP_SIZE, m_nReservedEnd, want - m_nReservedEnd) == 0) {
    m_nReservedEnd = want;
    return true;
  }
  // File systems without preallocation: nothing to keep.
  if (errno == EOPNOTSUPP) {
    m_nReservedEnd = INT64_MAX / 2;
    return true;
  }
  return false;
}

int CMp4Record::WriteOutput(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<CMp4Record*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = write(self->m_nFile, data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  const off_t at = lseek(self->m_nFile, 0, SEEK_CUR);
  if (at > self->m_nFileEnd) self->m_nFileEnd = at;
  return done;
}

int64_t CMp4Record::SeekOutput(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<CMp4Record*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(self->m_nFile, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = lseek(self->m_nFile, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

void CMp4Record::CloseOutput() {
  if (m_pFormatContext != nullptr && m_pFormatContext->pb != nullptr) {
    avio_flush(m_pFormatContext->pb);
    av_freep(&m_pFormatContext->pb->buffer);
    avio_context_free(&m_pFormatContext->pb);
  }
  if (m_nFile >= 0) {
    // Gives back the room kept past the end.
    struct stat st {};
    if (fstat(m_nFile, &st) == 0 && ftruncate(m_nFile, st.st_size) != 0)
      RECORD_LOG("CMp4Record::Close,giving back the kept room failed.\n");
    close(m_nFile);
  }
  m_nFile = -1;
}

HRESULT CMp4Record::Close() {
  if (m_pFormatContext == nullptr && m_pAudioCodec == nullptr && m_pVideoCodec == nullptr && m_nFile < 0) return 0;
  RECORD_LOG("CMp4Record Closing.\n");
  if (m_bHeaderWritten && m_pAudioCodec != nullptr) {
    // Staged samples (under one frame) and the encoder's delay are written
    // too, so the track is as long as the audio given.
    DrainAudio(true);
    EncodeAndWrite(m_pAudioCodec, m_pAudioStream, nullptr);
  }
  avcodec_free_context(&m_pAudioCodec);
  flushEncoder();
  if (m_bHWEncoder) RecordHWAccController().DecreaseCurHWAccEncoder();
  m_bHWEncoder = false;
  avcodec_free_context(&m_pVideoCodec);
  if (m_bHeaderWritten) {
    const int err = av_write_trailer(m_pFormatContext);
    if (err < 0) {
      OnError(err, "CMp4Record::Close,writing the index failed");
      m_bWriteFailed = true;
    }
  }
  av_frame_free(&m_pAudioFrame);
  av_frame_free(&m_pVideoFrame);
  av_packet_free(&m_pPacket);
  if (m_pAudioFifo != nullptr) av_audio_fifo_free(m_pAudioFifo);
  m_pAudioFifo = nullptr;
  sws_freeContext(m_pSwsContext);
  m_pSwsContext = nullptr;
  swr_free(&m_pSwrContext);
  CloseOutput();
  m_bHeaderWritten = false;
  avformat_free_context(m_pFormatContext);
  m_pFormatContext = nullptr;
  m_pAudioStream = nullptr;
  m_pVideoStream = nullptr;
  RECORD_LOG("CMp4Record Closed.\n");
  return 0;
}

}  // namespace wrecordfile
