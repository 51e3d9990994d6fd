/*
 * Brings session events from the session manager to the callbacks of the current conference state.
 * A notification is only posted to the message bus; the handler then pulls that session's queued
 * events one by one. Each goes to the processor of the entrance session or of the current state,
 * which reports connection changes directly and sends data through its parser. While an entrance
 * session is opening, entrance notifications for other sessions are held, and a later
 * SetEntranceSession call works them off.
 */
#include "clientcommon/meetingcore/session/session_event_processor.h"

#include <algorithm>

#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/bus/notify_targets.h"
#include "clientcommon/meetingcore/state/conf_state_controller.h"
#include "vezororod/sessionmanager/isession_manager.h"

// ---- SessionEventProcessor ----

SessionEventProcessor::SessionEventProcessor(IConfEventCallback* callback, ISessionEventContext* context)
    : m_pCallback(callback), m_pContext(context) {}

// The event is only borrowed: OnSessionNotify frees it as soon as this returns.
void SessionEventProcessor::ProcessSessionEvent(const SESSION_EVENT* event) {
  if (!event || (!m_pCallback && !m_pMainReadCallback)) return;
  const uint16_t sid = event->wSessionID;
  switch (event->nEventType) {
    case SESSION_EVENT_ACCEPTED:
      // The core opens only outgoing sessions: an accepted one is not ours.
      DESKTOP_LOG("Session Accepted unexpectedly,SessionID = %d.\n", sid);
      return;
    case SESSION_EVENT_CREATED:
      if (!m_pCallback) return;
      DESKTOP_LOG("Session Created,SessionID = %d.\n", sid);
      m_pCallback->OnSessionCreated(sid);
      return;
    case SESSION_EVENT_CREATE_FAILED:
      if (!m_pCallback) return;
      DESKTOP_LOG("Session Create Failed,SessionID = %d.\n", sid);
      m_pCallback->OnSessionCreateFailed(sid);
      return;
    case SESSION_EVENT_CLOSED:
      if (!m_pCallback) return;
      DESKTOP_LOG("Session Closed,SessionID = %d.\n", sid);
      m_pCallback->OnSessionClosed(sid);
      return;
    case SESSION_EVENT_RECONNECTING:
      if (!m_pCallback) return;
      DESKTOP_LOG("Session Reconnecting,SessionID = %d.\n", sid);
      m_pCallback->OnSessionReconnecting(sid);
      return;
    case SESSION_EVENT_RECONNECTED:
      if (!m_pCallback) return;
      DESKTOP_LOG("Session Reconnected,SessionID = %d.\n", sid);
      m_pCallback->OnSessionReconnected(sid);
      return;
    case SESSION_EVENT_DATA: {
      // Zero means that no main session is kept. Data of a kept one goes to the main read callback
      // alone and is dropped when none is set, so it does not reach the ordinary callback.
      const uint16_t kept = m_pContext ? m_pContext->GetKeptMainSessionID() : 0;
      if (kept != 0 && sid == kept) {
        if (m_pMainReadCallback) m_Parser.ProcessMsg(sid, event->pData, event->nDataLen, m_pMainReadCallback);
        return;
      }
      if (m_pCallback) m_Parser.ProcessMsg(sid, event->pData, event->nDataLen, m_pCallback);
      return;
    }
    default:
      return;
  }
}

// ---- EventProcessorMgr ----

SessionEventProcessor* EventProcessorMgr::GetEventProcessor(int key) {
  // The group states share the main room's processor, so its callbacks and parser state carry over
  // when the user moves between them.
  if (key == CONF_STATE_GROUP_ROOM || key == CONF_STATE_SWITCH_GROUP || key == CONF_STATE_SWITCH_MAIN)
    key = CONF_STATE_MAIN_ROOM;
  auto found = m_mapProcessor.find(key);
  if (found != m_mapProcessor.end()) return found->second.get();
  // A new processor has no callback and ignores events until one is set.
  auto made = std::make_unique<SessionEventProcessor>(nullptr, m_pContext);
  made->Parser().SetStepResultCollect(m_pSteps);
  SessionEventProcessor* processor = made.get();
  m_mapProcessor.emplace(key, std::move(made));
  return processor;
}

void EventProcessorMgr::SetStepResultCollect(meetingcore::StepResultCollect* steps) {
  // Remembered for processors made later; the loop covers those that already exist.
  m_pSteps = steps;
  for (auto& [key, processor] : m_mapProcessor) processor->Parser().SetStepResultCollect(steps);
}

// ---- SessionMsgHandler ----

