#include "app/ui/meeting/statusbar/status_bar_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/language_rules.h"

namespace zvmeeting {

void NetStateImage::setLevel(int level) {
  level = std::clamp(level, 0, 5);
  // The network check sets the level every few seconds: an unchanged
  // level repaints nothing.
  if (level == level_ && painted_) return;
  level_ = level;
  painted_ = true;
  update();
}

void NetStateImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int bar_w = std::max(2, width() / 6);
  for (int i = 0; i < 5; ++i) {
    const int h = height() * (i + 1) / 5;
    const QRect r(i * (bar_w + 1), height() - h, bar_w, h);
    p.fillRect(r, QColor::fromRgba(i < level_ ? kFilled : kEmpty));
  }
  if (level_ != 0) return;
  // No network: every bar empty and a red cross over the low ones; five
  // red bars read as full signal.
  const qreal side = std::max(4, std::min(height() / 2, 2 * bar_w + 2));
  const QRectF cross(1, 1, side, side);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(kNone), std::max<qreal>(1.5, side / 5), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(cross.topLeft(), cross.bottomRight());
  p.drawLine(cross.topRight(), cross.bottomLeft());
}

namespace {

// The toggles' images, drawn at twice their size so they stay sharp at 2×:
// a microphone or a loudspeaker, struck through when off, grey when
// disabled.
QIcon StateIcon(bool speaker, int state) {
  QPixmap pm(40, 40);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = state == kButtonDisabled ? QColor(0xB0, 0xB0, 0xB0) : QColor(0x3A, 0x45, 0x55);
  p.setPen(QPen(ink, 1.6));
  p.setBrush(ink);
  if (speaker) {
    p.drawRect(QRectF(3, 7.5, 4, 5));
    const QPointF cone[] = {{7, 7.5}, {12, 3.5}, {12, 16.5}, {7, 12.5}};
    p.drawPolygon(cone, 4);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(10, 5, 7, 10), -60 * 16, 120 * 16);
  } else {
    p.drawRoundedRect(QRectF(7.5, 2.5, 5, 9), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 10, 9), 180 * 16, 180 * 16);
    p.drawLine(QPointF(10, 14), QPointF(10, 17.5));
  }
  if (state == kButtonOff) {
    p.setPen(QPen(QColor(0xD9, 0x53, 0x4F), 2));
    p.drawLine(QPointF(3, 17), QPointF(17, 3));
  }
  return QIcon(pm);
}

}  // namespace

StatusBarWidget::StatusBarWidget(DVNZVViewStatusBarCtrl* ctrl, QWidget* parent) : QWidget(parent), ctrl_(ctrl) {
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xF2, 0xF4, 0xF7));
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  room_ = new QPushButton(this);
  room_->setFlat(true);
  room_->setCursor(Qt::PointingHandCursor);
  room_->setStyleSheet(QStringLiteral("color: #3A4555;"));
  role_ = new QLabel(this);
  micro_ = new QToolButton(this);
  micro_->setObjectName(QStringLiteral("imgBtn_Micro"));
  micro_slider_ = new QSlider(Qt::Horizontal, this);
  volume_ = new QToolButton(this);
  volume_->setObjectName(QStringLiteral("imgBtn_Volume"));
  volume_slider_ = new QSlider(Qt::Horizontal, this);
  for (QSlider* s : {micro_slider_, volume_slider_}) {
    s->setRange(0, 100);
    s->setFixedWidth(90);
  }
  hot_line_ = new QLabel(this);
  net_ = new NetStateImage(this);
  net_->setFixedSize(22, 16);
  row->addWidget(room_);
  row->addWidget(role_);
  row->addStretch(1);
  row->addWidget(hot_line_);
  row->addWidget(micro_);
  row->addWidget(micro_slider_);
  row->addWidget(volume_);
  row->addWidget(volume_slider_);
  row->addWidget(net_);

  tip_ = new QWidget(this, Qt::Tool);
  tip_->setWindowModality(Qt::NonModal);
  auto* tip_column = new QVBoxLayout(tip_);
  tip_text_ = new QLabel(tip_);
  tip_text_->setWordWrap(true);
  // A short notice with one answer: text and button share one centre line.
  tip_text_->setAlignment(Qt::AlignCenter);
  tip_ok_ = new QPushButton(tip_);
  tip_ok_->setDefault(true);
  tip_column->addWidget(tip_text_);
  tip_column->addWidget(tip_ok_, 0, Qt::AlignHCenter);
  room_info_ = new QWidget(this, Qt::Tool);
  auto* info_column = new QVBoxLayout(room_info_);
  room_info_text_ = new QLabel(room_info_);
  info_column->addWidget(room_info_text_);

  connect(room_, &QPushButton::clicked, this, [this] { ctrl_->onShowRoomInfo(); });
  connect(micro_, &QToolButton::clicked, this, [this] { ctrl_->onMicroBtn(); });
  connect(volume_, &QToolButton::clicked, this, [this] { ctrl_->onVolumeBtn(); });
  // Moves by the person only: values the controller sets do not come back.
  connect(micro_slider_, &QSlider::sliderMoved, this, [this](int v) { ctrl_->onMicroSliderChange(v); });
  connect(volume_slider_, &QSlider::sliderMoved, this, [this](int v) { ctrl_->onVolumeSliderChange(v); });
  connect(micro_slider_, &QSlider::actionTriggered, this, [this](int) {
    if (!micro_slider_->isSliderDown()) ctrl_->onMicroSliderChange(micro_slider_->sliderPosition());
  });
  connect(volume_slider_, &QSlider::actionTriggered, this, [this](int) {
    if (!volume_slider_->isSliderDown()) ctrl_->onVolumeSliderChange(volume_slider_->sliderPosition());
  });
  connect(tip_ok_, &QPushButton::clicked, this, [this] { ctrl_->ensure(); });
  QPointer<StatusBarWidget> self(this);
  ctrl_->on_changed = [self] {
    if (self) self->sync();
  };
  sync();
}

