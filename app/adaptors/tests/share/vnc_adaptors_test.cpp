// Desktop sharing as the share view drives it: the configuration objects
// and their records, the host adaptor over a room that runs one host, and
// the viewer adaptor over a viewer whose thread reports while it is being
// stopped: sizes reach the delegate on the main thread as w, h from
// w * 65536 + h, reports of stopped viewers and odd codes are dropped, and
// a stop never waits on a report that waits on it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/adaptors/share/vnc_host_adaptor.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"
#include "app/adaptors/tests/main_loop_fixture.h"
#include "app/models/tests/log_capture.h"

namespace {

using zvadaptors::VncHostAdaptor;
using zvadaptors::VncHostConfigObj;
using zvadaptors::VNCViewConfigObj;
using zvadaptors::VncViewMPAdaptor;
using zvadaptors::ZVRect;
using zvadaptors::ZVSize;

class FakeHost : public IVncHostMP {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, WBASE_NOTIFY*, IMultiAVMP*, IAudioDevice*) override { return 0; }
  HRESULT StartHost(const _GUID*, uint32_t, uint32_t, uint16_t, const char*, const VNCHostConfig*) override {
    return 0;
  }
  HRESULT StartHostZosp(const VNCHostConfig*) override { return 0; }
  HRESULT SetConfig(const VNCHostConfig* config) override {
    if (config == nullptr) return E_POINTER;
    stored = *config;
    return 0;
  }
  HRESULT GetConfig(VNCHostConfig* config) override {
    *config = stored;
    return 0;
  }
  HRESULT SetAudioVolume(int32_t) override { return 0; }
  HRESULT GetAudioVolume(int32_t*) override { return 0; }
  HRESULT StopHost() override { return 0; }
  HRESULT WriteRawH264(const uint8_t*, uint32_t) override { return 0; }
  HRESULT WriteRawPcm(const uint8_t*, uint32_t) override { return 0; }
  VNCHostConfig stored{};
};

// A viewer whose thread reports the given events over and over until it
// is stopped; stopping joins that thread, as the real viewer's stop does.
class FakeViewer : public IVncViewMP {
 public:
  struct Event {
    uint32_t code;
    int64_t second;
  };
  FakeViewer(const WBASE_NOTIFY& notify, std::vector<Event> events, bool repeat)
      : notify_(notify), events_(std::move(events)) {
    thread_ = std::thread([this, repeat] {
      do {
        for (const Event& e : events_) {
          if (stop_.load()) return;
          notify_.pCallback(notify_.nMsgId, 0, e.second, e.code, notify_.nUserData);
          sent_.fetch_add(1);
        }
        if (repeat) std::this_thread::yield();
      } while (repeat && !stop_.load());
    });
  }
  ~FakeViewer() override { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  void WaitSent(uint64_t n) {
    while (sent_.load() < n && !stop_.load()) std::this_thread::yield();
  }
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, WBASE_NOTIFY*) override { return 0; }
  HRESULT StartView(const _GUID*, uint32_t, uint32_t, uint32_t, uint16_t, const char*,
                    const VNCViewConfig_S*) override {
    return 0;
  }
  HRESULT GetConfig(VNCViewConfig_S* config) override {
    *config = stored;
    return 0;
  }
  HRESULT SetConfig(const VNCViewConfig_S* config) override {
    stored = *config;
    return 0;
  }
  HRESULT StopView() override {
    Stop();
    return 0;
  }
  VNCViewConfig_S stored{};

 private:
  WBASE_NOTIFY notify_;
  std::vector<Event> events_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

class FakeRoom : public zvadaptors::VncShareRoom {
 public:
  IVncHostMP* StartVncHost(const VNCHostConfig& config) override {
    StopVncHost();
    host_ = std::make_unique<FakeHost>();
    host_->stored = config;
    ++host_starts;
    return host_.get();
  }
  void StopVncHost() override {
    if (host_) ++host_stops;
    host_.reset();
  }
  IVncViewMP* StartVncViewEx(uint32_t user, const VNCViewConfig_S& config, const WBASE_NOTIFY& notify) override {
    StopVncView();
    last_user = user;
    last_notify = notify;
    if (refuse_view) return nullptr;
    viewer_ = std::make_unique<FakeViewer>(notify, events, repeat);
    viewer_->stored = config;
    return viewer_.get();
  }
  void StopVncView() override {
    if (viewer_) ++view_stops;
    viewer_.reset();  // joins the reporting thread
  }
  IVncHostMP* CurrentVncHost() override { return host_.get(); }
  IVncViewMP* CurrentVncView() override { return viewer_.get(); }
  FakeViewer* viewer() { return viewer_.get(); }

