/*
 * Paints participant rows from the model's roles and turns left-button releases into handler
 * calls. Painting, name layout and hit testing all ask ButtonState() whether a button shows and
 * buttonRect() where it sits, so the drawn button and its clickable area agree as long as both are
 * changed there. A state below 0 means hidden, 0 the disabled image, and above 0 a button that
 * reacts. No data about a row is kept between calls.
 */
#include "app/ui/meeting/people/participant_row_delegate.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/people/participant_row_rules.h"
#include "app/ui/meeting/people/people_images.h"

namespace zvpeople {
namespace {

const QColor kNameColour(58, 69, 84);
const QColor kSelectedFill(0x3a, 0x7b, 0xd5);

// The state arrives as a plain int from the model, so it is clamped to the image table: a video
// state of 3 draws image 2. Negative states mean hidden and are skipped by paint() before this
// call.
const char* ButtonImage(RowButtonKind button, int state) {
  switch (button) {
    case RowButtonKind::kAudio:
      return kAudioButtonImages[std::clamp(state, 0, 3)];
    case RowButtonKind::kVideo:
      return kVideoButtonImages[std::clamp(state, 0, 2)];
    case RowButtonKind::kRequest:
      return kRequestButtonImages[std::clamp(state, 0, 2)];
    case RowButtonKind::kMore:
      return kMoreButtonImage;
  }
  return "";
}

void DrawImage(QPainter* painter, const char* name, const QRect& rect) {
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // The image is made in device pixels and then tagged with the ratio, so it covers its logical
  // size: a 24 by 24 button at ratio 2 is a 48 by 48 image. Without the tag it would be drawn
  // twice as large.
  QImage image = PeopleImage(name, rect.size() * ratio);
  image.setDevicePixelRatio(ratio);
  painter->drawImage(rect.topLeft(), image);
}

}  // namespace

ParticipantRowDelegate::ParticipantRowDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}

QRect ParticipantRowDelegate::buttonRect(RowButtonKind button, const QRect& row) const {
  int x = 0;
  // A request row has a single place, whichever button is asked for; ButtonState() hides the
  // others there, so they never compete for it.
  if (kind_ == kRequestRow) {
    x = 209;
  } else {
    switch (button) {
      case RowButtonKind::kRequest:
        x = 120;
        break;
      case RowButtonKind::kAudio:
        x = 149;
        break;
      case RowButtonKind::kVideo:
        x = 179;
        break;
      case RowButtonKind::kMore:
        x = 209;
        break;
    }
  }
  // With 3 pixels above and below, 24 fills the row height of 30. The last button ends at 209 + 24
  // = 233, inside the row width of 240.
  return QRect(row.left() + x, row.top() + 3, 24, 24);
}

QRect ParticipantRowDelegate::nameRect(const QRect& row, const QModelIndex& index) const {
  // The name takes the row up to the first button the row shows. The more
  // button's place is always kept, so a name does not reflow when the mouse
  // comes over the row and that button appears.
  int right = buttonRect(kind_ == kRequestRow ? RowButtonKind::kRequest : RowButtonKind::kMore, row).left();
  // An invalid index returns empty data, which converts to state 0 and would count every button as
  // shown, hence the check.
  if (kind_ == kUserRow && index.isValid()) {
    for (RowButtonKind button : {RowButtonKind::kRequest, RowButtonKind::kAudio, RowButtonKind::kVideo}) {
      // The leftmost shown button wins. In a row starting at 0 with only audio shown, the name
      // runs from 32 to 149 - 4, a width of 113; with the request button too it shrinks to 84.
      if (ButtonState(button, index, /*hovered=*/false) >= 0) right = std::min(right, buttonRect(button, row).left());
    }
  }
  const int left = row.left() + kNameLeft;
  return QRect(left, row.top() + 6, std::max(0, right - kNameGap - left), 18);
}

QString ParticipantRowDelegate::ShownName(const QString& nick, const QFont& font, int width) {
  return QFontMetrics(font).elidedText(nick, Qt::ElideRight, width);
}

QFont ParticipantRowDelegate::NameFont(const QFont& base) {
  QFont font = base;
  // Setting a pixel size replaces the base font's size, even one given in points, while family and
  // weight stay.
  font.setPixelSize(kNamePixels);
  return font;
}

// A role the model does not supply converts to 0, the disabled image; a button is hidden only if
// the model answers with a negative number.
int ParticipantRowDelegate::ButtonState(RowButtonKind button, const QModelIndex& index, bool hovered) const {
  if (kind_ == kRequestRow) {
    return button == RowButtonKind::kRequest ? index.data(ParticipantListModel::kRequestRole).toInt() : -1;
  }
  switch (button) {
    case RowButtonKind::kRequest:
      return index.data(ParticipantListModel::kRequestRole).toInt();
    case RowButtonKind::kAudio:
      return index.data(ParticipantListModel::kAudioRole).toInt();
    case RowButtonKind::kVideo:
      return index.data(ParticipantListModel::kVideoRole).toInt();
    case RowButtonKind::kMore:
      return hovered ? 1 : -1;
  }
  return -1;
}

QSize ParticipantRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(kRowWidth, kRowHeight);
}

void ParticipantRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // A row the model does not know stays blank. Leaving before save() keeps the save and restore
  // calls paired.
  if (!index.data(ParticipantListModel::kKnownRole).toBool()) return;
  painter->save();
  const QRect row = option.rect;
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // Selection takes the background over hover, but `hovered` still reaches the button loop, so a
  // selected row under the mouse shows its more button.
  if (selected) {
    painter->fillRect(row, kSelectedFill);
  } else if (hovered) {
    DrawImage(painter, kRowHotImage, row);
  }
  // The background must already be down, since later drawing covers earlier. The temporary byte
  // array behind constData() lives until the call has finished.
  DrawImage(painter, index.data(ParticipantListModel::kRoleIconRole).toString().toUtf8().constData(), IconRect(row));

  const QRect name_rect = nameRect(row, index);
  const QFont font = NameFont(option.font);
  // Measured in the font it is drawn with; the whole name is the row's
  // tooltip.
  const QString shown = ShownName(index.data(Qt::DisplayRole).toString(), font, name_rect.width());
  painter->setPen(selected ? QColor(Qt::white) : kNameColour);
  painter->setFont(font);
  painter->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

  for (RowButtonKind button : {RowButtonKind::kRequest, RowButtonKind::kAudio, RowButtonKind::kVideo,
                               RowButtonKind::kMore}) {
    const int state = ButtonState(button, index, hovered);
    if (state < 0) continue;
    DrawImage(painter, ButtonImage(button, state), buttonRect(button, row));
  }
  painter->restore();
}

bool ParticipantRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const uint64_t id = index.data(ParticipantListModel::kUserIdRole).toULongLong();
  // A missing id role converts to 0, so such a row is ignored along with the id that stands for
  // nobody.
  if (id == 0 || id == kNoParticipantID) return false;
  for (RowButtonKind button : {RowButtonKind::kRequest, RowButtonKind::kAudio, RowButtonKind::kVideo,
                               RowButtonKind::kMore}) {
    // A click implies that the mouse is on the row; passing false would hide the more button and
    // make it unclickable.
    const int state = ButtonState(button, index, /*hovered=*/true);
    // Unlike paint(), this also skips state 0: a disabled button is drawn but lets the click fall
    // through to the final return false.
    if (state <= 0 || !buttonRect(button, option.rect).contains(mouse->position().toPoint())) continue;
    if (handler_) handler_(button, id);
    return true;
  }
  return false;
}

}  // namespace zvpeople
