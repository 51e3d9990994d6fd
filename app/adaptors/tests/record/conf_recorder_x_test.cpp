// Local recording through the adaptor over the real recorder on a private
// X server: the screen really captured into MP4 files that an independent
// reader (ffprobe) opens, pause and resume with the time text on a clock
// the test moves, and the display watcher: a real screen size change made
// with xrandr restarts the recording once, into a new file of the new
// size; a burst of changes restarts it once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"
#include "Client/public_zodivi/ZODivi/WRecord/tests/media_probe.h"
#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/adaptors/record/display_change_watcher.h"
#include "app/adaptors/tests/main_loop_fixture.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"
#include "platform/screen/tests/xvfb_server.h"
#include "platform/screen_info.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zvadaptors::ConfRecorderAdaptor;
using zvadaptors::DisplayChangeWatcher;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Runs xrandr on the session's display; true when it exited with 0.
bool Xrandr(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/usr/bin/xrandr"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The screen as 320 x 240 (a mode Xvfb's only output does not list until
// it is added) or back to its own size.
bool SetSmallScreen() {
  Xrandr({"--newmode", "zv320", "6.00", "320", "336", "368", "400", "240", "243", "247", "250"});  // may exist
  return Xrandr({"--addmode", "screen", "zv320"}) && Xrandr({"--output", "screen", "--mode", "zv320"});
}
bool SetFullScreen() {
  return Xrandr({"--output", "screen", "--mode", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
}

// What the meeting gives the recording, with the real screen recorder and
// no audio device: the screen alone.
class Host : public IConfRecorderHost {
 public:
  explicit Host(std::string folder) : folder_(std::move(folder)) {}
  bool ReadRecordParam(RecordParam& p) override {
    p.nRecordType = confrecord::kRecordTypeMP4;
    p.nRecordQuality = 2;
    p.nRecordRect = confrecord::kRecordRectScreen;
    p.strRecordPath = folder_;
    return true;
  }
  IAudioDevice* GetAudioDevice() override { return nullptr; }
  IRecordMediaTransport* GetMediaTransport() override { return nullptr; }
  uint32_t GetLocalUserID() override { return 1001; }
  HRESULT CreateScreenRecorder(IScreenRecorder** out) override {
    auto* made = new wrecordfile::CScreenRecorder(nullptr, nullptr);
    return made->NonDelegatingQueryInterface(IID_IScreenRecorder, reinterpret_cast<void**>(out));
  }
  HRESULT CreateAudioGroup(IAudioGroup** out) override {
    *out = nullptr;
    return static_cast<HRESULT>(0x80004005u);
  }
  void GetScreenSize(int* width, int* height) override {
    const platform::ScreenSize size = platform::MainScreenSize();
    *width = size.width;
    *height = size.height;
  }

 private:
  std::string folder_;
};

// Between a size change and the restart the capture still asks for the old
// rectangle, which the smaller screen refuses with an X error; Xlib's
// default handler would end the process. The application's toolkit keeps
// its own handler; the test keeps one that only counts.
std::atomic<int> g_x_errors{0};
int CountXError(Display*, XErrorEvent*) {
  g_x_errors.fetch_add(1);
  return 0;
}

class Label : public zvadaptors::RecordTimeLabel {
 public:
  void setTimeText(const std::string& text) override { texts.push_back(text); }
  std::string last() const { return texts.empty() ? "" : texts.back(); }
  std::vector<std::string> texts;
};

class RecorderOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) GTEST_SKIP() << "no Xvfb";
    old_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server_.Name(), 1);
    old_handler_ = XSetErrorHandler(&CountXError);
    testing_x::PatternPainter(server_.Name()).Paint(kWidth, kHeight, 0);
    host_ = std::make_unique<Host>(dir_.path());
    ASSERT_TRUE(recorder_.Init(host_.get()));
  }
  void TearDown() override {
    adaptor_.reset();
    recorder_.Release();
    if (server_.Ok()) XSetErrorHandler(old_handler_);
    if (old_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", old_display_.c_str(), 1);
    }
  }
  // The adaptor on the real recorder, ticking every 100 ms; its time comes
  // from `clock`.
  void MakeAdaptor(ConfRecorderAdaptor::Clock clock) {
    adaptor_ = std::make_unique<ConfRecorderAdaptor>(&recorder_, nullptr, loop_.Handle(), std::move(clock), 100ms);
    adaptor_->setTimerLabel(label_);
  }
  // Runs the main loop (its ticks wake it) until the recorder counts
  // `seconds` of recording.
  bool RecordFor(uint32_t seconds) {
    return loop_.RunUntil([&] { return recorder_.GetRecordSeconds() >= seconds; }, 30s);
  }

  testing_x::XvfbServer server_{kWidth, kHeight};
  std::string old_display_;
  XErrorHandler old_handler_ = nullptr;
  record_test::TempDir dir_;
  std::unique_ptr<Host> host_;
  CConfRecorder recorder_;
  zvadaptors::testing::TestMainLoop loop_;
  std::shared_ptr<Label> label_ = std::make_shared<Label>();
  std::unique_ptr<ConfRecorderAdaptor> adaptor_;
};

