// Session event processing: from the session manager's threads to the
// current stage's action on the main thread.
//
// Every session the core opens carries the notify of SessionMsgHandler. When
// it fires (session manager thread), the handler only posts bus message 200
// with the session id. On delivery (main thread) it drains that session's
// events and gives each to the processor of the current conference state
// (7, 8 and 9 share state 6's; the entrance-configuration session always goes
// to key 11; its events wait while the session is being opened off the main
// thread and its id is not known yet). A processor turns lifecycle events
// into IConfEventCallback calls and data into a command read by its
// ConfMsgParser.
//
// Ownership: EventProcessorMgr owns the processors. Callbacks, the state
// controller and the context are borrowed: an action registers itself
// through a ScopedConfEventCallback, which takes it off the processor when
// the action is done or goes away.
// Threads: OnMsgCallback on any thread; everything else on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "baselib/wbase_notify.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "vezororod/sessionmanager/core/session_event.h"

class ConfStateController;
class ISessionManager2;

// What session processing reads of the meeting data at each step.
class ISessionEventContext {
 public:
  virtual ~ISessionEventContext() = default;
  virtual ISessionManager2* GetSessionManager() = 0;
  // The main room's session while a group room is current, else 0.
  virtual uint16_t GetKeptMainSessionID() = 0;
};

class SessionEventProcessor {
 public:
  SessionEventProcessor(IConfEventCallback* callback, ISessionEventContext* context);
  SessionEventProcessor(const SessionEventProcessor&) = delete;
  SessionEventProcessor& operator=(const SessionEventProcessor&) = delete;

  void SetConfEventCallback(IConfEventCallback* callback) { m_pCallback = callback; }
  IConfEventCallback* GetConfEventCallback() const { return m_pCallback; }
  // Reader of data on the kept main-room session while a group room is
  // current; null drops that data.
  void SetMainRoomReadCallback(IConfMsgReadCallback* callback) { m_pMainReadCallback = callback; }
  void SetSessionID(uint16_t sessionId) { m_wSessionID = sessionId; }
  uint16_t GetSessionID() const { return m_wSessionID; }
  ConfMsgParser& Parser() { return m_Parser; }

  void ProcessSessionEvent(const SESSION_EVENT* event);

 private:
  ConfMsgParser m_Parser;
  uint16_t m_wSessionID = 0;
  IConfEventCallback* m_pCallback;
  IConfMsgReadCallback* m_pMainReadCallback = nullptr;
  ISessionEventContext* m_pContext;
};

// An action's registration as its processor's callback, for as long as the
// registration lives (or until Reset): it then takes the callback off the
// processor, unless another callback has taken its place since. An action
// that goes away thus never leaves its address behind, whichever path it
// leaves by. The processor must outlive the registration.
class ScopedConfEventCallback {
 public:
  explicit ScopedConfEventCallback(IConfEventCallback* callback) : m_pCallback(callback) {}
  ~ScopedConfEventCallback() { Reset(); }
  ScopedConfEventCallback(const ScopedConfEventCallback&) = delete;
  ScopedConfEventCallback& operator=(const ScopedConfEventCallback&) = delete;

  // Makes the callback `processor`'s (null: none), ending an earlier
  // registration first.
  void Attach(SessionEventProcessor* processor) {
    Reset();
    m_pProcessor = processor;
    if (m_pProcessor) m_pProcessor->SetConfEventCallback(m_pCallback);
  }
  void Reset() {
    if (m_pProcessor && m_pProcessor->GetConfEventCallback() == m_pCallback) m_pProcessor->SetConfEventCallback(nullptr);
    m_pProcessor = nullptr;
  }

 private:
  IConfEventCallback* const m_pCallback;
  SessionEventProcessor* m_pProcessor = nullptr;
};

class EventProcessorMgr {
 public:
  // Routing key of the entrance-configuration session.
  static constexpr int kEntranceKey = 11;

  explicit EventProcessorMgr(ISessionEventContext* context = nullptr) : m_pContext(context) {}
  // The processor of `key`, made with no callback on first request; 7, 8
  // and 9 give 6's.
  SessionEventProcessor* GetEventProcessor(int key);
  void SetStepResultCollect(meetingcore::StepResultCollect* steps);

 private:
  ISessionEventContext* m_pContext;
  meetingcore::StepResultCollect* m_pSteps = nullptr;
  std::map<int, std::unique_ptr<SessionEventProcessor>> m_mapProcessor;
};

class SessionMsgHandler : public MsgHandler {
 public:
  // `bus` null: the process-wide bus.
  SessionMsgHandler(EventProcessorMgr* processors, ISessionEventContext* context, MsgMgr* bus = nullptr);
  ~SessionMsgHandler() override;
  SessionMsgHandler(const SessionMsgHandler&) = delete;
  SessionMsgHandler& operator=(const SessionMsgHandler&) = delete;

  void SetConfStateController(ConfStateController* controller) { m_pController = controller; }
  // The entrance configuration's session (0: none) and whether a session it
  // asked for is still being opened elsewhere. The opener learns the new
  // session's id only after the session may already have events; while an
  // opening is in flight, notices from records of GetEntranceSessionNotify
  // for any other session are held rather than drained, since the id that
  // routes them is not known yet. Each call drains what it stops holding
  // (events of a session closed meanwhile are gone with it).
  void SetEntranceSession(uint16_t sessionId, bool opening);

  // A mode-5 record that posts message 200 with the session id.
  void GetSessionNotify(WBASE_NOTIFY* notify);
  // The same for a session the entrance configuration opens: message 230,
  // held as SetEntranceSession says.
  void GetEntranceSessionNotify(WBASE_NOTIFY* notify);
  // Session manager thread: posts (id, wParam, lParam, user value); 1.
  static int OnMsgCallback(uint32_t msgId, uint64_t wParam, int64_t lParam, uint32_t reserved, uint64_t user);

  bool handleMsg(HandlerMsg* msg) override;
  // Drains the session in `p2` (low 16 bits).
  void OnSessionNotify(uint64_t p1, int64_t p2);

 private:
  ConfStateController* m_pController = nullptr;
  uint32_t m_dwEntranceSessionID = 0;
  bool m_bEntranceOpening = false;
  std::vector<uint16_t> m_HeldEntranceSessions;  // notices held while opening
  EventProcessorMgr* m_pProcessors;
  ISessionEventContext* m_pContext;
  MsgMgr* m_pBus;
  uint64_t m_nNotifyId = 0;  // the user value of this handler's notify records
};
