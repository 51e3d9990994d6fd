/*
 * Paints title bands and keeps them along the top of their windows. PaintBand() and DrawTitle() do
 * the drawing for the band widgets and the title view, with the title font and button icons taken
 * from one shared set. The band windows hand their band to a common base, which keeps it at the
 * back, as wide as the window, and turns a left press into a window move. ZVWindow instead grows
 * its frame first, then creates the title view, and gathers its children into a content view when
 * buildCustomContenView() is called.
 */
#include "app/ui/controls/title_bars.h"

#include <QChildEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <array>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/control_rect_qt.h"
#include "app/ui/controls/image_buttons.h"
#include "app/ui/controls/named_image.h"

namespace {

// Made once per process and shared by every title; never freed, so no
// font or icon outlives the application's teardown order.
struct TitleShared {
  QFont font;
  std::array<std::array<QIcon, 4>, 3> buttons;  // close, min, full screen x normal, hot, press, disable
};

const TitleShared& Shared() {
  static const TitleShared* shared = [] {
    auto* s = new TitleShared;
    s->font = zvcontrols::SystemFontOfSize(12);
    // Helvetica is tried first and the system font's family is the fallback; the old family is
    // read before setFamilies() replaces it.
    s->font.setFamilies({QStringLiteral("Helvetica"), s->font.family()});
    const char* prefixes[3] = {"img-titlebar-close", "img-titlebar-min", "img-fullscreen-close"};
    // The suffix order must match the argument order of setImages() in ZVWindowTitle, which passes
    // entries 0 to 3 straight through.
    const char* suffixes[4] = {"-normal", "-hot", "-press", "-disable"};
    for (int b = 0; b < 3; ++b) {
      for (int i = 0; i < 4; ++i) s->buttons[b][i] = zvcontrols::NamedIcon(std::string(prefixes[b]) + suffixes[i]);
    }
    return s;
  }();
  return *shared;
}

// The band's outline: square lower corners, upper ones rounded by 4.
QPainterPath BandPath(const QRectF& r) {
  constexpr double kRadius = 4;
  QPainterPath path;
  path.moveTo(r.bottomLeft());
  path.lineTo(r.left(), r.top() + kRadius);
  path.quadTo(r.topLeft(), QPointF(r.left() + kRadius, r.top()));
  path.lineTo(r.right() - kRadius, r.top());
  path.quadTo(r.topRight(), QPointF(r.right(), r.top() + kRadius));
  path.lineTo(r.bottomRight());
  path.closeSubpath();
  return path;
}

void PaintBand(QPainter& painter, const QRectF& bounds, const QColor& colour) {
  // A default QColor is invalid, so a colour band paints nothing until a colour is set.
  if (!colour.isValid()) return;
  // Saving the state keeps antialiasing from leaking into the image and text drawn with the same
  // painter afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(BandPath(bounds), colour);
  painter.restore();
}

void DrawTitle(QPainter& painter, const QString& text, const QRectF& rect) {
  const QFont& font = Shared().font;
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.drawText(rect, Qt::AlignCenter, shown);
}

}  // namespace

namespace zvcontrols {

// ---- Bands -------------------------------------------------------------

ZVColorTitlebar::ZVColorTitlebar(QWidget* parent) : QWidget(parent) {}

void ZVColorTitlebar::setBackgroundColor(const QColor& colour) {
  colour_ = colour;
  update();
}

void ZVColorTitlebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintBand(painter, rect(), colour_);
}

ZVImageTitlebar::ZVImageTitlebar(QWidget* parent) : QWidget(parent) {}

void ZVImageTitlebar::setBackgroundImag(const QIcon& image) {
  image_ = image;
  update();
}

void ZVImageTitlebar::drawString(QPainter& painter, const QString& text, const QRectF& rect) {
  const zvcontrols::ControlRect moved =
      zvcontrols::ImageTitlebarStringRect({rect.x(), rect.y(), rect.width(), rect.height()});
  DrawTitle(painter, text, QRectF(moved.x, moved.y, moved.width, moved.height));
}

void ZVImageTitlebar::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  image_.paint(&painter, rect());
}

// ---- Title-band windows ------------------------------------------------

ZVTitlebarWindowBase::ZVTitlebarWindowBase(QWidget* band, QWidget* parent) : QWidget(parent, Qt::Window), band_(band) {
  // The window owns the band from here. The childEvent() this causes finds band_ already set and
  // leaves it alone.
  band_->setParent(this);
  band_->setGeometry(0, 0, width(), static_cast<int>(zvcontrols::kTitleBarHeight));
  band_->lower();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
}

void ZVTitlebarWindowBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  band_->setGeometry(0, 0, width(), static_cast<int>(zvcontrols::kTitleBarHeight));
}

// A child can announce itself while its constructor is still running, so only its address is
// compared here.
void ZVTitlebarWindowBase::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Children added later stay in front of the band.
  if (event->added() && band_ && event->child() != band_) band_->lower();
}

