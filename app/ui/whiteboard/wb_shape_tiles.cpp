#include "app/ui/whiteboard/wb_shape_tiles.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <functional>
#include <iterator>

#include "platform/ui/canvas.h"

namespace wbui {

namespace {

// A tile larger than this share of the budget is not worth keeping.
constexpr size_t kLargestShare = 8;

// Whether the shape is worth keeping: the strokes the stroker draws, and
// pictures (sampled from the decoded file at every pixel they cover).
bool Kept(const WBGraphicsObj& shape, double device_scale) {
  if (shape.m_obj_type == kWBMaskPencil || shape.m_obj_type == kWBPicture) return true;
  if (shape.m_obj_type != kWBPencil) return false;
  return !static_cast<const WBPencilGraphics&>(shape).drawsAsSegments(device_scale);
}

// The largest tile worth drawing for the shape. A stroke's tile that is
// not kept is still drawn and copied once (the stroker's work is the same
// either way); a picture's would cost more than drawing the picture.
size_t Largest(const WBGraphicsObj& shape, size_t budget) {
  return shape.m_obj_type == kWBPicture ? budget / kLargestShare : budget;
}

// The smallest rectangle holding every pixel the stroke touched (an empty
// one for none). The tile is drawn with room for the widest mitred joint;
// most strokes stay well inside it, and a transparent pixel copied with
// source-over leaves the page's pixel as it was, so the rest need not be
// kept nor copied.
QRect InkBounds(const QImage& image) {
  const int w = image.width(), h = image.height();
  int top = h, bottom = -1, left = w, right = -1;
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
    int first = 0;
    while (first < w && line[first] == 0) ++first;
    if (first == w) continue;
    int last = w - 1;
    while (line[last] == 0) --last;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (bottom < 0) return QRect();
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

size_t WBShapeTiles::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<uint64_t>()(k.fingerprint);
  for (double v : {k.sx, k.sy, k.fx, k.fy}) h = h * 1099511628211ull ^ std::hash<double>()(v);
  return h;
}

WBShapeTiles::WBShapeTiles(size_t budget_bytes) : budget_(budget_bytes) {}

void WBShapeTiles::clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

void WBShapeTiles::setBudget(size_t budget_bytes) {
  budget_ = budget_bytes;
  while (bytes_ > budget_ && !entries_.empty()) {
    bytes_ -= static_cast<size_t>(entries_.back().image.sizeInBytes());
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

void WBShapeTiles::adopt(WBShapeTiles& other) {
  // Oldest first, each put in front: the other's order is kept.
  for (auto it = other.entries_.rbegin(); it != other.entries_.rend(); ++it) {
    if (index_.count(it->key) != 0) continue;
    const size_t bytes = static_cast<size_t>(it->image.sizeInBytes());
    if (bytes > budget_ / kLargestShare || !makeRoom(bytes)) continue;
    bytes_ += bytes;
    entries_.push_front(Entry{it->key, std::move(it->image), it->origin, frame_});
    index_[it->key] = entries_.begin();
  }
  other.clear();
}

void WBShapeTiles::copyFrom(const WBShapeTiles& other) {
  clear();
  frame_ = other.frame_;
  // Most recently used first, as kept there.
  for (const Entry& entry : other.entries_) {
    const size_t bytes = static_cast<size_t>(entry.image.sizeInBytes());
    if (bytes_ + bytes > budget_) continue;
    bytes_ += bytes;
    entries_.push_back(entry);
    index_[entry.key] = std::prev(entries_.end());
  }
}

bool WBShapeTiles::makeRoom(size_t bytes) {
  if (bytes > budget_) return false;
  while (bytes_ + bytes > budget_) {
    if (entries_.empty() || entries_.back().frame == frame_) return false;  // all in use this frame
    bytes_ -= static_cast<size_t>(entries_.back().image.sizeInBytes());
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  return true;
}

std::optional<WBShapeTiles::Plan> WBShapeTiles::plan(const QTransform& device, const WBGraphicsObj& shape,
                                                      uint64_t fingerprint) {
  if (shape.selected) return std::nullopt;
  const auto* stroke = dynamic_cast<const WBPointGraphics*>(&shape);
  if (stroke == nullptr || stroke->m_point.empty()) return std::nullopt;
  // Only a plain scale and offset straight onto the device's pixels: then
  // whole pixels moved are whole pixels copied.
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return std::nullopt;
  const double sx = device.m11(), sy = device.m22();
  if (!(std::abs(device.dx()) < 1e7 && std::abs(device.dy()) < 1e7)) return std::nullopt;
  if (!Kept(shape, std::sqrt(sx * sy))) return std::nullopt;
  if (const auto* picture = dynamic_cast<const WBPictureGraphics*>(&shape)) {
    // Only a picture on whole device pixels: each pixel it covers is then
    // one blend of one sample, the same on the tile and copied as drawn on
    // the page. A pixel it covers in part is blended with its coverage,
    // which the raster engine rounds otherwise than a copy of it does.
    const WBRect r = picture->rectWithPointsArr(picture->m_point);
    const double fx = device.dx() - std::floor(device.dx()), fy = device.dy() - std::floor(device.dy());
    for (const double edge : {r.x * sx + fx, (r.x + r.width) * sx + fx, r.y * sy + fy, (r.y + r.height) * sy + fy})
      if (!(std::abs(edge - std::round(edge)) < 1e-9)) return std::nullopt;
    // A picture draws from its file: a file that arrives, goes or is
    // written again makes another tile.
    const std::optional<std::string> path = picture->pictureFilePath();
    const std::optional<platform::ui::PictureFileStamp> stamp =
        path ? platform::ui::StampOfPictureFile(*path) : std::nullopt;
    if (stamp) {
      for (const uint64_t part : {static_cast<uint64_t>(stamp->size), static_cast<uint64_t>(stamp->seconds),
                                  static_cast<uint64_t>(stamp->nanoseconds), stamp->inode})
        fingerprint = (fingerprint ^ part) * 0x100000001b3ull;
    } else {
      fingerprint = (fingerprint ^ 0x9e3779b97f4a7c15ull) * 0x100000001b3ull;  // no file: nothing drawn
    }
  }
  double left = stroke->m_point.front().x, right = left, top = stroke->m_point.front().y, bottom = top;
  for (const WBPoint& p : stroke->m_point) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const double whole_x = std::floor(device.dx()), whole_y = std::floor(device.dy());
  const double fx = device.dx() - whole_x, fy = device.dy() - whole_y;
  // Mitred joins reach twice the line width past a point (Qt's miter
  // limit); two more pixels for the antialiasing.
  const double pad = 2.0 * std::max<double>(stroke->m_point_width, 1.0) + 1.0;
  const double x0 = (left - pad) * sx + fx - 2, x1 = (right + pad) * sx + fx + 2;
  const double y0 = (top - pad) * sy + fy - 2, y1 = (bottom + pad) * sy + fy + 2;
  if (!(x1 - x0 < 16384 && y1 - y0 < 16384)) return std::nullopt;
  const QPoint origin(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)));
  const QSize size(static_cast<int>(std::ceil(x1)) - origin.x(), static_cast<int>(std::ceil(y1)) - origin.y());
  if (size.isEmpty()) return std::nullopt;
  return Plan{Key{fingerprint, sx, sy, fx, fy}, origin, size,
              QPoint(static_cast<int>(whole_x), static_cast<int>(whole_y))};
}

WBShapeTiles::Made WBShapeTiles::render(const Plan& plan, const WBGraphicsObj& shape, const WBColor& fill) {
  QImage image(plan.size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  {
    QPainter tile(&image);
    tile.setTransform(
        QTransform(plan.key.sx, 0, 0, plan.key.sy, plan.key.fx - plan.origin.x(), plan.key.fy - plan.origin.y()));
    platform::ui::Canvas canvas(&tile);
    // The page's fresh drawing state, as the shape gets it on the page.
    canvas.SetRGBFillColor(fill.red, fill.green, fill.blue, fill.alpha);
    const_cast<WBGraphicsObj&>(shape).onDraw(&canvas);
  }
  QPoint kept_origin = plan.origin;
  const QRect ink = InkBounds(image);
  if (ink.size() != image.size()) {
    // (An empty stroke keeps a pixel: nothing is drawn from it either way.)
    const QRect cut = ink.isEmpty() ? QRect(0, 0, 1, 1) : ink;
    image = image.copy(cut);
    kept_origin += cut.topLeft();
  }
  return {std::move(image), kept_origin};
}

const WBShapeTiles::Entry* WBShapeTiles::find(const Key& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  ++hits_;
  Entry& entry = entries_.front();
  entry.frame = frame_;
  return &entry;
}

WBShapeTiles::Placed WBShapeTiles::keep(const Plan& plan, Made made) {
  const QPoint whole = plan.whole;
  if (const auto found = index_.find(plan.key); found != index_.end()) {
    // The same stroke twice in one frame: the first one's tile.
    found->second->frame = frame_;
    return {&found->second->image, found->second->origin + whole};
  }
  const size_t bytes = static_cast<size_t>(made.image.sizeInBytes());
  if (bytes > budget_ / kLargestShare || !makeRoom(bytes)) {
    // No room: this frame copies it once and keeps nothing.
    transient_.push_back(std::move(made.image));
    return {&transient_.back(), made.origin + whole};
  }
  bytes_ += bytes;
  entries_.push_front(Entry{plan.key, std::move(made.image), made.origin, frame_});
  index_[plan.key] = entries_.begin();
  ++made_;
  return {&entries_.front().image, entries_.front().origin + whole};
}

void WBShapeTiles::blit(QPainter* painter, const Placed& tile) {
  if (painter == nullptr || tile.image == nullptr) return;
  painter->save();
  painter->resetTransform();
  painter->setOpacity(1.0);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->drawImage(tile.at, *tile.image);
  painter->restore();
}

bool WBShapeTiles::draw(QPainter* painter, const WBGraphicsObj& shape, uint64_t fingerprint, const WBColor& fill) {
  if (painter == nullptr) return false;
  const QTransform device = painter->deviceTransform();
  if (device != painter->worldTransform()) return false;
  const std::optional<Plan> planned = plan(device, shape, fingerprint);
  if (!planned) return false;
  if (const Entry* entry = find(planned->key)) {
    blit(painter, {&entry->image, entry->origin + planned->whole});
    return true;
  }
  // The tile is drawn with room for the widest joint, then cut to its ink:
  // what it takes of the budget is known only then.
  const size_t drawn_bytes =
      static_cast<size_t>(planned->size.width()) * static_cast<size_t>(planned->size.height()) * 4u;
  if (drawn_bytes > Largest(shape, budget_)) return false;
  Made made = render(*planned, shape, fill);
  if (made.image.isNull()) return false;
  blit(painter, keep(*planned, std::move(made)));
  return true;
}

std::vector<std::optional<WBShapeTiles::Placed>> WBShapeTiles::place(const QTransform& device,
                                                                    const std::vector<const WBGraphicsObj*>& shapes,
                                                                    const std::vector<uint64_t>& fingerprints,
                                                                    const WBColor& fill, const Parallel& parallel) {
  std::vector<std::optional<Placed>> placed(shapes.size());
  std::vector<Plan> plans;
  std::vector<size_t> missing;  // index into shapes, by plan
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i] == nullptr) continue;
    const std::optional<Plan> planned = plan(device, *shapes[i], i < fingerprints.size() ? fingerprints[i] : 0);
    if (!planned) continue;
    if (const Entry* entry = find(planned->key)) {
      placed[i] = Placed{&entry->image, entry->origin + planned->whole};
      continue;
    }
    const size_t drawn_bytes =
        static_cast<size_t>(planned->size.width()) * static_cast<size_t>(planned->size.height()) * 4u;
    if (drawn_bytes > Largest(*shapes[i], budget_)) continue;  // drawn by the caller
    plans.push_back(*planned);
    missing.push_back(i);
  }
  std::vector<Made> made(plans.size());
  if (!plans.empty()) {
    const auto job = [&](int n) {
      made[static_cast<size_t>(n)] = render(plans[static_cast<size_t>(n)], *shapes[missing[static_cast<size_t>(n)]], fill);
    };
    if (parallel) {
      parallel(static_cast<int>(plans.size()), job);
    } else {
      for (int n = 0; n < static_cast<int>(plans.size()); ++n) job(n);
    }
  }
  // Kept in the order the page draws them, as drawing them one by one would.
  for (size_t n = 0; n < plans.size(); ++n) {
    if (made[n].image.isNull()) continue;
    placed[missing[n]] = keep(plans[n], std::move(made[n]));
  }
  return placed;
}

}  // namespace wbui
