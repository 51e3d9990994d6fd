#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_raw_video.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/tests/render_test_pictures.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "platform/ui/parent_view.h"

namespace wvideo {
namespace {

using platform::ui::ParentView;
using platform::ui::ParentViewRef;
using render_test::BgraFormat;
using render_test::I420Format;
using render_test::I420Picture;

// A target that writes down what it is asked, to show the order in which a
// proxy applies its pending operations.
class RecordingTarget : public RenderBase {
 public:
  explicit RecordingTarget(std::vector<std::string>* log) : log_(log) {}
  int Init(void* view) override {
    log_->push_back(view ? "init(view)" : "init(null)");
    return 1;
  }
  void Draw(const uint8_t*, uint32_t) override { log_->push_back("draw"); }
  int Release() override { return 0; }
  int SetSourceFormat(const tagBITMAPINFOHEADER&) override { return 1; }
  void SetRenderWnd(void* view) override { log_->push_back(view ? "wnd(view)" : "wnd(null)"); }
  void SetDisplayMode(int32_t mode) override { log_->push_back("mode(" + std::to_string(mode) + ")"); }
  void GetDrawRect(tagRECT*) override {}
  void GetWinRect(tagRECT* r) override {
    ++win_rect_calls;
    *r = window;
  }
  void GetDisplayRect(tagRECT* r) override { *r = tagRECT{0, 0, 1920, 1080}; }
  void GetMonitorSize(double* w, double* h) override { *w = 527 / 25.4, *h = 296 / 25.4; }
  void GetVideoOrg(tagPOINT*) override {}
  void GetDisplayOrg(tagPOINT*) override {}
  tagRECT window{0, 0, 1920, 1080};
  int win_rect_calls = 0;

 private:
  std::vector<std::string>* log_;
};

// The smallest proxy: no thread of its own; the test plays the proxy's
// thread by calling ProcessRenderOperate.
class BareProxy : public RenderProxyBase {
 public:
  BareProxy(void* view, const WBASE_NOTIFY* notify = nullptr) : RenderProxyBase(7, view, notify) {}
  bool Open() override { return true; }
  void Destroy() override {}
  bool Write(const uint8_t*, uint32_t, const tagBITMAPINFOHEADER*) override { return true; }
  bool SavePicture(const wchar_t*) override { return false; }
  bool Pause(int8_t) override { return false; }
  bool ReadLastFrame(uint8_t*, uint32_t*) override { return false; }
  HRESULT ReadLastFrame2(uint8_t*, uint64_t, uint32_t*, tagBITMAPINFOHEADER*) override { return E_NOTIMPL; }
  void SetSyncTime(IPlaySyncTime*) override {}
  void GetState(VideoRender_State*) override {}
  void DoDrawLastFrame() override { log.push_back("draw-last"); }

