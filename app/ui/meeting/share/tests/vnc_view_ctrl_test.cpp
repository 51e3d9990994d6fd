#include "app/ui/meeting/share/vnc_view_ctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/meeting/share/tests/test_main_queue.h"

namespace zvmeeting {
namespace {

using share_test::TestMainQueue;
using zvadaptors::VNCViewConfigObj;
using zvadaptors::ZVSize;

// A viewer with a thread of its own while it runs: the thread reports the
// remote size to the main queue, and Stop joins it, as the real viewer's
// stop joins its thread. Stop can be held at a gate to stand for a slow
// stop. It records overlaps: a Start while a Stop has not returned.
class ThreadedViewer : public VncViewerPort {
 public:
  explicit ThreadedViewer(TestMainQueue* main) : main_(main) {}
  ~ThreadedViewer() override { Join(); }

  // Called on the test's thread. The remote size reaches the view later, as a function posted to
  // main_, and the weak delegate makes a report for a destroyed view do nothing.
  bool Start(uint64_t user, const VNCViewConfigObj& config,
             std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) override {
    if (stopping_.load() > 0) overlaps_.fetch_add(1);
    // Assigning to a std::thread that is still joinable ends the process, so the earlier thread is
    // joined first.
    Join();
    starts_.fetch_add(1);
    last_user_ = user;
    last_config_ = config;
    // Copied before the thread exists, so a test may change report_size_ afterwards without racing
    // with the report.
    const ZVSize size = report_size_;
    thread_ = std::thread([this, delegate, size] {
      main_->Post([delegate, size] {
        if (auto d = delegate.lock()) d->onVNCCallBack(size);
      });
    });
    return true;
  }
  // Runs on the stop worker. stopping_ goes up before the gate, so a Start made while the stop is
  // held there counts as an overlap; stops_ goes up only after the join.
  void Stop() override {
    stopping_.fetch_add(1);
    {
      std::unique_lock<std::mutex> hold(gate_mu_);
      gate_cv_.wait(hold, [this] { return gate_open_; });
    }
    Join();
    stops_.fetch_add(1);
    stopping_.fetch_sub(1);
  }
  bool SetConfig(const VNCViewConfigObj& config) override {
    set_configs_.push_back(config);
    return true;
  }
  // Hands back what the last Start received, not what SetConfig was given later. The view builds
  // its own copy from this, so the input flags in every later SetConfig stem from the Start
  // configuration.
  bool GetConfig(VNCViewConfigObj* config) override {
    *config = last_config_;
    return true;
  }

  void CloseGate() {
    std::lock_guard<std::mutex> hold(gate_mu_);
    gate_open_ = false;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> hold(gate_mu_);
      gate_open_ = true;
    }
    gate_cv_.notify_all();
  }

  ZVSize report_size_{1920, 1080};
  // Atomic because Stop changes them on the worker while the test's thread reads them. The plain
  // fields below are touched on the test's thread only.
  std::atomic<int> starts_{0}, stops_{0}, overlaps_{0}, stopping_{0};
  uint64_t last_user_ = 0;
  VNCViewConfigObj last_config_;
  std::vector<VNCViewConfigObj> set_configs_;

