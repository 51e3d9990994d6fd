/*
 * Records which sink each state object holds and puts sinks into the states. BaseStateAdaptor
 * calls Note right after InstallSink, and on destruction TakeIfHeld decides whether InstallSink
 * runs again with null.
 */
#include "app/adaptors/state/base_state_adaptor.h"

#include <map>

namespace zvadaptors {

namespace installedsinks {

namespace {
std::map<const void*, const void*>& Table() {
  // Never freed, so an adaptor destroyed during static destruction can still look up its entry.
  static auto* table = new std::map<const void*, const void*>;
  return *table;
}
}  // namespace

void Note(const void* state, const void* sink) { Table()[state] = sink; }

bool TakeIfHeld(const void* state, const void* sink) {
  auto found = Table().find(state);
  // Once a second adaptor has installed its sink in the same state, the first one's sink no longer
  // matches: the answer is false and the newer entry stays.
  if (found == Table().end() || found->second != sink) return false;
  Table().erase(found);
  return true;
}

}  // namespace installedsinks

void InstallSink(NoneConfState* state, NoneConfStateCallBack* sink) { state->m_pCallback = sink; }
void InstallSink(LoginConfState* state, LoginConfStateCallback* sink) { state->SetCallback(sink); }
void InstallSink(SelectRoomConfState* state, SelectRoomConfStateCallback* sink) { state->SetCallback(sink); }
void InstallSink(StartupRoomConfState* state, StartuptRoomConfStateCallback* sink) { state->SetCallback(sink); }
void InstallSink(SwitchGroupConfState* state, SwitchGroupConfStateCallback* sink) { state->SetCallback(sink); }
void InstallSink(SwitchMainConfState* state, SwitchMainConfStateCallback* sink) { state->SetCallback(sink); }
void InstallSink(MainRoomConfState* state, MainRoomConfStateCallback* sink) { state->SetCallBack(sink); }

CConfDataContainer* DataOrInstance(CConfDataContainer* data) {
  return data ? data : CConfDataContainer::getInstance();
}

}  // namespace zvadaptors
