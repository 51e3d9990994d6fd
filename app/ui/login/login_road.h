// The way through the windows before the meeting: login window, room list,
// start-up window and back. The windows do not make or reach each other;
// each reports to the road what the person did, and the road (LoginWindows,
// which owns all three) moves to the next window. So a window's file needs
// only this header, never another window's.
//
//   road_->roomChosen();          // the room list: a room was picked
//   road_->backFromRoomList();    // the room list: back to the login
//
// Every call may show, hide or start another window before it returns.
// Threads: main thread only.
#pragma once

#include <functional>

namespace zvadaptors {
class ClientUpdateDelegate;
}

namespace zvlogin {

class LoginRoad {
 public:
  virtual ~LoginRoad() = default;

  // The user file's saves go to a writer thread from now on (once the core
  // has it open; nothing otherwise).
  virtual void writeUserFileInBackground() = 0;

  // From the login window.
  // The room list made ready ahead of its first showing.
  virtual void prepareRoomList() = 0;
  // The login succeeded: the room list asks the server for the rooms
  // (without showing yet).
  virtual void askForRoomList() = 0;
  // The room list shown; `afterAnswerShown` runs once the server's answer
  // is on the screen, or at once when the list is left before it.
  virtual void showRoomList(std::function<void()> afterAnswerShown) = 0;
  // The room list hidden, when it shows.
  virtual void hideRoomList() = 0;
  // The login went straight to a room: the start-up window shows...
  virtual void showStartup() = 0;
  // ...and starts up the room of a launch link,
  virtual void startupFromLink() = 0;
  // ...or enters the room the entrance configuration answered,
  virtual void enterConfiguredRoom() = 0;
  // ...or waits for the update check, which reports to this delegate
  // (`startupWithoutUpdate` when there is no check to wait for).
  virtual zvadaptors::ClientUpdateDelegate* startupUpdateDelegate() = 0;
  virtual void startupWithoutUpdate() = 0;

  // From the room list: a room was picked; back to the login.
  virtual void roomChosen() = 0;
  virtual void backFromRoomList() = 0;

  // From the start-up window: back to the login, or straight to a new login
  // when the form can log in again by itself and `loginAgain` allows it
  // (not after the server could not be reached: the login window shows).
  virtual void backFromStartup(bool loginAgain) = 0;
  // Whether the login came from a launch link.
  virtual bool loginFromLink() const = 0;
};

}  // namespace zvlogin
