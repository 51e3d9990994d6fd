/*
 * Provides a plain window with the product name in its title and centre. A login request is not
 * carried out: it is written to the log as one line and kept for lastParam().
 */
#include "app/shell/placeholder_windows.h"

#include <QLabel>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvshell {

using zvcontrols::ZVCommonString;

std::string DescribeLoginParam(const UrlLoginParam& p) {
  // A password shows up only as a note that it is present: a user password without a room password
  // ends the line with ", with password".
  return "link login: kind " + std::to_string(p.loginKind) + ", user \"" + p.userName + "\", room \"" + p.roomID +
         "\", nickname \"" + p.nickName + "\", server \"" + p.svrAddress + "\", port " + std::to_string(p.svrPort) +
         ", sType " + std::to_string(p.sType) + (p.userPwd.empty() ? "" : ", with password") +
         (p.roomPwd.empty() ? "" : ", with room password");
}

PlaceholderLoginWindow::PlaceholderLoginWindow(std::function<void(const std::string&)> log) : log_(std::move(log)) {
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  setCentralWidget(label_);
  resize(480, 320);
  // Must follow the creation of label_, which it writes to.
  languageChanged();
}

void PlaceholderLoginWindow::initAction() {}

void PlaceholderLoginWindow::showZVWindow() {
  show();
  raise();
  activateWindow();
}

void PlaceholderLoginWindow::onLoginWithParam(UrlLoginParam param) {
  // Logged before the move on the next line, which may leave param's strings empty.
  if (log_) log_(DescribeLoginParam(param));
  last_ = std::move(param);
}

void PlaceholderLoginWindow::quitLogin() {}

void PlaceholderLoginWindow::languageChanged() {
  const QString product = ZVCommonString::getCommonStringByKey(QStringLiteral("ProductName"));
  setWindowTitle(product);
  label_->setText(product);
}

void PlaceholderLoginWindow::orderFront() { showZVWindow(); }

}  // namespace zvshell
