/*
 * Shows the video wall as Qt widgets: a title bar, a movable area holding the tiles and the single
 * view, and the tile and split menus. User actions go down to the controller, whose changed
 * callback leads back to syncTiles, which copies frames, visibility and order onto the widgets.
 * Sizes travel the other way: a resize reaches the controller through the event filter and
 * viewDidResize. Controller frames count from the bottom left, so positions are flipped on both
 * paths. A layout may hold the area outside this widget and even delete it, hence the null checks
 * on it.
 */
#include "app/ui/meeting/videowall/video_area_widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvvideowall {
namespace {

using zvcontrols::ZVCommonString;

constexpr int kTitleHeight = 32;

// The tag ties an entry to its action: it is stored as the action's data, looked up in
// TileMenuState's items and passed to onMenuChange.
struct MenuEntry {
  int tag;
  const char* key;
};
constexpr MenuEntry kMoreEntries[] = {
    {1, "videoAreaView_menu_RecvVideo"},      {2, "videoAreaView_menu_BroadAudio"},
    {3, "videoAreaView_menu_BroadVideo"},     {4, "videoAreaView_menu_BroadAudioAndVideo"},
    {5, "videoAreaView_menu_ShowUserInfo"},   {6, "videoAreaView_menu_ShowVideoInfo"},
    {7, "videoAreaView_menu_SplitScreen"},    {8, "videoAreaView_menu_FullScreen"},
};

// Tag 3, the picture in picture layout, has no case of its own and takes the default, as would an
// unknown tag.
const char* SplitKey(int32_t tag) {
  switch (tag) {
    case 1: return "mainframeWnd_menuItem_Split1";
    case 2: return "mainframeWnd_menuItem_Split2";
    case 4: return "mainframeWnd_menuItem_Split4";
    case 6: return "mainframeWnd_menuItem_Split6";
    case 9: return "mainframeWnd_menuItem_Split9";
    case 12: return "mainframeWnd_menuItem_Split12";
    case 16: return "mainframeWnd_menuItem_Split16";
    case 25: return "mainframeWnd_menuItem_Split25";
    case 36: return "mainframeWnd_menuItem_Split36";
    case 49: return "mainframeWnd_menuItem_Split49";
    case 64: return "mainframeWnd_menuItem_Split64";
    default: return "mainframeWnd_menuItem_SplitPInP";
  }
}

// A bottom-left frame inside a parent `height` high, as Qt's geometry.
QRect Flip(const ControlRect& r, int height) {
  // In a parent 600 high, a frame at y 0 with height 200 gets its top at 600 - 0 - 200 = 400. Each
  // value loses its fraction on its own.
  return QRect(static_cast<int>(r.x), height - static_cast<int>(r.y) - static_cast<int>(r.height),
               static_cast<int>(r.width), static_cast<int>(r.height));
}

// The title's buttons, drawn at twice their size so they stay sharp at 2x:
// the full-screen corners ("img-video-fullscreen") and the settings dots.
QIcon TitleIcon(bool fullScreen) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xdd, 0xe3, 0xea), 3, Qt::SolidLine, Qt::SquareCap));
  if (fullScreen) {
    // The low bit of the corner picks right, the high bit bottom. Corner 3 starts at (26, 26) with
    // both arms running back to 19, so the arms point inwards.
    for (int corner = 0; corner < 4; ++corner) {
      const int x = corner % 2 ? 26 : 6, y = corner / 2 ? 26 : 6;
      const int dx = corner % 2 ? -7 : 7, dy = corner / 2 ? -7 : 7;
      p.drawLine(x, y, x + dx, y);
      p.drawLine(x, y, x, y + dy);
    }
  } else {
    p.drawEllipse(QPointF(16, 16), 7, 7);
    // Eight ticks, 45 degrees apart, from 9 to 12 out of the centre, clear of the circle of radius
    // 7. Save and restore keep the rotations from adding up.
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(16, 16);
      p.rotate(i * 45);
      p.drawLine(0, 9, 0, 12);
      p.restore();
    }
  }
  // Set after the drawing, so the coordinates above stay in raw pixels; 32 pixels at ratio 2 make
  // a 16 by 16 icon.
  image.setDevicePixelRatio(2);
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

