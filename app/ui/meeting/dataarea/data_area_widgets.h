// The data area's widgets: the tab bar (tab buttons of 140 × 32 with their
// close button and title, the arrows and the full-screen buttons) and the
// area itself (the tab bar above, the item views below, only the selected
// one visible). They draw what their controllers hold and forward clicks;
// every rule is the controllers'.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <memory>

#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/dataarea/data_tab_bar_ctrl.h"

namespace zvmeeting {

class DataTabBarWidget;

// One tab: background (the selected look differs), close button, title.
class ZVTabBarItemButton : public QWidget {
 public:
  ZVTabBarItemButton(DataTabBarWidget* bar, uint64_t id);
  uint64_t id() const { return id_; }
  QRect closeRect() const;
  QRect titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DataTabBarWidget* bar_;
  uint64_t id_;
};

class DataTabBarWidget : public QWidget {
 public:
  static constexpr int kButtonWidth = 24;
  static constexpr QRgb kSelectedColor = 0xFFFFFFFF;
  static constexpr QRgb kNormalColor = 0xFFD6DCE4;

  explicit DataTabBarWidget(DVNZVViewMeetingDataTabBarCtrl* ctrl, QWidget* parent = nullptr);
  // Brings the tabs and buttons up to date with the controller.
  void sync();
  DVNZVViewMeetingDataTabBarCtrl* ctrl() const { return ctrl_; }
  ZVTabBarItemButton* tabButton(uint64_t id) const;
  QToolButton* goLeft() const { return go_left_; }
  QToolButton* goRight() const { return go_right_; }
  QToolButton* fullScreen() const { return full_; }
  QToolButton* exitFullScreen() const { return exit_full_; }
  QRect stripRect() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  DVNZVViewMeetingDataTabBarCtrl* ctrl_;
  QWidget* strip_;
  QToolButton* go_left_;
  QToolButton* go_right_;
  QToolButton* full_;
  QToolButton* exit_full_;
  std::map<uint64_t, QPointer<ZVTabBarItemButton>> tabs_;
};

// The whole area: the tab bar on top, the item views below.
class DataAreaWidget : public QWidget {
 public:
  explicit DataAreaWidget(DVNZVViewMeetingDataAreaCtrl* ctrl, QWidget* parent = nullptr);
  // The widget that shows `item`; the area places and shows it as the
  // item's placement says.
  void attachView(const DVNZVViewMeetingDataAreaCtrl::Item& item, QWidget* view);
  void sync();
  DataTabBarWidget* tabBar() const { return tab_bar_; }
  QWidget* bottomArea() const { return bottom_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  DVNZVViewMeetingDataAreaCtrl* ctrl_;
  DataTabBarWidget* tab_bar_;
  QWidget* bottom_;
  std::map<ZVViewMeetingDataItemCtrl*, QPointer<QWidget>> views_;
};

}  // namespace zvmeeting
