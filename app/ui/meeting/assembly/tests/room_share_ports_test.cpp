// The desktop-share view over the room's viewer adaptor: the view stops its
// viewer from its background stop queue, and the adaptor's stop must still
// run on the main thread (the adaptor's thread check reports any other).
// The room's viewer reports from a thread of its own and its stop joins
// that thread, as the core's viewer does; the main thread is a private run
// loop the test turns.
#include "app/ui/meeting/assembly/room_share_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "app/ui/meeting/share/serial_worker.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"
#include "app/ui/meeting/videowall/tests/wall_fixture.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"

namespace zvframe {
namespace {

std::atomic<int> g_offThread{0};
void CountOffThread(const char*) { g_offThread.fetch_add(1); }

// A viewer whose thread keeps reporting a size until it is stopped.
class ReportingViewer : public IVncViewMP {
 public:
  explicit ReportingViewer(const WBASE_NOTIFY& notify) : notify_(notify) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(lock_);
      while (!stop_) {
        hold.unlock();
        notify_.pCallback(notify_.nMsgId, 0, (640 << 16) | 480, zvadaptors::VncViewMPAdaptor::kEventSizeChanged,
                          notify_.nUserData);
        hold.lock();
        wake_.wait_for(hold, std::chrono::milliseconds(2), [this] { return stop_; });
      }
    });
  }
  ~ReportingViewer() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return static_cast<HRESULT>(0x80004002);
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, WBASE_NOTIFY*) override { return 0; }
  HRESULT StartView(const _GUID*, uint32_t, uint32_t, uint32_t, uint16_t, const char*, const VNCViewConfig_S*) override {
    return 0;
  }
  HRESULT GetConfig(VNCViewConfig_S*) override { return 0; }
  HRESULT SetConfig(const VNCViewConfig_S*) override { return 0; }
  HRESULT StopView() override { return 0; }

 private:
  WBASE_NOTIFY notify_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The room: one viewer at a time; the threads its starts and stops ran on.
class Room : public zvadaptors::VncShareRoom {
 public:
  IVncHostMP* StartVncHost(const VNCHostConfig&) override { return nullptr; }
  void StopVncHost() override {}
  IVncViewMP* StartVncViewEx(uint32_t user, const VNCViewConfig_S&, const WBASE_NOTIFY& notify) override {
    StopVncView();
    std::lock_guard<std::mutex> hold(lock_);
    viewer_ = std::make_shared<ReportingViewer>(notify);
    users.push_back(user);
    return viewer_.get();
  }
  void StopVncView() override {
    std::function<void()> rest = DetachVncView();
    if (rest) rest();
  }
  // The room forgets the viewer where it is asked to (recorded); the rest
  // joins the viewer's thread, after `stopTakes` when the viewer is slow to
  // end.
  std::function<void()> DetachVncView() override {
    std::shared_ptr<ReportingViewer> gone;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!viewer_) return {};
      gone = std::move(viewer_);
      stopThreads.push_back(std::this_thread::get_id());
    }
    return [this, gone, takes = stopTakes.load()]() mutable {
      if (takes.count() > 0) std::this_thread::sleep_for(takes);
      gone.reset();  // joins the reporting thread
      stopsEnded.fetch_add(1);
    };
  }
  IVncHostMP* CurrentVncHost() override { return nullptr; }
  IVncViewMP* CurrentVncView() override {
    std::lock_guard<std::mutex> hold(lock_);
    return viewer_.get();
  }
  size_t Stops() {
    std::lock_guard<std::mutex> hold(lock_);
    return stopThreads.size();
  }

  std::vector<uint32_t> users;
  std::vector<std::thread::id> stopThreads;
  std::atomic<std::chrono::milliseconds> stopTakes{std::chrono::milliseconds(0)};
  std::atomic<int> stopsEnded{0};

 private:
  std::mutex lock_;
  std::shared_ptr<ReportingViewer> viewer_;
};

class RoomViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_offThread.store(0);
    previous_ = meetingcore::SetThreadCheckFailureHandler(&CountOffThread);
  }
  void TearDown() override { meetingcore::SetThreadCheckFailureHandler(previous_); }

  std::shared_ptr<zvmeeting::DVNZVViewVNCCtrl> MakeView(zvmeeting::SerialWorker* queue) {
    zvmeeting::DVNZVViewVNCCtrl::Deps deps;
    deps.viewer = viewer_;
    deps.post_main = [handle = loop_.GetHandle()](std::function<void()> work) { handle.Post(std::move(work)); };
    deps.stop_queue = queue;
    auto view = zvmeeting::DVNZVViewVNCCtrl::Create(std::move(deps));
    view->initData();
    return view;
  }
  template <typename Done>
  bool Turn(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(std::chrono::milliseconds(20));
    }
    return true;
  }

  meetingcore::ThreadCheckFailureHandler previous_ = nullptr;
  platform::MainRunLoop loop_;
  Room room_;
  std::shared_ptr<RoomVncViewer> viewer_ = std::make_shared<RoomVncViewer>(&room_, loop_.GetHandle());
};

