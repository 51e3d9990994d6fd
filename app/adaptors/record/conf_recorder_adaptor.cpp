/*
 * Drives the core's recorder and keeps its own account of recorded time beside it. A ticker thread
 * posts timeAction to the main loop, where display changes also arrive, so the recording state is
 * touched on one thread and needs no lock. Each tick first handles a settled display change, then
 * the periodic restart, then refreshes the label. Elapsed time is computed from the start, the
 * summed pauses and the clock, and ticks add nothing to it. Posted work reaches the adaptor
 * through a weak handle and does nothing once the adaptor is gone.
 */
#include "app/adaptors/record/conf_recorder_adaptor.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "app/adaptors/record/display_change_watcher.h"
#include "app/models/models_log.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

std::string RecordTimeText(int64_t seconds) {
  // 3661 gives 01:01:01 and 360000 gives 100:00:00; a negative count shows as zero.
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Nudges the main thread once a period; the time itself comes from the
// clock, so the ticker's accuracy does not matter.
struct ConfRecorderAdaptor::Ticker {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  Ticker(std::chrono::milliseconds period, platform::MainRunLoop::Handle main,
         std::weak_ptr<ConfRecorderAdaptor*> adaptor) {
    // Started in the body, after the mutex, condition and flag exist, because the thread uses them
    // at once.
    thread = std::thread([this, period, main = std::move(main), adaptor = std::move(adaptor)] {
      std::unique_lock<std::mutex> hold(mutex);
      // The predicate form ignores spurious wakeups: a timeout with stop unset posts a tick, and
      // setting stop ends the loop without waiting out the period.
      while (!wake.wait_for(hold, period, [this] { return stop; })) {
        main.Post([adaptor] {
          if (std::shared_ptr<ConfRecorderAdaptor*> self = adaptor.lock()) (*self)->timeAction();
        });
      }
    });
  }
  ~Ticker() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stop = true;
    }
    wake.notify_all();
    // The join ends new ticks, but one already posted can still run; timeAction copes because it
    // checks m_bRecording.
    thread.join();
  }
};

ConfRecorderAdaptor::ConfRecorderAdaptor(IConfRecorder* recorder, IConfConfig* config,
                                         platform::MainRunLoop::Handle main, Clock clock,
                                         std::chrono::milliseconds tick)
    : m_pRecorder(recorder),
      m_pConfig(config),
      m_Main(std::move(main)),
      m_Clock(std::move(clock)),
      m_Tick(tick),
      m_pSelf(std::make_shared<ConfRecorderAdaptor*>(this)) {}

ConfRecorderAdaptor::~ConfRecorderAdaptor() {
  // The watcher's callback holds a raw this, so the watcher goes before the members it would
  // reach.
  m_pDisplayWatcher.reset();
  StopTicker();
}

ConfRecorderAdaptor& ConfRecorderAdaptor::instance() {
  // Allocated and never deleted, so no destructor runs at process exit. A false answer from
  // watchDisplay is ignored: recording works without display reports.
  static ConfRecorderAdaptor* adaptor = [] {
    CConfDataContainer* data = CConfDataContainer::getInstance();
    auto* made = new ConfRecorderAdaptor(data->GetConfRecorder(), data->GetConfConfig(), platform::MainRunLoop::Main());
    made->watchDisplay("");
    return made;
  }();
  return *adaptor;
}

std::chrono::steady_clock::time_point ConfRecorderAdaptor::Now() const {
  return m_Clock ? m_Clock() : std::chrono::steady_clock::now();
}

int64_t ConfRecorderAdaptor::ElapsedSeconds() const {
  if (!m_bRecording) return 0;
  // During a pause the end point is frozen at the pause's start. Started at 0 s, paused at 10 and
  // resumed at 25, it reads 10 throughout the pause and 15 at 30 s.
  const auto until = m_bPause ? m_PauseBegan : Now();
  const auto elapsed = until - m_Start - m_Paused;
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

std::string ConfRecorderAdaptor::timeText() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return RecordTimeText(ElapsedSeconds());
}

bool ConfRecorderAdaptor::isRecording() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return m_bRecording;
}

bool ConfRecorderAdaptor::isPause() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return m_bPause;
}

int ConfRecorderAdaptor::restartCount() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return m_nRestarts;
}

void ConfRecorderAdaptor::ShowTime() {
  if (std::shared_ptr<RecordTimeLabel> label = m_Label.lock()) label->setTimeText(RecordTimeText(ElapsedSeconds()));
}

void ConfRecorderAdaptor::setTimerLabel(std::weak_ptr<RecordTimeLabel> label) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_Label = std::move(label);
  ShowTime();
}

void ConfRecorderAdaptor::StopTicker() { m_pTicker.reset(); }

