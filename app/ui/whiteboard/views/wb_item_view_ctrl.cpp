/*
 * Shows one whiteboard with its tool bar: a page container fills the area above the bar, and a
 * loading overlay can cover it. An item is set up in order: setItemWithWBID stores the board's
 * data and starts an empty shape store, then initItemCtrlView fills the menus and builds the
 * container from them. Shapes arriving through onDraw and onDelete change the store and queue a
 * redraw, while shapes edited in the container come back through its callbacks into the same
 * store. Choices made in the bar are applied here and posted as notifications; setScale,
 * setBackGroundColor and SetCurPage apply a value without posting it.
 */
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/whiteboard/board/wb_board_rules.h"
#include "platform/notification_hub.h"

namespace wbui {
namespace {

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

// One poster serves all items, and the reference returned lets setNotificationPoster replace it in
// place. It is allocated once and not deleted, so it stays usable while other statics are being
// destroyed at exit.
DVNZVViewWhiteBoardItemCtrl::NotificationPoster& Poster() {
  static auto* poster = new DVNZVViewWhiteBoardItemCtrl::NotificationPoster(
      [](const std::string& name, uint32_t wbID, const std::string& key, int32_t value) {
        platform::NotificationHub::Default().Post(
            name, platform::NoticeInfo{{"dwWBID", static_cast<int64_t>(wbID)}, {key, static_cast<int64_t>(value)}});
      });
  return *poster;
}

// A grey rim keeps the white and the pale entries visible on a white menu.
QPixmap Swatch(int index) {
  const WBColor c = backgroundColor(index);
  QPixmap pixmap(24, 14);
  pixmap.fill(QColor::fromRgbF(c.red, c.green, c.blue));
  QPainter rim(&pixmap);
  rim.setPen(QColor(128, 128, 128));
  // A one-pixel pen draws a rectangle's right and bottom edges one pixel outside its size, so the
  // rim is shrunk by one: 23 by 13 here covers columns 0 to 23 and rows 0 to 13 of the pixmap.
  rim.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return pixmap;
}

}  // namespace

// Takes effect for every item at once. An empty function is allowed and silences the
// notifications, since post() checks for it.
void DVNZVViewWhiteBoardItemCtrl::setNotificationPoster(NotificationPoster poster) { Poster() = std::move(poster); }

DVNZVViewWhiteBoardItemCtrl::DVNZVViewWhiteBoardItemCtrl(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bottomArea_ = new QWidget(this);
  column->addWidget(bottomArea_, 1);
  bar_ = new QWidget(this);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(8, 4, 8, 4);
  markButton_ = new QPushButton(bar_);
  saveButton_ = new QPushButton(bar_);
  previousButton_ = new QPushButton(QStringLiteral("\u25C0"), bar_);
  nextButton_ = new QPushButton(QStringLiteral("\u25B6"), bar_);
  pageMenu_ = new QComboBox(bar_);
  scaleMenu_ = new QComboBox(bar_);
  backgroundMenu_ = new QComboBox(bar_);
  row->addWidget(markButton_);
  row->addWidget(saveButton_);
  row->addStretch(1);
  row->addWidget(backgroundMenu_);
  row->addWidget(scaleMenu_);
  row->addWidget(previousButton_);
  row->addWidget(pageMenu_);
  row->addWidget(nextButton_);
  column->addWidget(bar_);

  loadingView_ = new QWidget(bottomArea_);
  auto* loadingRow = new QHBoxLayout(loadingView_);
  loading_ = new zvcontrols::ZVLoading(loadingView_);
  loading_->setFixedSize(24, 24);
  leftTips_ = new QLabel(loadingView_);
  progress_ = new QLabel(loadingView_);
  rightTips_ = new QLabel(loadingView_);
  percent_ = new QLabel(QStringLiteral("%"), loadingView_);
  percent_->hide();
  // Read as "Converting   progress 50%": the state, then the word for the
  // progress before its figure, whose bare number is a percentage. The
  // row's own spacing would open gaps inside "50 %"; each gap is set here.
  loadingRow->setSpacing(0);
  loadingRow->addStretch(1);
  loadingRow->addWidget(loading_);
  loadingRow->addSpacing(6);
  loadingRow->addWidget(leftTips_);
  loadingRow->addSpacing(12);
  loadingRow->addWidget(rightTips_);
  loadingRow->addSpacing(4);
  loadingRow->addWidget(progress_);
  loadingRow->addWidget(percent_);
  loadingRow->addStretch(1);
  loadingView_->hide();
  // The container and the overlay sit in bottomArea_ without a layout, so its resizes are watched
  // to keep both at its full size.
  bottomArea_->installEventFilter(this);

  connect(markButton_, &QPushButton::clicked, this, [this] { clickMarkButton(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { clickSaveButton(); });
  // The handler names run against the page numbers: onGoForward goes to the previous page and
  // onGoBackward to the next.
  connect(previousButton_, &QPushButton::clicked, this, [this] { onGoForward(); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { onGoBackward(); });
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so selecting
  // entries from code does not run these handlers or post anything.
  connect(scaleMenu_, &QComboBox::activated, this, [this](int index) {
    whenScaleMenuChanged(scaleMenu_->itemData(index).toInt());
  });
  connect(backgroundMenu_, &QComboBox::activated, this, [this](int index) {
    whenBackGroundColorMenuChanged(backgroundMenu_->itemData(index).toInt());
  });
  connect(pageMenu_, &QComboBox::activated, this, [this](int index) {
    whenPageMenuChanged(pageMenu_->itemData(index).toInt());
  });
  previousButton_->setEnabled(false);
  languageChanged();
}

// The item returned has only its file id; it needs setItemWithWBID and then initItemCtrlView
// before it can show a page.
DVNZVViewWhiteBoardItemCtrl* DVNZVViewWhiteBoardItemCtrl::initWithFileId(uint32_t fileID, QWidget* parent) {
  auto* item = new DVNZVViewWhiteBoardItemCtrl(parent);
  item->fileID = fileID;
  return item;
}

DVNZVViewWhiteBoardItemCtrl::~DVNZVViewWhiteBoardItemCtrl() = default;

// Stores the board's state and drops the shapes of any earlier board by replacing pages_. The
// container is not rebuilt here, so a new page size shows only after initItemCtrlView. The unnamed
// string and integer parameters are ignored.
void DVNZVViewWhiteBoardItemCtrl::setItemWithWBID(uint32_t wbID, const WBSize& pageSize, int32_t nTotalPage,
                                                  int32_t nPage, int32_t zoom, const std::string&, int32_t,
                                                  const WBColor* color, const WBPoint& indicator) {
  int_UserData = wbID;
  nID = wbID;
  pages_ = std::make_unique<WBGraphicObjsMap>();
  // A page of no size, or of absurd size, is shown at a sane one.
  cgPageSize = pageSize;
  // NaN, infinite and negative sides become 0, and finite ones are capped: 40000 becomes 32767,
  // while infinity becomes 0 and not the cap. The finite test must come first, because std::min
  // would not reliably remove a NaN.
  if (!std::isfinite(cgPageSize.width) || cgPageSize.width < 0) cgPageSize.width = 0;
  if (!std::isfinite(cgPageSize.height) || cgPageSize.height < 0) cgPageSize.height = 0;
  cgPageSize.width = std::min(cgPageSize.width, 32767.0);
  cgPageSize.height = std::min(cgPageSize.height, 32767.0);
  nCurPage = nPage < 1 ? 1 : nPage;
  nPageCount = nTotalPage < 1 ? 1 : nTotalPage;
  indicatorPoint = indicator;
  nZoom = zoom;
  // A null colour keeps the background chosen before.
  if (color != nullptr) setBackGroundColor(*color);
}

void DVNZVViewWhiteBoardItemCtrl::initItemCtrlView() {
  initPopBtnMenu();
  pageButtonEnableByAuthority(true);
  // May be called again: the old container is deleted first, and deleting a null pointer does
  // nothing.
  delete containerView_;
  containerView_ = new WBPageContainerView(bottomArea_, cgPageSize, nID);
  containerView_->setGeometry(bottomArea_->rect());
  containerView_->show();
  // A new child widget is stacked above its siblings, so the overlay has to be raised again to
  // stay over the page.
  loadingView_->raise();
  // The callbacks hold a QPointer, which turns null when the item is destroyed, so a late call
  // returns without touching it.
  QPointer<DVNZVViewWhiteBoardItemCtrl> self(this);
  containerView_->addObjectBlock = [self](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (!self) return;
    // The outside listener hears of the shape before the store has it. No redraw is queued for
    // shapes that come from the container.
    if (self->addObjectBlock) self->addObjectBlock(wb, page, shape);
    self->pages_->append(page, shape);
  };
  containerView_->modifyObjectBlock = [self](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (!self) return;
    if (self->modifyObjectBlock) self->modifyObjectBlock(wb, page, shape);
    self->pages_->replaceFirst(page, shape);
  };
  containerView_->delObjectBlock = [self](uint32_t wb, int32_t page, uint32_t id) {
    if (!self) return;
    if (self->delObjectBlock) self->delObjectBlock(wb, page, id);
    self->pages_->removeFirst(page, id);
  };
  containerView_->setScrollBlock = [self](uint32_t wb, double x, double y) {
    if (self && self->setScrollBlock) self->setScrollBlock(wb, x, y);
  };
  containerView_->SetCurPage(nID, nCurPage);
  // nZoom is a percentage and the container takes a factor: 150 becomes 1.5.
  containerView_->setScale(nZoom / 100.0);
  draw(nCurPage);
}

// Rebuilds the menus from the current state. The page menu is left disabled until
// changeToolBarAuthority(true) enables it.
void DVNZVViewWhiteBoardItemCtrl::initPopBtnMenu() {
  updatingMenus_ = true;
  scaleMenu_->setEnabled(true);
  backgroundMenu_->setEnabled(true);
  pageMenu_->setEnabled(false);
  scaleMenu_->clear();
  for (size_t tag = 0; tag < kWBZoomMenu.size(); ++tag)
    scaleMenu_->addItem(Text(kWBZoomMenu[tag].key), static_cast<int>(tag));
  if (auto tag = zoomTagForFactor(nZoom / 100.0)) scaleMenu_->setCurrentIndex(*tag);
  backgroundMenu_->clear();
  // Background tags count from 1 while the palette counts from 0, so tag 3 shows palette entry 2.
  // Zoom tags are plain indexes into kWBZoomMenu.
  for (int tag = 1; tag <= kWBBackgroundCount; ++tag) backgroundMenu_->addItem(Swatch(tag - 1), QString(), tag);
  backgroundMenu_->setCurrentIndex(backgroundMenu_->findData(int_BackgroundColor));
  if (pageMenu_->count() != nPageCount) {
    pageMenu_->clear();
    // Pages are listed from the highest down: with 3 pages, page 1 is at index 2. Entries must
    // therefore be found by their data, not by position.
    for (int32_t n = nPageCount; n >= 1; --n) pageMenu_->addItem(QString::number(n), n);
  }
  updatingMenus_ = false;
  selectPageEntry(nCurPage < 2 ? 1 : nCurPage);
}

// A page the menu does not list leaves the selection as it was.
void DVNZVViewWhiteBoardItemCtrl::selectPageEntry(int32_t page) {
  const int index = pageMenu_->findData(page < 1 ? 1 : page);
  if (index >= 0) pageMenu_->setCurrentIndex(index);
}

void DVNZVViewWhiteBoardItemCtrl::post(const char* notification, const char* key, int32_t value) {
  if (Poster()) Poster()(notification, int_UserData, key, value);
}

// The notification carries the entry's code, while the container takes its factor; the two are
// separate fields of the same entry.
void DVNZVViewWhiteBoardItemCtrl::whenScaleMenuChanged(int tag) {
  if (tag < 0 || tag >= static_cast<int>(kWBZoomMenu.size())) return;
  const WBZoomEntry& entry = kWBZoomMenu[static_cast<size_t>(tag)];
  scaleMenu_->setCurrentIndex(tag);
  post("userSetScaleForWBPageNotification", "nZoom", entry.code);
  if (containerView_ != nullptr) containerView_->setScale(entry.factor);
}

// A factor that matches no menu entry still reaches the container, and the menu keeps its old
// selection.
bool DVNZVViewWhiteBoardItemCtrl::setScale(double factor) {
  if (auto tag = zoomTagForFactor(factor)) scaleMenu_->setCurrentIndex(*tag);
  return containerView_ != nullptr && containerView_->setScale(factor);
}

void DVNZVViewWhiteBoardItemCtrl::viewDidResize() {
  if (containerView_ == nullptr) return;
  containerView_->setGeometry(bottomArea_->rect());
  // The selected entry again: a fit is worked out for the new size.
  const int tag = scaleMenu_->currentData().toInt();
  if (tag >= 0 && tag < static_cast<int>(kWBZoomMenu.size()))
    containerView_->setScale(kWBZoomMenu[static_cast<size_t>(tag)].factor);
}

void DVNZVViewWhiteBoardItemCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (containerView_ != nullptr) containerView_->setGeometry(bottomArea_->rect());
  layoutLoading();
}

bool DVNZVViewWhiteBoardItemCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bottomArea_ && event->type() == QEvent::Resize) {
    if (containerView_ != nullptr) containerView_->setGeometry(bottomArea_->rect());
    layoutLoading();
  }
  // The event is passed on, so bottomArea_ still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void DVNZVViewWhiteBoardItemCtrl::whenBackGroundColorMenuChanged(int tag) {
  if (tag < 1 || tag > kWBBackgroundCount) return;
  int_BackgroundColor = tag;
  backgroundMenu_->setCurrentIndex(backgroundMenu_->findData(tag));
  if (containerView_ != nullptr) containerView_->setBackgroundColor(backgroundColor(tag - 1));
  // Both the container and the notification use the index from 0: tag 3 is posted as 2.
  post("userSetBKColorForWBPageNotification", "nColor", tag - 1);
}

// A colour outside the palette goes to the container but leaves the menu and int_BackgroundColor
// alone. Before the container exists this returns false, yet a palette colour is still remembered
// for initPopBtnMenu to select.
bool DVNZVViewWhiteBoardItemCtrl::setBackGroundColor(const WBColor& color) {
  if (auto index = backgroundIndexForColor(color)) {
    int_BackgroundColor = *index + 1;
    const int entry = backgroundMenu_->findData(*index + 1);
    if (entry >= 0) backgroundMenu_->setCurrentIndex(entry);
  }
  return containerView_ != nullptr && containerView_->setBackgroundColor(color);
}

bool DVNZVViewWhiteBoardItemCtrl::RotateWithAngle(double angle) {
  return containerView_ != nullptr && containerView_->RotateWithAngle(angle);
}

void DVNZVViewWhiteBoardItemCtrl::SetScrollPosition(uint32_t wbID, double x, double y) {
  if (containerView_ != nullptr) containerView_->SetScrollPosition(wbID, x, y);
}

bool DVNZVViewWhiteBoardItemCtrl::setIndicator(double x, double y) {
  return containerView_ != nullptr && containerView_->setIndicator({x, y});
}

std::shared_ptr<WBPictureGraphics> DVNZVViewWhiteBoardItemCtrl::pictureGraphicsWithFilePath(const std::string& path,
                                                                                           const std::string& guid) {
  if (containerView_ == nullptr) return nullptr;
  return containerView_->pictureGraphicsWithFilePath(path, guid);
}

void DVNZVViewWhiteBoardItemCtrl::whenPageMenuChanged(int page) {
  SetCurPage(page);
  pageButtonEnableByAuthority(true);
  post("userSetCurPageIndexWBNotification", "nPage", page);
}

void DVNZVViewWhiteBoardItemCtrl::onGoForward() {
  const auto page = previousPage(nCurPage);
  // No previous page means no change and no notification.
  if (!page) return;
  SetCurPage(*page);
  pageButtonEnableByAuthority(true);
  post("userSetCurPageIndexWBNotification", "nPage", *page);
}

void DVNZVViewWhiteBoardItemCtrl::onGoBackward() {
  const auto page = nextPage(nCurPage, nPageCount);
  if (!page) return;
  SetCurPage(*page);
  pageButtonEnableByAuthority(true);
  post("userSetCurPageIndexWBNotification", "nPage", *page);
}

// Does not post and does not update the step buttons; the bar's handlers do both after calling it.
void DVNZVViewWhiteBoardItemCtrl::SetCurPage(int32_t page) {
  // A page below 1 from the meeting is page 1: stepping and drawing never
  // start from a page that does not exist.
  if (page < 1) page = 1;
  selectPageEntry(page);
  // Must be set before draw(), which ignores any page other than the current one.
  nCurPage = page;
  if (containerView_ != nullptr) containerView_->SetCurPage(nID, page);
  draw(page);
}

void DVNZVViewWhiteBoardItemCtrl::pageButtonEnableByAuthority(bool allowed) {
  const WBPageButtons b = pageButtonsFor(nCurPage, nPageCount, allowed);
  previousButton_->setEnabled(b.previous);
  nextButton_->setEnabled(b.next);
}

// Zoom, annotate and save are not governed by this permission and keep their state.
void DVNZVViewWhiteBoardItemCtrl::changeToolBarAuthority(bool allowed) {
  backgroundMenu_->setEnabled(allowed);
  pageMenu_->setEnabled(allowed);
  pageButtonEnableByAuthority(allowed);
}

void DVNZVViewWhiteBoardItemCtrl::clickMarkButton() {
  if (markToolWindowBlock) markToolWindowBlock();
}

void DVNZVViewWhiteBoardItemCtrl::clickSaveButton() {
  if (containerView_ != nullptr) containerView_->saveWhiteBoard();
}

void DVNZVViewWhiteBoardItemCtrl::onDraw(std::shared_ptr<WBGraphicsObj> shape, int32_t page) {
  // A null shape stores nothing and only asks for a redraw.
  if (shape) pages_->draw(page, std::move(shape));
  draw(page);
}

void DVNZVViewWhiteBoardItemCtrl::onDelete(uint32_t objectID, int32_t page) {
  pages_->remove(page, objectID);
  draw(page);
}

// Merges redraws: the first request queues one call and later ones return until it has run, so
// fifty shapes arriving in one pass of the event loop cost one reDraw. Page -1 stands for
// whichever page is current.
void DVNZVViewWhiteBoardItemCtrl::draw(int32_t page) {
  if (page != -1 && page != nCurPage) return;
  if (redrawPending_) return;
  redrawPending_ = true;
  QPointer<DVNZVViewWhiteBoardItemCtrl> self(this);
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->redrawNow(); }, Qt::QueuedConnection);
}

