#include "app/shell/user_message.h"

#include <QApplication>
#include <QChar>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/zv_common_string.h"

namespace zvshell {

namespace {

// The window the person is looking at: the active one, else a shown
// window of the program's own (not a dialog or a pop-up); null when none.
QWidget* WindowInView() {
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && qobject_cast<QMessageBox*>(active) == nullptr) return active;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowType() == Qt::Window) return w;
  }
  return nullptr;
}

}  // namespace

QMessageBox* ShowUserMessage(const std::string& key, const std::string& detail) {
  using zvcontrols::ZVCommonString;
  QString text = ZVCommonString::getCommonStringByKey(QString::fromStdString(key));
  if (text.contains(QStringLiteral("%1"))) {
    // Bytes that are not UTF-8 arrive replaced; the isolates keep the
    // detail's own direction inside the sentence.
    text = text.arg(QChar(0x2068) + QString::fromUtf8(detail.data(), static_cast<int>(detail.size())) + QChar(0x2069));
  }
  // The same message while it is still open is that one, brought to the
  // front: a burst of bad links makes one message, not a pile.
  static std::map<QString, QPointer<QMessageBox>> open;
  for (auto it = open.begin(); it != open.end();) it = it->second ? std::next(it) : open.erase(it);
  if (QPointer<QMessageBox>& shown = open[text]; shown && shown->isVisible()) {
    shown->raise();
    shown->activateWindow();
    return shown;
  }
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.style = zvcontrols::AlertSpec::Style::kWarning;
  spec.buttons = {ZVCommonString::getCommonStringByKey(QStringLiteral("Common_String_Ok"))};
  // Kept above the window in view, so it never opens hidden under it.
  spec.over = WindowInView();
  QMessageBox* box = zvcontrols::ShowAlert(nullptr, spec, nullptr);
  if (box != nullptr) {
    box->raise();
    box->activateWindow();
  }
  open[text] = box;
  return box;
}

}  // namespace zvshell
