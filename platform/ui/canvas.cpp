/*
 * Draws paths, rectangles, text and pictures through a QPainter, with a current path and a stack
 * of drawing states. The path calls collect shapes in the state, and the stroke and fill calls
 * paint them and then start an empty path. Colours, line width, dashes and alpha wait in the state
 * and reach the painter only when something is drawn. Pictures come from a cache shared by the
 * whole process, which checks the file's stamp on every lookup. The painter is borrowed and must
 * outlive the Canvas, whose destructor restores it.
 */
#include "platform/ui/canvas.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <list>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "platform/paths.h"

namespace platform::ui {

// Gives nullopt for a path that is missing or is not a regular file. The inode is included so that
// a file replaced by another of equal size and time still gets a different stamp.
std::optional<PictureFileStamp> StampOfPictureFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return PictureFileStamp{static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                          static_cast<int64_t>(info.st_mtim.tv_nsec), static_cast<uint64_t>(info.st_ino)};
}

namespace {

// Limits a value to 0..1: -0.2 gives 0, 1.7 gives 1. The negated test is what catches NaN, since
// every comparison with NaN is false.
double Unit(double value) {
  if (!(value >= 0.0)) return 0.0;  // NaN too
  return std::min(value, 1.0);
}

QColor Rgba(double red, double green, double blue, double alpha) {
  return QColor::fromRgbF(static_cast<float>(Unit(red)), static_cast<float>(Unit(green)),
                          static_cast<float>(Unit(blue)), static_cast<float>(Unit(alpha)));
}

QRectF ToQt(const CanvasRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

// Decoded picture files, so that a page drawn again does not decode its
// pictures again. One for the process, shared by the threads that draw
// (the bands of one page draw the same pictures at once: each file is
// decoded once, under the lock, and the others wait for it); the most
// recently used first, at most kCachedBytes of pixels. An entry is used
// only while the file's stamp is unchanged. Find
// answers a shallow copy, which stays valid when the entry goes.
class DecodedPictures {
 public:
  QImage Find(const std::string& path) {
    // Taken before the file is decoded. If the file changes in between, the entry carries the
    // older stamp, so the next Find sees a mismatch and decodes again.
    const std::optional<PictureFileStamp> stamp = StampOfPictureFile(path);
    if (!stamp) return QImage();
    WBASELIB::WAutoLock hold(&lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->path != path) continue;
      if (it->stamp == *stamp) {
        // Splicing moves the list node to the front without copying the entry.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().image;
      }
      // The file has changed: its old pixels leave the byte count before the entry goes. The loop
      // must end after the erase, which invalidates the iterator.
      bytes_ -= it->image.sizeInBytes();
      entries_.erase(it);
      break;
    }
    QImage image;
    if (!image.load(QString::fromStdString(path)) || image.isNull()) return QImage();
    // The format the raster painter blends fastest.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
      image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    bytes_ += image.sizeInBytes();
    entries_.push_front({path, *stamp, image});
    // Drops the least recently used pictures first. The newest entry stays even when it is over
    // the limit alone: 8000 x 5000 pixels at 4 bytes are 160,000,000 bytes, above the limit of
    // 134,217,728.
    while (bytes_ > kCachedBytes && entries_.size() > 1) {
      bytes_ -= entries_.back().image.sizeInBytes();
      entries_.pop_back();
    }
    return image;
  }

 private:
  static constexpr qsizetype kCachedBytes = 128 * 1024 * 1024;
  struct Entry {
    std::string path;
    PictureFileStamp stamp;
    QImage image;
  };
  WBASELIB::WPlainLock lock_;
  std::list<Entry> entries_ GUARDED_BY(lock_);
  qsizetype bytes_ GUARDED_BY(lock_) = 0;
};

DecodedPictures& Pictures() {
  static DecodedPictures* pictures = new DecodedPictures;  // used until the process ends
  return *pictures;
}

}  // namespace

struct Canvas::State {
  QColor stroke{Qt::black};
  QColor fill{Qt::black};
  double width = 1.0;
  double alpha = 1.0;
  double dash_phase = 0.0;
  std::vector<double> dash;  // canvas units
  QPainterPath path;
  // Whether the path has a point to draw from. An empty QPainterPath reports (0, 0) as its
  // position, so without this flag a first line would start at the origin.
  bool has_point = false;

