#include "app/ui/meeting/chat/chat_history_view.h"

#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QUrl>

#include "app/ui/meeting/chat/chat_controller.h"
#include "app/ui/meeting/chat/chat_history_model.h"

namespace zvchat {

ChatHistoryView::ChatHistoryView(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // The href as written: by the mouse, or by the keyboard's focused link.
    QString href = released_anchor_;
    if (href.isEmpty()) href = textCursor().charFormat().anchorHref();
    if (href.isEmpty()) href = url.toString();
    released_anchor_.clear();
    if (on_link_) on_link_(href.toStdString());
  });
}

void ChatHistoryView::mouseReleaseEvent(QMouseEvent* event) {
  released_anchor_ = anchorAt(event->position().toPoint());
  QTextBrowser::mouseReleaseEvent(event);
  released_anchor_.clear();
}

void ChatHistoryView::setHistoryModel(QAbstractItemModel* model) {
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsAboutToBeRemoved(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { reset(); });
  }
  reset();
}

void ChatHistoryView::reset() {
  document()->clear();
  lines_ = 0;
  if (model_ && model_->rowCount() > 0) rowsInserted(0, model_->rowCount() - 1);
}

void ChatHistoryView::rowsInserted(int first, int last) {
  if (!model_) return;
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum() - 4;
  QTextCursor cursor(document());
  // One edit for the batch: the document is laid out once at its end, not
  // once for each new block and again for each line's text.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  for (int row = first; row <= last; ++row) {
    if (lines_ > 0) {
      // The previous line's block format, but the direction is each line's own.
      QTextBlockFormat format = cursor.blockFormat();
      format.clearProperty(QTextFormat::LayoutDirection);
      cursor.insertBlock(format);
    }
    cursor.setCharFormat(QTextCharFormat());
    cursor.insertHtml(model_->index(row, 0).data(ChatHistoryModel::kHtmlRole).toString());
    // The line's direction, as the layout works it out (from its first
    // strong character), written into its block once. Left to the layout,
    // it is worked out again, by a look-up in the whole document, for every
    // line the layout passes over on each append: that made a line's cost
    // grow with the history.
    QTextBlockFormat direction;
    direction.setLayoutDirection(cursor.block().textDirection());
    cursor.mergeBlockFormat(direction);
    ++lines_;
  }
  cursor.endEditBlock();
  if (at_end) bar->setValue(bar->maximum());
}

void ChatHistoryView::rowsAboutToBeRemoved(int first, int last) {
  // The history only drops from the front.
  if (first != 0 || lines_ == 0) {
    reset();
    return;
  }
  const int count = std::min(last - first + 1, lines_);
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  if (count >= lines_) {
    document()->clear();
    lines_ = 0;
    return;
  }
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
  cursor.removeSelectedText();
  lines_ -= count;
}

}  // namespace zvchat