TEST_F(RoomViewerTest, TheViewsStopsRunOnTheMainThreadAndAStartWaitsForTheStopBeforeIt) {
  zvmeeting::SerialWorker queue("test-vnc-stop");
  auto view = MakeView(&queue);
  view->OnUserVNCState(7, 2);
  ASSERT_EQ(room_.users, std::vector<uint32_t>{7});
  // Another sharer takes over: the first viewer stops (from the queue, run
  // on the main thread), then the second starts.
  view->OnUserVNCState(8, 2);
  ASSERT_TRUE(Turn([&] { return room_.users.size() == 2; })) << room_.Stops();
  EXPECT_EQ(room_.users.back(), 8u);
  EXPECT_EQ(room_.Stops(), 1u);
  // The sharer ends: the viewer stops.
  view->OnUserVNCState(8, 0);
  ASSERT_TRUE(Turn([&] { return room_.Stops() == 2; }));
  for (std::thread::id id : room_.stopThreads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(g_offThread.load(), 0) << "the viewer adaptor was used off the main thread";
  EXPECT_EQ(room_.CurrentVncView(), nullptr);
}

TEST_F(RoomViewerTest, ASlowStopLeavesTheMainThreadAnswering) {
  // The viewer takes 2 s to end. While it ends, every task posted to the
  // main thread runs long before the stop is over (a stop on the main
  // thread would hold it the whole 2 s; the bound leaves room for a loaded
  // machine's scheduling, the wait itself is printed); the next start
  // waits for the stop.
  room_.stopTakes = std::chrono::milliseconds(2000);
  zvmeeting::SerialWorker queue("test-vnc-stop");
  auto view = MakeView(&queue);
  view->OnUserVNCState(7, 2);
  ASSERT_NE(room_.CurrentVncView(), nullptr);
  const auto began = std::chrono::steady_clock::now();
  view->OnUserVNCState(8, 2);  // the first viewer stops, then the second starts
  std::chrono::steady_clock::duration longest{};
  while (room_.users.size() < 2 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
    const auto posted = std::chrono::steady_clock::now();
    bool ran = false;
    loop_.GetHandle().Post([&ran] { ran = true; });
    while (!ran) loop_.RunOnce(std::chrono::milliseconds(20));
    longest = std::max(longest, std::chrono::steady_clock::now() - posted);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(room_.users, (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(room_.stopsEnded.load(), 1) << "the second viewer started before the first had ended";
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(longest, std::chrono::milliseconds(500))
      << "the main thread was held " << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  EXPECT_EQ(room_.stopThreads.front(), std::this_thread::get_id()) << "the room's bookkeeping ran off the main thread";
  EXPECT_EQ(g_offThread.load(), 0);
  std::printf("longest main-thread wait during a 2-s stop: %.1f ms\n",
              std::chrono::duration<double, std::milli>(longest).count());
  room_.stopTakes = std::chrono::milliseconds(0);
  view->OnUserVNCState(8, 0);
  ASSERT_TRUE(Turn([&] { return room_.stopsEnded.load() == 2; }));
}

TEST_F(RoomViewerTest, AViewDroppedWhileViewingStopsItsViewerOnTheMainThread) {
  zvmeeting::SerialWorker queue("test-vnc-stop");
  auto view = MakeView(&queue);
  view->OnUserVNCState(7, 2);
  ASSERT_NE(room_.CurrentVncView(), nullptr);
  view.reset();
  ASSERT_TRUE(Turn([&] { return room_.Stops() == 1; }));
  EXPECT_EQ(room_.stopThreads.front(), std::this_thread::get_id());
  EXPECT_EQ(g_offThread.load(), 0);
}

TEST_F(RoomViewerTest, AStopTheMainThreadCannotTakeReturnsInsteadOfHanging) {
  // The main thread joins the stop queue while a stop waits for it: the
  // wait is cancelled and the queue ends; the room keeps the viewer.
  ASSERT_TRUE(viewer_->Start(7, zvadaptors::VNCViewConfigObj{}, {}));
  {
    platform::MainRunLoop::ScopedCancelWaits no_waits(loop_);
    zvmeeting::SerialWorker queue("test-vnc-stop");
    queue.Post([viewer = viewer_] { viewer->Stop(); });
  }  // joins the queue
  EXPECT_EQ(room_.Stops(), 0u);
  EXPECT_EQ(g_offThread.load(), 0);
  // On the main thread the stop runs at once.
  viewer_->Stop();
  EXPECT_EQ(room_.Stops(), 1u);
}

// ---------------------------------------------------------------- media tile

// The media-share tile over a meeting in memory whose renders are real frame
// sinks: what it receives, what it shows, and its widget's lifetime.
class RoomMediaTileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto directory = std::make_unique<videowall_test::MemoryDirectory>();
    auto media = std::make_unique<videowall_test::SinkMedia>();
    directory_ = directory.get();
    media_ = media.get();
    directory_->Add(1, "me");
    // carol's record names a camera with the shared video's id: a tile
    // that wrote its reception into the camera records would mark it.
    directory_->Add(7, "carol").channels.push_back({240, 2, 0});
    tile_ = std::make_unique<RoomMediaTile>(std::move(directory), std::move(media), nullptr, loop_.GetHandle());
  }
  void RunPosted() {
    while (loop_.RunOnce(std::chrono::milliseconds(0)) > 0) {
    }
  }

  platform::MainRunLoop loop_;
  videowall_test::MemoryDirectory* directory_ = nullptr;
  videowall_test::SinkMedia* media_ = nullptr;
  std::unique_ptr<RoomMediaTile> tile_;
};

TEST_F(RoomMediaTileTest, ReceivesTheSharedVideoAndShowsItWithoutNameStatisticsOrBar) {
  QWidget tab;
  tab.resize(320, 180);
  tile_->view()->setParent(&tab);
  tile_->view()->setGeometry(tab.rect());
  tile_->view()->show();
  tile_->setUserVideo(7, 240);
  tile_->startVideo();
  ASSERT_EQ(media_->renders.size(), 1u);
  const auto& [render, drawn] = *media_->renders.begin();
  EXPECT_FALSE(drawn.local);
  EXPECT_EQ(drawn.mediaID, 240u);
  EXPECT_EQ(media_->calls, std::vector<std::string>{"start 7/240 r" + std::to_string(render)});
  // The first picture ends the loading: the tile shows it, and nothing else.
  media_->Draw(render, 10, 200, 30, 32, 18);
  RunPosted();
  const zvvideowall::VideoItemDisplay& shown = tile_->tile().display();
  EXPECT_TRUE(shown.video);
  EXPECT_FALSE(shown.userName);
  EXPECT_FALSE(shown.videoInfo);
  EXPECT_FALSE(shown.functionArea);
  tab.show();
  tile_->view()->repaint();
  const QImage picture = tile_->view()->grab().toImage();
  const QColor middle = picture.pixelColor(160, 90);
  EXPECT_TRUE(std::abs(middle.red() - 10) <= 2 && std::abs(middle.green() - 200) <= 2 && std::abs(middle.blue() - 30) <= 2)
      << middle.name().toStdString();
  // The camera records of the sharer stay as they were.
  EXPECT_EQ(directory_->Recv(7, 240), 0);

  tile_->stopVideo();
  EXPECT_EQ(media_->calls.back(), "stop 7/240");
  EXPECT_TRUE(media_->renders.empty());
  // The tab's view deletes the tile's widget; the tile then goes quietly.
  QPointer<QWidget> widget = tile_->view();
  delete widget.data();
  EXPECT_EQ(tile_->view(), nullptr);
  tile_.reset();
}

TEST_F(RoomMediaTileTest, ASharerTheMeetingDoesNotKnowIsNotReceived) {
  tile_->setUserVideo(9, 240);
  tile_->startVideo();
  EXPECT_TRUE(media_->renders.empty());
  EXPECT_TRUE(media_->calls.empty()) << ::testing::PrintToString(media_->calls);
}

TEST_F(RoomMediaTileTest, TheTileTakesItsWidgetAlongWhenItGoesFirst) {
  QWidget tab;
  QPointer<QWidget> widget = tile_->view();
  widget->setParent(&tab);
  tile_.reset();
  EXPECT_TRUE(widget.isNull());
  EXPECT_TRUE(tab.findChildren<QWidget*>().empty());
}

}  // namespace
}  // namespace zvframe