DVNZVViewVideoAreaWidget::DVNZVViewVideoAreaWidget(VideoItemContext context, VideoAreaHost* host, QWidget* parent)
    : ZVViewController(parent), ctrl_(std::make_unique<DVNZVViewVideoAreaCtrl>(std::move(context), host)) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x16, 0x19, 0x1e));
  setPalette(pal);
  titleBar_ = new QWidget(this);
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(8, 0, 4, 0);
  title_ = new QLabel(titleBar_);
  title_->setStyleSheet("color: white;");
  localSettings_ = new QToolButton(titleBar_);
  localSettings_->setObjectName(QStringLiteral("btn_VideoLocalSettings"));
  localSettings_->setIcon(TitleIcon(false));
  localSettings_->setAutoRaise(true);
  fullScreen_ = new QToolButton(titleBar_);
  fullScreen_->setObjectName(QStringLiteral("btn_VideoFullScreen"));
  fullScreen_->setIcon(TitleIcon(true));
  fullScreen_->setAutoRaise(true);
  row->addWidget(title_, 1);
  row->addWidget(localSettings_);
  row->addWidget(fullScreen_);
  container_ = new QWidget(this);
  widgetArea_ = new QWidget(container_);
  // The filter stays on the area when it is given another parent, so its resizes are still seen
  // there.
  widgetArea_->installEventFilter(this);
  container_->installEventFilter(this);
  multi_ = new QWidget(widgetArea_);

  // Runs before the changed callback is set, so nothing it changes is reported; the syncTiles call
  // at the end of the constructor picks it up.
  ctrl_->viewDidLoad();
  singleWidget_ = new ZVViewVideoItemWidget(ctrl_->singleVideoView(), widgetArea_);
  singleWidget_->setViewDelegate(this);
  singleWidget_->hide();
  // The single view's open/close button acts on the tile whose video it
  // shows first, then on itself.
  singleWidget_->setOpenCloseHandler([this] {
    if (ZVViewVideoItem* origin = ctrl_->theOriginVideoItem()) origin->onOpenOrClosedVideo();
    ctrl_->singleVideoView()->onOpenOrClosedVideo();
  });
  connect(fullScreen_, &QToolButton::clicked, this, [this] { ctrl_->onVideoAreaFullScreen(); });
  connect(localSettings_, &QToolButton::clicked, this, [this] { ctrl_->onLocalSystemSetBtn(); });
  // The menus must exist before the close callback and languageChanged, which use them unchecked.
  initMenu();
  QPointer<DVNZVViewVideoAreaWidget> self(this);
  ctrl_->setChangedCallback([self] {
    if (self) self->syncTiles();
  });
  ctrl_->setCloseMenusCallback([self] {
    if (!self) return;
    self->moreMenu_->close();
    self->splitMenu_->close();
  });
  languageChanged();
  syncTiles();
}

DVNZVViewVideoAreaWidget::~DVNZVViewVideoAreaWidget() {
  // Cleared first so that the controller cannot call into a widget that is half torn down; the
  // QPointer in the callbacks turns null only later, in the base destructor.
  ctrl_->setChangedCallback(nullptr);
  ctrl_->setCloseMenusCallback(nullptr);
  // The widget area (with every tile widget) goes before the tiles it
  // shows, wherever a layout has put it; a holder that already deleted it
  // took the tile widgets with it.
  tiles_.clear();
  delete widgetArea_.data();
}

// The action texts set here are placeholders; languageChanged fills in the real ones from the
// tags.
void DVNZVViewVideoAreaWidget::initMenu() {
  moreMenu_ = new QMenu("Video_item_menu", this);
  splitMenu_ = new QMenu("Video menu", this);
  for (const MenuEntry& e : kMoreEntries) {
    // The separator carries no data, so its tag reads as 0 and the loops over the actions pass it
    // by.
    if (e.tag == 5) moreMenu_->addSeparator();
    QAction* a = moreMenu_->addAction(QString::number(e.tag));
    a->setData(e.tag);
    a->setCheckable(e.tag <= 6);
    // Tag 7 only opens the split menu, so this menu never sends it to onMenuChange.
    if (e.tag == 7) {
      a->setMenu(splitMenu_);
    } else {
      connect(a, &QAction::triggered, this, [this, tag = e.tag] { ctrl_->onMenuChange(tag); });
    }
  }
  for (int32_t tag : kSplitMenuTags) {
    QAction* a = splitMenu_->addAction("item");
    a->setData(tag);
    a->setCheckable(true);
    // With a maximum of 16, the tags 25, 36, 49 and 64 are hidden; picture in picture is compared
    // as plain 3 and stays.
    a->setVisible(!ctrl_->isSplitMenuTagHidden(tag));
    connect(a, &QAction::triggered, this, [this, tag] { ctrl_->onSplitScreenMenu(tag); });
  }
}

