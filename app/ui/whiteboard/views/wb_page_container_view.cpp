/*
 * Shows one whiteboard page inside a scroll area and sits between the page view and whoever owns
 * the tab. Zoom requests end in applyScale, which settles a factor, passes it to the page view and
 * lays the page out again through ResizeCurPageView. Edits and the user's scrolling travel up
 * through the blocks, while page data, colour and page number go straight down. Scroll bar moves
 * made by the code are wrapped in scrollingHere_, so that they are not sent out as the user's.
 * Exporting runs through the page view's next paint and comes back to exportImage.
 */
#include "app/ui/whiteboard/views/wb_page_container_view.h"

#include <QFileDialog>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "app/ui/controls/file_dialog_texts.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/board/wb_page_geometry.h"
#include "app/ui/whiteboard/wb_ui_log.h"
#include "platform/paths.h"

namespace wbui {
namespace {

// Falls back to SaveWB.log in the Documents folder when logPath is empty. If the log cannot be
// opened, the line goes to the program log instead of being lost.
void AppendSaveLog(const QString& logPath, const QString& line) {
  const QString path =
      logPath.isEmpty() ? QString::fromStdString(platform::DocumentsFolder()) + "/SaveWB.log" : logPath;
  QFile log(path);
  if (!log.open(QIODevice::Append | QIODevice::Text)) {
    WBUILog("%s (and SaveWB.log cannot be written)", line.toUtf8().constData());
    return;
  }
  log.write(line.toUtf8() + "\n");
}

QString SavePanelText(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key));
}

}  // namespace

WBPageContainerView::WBPageContainerView(QWidget* parent, const WBSize& docSize, uint32_t wbID)
    : QScrollArea(parent), int_WBID_(wbID), docSize_(docSize) {
  // Taken once: a later resize of the parent has to be carried over by its owner.
  if (parent != nullptr) setGeometry(parent->rect());
  setFrameShape(QFrame::StyledPanel);
  // ResizeCurPageView sets the document's size itself; a resizable widget would be stretched by
  // the scroll area instead.
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(235, 235, 235));
  setPalette(palette);
  setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(palette);

  document_ = new QWidget;
  // Left unfilled so that the viewport's grey shows around the page.
  document_->setAutoFillBackground(false);
  view_Page_ = new WBPageItemView(docSize, wbID, document_);
  setWidget(document_);

  // The forwarding lambdas look up this view's blocks at the moment of each call, so the owner may
  // install or replace them after construction. A report with no block installed is dropped.
  QPointer<WBPageContainerView> self(this);
  view_Page_->addObjectBlock = [self](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (self && self->addObjectBlock) self->addObjectBlock(wb, page, shape);
  };
  view_Page_->modifyObjectBlock = [self](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (self && self->modifyObjectBlock) self->modifyObjectBlock(wb, page, shape);
  };
  view_Page_->delObjectBlock = [self](uint32_t wb, int32_t page, uint32_t id) {
    if (self && self->delObjectBlock) self->delObjectBlock(wb, page, id);
  };
  view_Page_->setScrollBlock = [self](uint32_t wb, double x, double y) {
    if (self && self->setScrollBlock) self->setScrollBlock(wb, x, y);
  };
  view_Page_->saveWhiteBoardBlock = [self](const QImage& image) {
    if (self) self->exportImage(image);
  };
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportScroll(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportScroll(); });

  ResizeCurPageView();
  autoScrollToTopLeft();
}

WBPageContainerView::~WBPageContainerView() = default;

// True means the request was taken, not that the zoom changed: an unusable factor is dropped later
// in applyScale, and from another thread the work is only queued when this returns.
bool WBPageContainerView::setScale(double value) {
  if (view_Page_ == nullptr) return false;
  if (QThread::currentThread() == thread()) {
    applyScale(value);
  } else {
    QPointer<WBPageContainerView> self(this);
    QMetaObject::invokeMethod(this, [self, value] { if (self) self->applyScale(value); }, Qt::QueuedConnection);
  }
  return true;
}