void DVNZVViewWhiteBoardItemCtrl::redrawNow() {
  // Cleared before drawing, so a request made during reDraw queues a new pass. The page is read
  // now, not when the redraw was queued, so a page change in between draws the newer page.
  redrawPending_ = false;
  if (containerView_ != nullptr) containerView_->reDraw(pages_->shapes(nCurPage));
}

void DVNZVViewWhiteBoardItemCtrl::layoutLoading() {
  // isHidden() is false for an overlay that was shown while its window is not yet visible, so it
  // is still sized then.
  if (loadingView_ != nullptr && !loadingView_->isHidden()) loadingView_->setGeometry(bottomArea_->rect());
}

void DVNZVViewWhiteBoardItemCtrl::startLoading() {
  // The overlay covers the page while its document converts or downloads:
  // the tool bar (annotate, save, zoom, pages) waits with it.
  bar_->setEnabled(false);
  // Shown before layoutLoading(), which skips a hidden overlay.
  loadingView_->show();
  layoutLoading();
  loadingView_->raise();
  loading_->startLoading();
}

void DVNZVViewWhiteBoardItemCtrl::stopLoading() {
  fileConverting = false;
  loading_->stopLoading();
  loadingView_->hide();
  // Re-enabling the bar does not enable children that were disabled on their own, so the page menu
  // and step buttons keep the state set for them.
  bar_->setEnabled(true);
}

