// A small 2D drawing canvas over a QPainter, shaped like the path-based
// drawing the whiteboard's shapes were written for: a graphics state
// (stroke and fill colour, line width, global alpha, dash) that persists
// between operations, and one current path that is built with move, line,
// arc, rectangle and ellipse operations and consumed by stroke, fill or
// fill-then-stroke. Images are drawn scaled into a rectangle and text into
// a rectangle with a font and a colour.
//
//   QPainter painter(&image);
//   platform::ui::Canvas canvas(&painter);
//   canvas.SetRGBStrokeColor(1, 0, 0, 1);
//   canvas.SetLineWidth(4);
//   canvas.MoveToPoint(10, 10);
//   canvas.AddLineToPoint(90, 10);
//   canvas.StrokePath();
//
// Coordinates are those of the painter (top-left origin, y downwards).
// Lines end with butt caps and join mitred; fills use the non-zero winding
// rule. Text sizes are in canvas units (one unit per point at 100 %).
//
// Threads: the thread that owns the painter (canvases on other threads may
// draw at the same time, on other painters). The painter must outlive the
// canvas; the canvas leaves the painter's state as it found it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace platform::ui {

struct CanvasRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class Canvas {
 public:
  explicit Canvas(QPainter* painter);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Pushes and pops the graphics state (colours, width, alpha, dash); the
  // current path is not part of it. Unbalanced pops do nothing.
  void SaveState();
  void RestoreState();

  // Graphics state. Components are 0.0 to 1.0 (clamped).
  void SetRGBStrokeColor(double red, double green, double blue, double alpha);
  void SetRGBFillColor(double red, double green, double blue, double alpha);
  void SetLineWidth(double width);
  // The whole canvas's opacity for what is drawn from now on.
  void SetAlpha(double alpha);
  // On and off lengths in canvas units, starting at `phase`; an empty list
  // (or a count of 0) is a solid line.
  void SetLineDash(double phase, const double* lengths, size_t count);

  // The current path.
  void MoveToPoint(double x, double y);
  void AddLineToPoint(double x, double y);
  // Moves to the first point and draws lines through the others.
  void AddLines(const std::vector<std::pair<double, double>>& points);
  // A line from the current point towards (x1, y1) and an arc of `radius`
  // tangent to the lines current-(x1, y1) and (x1, y1)-(x2, y2), ending
  // where it meets the second line. Collinear points or a zero radius give
  // a straight line to (x1, y1).
  void AddArcToPoint(double x1, double y1, double x2, double y2, double radius);
  void AddRect(const CanvasRect& rect);
  void AddEllipseInRect(const CanvasRect& rect);
  void ClosePath();
  bool PathIsEmpty() const;

  // Each of these paints the current path and then empties it.
  void StrokePath();
  void FillPath();
  // Fill, then stroke, of the same path.
  void FillStrokePath();

  // Fills a rectangle with the fill colour (the path is not touched).
  void FillRect(const CanvasRect& rect);

  // Draws the picture file scaled to fill `rect` (aspect ratio not kept).
  // False when the file cannot be read as a picture. A file is decoded once
  // for the process (canvases on several threads share the decoded
  // pictures) and kept while its stamp (below) stays the same.
  bool DrawImageFile(const std::string& path, const CanvasRect& rect);
  // The same for the product's picture named `name` (a PNG in the
  // resource folder's "images"); false when there is none.
  bool DrawImageNamed(const std::string& name, const CanvasRect& rect);
  // Draws `text` (UTF-8) into `rect`, wrapped at word boundaries, from the
  // top left, in the font `family` at `size` units.
  void DrawText(const std::string& text, const CanvasRect& rect, const std::string& family, double size, double red,
                double green, double blue, double alpha);

  QPainter* painter() const { return painter_; }

 private:
  struct State;
  QPainter* painter_;
  std::unique_ptr<State> state_;
  std::vector<State> saved_;
};

// What tells one version of a picture file from another: its size, its
// modification time and its inode (a file put in its place by a rename may
// keep the size and the time). None when there is no regular file.
struct PictureFileStamp {
  int64_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  uint64_t inode = 0;
  bool operator==(const PictureFileStamp&) const = default;
};
std::optional<PictureFileStamp> StampOfPictureFile(const std::string& path);

}  // namespace platform::ui