namespace {

// Compared exactly, so callers must pass the constants themselves and not a computed value close
// to them.
bool IsFit(double request) {
  return request == kFitWidthFactor || request == kFitWidthCode || request == kFitPageFactor ||
         request == kFitPageCode;
}

}  // namespace

void WBPageContainerView::applyScale(double value) {
  // Only fits wait for the view to be visible, since a plain factor does not depend on the visible
  // area. A second fit asked for while hidden replaces the first.
  if (IsFit(value) && !isVisible()) {
    pendingFit_ = value;
    return;
  }
  // Fits are worked out on the area with no scroll bar, whichever bars the
  // current zoom shows.
  const QSize area = maximumViewportSize();
  const std::optional<double> s =
      resolveZoomFactor(value, docSize_, {static_cast<double>(area.width()), static_cast<double>(area.height())},
                        verticalScrollBar()->sizeHint().width());
  if (!s) {
    WBUILog("WBPageContainerView: zoom %g has no meaning here, ignored", value);
    return;
  }
  // Reached only with a usable request, so an ignored one leaves a waiting fit in place.
  pendingFit_.reset();
  // An unchanged zoom must stop here, or the timer below would throw the user's scroll position
  // away.
  if (*s == float_Scale_) return;
  float_Scale_ = *s;
  view_Page_->setPageScale(float_Scale_);
  ResizeCurPageView();
  QPointer<WBPageContainerView> self(this);
  QTimer::singleShot(topLeftDelay_, this, [self] { if (self) self->autoScrollToTopLeft(); });
}

void WBPageContainerView::applyPendingFit() {
  if (!pendingFit_ || !isVisible()) return;
  const double fit = *pendingFit_;
  // Cleared before applyScale runs, which is why the value is copied out first.
  pendingFit_.reset();
  applyScale(fit);
}

void WBPageContainerView::ResizeCurPageView() {
  if (view_Page_ == nullptr) return;
  const WBSize visible{static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
  const WBPageLayout layout = layoutPage(docSize_, float_Scale_, visible);
  // Resizing the document changes the scroll bars' ranges, which can move their values and fire
  // valueChanged during these calls.
  scrollingHere_ = true;
  // Rounded to the nearest pixel, so a width of 612.5 becomes 613.
  document_->resize(static_cast<int>(std::lround(layout.document.width)),
                    static_cast<int>(std::lround(layout.document.height)));
  view_Page_->setGeometry(static_cast<int>(std::lround(layout.page.x)), static_cast<int>(std::lround(layout.page.y)),
                          static_cast<int>(std::lround(layout.page.width)),
                          static_cast<int>(std::lround(layout.page.height)));
  scrollingHere_ = false;
}

// The base class goes first so that the viewport has its new size. The layout runs even with a fit
// waiting, because applyScale returns without laying out when the fit gives the current zoom.
void WBPageContainerView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  ResizeCurPageView();
  applyPendingFit();
}

void WBPageContainerView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  applyPendingFit();
}

// The flag is enough because setValue emits valueChanged before it returns.
void WBPageContainerView::autoScrollToTopLeft() {
  scrollingHere_ = true;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  scrollingHere_ = false;
}

bool WBPageContainerView::resetLeftTop() {
  autoScrollToTopLeft();
  return true;
}

// The whiteboard id is not checked. A queued position is worked out against the document's size
// when it is applied, not when it was sent.
void WBPageContainerView::SetScrollPosition(uint32_t, double xPercent, double yPercent) {
  if (QThread::currentThread() == thread()) {
    applyScrollPosition(xPercent, yPercent);
    return;
  }
  QPointer<WBPageContainerView> self(this);
  QMetaObject::invokeMethod(
      this, [self, xPercent, yPercent] { if (self) self->applyScrollPosition(xPercent, yPercent); },
      Qt::QueuedConnection);
}