void DVNZVViewWhiteBoardItemCtrl::showTip(const std::string& key, bool setRight) {
  // The key is kept, not the translated text, so languageChanged() can show the tip again in the
  // new language.
  fileTipsString = key;
  leftTips_->setText(Text(key.c_str()));
  if (setRight) rightTips_->setText(Text("progess"));
}

void DVNZVViewWhiteBoardItemCtrl::setProgressText(const QString& text) {
  progress_->setText(text);
  // Uploads report "75%" themselves; the other states a bare number.
  bool number = false;
  // "50" parses as a number and shows the separate percent sign; "75%" or an empty text does not
  // parse and hides it.
  text.toInt(&number);
  percent_->setVisible(number);
}

void DVNZVViewWhiteBoardItemCtrl::onItemClosed() { hide(); }

void DVNZVViewWhiteBoardItemCtrl::languageChanged() {
  markButton_->setText(Text("whiteBoardView_Mark"));
  saveButton_->setText(Text("whiteBoardView_Save"));
  // Entries are renamed in place, which keeps their tags and the selected zoom.
  for (int i = 0; i < scaleMenu_->count(); ++i) {
    const int tag = scaleMenu_->itemData(i).toInt();
    if (tag >= 0 && tag < static_cast<int>(kWBZoomMenu.size()))
      scaleMenu_->setItemText(i, Text(kWBZoomMenu[static_cast<size_t>(tag)].key));
  }
  if (!fileTipsString.empty() && !leftTips_->text().isEmpty()) showTip(fileTipsString, true);
}

}  // namespace wbui
