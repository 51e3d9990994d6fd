// EntranceConfig: asks the entrance server, before the user logs in, for
// the platform type and the configuration center's address (command 1000,
// answered by 1100). It runs on a session of its own, beside whatever stage
// the conference is in: its session's events always go to the
// entrance-configuration processor, never to the current state's.
//
//   EntranceConfig& entrance = data->GetEntranceConfig();
//   entrance.StartRequestEntranceConfig(&sink);   // sink hears back later
//   ...                                           // sink.OnEntranceConfigRep(...)
//   entrance.RequestEntranceConfigDone();         // closes the session
//
// The session is opened to the cached login address link with the entrance
// server's application id. The answer leaves the session open until the
// user interface ends the request (Done or Cancel); a new request closes
// the previous session first. A server that never answers, or answers
// without the configuration center's address (the reader drops such an
// answer), ends the request with kReplyTimedOut after the reply time-out.
//
// Opening a session costs the main thread milliseconds, so a thread of the
// request's own (the opener) opens it and posts its id back. The opener is
// started with this object, well before the first request (the login
// window asks for it when it is made), and waits idle for openings: a
// request does not wait for a thread to start. The session's first events
// can come before the id: the core's session receiver holds them until the
// id is published (SessionMsgHandler::SetEntranceSession). Each request
// carries a generation: a session whose request was replaced or ended
// before its id came back is closed on arrival and never reported. Done
// waits for the openings still queued or running and closes what they
// opened, so nothing of an ended request runs or stays open after it
// returns; the destructor also stops and joins the opener.
//
// Ownership: the meeting data container owns it; the notify and the
// processor are borrowed (the notify until Done); it owns its opener.
// Threads: main thread only (the opener touches only copies, the session
// manager and the id of its own opening).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"
#include "clientcommon/meetingcore/actions/reply_timer.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"
#include "clientcommon/meetingcore/state/conf_actions.h"

class CConfDataContainer;
class ISessionManager2;

// What the user interface implements to hear the entrance's answer.
class IEntranceConfigNotify {
 public:
  virtual ~IEntranceConfigNotify() = default;
  // 4098: the session could not be created; 4099: it closed; -1: the
  // answer lacked the platform type or the address; 4100: no answer.
  virtual void OnEntranceConfigFailed(int code) {}
  // The texts and the record live during the call only.
  virtual void OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                                   const HostResolve& resolve) {}
};

namespace meetingcore {

class EntranceConfig : public IConfEventCallback, public IAction {
 public:
  static constexpr int kSessionCreateFailed = 4098;
  static constexpr int kSessionClosed = 4099;
  static constexpr int kIncompleteAnswer = -1;

  explicit EntranceConfig(CConfDataContainer* data);
  ~EntranceConfig() override { Done(); }
  EntranceConfig(const EntranceConfig&) = delete;
  EntranceConfig& operator=(const EntranceConfig&) = delete;

  void SetReplyTimeoutMs(uint32_t ms) { m_dwReplyTimeoutMs = ms; }

  // Stores the notify (borrowed until Done) and starts the request; false
  // when no session could be requested (the notify has heard 4098). The
  // session's id is known (GetSessionID) once its opening came back; a
  // session the manager refuses then is reported as 4098 too.
  bool StartRequestEntranceConfig(IEntranceConfigNotify* notify);
  void CancelRequestEntranceConfig() { Cancel(); }
  void RequestEntranceConfigDone() { Done(); }

  bool Excute() override { return DoRequestEntranceConfig(); }
  void Cancel() override { Done(); }
  // Closes the session, detaches from the processor, forgets the notify.
  void Done() override;

  uint16_t GetSessionID() const { return m_wSessionID; }
  // Openings whose id has not come back to the main thread yet.
  size_t OpeningsInFlight() const { return m_Openings.size(); }
  // The thread that opens the sessions (running from construction on).
  std::thread::id OpenerThreadId() const { return m_Opener.Id(); }
  // Test seam: runs on the opener for each opening once the session manager
  // gave the id (0: none), before the main thread can hear of it. Copied
  // into the openings started after the call.
  void SetOpenedHookForTest(std::function<void(uint16_t)> hook) { m_OpenedHook = std::move(hook); }

  void OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                           const HostResolve& resolve) override;
  void OnSessionCreateFailed(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnSessionCreated(uint16_t session) override;

 private:
  // One session being opened by the opener.
  struct Opening {
    uint64_t generation = 0;
    // Written by the opener; read on main only once the opener has finished
    // the opening (Opener::WaitIdle).
    uint16_t id = 0;
  };
  // The kept thread: runs the work handed to it one at a time, in order,
  // and sleeps on a condition variable in between.
  class Opener {
   public:
    Opener();
    // Stops the thread once the work queued so far is done, and joins it.
    ~Opener();
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;
    void Post(std::function<void()> work);
    // Returns once all work posted before the call has finished.
    void WaitIdle();
    std::thread::id Id() const { return m_Thread.get_id(); }

   private:
    void Run();

    WBASELIB::WPlainLock m_Lock;
    std::condition_variable_any m_Wake;  // the thread: work, or the end
    std::condition_variable_any m_Idle;  // WaitIdle: a work ended
    std::deque<std::function<void()>> m_Queue GUARDED_BY(m_Lock);
    uint64_t m_nPosted GUARDED_BY(m_Lock) = 0;
    uint64_t m_nFinished GUARDED_BY(m_Lock) = 0;
    bool m_bStopping GUARDED_BY(m_Lock) = false;
    std::thread m_Thread;  // last: started once the members above exist
  };
  // Receives the opener's posts (bus message 231) through a notify target
  // of its own, so a post that outlives this object reaches nobody.
  class OpenedReceiver : public MsgHandler {
   public:
    OpenedReceiver(EntranceConfig* owner, MsgMgr* bus);
    ~OpenedReceiver() override;
    OpenedReceiver(const OpenedReceiver&) = delete;
    OpenedReceiver& operator=(const OpenedReceiver&) = delete;
    bool handleMsg(HandlerMsg* msg) override;
    uint64_t Target() const { return m_nTarget; }

   private:
    EntranceConfig* m_pOwner;
    MsgMgr* m_pBus;
    const uint64_t m_nTarget;
  };

  bool DoRequestEntranceConfig();
  void StartOpening(ISessionManager2* sessions, const std::string& link, uint16_t app, const WBASE_NOTIFY& notify);
  // Main thread: the opening of `generation` answered `id`.
  void OnOpened(uint64_t generation, uint16_t id);
  // Waits for every opening still queued or running and closes the
  // sessions they made.
  void JoinOpenings();
  // Tells the session receiver which session is ours and whether one is
  // still being opened; it drains the events it held (which may call back).
  void PublishRouting();
  // Closes the own session (if any) and stops routing its events here.
  void CloseOwnSession();
  void Fail(int code);

  CConfDataContainer* m_pData;
  IEntranceConfigNotify* m_pNotify = nullptr;
  uint16_t m_wSessionID = 0;
  uint32_t m_dwReplyTimeoutMs;
  ReplyTimer m_Timer;
  // Moves on with every request and with Done: an opening of an older
  // generation is late.
  uint64_t m_nGeneration = 0;
  std::vector<std::unique_ptr<Opening>> m_Openings;
  std::function<void(uint16_t)> m_OpenedHook;
  OpenedReceiver m_Receiver;
  // Takes the action off its processor when it is done or goes away.
  ScopedConfEventCallback m_Registration{this};
  // Last: its thread is joined before the members its work reads go.
  Opener m_Opener;
};

}  // namespace meetingcore
