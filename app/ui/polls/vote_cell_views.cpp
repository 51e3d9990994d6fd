/*
 * Draws and lays out one sub-topic of a poll as Qt widgets: option rows with a tick, result bars,
 * and the cells that stack them under the question. A click or key on a row goes to its cell,
 * which turns the row into an option position and passes it to its own delegate; the row does not
 * change its state itself. New state comes back through setVoteItem, which reuses the existing
 * rows and bars and then lays the cell out. The layout depends on heights measured with the fonts,
 * insets and wrapping used here for painting, so these have to change together.
 */
#include "app/ui/polls/vote_cell_views.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/polls/vote_letters.h"

namespace zvpolls {

namespace {

constexpr int kOptionLeft = 30;    // the tick button's left edge
constexpr int kTickSize = 20;
// Left on both sides of the text, this gives the 108 of kOptionInset, as kTitleLeft twice gives
// the 60 of kQuestionInset. If one changes without the other, text is painted at a different width
// than it was measured and may be cut off.
constexpr int kLabelLeft = 54;     // the option text; it wraps at width - 108
constexpr int kTitleLeft = 30;     // the question; it wraps at width - 60
constexpr int kTitleTop = 10;

// Questions and options are their author's text: plain (the labels say so)
// and without directional controls that could reorder the line.
QString Q(const std::string& text) { return zvcontrols::PeerText(text); }

}  // namespace

QFont VoteQuestionFont() {
  QFont font = zvcontrols::SystemFontOfSize(14);
  font.setBold(true);
  return font;
}

QFont VoteOptionFont() { return zvcontrols::SystemFontOfSize(12); }

// The metrics sit in shared pointers because a std::function gets copied; the copies then share
// one pair of metrics instead of rebuilding them.
TextMeasure QtTextMeasure() {
  // Font metrics are made once per measure object, not per text.
  auto question = std::make_shared<QFontMetricsF>(VoteQuestionFont());
  auto option = std::make_shared<QFontMetricsF>(VoteOptionFont());
  return [question, option](const std::string& text, bool isQuestion, double width, double limit) {
    const QFontMetricsF& metrics = isQuestion ? *question : *option;
    // The same wrapping flags as in VoteItemView's drawText, so that the measured line breaks are
    // those painted.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, limit), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                               QString::fromStdString(text));
    // Rounded up so that the last line is not clipped by a fraction of a point.
    return std::ceil(std::min(bounds.height(), limit));
  };
}

// ---- VoteItemView

VoteItemView::VoteItemView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

// Composes the label from the content held at this moment, so the content has to be set before the
// index. Index 2 with the text "o2" gives "C.o2".
void VoteItemView::setIndex(int64_t index) {
  index_ = index;
  label_ = Q(VoteOptionLetter(index)) + "." + Q(itemContent_);
  update();
}

// Sets the look only and does not call the delegate, so showing the model's state cannot set off
// another selection.
void VoteItemView::setIsSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void VoteItemView::setIsNotSelected(bool disabled) {
  // The argument is the opposite of the stored flag; nothing is repainted when the row is already
  // in the wanted state.
  if (tickEnabled_ == !disabled) return;
  tickEnabled_ = !disabled;
  update();
}

void VoteItemView::setMultipleChoice(bool multiple) {
  if (multiple_ == multiple) return;
  multiple_ = multiple;
  update();
}

// Mouse and keyboard both end here, so a disabled row is stopped in one place. selected_ stays as
// it is until the owner answers with setIsSelected.
void VoteItemView::onSelectButtonClicked() {
  if (tickEnabled_ && delegate_) delegate_(this);
}

void VoteItemView::mouseReleaseEvent(QMouseEvent* event) {
  // Four points of slack around the tick make it easier to hit; a release elsewhere in the row
  // does nothing.
  if (event->button() == Qt::LeftButton && tickRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint()))
    onSelectButtonClicked();
}

