// The read-only view of the chat history: follows the history model's
// rows, appending one text block per new line and deleting the first
// blocks when the model drops its oldest lines. It is a plain text view
// (its layout lays out only the blocks that changed and those it paints),
// so the cost of a line does not grow with the history; the lines still
// carry their colours and links as character formats, and each is drawn
// in its own direction. Clicks on links, or Return on a link reached with
// Tab, go to the link handler; nothing is opened by the view itself. While
// the view is scrolled to the end it stays there as lines arrive; scrolled
// back, it stays where the reader is.
//
// Threads: main thread only.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <string>

class QAbstractItemModel;

namespace zvchat {

class ChatHistoryView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ChatHistoryView(QWidget* parent = nullptr);
  // Shows `model`'s rows (role ChatHistoryModel::kHtmlRole) from now on.
  void setHistoryModel(QAbstractItemModel* model);
  void setLinkHandler(std::function<bool(const std::string& link)> on_link) { on_link_ = std::move(on_link); }
  // Lines shown (text blocks holding a line).
  int lineCount() const { return lines_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rowsInserted(int first, int last);
  void rowsAboutToBeRemoved(int first, int last);
  void reset();
  // Selects the next (or previous) link after (before) the selection;
  // false when there is none.
  bool selectLink(bool next);
  void activate(const QString& href);

  QPointer<QAbstractItemModel> model_;
  std::function<bool(const std::string&)> on_link_;
  int lines_ = 0;
  // The link under the last left press, as written: QUrl would read a
  // numeric host such as "40" as an IPv4 address.
  QString pressed_anchor_;
  QPoint pressed_at_;
};

}  // namespace zvchat
