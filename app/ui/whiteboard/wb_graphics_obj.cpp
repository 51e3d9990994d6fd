/*
 * Converts whiteboard colours, measures the area a shape's points cover, builds dash patterns,
 * copies shapes and finds the file behind a picture. Style, colour and width of a new shape start
 * from one shared set of defaults, read once. A copy begins in copyWithZone, which builds an
 * object of the same class and lets copyFieldsTo fill it from the root level downwards. Picture
 * lookup touches the disk only to check the whiteboard folder; the rest is string work.
 */
#include "app/ui/whiteboard/wb_graphics_obj.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/adaptors/whiteboard/wb_shape_defaults.h"
#include "platform/paths.h"

namespace wbui {

// Red sits in the lowest byte: 0x000080FF gives red 1.0, green 128/255 (about 0.502) and blue 0.
WBColor colorFromColorRef(uint32_t value) {
  WBColor color;
  color.red = static_cast<double>(value & 0xFF) / 255.0;
  color.green = static_cast<double>((value >> 8) & 0xFF) / 255.0;
  color.blue = static_cast<double>((value >> 16) & 0xFF) / 255.0;
  color.alpha = 1.0;
  return color;
}

// Scaling truncates rather than rounds: 0.5 becomes 127.5 and is stored as 127.
uint32_t colorRefFromColor(const WBColor& color) {
  // Components outside 0..1 (or not numbers) are clamped before they are
  // scaled: a cast of an out-of-range double to an integer is undefined.
  auto byte = [](double component) -> uint32_t {
    // Written as a negated comparison because every comparison with NaN is false, so NaN takes
    // this exit together with zero and negatives.
    if (!(component > 0.0)) return 0;
    const double scaled = std::min(component, 1.0) * 255.0;
    return static_cast<uint32_t>(scaled) & 0xFF;
  };
  return byte(color.red) | byte(color.green) << 8 | byte(color.blue) << 16;
}

namespace {

// The local static is filled on the first call, and its initialisation is thread-safe, so shapes
// built on different threads read the same values.
const zvadaptors::WhiteboardShapeDefaults& Defaults() {
  static const zvadaptors::WhiteboardShapeDefaults defaults = zvadaptors::WhiteboardDefaults();
  return defaults;
}

// Codes from the core outside their range become the first code.
int32_t InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high ? value : 0; }

}  // namespace

// --- root ---

std::shared_ptr<WBGraphicsObj> WBGraphicsObj::copyWithZone() const {
  auto copy = std::make_shared<WBGraphicsObj>();
  copyFieldsTo(*copy);
  copy->selected = selected;  // only the root carries the selection
  return copy;
}

// The id is copied, so a copy compares equal to its source under isEqual. Z-order and the private
// dash buffer are left out and keep the new object's initial values.
void WBGraphicsObj::copyFieldsTo(WBGraphicsObj& copy) const {
  copy.m_id = m_id;
  copy.m_obj_type = m_obj_type;
}

// The choice matters for flat or many-point input: for (0,0) and (10,0) the two-point form gives
// the zero rectangle, the bounding box one of width 10 and height 0.
WBRect WBGraphicsObj::rectWithPointsArr(const std::vector<WBPoint>& points) const {
  const bool box = m_obj_type == kWBRect || m_obj_type == kWBRoundRect || m_obj_type == kWBEllipse ||
                   m_obj_type == kWBText;
  return m_id == 0 && box ? rectWithPointsArr2(points) : rectWithPointsArr1(points);
}

