#include "app/shell/widget_dump.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <cstdio>

#include "app/ui/controls/tool_bar.h"
#include "app/ui/controls/zv_loading.h"

namespace zvshell {

namespace {

QString Flat(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
  text.replace(QChar::LineSeparator, QLatin1Char(' '));
  return text;
}

QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  if (auto* text = qobject_cast<QTextEdit*>(w)) return text->toPlainText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  if (auto* item = dynamic_cast<zvcontrols::ZVWidgetToolBarItem*>(w)) return item->text();
  // A loading indicator has no text: it tells whether it turns.
  if (auto* loading = qobject_cast<zvcontrols::ZVLoading*>(w))
    return loading->isTurning() ? QStringLiteral("turning") : QString();
  // A view that lays out its own text (the chat history) tells it under
  // the text views' property name.
  if (const QVariant plain = w->property("plainText"); plain.isValid()) return plain.toString();
  // A widget that paints its own texts (a video tile) tells them as its
  // accessible name.
  return w->accessibleName();
}

// The rows of `view` under `root`, and below an open row of a tree its
// own rows (a tree shows them under it).
void DumpRows(QAbstractItemView* view, const QModelIndex& root, QWidget* window, const QString& id, QString* out) {
  QWidget* w = view;
  QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    const QRect cell = view->visualRect(index);
    const QPoint cellAt = view->viewport()->mapTo(window, cell.topLeft());
    *out += QStringLiteral("R\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                .arg(id, w->objectName())
                .arg(cellAt.x())
                .arg(cellAt.y())
                .arg(cell.width())
                .arg(cell.height())
                .arg(Flat(model->data(index, Qt::DisplayRole).toString()));
    // The row's further cells (a table's other columns), each its own line.
    for (int column = 1; column < model->columnCount(root); ++column) {
      const QModelIndex cellIndex = model->index(row, column, root);
      const QRect place = view->visualRect(cellIndex);
      const QPoint placeAt = view->viewport()->mapTo(window, place.topLeft());
      *out += QStringLiteral("K\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                  .arg(id, w->objectName())
                  .arg(row)
                  .arg(column)
                  .arg(placeAt.x())
                  .arg(placeAt.y())
                  .arg(place.width())
                  .arg(place.height())
                  .arg(Flat(model->data(cellIndex, Qt::DisplayRole).toString()));
    }
    auto* tree = qobject_cast<QTreeView*>(view);
    if (tree != nullptr && tree->isExpanded(index)) DumpRows(view, index, window, id, out);
  }
}

// A menu entry's text as a person reads it: without the marks of its
// access key ("&Meeting", "会议(&M)" read "Meeting", "会议(M)").
QString ReadMenuText(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text.at(i);
  }
  return out;
}

// A menu's (or a menu bar's) entries; `offset` is the menu's place in the
// window the lines are for.
template <typename Menu>
void DumpMenuEntries(Menu* menu, const QPoint& offset, const QString& id, QString* out) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QRect at = menu->actionGeometry(action).translated(offset);
    if (at.isEmpty()) continue;
    *out += QStringLiteral("A\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                .arg(id, menu->objectName())
                .arg(at.x())
                .arg(at.y())
                .arg(at.width())
                .arg(at.height())
                .arg(action->isEnabled() ? 1 : 0)
                .arg(action->isChecked() ? 1 : 0)
                .arg(Flat(ReadMenuText(action->text())));
  }
}

void DumpChildren(QWidget* window, const QString& id, QString* out) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Widgets of the window's own dialogs and sheets are listed with those.
    if (w->window() != window || !w->isVisible()) continue;
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    *out += QStringLiteral("C\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                .arg(id, QString::fromLatin1(w->metaObject()->className()), w->objectName())
                .arg(at.x())
                .arg(at.y())
                .arg(w->width())
                .arg(w->height())
                .arg(Flat(TextOf(w)));
    // A button that stays down (a palette's chosen tool) tells whether it is
    // down: its picture says so to a person, its text does not.
    if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && button->isCheckable()) {
      *out += QStringLiteral("S\t%1\t%2\t%3\n").arg(id, w->objectName()).arg(button->isChecked() ? 1 : 0);
    }
    // A window's menu bar: its menus' titles, to be clicked open.
    if (auto* bar = qobject_cast<QMenuBar*>(w)) DumpMenuEntries(bar, at, id, out);
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (view == nullptr || view->model() == nullptr) continue;
    DumpRows(view, view->rootIndex(), window, id, out);
  }
}

}  // namespace

std::string DumpVisibleWidgets() {
  QString out;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isWindow() || !window->isVisible()) continue;
    const QString id = QString::number(static_cast<qulonglong>(window->winId()));
    out += QStringLiteral("W\t%1\t%2\t%3\t%4\t%5\t%6\n")
               .arg(id, QString::fromLatin1(window->metaObject()->className()), window->objectName(),
                    Flat(window->windowTitle()))
               .arg(window->width())
               .arg(window->height());
    DumpChildren(window, id, &out);
    if (auto* menu = qobject_cast<QMenu*>(window)) DumpMenuEntries(menu, QPoint(0, 0), id, &out);
  }
  // Where the keyboard is: the focus widget of the active window.
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus->isVisible()) {
    QWidget* window = focus->window();
    const QPoint at = focus->mapTo(window, QPoint(0, 0));
    out += QStringLiteral("F\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
               .arg(QString::number(static_cast<qulonglong>(window->winId())),
                    QString::fromLatin1(focus->metaObject()->className()), focus->objectName())
               .arg(at.x())
               .arg(at.y())
               .arg(focus->width())
               .arg(focus->height());
  }
  // A menu bar in keyboard navigation (after Alt or F10, or after Escape
  // from one of its menus) names its highlighted title.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
      if (!bar->isVisible() || bar->activeAction() == nullptr) continue;
      out += QStringLiteral("B\t%1\t%2\t%3\n")
                 .arg(QString::number(static_cast<qulonglong>(window->winId())), bar->objectName(),
                      Flat(ReadMenuText(bar->activeAction()->text())));
    }
  }
  return out.toStdString();
}

bool WriteWidgetDump(const std::string& path) {
  const std::string text = DumpVisibleWidgets();
  const std::string partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace zvshell