  // Builds the pen from the state at each stroke. Dash lengths are divided by the line width: with
  // width 2, dashes {6, 3} become {3, 1.5} and a phase of 4 becomes 2. An odd list is doubled, so
  // {3} becomes {3, 3}.
  QPen Pen() const {
    QPen pen(stroke);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Qt measures dashes in pen widths; a hairline has no width to measure
    // them by and stays solid.
    if (!dash.empty() && width > 0.0) {
      QList<qreal> pattern;
      for (double length : dash) pattern.append(length / width);
      // Qt wants pairs of on and off.
      if (pattern.size() % 2 != 0) pattern.append(pattern);
      pen.setDashPattern(pattern);
      pen.setDashOffset(dash_phase / width);
    }
    return pen;
  }
};

Canvas::Canvas(QPainter* painter) : painter_(painter), state_(std::make_unique<State>()) {
  // A new QPainterPath uses the odd-even rule, so the winding rule is set here and again wherever
  // the path is replaced.
  state_->path.setFillRule(Qt::WindingFill);
  painter_->save();
  painter_->setRenderHint(QPainter::Antialiasing, true);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

Canvas::~Canvas() { painter_->restore(); }

// Copies the whole state, path included; RestoreState ignores the copied path.
void Canvas::SaveState() { saved_.push_back(*state_); }

void Canvas::RestoreState() {
  // A restore without a matching save does nothing.
  if (saved_.empty()) return;
  // The path is not part of the saved state.
  QPainterPath path = std::move(state_->path);
  // The flag describes the current path, so it is carried over together with it.
  const bool has_point = state_->has_point;
  *state_ = std::move(saved_.back());
  saved_.pop_back();
  state_->path = std::move(path);
  state_->has_point = has_point;
}

void Canvas::SetRGBStrokeColor(double red, double green, double blue, double alpha) {
  state_->stroke = Rgba(red, green, blue, alpha);
}

void Canvas::SetRGBFillColor(double red, double green, double blue, double alpha) {
  state_->fill = Rgba(red, green, blue, alpha);
}

// Zero, negative, infinite and NaN widths all become 0, which Qt draws as a line one pixel wide at
// any scale.
void Canvas::SetLineWidth(double width) { state_->width = std::isfinite(width) && width > 0.0 ? width : 0.0; }

void Canvas::SetAlpha(double alpha) { state_->alpha = Unit(alpha); }

// Replaces the whole pattern; a null list gives a solid line. Lengths that are negative or not
// finite count as 0, so {4, NaN} is kept as {4, 0}, while {0, -1} has no ink and is cleared.
void Canvas::SetLineDash(double phase, const double* lengths, size_t count) {
  state_->dash.clear();
  state_->dash_phase = std::isfinite(phase) ? phase : 0.0;
  if (lengths == nullptr) return;
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    const double length = std::isfinite(lengths[i]) && lengths[i] > 0.0 ? lengths[i] : 0.0;
    any = any || length > 0.0;
    state_->dash.push_back(length);
  }
  // All gaps and no ink is no pattern a pen can draw: solid.
  if (!any) state_->dash.clear();
}

void Canvas::MoveToPoint(double x, double y) {
  state_->path.moveTo(x, y);
  state_->has_point = true;
}

void Canvas::AddLineToPoint(double x, double y) {
  // With no current point, the first point only starts the path.
  if (!state_->has_point) {
    MoveToPoint(x, y);
    return;
  }
  state_->path.lineTo(x, y);
}

void Canvas::AddLines(const std::vector<std::pair<double, double>>& points) {
  if (points.empty()) return;
  MoveToPoint(points.front().first, points.front().second);
  for (size_t i = 1; i < points.size(); ++i) AddLineToPoint(points[i].first, points[i].second);
}

