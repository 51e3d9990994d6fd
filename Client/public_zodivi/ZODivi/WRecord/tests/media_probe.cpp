#include "Client/public_zodivi/ZODivi/WRecord/tests/media_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace record_test {

std::string Ffprobe(const std::string& args, const std::string& path) {
  const std::string command = "ffprobe -v error " + args + " '" + path + "' 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

namespace {

// The file opened and its streams' parameters read, as ffprobe opens it.
// Read in this process: an ffprobe process per look loaded FFmpeg's whole
// library tree each time, most of a recording suite's processor time in
// the sanitizer build. The reading itself is the same library code.
AVFormatContext* OpenForProbe(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return nullptr;
  }
  return format;
}

}  // namespace

std::vector<StreamInfo> ProbeStreams(const std::string& path) {
  std::vector<StreamInfo> streams;
  AVFormatContext* format = OpenForProbe(path);
  if (format == nullptr) return streams;
  // Each stream's decoder: every frame is counted by decoding the stream
  // whole, as ffprobe's -count_frames does.
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    StreamInfo info;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
    info.codec_name = descriptor != nullptr ? descriptor->name : "unknown";
    const char* type = av_get_media_type_string(stream->codecpar->codec_type);
    info.codec_type = type != nullptr ? type : "unknown";
    if (stream->duration != AV_NOPTS_VALUE) info.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    streams.push_back(info);
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder != nullptr &&
        (avcodec_parameters_to_context(decoder, stream->codecpar) < 0 || avcodec_open2(decoder, codec, nullptr) < 0))
      avcodec_free_context(&decoder);
    decoders[i] = decoder;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](size_t i) {
    while (avcodec_receive_frame(decoders[i], frame) >= 0) {
      ++streams[i].frames;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const size_t i = static_cast<size_t>(packet->stream_index);
    if (i < decoders.size() && decoders[i] != nullptr && avcodec_send_packet(decoders[i], packet) >= 0) drain(i);
    av_packet_unref(packet);
  }
  for (size_t i = 0; i < decoders.size(); ++i) {
    if (decoders[i] == nullptr) continue;
    if (avcodec_send_packet(decoders[i], nullptr) >= 0) drain(i);
    avcodec_free_context(&decoders[i]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return streams;
}

std::vector<std::vector<double>> PacketTimes(const std::string& path) {
  std::vector<std::vector<double>> times;
  AVFormatContext* format = OpenForProbe(path);
  if (format == nullptr) return times;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const size_t index = static_cast<size_t>(packet->stream_index);
    if (times.size() <= index) times.resize(index + 1);
    // A packet without a time reads as 0, as ffprobe's "N/A" did.
    times[index].push_back(packet->pts == AV_NOPTS_VALUE
                               ? 0.0
                               : static_cast<double>(packet->pts) * av_q2d(format->streams[index]->time_base));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return times;
}

std::vector<std::string> TopLevelAtoms(const std::string& path) {
  std::vector<std::string> atoms;
  std::ifstream file(path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  uint64_t offset = 0;
  while (offset + 8 <= size) {
    file.seekg(static_cast<std::streamoff>(offset));
    uint8_t header[16];
    file.read(reinterpret_cast<char*>(header), 8);
    uint64_t length = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    atoms.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    if (length == 1) {
      file.read(reinterpret_cast<char*>(header + 8), 8);
      length = 0;
      for (int i = 8; i < 16; ++i) length = (length << 8) | header[i];
    } else if (length == 0) {
      length = size - offset;
    }
    if (length < 8) break;
    offset += length;
  }
  return atoms;
}

std::vector<Picture> DecodePictures(const std::string& path) {
  std::vector<Picture> pictures;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return pictures;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&format);
    return pictures;
  }
  AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, stream->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      Picture picture;
      picture.width = frame->width;
      picture.height = frame->height;
      picture.seconds = frame->pts * av_q2d(stream->time_base);
      picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
      uint8_t* dst[1] = {picture.rgb.data()};
      int stride[1] = {frame->width * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      pictures.push_back(std::move(picture));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) take();
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return pictures;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / a.size();
  return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

TempDir::TempDir() {
  char pattern[] = "/tmp/wrecord_test.XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace record_test
