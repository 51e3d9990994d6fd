// Local recording as the meeting window drives it: the time text on a
// clock the test moves, the restart at every second full hour, pause and
// resume that never move the count, a refused start that leaves the
// adaptor idle, one settled restart for a burst of display changes
// reported from another thread, and the real ticker reaching the label on
// the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/adaptors/tests/main_loop_fixture.h"
#include "app/models/tests/log_capture.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"

namespace {

using namespace std::chrono_literals;
using zvadaptors::ConfRecorderAdaptor;

class CountingRecorder : public IConfRecorder {
 public:
  int StartRecord() override {
    ++starts;
    return start_result;
  }
  void StopRecord() override { ++stops; }
  void PauseRecord() override { ++pauses; }
  void RestoreRecord() override { ++restores; }
  int GetRecordState() override { return 0; }
  void OnWndStateChanged() override {}
  void OnChatMsg(uint32_t, uint32_t, uint32_t, const std::string&) override {}
  void OnRecvMedia(uint32_t, uint8_t, uint8_t, bool, uint32_t) override {}
  std::string GetRecordFilePath() override { return {}; }
  uint32_t GetRecordSeconds() override { return 0; }
  void SelectPlayDataSource(bool) override {}

  int start_result = 1;
  int starts = 0, stops = 0, pauses = 0, restores = 0;
};

class Label : public zvadaptors::RecordTimeLabel {
 public:
  void setTimeText(const std::string& text) override {
    texts.push_back(text);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
};

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest()
      : adaptor_(&recorder_, nullptr, loop_.Handle(), [this] { return now_; }, std::chrono::milliseconds(0)) {
    adaptor_.setTimerLabel(label_);
  }
  void Advance(std::chrono::steady_clock::duration d) { now_ += d; }
  // Moves the clock to `seconds` after the start and ticks once.
  void TickAt(int64_t seconds) {
    now_ = start_ + std::chrono::seconds(seconds);
    adaptor_.timeAction();
  }
  std::string Shown() const { return label_->texts.empty() ? "" : label_->texts.back(); }