 private:
  // The lock keeps Start and Stop, on different threads, from joining the same thread at once;
  // joinable() turns a repeated call, such as the destructor's after a Stop, into a no-op.
  void Join() {
    std::lock_guard<std::mutex> hold(join_mu_);
    if (thread_.joinable()) thread_.join();
  }
  TestMainQueue* main_;
  std::mutex join_mu_;
  std::thread thread_;
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool gate_open_ = true;
};

// Keeps the calls in order and the configuration of each kind of call, so a test can check both
// the sequence and that Start and SetConfig got equal values.
class RecordingHost : public VncHostPort {
 public:
  bool Start(const zvadaptors::VncHostConfigObj& config) override {
    calls.push_back("start");
    started = config;
    return true;
  }
  void SetConfig(const zvadaptors::VncHostConfigObj& config) override {
    calls.push_back("set");
    set = config;
  }
  void Stop() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
  zvadaptors::VncHostConfigObj started, set;
};

class VncViewCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer_ = std::make_shared<ThreadedViewer>(&main_);
    host_ = std::make_shared<RecordingHost>();
    view_ = Make();
  }
  // The gate opens first: a stop still held there would block the worker and the wait below would
  // time out. Dropping view_ may queue one more stop, so the marker is posted after it.
  void TearDown() override {
    viewer_->OpenGate();
    view_.reset();
    // Stops still queued finish before the viewer goes.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // The flag is set and the notification sent under the lock, so the waiter cannot leave and
    // destroy cv before notify_all has returned.
    worker_.Post([&] {
      std::lock_guard<std::mutex> hold(mu);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> hold(mu);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return done; }));
  }
  // A second call gives another view on the same viewer, host and queues. The insets and frames
  // expected below derive from these sizes, 800x600 visible and 800x640 at the bottom.
  std::shared_ptr<DVNZVViewVNCCtrl> Make() {
    DVNZVViewVNCCtrl::Deps deps;
    deps.viewer = viewer_;
    deps.host = host_;
    deps.post_main = main_.Poster();
    deps.stop_queue = &worker_;
    auto view = DVNZVViewVNCCtrl::Create(std::move(deps));
    view->setVisibleSize({800, 600});
    view->setBottomSize({800, 640});
    return view;
  }
  // Views `user` and waits for the first size report.
  void ViewAndWaitForSize(uint64_t user) {
    // scaleEnabled drops to false when a start is asked for and turns true only once a size has
    // been accepted, so it marks the whole round trip through the viewer's thread.
    view_->OnUserVNCState(user, 2);
    ASSERT_TRUE(main_.RunUntil([&] { return view_->look().scaleEnabled; }));
  }

  // Declared first and so destroyed last: the viewer holds a plain pointer to it and its thread
  // posts to it.
  TestMainQueue main_;
  SerialWorker worker_{"vnc-stop-test"};
  std::shared_ptr<ThreadedViewer> viewer_;
  std::shared_ptr<RecordingHost> host_;
  std::shared_ptr<DVNZVViewVNCCtrl> view_;
};

// Checks the state Create leaves behind, before any participant's state has arrived.
TEST_F(VncViewCtrlTest, StartsAsADesktopItemFittingTheView) {
  EXPECT_EQ(view_->itemType, 1);
  EXPECT_EQ(view_->scale(), kScaleAuto);
  EXPECT_EQ(view_->getVNCHostUserID(), 0u);
  EXPECT_FALSE(view_->look().scaleEnabled);
}

// The share tab is a viewer only: no keys, pointer or clipboard leave it,
// from the first picture on and through every zoom after it (each zoom lays
// out a fresh configuration, which must not turn input on).
TEST_F(VncViewCtrlTest, ViewerNeverSendsInputAndDrawsIntoTheVisibleArea) {
  ViewAndWaitForSize(7);
  EXPECT_EQ(viewer_->last_user_, 7u);
  const VNCViewConfigObj& c = viewer_->last_config_;
  EXPECT_FALSE(c.bSendKeyboardEvent || c.bSendPointerEvent || c.bSendClipboard || c.bEnableMouseAutoScroll);
  EXPECT_EQ(c.nZoomPercent, 0);
  EXPECT_EQ(c.rcView, (zvadaptors::ZVRect{0, 0, 800, 600}));
  for (int64_t tag : {int64_t{200}, int64_t{50}, kScaleAuto}) {
    // The first report has already sent one configuration, so the count must grow before back()
    // can be taken as this zoom's.
    const size_t before = viewer_->set_configs_.size();
    view_->whenMenuChange(tag);
    ASSERT_GT(viewer_->set_configs_.size(), before) << "zoom " << tag;
    const VNCViewConfigObj& z = viewer_->set_configs_.back();
    EXPECT_FALSE(z.bSendKeyboardEvent || z.bSendPointerEvent || z.bSendClipboard || z.bEnableMouseAutoScroll)
        << "zoom " << tag;
  }
}