// The band does not handle presses, so Qt passes them up to this window and a drag on the band
// moves it too. windowHandle() is null until the native window exists.
void ZVTitlebarWindowBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

// The base keeps its own private band_ as a plain QWidget; this one is the same object with its
// real type, which the cast may assume because the band is created in the same initialiser.
ZVWndColorTitlebarBase::ZVWndColorTitlebarBase(QWidget* parent)
    : ZVTitlebarWindowBase(new ZVColorTitlebar, parent), band_(static_cast<ZVColorTitlebar*>(band())) {}

void ZVWndColorTitlebarBase::setTitlebarColor(const QColor& colour) { band_->setBackgroundColor(colour); }

ZVWndImageTitlebarBase::ZVWndImageTitlebarBase(QWidget* parent)
    : ZVTitlebarWindowBase(new ZVImageTitlebar, parent), band_(static_cast<ZVImageTitlebar*>(band())) {}

void ZVWndImageTitlebarBase::setTitlebarImage(const QIcon& image) { band_->setBackgroundImag(image); }

ZVWndDefualWindow::ZVWndDefualWindow(QWidget* parent) : ZVWndColorTitlebarBase(parent) {
  setTitlebarColor(QColor(16, 126, 211));
}

// ---- Title view --------------------------------------------------------

ZVWindowTitle::ZVWindowTitle(const QSize& size, QWidget* parent, const zvcontrols::WindowTitleMetrics& metrics)
    : QWidget(parent),
      metrics_(metrics),
      close_(new ZV4StateButton(this)),
      min_(new ZV4StateButton(this)),
      full_screen_(new ZV4StateButton(this)),
      colour_background_(Qt::blue),
      img_background_(zvcontrols::NamedIcon("img-login-titlebar")) {
  resize(size);
  // The frames come from the construction height and no resize handler moves the buttons later, so
  // they stay put when ZVWindow changes the title's width.
  const auto frames = zvcontrols::WindowTitleButtonFrames(size.height(), metrics_);
  ZV4StateButton* buttons[3] = {close_, min_, full_screen_};
  const char* names[3] = {"close", "minimise", "full screen"};
  // One index serves frames, icons, buttons and names, so the four lists must keep the order
  // close, minimise, full screen.
  for (int b = 0; b < 3; ++b) {
    const auto& images = Shared().buttons[static_cast<size_t>(b)];
    buttons[b]->setImages(images[0], images[1], images[2], images[3]);
    buttons[b]->setGeometry(zvcontrols::ToTopLeftPixels(frames[static_cast<size_t>(b)], size.height()));
    buttons[b]->setAccessibleName(QString::fromLatin1(names[b]));
  }
}

void ZVWindowTitle::setColorBackground(const QColor& colour) {
  colour_background_ = colour;
  update();
}

void ZVWindowTitle::setImgBackground(const QIcon& image) {
  img_background_ = image;
  update();
}

// The image covers the colour and the title goes on top; a null image lets the colour show.
void ZVWindowTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintBand(painter, rect(), colour_background_);
  if (!img_background_.isNull()) img_background_.paint(&painter, rect());
  DrawTitle(painter, window()->windowTitle(), rect());
}

// ---- ZVWindow ----------------------------------------------------------

ZVWindow::ZVWindow(const QRect& frame, QWidget* parent) : QWidget(parent, Qt::Window) { buildCustomTitleBar(frame); }

// With a frame at y 100 and 300 high, the window becomes 322 high at y 89, leaving 300 below the
// title.
void ZVWindow::buildCustomTitleBar(const QRect& frame) {
  title_height_ = static_cast<int>(zvcontrols::kTitleBarHeight);
  const zvcontrols::ControlRect grown = zvcontrols::GrowForTitleBar(
      {static_cast<double>(frame.x()), static_cast<double>(frame.y()), static_cast<double>(frame.width()),
       static_cast<double>(frame.height())});
  setGeometry(QRect(static_cast<int>(grown.x), static_cast<int>(grown.y), static_cast<int>(grown.width),
                    static_cast<int>(grown.height)));
  title_ = new ZVWindowTitle(QSize(frame.width(), title_height_), this);
  title_->move(0, 0);
}

void ZVWindow::buildCustomContenView() {
  if (content_) return;
  content_ = new QWidget(this);
  // A copy, because setParent() below changes the window's own child list during the loop.
  const QObjectList children = this->children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget == title_ || widget == content_ || widget->isWindow()) continue;
    const QRect at = widget->geometry();
    const bool hidden = widget->isHidden();
    widget->setParent(content_);
    // Shifted up by the title height because content_ starts that far down: a child at y 50 goes
    // to 28 and stays at 50 in the window.
    widget->setGeometry(at.translated(0, -title_height_));
    widget->setVisible(!hidden);
  }
  content_->setGeometry(0, title_height_, width(), height() - title_height_);
  content_->show();
}

void ZVWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (title_) title_->resize(width(), title_height_);
  if (content_) content_->setGeometry(0, title_height_, width(), height() - title_height_);
}

}  // namespace zvcontrols
