// The render manager adaptor against the real render managers: a camera's
// preview (local) and the meeting's manager for received video (remote),
// fed with the camera's own encoded frames. Renders are created, moved and
// removed while frames flow; the first-picture event reaches the main
// thread as a value; events for a destroyed adaptor reach nobody, also
// when eight render threads report while adaptors are destroyed.
#include "app/adaptors/media/video_render_manager_adaptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/adaptors/tests/media/test_loop.h"
#include "app/adaptors/tests/media/video_fixture.h"
#include "platform/ui/parent_view.h"

namespace zvadaptors {
namespace {

using zvadaptors_test::RunFor;
using zvadaptors_test::RunUntil;
using RenderTest = zvadaptors_test::VideoEngineTest;

// A video tile: it keeps what reaches it and where it ran.
struct Tile {
  explicit Tile(platform::MainRunLoop* loop) : loop(loop) {}
  VideoRenderManagerAdaptor::RenderCallback Callback() {
    return [this](const RenderMessageObj& m) {
      messages.push_back(m);
      if (!loop->IsLoopThread()) ++off_main;
    };
  }
  platform::MainRunLoop* loop;
  std::vector<RenderMessageObj> messages;
  int off_main = 0;
};

// Hands the camera's encoded frames to a render of another manager, as the
// media transport does with received frames.
class Relay : public IVideoDataSink {
 public:
  Relay(IVideoRenderManager* to, uint32_t id) : to_(to), id_(id) {}
  int OnVideoData(uint64_t, const uint8_t* data, uint32_t length, int8_t) override {
    to_->Write(id_.load(), data, length);
    frames_.fetch_add(1);
    return 0;
  }
  void Retarget(uint32_t id) { id_.store(id); }
  int frames() const { return frames_.load(); }

 private:
  IVideoRenderManager* to_;
  std::atomic<uint32_t> id_;
  std::atomic<int> frames_{0};
};

bool HasFirstPicture(const Tile& tile, uint32_t id) {
  for (const RenderMessageObj& m : tile.messages)
    if (m == RenderMessageObj{200, kVideoRenderEventFirstPicture, id, 0}) return true;
  return false;
}

TEST_F(RenderTest, LocalAndRemoteRendersWhileFramesFlow) {
  platform::MainRunLoop loop;
  FRAMEWORKSDK::ComPtr<IVideoDevice> camera = MakeCamera();
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> preview;
  ASSERT_EQ(camera.As(IID_IVideoRenderManager, &preview), S_OK);
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> remote = MakeRemoteRenders();
  IVideoRenderManager* preview_raw = preview.Get();
  IVideoRenderManager* remote_raw = remote.Get();

  auto local = VideoRenderManagerAdaptor::initWithLookup([preview_raw] { return preview_raw; }, true, 0,
                                                         loop.GetHandle());
  auto received = VideoRenderManagerAdaptor::initWithLookup([remote_raw] { return remote_raw; }, false, 0,
                                                            loop.GetHandle());
  ASSERT_NE(local, nullptr);
  ASSERT_NE(received, nullptr);
  EXPECT_TRUE(local->bLocalVideo());
  EXPECT_FALSE(received->bLocalVideo());

  platform::ui::ParentViewRef view =
      platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateMemory(640, 360));
  auto tile_a = std::make_shared<Tile>(&loop);
  auto tile_b = std::make_shared<Tile>(&loop);
  uint32_t local_id = 0, remote_id = 0;
  ASSERT_EQ(local->addRender(view->AsHandle(), &local_id, tile_a, tile_a->Callback()), S_OK);
  ASSERT_EQ(received->addRender(view->AsHandle(), &remote_id, tile_b, tile_b->Callback()), S_OK);
  ASSERT_NE(remote_id, 0u);

  Relay relay(remote_raw, remote_id);
  ASSERT_EQ(camera->AddDataSink(&relay, 0), S_OK);
  Video_Param p = Small();
  ASSERT_EQ(camera->StartCapture(&p), S_OK);

  ASSERT_TRUE(RunUntil(loop, [&] { return HasFirstPicture(*tile_a, local_id); })) << "local preview";
  ASSERT_TRUE(RunUntil(loop, [&] { return HasFirstPicture(*tile_b, remote_id); })) << "received video";
  EXPECT_EQ(tile_a->off_main + tile_b->off_main, 0);

  // Moved while frames flow.
  EXPECT_EQ(received->setRenderPos(remote_id, RenderRectObj{10.7, 20.2, 100.5, 50.9}), S_OK);
  EXPECT_EQ(local->setRenderPos(local_id, RenderRectObj{0, 0, 320, 180}), S_OK);
  VideoRender_StateObj state;
  ASSERT_TRUE(RunUntil(loop, [&] {
    received->getState(remote_id, &state);
    return state.dwWidth == 320;
  }));
  EXPECT_EQ(state.dwHeight, 240u);