  std::vector<FakeViewer::Event> events;
  bool repeat = false;
  bool refuse_view = false;
  uint32_t last_user = 0;
  WBASE_NOTIFY last_notify{};
  int host_starts = 0, host_stops = 0, view_stops = 0;

 private:
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<FakeViewer> viewer_;
};

class SizeDelegate : public zvadaptors::VNCViewDelegate {
 public:
  void onVNCCallBack(ZVSize size) override {
    std::lock_guard<std::mutex> hold(mutex);
    sizes.push_back(size);
    threads.push_back(std::this_thread::get_id());
  }
  void onVNCNeedReset(bool need) override {
    std::lock_guard<std::mutex> hold(mutex);
    resets.push_back(need);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return sizes.size();
  }
  std::vector<bool> Resets() {
    std::lock_guard<std::mutex> hold(mutex);
    return resets;
  }
  std::mutex mutex;
  std::vector<ZVSize> sizes;
  std::vector<bool> resets;
  std::vector<std::thread::id> threads;
};

int64_t Packed(int w, int h) { return static_cast<int64_t>(w) * 65536 + h; }

TEST(VncConfigObjs, RectanglesRoundTripAndCutTowardZero) {
  struct Case {
    ZVRect rect;
    int32_t left, top, right, bottom;
  } cases[] = {
      {{10, 20, 300, 200}, 10, 20, 310, 220},
      {{-5.5, 0.9, 10.2, 1.2}, -5, 0, 4, 2},  // 4.7 and 2.1 cut toward zero
      {{0, 0, 1e12, -1e12}, 0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    VNCViewConfigObj obj;
    obj.rcView = c.rect;
    VNCViewConfig_S record{};
    ASSERT_TRUE(zvadaptors::OCTOCPP(&obj, &record));
    EXPECT_EQ(record.nLeft, c.left);
    EXPECT_EQ(record.nTop, c.top);
    EXPECT_EQ(record.nRight, c.right);
    EXPECT_EQ(record.nBottom, c.bottom);
  }
  // Record to object: a width that does not fit 32 bits stays whole.
  const ZVRect wide = zvadaptors::RectFromRecord(std::numeric_limits<int32_t>::min(), 0,
                                                 std::numeric_limits<int32_t>::max(), 10);
  EXPECT_EQ(wide.width, 4294967295.0);
}

TEST(VncConfigObjs, HostFieldsAndUnmirroredFieldsZero) {
  VncHostConfigObj obj;
  obj.nShareMode = 3;
  obj.rcShare = {16, 8, 640, 480};
  obj.dwSharedProcessID = 0x1'0000'0007;  // cut to 32 bits on the way in
  obj.bSendClipboard = true;
  obj.bUseMirrorDriver = true;
  obj.nQualityBias = 1;
  VNCHostConfig record;  // defaults carry ones: every field must be written
  ASSERT_TRUE(zvadaptors::OCTOCPP(&obj, &record));
  EXPECT_EQ(record.dwSharedProcessID, 7u);
  EXPECT_EQ(record.bAcceptKeyboardEvent, 0);
  EXPECT_EQ(record.bShareSound, 0);
  EXPECT_EQ(record.pCallback, nullptr);
  EXPECT_EQ(record.rcShare[2], 656);
  record.dwSharedProcessID = 0xFFFFFFFFu;
  VncHostConfigObj back;
  ASSERT_TRUE(zvadaptors::CPPTOOC(&record, &back));
  EXPECT_EQ(back.dwSharedProcessID, 0xFFFFFFFFll);  // zero-extended
  back.dwSharedProcessID = obj.dwSharedProcessID;
  EXPECT_EQ(back, obj);
  EXPECT_FALSE(zvadaptors::OCTOCPP(static_cast<const VncHostConfigObj*>(nullptr), &record));
  EXPECT_FALSE(zvadaptors::CPPTOOC(&record, static_cast<VncHostConfigObj*>(nullptr)));
}

TEST(VncHostAdaptor, StartsConfiguresAndRefusesAfterTheHostEnded) {
  FakeRoom room;
  VncHostAdaptor host(&room);
  VncHostConfigObj config;
  EXPECT_EQ(host.startVncHost(nullptr), 0);
  EXPECT_EQ(room.host_starts, 0);
  host.stopVncHost();  // nothing running: the room is not asked
  EXPECT_EQ(room.host_stops, 0);

  config.nQualityBias = 1;
  ASSERT_EQ(host.startVncHost(&config), 1);
  config.bSendClipboard = true;
  EXPECT_EQ(host.setConfig(&config), 0);
  VncHostConfigObj read;
  ASSERT_TRUE(host.getConfig(&read));
  EXPECT_TRUE(read.bSendClipboard);
  EXPECT_EQ(read.nQualityBias, 1);

  // The meeting ended: the room released the host behind the adaptor.
  zvmodels::testing::LogCapture log;
  room.StopVncHost();
  const int stops = room.host_stops;
  EXPECT_EQ(host.setConfig(&config), 0);
  EXPECT_FALSE(host.getConfig(&read));
  host.stopVncHost();
  EXPECT_EQ(room.host_stops, stops);
  EXPECT_TRUE(log.Contains("sharing host has ended"));
}

class VncViewTest : public ::testing::Test {
 protected:
  VncViewTest() : viewer_(&room_, loop_.Handle()) {}
  zvadaptors::testing::TestMainLoop loop_;
  FakeRoom room_;
  std::shared_ptr<SizeDelegate> delegate_ = std::make_shared<SizeDelegate>();
  VncViewMPAdaptor viewer_;
};

TEST_F(VncViewTest, SizeReportsReachTheDelegateOnTheMainThread) {
  room_.events = {{VncViewMPAdaptor::kEventLoggedIn, 0},
                  {VncViewMPAdaptor::kEventReconnecting, 0},
                  {VncViewMPAdaptor::kEventSizeChanged, Packed(800, 600)},
                  {VncViewMPAdaptor::kEventSizeChanged, 0}};
  VNCViewConfigObj config;
  config.nZoomPercent = 100;
  ASSERT_EQ(viewer_.startView(0x1234, &config, delegate_), 1);
  EXPECT_EQ(room_.last_user, 0x1234u);
  EXPECT_EQ(room_.last_notify.nMsgId, VncViewMPAdaptor::kViewNotifyMsg);
  ASSERT_TRUE(loop_.RunUntil([&] { return delegate_->Count() == 1; }));
  room_.viewer()->Stop();
  loop_.Flush();
  ASSERT_EQ(delegate_->Count(), 1u);
  EXPECT_EQ(delegate_->sizes[0].width, 800);
  EXPECT_EQ(delegate_->sizes[0].height, 600);
  EXPECT_EQ(delegate_->threads[0], std::this_thread::get_id());
  // The last report (code 5, no size) cleared the reset the reconnection
  // set; the delegate was told both, in order.
  EXPECT_FALSE(viewer_.isNeedResetVnc());
  EXPECT_EQ(delegate_->Resets(), (std::vector<bool>{true, false, false}));
}

TEST_F(VncViewTest, ReconnectionSetsResetAndItsSecondValueIsNoSize) {
  // The viewer passes its own data with the reconnection report.
  room_.events = {{VncViewMPAdaptor::kEventReconnecting, Packed(1920, 1080)}};
  VNCViewConfigObj config;
  ASSERT_EQ(viewer_.startView(7, &config, delegate_), 1);
  ASSERT_TRUE(loop_.RunUntil([&] { return viewer_.isNeedResetVnc(); }));
  room_.viewer()->Stop();
  loop_.Flush();
  EXPECT_EQ(delegate_->Count(), 0u);
  ASSERT_FALSE(delegate_->Resets().empty());
  EXPECT_TRUE(delegate_->Resets().front()) << "the delegate's owner restarts the view";
}

TEST(VncViewNotify, OtherMessagesAndCodesAreDroppedWithoutTouchingAnything) {
  struct Case {
    uint32_t msg, code;
    int expected;
  } cases[] = {
      {206, 5, 0}, {207, 0, 0}, {207, 7, 0}, {207, 0xFFFFFFFFu, 0},
      {207, 1, 1}, {207, 2, 1}, {207, 3, 1},  // taken, nothing to do
      {207, 5, 0},                            // unknown token: nobody to tell
  };
  for (const Case& c : cases)
    EXPECT_EQ(VncViewMPAdaptor::VncViewNotifyCallBack(c.msg, 0, Packed(1, 1), c.code, 999999999), c.expected)
        << c.msg << " " << c.code;
}

TEST_F(VncViewTest, OnVncNotifyCallBackTakesExactlyTwoNumbers) {
  VNCViewConfigObj config;
  viewer_.startView(1, &config, delegate_);
  viewer_.onVncNotifyCallBack({800});
  viewer_.onVncNotifyCallBack({800, 600, 1});
  viewer_.onVncNotifyCallBack({});
  EXPECT_EQ(delegate_->Count(), 0u);
  viewer_.onVncNotifyCallBack({800, 600});
  EXPECT_EQ(delegate_->Count(), 1u);
  delegate_.reset();  // a delegate that went away is skipped
  viewer_.onVncNotifyCallBack({800, 600});
}

TEST_F(VncViewTest, GetConfigKeepsZoomAndEndedViewerIsRefused) {
  VNCViewConfigObj config;
  config.rcView = {0, 0, 320, 240};
  config.nZoomPercent = 150;
  ASSERT_EQ(viewer_.startView(1, &config, delegate_), 1);
  VNCViewConfigObj read;
  read.nZoomPercent = 42;
  ASSERT_TRUE(viewer_.getConfig(&read));
  EXPECT_EQ(read.nZoomPercent, 42);
  EXPECT_EQ(read.rcView, config.rcView);
  EXPECT_EQ(viewer_.setConfig(&config), 0);

  room_.StopVncView();  // the meeting ended
  const int stops = room_.view_stops;
  EXPECT_EQ(viewer_.setConfig(&config), 0);
  EXPECT_FALSE(viewer_.getConfig(&read));
  EXPECT_EQ(viewer_.stopView(), 0);
  EXPECT_EQ(room_.view_stops, stops);
}

TEST_F(VncViewTest, RefusedStartsKeepTheDelegateAndCreateNothing) {
  EXPECT_EQ(viewer_.startView(1, nullptr, delegate_), 0);
  room_.refuse_view = true;
  VNCViewConfigObj config;
  EXPECT_EQ(viewer_.startView(1, &config, delegate_), 0);
  EXPECT_EQ(viewer_.startView(uint64_t{1} << 32, &config, delegate_), 0);
  EXPECT_EQ(viewer_.vncViewMP(), nullptr);
  viewer_.onVncNotifyCallBack({3, 4});
  EXPECT_EQ(delegate_->Count(), 1u);
}

// The viewer reports every code, bad ones included, while the view is
// stopped and started again: a stop joins the reporting thread with no
// lock of the adaptor's held, and nothing of a stopped viewer reaches the
// delegate afterwards.
TEST_F(VncViewTest, StopWhileTheViewerReportsThousandTimes) {
  room_.repeat = true;
  for (uint32_t code = 0; code <= 7; ++code) room_.events.push_back({code, Packed(640 + code, 480)});
  VNCViewConfigObj config;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(viewer_.startView(1, &config, delegate_), 1);
    room_.viewer()->WaitSent(8);
    if (i % 2 == 0) loop_.Loop().RunOnce();  // deliver some while running
    viewer_.stopView();
    const size_t seen = delegate_->Count();
    loop_.Flush();  // reports posted before the stop are dropped
    ASSERT_EQ(delegate_->Count(), seen) << i;
  }
  EXPECT_GT(delegate_->Count(), 0u);
  for (const ZVSize& s : delegate_->sizes) EXPECT_EQ(s.width, 645);  // only code 5's size
}

// Eight viewer threads report while the adaptor that they report to is
// destroyed; their later reports find no adaptor.
TEST(VncViewNotify, ReportsFromEightThreadsWhileTheAdaptorGoesAway) {
  zvadaptors::testing::TestMainLoop loop;
  FakeRoom room;
  auto delegate = std::make_shared<SizeDelegate>();
  auto viewer = std::make_unique<VncViewMPAdaptor>(&room, loop.Handle());
  VNCViewConfigObj config;
  ASSERT_EQ(viewer->startView(1, &config, delegate), 1);
  const WBASE_NOTIFY notify = room.last_notify;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      started.fetch_add(1);
      while (!stop.load()) notify.pCallback(notify.nMsgId, 0, Packed(100, 100), 5, notify.nUserData);
    });
  }
  while (started.load() < 8) std::this_thread::yield();
  loop.RunUntil([&] { return delegate->Count() > 0; });
  viewer.reset();  // without stopView: its reports must go nowhere
  loop.Flush();
  const size_t seen = delegate->Count();
  EXPECT_EQ(notify.pCallback(notify.nMsgId, 0, Packed(100, 100), 5, notify.nUserData), 0);
  stop.store(true);
  for (std::thread& t : threads) t.join();
  loop.Flush();
  EXPECT_EQ(delegate->Count(), seen);
  room.StopVncView();
}

}  // namespace