void StatusBarWidget::sync() {
  const StatusBarLook& l = ctrl_->look();
  // The room's name is the chair's text: shown whole up to a width, never
  // as a mnemonic, and the whole of it in the tooltip.
  const QString room_name = zvcontrols::PeerText(l.roomButtonTitle);
  const QString room_shown = room_->fontMetrics().elidedText(room_name, Qt::ElideRight, kRoomTitleWidth);
  room_->setText(zvcontrols::MnemonicSafe(room_shown));
  room_->setToolTip(room_shown == room_name ? QString() : zvcontrols::PeerToolTip(room_name));
  role_->setText(QString::fromStdString(l.role));
  // A new icon repaints its button even when it draws the same: only a
  // changed state sets one.
  if (l.micro != shownMicro_) micro_->setIcon(StateIcon(false, l.micro));
  shownMicro_ = l.micro;
  micro_->setEnabled(l.micro != kButtonDisabled);
  micro_->setProperty("state", l.micro);
  if (l.volume != shownVolume_) volume_->setIcon(StateIcon(true, l.volume));
  shownVolume_ = l.volume;
  volume_->setEnabled(l.volume != kButtonDisabled);
  volume_->setProperty("state", l.volume);
  {
    const QSignalBlocker block_micro(micro_slider_);
    const QSignalBlocker block_volume(volume_slider_);
    micro_slider_->setValue(l.microSlider);
    volume_slider_->setValue(l.volumeSlider);
  }
  // A level the system would not tell is the meeting's own: said so on
  // the slider rather than shown as if read.
  const QString unknown = QString::fromStdString(l.levelUnknownTip);
  micro_slider_->setToolTip(l.microLevelUnknown ? unknown : QString());
  volume_slider_->setToolTip(l.volumeLevelUnknown ? unknown : QString());
  hot_line_->setVisible(!l.hotLineHidden);
  zvcontrols::SetPlainText(hot_line_, zvcontrols::PeerText(l.hotLine));
  const std::string prefix = "img-statusbar-netstate-";
  if (l.netImage.rfind(prefix, 0) == 0) net_->setLevel(std::atoi(l.netImage.c_str() + prefix.size()));
  net_->setToolTip(QString::fromStdString(l.netTooltip));
  tip_text_->setText(QString::fromStdString(l.tipText));
  tip_ok_->setText(QString::fromStdString(l.tipButton));
  tip_->setVisible(l.tipVisible);
  room_info_->setWindowTitle(QString::fromStdString(l.roomInfoTitle));
  const auto caption = zvcontrols::BeforeFollowingText;
  zvcontrols::SetPlainText(room_info_text_,
                           QString::fromStdString(caption(l.captionRoomName)) + zvcontrols::IsolatedPeerText(l.roomName) +
                               QString::fromStdString("\n" + caption(l.captionRoomID) + l.roomID + "\n" +
                                                      caption(l.captionOnlineCount) + l.onlineCount + "\n" +
                                                      caption(l.captionRole) + l.role));
  room_info_->setVisible(l.roomInfoVisible);
  if (!isWindow()) setVisible(!l.hidden);
}

}  // namespace zvmeeting