  RecordingTarget* InstallRecordingTarget() {
    auto target = std::make_unique<RecordingTarget>(&log);
    RecordingTarget* raw = target.get();
    WBASELIB::WAutoLock hold(&main_lock_);
    render_ = std::move(target);
    return raw;
  }
  std::vector<std::string> log;
};

TEST(RenderProxy, PendingOperationsRunOnTheProxyThreadInTheirFixedOrder) {
  ParentViewRef parent = ParentViewRef::Adopt(ParentView::CreateMemory(64, 64));
  BareProxy proxy(parent->AsHandle());
  EXPECT_EQ(proxy.PendingOperations(), static_cast<uint32_t>(RENDER_OP_INIT));  // a new proxy initialises first
  proxy.InstallRecordingTarget();
  // Asked in the opposite order of how they are applied.
  proxy.SetDisplayMode(5);
  proxy.SetRenderWnd(parent->AsHandle());
  proxy.OnDraw();
  EXPECT_TRUE(proxy.log.empty());  // callers never reach the target
  proxy.ProcessRenderOperate();
  EXPECT_EQ(proxy.log, (std::vector<std::string>{"draw-last", "init(view)", "wnd(view)", "mode(5)"}));
  EXPECT_EQ(proxy.PendingOperations(), 0u);
  proxy.ProcessRenderOperate();
  EXPECT_EQ(proxy.log.size(), 4u);

  // A new kind of target starts over with exactly one initialisation.
  proxy.SetDisplayMode(2);
  proxy.SetRender(RENDER_IMP_NULL);
  EXPECT_EQ(proxy.render_imp(), RENDER_IMP_NULL);
  EXPECT_EQ(proxy.PendingOperations(), static_cast<uint32_t>(RENDER_OP_INIT));
  EXPECT_EQ(proxy.log.back(), "mode(2)");  // applied on the old target before the switch
  const size_t before = proxy.log.size();
  proxy.SetRender(RENDER_IMP_NULL);  // the current kind: nothing changes
  EXPECT_EQ(proxy.log.size(), before);
}

TEST(RenderProxy, WindowAreaAnswersFixedAreaCachedAnswerAndEmptyWindows) {
  BareProxy proxy(nullptr);
  RecordingTarget* target = proxy.InstallRecordingTarget();
  tagRECT rect{};
  proxy.GetRenderWinPos(&rect);
  EXPECT_EQ(rect, (tagRECT{0, 0, 1920, 1080}));  // resolvable at 20": unchanged
  proxy.GetRenderWinPos(&rect);
  EXPECT_EQ(rect, (tagRECT{0, 0, 1920, 1080}));

  target->window = tagRECT{0, 0, 0, 500};  // an empty window is answered as it is
  proxy.GetRenderWinPos(&rect);
  EXPECT_EQ(rect, (tagRECT{0, 0, 0, 500}));
  proxy.GetRenderWinPos(&rect);  // asked again: the cache holds that answer, not the full window's
  EXPECT_EQ(rect, (tagRECT{0, 0, 0, 500}));
  target->window = tagRECT{0, 0, 1920, 1080};  // back: computed again, not the empty answer
  proxy.GetRenderWinPos(&rect);
  EXPECT_EQ(rect, (tagRECT{0, 0, 1920, 1080}));

  proxy.SetRenderWinPos(tagRECT{1, 2, 3, 4});
  const int calls = target->win_rect_calls;
  target->window = tagRECT{0, 0, 800, 600};
  proxy.GetRenderWinPos(&rect);
  EXPECT_EQ(rect, (tagRECT{1, 2, 3, 4}));
  EXPECT_EQ(target->win_rect_calls, calls);  // the fixed area needs no window
}

TEST(RenderProxy, NotifiesOnlyThroughACallbackRecord) {
  struct Seen {
    static int Callback(uint32_t msg, uint64_t event, int64_t value, uint32_t reserved, uint64_t user) {
      auto* seen = reinterpret_cast<std::vector<std::vector<uint64_t>>*>(user);
      seen->push_back({msg, event, static_cast<uint64_t>(value), reserved});
      return 1;
    }
  };
  std::vector<std::vector<uint64_t>> seen;
  WBASE_NOTIFY callback{};
  callback.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  callback.pCallback = &Seen::Callback;
  callback.nMsgId = 200;
  callback.nUserData = reinterpret_cast<uint64_t>(&seen);
  BareProxy with_callback(nullptr, &callback);
  with_callback.NotifyEvent(kVideoRenderEventFirstPicture, 7);
  EXPECT_EQ(seen, (std::vector<std::vector<uint64_t>>{{200, 4097, 7, 0}}));

  WBASE_NOTIFY queue{};
  queue.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  queue.nQueueId = WBASE_NOTIFY_NOQUEUE;
  BareProxy with_queue(nullptr, &queue);
  with_queue.NotifyEvent(kVideoRenderEventFirstPicture, 7);  // ignored, never sent
  BareProxy without(nullptr, nullptr);
  without.NotifyEvent(kVideoRenderEventFirstPicture, 7);
  EXPECT_EQ(seen.size(), 1u);
}

// ---- the picture file, read back by ImageMagick ----

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorvex-bmp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The picture as ImageMagick reads it: width, height, and RGB bytes top
  // row first.
  void ReadBack(const std::string& path, std::string* geometry, std::vector<uint8_t>* rgb) {
    *geometry = RunCommand("identify -format '%m %w %h %z' '" + path + "' 2>&1");
    const std::string raw = RunCommand("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
    rgb->assign(raw.begin(), raw.end());
  }
  std::string dir_;
};

// A 5-pixel-wide picture needs row padding; every pixel has its own colour
// so a swapped channel, a flipped row or a shifted row shows.
TEST_F(PictureFileTest, Writes24BitBmpThatAnIndependentReaderReadsBack) {
  BareProxy proxy(nullptr);
  const int w = 5, h = 3;
  std::vector<uint8_t> argb(w * h * 4);
  std::vector<uint8_t> want_rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &argb[(y * w + x) * 4];
      const uint8_t r = static_cast<uint8_t>(40 * x + 10), g = static_cast<uint8_t>(70 * y + 5),
                    b = static_cast<uint8_t>(200 - 30 * x);
      p[0] = 0xFF, p[1] = r, p[2] = g, p[3] = b;
      want_rgb.insert(want_rgb.end(), {r, g, b});
    }
  const std::string path = dir_ + "/argb.bmp";
  ASSERT_TRUE(proxy.WritePicFile(argb.data(), static_cast<uint32_t>(argb.size()), BgraFormat(w, h), path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 16u * 3u);  // rows of 15 bytes padded to 16
  std::string geometry;
  std::vector<uint8_t> rgb;
  ReadBack(path, &geometry, &rgb);
  EXPECT_EQ(geometry, "BMP3 5 3 8");
  EXPECT_EQ(rgb, want_rgb);
}

// A decoded (planar) picture goes through the converter: what the reader
// sees matches the converter's own RGB for it.
TEST_F(PictureFileTest, WritesPlanarPicturesThroughTheConverter) {
  BareProxy proxy(nullptr);
  const int w = 8, h = 4;
  std::vector<uint8_t> yuv = I420Picture(w, h, 0);
  for (int i = 0; i < w * h; ++i) yuv[i] = static_cast<uint8_t>(16 + 6 * i);  // a luma ramp
  const std::string path = dir_ + "/i420.bmp";
  ASSERT_TRUE(proxy.WritePicFile(yuv.data(), static_cast<uint32_t>(yuv.size()), I420Format(w, h), path.c_str()));
  WImageFilter::TlibyuvConverter converter;
  ASSERT_TRUE(converter.SetBmpInfo(I420Format(w, h), BgraFormat(w, h), 1));
  std::vector<uint8_t> argb(w * h * 4);
  ASSERT_GE(converter.Convert(yuv.data(), static_cast<uint32_t>(yuv.size()), w, argb.data(), w * 4), 0);
  std::string geometry;
  std::vector<uint8_t> rgb;
  ReadBack(path, &geometry, &rgb);
  EXPECT_EQ(geometry, "BMP3 8 4 8");
  ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3));
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[i * 3 + c], argb[i * 4 + 1 + c], 2) << "pixel " << i;
  // The ramp runs left to right, top to bottom.
  EXPECT_LT(rgb[0], rgb[(w * h - 1) * 3]);
}

