// The adaptors through which the windows drive the conference core before
// and around the meeting: the none state (the application at launch), the
// login, the room list, the room start-up and the two room switches. Each
// operation calls one operation of its state object; the results come back
// later, on a following turn of the main run loop, through the adaptor's
// sink to the window's delegate.
//
//   auto none = NoneStateAdaptor::initWithUICallback(&app);
//   none->StartLoginServer();                  // app.enterIntoLoginView() soon
//   auto rooms = SelectRoomStateAdaptor::initWithUICallback(&roomWindow);
//   rooms->StartSelectRoom();                  // roomWindow.LoadRoomList(...)
//
// initWithUICallback answers null when the meeting data has no such state
// object (no container, a state of another type); `data` null means the
// process's meeting data. Operations of an adaptor whose state was never
// found do nothing and log it.
//
// Ownership and threads: see base_state_adaptor.h.
#pragma once

#include <memory>

#include "app/adaptors/state/base_state_adaptor.h"
#include "app/adaptors/state/state_notify.h"

namespace zvadaptors {

// Builds an adaptor of type A for `delegate`; null without its state.
template <class A, class Delegate>
std::unique_ptr<A> MakeStateAdaptor(Delegate* delegate, CConfDataContainer* data) {
  std::unique_ptr<A> adaptor(new A(data));
  adaptor->setUICallback(delegate);
  if (!adaptor->action()) return nullptr;
  return adaptor;
}

class NoneStateAdaptor
    : public BaseStateAdaptor<NoneConfState, NoneStateNotify, NoneStateDelegate, CONF_STATE_NONE> {
 public:
  static std::unique_ptr<NoneStateAdaptor> initWithUICallback(NoneStateDelegate* delegate,
                                                              CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<NoneStateAdaptor>(delegate, data);
  }
  void StartLoginServer();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

class LoginStateAdaptor
    : public BaseStateAdaptor<LoginConfState, CLoginServerNotify, LoginStateDelegate, CONF_STATE_LOGIN> {
 public:
  static std::unique_ptr<LoginStateAdaptor> initWithUICallback(LoginStateDelegate* delegate,
                                                               CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<LoginStateAdaptor>(delegate, data);
  }
  void loginServer();
  // The login itself asks for updates: the same as loginServer.
  void checkNeedUpdate();
  void cancelLogin();
  void loginDone() {}

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

class SelectRoomStateAdaptor : public BaseStateAdaptor<SelectRoomConfState, CSelectRoomNotify,
                                                       SelectRoomStateDelegate, CONF_STATE_SELECT_ROOM> {
 public:
  static std::unique_ptr<SelectRoomStateAdaptor> initWithUICallback(SelectRoomStateDelegate* delegate,
                                                                    CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<SelectRoomStateAdaptor>(delegate, data);
  }
  void StartSelectRoom();
  void SelectedRoom();
  void CancelSelectRoom();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

class StartUpRoomStateAdaptor : public BaseStateAdaptor<StartupRoomConfState, CStartupRoomNotify,
                                                        StartupRoomStateDelegate, CONF_STATE_STARTUP_ROOM> {
 public:
  static std::unique_ptr<StartUpRoomStateAdaptor> initWithUICallback(StartupRoomStateDelegate* delegate,
                                                                     CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<StartUpRoomStateAdaptor>(delegate, data);
  }
  void StartupMeetingRoom();
  void StartupMeetingRoomWhenUserSelectedRoom();
  void StartupMeetingRoomWhenUpdateLater();
  void StartupMeetingRoomWhenInputRoomPassWord();
  void CancelStartup();
  void ExitStartupMeetingRoom();
  void StartupSuccess();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

class SwitchGroupRoomStateAdaptor : public BaseStateAdaptor<SwitchGroupConfState, SwitchGroupRoomNotify,
                                                            StartupRoomStateDelegate, CONF_STATE_SWITCH_GROUP> {
 public:
  static std::unique_ptr<SwitchGroupRoomStateAdaptor> initWithUICallback(StartupRoomStateDelegate* delegate,
                                                                         CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<SwitchGroupRoomStateAdaptor>(delegate, data);
  }
  void Switch();
  void CancelSwitch();
  void SwitchSuccess();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

class SwitchMainRoomStateAdaptor : public BaseStateAdaptor<SwitchMainConfState, SwitchMainRoomNotify,
                                                           StartupRoomStateDelegate, CONF_STATE_SWITCH_MAIN> {
 public:
  static std::unique_ptr<SwitchMainRoomStateAdaptor> initWithUICallback(StartupRoomStateDelegate* delegate,
                                                                        CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<SwitchMainRoomStateAdaptor>(delegate, data);
  }
  void Switch();
  void CancelSwitch();
  void SwitchSuccess();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;
};

}  // namespace zvadaptors