  zvadaptors::testing::TestMainLoop loop_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::time_point{} + 1000h;
  std::chrono::steady_clock::time_point now_ = start_;
  CountingRecorder recorder_;
  std::shared_ptr<Label> label_ = std::make_shared<Label>();
  ConfRecorderAdaptor adaptor_;
};

TEST(RecordTimeText, Formats) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"}, {1, "00:00:01"}, {59, "00:00:59"}, {60, "00:01:00"}, {3599, "00:59:59"},
               {3600, "01:00:00"}, {7200, "02:00:00"}, {360000, "100:00:00"}, {-1, "00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(zvadaptors::RecordTimeText(c.seconds), c.text) << c.seconds;
}

TEST_F(RecorderTest, TimeTextAndTheTwoHourRestart) {
  EXPECT_EQ(Shown(), "00:00:00");  // written when the label was handed over
  ASSERT_EQ(adaptor_.startRecord(), 1);
  EXPECT_EQ(adaptor_.startRecord(), 0);  // already recording: nothing changes
  EXPECT_EQ(recorder_.starts, 1);
  struct Step {
    int64_t at;
    const char* shown;
    int restarts;
  } steps[] = {{1, "00:00:01", 0},    {59, "00:00:59", 0},     {60, "00:01:00", 0},     {3599, "00:59:59", 0},
               {3600, "01:00:00", 0}, {7199, "01:59:59", 0},   {7200, "02:00:00", 1},   {7201, "02:00:01", 1},
               {10800, "03:00:00", 1}, {14399, "03:59:59", 1}, {14405, "04:00:05", 2}};  // a late tick still restarts
  for (const Step& s : steps) {
    TickAt(s.at);
    EXPECT_EQ(Shown(), s.shown) << s.at;
    EXPECT_EQ(adaptor_.restartCount(), s.restarts) << s.at;
  }
  EXPECT_EQ(recorder_.starts, 3);
  EXPECT_EQ(recorder_.stops, 2);
  EXPECT_TRUE(adaptor_.isRecording());
}

TEST_F(RecorderTest, PauseAndRestoreNeverMoveTheCount) {
  ASSERT_EQ(adaptor_.startRecord(), 1);
  TickAt(60);
  adaptor_.pauseRecord();
  EXPECT_TRUE(adaptor_.isPause());
  TickAt(90);
  EXPECT_EQ(Shown(), "00:01:00");
  adaptor_.restoreRecord();
  EXPECT_EQ(adaptor_.timeText(), "00:01:00");
  TickAt(91);
  EXPECT_EQ(Shown(), "00:01:01");
  for (const std::string& text : label_->texts) EXPECT_EQ(text.find('-'), std::string::npos) << text;
  EXPECT_EQ(recorder_.pauses, 1);
  EXPECT_EQ(recorder_.restores, 1);
  // A second restore, or one while idle, changes nothing of the count.
  adaptor_.restoreRecord();
  EXPECT_EQ(adaptor_.timeText(), "00:01:01");
}

TEST_F(RecorderTest, StopWhilePausedLeavesIdleAndZero) {
  ASSERT_EQ(adaptor_.startRecord(), 1);
  TickAt(10);
  adaptor_.pauseRecord();
  adaptor_.stopRecord();
  EXPECT_FALSE(adaptor_.isRecording());
  EXPECT_FALSE(adaptor_.isPause());
  EXPECT_EQ(Shown(), "00:00:00");
  EXPECT_EQ(recorder_.stops, 1);
  // A new recording counts from zero.
  start_ = now_;
  ASSERT_EQ(adaptor_.startRecord(), 1);
  TickAt(1);
  EXPECT_EQ(Shown(), "00:00:01");
}

TEST_F(RecorderTest, RefusedStartLeavesTheAdaptorIdle) {
  zvmodels::testing::LogCapture log;
  for (int refusal : {0, 255}) {
    recorder_.start_result = refusal;
    EXPECT_EQ(adaptor_.startRecord(), refusal);
    EXPECT_FALSE(adaptor_.isRecording());
    TickAt(5);
    EXPECT_EQ(Shown(), "00:00:00");
  }
  EXPECT_TRUE(log.Contains("refused"));
  recorder_.start_result = 1;
  start_ = now_;
  EXPECT_EQ(adaptor_.startRecord(), 1);  // a later start is not taken for "already recording"
}

TEST_F(RecorderTest, RestartThatFailsEndsTheRecording) {
  ASSERT_EQ(adaptor_.startRecord(), 1);
  recorder_.start_result = 0;
  TickAt(7200);
  EXPECT_FALSE(adaptor_.isRecording());
  EXPECT_EQ(Shown(), "00:00:00");
}

TEST_F(RecorderTest, DisplayChangesFromAnotherThreadRestartOnceWhenSettled) {
  // Idle: changes are ignored.
  std::thread([&] { adaptor_.onDisplayReconfigured(); }).join();
  loop_.Flush();
  TickAt(1);
  EXPECT_EQ(adaptor_.restartCount(), 0);

  start_ = now_;
  ASSERT_EQ(adaptor_.startRecord(), 1);
  TickAt(30);
  std::thread([&] {
    for (int i = 0; i < 4; ++i) adaptor_.onDisplayReconfigured();
  }).join();
  loop_.Flush();
  adaptor_.timeAction();  // still settling: no restart yet
  EXPECT_EQ(adaptor_.restartCount(), 0);
  Advance(ConfRecorderAdaptor::kDisplaySettle);
  adaptor_.timeAction();
  EXPECT_EQ(adaptor_.restartCount(), 1);
  EXPECT_EQ(recorder_.starts, 2);
  EXPECT_EQ(Shown(), "00:00:00");  // the new recording counts from zero
  Advance(5s);
  adaptor_.timeAction();
  EXPECT_EQ(adaptor_.restartCount(), 1);
  EXPECT_EQ(Shown(), "00:00:05");
}

TEST(RecorderTicker, TicksReachTheLabelOnTheMainThreadAndStopJoins) {
  zvadaptors::testing::TestMainLoop loop;
  CountingRecorder recorder;
  auto label = std::make_shared<Label>();
  auto adaptor = std::make_unique<ConfRecorderAdaptor>(&recorder, nullptr, loop.Handle(),
                                                       ConfRecorderAdaptor::Clock{}, std::chrono::milliseconds(5));
  adaptor->setTimerLabel(label);
  ASSERT_EQ(adaptor->startRecord(), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return label->texts.size() >= 4; }));
  for (std::thread::id id : label->threads) EXPECT_EQ(id, std::this_thread::get_id());
  adaptor->stopRecord();
  const size_t shown = label->texts.size();
  loop.Flush();  // ticks posted before the stop only repaint the zero time
  for (size_t i = shown; i < label->texts.size(); ++i) EXPECT_EQ(label->texts[i], "00:00:00");
  // Destroyed while recording: the ticker is joined, queued ticks find nothing.
  ASSERT_EQ(adaptor->startRecord(), 1);
  adaptor.reset();
  loop.Flush();
}

}  // namespace