// The report may be posted at any moment after the start, but it is not run before RunUntil, so
// the menu choice surely comes first. It is then laid out with the recorded 200: 1920x1080 becomes
// 3840x2160.
TEST_F(VncViewCtrlTest, ZoomMenuWaitsForTheFirstSizeAndIgnoresARepeat) {
  view_->OnUserVNCState(7, 2);
  EXPECT_FALSE(view_->look().scaleEnabled);
  // A menu choice before any size only records the choice.
  view_->whenMenuChange(200);
  EXPECT_EQ(view_->look().imageSize, (VncSize{}));
  ASSERT_TRUE(main_.RunUntil([&] { return view_->look().scaleEnabled; }));
  EXPECT_EQ(view_->look().imageSize, (VncSize{3840, 2160}));
  const size_t configs = viewer_->set_configs_.size();
  // Calls the delegate directly; the size equals the known one and the menu is enabled, so the
  // view returns before any layout.
  view_->onVNCCallBack({1920, 1080});
  EXPECT_EQ(viewer_->set_configs_.size(), configs) << "a repeat of the known size lays nothing out";
  // After a restart the same size enables the menu and lays out again.
  view_->restartVncView();
  // A restart keeps the known size but clears scaleEnabled, which is what lets an equal size
  // through again.
  EXPECT_FALSE(view_->look().scaleEnabled);
  ASSERT_TRUE(main_.RunUntil([&] { return view_->look().scaleEnabled; }));
  EXPECT_GT(viewer_->set_configs_.size(), configs);
}

// With a 400x300 remote in an 800x600 area, 50 % gives 200x150 and insets (800-200)/2 = 300 and
// (600-150)/2 = 225. At 25 % the height is 75 and the inset 262.5 is rounded down to 262.
TEST_F(VncViewCtrlTest, ZoomChoicesLayTheImageOutAndTellTheViewer) {
  viewer_->report_size_ = {400, 300};
  ViewAndWaitForSize(7);
  struct Case {
    int64_t tag;
    VncSize image;
    VncInsets insets;
  } cases[] = {
      {200, {800, 600}, {0, 0, false, false}},
      {50, {200, 150}, {300, 225, false, false}},
      {25, {100, 75}, {350, 262, false, false}},
      {150, {600, 450}, {100, 75, false, false}},
      {kScaleAuto, {800, 600}, {0, 0, false, false}},
  };
  for (const Case& c : cases) {
    view_->whenMenuChange(c.tag);
    EXPECT_EQ(view_->look().imageSize, c.image) << c.tag;
    EXPECT_EQ(view_->look().insets, c.insets) << c.tag;
    ASSERT_FALSE(viewer_->set_configs_.empty());
    EXPECT_EQ(viewer_->set_configs_.back().rcView, (zvadaptors::ZVRect{0, 0, c.image.width, c.image.height}));
    EXPECT_EQ(view_->scale(), c.tag);
  }
  // 200 % of a 1080p desktop does not fit: both scrollers.
  viewer_->report_size_ = {1920, 1080};
  // Delivered by hand, as the viewer reports its size only once per Start.
  view_->onVNCCallBack({1920, 1080});
  view_->whenMenuChange(200);
  EXPECT_EQ(view_->look().insets, (VncInsets{0, 0, true, true}));
  view_->whenMenuChange(kScaleAuto);
  EXPECT_EQ(view_->look().insets, (VncInsets{0, 0, false, false}));
}

// The size 0x0 is dropped silently and the other two fail the usable-size check; either way the
// known size and the enabled menu stay. A tag that is not on the menu leaves the zoom as it was.
TEST_F(VncViewCtrlTest, BadSizesAndMenuTagsAreRefused) {
  ViewAndWaitForSize(7);
  const VncSize known = view_->realSize();
  for (ZVSize bad : {ZVSize{0, 0}, ZVSize{65535, 65535}, ZVSize{0, 1080}}) {
    view_->onVNCCallBack(bad);
    EXPECT_EQ(view_->realSize(), known);
    EXPECT_TRUE(view_->look().scaleEnabled);
  }
  view_->whenMenuChange(33);
  EXPECT_EQ(view_->scale(), kScaleAuto);
}

