// The windows before the meeting as the shell sees them: its small window
// interfaces over the login window, the room list and the start-up window
// (the process's singletons made by zvlogin::LoginWindows).
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>

#include "app/shell/shell_windows.h"

namespace zvshell {

// The login window's fields from a launch link.
struct UrlLoginParam;

class RealLoginWindow : public LoginWindow {
 public:
  // `log` receives one line per launch link (passwords left out).
  explicit RealLoginWindow(std::function<void(const std::string&)> log = {}) : log_(std::move(log)) {}
  void initAction() override;
  void showZVWindow() override;
  void onLoginWithParam(UrlLoginParam param) override;
  void quitLogin() override;
  void languageChanged() override;
  void orderFront() override;

 private:
  std::function<void(const std::string&)> log_;
};

class RealRoomListWindow : public RoomListWindow {
 public:
  void quitSelectRoom() override;
  void languageChanged() override;
  void orderFront() override;
};

class RealStartupWindow : public StartupWindow {
 public:
  void quitStartup() override;
  void languageChanged() override;
  void orderFront() override;
};

// The login parameters of a launch link as one log line, passwords left
// out.
std::string DescribeLoginParam(const UrlLoginParam& param);

}  // namespace zvshell
