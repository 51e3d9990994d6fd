// One whiteboard (or document) tab of the meeting's data area: the page
// container with the current page, the bottom bar (Mark, Save, page, zoom
// and background menus, previous and next page), the loading overlay of a
// document on its way, and the shapes of every page.
//
// The board list (MutiWBCtrl) creates it, then calls setItemWithWBID,
// initItemCtrlView and installs the blocks; it feeds the meeting's page,
// zoom, colour, scroll, indicator and shape events. The user's page, zoom
// and background choices leave as the notifications
// "userSetCurPageIndexWBNotification", "userSetScaleForWBPageNotification"
// and "userSetBKColorForWBPageNotification" (keys "dwWBID" and "nPage",
// "nZoom" or "nColor"), which the data area passes back to the board list.
//
// Threads: GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/whiteboard/board/wb_page_shapes.h"
#include "app/ui/whiteboard/views/wb_page_container_view.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace zvcontrols {
class ZVLoading;
}

namespace wbui {

class DVNZVViewWhiteBoardItemCtrl : public QWidget {
 public:
  // Posts one of the three page notifications: name, whiteboard id, the
  // value's key and the value. Default: the application's notification hub.
  using NotificationPoster =
      std::function<void(const std::string& name, uint32_t wbID, const std::string& key, int32_t value)>;
  static void setNotificationPoster(NotificationPoster poster);

  explicit DVNZVViewWhiteBoardItemCtrl(QWidget* parent = nullptr);
  // initWithFileId: the tab of a local document under conversion.
  static DVNZVViewWhiteBoardItemCtrl* initWithFileId(uint32_t fileID, QWidget* parent = nullptr);
  ~DVNZVViewWhiteBoardItemCtrl() override;

  void setItemWithWBID(uint32_t wbID, const WBSize& pageSize, int32_t nTotalPage, int32_t nPage, int32_t nZoom,
                       const std::string& message, int32_t progress, const WBColor* color,
                       const WBPoint& indicatorPoint);
  void initItemCtrlView();

  // From the meeting (through the board list).
  void SetCurPage(int32_t page);
  bool setScale(double factor);
  bool setBackGroundColor(const WBColor& color);
  bool RotateWithAngle(double angle);
  void SetScrollPosition(uint32_t wbID, double x, double y);
  bool setIndicator(double x, double y);
  // Page -1 redraws the current page; a null shape only redraws.
  void onDraw(std::shared_ptr<WBGraphicsObj> shape, int32_t page);
  void onDelete(uint32_t objectID, int32_t page);
  // Hands the current page to the page view, once per pass of the event
  // loop however many changes came in it (a burst of the meeting's shapes
  // is one copy of the page, not one per shape).
  void draw(int32_t page);
  // Whether a hand-over is waiting for the event loop (tests).
  bool redrawPending() const { return redrawPending_; }
  std::shared_ptr<WBPictureGraphics> pictureGraphicsWithFilePath(const std::string& path, const std::string& guid);
  void startLoading();
  void stopLoading();
  void changeToolBarAuthority(bool allowed);
  void pageButtonEnableByAuthority(bool allowed);

  // The bottom bar's actions (also what tests and key shortcuts call).
  void whenScaleMenuChanged(int tag);
  void whenBackGroundColorMenuChanged(int tag);
  void whenPageMenuChanged(int page);
  void onGoForward();   // previous page
  void onGoBackward();  // next page
  void clickMarkButton();
  void clickSaveButton();

  // From the data area.
  void viewDidResize();
  void onItemClosed();
  void languageChanged();

  // Progress labels of a document on its way; `key` is kept for re-texting.
  void showTip(const std::string& key, bool setRight);
  void setProgressText(const QString& text);

  // Data of the tab.
  uint32_t int_UserData = 0;
  uint32_t nID = 0;
  uint32_t fileID = 0;
  std::string fileGuid;
  std::string name;
  bool fileConverting = false;
  std::string fileTipsString;
  int32_t nCurPage = 1;
  int32_t nPageCount = 1;
  int32_t nZoom = 100;
  int int_BackgroundColor = 1;
  WBSize cgPageSize;
  WBPoint indicatorPoint;

  WBPageItemView::ObjectBlock addObjectBlock;
  WBPageItemView::ObjectBlock modifyObjectBlock;
  WBPageItemView::DelObjectBlock delObjectBlock;
  WBPageItemView::ScrollBlock setScrollBlock;
  std::function<void()> markToolWindowBlock;

  WBPageContainerView* containerView() const { return containerView_; }
  QWidget* view_BottomArea() const { return bottomArea_; }
  QPushButton* Btn_Mark() const { return markButton_; }
  // The bar of the board's controls under its page.
  QWidget* view_Bar() const { return bar_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* previousButton() const { return previousButton_; }
  QPushButton* nextButton() const { return nextButton_; }
  QComboBox* pageMenu() const { return pageMenu_; }
  QComboBox* scaleMenu() const { return scaleMenu_; }
  QComboBox* backgroundMenu() const { return backgroundMenu_; }
  QLabel* leftTipsLab() const { return leftTips_; }
  QLabel* rightTipsLab() const { return rightTips_; }
  QLabel* progressLab() const { return progress_; }
  QLabel* percentLab() const { return percent_; }
  QWidget* loadingView() const { return loadingView_; }
  const WBGraphicObjsMap& pages() const { return *pages_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The lower area's own resizes (the bar's layout) carry the page and the
  // loading overlay along.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void initPopBtnMenu();
  void selectPageEntry(int32_t page);
  void post(const char* notification, const char* key, int32_t value);
  void layoutLoading();

  std::unique_ptr<WBGraphicObjsMap> pages_ = std::make_unique<WBGraphicObjsMap>();
  WBPageContainerView* containerView_ = nullptr;
  QWidget* bottomArea_ = nullptr;
  QWidget* bar_ = nullptr;
  QPushButton* markButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* previousButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QComboBox* pageMenu_ = nullptr;
  QComboBox* scaleMenu_ = nullptr;
  QComboBox* backgroundMenu_ = nullptr;
  QWidget* loadingView_ = nullptr;
  zvcontrols::ZVLoading* loading_ = nullptr;
  QLabel* leftTips_ = nullptr;
  QLabel* rightTips_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* percent_ = nullptr;  // "%" after a bare progress number
  bool updatingMenus_ = false;  // selections made here are not user choices
  bool redrawPending_ = false;
  void redrawNow();
};

}  // namespace wbui