TEST_F(PictureFileTest, RefusesWhatCannotBeWritten) {
  BareProxy proxy(nullptr);
  const std::vector<uint8_t> yuv = I420Picture(4, 4, 100);
  const tagBITMAPINFOHEADER f = I420Format(4, 4);
  EXPECT_FALSE(proxy.WritePicFile(yuv.data(), 24, f, nullptr));
  EXPECT_FALSE(proxy.WritePicFile(yuv.data(), 24, f, (dir_ + "/missing/x.bmp").c_str()));
  tagBITMAPINFOHEADER rgb24 = BgraFormat(4, 4);
  rgb24.biBitCount = 24;
  rgb24.biCompression = BI_RGB;
  EXPECT_FALSE(proxy.WritePicFile(yuv.data(), 48, rgb24, (dir_ + "/rgb24.bmp").c_str()));
  EXPECT_FALSE(proxy.WritePicFile(yuv.data(), 8, BgraFormat(4, 4), (dir_ + "/short.bmp").c_str()));
}

// ---- the raw preview proxy ----

// Holds the proxy's thread inside a draw until released.
class DrawGate {
 public:
  void Hold(uint64_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = index;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  bool WaitEntered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return entered_ != 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t entered_ = 0;
  bool open_ = false;
};

std::atomic<uint32_t> g_tick{1000};
uint32_t TestTick() { return g_tick.load(); }

struct NotifyLog {
  std::mutex mutex;
  std::vector<uint64_t> events;
  static int Callback(uint32_t, uint64_t event, int64_t, uint32_t, uint64_t user) {
    auto* log = reinterpret_cast<NotifyLog*>(user);
    std::lock_guard<std::mutex> hold(log->mutex);
    log->events.push_back(event);
    return 1;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return events.size();
  }
};

WBASE_NOTIFY CallbackRecord(NotifyLog* log) {
  WBASE_NOTIFY n{};
  n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  n.pCallback = &NotifyLog::Callback;
  n.nMsgId = 200;
  n.nUserData = reinterpret_cast<uint64_t>(log);
  return n;
}

// The luma of a picture as the memory target shows it (grey in, grey out).
uint8_t ShownGrey(const platform::ui::MemoryTarget::Frame& frame) { return frame.pixels.empty() ? 0 : frame.pixels[1]; }

TEST(RawPreviewProxy, KeepsTheNewestThreeWhenDrawingFallsBehind) {
  ParentViewRef parent = ParentViewRef::Adopt(ParentView::CreateMemory(64, 64));
  platform::ui::MemoryTarget* memory = parent->memory();
  DrawGate gate;
  memory->SetObserver([&](uint64_t index, int, int) {
    if (index == 1) gate.Hold(index);
  });
  RenderProxyRawVideo proxy(1, parent->AsHandle(), nullptr, &TestTick);
  ASSERT_TRUE(proxy.Open());
  const tagBITMAPINFOHEADER f = I420Format(16, 16);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 6; ++i) pictures.push_back(I420Picture(16, 16, static_cast<uint8_t>(40 + 30 * i)));

