#include "app/ui/meeting/share/share_widgets.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvmeeting {

QString ShareText(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

namespace {

QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The picture shown while the local participant shares: a screen with an
// arrow leaving it, drawn at any size.
class HostPicture : public QWidget {
 public:
  explicit HostPicture(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) / 3;
    const QRect screen(width() / 2 - side / 2, height() / 2 - side / 2 - 20, side, side * 2 / 3);
    p.setPen(QPen(QColor(0x10, 0x7E, 0xD3), 3));
    p.drawRoundedRect(screen, 6, 6);
    p.drawLine(screen.center(), screen.center() + QPoint(side / 4, -side / 6));
  }
};

}  // namespace

VncViewWidget::VncViewWidget(std::shared_ptr<DVNZVViewVNCCtrl> ctrl, QWidget* parent)
    : QWidget(parent), ctrl_(std::move(ctrl)) {
  top_ = new QWidget(this);
  scale_ = new QComboBox(top_);
  scale_->setObjectName(QStringLiteral("popBtn_Scale"));
  for (const VncScaleEntry& entry : kVncScaleMenu) scale_->addItem(ShareText(entry.key), QVariant::fromValue<qlonglong>(entry.tag));
  bottom_ = new QWidget(this);
  scroll_ = new QScrollArea(bottom_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas_ = new QWidget;
  canvas_->setAutoFillBackground(false);
  view_ = new QWidget(canvas_);
  view_->setObjectName(QStringLiteral("view_VNC"));
  view_->setAttribute(Qt::WA_NativeWindow, false);
  scroll_->setWidget(canvas_);
  scroll_->viewport()->setAutoFillBackground(true);
  // The viewer draws into the document view through this handle (its own
  // reference is taken while it is bound); children it adds are kept
  // filling the view.
  drawTarget_ = platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateForWidget(view_));
  ctrl_->setDrawTarget(drawTarget_->AsHandle());
  view_->installEventFilter(this);
  host_picture_ = new HostPicture(bottom_);
  host_picture_->hide();
  share_text_ = new QLabel(bottom_);
  share_text_->setAlignment(Qt::AlignCenter);
  share_text_->setText(ShareText("mainmenu_MenuItem_SharingImg"));
  share_text_->hide();
  connect(scale_, &QComboBox::activated, this, [this](int index) {
    ctrl_->whenMenuChange(scale_->itemData(index).toLongLong());
  });
  QPointer<VncViewWidget> self(this);
  ctrl_->on_look_changed = [self] {
    if (self) self->sync();
  };
  sync();
}

VncViewWidget::~VncViewWidget() {
  // A viewer started after the widget is gone draws nowhere.
  ctrl_->setDrawTarget(nullptr);
  ctrl_->on_look_changed = nullptr;
  // A render view still here belongs to a viewer whose stop is on its way
  // (stops run off this thread): the viewer removes and deletes it then,
  // so it must not go with this widget.
  view_->removeEventFilter(this);
  for (QWidget* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->setParent(nullptr);
  }
}

bool VncViewWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize)
    FillDocumentView();
  return QWidget::eventFilter(watched, event);
}

