// Stand-ins for the login window until the real one is handed to the
// shell: a plain window titled with the product name that carries the
// menu bar, and remembers (and logs, without passwords) the link it was
// asked to log in with.
//
// Threads: main thread only.
#pragma once

#include <QMainWindow>

#include <functional>
#include <optional>
#include <string>

#include "app/shell/shell_windows.h"

class QLabel;

namespace zvshell {

class PlaceholderLoginWindow : public QMainWindow, public LoginWindow {
  Q_OBJECT
 public:
  explicit PlaceholderLoginWindow(std::function<void(const std::string&)> log);

  void initAction() override;
  void showZVWindow() override;
  void onLoginWithParam(UrlLoginParam param) override;
  void quitLogin() override;
  void languageChanged() override;
  void orderFront() override;

  const std::optional<UrlLoginParam>& lastParam() const { return last_; }

 private:
  std::function<void(const std::string&)> log_;
  QLabel* label_ = nullptr;
  std::optional<UrlLoginParam> last_;
};

// The login parameters as one log line, passwords left out.
std::string DescribeLoginParam(const UrlLoginParam& param);

}  // namespace zvshell