void DVNZVViewVideoAreaWidget::languageChanged() {
  title_->setText(ZVCommonString::getCommonStringByKey("mainframeWnd_lab_VideoTitle"));
  fullScreen_->setToolTip(ZVCommonString::getCommonStringByKey("mainframeWnd_btn_FullScreen"));
  for (QAction* a : moreMenu_->actions()) {
    const int tag = a->data().toInt();
    for (const MenuEntry& e : kMoreEntries) {
      if (e.tag != tag) continue;
      const char* key = tag == 8 && ctrl_->isSingleVideoFullScreen ? "videoAreaView_menu_FullScreen_Exit" : e.key;
      a->setText(ZVCommonString::getCommonStringByKey(key));
    }
  }
  for (QAction* a : splitMenu_->actions()) a->setText(ZVCommonString::getCommonStringByKey(SplitKey(a->data().toInt())));
}

// The controller takes the state first, so areaVisible below already answers for the new one. A
// visible area held elsewhere is then brought home, except in layout mode 2 with userData 3, where
// it stays with its holder.
void DVNZVViewVideoAreaWidget::setWndState(const zvmodels::RoomWndStateObj& state) {
  ctrl_->setWndState(state);
  if (!widgetArea_) return;
  const bool train = state.layoutMode == 2 && state.splitArea.userData == 3;
  if (ctrl_->areaVisible() && !train && widgetArea_->parentWidget() != container_) {
    widgetArea_->setParent(container_);
    widgetArea_->setGeometry(container_->rect());
    // Changing the parent hides a widget, so it has to be shown again.
    widgetArea_->show();
    // Called directly because placing the area at an unchanged size sends no resize event.
    viewDidResize();
  }
}

ZVViewVideoItemWidget* DVNZVViewVideoAreaWidget::tileWidget(size_t position) const {
  const auto& items = ctrl_->videoItems();
  // A negative position turns into a huge size_t and is refused here too.
  if (position >= items.size()) return nullptr;
  auto it = tiles_.find(items[position].get());
  return it == tiles_.end() ? nullptr : it->second.data();
}

void DVNZVViewVideoAreaWidget::resizeEvent(QResizeEvent*) { LayoutChildren(); }

void DVNZVViewVideoAreaWidget::LayoutChildren() {
  titleBar_->setGeometry(0, 0, width(), kTitleHeight);
  // A widget 300 high leaves 268 for the container; one lower than the title bar leaves 0, not a
  // negative height.
  container_->setGeometry(0, kTitleHeight, width(), std::max(0, height() - kTitleHeight));
}

// Resizing works in two steps: the container's resize stretches the area, and the area's own
// resize then informs the controller. While the area is held elsewhere, the container's resize
// does not touch it.
bool DVNZVViewVideoAreaWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && widgetArea_) {
    if (watched == container_ && widgetArea_->parentWidget() == container_) {
      widgetArea_->setGeometry(container_->rect());
    } else if (watched == widgetArea_) {
      viewDidResize();
    }
  }
  return ZVViewController::eventFilter(watched, event);
}

void DVNZVViewVideoAreaWidget::viewDidResize() {
  if (!widgetArea_) return;
  // The area fills whatever holds it.
  if (QWidget* holder = widgetArea_->parentWidget(); holder && widgetArea_->geometry() != holder->rect()) {
    // This may come back here through the event filter; the geometry then matches the holder,
    // which ends the recursion.
    widgetArea_->setGeometry(holder->rect());
  }
  ctrl_->setWidgetAreaRect({0, 0, static_cast<double>(widgetArea_->width()),
                            static_cast<double>(widgetArea_->height())});
  ctrl_->viewDidResize();
}

