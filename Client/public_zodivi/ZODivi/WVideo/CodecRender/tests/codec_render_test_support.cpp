/*
 * Support for the received-video tests: a settable clock, a log recorder, hand-made frames and
 * really encoded streams. KeepLine stores log lines under a mutex, and the query helpers work on a
 * copy of them. EncodeStream runs generated pictures through the real encoder processor, so the
 * codecs must be loaded first, which CodecsLoaded does for its lifetime.
 */
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

namespace codecrendertest {

std::atomic<uint32_t> g_now{100000};
uint32_t TestNow() { return g_now.load(); }

namespace {
std::mutex g_log_mutex;
std::vector<std::string> g_log;

// Formats before taking the mutex, so the lock covers only the append. Lines longer than 2047
// characters are cut.
void KeepLine(const char*, int, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.emplace_back(text);
}
}  // namespace

// Clears the earlier lines before installing the hook, and releases the mutex first so that it is
// not held during that call. StopLog leaves the lines in place for later queries.
void CaptureLog() {
  {
    std::lock_guard<std::mutex> hold(g_log_mutex);
    g_log.clear();
  }
  WVideo_SetLogFunc(&KeepLine);
}

void StopLog() { WVideo_SetLogFunc(nullptr); }

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return g_log;
}

bool Logged(const std::string& text) { return CountLogged(text) > 0; }

// Counts matching lines, not matches: a line containing the text twice adds one.
int CountLogged(const std::string& text) {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// The payload bytes run 1, 2, 3 and so on, with byte 255 wrapping to 0. A payload of 0 gives a
// frame that ends at its payload offset.
Bytes MakeFrame(const wvideo::VideoFrameHeaderV1& header, uint32_t payload) {
  Bytes frame(header.PayloadOffset() + payload);
  wvideo::WriteVideoFrameHeader(header, frame.data());
  for (uint32_t i = 0; i < payload; ++i) frame[header.PayloadOffset() + i] = static_cast<uint8_t>(i + 1);
  return frame;
}

namespace {
// The encoder processor stamps each frame with its clock minus one frame
// interval; this clock makes that the stamp asked for.
uint32_t g_encode_clock = 0;
uint32_t EncodeClock() { return g_encode_clock; }
}  // namespace

// May return fewer than count frames, or none when the encoder rejects the parameters; callers
// should check the size. fps must not be 0, as it divides the time stamps.
std::vector<EncodedFrame> EncodeStream(int width, int height, int count, int fps, int key_interval,
                                       uint32_t first_ts) {
  Video_Encoder_Param p;
  p.nEncoderID = VIDEO_CODEC_H264;
  p.nEncoderMode = 1;
  p.nFrameRate = fps;
  p.nVBRQuality = 80;
  p.nQuality = 100;
  p.nBitRate = width * height * 3;
  p.nKeyFrameInterval = key_interval;
  const tagBITMAPINFOHEADER format = vcodectest::PlanarFormat(FOURCC_I420, width, height);
  WVideo::CVideoEncProcessor encoder(&EncodeClock);
  std::vector<EncodedFrame> out;
  if (!encoder.SetParam(format, p, nullptr)) return out;
  auto pictures = vcodectest::LavfiFrames("testsrc2", width, height, fps, count);
  Bytes coded(static_cast<size_t>(width) * height * 2 + 4096);
  for (int i = 0; i < count && i < static_cast<int>(pictures.size()); ++i) {
    // Computed from the index rather than summed, so rounding does not build up: at 30 fps the
    // stamps advance by 0, 33, 66, 100.
    const uint32_t ts = first_ts + static_cast<uint32_t>(i * 1000 / fps);
    g_encode_clock = ts + static_cast<uint32_t>(encoder.FrameIntervalMs());
    Video_Code_Frame f;
    f.pInData = pictures[i].data();
    f.nInLen = static_cast<uint32_t>(pictures[i].size());
    f.pOutData = coded.data();
    // Goes in as the buffer's capacity and comes back as the coded length, so it is set anew for
    // each picture.
    f.nOutLen = static_cast<int32_t>(coded.size());
    if (!encoder.Process(f) || f.nOutLen <= 8) continue;
    EncodedFrame e;
    e.bytes.assign(coded.begin(), coded.begin() + f.nOutLen);
    const auto header = wvideo::ParseVideoFrameHeader(e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
    if (!header) continue;
    e.header = *header;
    // The source picture moves along with its coded bytes, so the pairs stay matched even when
    // earlier pictures were skipped.
    e.picture = std::move(pictures[i]);
    out.push_back(std::move(e));
  }
  return out;
}

// Tests the frame at from itself as well, and returns stream.size() when no key frame is left.
size_t NextKeyFrame(const std::vector<EncodedFrame>& stream, size_t from) {
  while (from < stream.size() && !stream[from].header.key_frame) ++from;
  return from;
}

// Releases whatever an earlier user loaded, so Init starts afresh. The loader is global, so the
// lifetimes of two such objects must not overlap: the first one destroyed would unload the codecs
// for both.
CodecsLoaded::CodecsLoaded() {
  g_videoCodecLoader.Release();
  g_videoCodecLoader.Init(nullptr, WVideo::CVideoCodecLoader::BuiltInEntries());
}

CodecsLoaded::~CodecsLoaded() { g_videoCodecLoader.Release(); }

}  // namespace codecrendertest
