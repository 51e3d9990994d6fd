#include "app/shell/user_message.h"

#include <QChar>
#include <QString>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/zv_common_string.h"

namespace zvshell {

QMessageBox* ShowUserMessage(const std::string& key, const std::string& detail) {
  using zvcontrols::ZVCommonString;
  QString text = ZVCommonString::getCommonStringByKey(QString::fromStdString(key));
  if (text.contains(QStringLiteral("%1"))) {
    // Bytes that are not UTF-8 arrive replaced; the isolates keep the
    // detail's own direction inside the sentence.
    text = text.arg(QChar(0x2068) + QString::fromUtf8(detail.data(), static_cast<int>(detail.size())) + QChar(0x2069));
  }
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.style = zvcontrols::AlertSpec::Style::kWarning;
  spec.buttons = {ZVCommonString::getCommonStringByKey(QStringLiteral("Common_String_Ok"))};
  return zvcontrols::ShowAlert(nullptr, spec, nullptr);
}

}  // namespace zvshell