  ASSERT_TRUE(proxy.Write(pictures[0].data(), static_cast<uint32_t>(pictures[0].size()), &f));
  ASSERT_TRUE(gate.WaitEntered(std::chrono::seconds(10)));  // the thread is inside its first draw
  for (int i = 1; i < 6; ++i) proxy.Write(pictures[i].data(), static_cast<uint32_t>(pictures[i].size()), &f);
  EXPECT_EQ(proxy.QueuedCount(), kRawPreviewQueueSize);
  gate.Open();
  ASSERT_TRUE(memory->WaitForFrameCount(4, std::chrono::seconds(10)));
  EXPECT_EQ(proxy.QueuedCount(), 0u);
  EXPECT_EQ(memory->FrameCount(), 4u);  // the first, then the newest three
  const uint8_t last_grey = ShownGrey(memory->LastFrame());
  // Luma 190 (the sixth picture) as the converter shows grey.
  std::vector<uint8_t> expected(16 * 16 * 4);
  WImageFilter::TlibyuvConverter converter;
  converter.SetBmpInfo(f, BgraFormat(16, 16), 1);
  converter.Convert(pictures[5].data(), static_cast<uint32_t>(pictures[5].size()), 16, expected.data(), 64);
  EXPECT_EQ(last_grey, expected[1]);
  proxy.Destroy();
}