int32_t ConfRecorderAdaptor::startRecord() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (m_bRecording) return 0;
  if (m_pRecorder == nullptr) {
    ModelsLog("ConfRecorderAdaptor::startRecord: no recorder, refused");
    return 0;
  }
  const int32_t result = m_pRecorder->StartRecord();
  // Recording state is set only after this check, so m_bRecording being true also implies a
  // non-null recorder, which Restart relies on.
  if (result != kStarted) {
    ModelsLog("ConfRecorderAdaptor::startRecord: the recorder refused (%d), not recording", result);
    return result;
  }
  m_bRecording = true;
  m_bPause = false;
  m_Start = Now();
  m_Paused = {};
  m_nPeriodsDone = 0;
  m_bDisplayChanged = false;
  if (m_Tick.count() > 0) m_pTicker = std::make_unique<Ticker>(m_Tick, m_Main, m_pSelf);
  return result;
}

void ConfRecorderAdaptor::stopRecord() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  StopTicker();
  m_bRecording = false;
  m_bPause = false;
  m_Paused = {};
  m_bDisplayChanged = false;
  // Comes after m_bRecording is cleared, which makes the elapsed time zero.
  ShowTime();
  if (m_pRecorder != nullptr) m_pRecorder->StopRecord();
}

void ConfRecorderAdaptor::pauseRecord() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // A repeated pause must not move m_PauseBegan, or the time already spent paused would count as
  // recorded.
  if (m_bRecording && !m_bPause) {
    m_PauseBegan = Now();
    m_bPause = true;
  }
  if (m_pRecorder != nullptr) m_pRecorder->PauseRecord();
}

void ConfRecorderAdaptor::restoreRecord() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (m_bRecording && m_bPause) {
    m_Paused += Now() - m_PauseBegan;
    m_bPause = false;
  }
  if (m_pRecorder != nullptr) m_pRecorder->RestoreRecord();
}

std::string ConfRecorderAdaptor::recordFilePath() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (m_pConfig == nullptr) return {};
  RecordParam param;
  m_pConfig->ReadRecordParam(param);
  return param.strRecordPath;
}

void ConfRecorderAdaptor::Restart(const char* why) {
  ModelsLog("ConfRecorderAdaptor: restarting the recording (%s)", why);
  ++m_nRestarts;
  m_pRecorder->StopRecord();
  // On failure the state goes idle here, so callers must look at m_bRecording again before
  // touching the timing fields.
  if (m_pRecorder->StartRecord() != kStarted) {
    ModelsLog("ConfRecorderAdaptor: the recorder did not start again, not recording");
    StopTicker();
    m_bRecording = false;
    m_bPause = false;
    m_Paused = {};
  }
}

void ConfRecorderAdaptor::timeAction() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // Handled before the periodic check, so a display restart zeroes the count first and the same
  // tick does not restart twice.
  if (m_bRecording && m_bDisplayChanged && Now() - m_DisplayChangedAt >= kDisplaySettle) {
    // A new file from zero: the new screen size is a new recording.
    m_bDisplayChanged = false;
    Restart("display reconfigured");
    if (m_bRecording) {
      m_Start = Now();
      m_Paused = {};
      m_bPause = false;
      m_nPeriodsDone = 0;
    }
  }
  if (m_bRecording && !m_bPause) {
    // The counted time goes on across this restart.
    const int64_t periods = ElapsedSeconds() / kRestartEvery.count();
    // At 7200 s periods becomes 1 and one restart follows; at 7201 s it is still 1, so nothing
    // happens. A late tick that skips several periods also restarts once.
    if (periods > m_nPeriodsDone) {
      m_nPeriodsDone = periods;
      Restart("two hours recorded");
    }
  }
  ShowTime();
}

void ConfRecorderAdaptor::onDisplayReconfigured() {
  m_Main.Post([adaptor = std::weak_ptr<ConfRecorderAdaptor*>(m_pSelf)] {
    std::shared_ptr<ConfRecorderAdaptor*> self = adaptor.lock();
    if (!self) return;
    ConfRecorderAdaptor& rec = **self;
    if (!rec.m_bRecording) return;
    // Every report moves the timestamp, so the wait begins again: reports at 0 and 300 ms lead to
    // a restart on the first tick from 800 ms on.
    rec.m_bDisplayChanged = true;
    rec.m_DisplayChangedAt = rec.Now();
  });
}

bool ConfRecorderAdaptor::watchDisplay(const std::string& display) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // The old watcher is dropped before the new one is tried, so a failure leaves none running.
  m_pDisplayWatcher.reset();
  auto watcher = std::make_unique<DisplayChangeWatcher>(display, m_Main, [this] { onDisplayReconfigured(); });
  if (!watcher->Ok()) return false;
  m_pDisplayWatcher = std::move(watcher);
  return true;
}

}  // namespace zvadaptors