void VoteItemView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    onSelectButtonClicked();
    return;
  }
  // The base class ignores other keys, which lets them travel on to the parent widgets, for
  // example to scroll.
  QWidget::keyPressEvent(event);
}

void VoteItemView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The half-point inset centres a one-point pen on the pixels and keeps the outline within the
  // tick's rectangle.
  const QRectF tick = QRectF(tickRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor blue = tickEnabled_ ? QColor(0x22, 0x91, 0xE5) : QColor(0x9C, 0xC8, 0xEE);
  painter.setPen(QPen(selected_ ? blue : (tickEnabled_ ? QColor(0xB8, 0xBE, 0xC8) : QColor(0xD8, 0xDD, 0xE5)),
                      hasFocus() ? 2 : 1));
  painter.setBrush(tickEnabled_ ? Qt::white : QColor(0xF2, 0xF3, 0xF5));
  if (multiple_) {
    // A check box: a filled square with a white tick when chosen.
    if (selected_) painter.setBrush(blue);
    painter.drawRoundedRect(tick, 3, 3);
    if (selected_) {
      const QPointF c = tick.center();
      QPen tickPen(Qt::white, 2);
      tickPen.setCapStyle(Qt::RoundCap);
      tickPen.setJoinStyle(Qt::RoundJoin);
      painter.setPen(tickPen);
      painter.setBrush(Qt::NoBrush);
      const QPointF points[] = {c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -3.5)};
      painter.drawPolyline(points, 3);
    }
  } else {
    painter.drawEllipse(tick);
    if (selected_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(blue);
      painter.drawEllipse(tick.center(), 5, 5);
    }
  }
  painter.setFont(VoteOptionFont());
  painter.setPen(QColor(0x33, 0x33, 0x33));
  // The text box leaves the label's left edge free on both sides; at least one point remains when
  // the row is narrower than that.
  painter.drawText(QRectF(kLabelLeft, 6, std::max(1, width() - 2 * kLabelLeft), std::max(1, height() - 6)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, label_);
}

// ---- VoteResultItemView

VoteResultItemView::VoteResultItemView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VoteResultItemView::setIndex(int64_t index) {
  index_ = index;
  update();
}

// Takes a share from 0 to 1; a NaN or infinite value counts as 0. The text is built from the count
// held now, so setSelectUserCount must come first: a count of 1 and 0.25 give "1(25%)".
void VoteResultItemView::setPercent(double percent) {
  percent_ = std::isfinite(percent) ? std::clamp(percent, 0.0, 1.0) : 0.0;
  scaleText_ = QStringLiteral("%1(%2%)").arg(selectUserCount_).arg(std::round(percent_ * 100), 0, 'f', 0);
  update();
}

QString VoteResultItemView::numberText() const { return Q(VoteOptionLetter(index_)) + "."; }

QColor VoteResultItemView::FillColor(int64_t index) {
  static const QColor kFills[4] = {QColor(0x22, 0x91, 0xE5), QColor(0x3C, 0xB3, 0x71), QColor(0xF5, 0xA6, 0x23),
                                   QColor(0xE5, 0x53, 0x3D)};
  // In C++ the remainder of a negative number is negative, so 4 is added before the second
  // remainder: -1 gives 3, while 4 gives 0.
  return kFills[((index % 4) + 4) % 4];
}

QRectF VoteResultItemView::BarRect(double width, double height) {
  // At a width of 600 the bar runs from 66 to 486. Below 180 the right edge is held at the left
  // one, giving an empty bar and not a negative width.
  const double left = 66, right = std::max(left, width - 114);
  return QRectF(left, std::floor((height - 8) / 2), right - left, 8);
}

