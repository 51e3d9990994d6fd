#include "app/ui/controls/file_dialog_texts.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QString>
#include <QTreeView>

#include <algorithm>

namespace zvcontrols {
namespace {

class ProgramFileTypes : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override { return FileTypeText(info); }
};

constexpr int kNameColumn = 0;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// Fits the detail list's columns to its texts: the type column as wide as
// the longest type listed (mime names such as a presentation's run to some
// 28 characters; at Qt's own width every one was cut in its middle), up to a
// bound, each time a folder is read (measuring every row's type is not for
// every step of a resize), and the name column as wide as the list leaves
// beside the others, so that the whole date at the right end stays in view,
// again whenever the list is resized.
class ColumnFit : public QObject {
 public:
  ColumnFit(QTreeView* list, int date_width) : QObject(list), list_(list), date_width_(date_width) {
    list->viewport()->installEventFilter(this);
  }

  void FitFolder() {
    QHeaderView* header = list_->header();
    if (header->count() <= kDateColumn) return;
    const int type = std::min(static_cast<const QAbstractItemView*>(list_)->sizeHintForColumn(kTypeColumn), 32 * X());
    if (header->sectionSize(kTypeColumn) < type) header->resizeSection(kTypeColumn, type);
    FitName();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) FitName();
    return false;
  }

 private:
  int X() const { return QFontMetrics(list_->font()).horizontalAdvance(QLatin1Char('x')); }

  void FitName() {
    QHeaderView* header = list_->header();
    if (header->count() <= kDateColumn) return;
    int others = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (column == kNameColumn || header->isSectionHidden(column)) continue;
      others += column == kDateColumn ? std::max(date_width_, 0) : header->sectionSize(column);
    }
    header->resizeSection(kNameColumn, std::max(list_->viewport()->width() - others, 20 * X()));
  }

  QTreeView* list_;  // the parent
  int date_width_;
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
  // Room for the places' names and every column of the detail list: at
  // Qt's own size the types and dates were cut.
  dialog->resize(dialog->sizeHint().expandedTo(QSize(860, 460)));
  if (auto* parts = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) parts->setSizes({170, 690});
  // The detail list's date column as wide as a date with the widest
  // figures: at Qt's own width every date was cut in its middle. The list
  // writes dates in the desktop's format.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    const QString widest =
        QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    const int width = QFontMetrics(details->font()).horizontalAdvance(widest) + 24;
    if (details->header()->sectionSize(kDateColumn) < width) details->header()->resizeSection(kDateColumn, width);
    auto* fit = new ColumnFit(details, width);
    // The types are known once a folder is read, each time one is opened.
    if (auto* files = dialog->findChild<QFileSystemModel*>())
      QObject::connect(files, &QFileSystemModel::directoryLoaded, fit, &ColumnFit::FitFolder, Qt::QueuedConnection);
  }
}

}  // namespace zvcontrols
