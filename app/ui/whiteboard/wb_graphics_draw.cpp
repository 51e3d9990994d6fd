// How each shape draws itself. Each class sets the alpha, stroke colour and
// width it needs, and the box shapes set their fill colour. What a class
// leaves alone (the generic line's dash, the arrow head's fill colour) is
// the state the canvas had when the shape began: the page view hands every
// shape a fresh copy of the page's state (page colour as fill, solid line),
// so it never inherits a fill or a dash from the shape drawn before it.
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <array>
#include <cmath>
#include <vector>

#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "platform/ui/canvas.h"

namespace wbui {

namespace {

constexpr char kHandleImage[] = "img-video-item-username";
constexpr double kHandleSize = 10.0;
constexpr double kBorderRadius = 3.0;
constexpr double kFillRadius = 5.0;

platform::ui::CanvasRect ToCanvas(const WBRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

void WBGraphicsObj::onDraw(platform::ui::Canvas*) {}

void WBGraphicsObj::drawHandles(platform::ui::Canvas* canvas, const std::vector<WBPoint>& points) const {
  if (!selected || canvas == nullptr) return;
  for (const WBPoint& p : points) {
    const platform::ui::CanvasRect rect{p.x - kHandleSize / 2, p.y - kHandleSize / 2, kHandleSize, kHandleSize};
    if (canvas->DrawImageNamed(kHandleImage, rect)) continue;
    // Without the product's handle picture a plain handle stands in, drawn
    // so that the canvas state the next shape sees is unchanged.
    canvas->SaveState();
    canvas->SetRGBFillColor(0.1, 0.3, 0.8, 1);
    canvas->SetRGBStrokeColor(1, 1, 1, 1);
    canvas->SetLineWidth(1);
    canvas->SetLineDash(0, nullptr, 0);
    canvas->AddRect({rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1});
    canvas->FillStrokePath();
    canvas->RestoreState();
  }
}

void WBPointGraphics::strokeSetup(platform::ui::Canvas* canvas, double alpha) const {
  canvas->SetRGBStrokeColor(m_point_color.red, m_point_color.green, m_point_color.blue, m_point_color.alpha);
  canvas->SetLineWidth(m_point_width);
  canvas->SetAlpha(alpha);
}

void WBPointGraphics::applyDash(platform::ui::Canvas* canvas, int64_t lineStyle) const {
  std::array<double, 6> pattern{};
  const size_t count = dashPatternInto(lineStyle, m_point_width, pattern);
  canvas->SetLineDash(0, pattern.data(), count);
}

void WBLineGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  const bool two_differ = m_point.size() >= 2 && !(m_point[0] == m_point[1]);
  if (m_point.size() == 2 && two_differ) {
    strokeSetup(canvas, 1.0);
    canvas->MoveToPoint(m_point[0].x, m_point[0].y);
    canvas->AddLineToPoint(m_point[1].x, m_point[1].y);
    canvas->StrokePath();
  }
  if (two_differ) drawHandles(canvas, m_point);
}

void WBPlaneGraphics::onDraw(platform::ui::Canvas*) {}

void WBBeeLineGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  if (m_point.size() >= 2) {
    strokeSetup(canvas, 1.0);
    canvas->MoveToPoint(m_point.front().x, m_point.front().y);
    canvas->AddLineToPoint(m_point.back().x, m_point.back().y);
    applyDash(canvas, m_line_style);
    canvas->StrokePath();
  }
  drawHandles(canvas, m_point);
}

void WBArrowGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  if (m_point.size() >= 2) {
    const WBPoint p1 = m_point.front();
    const WBPoint p2 = m_point.back();
    strokeSetup(canvas, 1.0);
    canvas->MoveToPoint(p1.x, p1.y);
    canvas->AddLineToPoint(p2.x, p2.y);
    applyDash(canvas, m_line_style);
    canvas->StrokePath();
    if (!(p1 == p2)) {
      // The head's corners lie at the line width from the end, 22.5 degrees
      // to either side of the shaft, towards the start.
      const double w = m_point_width;
      const double theta = p2.x == p1.x ? (p2.y > p1.y ? M_PI / 2 : -M_PI / 2) : std::atan((p2.y - p1.y) / (p2.x - p1.x));
      WBPoint corner_p, corner_q;
      if (p1.x > p2.x) {
        const double a = -M_PI / 8 - theta, b = M_PI / 8 - theta;
        corner_p = {p2.x + w * std::cos(a), p2.y - w * std::sin(a)};
        corner_q = {p2.x + w * std::cos(b), p2.y - w * std::sin(b)};
      } else {
        const double a = theta - M_PI / 8, b = theta + M_PI / 8;
        corner_p = {p2.x - w * std::cos(a), p2.y - w * std::sin(a)};
        corner_q = {p2.x - w * std::cos(b), p2.y - w * std::sin(b)};
      }
      canvas->MoveToPoint(corner_p.x, corner_p.y);
      canvas->AddLineToPoint(corner_q.x, corner_q.y);
      canvas->AddLineToPoint(p2.x, p2.y);
      canvas->ClosePath();
      canvas->SetLineDash(0, nullptr, 0);
      canvas->FillStrokePath();
    }
  }
  drawHandles(canvas, m_point);
}