void WBPageContainerView::applyScrollPosition(double xPercent, double yPercent) {
  const WBSize doc{static_cast<double>(document_->width()), static_cast<double>(document_->height())};
  const WBSize visible{static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
  const WBPoint offset = scrollOffsetFromPercent({xPercent, yPercent}, doc, visible);
  scrollingHere_ = true;
  // Fractions are cut off, so 10.9 scrolls to 10, and the scroll bar keeps the value within its
  // range.
  horizontalScrollBar()->setValue(static_cast<int>(offset.x));
  verticalScrollBar()->setValue(static_cast<int>(offset.y));
  scrollingHere_ = false;
}

// Runs once per bar that moves, so a diagonal scroll sends two reports, each with both
// percentages.
void WBPageContainerView::reportScroll() {
  if (scrollingHere_ || !setScrollBlock) return;
  const WBSize doc{static_cast<double>(document_->width()), static_cast<double>(document_->height())};
  const auto percent = scrollPercentFromOffset(
      {static_cast<double>(horizontalScrollBar()->value()), static_cast<double>(verticalScrollBar()->value())}, doc);
  if (!percent) return;
  setScrollBlock(int_WBID_, percent->x, percent->y);
}

// Hands the page view copies, in the same order and without null entries, so it does not share
// shape objects with the caller. Later changes to the caller's shapes need another reDraw to show.
bool WBPageContainerView::reDraw(const Shapes& shapes) {
  Shapes copies;
  copies.reserve(shapes.size());
  for (const auto& s : shapes)
    if (s) copies.push_back(s->copyWithZone());
  return view_Page_->setPageData(std::move(copies));
}

bool WBPageContainerView::setBackgroundColor(const WBColor& color) { return view_Page_->setBKColor(color); }
bool WBPageContainerView::setIndicator(const WBPoint& point) { return view_Page_->setIndicator(point); }
// Pages count from 1, so 0 and -1 both become 1 while 3 stays 3.
void WBPageContainerView::SetCurPage(uint32_t, int32_t page) { view_Page_->setInt_Page(page < 1 ? 1 : page); }

std::shared_ptr<WBPictureGraphics> WBPageContainerView::pictureGraphicsWithFilePath(const std::string& path,
                                                                                   const std::string& guid) {
  return view_Page_->pictureGraphicsWithFilePath(path, guid);
}

void WBPageContainerView::saveWhiteBoard() {
  // Set before update(), which only schedules a paint; the image arrives later through
  // saveWhiteBoardBlock.
  view_Page_->setSavingWB(true);
  view_Page_->update();
}

void WBPageContainerView::exportImage(const QImage& image) {
  // Holds its own copy of the image, because the panel is answered after exportImage has returned.
  auto write = [image](const QString& path) {
    if (!path.isEmpty()) writePng(image, path);
  };
  if (savePanelBlock) {
    savePanelBlock(write);
    return;
  }
  const QString types =
      QStringLiteral("PNG (*.png);;%1 (*)").arg(SavePanelText("whiteBoardView_SavePanel_AllFiles"));
  auto* dialog = new QFileDialog(window(), QString(), QStringLiteral("WhiteBoard.png"), types);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  zvcontrols::UseProgramFileTexts(dialog);
  // A name typed without an ending gets one: "board" is saved as "board.png".
  dialog->setDefaultSuffix(QStringLiteral("png"));
  dialog->setLabelText(QFileDialog::LookIn, SavePanelText("whiteBoardView_SavePanel_Message"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Cancelling does not emit fileSelected, so nothing is written.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, write);
  dialog->open();
}

// QSaveFile writes to a temporary file and puts it at `path` only on commit, so a failure at any
// step leaves a file already there as it was.
bool WBPageContainerView::writePng(const QImage& image, const QString& path, const QString& logPath) {
  if (image.isNull()) {
    AppendSaveLog(logPath, QStringLiteral("save local photo failed! data == nil"));
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
    AppendSaveLog(logPath, QStringLiteral("save local photo failed! %1").arg(file.errorString()));
    return false;
  }
  return true;
}

}  // namespace wbui
