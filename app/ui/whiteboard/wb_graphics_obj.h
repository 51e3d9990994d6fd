// The drawable shapes of a whiteboard page as the user interface keeps
// them: one class per shape type, mirroring the whiteboard core's graphics
// records and carrying the same type codes (multiwhiteboard::WBObjectType).
// Colours are RGBA in 0.0..1.0, points are page coordinates (the page at
// 100 %, origin top left, y downwards).
//
// A shape made by the local user keeps m_id 0 until the meeting gives it
// the id of the record built for it; shapes are equal when their ids are.
// Copies (copyWithZone) are independent, unselected and of z-order 1.
// Shapes draw themselves onto a canvas with onDraw (wb_graphics_draw.cpp).
//
// Threads: no lock. A shape is built on one thread (the core's callback
// thread for shapes made from records) and then handed to the main thread,
// where all later use happens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineF;
class QPainter;

namespace platform::ui {
class Canvas;
}

namespace wbui {

struct WBPoint {
  double x = 0;
  double y = 0;
};
inline bool operator==(const WBPoint& a, const WBPoint& b) { return a.x == b.x && a.y == b.y; }

struct WBRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
inline bool operator==(const WBRect& a, const WBRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct WBColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};
inline bool operator==(const WBColor& a, const WBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

struct WBFont {
  std::string family;
  double pointSize = 0;
};
inline bool operator==(const WBFont& a, const WBFont& b) {
  return a.family == b.family && a.pointSize == b.pointSize;
}

// A 0x00BBGGRR value as a colour (alpha 1, top byte ignored), and back
// (alpha dropped, top byte 0).
WBColor colorFromColorRef(uint32_t value);
uint32_t colorRefFromColor(const WBColor& color);

// Shape type codes, shared with the whiteboard core.
enum WBShapeType : int64_t {
  kWBNone = 0,
  kWBBeeLine = 1,
  kWBArrow = 2,
  kWBPencil = 3,
  kWBMaskPencil = 4,
  kWBRect = 5,
  kWBRoundRect = 6,
  kWBEllipse = 7,
  kWBText = 8,
  kWBHand = 9,
  kWBPicture = 10,
  kWBPoint = 11,
  kWBLine = 12,
  kWBPlane = 13,
};

// Line styles and fill modes.
enum WBLineStyleCode : int32_t { kLineSolid = 0, kLineDash = 1, kLineDot = 2, kLineDashDot = 3, kLineDashDotDot = 4 };
enum WBFillModeCode : int32_t { kFillOutline = 0, kFillOutlineAndFill = 1, kFillOnly = 2 };

class WBGraphicsObj {
 public:
  WBGraphicsObj() = default;
  virtual ~WBGraphicsObj() = default;

  // Draws the shape; nothing without a canvas. The root draws nothing.
  virtual void onDraw(platform::ui::Canvas* canvas);
  // A new, independent shape of the same class.
  virtual std::shared_ptr<WBGraphicsObj> copyWithZone() const;
  // Equal ids, whatever the classes and the other fields.
  bool isEqual(const WBGraphicsObj& other) const { return m_id == other.m_id; }

  // The rectangle a shape's points span: the two-point rectangle for a box
  // shape not yet in the document, else the bounding box.
  WBRect rectWithPointsArr(const std::vector<WBPoint>& points) const;
  // Bounding box of all points (zero rectangle for none).
  static WBRect rectWithPointsArr1(const std::vector<WBPoint>& points);
  // Rectangle spanned by the first and last point, normalised; the zero
  // rectangle when they share an x or a y (or there are none).
  static WBRect rectWithPointsArr2(const std::vector<WBPoint>& points);

  // The on/off pattern of a line style at `lineWidth`, in the shape's own
  // buffer; a style outside 0..4 leaves the buffer and count as they were.
  const double* dashPattern(int64_t lineStyle, double lineWidth);
  size_t dashPatternCount(int64_t lineStyle);
  // The same pattern written to `out` and its count, reading the shape
  // only (drawing does not write it: several threads may draw one shape).
  size_t dashPatternInto(int64_t lineStyle, double lineWidth, std::array<double, 6>& out) const;

  uint32_t m_id = 0;
  int64_t m_obj_type = kWBNone;
  int32_t m_zIndex = 1;  // 0: the background picture of a document page
  bool selected = false;

 protected:
  // Copies this level's fields (and those of the levels above) to `copy`.
  virtual void copyFieldsTo(WBGraphicsObj& copy) const;
  // Draws the selection handles over every point when selected.
  void drawHandles(platform::ui::Canvas* canvas, const std::vector<WBPoint>& points) const;

 private:
  std::array<double, 6> dash_{};
  size_t dash_count_ = 0;
};

class WBPointGraphics : public WBGraphicsObj {
 public:
  WBPointGraphics();
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;

  std::vector<WBPoint> m_point;
  uint8_t m_point_width;
  WBColor m_point_color;

 protected:
  void copyFieldsTo(WBGraphicsObj& copy) const override;
  // Stroke colour, line width and canvas alpha.
  void strokeSetup(platform::ui::Canvas* canvas, double alpha) const;
  void applyDash(platform::ui::Canvas* canvas, int64_t lineStyle) const;
};

class WBLineGraphics : public WBPointGraphics {
 public:
  WBLineGraphics();
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;

  int32_t m_line_style;

 protected:
  void copyFieldsTo(WBGraphicsObj& copy) const override;
};

class WBPlaneGraphics : public WBLineGraphics {
 public:
  WBPlaneGraphics();
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;

  int32_t m_fill_mode;
  WBColor m_brush_color;
  int32_t m_brush_style;  // carried and copied; fills are always solid

 protected:
  void copyFieldsTo(WBGraphicsObj& copy) const override;
  // The border then the fill of a box shape, with `addPath` adding the
  // outline for the given radius (3 for the border, 5 for the fill).
  template <class AddPath>
  void drawBox(platform::ui::Canvas* canvas, AddPath addPath);
};

class WBHandGraphics : public WBPointGraphics {
 public:
  WBHandGraphics() { m_obj_type = kWBHand; }
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBBeeLineGraphics : public WBLineGraphics {
 public:
  WBBeeLineGraphics() { m_obj_type = kWBBeeLine; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBArrowGraphics : public WBLineGraphics {
 public:
  WBArrowGraphics() { m_obj_type = kWBArrow; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBPencilGraphics : public WBLineGraphics {
 public:
  WBPencilGraphics() { m_obj_type = kWBPencil; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
  // Whether the stroke is drawn as its separate segments when each page
  // unit is `deviceScale` pixels (an opaque, solid, narrow stroke), rather
  // than as one path through the general stroker.
  bool drawsAsSegments(double deviceScale) const;
  // Draws the segments from each point `from[k]` to the next (in that
  // order) as drawStroke draws them all, when drawsAsSegments: each
  // segment is rasterised alone, so a segment left out changes no pixel
  // but its own.
  void drawSegments(QPainter* painter, const std::vector<uint32_t>& from) const;

 protected:
  void drawStroke(platform::ui::Canvas* canvas, double alpha);

 private:
  void drawLinesWithPen(QPainter* painter, const std::vector<QLineF>& lines) const;
};

class WBMaskPencilGraphics : public WBLineGraphics {
 public:
  WBMaskPencilGraphics() { m_obj_type = kWBMaskPencil; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBRectGraphics : public WBPlaneGraphics {
 public:
  WBRectGraphics() { m_obj_type = kWBRect; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBRoundRectGraphics : public WBPlaneGraphics {
 public:
  WBRoundRectGraphics() { m_obj_type = kWBRoundRect; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
  // Adds the rounded outline of `rect` with corner radius `radius`.
  static void addRoundRect(platform::ui::Canvas* canvas, const WBRect& rect, double radius);
};

class WBEllipseGraphics : public WBPlaneGraphics {
 public:
  WBEllipseGraphics() { m_obj_type = kWBEllipse; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;
};

class WBTextGraphics : public WBPlaneGraphics {
 public:
  WBTextGraphics();
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;

  std::string m_text;
  WBColor m_text_color;
  std::optional<WBFont> m_text_font;  // none for text from the meeting
  double m_fontSize = 0.0;

 protected:
  void copyFieldsTo(WBGraphicsObj& copy) const override;
};

class WBPictureGraphics : public WBPlaneGraphics {
 public:
  WBPictureGraphics() { m_obj_type = kWBPicture; }
  void onDraw(platform::ui::Canvas* canvas) override;
  std::shared_ptr<WBGraphicsObj> copyWithZone() const override;

  // The braced GUID text ("{8-4-4-4-12}") of eleven comma-separated fields,
  // or nothing with fewer than eleven.
  static std::optional<std::string> formatGuidString(const std::string& guidText);
  // Where the picture's file lies: the whiteboard folder, the braced GUID,
  // the last path component of m_file_name; nothing when not found.
  std::optional<std::string> pictureFilePath() const;

  std::string m_file_guid;  // eleven comma-separated hexadecimal fields; empty: none
  std::string m_file_name;
  uint32_t m_file_stream_pos = 0;
  uint32_t m_file_stream_length = 0;

 protected:
  void copyFieldsTo(WBGraphicsObj& copy) const override;
};

// The "whiteboard" folder of the user's Documents folder when it exists and
// is a folder; nothing otherwise.
std::optional<std::string> whiteboardFolderPath();

}  // namespace wbui