void VoteResultItemView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF bar = BarRect(width(), height());
  painter.fillRect(bar, QColor(0xE6, 0xE7, 0xE8));
  painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * percent_, bar.height()), FillColor(index_));
  painter.setFont(VoteOptionFont());
  painter.setPen(QColor(0x33, 0x33, 0x33));
  painter.drawText(QRectF(40, 0, 26, height()), Qt::AlignLeft | Qt::AlignVCenter, numberText());
  // The share's text starts 8 points after the bar and stops 40 before the row's edge, which
  // leaves it 66 of the 114 points kept free.
  painter.drawText(QRectF(bar.right() + 8, 0, std::max(0.0, width() - 40 - bar.right() - 8), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, scaleText_);
}

// ---- DVNVoteCellView

DVNVoteCellView::DVNVoteCellView(QWidget* parent)
    : QWidget(parent), titleLabel_(new QLabel(this)), itemListView_(new QWidget(this)) {
  titleLabel_->setFont(VoteQuestionFont());
  titleLabel_->setWordWrap(true);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString DVNVoteCellView::titleText() const { return titleLabel_->text(); }

// Shows a new state in the widgets already there: surplus rows are deleted from the end, missing
// ones added, and then all are filled. Going from five options to three deletes two rows and keeps
// the first three. A type other than 1 counts as multiple choice.
void DVNVoteCellView::setVoteItem(const zvmodels::VoteItemObj& item) {
  voteItem_ = item;
  titleLabel_->setText(QString::number(index_) + "." + Q(item.content) +
                       (item.type == 1 ? QString()
                                        : zvcontrols::ZVCommonString::getCommonStringByKey(
                                              QStringLiteral("MultipleSelectionSuffix"))));
  const size_t count = item.optionList.size();
  while (itemList_.size() > count) {
    delete itemList_.back();
    itemList_.pop_back();
  }
  for (size_t i = itemList_.size(); i < count; ++i) addItemView(static_cast<int64_t>(i));
  for (size_t i = 0; i < count; ++i) {
    itemList_[i]->setItemContent(item.optionList[i].text);
    itemList_[i]->setIndex(static_cast<int64_t>(i));
    itemList_[i]->setIsSelected(item.optionList[i].isSelected);
    itemList_[i]->setMultipleChoice(item.type != 1);
  }
  updateItemViewConstraint();
}

void DVNVoteCellView::addItemView(int64_t option) {
  // The row belongs to itemListView_ as its Qt parent; itemList_ holds plain pointers, so a row
  // that is deleted must leave the list too.
  auto* row = new VoteItemView(itemListView_);
  row->setDelegate([this](VoteItemView* r) { onSelectedVoteItemView(r); });
  if (option >= 0 && static_cast<size_t>(option) < voteItem_.optionList.size())
    row->setItemContent(voteItem_.optionList[static_cast<size_t>(option)].text);
  row->setIndex(option);
  // A child added to a parent already on screen stays hidden until it is shown.
  row->show();
  itemList_.push_back(row);
}

void DVNVoteCellView::onSelectedVoteItemView(VoteItemView* row) {
  // The position in the list is the option's index, counted from zero. A row not in the list is
  // ignored.
  auto it = std::find(itemList_.begin(), itemList_.end(), row);
  if (it == itemList_.end() || !delegate_) return;
  delegate_(this, it - itemList_.begin());
}

void DVNVoteCellView::setIsNotSelected(bool disabled) {
  for (VoteItemView* row : itemList_) row->setIsNotSelected(disabled);
}

void DVNVoteCellView::updateItemViewConstraint() {
  double sum = 0;
  // An option without a known height counts as 30 points, here and in the loop that places the
  // rows, so that the two agree.
  for (size_t k = 0; k < itemList_.size(); ++k) sum += k < itemHeights_.size() ? itemHeights_[k] : 30;
  // The question's wrapped height is what the heights leave above the options.
  const double optionsTop = std::max<double>(kTitleTop + 18, height() - sum - (isResultCell() ? 30.0 * itemList_.size() + 52 : 0));
  titleLabel_->setGeometry(kTitleLeft, kTitleTop, std::max(1, width() - 2 * kTitleLeft),
                           std::max(1, static_cast<int>(optionsTop) - kTitleTop - 8));
  itemListView_->setGeometry(0, static_cast<int>(optionsTop), width(), static_cast<int>(std::ceil(sum)));
  double top = 0;
  for (size_t k = 0; k < itemList_.size(); ++k) {
    const double h = k < itemHeights_.size() ? itemHeights_[k] : 30;
    // The running top stays fractional and is rounded for each row, so rounding errors do not add
    // up down the list.
    itemList_[k]->setGeometry(0, static_cast<int>(std::lround(top)), width(), static_cast<int>(std::lround(h)));
    top += h;
  }
  placeExtras(optionsTop + sum);
}

void DVNVoteCellView::resizeEvent(QResizeEvent*) { updateItemViewConstraint(); }

// ---- DVNVoteResultCellView

DVNVoteResultCellView::DVNVoteResultCellView(QWidget* parent)
    : DVNVoteCellView(parent), resultLabel_(new QLabel(this)), resultListView_(new QWidget(this)) {
  QFont heading = VoteOptionFont();
  heading.setBold(true);
  resultLabel_->setFont(heading);
}

// Reads voteItem_ for the count and share, so the cell's item must be stored before bars are
// added. The count goes in ahead of the percentage, whose text includes it.
void DVNVoteResultCellView::addResultView(int64_t option) {
  auto* bar = new VoteResultItemView(resultListView_);
  bar->setIndex(option);
  const auto& options = voteItem_.optionList;
  if (option >= 0 && static_cast<size_t>(option) < options.size()) {
    bar->setSelectUserCount(options[static_cast<size_t>(option)].selectUserCount);
    bar->setPercent(options[static_cast<size_t>(option)].percentage);
  }
  bar->show();
  resultList_.push_back(bar);
}

void DVNVoteResultCellView::setVoteItem(const zvmodels::VoteItemObj& item) {
  resultLabel_->setText(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("VoteResult")));
  const size_t count = item.optionList.size();
  while (resultList_.size() > count) {
    delete resultList_.back();
    resultList_.pop_back();
  }
  // Stored before the bars are added, because addResultView reads it.
  voteItem_ = item;
  for (size_t i = resultList_.size(); i < count; ++i) addResultView(static_cast<int64_t>(i));
  for (size_t i = 0; i < count; ++i) {
    resultList_[i]->setIndex(static_cast<int64_t>(i));
    resultList_[i]->setSelectUserCount(item.optionList[i].selectUserCount);
    resultList_[i]->setPercent(item.optionList[i].percentage);
  }
  // Comes last: the base call ends in the layout, which places the bars through placeExtras and
  // needs the list at its final length.
  DVNVoteCellView::setVoteItem(item);
}

QString DVNVoteResultCellView::resultText() const { return resultLabel_->text(); }

void DVNVoteResultCellView::setIsNotSelected(bool disabled) {
  // Only switching off is passed on; a call with false leaves the ticks of a result cell as they
  // are.
  if (disabled) DVNVoteCellView::setIsNotSelected(true);
}

// Called at the end of the base layout with the lower edge of the options. The heading takes 14
// points of gap and 24 of height, and the bars start at 52, the same 52 that
// updateItemViewConstraint sets aside; both must change together.
void DVNVoteResultCellView::placeExtras(double optionsBottom) {
  resultLabel_->setGeometry(kTitleLeft, static_cast<int>(optionsBottom) + 14, std::max(1, width() - 2 * kTitleLeft), 24);
  const int top = static_cast<int>(optionsBottom) + 52;
  resultListView_->setGeometry(0, top, width(), VoteResultItemView::kRowHeight * static_cast<int>(resultList_.size()));
  for (size_t i = 0; i < resultList_.size(); ++i)
    resultList_[i]->setGeometry(0, VoteResultItemView::kRowHeight * static_cast<int>(i), width(),
                                VoteResultItemView::kRowHeight);
}

}  // namespace zvpolls