bool WBPencilGraphics::drawsAsSegments(double deviceScale) const {
  std::array<double, 6> pattern{};
  return m_point_color.alpha >= 1.0 && dashPatternInto(m_line_style, m_point_width, pattern) == 0 && m_point_width > 0 &&
         m_point_width * deviceScale < 5.0 && m_point.size() >= 2;
}

void WBPencilGraphics::drawLinesWithPen(QPainter* painter, const std::vector<QLineF>& lines) const {
  painter->save();
  painter->setOpacity(1.0);
  painter->setPen(QPen(QColor::fromRgbF(static_cast<float>(m_point_color.red), static_cast<float>(m_point_color.green),
                                        static_cast<float>(m_point_color.blue)),
                       m_point_width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawLines(lines.data(), static_cast<int>(lines.size()));
  painter->restore();
}

void WBPencilGraphics::drawSegments(QPainter* painter, const std::vector<uint32_t>& from) const {
  if (painter == nullptr || from.empty()) return;
  std::vector<QLineF> lines;
  lines.reserve(from.size());
  for (const uint32_t i : from) {
    if (size_t{i} + 1 >= m_point.size()) continue;
    lines.emplace_back(m_point[i].x, m_point[i].y, m_point[i + 1].x, m_point[i + 1].y);
  }
  if (!lines.empty()) drawLinesWithPen(painter, lines);
}

void WBPencilGraphics::drawStroke(platform::ui::Canvas* canvas, double alpha) {
  if (m_point.empty()) return;
  QPainter* painter = canvas->painter();
  const double deviceScale = painter != nullptr ? std::sqrt(std::abs(painter->deviceTransform().determinant())) : 0.0;
  if (painter != nullptr && alpha >= 1.0 && drawsAsSegments(deviceScale)) {
    // An opaque solid stroke as its segments: the raster engine draws
    // lines of a plain, narrow pen (under 5 device pixels) directly, where
    // a path of the same points goes through the general stroker (about
    // 230 ms for a page of 600 free-hand strokes, 25 ms this way). Square
    // ends close the joints between segments; overlapping opaque ink shows
    // no seam, which is why translucent and dashed strokes keep the path.
    std::vector<QLineF> lines;
    lines.reserve(m_point.size() - 1);
    for (size_t i = 1; i < m_point.size(); ++i)
      lines.emplace_back(m_point[i - 1].x, m_point[i - 1].y, m_point[i].x, m_point[i].y);
    drawLinesWithPen(painter, lines);
    return;
  }
  strokeSetup(canvas, alpha);
  canvas->MoveToPoint(m_point.front().x, m_point.front().y);
  for (const WBPoint& p : m_point) canvas->AddLineToPoint(p.x, p.y);
  applyDash(canvas, m_line_style);
  canvas->StrokePath();
}

void WBPencilGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  drawStroke(canvas, 1.0);
  drawHandles(canvas, m_point);
}

void WBMaskPencilGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  // The highlighter is the pen at half opacity; the handles keep that
  // opacity too.
  if (!m_point.empty()) {
    strokeSetup(canvas, 0.5);
    canvas->MoveToPoint(m_point.front().x, m_point.front().y);
    for (const WBPoint& p : m_point) canvas->AddLineToPoint(p.x, p.y);
    applyDash(canvas, m_line_style);
    canvas->StrokePath();
  }
  drawHandles(canvas, m_point);
}

