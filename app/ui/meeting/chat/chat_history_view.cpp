#include "app/ui/meeting/chat/chat_history_view.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/ui/meeting/chat/chat_history_model.h"

namespace zvchat {
namespace {

// The link of the character at `position` (the one after it), or nothing.
QString HrefAt(QTextDocument* document, int position) {
  QTextCursor cursor(document);
  cursor.setPosition(position + 1);
  const QTextCharFormat format = cursor.charFormat();
  return format.isAnchor() ? format.anchorHref() : QString();
}

}  // namespace

ChatHistoryView::ChatHistoryView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  // Selectable and copyable, links reachable by mouse and keyboard; the
  // links are followed here, since a plain text view does not report them.
  setTextInteractionFlags(Qt::TextBrowserInteraction);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
  // The bar counts lines here, not pixels: at the end means on the last.
  const bool at_end = bar->value() >= bar->maximum();
  QTextCursor cursor(document());
  // One edit for the batch: the layout hears of it once, at its end.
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
    // The plain layout draws each line in the direction of its first
    // strong character outside isolates (a name in isolates cannot turn the
    // sentence round), every line from the left edge. That direction is
    // written into the line's block, so a copy of the history as rich text
    // keeps each line's own direction instead of the one of the line
    // before it.
    QTextBlockFormat direction;
    direction.setLayoutDirection(cursor.block().text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    cursor.mergeBlockFormat(direction);
    ++lines_;
  }
  cursor.endEditBlock();
  if (at_end) bar->setValue(bar->maximum());
}

void ChatHistoryView::resizeEvent(QResizeEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  // A new width wraps the lines anew and the bar counts them again: a
  // reader at the end stays there.
  QPlainTextEdit::resizeEvent(event);
  if (at_end) bar->setValue(bar->maximum());
}

void ChatHistoryView::rowsAboutToBeRemoved(int first, int last) {
  // The history only drops from the front.
  if (first != 0 || lines_ == 0) {
    reset();
    return;
  }
  const int count = std::min(last - first + 1, lines_);
  if (count >= lines_) {
    document()->clear();
    lines_ = 0;
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  // A reader scrolled back keeps the lines in front of them: the bar
  // counts lines from the top, so it moves up by the lines that go.
  int dropped_lines = 0;
  QTextBlock block = document()->firstBlock();
  for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) dropped_lines += block.lineCount();
  const int kept_value = std::max(0, bar->value() - dropped_lines);
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
  cursor.removeSelectedText();
  lines_ -= count;
  if (!at_end) bar->setValue(kept_value);
}

void ChatHistoryView::activate(const QString& href) {
  if (!href.isEmpty() && on_link_) on_link_(href.toStdString());
}

void ChatHistoryView::mousePressEvent(QMouseEvent* event) {
  pressed_anchor_ = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
  pressed_at_ = event->position().toPoint();
  QPlainTextEdit::mousePressEvent(event);
}

void ChatHistoryView::mouseMoveEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseMoveEvent(event);
  if (event->buttons() == Qt::NoButton) {
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  }
}

void ChatHistoryView::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  const QString pressed = std::exchange(pressed_anchor_, QString());
  if (event->button() != Qt::LeftButton || pressed.isEmpty()) return;
  // A click: pressed and released on the same link, not a drag that
  // selects across it.
  const QPoint at = event->position().toPoint();
  if ((at - pressed_at_).manhattanLength() >= QApplication::startDragDistance() || anchorAt(at) != pressed) return;
  activate(pressed);
}

void ChatHistoryView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QTextCursor cursor = textCursor();
  if (enter && event->modifiers() == Qt::NoModifier && cursor.hasSelection()) {
    // Return follows the link that Tab selected.
    const QString href = HrefAt(document(), cursor.selectionStart());
    if (!href.isEmpty() && HrefAt(document(), cursor.selectionEnd() - 1) == href) {
      event->accept();
      activate(href);
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

bool ChatHistoryView::focusNextPrevChild(bool next) {
  // Tab walks the links, as in a browser, before leaving the view.
  if (hasFocus() && selectLink(next)) return true;
  return QPlainTextEdit::focusNextPrevChild(next);
}

bool ChatHistoryView::selectLink(bool next) {
  const QTextCursor current = textCursor();
  const int from = next ? current.selectionEnd() : current.selectionStart();
  // Fragments are runs of one format; a link is the longest run of
  // neighbouring fragments with one href within a block.
  for (QTextBlock block = document()->findBlock(from); block.isValid();
       block = next ? block.next() : block.previous()) {
    std::vector<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) fragments.push_back(it.fragment());
    if (!next) std::reverse(fragments.begin(), fragments.end());
    for (size_t i = 0; i < fragments.size(); ++i) {
      const QTextFragment& fragment = fragments[i];
      const int start = fragment.position();
      const int end = start + fragment.length();
      const QString href = fragment.charFormat().isAnchor() ? fragment.charFormat().anchorHref() : QString();
      if (href.isEmpty() || (next ? start < from : end > from)) continue;
      int link_start = start;
      int link_end = end;
      for (size_t j = i + 1; j < fragments.size(); ++j) {
        if (!fragments[j].charFormat().isAnchor() || fragments[j].charFormat().anchorHref() != href) break;
        (next ? link_end : link_start) = next ? fragments[j].position() + fragments[j].length() : fragments[j].position();
      }
      QTextCursor link(document());
      link.setPosition(next ? link_start : link_end);
      link.setPosition(next ? link_end : link_start, QTextCursor::KeepAnchor);
      setTextCursor(link);
      ensureCursorVisible();
      return true;
    }
  }
  return false;
}

}  // namespace zvchat
