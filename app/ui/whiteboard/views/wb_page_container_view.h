// One whiteboard's page in a scroll area: lays the page out at the zoom
// (centred, at the top), fits the zoom to the width or the whole page on
// request, reports the user's own scrolling as percentages of the page and
// applies percentages from the meeting, passes page data, colour,
// indicator and page number down to the page view and its reports up, and
// exports the page as PNG.
//
//   auto* page = new WBPageContainerView(bottomArea, WBSize{800, 600}, wbID);
//   page->setScrollBlock = [](uint32_t wb, double x, double y) { ... };
//   page->setScale(wbui::kFitWidthFactor);
//
// Threads: a widget of the GUI thread; setScale and SetScrollPosition may
// be called from any thread and are applied on the GUI thread.
#pragma once

#include <QImage>
#include <QScrollArea>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "app/ui/whiteboard/wb_page_item_view.h"

namespace wbui {

class WBPageContainerView : public QScrollArea {
 public:
  using Shapes = std::vector<std::shared_ptr<WBGraphicsObj>>;

  // initWithFrameAndWBInfo:docSize:wbID: fills `parent`.
  WBPageContainerView(QWidget* parent, const WBSize& docSize, uint32_t wbID);
  ~WBPageContainerView() override;

  // A factor (1 is 100 %), or a fit: 7 / -0.01 width, 8 / -0.02 page.
  // Zero, negative and non-finite factors are ignored; so is the current
  // zoom. After a change the view scrolls to the top left (after
  // topLeftDelay). A fit asked for before the view is on screen (a new
  // board's view is made before its tab places it) waits until it is, so
  // that it fits the real visible area, not the size of a widget never
  // laid out; a factor asked for meanwhile replaces the waiting fit.
  bool setScale(double value);
  void SetScrollPosition(uint32_t wbID, double xPercent, double yPercent);
  bool reDraw(const Shapes& shapes);
  bool setBackgroundColor(const WBColor& color);
  bool setIndicator(const WBPoint& point);
  void SetCurPage(uint32_t wbID, int32_t page);
  std::shared_ptr<WBPictureGraphics> pictureGraphicsWithFilePath(const std::string& path, const std::string& guid);
  bool RotateWithAngle(double angle) { return true; }  // the page is always shown unrotated
  // Starts the export: the page view takes its image at the next paint and
  // the save panel opens.
  void saveWhiteBoard();
  bool resetLeftTop();
  void autoScrollToTopLeft();
  void ResizeCurPageView();

  // Writes the image as PNG to `path`, whole or not at all; a failure is
  // appended to `logPath` ("SaveWB.log" of the Documents folder when empty).
  static bool writePng(const QImage& image, const QString& path, const QString& logPath = QString());

  uint32_t int_WBID() const { return int_WBID_; }
  double float_Scale() const { return float_Scale_; }
  WBSize docSize() const { return docSize_; }
  WBPageItemView* view_Page() const { return view_Page_; }
  QWidget* view_ScrollViewDocument() const { return document_; }
  // How long after a zoom change the view goes back to the top left.
  void setTopLeftDelay(std::chrono::milliseconds delay) { topLeftDelay_ = delay; }

  WBPageItemView::ObjectBlock addObjectBlock;
  WBPageItemView::ObjectBlock modifyObjectBlock;
  WBPageItemView::DelObjectBlock delObjectBlock;
  WBPageItemView::ScrollBlock setScrollBlock;
  // Opens the save panel and calls back with the chosen path (nothing on
  // cancel). Default: a window-modal file dialog on the top-level window.
  std::function<void(std::function<void(const QString&)>)> savePanelBlock;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyScale(double value);
  void applyPendingFit();
  void applyScrollPosition(double xPercent, double yPercent);
  void reportScroll();
  void exportImage(const QImage& image);

  uint32_t int_WBID_;
  WBSize docSize_;
  double float_Scale_ = 1.0;
  QWidget* document_ = nullptr;
  WBPageItemView* view_Page_ = nullptr;
  bool scrollingHere_ = false;  // scrolling done by this view is not reported
  std::optional<double> pendingFit_;  // a fit asked for before the view was on screen
  std::chrono::milliseconds topLeftDelay_{200};
};

}  // namespace wbui