  // A second remote render takes over the stream; the first is removed.
  uint32_t second = 0;
  ASSERT_EQ(received->addRender(view->AsHandle(), &second, tile_b, tile_b->Callback()), S_OK);
  relay.Retarget(second);
  EXPECT_EQ(received->removeRender(remote_id), S_OK);
  ASSERT_TRUE(RunUntil(loop, [&] { return HasFirstPicture(*tile_b, second); }));

  // Unknown render ids: the manager's answer, a zeroed state.
  VideoRender_StateObj unknown{7, 7, 7, 7, 7};
  EXPECT_NE(received->getState(remote_id, &unknown), S_OK);
  EXPECT_EQ(unknown.dwWidth, 0u);
  EXPECT_EQ(unknown.nFrameRate, 0);

  EXPECT_EQ(camera->StopCapture(), S_OK);
  EXPECT_EQ(camera->RemoveDataSink(&relay), S_OK);
  EXPECT_EQ(received->removeRender(second), S_OK);
  EXPECT_EQ(local->removeRender(local_id), S_OK);
  EXPECT_EQ(local->pauseRender(local_id, true), 0);
}

TEST_F(RenderTest, EventsAfterDestroyReachNobodyAndCallsAfterTheMeetingAreRefused) {
  platform::MainRunLoop loop;
  FRAMEWORKSDK::ComPtr<IVideoDevice> camera = MakeCamera();
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> preview;
  ASSERT_EQ(camera.As(IID_IVideoRenderManager, &preview), S_OK);
  IVideoRenderManager* meeting = preview.Get();
  const size_t registered = VideoRenderManagerAdaptor::RegisteredCount();
  auto adaptor =
      VideoRenderManagerAdaptor::initWithLookup([&meeting] { return meeting; }, true, 0, loop.GetHandle());
  ASSERT_NE(adaptor, nullptr);
  EXPECT_EQ(VideoRenderManagerAdaptor::RegisteredCount(), registered + 1);

  auto tile = std::make_shared<Tile>(&loop);
  uint32_t id = 0;
  ASSERT_EQ(adaptor->addRender(nullptr, &id, tile, tile->Callback()), S_OK);
  Video_Param p = Small();
  ASSERT_EQ(camera->StartCapture(&p), S_OK);
  ASSERT_TRUE(RunUntil(loop, [&] { return HasFirstPicture(*tile, id); }));

  // Events go on (a paused and resumed render draws a first picture again),
  // some already on their way to the main thread when destroy comes.
  preview->PauseRender(id, 1);
  preview->PauseRender(id, 0);
  adaptor->destroy();
  EXPECT_EQ(VideoRenderManagerAdaptor::RegisteredCount(), registered);
  const size_t seen = tile->messages.size();
  preview->PauseRender(id, 1);
  preview->PauseRender(id, 0);
  RunFor(loop, std::chrono::milliseconds(300));
  EXPECT_EQ(tile->messages.size(), seen) << "nothing after destroy";
  EXPECT_EQ(adaptor->getState(id, nullptr), 0) << "a destroyed adaptor holds no manager";

  // The meeting lets the manager go under a live adaptor.
  auto second = VideoRenderManagerAdaptor::initWithLookup([&meeting] { return meeting; }, true, 0, loop.GetHandle());
  ASSERT_NE(second, nullptr);
  meeting = nullptr;
  VideoRender_StateObj state{1, 2, 3, 4, 5};
  EXPECT_EQ(second->getState(id, &state), 0);
  EXPECT_EQ(state.nFrameRate, 1) << "untouched when refused";
  EXPECT_EQ(second->setRenderPos(id, RenderRectObj{}), 0);
  uint32_t none = 0;
  EXPECT_EQ(second->addRender(nullptr, &none, tile, tile->Callback()), 0);
  EXPECT_EQ(camera->StopCapture(), S_OK);
  preview->RemoveRender(id);
}

// A render manager that keeps what it was given, to look at the records
// the adaptor builds and to raise events from threads of the test's.
class RecordingRenders : public IVideoRenderManager {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  HRESULT AddRender(void*, WBASE_NOTIFY* notify, uint32_t* id) override {
    std::lock_guard<std::mutex> hold(lock_);
    notifies_.push_back(*notify);
    *id = static_cast<uint32_t>(notifies_.size());
    return S_OK;
  }
  HRESULT SetRenderPos(uint32_t, const tagRECT* rect) override {
    last_rect = *rect;
    return S_OK;
  }
  HRESULT ShowText(uint32_t, const wchar_t* text) override {
    last_text = text;
    return S_OK;
  }
  WBASE_NOTIFY Notify(size_t i) {
    std::lock_guard<std::mutex> hold(lock_);
    return notifies_.at(i);
  }
  tagRECT last_rect{};
  std::wstring last_text;

