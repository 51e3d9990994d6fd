/*
 * Shows the layout buttons in a Qt dialog and keeps the widgets in step with the model. A click
 * goes to the model, whose close callback is wrapped so that the dialog hides before the owner
 * hears of it. The model does not announce its changes, so Relayout has to follow each call that
 * may alter it, copying frames, visibility, mark and icon to the buttons. Texts are set apart from
 * that, in languageChanged.
 */
#include "app/ui/meeting/videowall/layout_set_window.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/videowall/split_screen_model.h"
#include "app/ui/meeting/videowall/video_area_ctrl.h"

namespace zvvideowall {
namespace {

// Icon size in logical points; Relayout draws at twice this size.
constexpr int kIconWidth = 64;
constexpr int kIconHeight = 48;

// The model closes the window through its callback: hide it, then tell
// the owner.
DVNZVWndLayoutSetCtrl::Callbacks WithHide(DVNZVWndLayoutSetCtrl::Callbacks callbacks, LayoutSetWindow* window) {
  // Taken out first, because the wrapper then replaces callbacks.close and has to call the
  // original.
  auto close = std::move(callbacks.close);
  callbacks.close = [window, close] {
    // The window is looked up when the callback runs: the model is built before the dialog exists.
    if (window->window()) window->window()->hide();
    if (close) close();
  };
  return callbacks;
}

// Escape, wherever the focus is in the window, closes it.
class EscapeCloses : public QObject {
 public:
  // The dialog is the filter's parent, so Qt deletes the two together.
  explicit EscapeCloses(QWidget* window) : QObject(window), window_(window) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter sits on the dialog alone. It sees Escape pressed in a button because Qt passes a
    // key press the button ignores on to its parent.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      window_->hide();
      return true;
    }
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

QImage LayoutIcon(int32_t layoutMode, uint64_t split, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so that the outline's antialiased edge is not cut off by the image.
  const QRectF all(1, 1, size.width() - 2, size.height() - 2);
  p.setPen(QPen(QColor(0x8a, 0x94, 0xa3), 1));
  p.setBrush(QColor(0x2b, 0x30, 0x38));
  p.drawRoundedRect(all, 3, 3);
  const QColor tile(0x4a, 0x90, 0xe2);
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  if (layoutMode == 1) {  // standard: people and chat left, data centre, video column right
    p.drawRect(QRectF(all.x() + 2, all.y() + 2, all.width() * 0.2, all.height() - 4));
    p.setBrush(QColor(0xdd, 0xe3, 0xea));
    p.drawRect(QRectF(all.x() + all.width() * 0.25, all.y() + 2, all.width() * 0.5, all.height() - 4));
    p.setBrush(tile);
    // Four tiles share the column's height, one pixel apart: in a 128 x 96 icon the inner height
    // is 94, so the step is 90 / 4 = 22.5 and a tile is 21.5 high.
    for (int i = 0; i < 4; ++i)
      p.drawRect(QRectF(all.right() - all.width() * 0.2, all.y() + 2 + i * (all.height() - 4) / 4,
                        all.width() * 0.18, (all.height() - 4) / 4 - 1));
    return image;
  }
  if (layoutMode == 2) {  // train: a strip of video over the left column, data right
    for (int i = 0; i < 3; ++i)
      p.drawRect(QRectF(all.x() + 2 + i * all.width() * 0.1, all.y() + 2, all.width() * 0.09, all.height() * 0.25));
    p.setBrush(QColor(0xdd, 0xe3, 0xea));
    p.drawRect(QRectF(all.x() + all.width() * 0.35, all.y() + 2, all.width() * 0.63, all.height() - 4));
    return image;
  }
  ZVSplitScreenModel model;
  model.setBorder(2);
  model.setSplitScreenRect({0, 0, all.width(), all.height()});
  // A split whose layout string can't be parsed gets an icon with just the rounded background.
  if (!model.setSplitScreenData(static_cast<int32_t>(split), SplitLayoutString(static_cast<int32_t>(split))))
    return image;
  for (uint64_t i = 0; i < model.getSplitScreenCount(); ++i) {
    const ControlRect r = model.getVideoItemRect(i);
    p.setBrush(i == 1 && split == 3 ? QColor(0xf5, 0xa6, 0x23) : tile);
    // The model counts y from the bottom and QPainter from the top. In an area 94 high, a tile at
    // y 2 with height 44 is drawn at 1 + 94 - 2 - 44 = 49.
    p.drawRect(QRectF(all.x() + r.x, all.y() + all.height() - r.y - r.height, r.width, r.height));
  }
  return image;
}

LayoutSetWindow::LayoutSetWindow(DVNZVWndLayoutSetCtrl::Callbacks callbacks, Room room)
    : model_(WithHide(std::move(callbacks), this)), room_(std::move(room)) {
  auto* w = new QWidget(nullptr, Qt::Dialog);
  w->setObjectName("DVNZVWndLayoutSet");
  w->installEventFilter(new EscapeCloses(w));
  for (size_t i = 0; i < DVNZVWndLayoutSetCtrl::kItemCount; ++i) {
    // The dialog owns the buttons through Qt's parent link; buttons_ only points to them.
    auto* b = new QToolButton(w);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(kIconWidth, kIconHeight));
    const ZVViewLayoutItemArea& item = model_.items()[i];
    b->setObjectName(QString::fromUtf8(item.image.data(), static_cast<int>(item.image.size())));
    QObject::connect(b, &QToolButton::clicked, w, [this, i] {
      // The button in force does not report its click.
      if (!model_.items()[i].b_IsChanged) model_.itemChange(i);
      // Qt toggles a checkable button before it emits clicked. Laying out again, even when nothing
      // was reported, puts the check back on the button the model has marked.
      Relayout();
    });
    buttons_[i] = b;
  }
  // Must come before Relayout, which returns at once while there is no window.
  setWindow(w);
  Relayout();
}

LayoutSetWindow::~LayoutSetWindow() = default;

void LayoutSetWindow::Relayout() {
  QWidget* w = window();
  if (!w) return;
  const int height = static_cast<int>(model_.windowHeight());
  w->setFixedSize(static_cast<int>(model_.windowWidth()), height);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const ZVViewLayoutItemArea& item = model_.items()[i];
    QToolButton* b = buttons_[i];
    // Turns the model's bottom-left origin into Qt's top-left one: in a window 352 high, a button
    // at y 264 with height 88 lands at 0.
    b->setGeometry(static_cast<int>(item.frame.x), height - static_cast<int>(item.frame.y + item.frame.height),
                   static_cast<int>(item.frame.width), static_cast<int>(item.frame.height));
    b->setVisible(!item.hidden);
    b->setChecked(item.b_IsChanged);
    const int32_t mode = item.layoutMode;
    const QSize px(kIconWidth * 2, kIconHeight * 2);  // sharp at 2x
    QImage icon = LayoutIcon(mode, item.split, px);
    // The 128 x 96 pixels then count as 64 x 48 points, the button's icon size.
    icon.setDevicePixelRatio(2);
    b->setIcon(QIcon(QPixmap::fromImage(icon)));
  }
}

void LayoutSetWindow::setWndState(const zvmodels::RoomWndStateObj& state) {
  model_.setWndState(state);
  Relayout();
}

void LayoutSetWindow::onBeforShowWindow() {
  // Without a publicLogin function the room counts as private and gets every split. The model
  // ignores both values once it is set up.
  model_.onBeforShowWindow(room_.publicLogin ? room_.publicLogin() : false,
                           room_.broadcastCount ? room_.broadcastCount() : 0);
  Relayout();
}

void LayoutSetWindow::languageChanged() {
  using zvcontrols::ZVCommonString;
  if (window()) window()->setWindowTitle(ZVCommonString::getCommonStringByKey("systemLayoutSetWnd_Title"));
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const std::string_view key = model_.items()[i].textKey;
    // A string_view need not end in a zero byte, so its length is passed along.
    buttons_[i]->setText(ZVCommonString::getCommonStringByKey(QString::fromUtf8(key.data(), static_cast<int>(key.size()))));
  }
}

void LayoutSetWindow::onAfterShowWindow() {
  // This may take a new mark from the current state, which the layout pass below makes visible.
  model_.onAfterShowWindow();
  Relayout();
}

}  // namespace zvvideowall
