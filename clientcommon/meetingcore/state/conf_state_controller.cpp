#include "clientcommon/meetingcore/state/conf_state_controller.h"

#include <new>

#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"

namespace {

bool HasStateObject(ConfStateEnum state) {
  switch (state) {
    case CONF_STATE_NONE:
    case CONF_STATE_LOGIN:
    case CONF_STATE_SELECT_ROOM:
    case CONF_STATE_LOGIN_FRONT_SERVER:
    case CONF_STATE_STARTUP_ROOM:
    case CONF_STATE_MAIN_ROOM:
    case CONF_STATE_GROUP_ROOM:
    case CONF_STATE_SWITCH_GROUP:
    case CONF_STATE_SWITCH_MAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

ConfStateController::ConfStateController(MsgMgr* bus, IConfActionFactory* factory, EventProcessorMgr* processors)
    : m_pBus(bus ? bus : MsgMgr::getInstance()),
      m_pOwnFactory(factory ? nullptr : std::make_unique<IConfActionFactory>()),
      m_pFactory(factory ? factory : m_pOwnFactory.get()),
      m_pProcessors(processors) {
  m_pBus->addMsgHandler(this);
}

ConfStateController::~ConfStateController() {
  // Off the bus first: no event may reach a state being destroyed.
  m_pBus->removeMsgHandler(this);
  // Destroyed outside the map's lock: an action leaving the bus takes the
  // bus lock, which comes before this one (a delivery holds it while it
  // calls handleMsg).
  std::map<ConfStateEnum, std::unique_ptr<ConfState>> states;
  {
    WBASELIB::WAutoLock lock(&m_Lock);
    states.swap(m_mapState);
  }
  states.clear();
}

void ConfStateController::setCurState(ConfStateEnum state) {
  // A value without a state object would make every later event vanish.
  if (!HasStateObject(state)) return;
  m_CurState = state;
}

ConfState* ConfStateController::getStateObj(ConfStateEnum state) {
  {
    WBASELIB::WAutoLock lock(&m_Lock);
    auto found = m_mapState.find(state);
    if (found != m_mapState.end()) return found->second.get();
  }
  // Made outside the map's lock: a state's action may join the bus, whose
  // lock comes before this one (a delivery holds it while it calls
  // handleMsg, which looks the current state up here).
  std::unique_ptr<ConfState> made(StateObjAllocater(state));
  if (!made) return nullptr;
  ConfState* kept = nullptr;
  {
    WBASELIB::WAutoLock lock(&m_Lock);
    auto [it, added] = m_mapState.try_emplace(state);
    if (added) it->second = std::move(made);
    kept = it->second.get();
  }
  return kept;  // a state made twice meanwhile goes here, outside the lock
}

ConfState* ConfStateController::StateObjAllocater(ConfStateEnum state) {
  switch (state) {
    case CONF_STATE_NONE:
      return new (std::nothrow) NoneConfState(*this);
    case CONF_STATE_LOGIN:
      return new (std::nothrow) LoginConfState(*this);
    case CONF_STATE_SELECT_ROOM:
      return new (std::nothrow) SelectRoomConfState(*this);
    case CONF_STATE_LOGIN_FRONT_SERVER:
      return new (std::nothrow) LoginFrontServerConfState(*this);
    case CONF_STATE_STARTUP_ROOM:
      return new (std::nothrow) StartupRoomConfState(*this);
    case CONF_STATE_MAIN_ROOM:
      return new (std::nothrow) MainRoomConfState(*this);
    case CONF_STATE_GROUP_ROOM:
      return new (std::nothrow) GroupRoomConfState(*this);
    case CONF_STATE_SWITCH_GROUP:
      return new (std::nothrow) SwitchGroupConfState(*this);
    case CONF_STATE_SWITCH_MAIN:
      return new (std::nothrow) SwitchMainConfState(*this);
    default:
      return nullptr;
  }
}

bool ConfStateController::handleMsg(HandlerMsg* msg) {
  if (!msg || msg->msgId != meetingcore::kMsgStateEvent) return false;
  ConfState* state = getStateObj(m_CurState);
  if (!state) return false;
  return state->handleMsg(msg);
}

SessionEventProcessor* ConfStateController::processorFor(ConfStateEnum state) {
  return m_pProcessors ? m_pProcessors->GetEventProcessor(state) : nullptr;
}
