// A row of joined segments, of which at most one is selected, drawn by the
// platform's own style (nothing of our own is painted): for a few exclusive
// choices that need no images. ZVSwitchCtrl is the one that draws its
// segments from named images.
//
// A click on a segment, or Space on the focused one (Tab moves between
// them), selects it and reports its index to the action once. A click on
// the selected segment or on a disabled one reports nothing; a selection
// made by the program is not reported either, so an owner that restores
// its state does not hear itself.
//
//   auto* seg = new zvcontrols::ZVSegmentedControl(parent);
//   seg->setSegmentCount(2);
//   seg->setLabel(0, first);
//   seg->setLabel(1, second);
//   seg->setAction([this](int index) { ... });
//   seg->setSelectedSegment(0);
//
// Labels are plain text: an '&' shows as itself and makes no shortcut.
//
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace zvcontrols {

class ZVSegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit ZVSegmentedControl(QWidget* parent = nullptr);

  int segmentCount() const { return static_cast<int>(segments_.size()); }
  // New segments are empty and enabled; a selection beyond the new count
  // is cleared.
  void setSegmentCount(int count);
  // Ignored for an index that is not a segment's.
  void setLabel(int segment, const QString& label);
  QString label(int segment) const;
  void setEnabledForSegment(bool enabled, int segment);
  bool isEnabledForSegment(int segment) const;
  // -1 when none is selected.
  int selectedSegment() const { return selected_; }
  // -1 clears the selection; an index that is not a segment's changes
  // nothing. Not reported to the action.
  void setSelectedSegment(int segment);
  void setAction(std::function<void(int)> action) { action_ = std::move(action); }

  // The segment's button, for tests and screenshots; null outside the row.
  QPushButton* segmentButton(int segment) const;

 private:
  struct Segment {
    QPushButton* button = nullptr;
    QString label;
  };
  void Clicked(int segment);
  // Every button shows whether it is the selected one.
  void ShowSelection();

  QHBoxLayout* row_;
  std::vector<Segment> segments_;
  int selected_ = -1;
  std::function<void(int)> action_;
};

}  // namespace zvcontrols