WBRect WBGraphicsObj::rectWithPointsArr1(const std::vector<WBPoint>& points) {
  if (points.empty()) return {};
  double min_x = points.front().x, max_x = min_x, min_y = points.front().y, max_y = min_y;
  for (const WBPoint& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

// One case per drag direction, each putting the smaller x and y first: (30,10) to (10,40) gives x
// 10, y 10, width 20, height 30. The comparisons are strict, so a shared coordinate falls through
// to the zero rectangle.
WBRect WBGraphicsObj::rectWithPointsArr2(const std::vector<WBPoint>& points) {
  if (points.empty()) return {};
  const double x1 = points.front().x, y1 = points.front().y, x2 = points.back().x, y2 = points.back().y;
  if (x1 < x2 && y1 < y2) return {x1, y1, x2 - x1, y2 - y1};
  if (x1 > x2 && y1 > y2) return {x2, y2, x1 - x2, y1 - y2};
  if (x1 < x2 && y1 > y2) return {x1, y2, x2 - x1, y1 - y2};
  if (x1 > x2 && y1 < y2) return {x2, y1, x1 - x2, y2 - y1};
  return {};
}

// Lengths are multiples of the line width: dash-dot at width 2 gives 6, 2, 2, 2. The pointer
// refers to the shape's own buffer, so it lasts no longer than the shape and the next call may
// overwrite what it shows. Solid resets only the count; the old lengths stay behind it.
const double* WBGraphicsObj::dashPattern(int64_t lineStyle, double w) {
  switch (lineStyle) {
    case kLineSolid:
      dash_count_ = 0;
      break;
    case kLineDash:
      dash_[0] = 3 * w, dash_[1] = w;
      dash_count_ = 2;
      break;
    case kLineDot:
      dash_[0] = w, dash_[1] = w;
      dash_count_ = 2;
      break;
    case kLineDashDot:
      dash_[0] = 3 * w, dash_[1] = w, dash_[2] = w, dash_[3] = w;
      dash_count_ = 4;
      break;
    case kLineDashDotDot:
      dash_[0] = 3 * w, dash_[1] = w, dash_[2] = w, dash_[3] = w, dash_[4] = w, dash_[5] = w;
      dash_count_ = 6;
      break;
    default:
      break;  // the pattern last used stays
  }
  return dash_.data();
}

// Updates the stored count but not the lengths, so pass the same style as in the preceding
// dashPattern call for the two to match.
size_t WBGraphicsObj::dashPatternCount(int64_t lineStyle) {
  switch (lineStyle) {
    case kLineSolid:
      dash_count_ = 0;
      break;
    case kLineDash:
    case kLineDot:
      dash_count_ = 2;
      break;
    case kLineDashDot:
      dash_count_ = 4;
      break;
    case kLineDashDotDot:
      dash_count_ = 6;
      break;
    default:
      break;
  }
  return dash_count_;
}

// Solid returns 0 and leaves `out` untouched, so callers must go by the count. An unknown style
// falls back on what dashPattern last stored; on a shape where neither it nor dashPatternCount has
// run, the count is 0, which means solid.
size_t WBGraphicsObj::dashPatternInto(int64_t lineStyle, double w, std::array<double, 6>& out) const {
  switch (lineStyle) {
    case kLineSolid:
      return 0;
    case kLineDash:
      out[0] = 3 * w, out[1] = w;
      return 2;
    case kLineDot:
      out[0] = w, out[1] = w;
      return 2;
    case kLineDashDot:
      out[0] = 3 * w, out[1] = w, out[2] = w, out[3] = w;
      return 4;
    case kLineDashDotDot:
      out[0] = 3 * w, out[1] = w, out[2] = w, out[3] = w, out[4] = w, out[5] = w;
      return 6;
    default:
      out = dash_;  // the pattern last used stays
      return dash_count_;
  }
}

// --- point, line, plane ---

WBPointGraphics::WBPointGraphics()
    : m_point_width(Defaults().lineWidth), m_point_color(colorFromColorRef(Defaults().lineColor)) {}

// Each level copies its base first, then casts. The cast is unchecked: `copy` must be of this
// class or one derived from it, which copyWithZone ensures by creating the same class.
void WBPointGraphics::copyFieldsTo(WBGraphicsObj& copy) const {
  WBGraphicsObj::copyFieldsTo(copy);
  auto& c = static_cast<WBPointGraphics&>(copy);
  c.m_point = m_point;
  c.m_point_width = m_point_width;
  c.m_point_color = m_point_color;
}

WBLineGraphics::WBLineGraphics() : m_line_style(InRange(Defaults().lineStyle, 0, 4)) {}

void WBLineGraphics::copyFieldsTo(WBGraphicsObj& copy) const {
  WBPointGraphics::copyFieldsTo(copy);
  static_cast<WBLineGraphics&>(copy).m_line_style = m_line_style;
}

// A fill mode outside 0..2 becomes 0, outline only.
WBPlaneGraphics::WBPlaneGraphics()
    : m_fill_mode(InRange(Defaults().fillMode, 0, 2)),
      m_brush_color(colorFromColorRef(Defaults().fillColor)),
      m_brush_style(InRange(Defaults().fillStyle, 0, 6)) {}

void WBPlaneGraphics::copyFieldsTo(WBGraphicsObj& copy) const {
  WBLineGraphics::copyFieldsTo(copy);
  auto& c = static_cast<WBPlaneGraphics&>(copy);
  c.m_fill_mode = m_fill_mode;
  c.m_brush_color = m_brush_color;
  c.m_brush_style = m_brush_style;
}

WBTextGraphics::WBTextGraphics() : m_text_color(colorFromColorRef(Defaults().textColor)) {
  m_obj_type = kWBText;
}

void WBTextGraphics::copyFieldsTo(WBGraphicsObj& copy) const {
  WBPlaneGraphics::copyFieldsTo(copy);
  auto& c = static_cast<WBTextGraphics&>(copy);
  c.m_text = m_text;
  c.m_text_color = m_text_color;
  c.m_text_font = m_text_font;
  c.m_fontSize = m_fontSize;
}

// Copies only the reference to the picture, so both shapes resolve to the same file on disk.
void WBPictureGraphics::copyFieldsTo(WBGraphicsObj& copy) const {
  WBPlaneGraphics::copyFieldsTo(copy);
  auto& c = static_cast<WBPictureGraphics&>(copy);
  c.m_file_guid = m_file_guid;
  c.m_file_name = m_file_name;
  c.m_file_stream_pos = m_file_stream_pos;
  c.m_file_stream_length = m_file_stream_length;
}

// Every subclass copies through its own constructor, so the copy is of the
// same class; selection and z-order are not carried.
#define WBUI_COPY(Class)                                         \
  std::shared_ptr<WBGraphicsObj> Class::copyWithZone() const {   \
    auto copy = std::make_shared<Class>();                       \
    copyFieldsTo(*copy);                                         \
    return copy;                                                 \
  }
// copyFieldsTo is virtual, so classes that add no fields use the nearest inherited one. A new
// class needs a default constructor and a line here, and its own copyFieldsTo once it adds fields.
WBUI_COPY(WBPointGraphics)
WBUI_COPY(WBLineGraphics)
WBUI_COPY(WBPlaneGraphics)
WBUI_COPY(WBHandGraphics)
WBUI_COPY(WBBeeLineGraphics)
WBUI_COPY(WBArrowGraphics)
WBUI_COPY(WBPencilGraphics)
WBUI_COPY(WBMaskPencilGraphics)
WBUI_COPY(WBRectGraphics)
WBUI_COPY(WBRoundRectGraphics)
WBUI_COPY(WBEllipseGraphics)
WBUI_COPY(WBTextGraphics)
WBUI_COPY(WBPictureGraphics)
#undef WBUI_COPY

// --- picture file ---

std::optional<std::string> WBPictureGraphics::formatGuidString(const std::string& guidText) {
  // Empty fields between commas are kept, so the field count is always one more than the number of
  // commas.
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = guidText.find(',', start);
    fields.push_back(guidText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Fields are joined as they stand, without padding or a check for hexadecimal digits, and those
  // after the eleventh are ignored: a,b,c,d,e,f,g,h,i,j,k becomes {a-b-c-de-fghijk}.
  if (fields.size() < 11) return std::nullopt;
  return "{" + fields[0] + "-" + fields[1] + "-" + fields[2] + "-" + fields[3] + fields[4] + "-" + fields[5] +
         fields[6] + fields[7] + fields[8] + fields[9] + fields[10] + "}";
}

std::optional<std::string> whiteboardFolderPath() {
  const std::string path = platform::DocumentsFolder() + "/whiteboard";
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return path;
}

// Gives up at the first part that can't be had. The picture file itself is not looked for, so a
// returned path may name a file that doesn't exist.
std::optional<std::string> WBPictureGraphics::pictureFilePath() const {
  const std::optional<std::string> folder = whiteboardFolderPath();
  if (!folder) return std::nullopt;
  const std::optional<std::string> braced = formatGuidString(m_file_guid);
  if (!braced) return std::nullopt;
  // Only the last path component: a name from the meeting never leads
  // outside the picture's own folder.
  const size_t slash = m_file_name.find_last_of('/');
  const std::string name = slash == std::string::npos ? m_file_name : m_file_name.substr(slash + 1);
  // A name ending in a slash is empty by now and is refused. The GUID text is checked too, because
  // formatGuidString passes its fields through unchanged.
  if (name.empty() || name == "." || name == ".." || braced->find('/') != std::string::npos ||
      braced->find("..") != std::string::npos)
    return std::nullopt;
  return *folder + "/" + *braced + "/" + name;
}

}  // namespace wbui