 private:
  std::atomic<uint32_t> refs_{1};
  std::mutex lock_;
  std::vector<WBASE_NOTIFY> notifies_;
};

TEST(VideoRenderManagerAdaptor, RectanglesAndTextsAsTheManagerGetsThem) {
  platform::MainRunLoop loop;
  RecordingRenders renders;
  auto adaptor = VideoRenderManagerAdaptor::initWithLookup([&renders] { return &renders; }, false, 0,
                                                           loop.GetHandle());
  ASSERT_NE(adaptor, nullptr);
  struct Case {
    RenderRectObj rect;
    tagRECT want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{10.7, 20.2, 100.5, 50.9}, {10, 20, 111, 71}},
      {{-3.9, -0.5, 2.0, 1.0}, {-3, 0, -1, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1e12, -1e12, 1, 1}, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}},
      {{nan, 5, nan, 1}, {0, 5, 0, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adaptor->setRenderPos(1, c.rect), S_OK);
    EXPECT_EQ(renders.last_rect, c.want) << c.rect.x << "," << c.rect.y;
  }
  EXPECT_EQ(adaptor->showText(1, std::string(300, 'n')), S_OK);
  EXPECT_EQ(renders.last_text.size(), 255u);
  EXPECT_EQ(adaptor->setRawDataCallback(1, {}, nullptr), 0);
}

// Eight render threads report, as fast as they can, for sixteen adaptors
// that the main thread destroys one by one while delivering. Nothing
// reaches a tile after its adaptor's destroy; the main queue stays bounded
// (one drain per adaptor at most).
TEST(VideoRenderManagerAdaptor, EightRenderThreadsWhileAdaptorsAreDestroyed) {
  platform::MainRunLoop loop;
  RecordingRenders renders;
  constexpr int kAdaptors = 16;
  std::vector<std::unique_ptr<VideoRenderManagerAdaptor>> adaptors;
  std::vector<std::shared_ptr<Tile>> tiles;
  std::vector<WBASE_NOTIFY> notifies;
  for (int i = 0; i < kAdaptors; ++i) {
    adaptors.push_back(
        VideoRenderManagerAdaptor::initWithLookup([&renders] { return &renders; }, false, 0, loop.GetHandle()));
    tiles.push_back(std::make_shared<Tile>(&loop));
    uint32_t id = 0;
    ASSERT_EQ(adaptors.back()->addRender(nullptr, &id, tiles.back(), tiles.back()->Callback()), S_OK);
    notifies.push_back(renders.Notify(static_cast<size_t>(i)));
    EXPECT_EQ(notifies.back().nMsgId, 200u);
    EXPECT_EQ(notifies.back().nNotifyMode, WBASE_NOTIFYMODE_CALLBACK);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      uint32_t n = 0;
      while (!stop.load()) {
        const WBASE_NOTIFY& nf = notifies[(n + static_cast<uint32_t>(t)) % kAdaptors];
        EXPECT_EQ(nf.pCallback(nf.nMsgId, kVideoRenderEventFirstPicture, n % 4, 0, nf.nUserData), 1);
        ++n;
      }
    });
  }
  size_t max_queue = 0;
  for (int i = 0; i < kAdaptors; ++i) {
    ASSERT_TRUE(RunUntil(loop, [&] { return !tiles[static_cast<size_t>(i)]->messages.empty(); }));
    max_queue = std::max(max_queue, loop.PendingCount());
    adaptors[static_cast<size_t>(i)]->destroy();
    const size_t at_destroy = tiles[static_cast<size_t>(i)]->messages.size();
    RunFor(loop, std::chrono::milliseconds(5));
    EXPECT_EQ(tiles[static_cast<size_t>(i)]->messages.size(), at_destroy) << i;
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  RunFor(loop, std::chrono::milliseconds(10));
  EXPECT_LE(max_queue, static_cast<size_t>(kAdaptors));
  for (const auto& tile : tiles) EXPECT_EQ(tile->off_main, 0);
  // A report for an adaptor that never was, or a destroyed one: taken, dropped.
  EXPECT_EQ(VideoRenderManagerAdaptor::RenderMessageCallback(200, 4097, 1, 0, 0xDEAD), 1);
  EXPECT_EQ(VideoRenderManagerAdaptor::RenderMessageCallback(200, 4097, 1, 0, notifies[0].nUserData), 1);
  EXPECT_EQ(loop.PendingCount(), 0u);
}

}  // namespace
}  // namespace zvadaptors