SessionMsgHandler::SessionMsgHandler(EventProcessorMgr* processors, ISessionEventContext* context, MsgMgr* bus)
    : m_pProcessors(processors), m_pContext(context), m_pBus(bus ? bus : MsgMgr::getInstance()) {
  m_pBus->addMsgHandler(this);
  m_nNotifyId = notifytargets::Add(m_pBus);
}

SessionMsgHandler::~SessionMsgHandler() {
  // Posting ends before the handler leaves the bus.
  notifytargets::Remove(m_nNotifyId);
  m_pBus->removeMsgHandler(this);
}

void SessionMsgHandler::GetSessionNotify(WBASE_NOTIFY* notify) {
  // The notify id travels as the user value instead of a pointer, so a late callback holds nothing
  // that could dangle.
  FillBusNotify(notify, &SessionMsgHandler::OnMsgCallback, meetingcore::kMsgSessionEvent,
                m_nNotifyId);
}

int SessionMsgHandler::OnMsgCallback(uint32_t msgId, uint64_t wParam, int64_t lParam, uint32_t, uint64_t user) {
  // Session manager thread: the handler may be gone; post only while it
  // lives, never touch it here.
  notifytargets::Post(user, msgId, wParam, lParam);
  return 1;
}

void SessionMsgHandler::GetEntranceSessionNotify(WBASE_NOTIFY* notify) {
  FillBusNotify(notify, &SessionMsgHandler::OnMsgCallback, meetingcore::kMsgEntranceSessionEvent, m_nNotifyId);
}

void SessionMsgHandler::SetEntranceSession(uint16_t sessionId, bool opening) {
  // Both fields are set before draining, because OnSessionNotify picks the processor by the
  // entrance id.
  m_dwEntranceSessionID = sessionId;
  m_bEntranceOpening = opening;
  // Taken out first: a drained event may lead its callback back here.
  std::vector<uint16_t> drain;
  for (auto it = m_HeldEntranceSessions.begin(); it != m_HeldEntranceSessions.end();) {
    // With 5 and 7 held, opening 7 releases 7 and keeps 5; a call with opening false releases
    // both.
    if (opening && *it != sessionId) {
      ++it;
    } else {
      drain.push_back(*it);
      it = m_HeldEntranceSessions.erase(it);
    }
  }
  for (uint16_t sid : drain) OnSessionNotify(0, sid);
}

bool SessionMsgHandler::handleMsg(HandlerMsg* msg) {
  if (!msg) return false;
  if (msg->msgId == meetingcore::kMsgSessionEvent) {
    OnSessionNotify(msg->p1, msg->p2);
    return true;
  }
  // The id in p3 keeps this handler from taking entrance events meant for another one on the same
  // bus.
  if (msg->msgId != meetingcore::kMsgEntranceSessionEvent || static_cast<uint64_t>(msg->p3) != m_nNotifyId)
    return false;
  const uint16_t sid = static_cast<uint16_t>(msg->p2 & 0xFFFF);
  // One entry per session is enough, since draining it later reads the whole queue.
  if (m_bEntranceOpening && sid != m_dwEntranceSessionID) {
    // Its events stay queued in the session manager until the opening ends.
    if (std::find(m_HeldEntranceSessions.begin(), m_HeldEntranceSessions.end(), sid) == m_HeldEntranceSessions.end())
      m_HeldEntranceSessions.push_back(sid);
    return true;
  }
  OnSessionNotify(msg->p1, msg->p2);
  return true;
}

// One call empties the session's queue, so later notifications for events already read find
// nothing and return.
void SessionMsgHandler::OnSessionNotify(uint64_t, int64_t p2) {
  const uint16_t sid = static_cast<uint16_t>(p2 & 0xFFFF);
  for (;;) {
    // Looked up at every step: the meeting data may swap its manager.
    ISessionManager2* sessions = m_pContext ? m_pContext->GetSessionManager() : nullptr;
    if (!sessions) return;
    SESSION_EVENT* event = sessions->GetEvent(sid);
    if (!event) return;
    int key;
    // The key is chosen anew for each event, since a callback may have changed the state or the
    // entrance session. An entrance id of 0 matches no event.
    if (m_dwEntranceSessionID != 0 && event->wSessionID == m_dwEntranceSessionID) {
      key = EventProcessorMgr::kEntranceKey;
    } else {
      key = m_pController ? m_pController->getCurState() : CONF_STATE_NONE;
    }
    if (m_pProcessors) {
      if (SessionEventProcessor* processor = m_pProcessors->GetEventProcessor(key)) {
        processor->ProcessSessionEvent(event);
      }
    }
    // Runs even when no processor took the event, and returns it to the manager that supplied it.
    sessions->FreeEvent(sid, event);
  }
}
