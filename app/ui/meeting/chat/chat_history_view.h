// The read-only view of the chat history: follows the history model's
// rows, appending one text block per new line and deleting the first
// blocks when the model drops its oldest lines, so the cost of a line does
// not grow with the history. Clicks on "zvChat://" links go to `onLink`;
// other links are left alone (not opened). While the view is scrolled to
// the end it stays there as lines arrive.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QTextBrowser>

#include <functional>
#include <string>

class QAbstractItemModel;

namespace zvchat {

class ChatHistoryView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit ChatHistoryView(QWidget* parent = nullptr);
  // Shows `model`'s rows (role ChatHistoryModel::kHtmlRole) from now on.
  void setHistoryModel(QAbstractItemModel* model);
  void setLinkHandler(std::function<bool(const std::string& link)> on_link) { on_link_ = std::move(on_link); }
  // Lines shown (text blocks holding a line).
  int lineCount() const { return lines_; }

 private:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void rowsInserted(int first, int last);
  void rowsAboutToBeRemoved(int first, int last);
  void reset();

  QPointer<QAbstractItemModel> model_;
  std::function<bool(const std::string&)> on_link_;
  int lines_ = 0;
  // The link under the last mouse release, as written: QUrl would read a
  // numeric host such as "40" as an IPv4 address.
  QString released_anchor_;
};

}  // namespace zvchat
