#include "app/ui/meeting/chat/chat_history_model.h"

#include "app/ui/meeting/chat/chat_controller.h"

namespace zvchat {

ChatHistoryModel::ChatHistoryModel(ChatHistory& history, QObject* parent)
    : QAbstractListModel(parent), history_(history) {
  history_.setObserver(this);
}

ChatHistoryModel::~ChatHistoryModel() { history_.setObserver(nullptr); }

int ChatHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(history_.size());
}

QString ChatHistoryModel::LineHtml(const ChatLine& line, const QString& link_colour) {
  QString html;
  // The message and its time are the last run; a line not sent carries
  // its mark after them.
  const size_t message_index = line.runs.size() - (line.kind == ChatLine::Kind::kNotSent ? 2 : 1);
  for (size_t i = 0; i < line.runs.size(); ++i) {
    const ChatRun& run = line.runs[i];
    const bool message_run = i == message_index;
    QString text = QString::fromStdString(run.text);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // The line's pieces are stored as the history keeps them, each framed
    // in blanks; shown, the line starts at its first word and two pieces
    // meet with one blank ("carol to Me", not "carol to  Me"). The
    // message run is the writer's own text and keeps its blanks.
    if (!run.link && text.startsWith(QLatin1Char(' ')) &&
        (i == 0 || (!message_run && html.endsWith(QLatin1Char(' '))))) {
      text.remove(0, 1);
    }
    // Names and messages are data, never markup: "<b>" or "zvChat://" in a
    // name shows as typed.
    text = text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    if (run.link) {
      html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                  .arg(QString::fromStdString(ChatController::LinkFor(run.user_id)), link_colour, text);
    } else {
      html += text;
    }
  }
  if (line.kind == ChatLine::Kind::kNotSent) html = QStringLiteral("<span style=\"color:#c0392b\">%1</span>").arg(html);
  return QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(html);
}

QVariant ChatHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= history_.size()) return {};
  const ChatLine& line = history_.at(static_cast<size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(line.plainText());
    case kKindRole:
      return static_cast<int>(line.kind);
    case kHtmlRole:
      return LineHtml(line, QStringLiteral("#41516C"));
    default:
      return {};
  }
}

void ChatHistoryModel::linesAboutToBeDropped(size_t count) {
  beginRemoveRows(QModelIndex(), 0, static_cast<int>(count) - 1);
}

void ChatHistoryModel::linesDropped(size_t) { endRemoveRows(); }

void ChatHistoryModel::linesAboutToBeAppended(size_t first, size_t count) {
  beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count) - 1);
}

void ChatHistoryModel::linesAppended(size_t, size_t) { endInsertRows(); }

}  // namespace zvchat
