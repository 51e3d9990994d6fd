/*
 * Carries the core's reports to the window's delegate. Plain reports go through Deliver with a
 * lambda that holds copies of the weak delegate and the values, and that runs at once or later on
 * the main loop. Questions go through Ask, which either runs its lambda before returning or
 * answers the fallback, false in this code. Both kinds lock the delegate only inside the lambda,
 * at the moment of the call, so a window that has gone by then is skipped.
 */
#include "app/adaptors/state/state_notify.h"

#include <utility>
#include <vector>

#include "app/models/room/room_conversions.h"
#include "app/models/text_conversions.h"

namespace zvadaptors {

namespace {

std::vector<std::string> UrlArray(const std::list<std::string>& urls) {
  std::vector<std::string> array;
  zvmodels::utf8ListToArray(&urls, &array);
  return array;
}

std::string VersionText(const std::string& version) {
  std::string text;
  zvmodels::utf8ToMutableString(version, &text);
  return text;
}

}  // namespace

void NoneStateNotify::enterIntoLoginView() {
  // The lambda captures a copy of m_Delegate and not this, because it may run after the sink is
  // deleted. A report already queued therefore keeps the delegate it was made with, even if
  // SetDelegate is called meanwhile.
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (NoneStateDelegate* d = weak.Lock()) d->enterIntoLoginView();
      },
      "NoneStateNotify::enterIntoLoginView");
}

void CLoginServerNotify::OnActionResult(int result) {
  m_Relay.Deliver(
      [weak = m_Delegate, result] {
        if (LoginStateDelegate* d = weak.Lock()) d->OnActionResult(result);
      },
      "CLoginServerNotify::OnActionResult");
}

void CLoginServerNotify::OnSessionClosed() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (LoginStateDelegate* d = weak.Lock()) d->OnSessionClosed();
      },
      "CLoginServerNotify::OnSessionClosed");
}

void CLoginServerNotify::OnSessionCreateFailed() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (LoginStateDelegate* d = weak.Lock()) d->OnSessionCreateFailed();
      },
      "CLoginServerNotify::OnSessionCreateFailed");
}

bool CLoginServerNotify::NotNeedUpdate() {
  // Capturing this works here, unlike in Deliver: Ask runs the lambda before it returns or not at
  // all, and never stores it.
  return m_Relay.Ask(
      [this] {
        LoginStateDelegate* d = m_Delegate.Lock();
        return d != nullptr && d->OnNotNeedUpdate();
      },
      false, "CLoginServerNotify::OnNotNeedUpdate");
}

bool CLoginServerNotify::NeedUpdate(int forced, const std::string& version, const std::list<std::string>& urls) {
  return m_Relay.Ask(
      [&] {
        LoginStateDelegate* d = m_Delegate.Lock();
        // Only the low byte of forced counts: 1 and 257 give true, 0 and 256 give false. The
        // version and addresses are converted only when a delegate is there, since && stops at
        // null.
        return d != nullptr && d->OnNeedUpdate((forced & 0xFF) != 0, VersionText(version), UrlArray(urls));
      },
      false, "CLoginServerNotify::OnNeedUpdate");
}

void CSelectRoomNotify::OnActionResult(int result) {
  m_Relay.Deliver(
      [weak = m_Delegate, result] {
        if (SelectRoomStateDelegate* d = weak.Lock()) d->OnActionResult(result);
      },
      "CSelectRoomNotify::OnActionResult");
}

void CSelectRoomNotify::OnSessionClosed() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (SelectRoomStateDelegate* d = weak.Lock()) d->OnSessionClosed();
      },
      "CSelectRoomNotify::OnSessionClosed");
}

void CSelectRoomNotify::LoadRoomList(const std::list<RoomInfo>& rooms, bool) {
  std::vector<zvmodels::RoomInfoObj> array;
  zvmodels::roomInfoListToArray(&rooms, &array);
  // The vector moves into the lambda, so a queued call owns its rooms; a reference to the core's
  // list could dangle by then.
  m_Relay.Deliver(
      [weak = m_Delegate, array = std::move(array)] {
        if (SelectRoomStateDelegate* d = weak.Lock()) d->LoadRoomList(array);
      },
      "CSelectRoomNotify::LoadRoomList");
}

void CSelectRoomNotify::ResetRoomList() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (SelectRoomStateDelegate* d = weak.Lock()) d->ResetRoomList();
      },
      "CSelectRoomNotify::ResetRoomList");
}

template <class Callback>
void StartupStyleNotify<Callback>::OnActionResult(int result) {
  // m_pName is the name given to the constructor, so the log line of a refused report tells which
  // sink it came from, but not which report it was.
  m_Relay.Deliver(
      [weak = m_Delegate, result] {
        if (StartupRoomStateDelegate* d = weak.Lock()) d->OnActionResult(result);
      },
      m_pName);
}

template <class Callback>
void StartupStyleNotify<Callback>::OnUserCancel() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (StartupRoomStateDelegate* d = weak.Lock()) d->OnUserCancel();
      },
      m_pName);
}

template <class Callback>
void StartupStyleNotify<Callback>::OnSessionClosed() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (StartupRoomStateDelegate* d = weak.Lock()) d->OnSessionClosed();
      },
      m_pName);
}

template <class Callback>
void StartupStyleNotify<Callback>::OnSessionCreateFailed() {
  m_Relay.Deliver(
      [weak = m_Delegate] {
        if (StartupRoomStateDelegate* d = weak.Lock()) d->OnSessionCreateFailed();
      },
      m_pName);
}

template <class Callback>
void StartupStyleNotify<Callback>::OnState(int step) {
  m_Relay.Deliver(
      [weak = m_Delegate, step] {
        if (StartupRoomStateDelegate* d = weak.Lock()) d->OnState(step);
      },
      m_pName);
}

template <class Callback>
bool StartupStyleNotify<Callback>::AskRoomPassword() {
  return m_Relay.Ask(
      [this] {
        StartupRoomStateDelegate* d = m_Delegate.Lock();
        return d != nullptr && d->InputRoomPassword();
      },
      false, m_pName);
}

template <class Callback>
bool StartupStyleNotify<Callback>::NeedUpdate(int forced, const std::string& version,
                                              const std::list<std::string>& urls) {
  // Capturing the arguments by reference is enough because the lambda cannot outlive this call.
  return m_Relay.Ask(
      [&] {
        StartupRoomStateDelegate* d = m_Delegate.Lock();
        return d != nullptr && d->OnNeedUpdate((forced & 0xFF) != 0, VersionText(version), UrlArray(urls));
      },
      false, m_pName);
}

// The template's member bodies are defined in this source and the header declares these
// instantiations extern, so other sources link against the ones made here. A sink for a further
// callback type needs its own line here, or it fails to link.
template class StartupStyleNotify<StartuptRoomConfStateCallback>;
template class StartupStyleNotify<SwitchGroupConfStateCallback>;
template class StartupStyleNotify<SwitchMainConfStateCallback>;

}  // namespace zvadaptors
