#include "app/ui/controls/file_dialog_texts.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QString>
#include <QTreeView>

namespace zvcontrols {
namespace {

class ProgramFileTypes : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override { return FileTypeText(info); }
};

}  // namespace

QString FileTypeText(const QFileInfo& info) {
  if (info.isDir() && !info.isRoot()) return QFileDialog::tr("Folder");
  // Kept for the process, as the dialogs' provider is.
  static const auto* const platform = new QFileIconProvider();
  return platform->type(info);
}

void UseProgramFileTexts(QFileDialog* dialog) {
  if (dialog == nullptr) return;
  // Shared by every dialog and kept for the process: a dialog does not own
  // the provider it is given.
  static auto* const types = new ProgramFileTypes();
  dialog->setIconProvider(types);
  // The detail list's date column as wide as a date with the widest
  // figures: at Qt's own width every date was cut in its middle. The list
  // writes dates in the desktop's format.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    constexpr int kDateColumn = 3;
    const QString widest =
        QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    const int width = QFontMetrics(details->font()).horizontalAdvance(widest) + 24;
    if (details->header()->sectionSize(kDateColumn) < width) details->header()->resizeSection(kDateColumn, width);
  }
}

}  // namespace zvcontrols