// A state of 0 counts only for the participant being viewed: 8 is not, 7 is.
TEST_F(VncViewCtrlTest, StateZeroOfAnotherUserChangesNothing) {
  ViewAndWaitForSize(7);
  view_->OnUserVNCState(8, 0);
  EXPECT_EQ(view_->getVNCHostUserID(), 7u);
  EXPECT_TRUE(view_->viewerRunning());
  view_->OnUserVNCState(7, 0);
  EXPECT_EQ(view_->getVNCHostUserID(), 0u);
  EXPECT_FALSE(view_->viewerRunning());
  // stops_ rises on the worker, and the completion posted after it wakes RunUntil to look again.
  EXPECT_TRUE(main_.RunUntil([&] { return viewer_->stops_.load() == 1; }));
}

// The old fault: the stop ran on a background queue and cleared the
// user, size and configuration afterwards, wiping a viewer restarted in
// the meantime. Now they are cleared before the stop, and the new start
// waits for the stop.
TEST_F(VncViewCtrlTest, AViewerRestartedDuringASlowStopKeepsItsState) {
  ViewAndWaitForSize(7);
  viewer_->CloseGate();
  view_->OnUserVNCState(7, 0);
  EXPECT_EQ(view_->getVNCHostUserID(), 0u) << "cleared at once, on the main thread";
  EXPECT_FALSE(view_->viewConfig().has_value());
  view_->OnUserVNCState(9, 2);
  EXPECT_EQ(viewer_->starts_.load(), 1) << "no start while the stop runs";
  viewer_->OpenGate();
  // The configuration is filled by the size report, not by the start, so the wait goes on until
  // the menu is enabled.
  ASSERT_TRUE(main_.RunUntil([&] { return viewer_->starts_.load() == 2 && view_->look().scaleEnabled; }));
  EXPECT_EQ(view_->getVNCHostUserID(), 9u);
  EXPECT_EQ(viewer_->last_user_, 9u);
  EXPECT_TRUE(view_->viewConfig().has_value());
  EXPECT_EQ(viewer_->overlaps_.load(), 0);
}

// The closed gate keeps the worker inside Stop, so a stopVncView that waited for it would never
// return here. The count stays at 1 until the completion runs on main_.
TEST_F(VncViewCtrlTest, ASlowStopDoesNotHoldTheMainThread) {
  ViewAndWaitForSize(7);
  viewer_->CloseGate();
  const auto before = std::chrono::steady_clock::now();
  view_->stopVncView();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(50));
  EXPECT_EQ(view_->stopsInFlight(), 1);
  viewer_->OpenGate();
  EXPECT_TRUE(main_.RunUntil([&] { return view_->stopsInFlight() == 0; }));
}

// The gate affects Stop only, so the first start goes through. Starting 8 queues the one stop and
// marks a start as pending; the second call clears that mark and queues nothing, as no viewer is
// running by then.
TEST_F(VncViewCtrlTest, AStopDuringStartIsDefined) {
  viewer_->CloseGate();
  ViewAndWaitForSize(7);
  view_->OnUserVNCState(8, 2);  // stops 7 first; the start of 8 waits
  view_->stopVncView();         // and is then called off
  viewer_->OpenGate();
  ASSERT_TRUE(main_.RunUntil([&] { return view_->stopsInFlight() == 0; }));
  main_.Drain();
  EXPECT_EQ(viewer_->starts_.load(), 1);
  EXPECT_FALSE(view_->viewerRunning());
  EXPECT_EQ(view_->getVNCHostUserID(), 0u);
}

// The local user's id 3 is set, so closing goes through stopVncView, but with no viewer running
// nothing is stopped and the host sees no "stop". The second view covers the case with a running
// viewer.
TEST_F(VncViewCtrlTest, ClosingTheTabStopsTheViewerButNotTheHost) {
  view_->UserVNCState(3, 2);
  view_->onItemClosed();
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"start", "set"}));
  auto other = Make();
  view_ = other;
  ViewAndWaitForSize(7);
  view_->onItemClosed();
  EXPECT_FALSE(view_->viewerRunning());
  EXPECT_TRUE(main_.RunUntil([&] { return viewer_->stops_.load() == 1; }));
}

