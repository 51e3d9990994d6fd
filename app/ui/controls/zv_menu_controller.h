// The pop-up menu: a small window of its own listing rows of an optional
// icon and a text. The row under the mouse (or chosen with the arrow keys)
// is highlighted; a click, Return or Space runs the row's action; a click
// in any other window of the application closes the menu and still reaches
// its target; Escape closes it. The owner positions the window, shows it
// and closes it from the row actions it receives.
//
//   auto* menu = new zvcontrols::ZVMenuController(owner_window);
//   auto* row = new zvcontrols::ZVMenuCell("Rename", {}, {});
//   row->cellWithTarget(owner, [owner, menu] { menu->close(); owner->Rename(); });
//   menu->addMenuItem(row);
//   menu->window()->move(where);
//   menu->showWindow();
//
// Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zvcontrols {

// A menu entry as data: its icon and its text.
struct ZVMenuModel {
  QImage menuImage;
  QString menuTitle;
};

// One row. Its action runs on the main thread and only while its target
// lives (the row holds the target weakly).
class ZVMenuCell {
 public:
  // `normal_image` may be null: a row without icon, text further left.
  ZVMenuCell(const QString& title, const QImage& normal_image, const QImage& hot_image);

  void cellWithTarget(QObject* target, std::function<void()> action);
  void setCellTitle(const QString& title) { title_ = title; }

  const QString& title() const { return title_; }
  bool hasIcon() const { return !normal_image_.isNull(); }
  const QImage& normalImage() const { return normal_image_; }
  const QImage& hotImage() const { return hot_image_; }
  // Runs the action when there is one and its target lives.
  void Perform() const;

 private:
  QString title_;
  QImage normal_image_;
  QImage hot_image_;
  QPointer<QObject> target_;
  bool has_target_ = false;
  std::function<void()> action_;
};

class ZVMenuController : public QObject {
  Q_OBJECT

 public:
  // The menu window stays above `owner_window` when one is given.
  explicit ZVMenuController(QWidget* owner_window = nullptr);
  ~ZVMenuController() override;

  // Appends a row (owned by the menu). Rows added while the menu is shown
  // appear at its next showWindow.
  void addMenuItem(ZVMenuCell* cell);
  // Lays out the rows, sizes the window, shows it and starts watching for
  // clicks in other windows.
  void showWindow();
  void close();
  // Row i gets text i when there are at least as many texts as rows;
  // otherwise nothing changes.
  void languageChanged(const QStringList& texts);

  QWidget* window() const;
  int rowCount() const { return static_cast<int>(cells_.size()); }
  const ZVMenuCell& row(int i) const { return *cells_[static_cast<size_t>(i)]; }
  // The highlighted row, -1 for none.
  int hotRow() const { return hot_; }
  // Row i's frame in the window, in Qt's top-left coordinates.
  QRectF rowRectInWindow(int i) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class MenuWindow;
  void SetHot(int row);
  void Activate(int row);
  void StopWatching();

  std::vector<std::unique_ptr<ZVMenuCell>> cells_;
  // Laid out at the last showWindow: the rows the window knows about.
  int shown_rows_ = 0;
  int hot_ = -1;
  bool watching_ = false;
  QPointer<QWidget> window_;
};

}  // namespace zvcontrols
