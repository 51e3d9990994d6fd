#include "clientcommon/meetingcore/actions/reply_timer.h"

#include "baselib/wlock.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/bus/notify_targets.h"

namespace meetingcore {
namespace {

// Expiry ids (p1 of message 1128) lie far above the small timer ids other
// owners use on that message.
constexpr uint64_t kExpiryIdBase = 0x52540000u;
constexpr uint32_t kTickMs = 10;
constexpr uint32_t kLongestMs = 100000;

// The process's one thread for reply deadlines, started on first use and
// stopped at exit.
class DeadlineThread {
 public:
  // Never destroyed: objects destroyed at exit after this file's statics
  // (a core's states held by a static) still cancel their timers through
  // it. Its thread is stopped at exit all the same.
  static DeadlineThread& Get() {
    static DeadlineThread* const thread = new DeadlineThread;
    static const ExitStop stop_at_exit;
    return *thread;
  }

  uint32_t Add(uint64_t target, uint32_t generation, uint32_t ms) {
    WBASELIB::WAutoLock hold(&start_lock_);
    if (exited_) return 0;  // a deadline set while the process ends never fires
    if (!started_) started_ = manager_.StartTimer() != FALSE;
    // The user value carries the target and the generation: the callback
    // needs nothing else, and both are plain numbers.
    return manager_.AddTimer(&Expire, target << 32 | generation, ms);
  }
  void Remove(uint32_t id) {
    if (id != 0) manager_.RemoveTimer(id);
  }
  void SetClock(WBASELIB::ITimerClock* clock) {
    WBASELIB::WAutoLock hold(&start_lock_);
    manager_.StopTimer();
    manager_.SetClock(clock);
    started_ = manager_.StartTimer() != FALSE;
  }
  bool Flush(uint32_t timeout_ms) { return manager_.Flush(timeout_ms) != FALSE; }

 private:
  struct ExitStop {
    ~ExitStop() { Get().StopForExit(); }
  };

  DeadlineThread() : manager_(kTickMs, kLongestMs) {}

  void StopForExit() {
    WBASELIB::WAutoLock hold(&start_lock_);
    exited_ = true;
    started_ = false;
    manager_.StopTimer();
  }

  static int Expire(uint32_t, uint64_t user) {
    const uint64_t target = user >> 32;
    notifytargets::Post(target, kMsgTimer, kExpiryIdBase + target, static_cast<int64_t>(user & 0xFFFFFFFFu));
    return WBASELIB::WTIMER_RESULT_END;
  }

  WBASELIB::WPlainLock start_lock_;  // orders starting, restarting and adding
  bool started_ GUARDED_BY(start_lock_) = false;
  bool exited_ GUARDED_BY(start_lock_) = false;
  WBASELIB::WTimerManager manager_;
};

}  // namespace

ReplyTimer::ReplyTimer(MsgMgr* bus, std::function<void()> on_expiry)
    : m_pBus(bus ? bus : MsgMgr::getInstance()),
      m_OnExpiry(std::move(on_expiry)),
      m_nTarget(notifytargets::Add(m_pBus)) {
  m_pBus->addMsgHandler(this);
}

ReplyTimer::~ReplyTimer() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  DeadlineThread::Get().Remove(m_dwTimerId);
  // After this no expiry of ours can be posted any more.
  notifytargets::Remove(m_nTarget);
  m_pBus->removeMsgHandler(this);
}

void ReplyTimer::Disarm() {
  m_bArmed = false;
  ++m_dwGeneration;
  DeadlineThread::Get().Remove(m_dwTimerId);
  m_dwTimerId = 0;
}

void ReplyTimer::Arm(uint32_t ms) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  Disarm();
  if (ms == 0) return;
  m_bArmed = true;
  m_dwTimerId = DeadlineThread::Get().Add(m_nTarget, m_dwGeneration, ms);
}

void ReplyTimer::Cancel() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  Disarm();
}

bool ReplyTimer::Armed() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return m_bArmed;
}

bool ReplyTimer::handleMsg(HandlerMsg* msg) {
  if (msg == nullptr || msg->msgId != kMsgTimer || msg->p1 != kExpiryIdBase + m_nTarget) return false;
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_bArmed || static_cast<uint32_t>(msg->p2) != m_dwGeneration) return true;
  m_bArmed = false;
  m_dwTimerId = 0;  // ended itself
  if (m_OnExpiry) m_OnExpiry();
  return true;
}

void SetReplyTimerClockForTest(WBASELIB::ITimerClock* clock) { DeadlineThread::Get().SetClock(clock); }

bool FlushReplyTimersForTest(uint32_t timeout_ms) { return DeadlineThread::Get().Flush(timeout_ms); }

}  // namespace meetingcore