TEST_F(VncViewCtrlTest, HostStartsWithItsConfigurationAndShowsThePlaceholder) {
  view_->UserVNCState(3, 2);
  EXPECT_EQ(view_->getVNCHostUserID(), 3u);
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"start", "set"}));
  const auto& c = host_->started;
  EXPECT_TRUE(c.bAcceptKeyboardEvent && c.bAcceptPointerEvent && c.bAcceptClipboard);
  EXPECT_FALSE(c.bSendClipboard || c.bDisableLocalInputs || c.bUseMirrorDriver || c.bRemoveWallpaper);
  EXPECT_TRUE(c.bUseCaptureBlt && c.bUseCopyRect && c.bPollConsoleWindows && c.bSupportsLocalCursor &&
              c.bSupportsDesktopResize);
  EXPECT_EQ(host_->set, host_->started);
  EXPECT_TRUE(view_->look().hostPictureShown);
  EXPECT_EQ(view_->look().scrollBackground, DVNZVViewVNCCtrl::kHostBackground);
  view_->UserVNCState(3, 0);
  EXPECT_EQ(host_->calls.back(), "stop");
  EXPECT_FALSE(view_->look().hostPictureShown);
  EXPECT_EQ(view_->look().scrollBackground, 0x3A6EA5u);
  EXPECT_FALSE(view_->hostConfig().has_value());
  // Stopping the host leaves the user id in place.
  EXPECT_EQ(view_->getVNCHostUserID(), 3u);
}

// The setters only store sizes; viewDidResize applies them. The text frame follows the bottom
// region, (1000-140)/2 = 430 and 740/2-150 = 220, while the fitted image takes the visible
// 1000x700.
TEST_F(VncViewCtrlTest, ResizeMovesThePlaceholderAndRelaysTheImage) {
  viewer_->report_size_ = {400, 300};
  ViewAndWaitForSize(7);
  view_->setVisibleSize({1000, 700});
  view_->setBottomSize({1000, 740});
  view_->viewDidResize();
  EXPECT_EQ(view_->look().hostTextFrame, (VncFrame{430, 220, 140, 30}));
  EXPECT_EQ(view_->look().hostImageFrame, (VncFrame{0, 0, 1000, 740}));
  EXPECT_EQ(view_->look().imageSize, (VncSize{1000, 700}));
}

// The queued stop owns the viewer but holds the view weakly. The destructor finds no running
// viewer and adds no second stop, hence exactly one.
TEST_F(VncViewCtrlTest, AViewGoneWhileItsStopRunsIsNotTouched) {
  ViewAndWaitForSize(7);
  viewer_->CloseGate();
  view_->stopVncView();
  view_.reset();
  viewer_->OpenGate();
  EXPECT_TRUE(main_.RunUntil([&] { return viewer_->stops_.load() == 1; }));
  main_.Drain();
}

// Stop and restart, each time waiting for nothing: stops queue behind one
// another, starts wait for them, and no Start ever overlaps a Stop.
TEST_F(VncViewCtrlTest, ThousandStopsAndRestarts) {
  ViewAndWaitForSize(7);
  // Users run from 7 to 11, never 0, so there is always someone to view. Requests made while a
  // stop is in flight collapse into one pending start.
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) {
      view_->stopVncView();
      view_->OnUserVNCState(7 + (i % 5), 2);
    } else {
      view_->restartVncView();
    }
    // Runs the completions that have arrived without waiting for the rest, so the next request
    // meets a stop in varying stages.
    main_.Drain();
  }
  ASSERT_TRUE(main_.RunUntil([&] { return view_->stopsInFlight() == 0 && view_->viewerRunning(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(main_.RunUntil([&] { return view_->look().scaleEnabled; }));
  EXPECT_EQ(viewer_->overlaps_.load(), 0);
  // A stop is queued only for a running viewer, and each stop ends one start; the viewer still
  // running at the end is the one extra.
  EXPECT_EQ(viewer_->starts_.load(), viewer_->stops_.load() + 1);
  EXPECT_NE(view_->getVNCHostUserID(), 0u);
}

}  // namespace
}  // namespace zvmeeting
