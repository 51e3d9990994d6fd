// The windows before the meeting, made together and reachable as the
// process's singletons: the login window, the room list and the room
// start-up window. The application makes one LoginWindows at start-up (after
// the meeting data and the entrance manager), then:
//
//   zvlogin::LoginWindows windows(services);
//   front.recoveryUrlLoginType();
//   DVNZVWndLoginCtrl::instance()->initAction();
//   DVNZVWndLoginCtrl::instance()->showZVWindow();
//   ...                      // a launch link:
//   DVNZVWndLoginCtrl::instance()->quitLogin();   // or quitSelectRoom / quitStartup
//   DVNZVWndLoginCtrl::instance()->onLoginWithParam(param);
//
// It is also the road between them (login_road.h): the windows report to it
// and it moves from one to the next.
//
// Ownership: owns the three controllers (and with them their windows).
// Threads: main thread only.
#pragma once

#include <memory>

#include "app/ui/login/login_road.h"
#include "app/ui/login/login_services.h"

namespace zvlogin {

class DVNZVWndLoginCtrl;
class DVNZVWndSelectRoomCtrl;
class DVNZVWndStartupRoomCtrl;

class LoginWindows final : public LoginRoad {
 public:
  explicit LoginWindows(LoginServices services);
  ~LoginWindows() override;
  LoginWindows(const LoginWindows&) = delete;
  LoginWindows& operator=(const LoginWindows&) = delete;

  // The living set (null when none).
  static LoginWindows* current();

  LoginServices& services() { return services_; }
  DVNZVWndLoginCtrl* login() const { return login_.get(); }
  DVNZVWndSelectRoomCtrl* selectRoom() const { return selectRoom_.get(); }
  DVNZVWndStartupRoomCtrl* startupRoom() const { return startupRoom_.get(); }

  // Re-texts every window (on "AppLanguageChanged").
  void languageChanged();

  // Has the user file written on a writer thread while the windows live,
  // once the core has it open (the windows are made before the core
  // starts); nothing when it is already so or the core has no file yet.
  void writeUserFileInBackground() override;

  // LoginRoad.
  void prepareRoomList() override;
  void askForRoomList() override;
  void showRoomList(std::function<void()> afterAnswerShown) override;
  void hideRoomList() override;
  void showStartup() override;
  void startupFromLink() override;
  void enterConfiguredRoom() override;
  zvadaptors::ClientUpdateDelegate* startupUpdateDelegate() override;
  void startupWithoutUpdate() override;
  void roomChosen() override;
  void backFromRoomList() override;
  void backFromStartup(bool loginAgain) override;
  bool loginFromLink() const override;

 private:
  LoginServices services_;
  // The user file whose writes go to a writer thread while the windows live.
  std::string backgroundFile_;
  std::unique_ptr<DVNZVWndLoginCtrl> login_;
  std::unique_ptr<DVNZVWndSelectRoomCtrl> selectRoom_;
  std::unique_ptr<DVNZVWndStartupRoomCtrl> startupRoom_;
};

}  // namespace zvlogin
