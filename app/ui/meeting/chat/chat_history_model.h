// The chat history as a Qt list model: one row per line, rows only ever
// appended at the end or removed from the front (when the history drops its
// oldest lines). Views follow the row signals instead of re-reading the
// whole history.
//
// Roles: Qt::DisplayRole is the line's plain text; kKindRole the line kind
// (ChatLine::Kind as int); kHtmlRole the line as rich text with its links
// ("zvChat://<user id>") and every name and message escaped.
//
// Ownership: observes the controller's history, which must outlive it.
// Threads: main thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include "app/ui/meeting/chat/chat_history.h"

namespace zvchat {

class ChatHistoryModel : public QAbstractListModel, private ChatHistoryObserver {
  Q_OBJECT

 public:
  enum Role { kKindRole = Qt::UserRole + 1, kHtmlRole };

  explicit ChatHistoryModel(ChatHistory& history, QObject* parent = nullptr);
  ~ChatHistoryModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  static QString LineHtml(const ChatLine& line, const QString& link_colour);

 private:
  void linesAboutToBeDropped(size_t count) override;
  void linesDropped(size_t count) override;
  void linesAboutToBeAppended(size_t first, size_t count) override;
  void linesAppended(size_t first, size_t count) override;

  ChatHistory& history_;
};

}  // namespace zvchat