TEST(RawPreviewProxy, DropsPicturesOfTheWrongSizeAndFormatsItCannotUse) {
  ParentViewRef parent = ParentViewRef::Adopt(ParentView::CreateMemory(64, 64));
  RenderProxyRawVideo proxy(1, parent->AsHandle(), nullptr, &TestTick);
  ASSERT_TRUE(proxy.Open());
  const tagBITMAPINFOHEADER f = I420Format(16, 16);
  const std::vector<uint8_t> good = I420Picture(16, 16, 100);
  int calls = 0;
  proxy.SetRawDataCallback(&calls, [](void* user, tagBITMAPINFOHEADER*, uint8_t*, uint32_t) {
    ++*static_cast<int*>(user);
    return 0;
  });
  EXPECT_TRUE(proxy.Write(good.data(), static_cast<uint32_t>(good.size() - 2), &f));  // short
  EXPECT_TRUE(proxy.Write(good.data(), static_cast<uint32_t>(good.size()), nullptr));  // no format
  const std::vector<uint8_t> argb(16 * 16 * 4, 0x7F);
  const tagBITMAPINFOHEADER bgra = BgraFormat(16, 16);
  EXPECT_TRUE(proxy.Write(argb.data(), static_cast<uint32_t>(argb.size()), &bgra));  // no text support: ignored
  EXPECT_EQ(calls, 1);  // only the short planar picture reached the callback
  proxy.Write(good.data(), static_cast<uint32_t>(good.size()), &f);
  ASSERT_TRUE(parent->memory()->WaitForFrameCount(1, std::chrono::seconds(10)));
  EXPECT_EQ(calls, 2);
  VideoRender_State state{};
  proxy.GetState(&state);
  EXPECT_EQ(state.dwWidth, 16u);
  EXPECT_EQ(state.dwHeight, 16u);
  EXPECT_EQ(state.nBitrate, 0);

  // Hidden: the callback still sees pictures; nothing is drawn.
  proxy.Show(0);
  proxy.Write(good.data(), static_cast<uint32_t>(good.size()), &f);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(proxy.QueuedCount(), 0u);
  proxy.Destroy();
  EXPECT_EQ(parent->memory()->FrameCount(), 1u);
}

// 4097 when the picture format changes, and again every 2 s of pictures.
TEST(RawPreviewProxy, Notifies4097OnANewFormatAndEveryTwoSeconds) {
  NotifyLog log;
  const WBASE_NOTIFY notify = CallbackRecord(&log);
  RenderProxyRawVideo proxy(3, nullptr, &notify, &TestTick);
  ASSERT_TRUE(proxy.Open());
  g_tick = 5000;
  const tagBITMAPINFOHEADER small = I420Format(16, 16);
  const std::vector<uint8_t> a = I420Picture(16, 16, 50);
  proxy.Write(a.data(), static_cast<uint32_t>(a.size()), &small);
  EXPECT_EQ(log.Count(), 1u);
  for (int i = 0; i < 10; ++i) {
    g_tick += 150;  // 1.5 s in all: no repeat yet
    proxy.Write(a.data(), static_cast<uint32_t>(a.size()), &small);
  }
  EXPECT_EQ(log.Count(), 1u);
  g_tick += 600;
  proxy.Write(a.data(), static_cast<uint32_t>(a.size()), &small);
  EXPECT_EQ(log.Count(), 2u);
  VideoRender_State state{};
  proxy.GetState(&state);
  EXPECT_EQ(state.nFrameRate, 11 * 1000 / 2100);

  const tagBITMAPINFOHEADER large = I420Format(32, 16);
  const std::vector<uint8_t> b = I420Picture(32, 16, 50);
  proxy.Write(b.data(), static_cast<uint32_t>(b.size()), &large);
  EXPECT_EQ(log.Count(), 3u);
  // A wrapping tick still measures the window by difference.
  g_tick = 0xFFFFFF00u;
  proxy.Write(a.data(), static_cast<uint32_t>(a.size()), &small);  // new format, window restarts
  EXPECT_EQ(log.Count(), 4u);
  g_tick = 0x00000700u;  // 2048 ms later, across the wrap
  proxy.Write(a.data(), static_cast<uint32_t>(a.size()), &small);
  EXPECT_EQ(log.Count(), 5u);
  for (uint64_t e : log.events) EXPECT_EQ(e, kVideoRenderEventFirstPicture);
  proxy.Destroy();
}

}  // namespace
}  // namespace wvideo
