// BaseStateAdaptor: the frame of every adaptor that drives one state object
// of the conference core and hears from it through a sink of its own.
//
// The adaptor borrows the state object (m_pAction, owned by the core's
// state controller) and owns its sink (m_pNotify). setUICallback fetches the
// state on first use, makes the sink on first use, points the sink at the
// new delegate and installs the sink in the state; the state keeps the sink
// of the adaptor that installed last. On destruction an adaptor takes its
// sink out of the state when the state still holds it, so the core never
// calls a deleted sink, and leaves another adaptor's sink in place.
//
//   auto login = LoginStateAdaptor::initWithUICallback(&window);  // null: no core state
//   login->loginServer();           // the window hears back on a later turn
//
// Ownership: see above; the meeting data container is borrowed and must
// outlive the adaptor. Threads: main thread only, like the core; debug
// builds check it.
#pragma once

#include <memory>

#include "app/models/models_log.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

// Which sink each state object holds now, as installed by the adaptors
// (main thread only).
namespace installedsinks {
void Note(const void* state, const void* sink);
// True when `state` holds `sink`; the entry is then forgotten.
bool TakeIfHeld(const void* state, const void* sink);
}  // namespace installedsinks

// How a sink is installed in (and taken out of) each kind of state.
void InstallSink(NoneConfState* state, NoneConfStateCallBack* sink);
void InstallSink(LoginConfState* state, LoginConfStateCallback* sink);
void InstallSink(SelectRoomConfState* state, SelectRoomConfStateCallback* sink);
void InstallSink(StartupRoomConfState* state, StartuptRoomConfStateCallback* sink);
void InstallSink(SwitchGroupConfState* state, SwitchGroupConfStateCallback* sink);
void InstallSink(SwitchMainConfState* state, SwitchMainConfStateCallback* sink);
void InstallSink(MainRoomConfState* state, MainRoomConfStateCallback* sink);

// The process's meeting data when `data` is null.
CConfDataContainer* DataOrInstance(CConfDataContainer* data);

template <class State, class Sink, class Delegate, ConfStateEnum kState>
class BaseStateAdaptor {
 public:
  BaseStateAdaptor(const BaseStateAdaptor&) = delete;
  BaseStateAdaptor& operator=(const BaseStateAdaptor&) = delete;
  virtual ~BaseStateAdaptor() {
    if (m_pInstalledIn && m_pNotify) DeregisterSink();
    m_pAction = nullptr;
  }

  // Routes the state's later reports to `delegate` (null: to nobody).
  void setUICallback(Delegate* delegate) {
    MEETINGCORE_DCHECK_THREAD(m_Thread);
    if (!m_pAction) m_pAction = FetchState();
    if (!m_pNotify) m_pNotify = std::make_unique<Sink>();
    m_pNotify->SetDelegate(delegate);
    if (!m_pAction) {
      zvmodels::ModelsLog("state adaptor: the core has no state %d, nothing installed", static_cast<int>(kState));
      return;
    }
    InstallSink(m_pAction, m_pNotify.get());
    installedsinks::Note(m_pAction, m_pNotify.get());
    m_pInstalledIn = m_pAction;
  }

  State* action() const { return m_pAction; }
  Sink* notify() const { return m_pNotify.get(); }

 protected:
  explicit BaseStateAdaptor(CConfDataContainer* data) : m_pData(DataOrInstance(data)) {}

  // Takes the sink out of the state it was installed in when that state
  // still holds it (also after the adaptor forgot the state).
  void DeregisterSink() {
    if (installedsinks::TakeIfHeld(m_pInstalledIn, m_pNotify.get())) InstallSink(m_pInstalledIn, nullptr);
    m_pInstalledIn = nullptr;
  }
  // Null when the state number has no state object of type State.
  State* FetchState() {
    ConfStateController* controller = m_pData ? m_pData->GetStateController() : nullptr;
    ConfState* state = controller ? controller->getStateObj(kState) : nullptr;
    return dynamic_cast<State*>(state);
  }
  // For operations: the state, or null with a log line.
  State* Action(const char* operation) const {
    MEETINGCORE_DCHECK_THREAD(m_Thread);
    if (!m_pAction) zvmodels::ModelsLog("%s: no state object, ignored", operation);
    return m_pAction;
  }

  CConfDataContainer* m_pData;
  State* m_pAction = nullptr;
  std::unique_ptr<Sink> m_pNotify;
  // Where the sink was installed last.
  State* m_pInstalledIn = nullptr;
  meetingcore::ThreadChecker m_Thread;
};

}  // namespace zvadaptors
