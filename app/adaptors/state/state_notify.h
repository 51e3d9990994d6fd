// The notify sinks of the pre-meeting state adaptors: each implements one
// state callback interface of the conference core and forwards the reports
// a window needs to that window's delegate, through a MainThreadRelay and a
// weak reference. Reports no window needs (the state events the core raises
// after each operation) do nothing.
//
// The core's login and start-up states raise their update-needed slot
// without details and their password question without waiting for an
// answer; the sinks offer NeedUpdate / AskRoomPassword with the answer for
// callers that have one (the update check), and the core's slots use them.
//
// Ownership: made and owned by the adaptor; the core's state borrows it
// until the adaptor deregisters it.
// Threads: the core calls on the main thread; see main_thread_relay.h for
// reports from elsewhere.
#pragma once

#include <list>
#include <string>

#include "app/adaptors/state/main_thread_relay.h"
#include "app/adaptors/state/state_delegates.h"
#include "app/adaptors/state/weak_delegate.h"
#include "clientcommon/meetingcore/state/state_callbacks.h"

namespace zvadaptors {

class NoneStateNotify : public NoneConfStateCallBack {
 public:
  void SetDelegate(NoneStateDelegate* delegate) { m_Delegate = WeakDelegate<NoneStateDelegate>(delegate); }
  void enterIntoLoginView() override;
  void OnNoneEvent1() override {}

 private:
  WeakDelegate<NoneStateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

class CLoginServerNotify : public LoginConfStateCallback {
 public:
  void SetDelegate(LoginStateDelegate* delegate) { m_Delegate = WeakDelegate<LoginStateDelegate>(delegate); }
  void OnActionResult(int result) override;
  void OnSessionClosed() override;
  void OnSessionCreateFailed() override;
  void OnLoginCanceled() override {}
  void OnLoginEvent4() override {}
  void OnNotNeedUpdate() override { NotNeedUpdate(); }
  void OnNeedUpdate() override { NeedUpdate(0, std::string(), {}); }

  // The window's answers; false when it is gone. `forced` passes its low
  // byte.
  bool NotNeedUpdate();
  bool NeedUpdate(int forced, const std::string& version, const std::list<std::string>& downloadUrls);

 private:
  WeakDelegate<LoginStateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

class CSelectRoomNotify : public SelectRoomConfStateCallback {
 public:
  void SetDelegate(SelectRoomStateDelegate* delegate) { m_Delegate = WeakDelegate<SelectRoomStateDelegate>(delegate); }
  void OnActionResult(int result) override;
  void OnSessionClosed() override;
  // The list is converted at once (the core's list lives during the call
  // only); whether the node is the top one is not passed on.
  void LoadRoomList(const std::list<RoomInfo>& rooms, bool topNode) override;
  void ResetRoomList() override;
  void OnSelectRoomStarted() override {}
  void OnRoomSelected() override {}
  void OnSelectRoomCanceled() override {}

 private:
  WeakDelegate<SelectRoomStateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

// The slots the start-up and the two room switches share.
template <class Callback>
class StartupStyleNotify : public Callback {
 public:
  void SetDelegate(StartupRoomStateDelegate* delegate) { m_Delegate = WeakDelegate<StartupRoomStateDelegate>(delegate); }
  void OnActionResult(int result) override;
  void OnUserCancel() override;
  void OnSessionClosed() override;
  void OnSessionCreateFailed() override;
  void OnState(int step) override;
  void InputRoomPassword() override { AskRoomPassword(); }
  void OnNeedUpdate() override { NeedUpdate(0, std::string(), {}); }

  // The window's answers; false when it is gone.
  bool AskRoomPassword();
  bool NeedUpdate(int forced, const std::string& version, const std::list<std::string>& downloadUrls);

 protected:
  explicit StartupStyleNotify(const char* name) : m_pName(name) {}

 private:
  const char* m_pName;
  WeakDelegate<StartupRoomStateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

class CStartupRoomNotify : public StartupStyleNotify<StartuptRoomConfStateCallback> {
 public:
  CStartupRoomNotify() : StartupStyleNotify("CStartupRoomNotify") {}
  void OnStartupStarted() override {}
  void OnStartupWithRoomPassword() override {}
  void OnStartupWithoutUpdateCheck() override {}
  void OnStartupCanceled() override {}
  void OnStartupSucceeded() override {}
  void OnStartupExited() override {}
};

class SwitchGroupRoomNotify : public StartupStyleNotify<SwitchGroupConfStateCallback> {
 public:
  SwitchGroupRoomNotify() : StartupStyleNotify("SwitchGroupRoomNotify") {}
  void OnSwitchStarted() override {}
  void OnSwitchCanceled() override {}
  void OnSwitchSucceeded() override {}
};

class SwitchMainRoomNotify : public StartupStyleNotify<SwitchMainConfStateCallback> {
 public:
  SwitchMainRoomNotify() : StartupStyleNotify("SwitchMainRoomNotify") {}
  void OnSwitchStarted() override {}
  void OnSwitchCanceled() override {}
  void OnSwitchSucceeded() override {}
};

extern template class StartupStyleNotify<StartuptRoomConfStateCallback>;
extern template class StartupStyleNotify<SwitchGroupConfStateCallback>;
extern template class StartupStyleNotify<SwitchMainConfStateCallback>;

}  // namespace zvadaptors