// Rounds the corner at p1 between the lines to the current point and to p2. From (0, 0) with p1
// (10, 0), p2 (10, 10) and radius 2, the angle is 90 degrees and the tangent length 2. The arc
// then runs from t1 (8, 0) to t2 (10, 2) around the centre (8, 2), with start 90 and sweep -90.
void Canvas::AddArcToPoint(double x1, double y1, double x2, double y2, double radius) {
  if (!state_->has_point) MoveToPoint(x1, y1);
  const QPointF p0 = state_->path.currentPosition();
  const QPointF p1(x1, y1);
  const QPointF p2(x2, y2);
  const QPointF a = p0 - p1;
  const QPointF b = p2 - p1;
  const double la = std::hypot(a.x(), a.y());
  const double lb = std::hypot(b.x(), b.y());
  // A line of length zero has no direction and would divide by zero below. The negated radius test
  // also catches NaN.
  if (!(radius > 0.0) || la == 0.0 || lb == 0.0) {
    AddLineToPoint(x1, y1);
    return;
  }
  const QPointF u = a / la;
  const QPointF v = b / lb;
  // Rounding can push the product slightly past 1, where acos gives NaN.
  const double cos_angle = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
  const double angle = std::acos(cos_angle);  // between the two lines at p1
  // Lines that fold back or run straight on have no corner to round: the tangent length would be
  // infinite at angle 0, and the bisector has no length at 180 degrees.
  if (angle < 1e-9 || std::abs(angle - M_PI) < 1e-9) {
    AddLineToPoint(x1, y1);
    return;
  }
  const double tangent = radius / std::tan(angle / 2.0);
  const QPointF t1 = p1 + u * tangent;
  const QPointF t2 = p1 + v * tangent;
  QPointF bisector = u + v;
  bisector /= std::hypot(bisector.x(), bisector.y());
  const QPointF centre = p1 + bisector * (radius / std::sin(angle / 2.0));
  AddLineToPoint(t1.x(), t1.y());
  // Qt's angles count anticlockwise on screen (y downwards), from 3 o'clock.
  auto degrees = [&](const QPointF& p) {
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
  };
  const double start = degrees(t1);
  // Brought into -180..180 so that the arc takes the short way round: from 170 to -170 the
  // difference of -340 becomes 20.
  double sweep = degrees(t2) - start;
  while (sweep > 180.0) sweep -= 360.0;
  while (sweep < -180.0) sweep += 360.0;
  state_->path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

void Canvas::AddRect(const CanvasRect& rect) {
  state_->path.addRect(ToQt(rect));
  state_->has_point = true;
}

void Canvas::AddEllipseInRect(const CanvasRect& rect) {
  state_->path.addEllipse(ToQt(rect));
  state_->has_point = true;
}

void Canvas::ClosePath() { state_->path.closeSubpath(); }

// A path holding nothing but a MoveToPoint also counts as empty.
bool Canvas::PathIsEmpty() const { return state_->path.isEmpty(); }

void Canvas::StrokePath() {
  // The state's alpha multiplies the colour's own: 0.5 with a colour alpha of 0.5 paints at 0.25.
  painter_->setOpacity(state_->alpha);
  painter_->strokePath(state_->path, state_->Pen());
  state_->path = QPainterPath();
  state_->path.setFillRule(Qt::WindingFill);
  state_->has_point = false;
}

void Canvas::FillPath() {
  painter_->setOpacity(state_->alpha);
  painter_->fillPath(state_->path, state_->fill);
  state_->path = QPainterPath();
  state_->path.setFillRule(Qt::WindingFill);
  state_->has_point = false;
}

// FillPath followed by StrokePath would not do the same, because FillPath empties the path. The
// stroke comes second so that its inner half lies over the fill.
void Canvas::FillStrokePath() {
  painter_->setOpacity(state_->alpha);
  painter_->fillPath(state_->path, state_->fill);
  painter_->strokePath(state_->path, state_->Pen());
  state_->path = QPainterPath();
  state_->path.setFillRule(Qt::WindingFill);
  state_->has_point = false;
}

// Paints directly and leaves the current path as it is.
void Canvas::FillRect(const CanvasRect& rect) {
  painter_->setOpacity(state_->alpha);
  painter_->fillRect(ToQt(rect), state_->fill);
}

// Stretches the picture to fill the rectangle, whatever its own proportions. Returns false when
// nothing was drawn, because the path is empty or the file cannot be loaded.
bool Canvas::DrawImageFile(const std::string& path, const CanvasRect& rect) {
  if (path.empty()) return false;
  const QImage image = Pictures().Find(path);
  if (image.isNull()) return false;
  painter_->setOpacity(state_->alpha);
  painter_->drawImage(ToQt(rect), image);
  return true;
}

bool Canvas::DrawImageNamed(const std::string& name, const CanvasRect& rect) {
  const std::string folder = platform::ResourceFolder();
  // A name with a slash is refused, so the name is looked up directly in the images folder: "logo"
  // becomes images/logo.png.
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return false;
  return DrawImageFile(folder + "/images/" + name + ".png", rect);
}

void Canvas::DrawText(const std::string& text, const CanvasRect& rect, const std::string& family, double size,
                      double red, double green, double blue, double alpha) {
  if (text.empty()) return;
  // The size is rounded to whole pixels and kept between 1 and 4096: 12.5 gives 13, while 0, NaN
  // and infinity give 1.
  QFont font(QString::fromStdString(family));
  // One unit per point, whatever the painter's device resolution.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::isfinite(size) ? std::min(size, 4096.0) : 1.0))));
  painter_->setOpacity(state_->alpha);
  painter_->setFont(font);
  // Text takes the colour passed in, not the state's fill or stroke, but the state's alpha still
  // applies.
  painter_->setPen(Rgba(red, green, blue, alpha));
  painter_->drawText(ToQt(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(text));
}

}  // namespace platform::ui