void VncViewWidget::FillDocumentView() {
  for (QWidget* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(view_->rect());
}

void VncViewWidget::languageChanged() {
  for (int i = 0; i < scale_->count(); ++i) {
    const int64_t tag = scale_->itemData(i).toLongLong();
    for (const VncScaleEntry& entry : kVncScaleMenu)
      if (entry.tag == tag) scale_->setItemText(i, ShareText(entry.key));
  }
  share_text_->setText(ShareText("mainmenu_MenuItem_SharingImg"));
}

void VncViewWidget::resizeEvent(QResizeEvent*) {
  top_->setGeometry(0, 0, width(), kTopHeight);
  scale_->setGeometry(std::max(0, width() - 120), 2, 116, kTopHeight - 4);
  bottom_->setGeometry(0, kTopHeight, width(), std::max(0, height() - kTopHeight));
  scroll_->setGeometry(bottom_->rect());
  ctrl_->setVisibleSize({static_cast<double>(bottom_->width()), static_cast<double>(bottom_->height())});
  ctrl_->setBottomSize({static_cast<double>(bottom_->width()), static_cast<double>(bottom_->height())});
  ctrl_->viewDidResize();
  sync();
}

void VncViewWidget::sync() {
  const VncViewLook& look = ctrl_->look();
  scale_->setEnabled(look.scaleEnabled);
  const int index = scale_->findData(QVariant::fromValue<qlonglong>(look.selectedTag));
  if (index >= 0) scale_->setCurrentIndex(index);
  // The image sits in a canvas at least as large as the visible area; the
  // insets centre an image smaller than it (bottom-left origin).
  const QSize visible = scroll_->size();
  // Until the viewer reports the remote size the document view fills the
  // visible area: the viewer fits its first picture into it.
  const bool laidOut = look.imageSize.width > 0 && look.imageSize.height > 0;
  const int iw = laidOut ? static_cast<int>(look.imageSize.width) : visible.width();
  const int ih = laidOut ? static_cast<int>(look.imageSize.height) : visible.height();
  const QSize canvas(std::max(iw, visible.width()), std::max(ih, visible.height()));
  canvas_->resize(canvas);
  view_->setGeometry(static_cast<int>(look.insets.left),
                     canvas.height() - static_cast<int>(look.insets.bottom) - ih, iw, ih);
  scroll_->setHorizontalScrollBarPolicy(look.insets.horizontalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(look.insets.verticalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  QPalette pal = scroll_->viewport()->palette();
  pal.setColor(QPalette::Window, Rgb(look.scrollBackground));
  scroll_->viewport()->setPalette(pal);
  canvas_->setPalette(pal);
  const auto frame = [this](const VncFrame& f) {
    // Frames are bottom-left; Qt's are top-left.
    return QRect(static_cast<int>(f.x), bottom_->height() - static_cast<int>(f.y + f.height), static_cast<int>(f.width),
                 static_cast<int>(f.height));
  };
  host_picture_->setGeometry(frame(look.hostImageFrame));
  share_text_->setGeometry(frame(look.hostTextFrame));
  host_picture_->setVisible(look.hostPictureShown);
  share_text_->setVisible(look.hostPictureShown);
  if (look.hostPictureShown) {
    host_picture_->raise();
    share_text_->raise();
  }
}

MediaShareWidget::MediaShareWidget(DVNZVViewMediaShareCtrl* ctrl, QWidget* parent) : QWidget(parent), ctrl_(ctrl) {
  // The background covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPointer<MediaShareWidget> self(this);
  ctrl_->on_look_changed = [self] {
    if (self) self->sync();
  };
}

void MediaShareWidget::setTile(QWidget* tile) {
  tile_ = tile;
  if (tile_ != nullptr) {
    tile_->setParent(this);
    tile_->setGeometry(rect());
  }
  sync();
}

void MediaShareWidget::sync() {
  if (tile_ != nullptr) tile_->setVisible(!ctrl_->look().tileHidden);
  update();
}

void MediaShareWidget::resizeEvent(QResizeEvent*) {
  if (tile_ != nullptr) tile_->setGeometry(rect());
}

void MediaShareWidget::paintEvent(QPaintEvent*) {
  const MediaShareLook& look = ctrl_->look();
  QPainter p(this);
  p.fillRect(rect(), QColor(0x2B, 0x2F, 0x36));
  if (look.backgroundHidden) return;
  // The default picture: a play sign; the audio picture: a loudspeaker.
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xC8, 0xD0, 0xDA));
  p.setPen(Qt::NoPen);
  const QPoint c = rect().center();
  const int s = std::max(8, std::min(width(), height()) / 6);
  if (look.background == kMediaShareAudioImage) {
    p.drawRect(c.x() - s, c.y() - s / 3, s / 2, s * 2 / 3);
    const QPoint cone[] = {{c.x() - s / 2, c.y() - s / 3}, {c.x() + s / 3, c.y() - s}, {c.x() + s / 3, c.y() + s},
                           {c.x() - s / 2, c.y() + s / 3}};
    p.drawPolygon(cone, 4);
  } else {
    const QPoint play[] = {{c.x() - s / 2, c.y() - s}, {c.x() + s, c.y()}, {c.x() - s / 2, c.y() + s}};
    p.drawPolygon(play, 3);
  }
}

}  // namespace zvmeeting