void DVNZVViewVideoAreaWidget::syncTiles() {
  // Placing and showing widgets below can cause resizes that lead back to the changed callback;
  // the flag drops such nested calls.
  if (syncing_ || !widgetArea_ || !multi_ || !singleWidget_) return;
  syncing_ = true;
  const auto& items = ctrl_->videoItems();
  const int areaH = widgetArea_->height();
  multi_->setGeometry(Flip(ctrl_->multiVideoFrame(), areaH));
  multi_->setVisible(!ctrl_->multiVideoHidden());
  // Read after multi_ has its new geometry, since the tile frames are flipped against that height.
  const int multiH = multi_->height();
  // Stacked in array order (in picture in picture tile 1 lies over tile 0);
  // restacking only when the order changed keeps a live resize cheap.
  std::vector<const ZVViewVideoItem*> order;
  order.reserve(items.size());
  for (const auto& item : items) order.push_back(item.get());
  const bool restack = order != stacking_;
  for (const auto& item : items) {
    // The lookup adds an empty entry for a new tile; that entry, or one whose widget was deleted,
    // gets a fresh widget.
    QPointer<ZVViewVideoItemWidget>& w = tiles_[item.get()];
    if (!w) {
      w = new ZVViewVideoItemWidget(item.get(), multi_);
      w->setViewDelegate(this);
    }
    const QRect frame = Flip(item->frame, multiH);
    if (w->geometry() != frame) w->setGeometry(frame);
    // isHidden tells the tile's own flag, whereas isVisible would also answer false whenever a
    // parent is hidden.
    if (w->isHidden() != item->hidden) w->setVisible(!item->hidden);
    if (restack) w->raise();
    // Every tile is put back to -1 on each pass, so a width set for picture in picture does not
    // outlast that layout.
    w->resizeFunctionWidth(-1);
    w->refresh();
  }
  stacking_ = std::move(order);
  // Tile 0 gets the width that tile 1 leaves over: 800 and 200 give 600. With no user on tile 1
  // the -1 from the loop stands.
  if (ctrl_->splitModel().splitType() == 3 && items.size() >= 2 && items[1]->userID != 0 && tiles_[items[0].get()]) {
    tiles_[items[0].get()]->resizeFunctionWidth(items[0]->frame.width - items[1]->frame.width);
  }
  ZVViewVideoItem* single = ctrl_->singleVideoView();
  singleWidget_->setGeometry(Flip(single->frame, areaH));
  singleWidget_->setVisible(!single->hidden);
  singleWidget_->raise();
  singleWidget_->refresh();
  // A panel of the meeting window, never a window of its own: made before
  // it is placed, it stays hidden (showing it then opened it as a small
  // top-level window for a moment). Without a parent, whoever shows it
  // decides (a test's area standing alone).
  if (parentWidget() != nullptr) setVisible(ctrl_->areaVisible());
  // Set separately, because hiding this widget does not hide an area that another holder has.
  widgetArea_->setVisible(ctrl_->areaVisible());
  syncing_ = false;
}

// Setting check marks emits no triggered signal, so applying a state runs no menu command. Entries
// absent from the state keep what they had.
void DVNZVViewVideoAreaWidget::ApplyMenuState(const TileMenuState& state) {
  for (QAction* a : moreMenu_->actions()) {
    const int tag = a->data().toInt();
    auto it = state.items.find(tag);
    if (it == state.items.end()) continue;
    a->setEnabled(it->second.enabled);
    a->setChecked(it->second.checked);
    a->setVisible(!it->second.hidden);
  }
  // A checkedSplit of -1 matches no tag and so clears every mark.
  for (QAction* a : splitMenu_->actions()) a->setChecked(a->data().toInt() == state.checkedSplit);
  languageChanged();  // the full-screen entry's title follows the mode
}

void DVNZVViewVideoAreaWidget::onMenuPopup(ZVViewVideoItemWidget* tile, QPoint windowPoint) {
  std::optional<TileMenuState> state = ctrl_->onMenuPopup(tile->item());
  if (!state) return;
  ApplyMenuState(*state);
  // popup returns at once, so the state has to be applied before it.
  moreMenu_->popup(window()->mapToGlobal(windowPoint));
}

void DVNZVViewVideoAreaWidget::onVideoItemBeginDrag(ZVViewVideoItemWidget* tile, QPoint) {
  ctrl_->onVideoItemBeginDrag(tile->item());
  // The cursor changes only if the controller accepted the drag and set bDragging.
  if (ctrl_->bDragging) setCursor(Qt::OpenHandCursor);
}

void DVNZVViewVideoAreaWidget::onVideoItemDragIng(QPoint) {
  if (ctrl_->bDragging) setCursor(Qt::OpenHandCursor);
}

void DVNZVViewVideoAreaWidget::onVideoItemEndDrag(ZVViewVideoItemWidget* tile, QPoint windowPoint) {
  // The flag is read before the controller hears of the drag's end, which may change it.
  if (ctrl_->bDragging) unsetCursor();
  if (!multi_) return;
  // In a wall 400 high, a drop on the bottom pixel row, y 399, becomes 400 - 399 - 1 = 0, and one
  // on the top row becomes 399.
  const QPoint local = multi_->mapFrom(window(), windowPoint);
  // The wall's frames count from the bottom left of the tile parent.
  ctrl_->onVideoItemEndDrag(tile ? tile->item() : nullptr, local.x(), multi_->height() - local.y() - 1);
}

void DVNZVViewVideoAreaWidget::onDoubleClicked(ZVViewVideoItemWidget* tile) { ctrl_->onDoubleClicked(tile->item()); }

}  // namespace zvvideowall
