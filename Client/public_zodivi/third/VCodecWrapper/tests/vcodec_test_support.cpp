#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Client/public_zodivi/third/VCodecWrapper/common/codec_log.h"

namespace vcodectest {
namespace {

// Odd sizes keep their last chroma column and row, as libavcodec has them.
int ChromaW(int width) { return (width + 1) / 2; }
int ChromaH(int height) { return (height + 1) / 2; }

void CopyOut(const AVFrame* f, int width, int height, Bytes* out) {
  // Appended row by row rather than zero-filled first and copied over: the
  // fill was a second pass over every picture.
  const int cw = ChromaW(width), ch = ChromaH(height);
  out->clear();
  out->reserve(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = f->data[0] + r * f->linesize[0];
    out->insert(out->end(), row, row + width);
  }
  for (int p = 1; p <= 2; ++p)
    for (int r = 0; r < ch; ++r) {
      const uint8_t* row = f->data[p] + r * f->linesize[p];
      out->insert(out->end(), row, row + cw);
    }
}

std::mutex g_log_mutex;
std::vector<std::string>* g_log_lines = nullptr;

int CaptureSink(const char*, int32_t, int32_t, const char* text) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  if (g_log_lines) g_log_lines->emplace_back(text);
  return 0;
}

}  // namespace

std::vector<Bytes> LavfiFrames(const std::string& source, int width, int height, int fps, int count) {
  std::vector<Bytes> frames;
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* sink = nullptr;
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // Sources draw even sizes only; an odd size is scaled from the next even.
  std::string desc = source + "=size=" + std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2) +
                     ":rate=" + std::to_string(fps);
  if (width % 2 || height % 2) desc += ",scale=" + std::to_string(width) + ":" + std::to_string(height);
  desc += ",format=yuv420p";
  AVFrame* frame = av_frame_alloc();
  bool ok = graph && inputs && frame &&
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  if (ok) {
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ok = avfilter_graph_parse_ptr(graph, desc.c_str(), &inputs, nullptr, nullptr) >= 0 &&
         avfilter_graph_config(graph, nullptr) >= 0;
  }
  while (ok && static_cast<int>(frames.size()) < count) {
    if (av_buffersink_get_frame(sink, frame) < 0) break;
    frames.emplace_back();
    CopyOut(frame, width, height, &frames.back());
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  avfilter_inout_free(&inputs);
  avfilter_graph_free(&graph);
  if (static_cast<int>(frames.size()) != count) throw std::runtime_error("lavfi source failed: " + desc);
  return frames;
}

std::vector<Bytes> EncodeWithFFmpeg(const std::string& encoder, const std::vector<Bytes>& frames, int width,
                                    int height, int fps, int bitrate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  if (!codec) throw std::runtime_error("no encoder " + encoder);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, fps};
  ctx->framerate = AVRational{fps, 1};
  ctx->bit_rate = bitrate;
  ctx->gop_size = 30;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  if (encoder == "libx264") {
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  } else if (encoder == "libx265") {
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "x265-params", "log-level=error", 0);
  } else {
    av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
    av_opt_set(ctx->priv_data, "lag-in-frames", "0", 0);
    av_opt_set_int(ctx->priv_data, "cpu-used", 8, 0);
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("cannot open " + encoder);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<Bytes> packets;
  int64_t pts = 0;
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (const Bytes& in : frames) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->data[0] = const_cast<uint8_t*>(in.data());
    frame->data[1] = frame->data[0] + width * height;
    frame->data[2] = frame->data[1] + ChromaW(width) * ChromaH(height);
    frame->linesize[0] = width;
    frame->linesize[1] = frame->linesize[2] = ChromaW(width);
    frame->pts = pts++;
    if (avcodec_send_frame(ctx, frame) < 0) throw std::runtime_error("send failed");
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return packets;
}

DecodedInfo DecodeWithFFmpeg(const std::string& decoder, const std::vector<Bytes>& packets, bool keep_frames) {
  DecodedInfo info;
  const AVCodec* codec = avcodec_find_decoder_by_name(decoder.c_str());
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!codec || !ctx || avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("cannot open " + decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      info.width = frame->width;
      info.height = frame->height;
      ++info.pictures;
      if (keep_frames) {
        info.frames.emplace_back();
        CopyOut(frame, frame->width, frame->height, &info.frames.back());
      }
      av_frame_unref(frame);
    }
  };
  for (const Bytes& p : packets) {
    if (p.empty()) continue;
    av_new_packet(packet, static_cast<int>(p.size()));
    std::memcpy(packet->data, p.data(), p.size());
    avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return info;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, int width, int height) {
  double sum = 0;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

tagBITMAPINFOHEADER PlanarFormat(uint32_t fourcc, int width, int height) {
  tagBITMAPINFOHEADER f;
  f.biWidth = width;
  f.biHeight = height;
  f.biPlanes = 3;
  f.biBitCount = 12;
  f.biCompression = fourcc;
  f.biSizeImage = static_cast<uint32_t>(width * height * 3 / 2);
  return f;
}

CodecLogCapture::CodecLogCapture() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log_lines = new std::vector<std::string>();
  ZVVCodecSetLogFuncEx_VCodecWraper(&CaptureSink);
}

CodecLogCapture::~CodecLogCapture() {
  ZVVCodecSetLogFuncEx_VCodecWraper(nullptr);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  delete g_log_lines;
  g_log_lines = nullptr;
}

std::vector<std::string> CodecLogCapture::Lines() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return g_log_lines ? *g_log_lines : std::vector<std::string>{};
}

bool CodecLogCapture::Contains(const std::string& text) {
  for (const auto& line : Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void CodecLogCapture::Clear() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  if (g_log_lines) g_log_lines->clear();
}

}  // namespace vcodectest