// The file's video stream as ffprobe reads it; nothing without one.
std::optional<record_test::StreamInfo> Video(const std::string& path) {
  for (const auto& s : record_test::ProbeStreams(path))
    if (s.codec_type == "video") return s;
  return std::nullopt;
}

// The size of the file's video stream, as ffprobe reads it.
std::string VideoSize(const std::string& path) {
  std::string size = record_test::Ffprobe(
      "-v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0", path);
  while (!size.empty() && (size.back() == '\n' || size.back() == '\r')) size.pop_back();
  return size;
}

TEST_F(RecorderOnX, StartPauseRestoreStopMakeARealFile) {
  const auto start = std::chrono::steady_clock::time_point{} + 1000h;
  std::atomic<int64_t> offset_s{0};
  MakeAdaptor([&] { return start + std::chrono::seconds(offset_s.load()); });

  ASSERT_EQ(adaptor_->startRecord(), ConfRecorderAdaptor::kStarted);
  EXPECT_EQ(recorder_.GetRecordState(), confrecord::kRecording);
  const std::string path = recorder_.GetRecordFilePath();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(RecordFor(1));

  // The text follows the test's clock, not the real one.
  offset_s = 59;
  adaptor_->timeAction();
  EXPECT_EQ(label_->last(), "00:00:59");
  offset_s = 60;
  adaptor_->pauseRecord();
  EXPECT_EQ(recorder_.GetRecordState(), confrecord::kRecordPaused);
  const uint32_t paused_at = recorder_.GetRecordSeconds();
  offset_s = 90;
  adaptor_->timeAction();
  EXPECT_EQ(label_->last(), "00:01:00");
  adaptor_->restoreRecord();
  EXPECT_EQ(recorder_.GetRecordState(), confrecord::kRecording);
  EXPECT_EQ(adaptor_->timeText(), "00:01:00");
  offset_s = 91;
  adaptor_->timeAction();
  EXPECT_EQ(label_->last(), "00:01:01");
  ASSERT_TRUE(RecordFor(paused_at + 1));

  // 30 s of the clock were paused.
  offset_s = 3599 + 30;
  adaptor_->timeAction();
  EXPECT_EQ(label_->last(), "00:59:59");
  EXPECT_EQ(adaptor_->restartCount(), 0);

  adaptor_->stopRecord();
  EXPECT_EQ(recorder_.GetRecordState(), confrecord::kRecordIdle);
  EXPECT_EQ(label_->last(), "00:00:00");
  for (const std::string& text : label_->texts) EXPECT_EQ(text.find('-'), std::string::npos) << text;

  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::optional<record_test::StreamInfo> video = Video(path);
  ASSERT_TRUE(video.has_value()) << path;
  EXPECT_GT(video->frames, 0);
  EXPECT_GE(video->duration, 1.0);
  EXPECT_EQ(VideoSize(path), "640x480");
}

// The two-hour restart on the real recorder: the counted time crosses two
// hours, the recorder stops and starts again into a second file, and both
// are whole files.
TEST_F(RecorderOnX, TwoHoursMakeASecondFile) {
  const auto start = std::chrono::steady_clock::time_point{} + 1000h;
  std::atomic<int64_t> offset_s{0};
  MakeAdaptor([&] { return start + std::chrono::seconds(offset_s.load()); });
  ASSERT_EQ(adaptor_->startRecord(), ConfRecorderAdaptor::kStarted);
  const std::string first = recorder_.GetRecordFilePath();
  ASSERT_TRUE(RecordFor(1));
  offset_s = 7200;
  adaptor_->timeAction();
  EXPECT_EQ(label_->last(), "02:00:00");
  EXPECT_EQ(adaptor_->restartCount(), 1);
  EXPECT_EQ(recorder_.GetRecordState(), confrecord::kRecording);
  const std::string second = recorder_.GetRecordFilePath();
  EXPECT_NE(second, first);
  ASSERT_TRUE(RecordFor(1));
  adaptor_->stopRecord();
  for (const std::string& path : {first, second}) {
    const std::optional<record_test::StreamInfo> video = Video(path);
    ASSERT_TRUE(video.has_value()) << path;
    EXPECT_GT(video->frames, 0) << path;
  }
}

