// Draws a participant row of the panel's tables and takes clicks on its
// small buttons. A user row (tables *all* and *active*): role icon, name,
// and the request, audio, video and more buttons; a request row: role
// icon, name and the request button. The hover highlight, and on user rows
// the more button, show while the mouse is over the row. A button showing
// its disabled image does not react.
//
//   auto* rows = new ParticipantRowDelegate(ParticipantRowDelegate::kUserRow, table);
//   rows->setButtonHandler([&](RowButtonKind b, uint64_t id) { ... });
//   table->setItemDelegate(rows);
//
// Threads: main thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>

namespace zvpeople {

enum class RowButtonKind { kRequest, kAudio, kVideo, kMore };

class ParticipantRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum Kind { kUserRow, kRequestRow };
  static constexpr int kRowHeight = 30;
  static constexpr int kRowWidth = 240;
  static constexpr int kNameLeft = 32;     // after the role icon
  static constexpr int kNameGap = 4;       // between the name and a button
  // The name's size: 12 of the panel's logical pixels, a little under the
  // panel's own text (12 points of the desktop's font drew it a third
  // larger than everything around it, and cut names early).
  static constexpr int kNamePixels = 12;

  ParticipantRowDelegate(Kind kind, QObject* parent = nullptr);
  void setButtonHandler(std::function<void(RowButtonKind, uint64_t)> handler) { handler_ = std::move(handler); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // A button's place in a row at `row` (the row's rectangle).
  QRect buttonRect(RowButtonKind button, const QRect& row) const;
  // Where the name is drawn in the row at `row` for the participant at
  // `index` (its shown buttons end it).
  QRect nameRect(const QRect& row, const QModelIndex& index) const;
  // The name as drawn in `width` pixels of `font`: whole, or cut with an
  // ellipsis.
  static QString ShownName(const QString& nick, const QFont& font, int width);
  // The font a name is drawn in, from the view's `base`.
  static QFont NameFont(const QFont& base);
  static QRect IconRect(const QRect& row) { return QRect(row.left() + 8, row.top() + 3, 24, 24); }

 private:
  // The state the row shows for `button` (-1 hidden).
  int ButtonState(RowButtonKind button, const QModelIndex& index, bool hovered) const;

  const Kind kind_;
  std::function<void(RowButtonKind, uint64_t)> handler_;
};

}  // namespace zvpeople
