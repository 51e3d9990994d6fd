#include "app/ui/whiteboard/marktool/mark_tool_images.h"

#include <QDirIterator>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <map>
#include <utility>

namespace wbui {
namespace {

// The colours the drawings are made with, and what the pressed look turns
// them into.
constexpr char kInk[] = "#3a4554";
constexpr char kPlate[] = "#2391e5";
constexpr char kPressedInk[] = "#1d5c94";
constexpr char kPressedPlate[] = "#1a6fb0";

QString ResourcePath(std::string_view name) {
  return QStringLiteral(":/images/wb_tool/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
         QStringLiteral(".svg");
}

// The drawing of `name` in `look`'s colours, read once per process.
const QByteArray* Drawing(std::string_view name, ToolImageLook look) {
  static std::map<std::pair<std::string, ToolImageLook>, QByteArray> drawings;
  const auto key = std::make_pair(std::string(name), look == ToolImageLook::kPressed ? look : ToolImageLook::kNormal);
  auto it = drawings.find(key);
  if (it == drawings.end()) {
    QFile file(ResourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QByteArray svg = file.readAll();
    if (key.second == ToolImageLook::kPressed) {
      svg.replace(kInk, kPressedInk);
      svg.replace(kPlate, kPressedPlate);
    }
    it = drawings.emplace(key, std::move(svg)).first;
  }
  return &it->second;
}

// A disabled image: the drawing in greys, half as opaque. Each grey keeps
// its pixel's lightness, only paler, so a chosen tool's white glyph stays
// apart from its plate (a single grey for every pixel made that button a
// blank block).
void Fade(QImage* image) {
  for (int y = 0; y < image->height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < image->width(); ++x) {
      const QRgb straight = qUnpremultiply(row[x]);
      const int alpha = qAlpha(straight) / 2;
      const int grey = 255 - (255 - qGray(straight)) * 4 / 5;
      row[x] = qPremultiply(qRgba(grey, grey, grey, alpha));
    }
  }
}

class ToolIconEngine : public QIconEngine {
 public:
  explicit ToolIconEngine(std::string name) : name_(std::move(name)) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal dpr = p->device() != nullptr ? p->device()->devicePixelRatioF() : 1.0;
    QImage image = MarkToolImage(name_, mode == QIcon::Disabled ? ToolImageLook::kDisabled : ToolImageLook::kNormal,
                                 (QSizeF(rect.size()) * dpr).toSize());
    if (image.isNull()) return;
    image.setDevicePixelRatio(dpr);
    p->drawImage(rect.topLeft(), image);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new ToolIconEngine(name_); }

 private:
  std::string name_;
};

}  // namespace

QIcon MarkToolIcon(std::string_view name) {
  if (Drawing(name, ToolImageLook::kNormal) == nullptr) return {};
  return QIcon(new ToolIconEngine(std::string(name)));
}

QImage MarkToolImage(std::string_view name, ToolImageLook look, QSize pixels) {
  if (pixels.isEmpty()) return {};
  const QByteArray* drawing = Drawing(name, look);
  if (drawing == nullptr) return {};
  QSvgRenderer renderer(*drawing);
  if (!renderer.isValid()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  if (look == ToolImageLook::kDisabled) Fade(&image);
  return image;
}

std::vector<std::string> MarkToolImageNames() {
  std::vector<std::string> names;
  QDirIterator it(QStringLiteral(":/images/wb_tool"));
  while (it.hasNext()) {
    const QString file = it.next();
    if (file.endsWith(QStringLiteral(".svg"))) names.push_back(it.fileInfo().completeBaseName().toStdString());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ToolImageLook MarkToolButton::look() const {
  if (!isEnabled()) return ToolImageLook::kDisabled;
  return isDown() ? ToolImageLook::kPressed : ToolImageLook::kNormal;
}

void MarkToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ToolImageLook now = look();
  const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
  // The pointer over an enabled button, or the button held down: a light
  // plate behind the image, as the desktop's tool buttons show.
  if (now == ToolImageLook::kPressed || (now == ToolImageLook::kNormal && underMouse())) {
    p.setPen(Qt::NoPen);
    p.setBrush(now == ToolImageLook::kPressed ? QColor(0xCF, 0xE0, 0xF2) : QColor(0xE9, 0xF1, 0xFA));
    p.drawRoundedRect(face, 5, 5);
  }
  const qreal dpr = devicePixelRatioF();
  const QRectF at((width() - kImageSide) / 2.0, (height() - kImageSide) / 2.0, kImageSide, kImageSide);
  QImage image = MarkToolImage(property("imageName").toString().toStdString(), now,
                               (at.size() * dpr).toSize());
  if (!image.isNull()) {
    image.setDevicePixelRatio(dpr);
    p.drawImage(at.topLeft(), image);
  }
  // A visible focus for the keyboard.
  if (hasFocus()) {
    QPen pen(QColor(0x23, 0x91, 0xE5), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  }
}

}  // namespace wbui