// A real size change while recording: the watcher reports it, the adaptor
// restarts once after the displays settled, and the new file has the new
// size. A burst of changes gives one restart.
TEST_F(RecorderOnX, ScreenSizeChangeRestartsIntoAFileOfTheNewSize) {
  MakeAdaptor([] { return std::chrono::steady_clock::now(); });
  ASSERT_TRUE(adaptor_->watchDisplay(server_.Name()));
  ASSERT_EQ(adaptor_->startRecord(), ConfRecorderAdaptor::kStarted);
  const std::string first = recorder_.GetRecordFilePath();
  ASSERT_TRUE(RecordFor(1));

  ASSERT_TRUE(SetSmallScreen());
  ASSERT_TRUE(loop_.RunUntil([&] { return adaptor_->restartCount() >= 1; }, 20s));
  const std::string second = recorder_.GetRecordFilePath();
  EXPECT_NE(second, first);
  EXPECT_TRUE(adaptor_->isRecording());
  ASSERT_TRUE(RecordFor(1));

  // Three changes in a row: one more restart, after the last.
  ASSERT_TRUE(SetFullScreen());
  ASSERT_TRUE(SetSmallScreen());
  ASSERT_TRUE(SetFullScreen());
  ASSERT_TRUE(loop_.RunUntil([&] { return adaptor_->restartCount() >= 2; }, 20s));
  const std::string third = recorder_.GetRecordFilePath();
  // Longer than both settling times: no further restart comes.
  loop_.RunUntil([] { return false; }, DisplayChangeWatcher::kSettle + ConfRecorderAdaptor::kDisplaySettle + 1s);
  EXPECT_EQ(adaptor_->restartCount(), 2);
  ASSERT_TRUE(RecordFor(1));
  adaptor_->stopRecord();

  EXPECT_EQ(VideoSize(first), "640x480");
  EXPECT_EQ(VideoSize(second), "320x240");
  EXPECT_EQ(VideoSize(third), "640x480");
}

// The watcher alone, on a display of its own.
class WatcherOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) GTEST_SKIP() << "no Xvfb";
    old_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server_.Name(), 1);
  }
  void TearDown() override {
    if (old_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", old_display_.c_str(), 1);
    }
  }
  testing_x::XvfbServer server_{kWidth, kHeight};
  std::string old_display_;
  zvadaptors::testing::TestMainLoop loop_;
};

TEST_F(WatcherOnX, ABurstOfChangesIsOneNoticeOnTheMainThread) {
  std::vector<std::thread::id> calls;
  // The settle time is long enough that a loaded machine's pauses between
  // the burst's three changes still fall inside it.
  DisplayChangeWatcher watcher(server_.Name(), loop_.Handle(), [&] { calls.push_back(std::this_thread::get_id()); },
                               3s);
  ASSERT_TRUE(watcher.Ok());
  ASSERT_TRUE(SetSmallScreen());
  ASSERT_TRUE(SetFullScreen());
  ASSERT_TRUE(SetSmallScreen());
  ASSERT_TRUE(loop_.RunUntil([&] { return !calls.empty(); }, 20s));
  loop_.RunUntil([] { return false; }, 1200ms);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::this_thread::get_id());
  // A later change is a new notice.
  ASSERT_TRUE(SetFullScreen());
  EXPECT_TRUE(loop_.RunUntil([&] { return calls.size() == 2; }, 20s));
}

TEST_F(WatcherOnX, GoneWhileSettlingItCallsNothing) {
  bool called = false;
  auto watcher = std::make_unique<DisplayChangeWatcher>(server_.Name(), loop_.Handle(), [&] { called = true; }, 200ms);
  ASSERT_TRUE(watcher->Ok());
  ASSERT_TRUE(SetSmallScreen());
  watcher.reset();  // bounded: the thread is woken, not waited out
  loop_.RunUntil([] { return false; }, 600ms);
  EXPECT_FALSE(called);
}

TEST(DisplayChangeWatcher, WithoutADisplayNothingIsWatched) {
  zvadaptors::testing::TestMainLoop loop;
  // A display number no server listens on.
  DisplayChangeWatcher watcher(":999", loop.Handle(), [] {});
  EXPECT_FALSE(watcher.Ok());
}

}  // namespace
