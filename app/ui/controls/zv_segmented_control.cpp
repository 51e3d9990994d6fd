/*
 * Keeps a row of checkable push buttons in step with one selected index. User clicks enter through
 * Clicked and program changes through setSelectedSegment; both store the index and let
 * ShowSelection set every button's check mark from it. Only the click path goes on to call the
 * action. Index checks for the setters and getters rest on segmentButton, which yields null
 * outside the row.
 */
#include "app/ui/controls/zv_segmented_control.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace zvcontrols {

ZVSegmentedControl::ZVSegmentedControl(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
}

void ZVSegmentedControl::setSegmentCount(int count) {
  if (count < 0) count = 0;
  while (segmentCount() > count) {
    delete segments_.back().button;
    segments_.pop_back();
  }
  while (segmentCount() < count) {
    // Segments are added and removed only at the end, so the index captured by value here stays
    // the button's position for its whole life.
    const int index = segmentCount();
    auto* button = new QPushButton(this);
    button->setCheckable(true);
    // The control keeps the selection itself: a click on the selected
    // segment must not take its mark away.
    button->setAutoExclusive(false);
    connect(button, &QPushButton::clicked, this, [this, index] { Clicked(index); });
    row_->addWidget(button);
    segments_.push_back({button, QString()});
  }
  if (selected_ >= count) selected_ = -1;
  ShowSelection();
}

void ZVSegmentedControl::setLabel(int segment, const QString& label) {
  QPushButton* button = segmentButton(segment);
  if (button == nullptr) return;
  segments_[static_cast<size_t>(segment)].label = label;
  // A button reads '&' as the mark of a shortcut key; doubled, it is shown.
  QString shown = label;
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  button->setText(shown);
}

QString ZVSegmentedControl::label(int segment) const {
  return segmentButton(segment) != nullptr ? segments_[static_cast<size_t>(segment)].label : QString();
}

void ZVSegmentedControl::setEnabledForSegment(bool enabled, int segment) {
  if (QPushButton* button = segmentButton(segment)) button->setEnabled(enabled);
}

bool ZVSegmentedControl::isEnabledForSegment(int segment) const {
  QPushButton* button = segmentButton(segment);
  // Qt also reports a button as disabled while its parent is, so this can be false without
  // setEnabledForSegment having been called.
  return button != nullptr && button->isEnabled();
}

void ZVSegmentedControl::setSelectedSegment(int segment) {
  if (segment != -1 && segmentButton(segment) == nullptr) return;
  selected_ = segment;
  ShowSelection();
}

QPushButton* ZVSegmentedControl::segmentButton(int segment) const {
  if (segment < 0 || segment >= segmentCount()) return nullptr;
  return segments_[static_cast<size_t>(segment)].button;
}

void ZVSegmentedControl::Clicked(int segment) {
  // Compared before selected_ is overwritten. ShowSelection runs even when nothing changed,
  // because Qt has already unchecked the selected button by the time clicked arrives.
  const bool changed = segment != selected_;
  selected_ = segment;
  ShowSelection();
  if (changed && action_) action_(segment);
}

void ZVSegmentedControl::ShowSelection() {
  for (int i = 0; i < segmentCount(); ++i) segments_[static_cast<size_t>(i)].button->setChecked(i == selected_);
}

}  // namespace zvcontrols
