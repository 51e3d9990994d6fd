// ConfRecorderAdaptor: how the meeting window records the meeting to a
// local file. It starts, pauses, resumes and stops the core's recorder,
// shows the elapsed time once a second in the recording tool item's time
// field ("00:00:01" after the first second), restarts the recorder at every
// second full hour (so no file grows past two hours), and restarts it once
// after the displays were reconfigured while a recording runs.
//
//   ConfRecorderAdaptor& rec = ConfRecorderAdaptor::instance();
//   rec.setTimerLabel(label);            // held weakly
//   if (rec.startRecord() == 1) ...      // the ticks then update the label
//   rec.stopRecord();
//
// The elapsed time is read from a monotonic clock (a seam for tests) minus
// the time spent paused, so a late or missed tick never skews it and a
// resume never moves it. A start the recorder refuses leaves the adaptor
// idle. Display changes may be reported from any thread; they are brought
// to the main thread and act once the displays have been quiet for
// kDisplaySettle: one restart however many changes came together.
// watchDisplay starts the X watcher that reports them (the process's
// adaptor watches $DISPLAY).
//
// Ownership: borrows the recorder and the configuration; owns its ticker
// thread, which only posts to the main loop and is joined by stopRecord
// and the destructor. Threads: main thread only (debug builds check it),
// except onDisplayReconfigured.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "platform/main_run_loop.h"

class IConfRecorder;
class IConfConfig;

namespace zvadaptors {

class DisplayChangeWatcher;

// The recording tool item's time field.
class RecordTimeLabel {
 public:
  virtual ~RecordTimeLabel() = default;
  virtual void setTimeText(const std::string& text) = 0;
};

class ConfRecorderAdaptor {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::seconds kRestartEvery{2 * 3600};
  static constexpr std::chrono::milliseconds kDisplaySettle{500};
  // The recorder's answer for a recording that started.
  static constexpr int32_t kStarted = 1;

  // `clock` empty: the steady clock. `tick` zero: no ticker thread (the
  // caller calls timeAction itself, as tests do).
  ConfRecorderAdaptor(IConfRecorder* recorder, IConfConfig* config, platform::MainRunLoop::Handle main,
                      Clock clock = {}, std::chrono::milliseconds tick = std::chrono::seconds(1));
  ~ConfRecorderAdaptor();
  ConfRecorderAdaptor(const ConfRecorderAdaptor&) = delete;
  ConfRecorderAdaptor& operator=(const ConfRecorderAdaptor&) = delete;

  // The process's adaptor over the meeting data container's recorder,
  // made on first use (main thread).
  static ConfRecorderAdaptor& instance();

  // Keeps the field and writes the current time into it at once.
  void setTimerLabel(std::weak_ptr<RecordTimeLabel> label);
  // 0 at once while recording. Else the recorder's answer: 1 recording
  // (ticks start), anything else a failure that leaves the adaptor idle.
  int32_t startRecord();
  // Stops ticking, zeroes the time, shows it and stops the recorder (also
  // when nothing was recording).
  void stopRecord();
  void pauseRecord();
  void restoreRecord();
  // Where recordings are written (the configured record folder); empty
  // without a configuration.
  std::string recordFilePath();
  // The once-a-second step: the two-hour restart, a settled display
  // change's restart, and the time written into the field.
  void timeAction();
  // The displays were reconfigured. Any thread.
  void onDisplayReconfigured();
  // Reports the X screen's size and layout changes on `display` (empty:
  // $DISPLAY) to onDisplayReconfigured from now on; false, and nothing
  // watched, without an X display with RandR.
  bool watchDisplay(const std::string& display);

  bool isRecording() const;
  bool isPause() const;
  // "hh:mm:ss" of the elapsed recording time.
  std::string timeText() const;
  // How many restarts (two-hour and display) have been made.
  int restartCount() const;

 private:
  struct Ticker;
  std::chrono::steady_clock::time_point Now() const;
  int64_t ElapsedSeconds() const;
  void ShowTime();
  void Restart(const char* why);
  void StopTicker();

  IConfRecorder* m_pRecorder;
  IConfConfig* m_pConfig;
  platform::MainRunLoop::Handle m_Main;
  Clock m_Clock;
  std::chrono::milliseconds m_Tick;

  bool m_bRecording = false;
  bool m_bPause = false;
  std::chrono::steady_clock::time_point m_Start{};
  std::chrono::steady_clock::duration m_Paused{};
  std::chrono::steady_clock::time_point m_PauseBegan{};
  int64_t m_nPeriodsDone = 0;  // two-hour restarts of this recording
  bool m_bDisplayChanged = false;
  std::chrono::steady_clock::time_point m_DisplayChangedAt{};
  int m_nRestarts = 0;
  std::weak_ptr<RecordTimeLabel> m_Label;
  std::unique_ptr<Ticker> m_pTicker;
  std::unique_ptr<DisplayChangeWatcher> m_pDisplayWatcher;
  // Posted ticks and display reports hold this weakly.
  std::shared_ptr<ConfRecorderAdaptor*> m_pSelf;
  meetingcore::ThreadChecker m_Thread;
};

// "hh:mm:ss" of `seconds` (hours not capped at 24).
std::string RecordTimeText(int64_t seconds);

}  // namespace zvadaptors