template <class AddPath>
void WBPlaneGraphics::drawBox(platform::ui::Canvas* canvas, AddPath addPath) {
  if (m_point.size() >= 2) {
    const WBRect bounds = rectWithPointsArr(m_point);
    canvas->SetAlpha(1.0);
    if (m_fill_mode == kFillOutline || m_fill_mode == kFillOutlineAndFill) {
      strokeSetup(canvas, 1.0);
      applyDash(canvas, m_line_style);
      addPath(bounds, kBorderRadius);
      canvas->StrokePath();
    }
    // The fill comes after the border and covers its inner half.
    if (m_fill_mode == kFillOutlineAndFill || m_fill_mode == kFillOnly) {
      canvas->SetRGBFillColor(m_brush_color.red, m_brush_color.green, m_brush_color.blue, m_brush_color.alpha);
      addPath(bounds, kFillRadius);
      canvas->FillPath();
    }
  }
  drawHandles(canvas, m_point);
}

void WBRectGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  drawBox(canvas, [canvas](const WBRect& r, double) { canvas->AddRect(ToCanvas(r)); });
}

void WBRoundRectGraphics::addRoundRect(platform::ui::Canvas* canvas, const WBRect& rect, double r) {
  if (canvas == nullptr) return;
  const double min_x = rect.x, max_x = rect.x + rect.width, mid_x = rect.x + rect.width / 2;
  const double min_y = rect.y, max_y = rect.y + rect.height, mid_y = rect.y + rect.height / 2;
  canvas->MoveToPoint(min_x, max_y - r);
  canvas->AddArcToPoint(min_x, min_y, mid_x, min_y, r);
  canvas->AddArcToPoint(max_x, min_y, max_x, mid_y, r);
  canvas->AddArcToPoint(max_x, max_y, mid_x, max_y, r);
  canvas->AddArcToPoint(min_x, max_y, min_x, mid_y, r);
}

void WBRoundRectGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  drawBox(canvas, [canvas](const WBRect& r, double radius) { addRoundRect(canvas, r, radius); });
}

void WBEllipseGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  drawBox(canvas, [canvas](const WBRect& r, double) { canvas->AddEllipseInRect(ToCanvas(r)); });
}

void WBTextGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr || m_text.empty()) return;
  if (m_point.size() >= 2) {
    canvas->SetAlpha(1.0);
    // Text from the meeting carries only a size: the fallback face.
    const WBFont font = m_text_font ? *m_text_font : WBFont{"Arial", m_fontSize};
    canvas->DrawText(m_text, ToCanvas(rectWithPointsArr(m_point)), font.family, font.pointSize, m_text_color.red,
                     m_text_color.green, m_text_color.blue, m_text_color.alpha);
  }
  drawHandles(canvas, m_point);
}

void WBPictureGraphics::onDraw(platform::ui::Canvas* canvas) {
  if (canvas == nullptr) return;
  if (m_point.size() >= 2) {
    if (const std::optional<std::string> path = pictureFilePath()) {
      canvas->SetAlpha(1.0);
      canvas->DrawImageFile(*path, ToCanvas(rectWithPointsArr(m_point)));
    }
  }
  drawHandles(canvas, m_point);
}

}  // namespace wbui
