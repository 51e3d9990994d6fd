// One page of one whiteboard, where the local user draws: the page colour,
// the page's shapes in order (later ones on top), the meeting's pointer
// indicator, and mouse gestures turned into new, moved and erased shapes
// according to the mark tool's current tool.
//
// The view does not talk to the meeting: it reports through callbacks its
// owner installs (add, modify, delete), each only when set. A shape drawn
// here keeps id 0 until the owner replaces the page's list with the copy
// that comes back from the meeting; shapes with id 0 cannot be erased,
// selected or moved.
//
// Coordinates: the view's own space is the page at 100 % (origin top left,
// y downwards); the zoom (setPageScale) only scales what is shown and how
// the mouse is read, so every point of a shape is a page coordinate.
//
//   wbui::WBPageItemView view(wbui::WBSize{800, 600}, whiteboard_id);
//   view.addObjectBlock = [](uint32_t wb, int32_t page, auto shape) { ... };
//   view.setPageData(shapes);   // copies from the owner's page list
//
// A gesture holds the shape it draws (and the text tool the shape it
// writes) by reference, not as "the last shape of the list": the meeting
// may replace the list mid-gesture, after which the shape in progress is
// put back on top, and mouse-up reports exactly that shape, once.
//
// Drawing: the settled shapes (all but the one being drawn and those being
// dragged) are drawn once into an image at the current zoom and pixel
// ratio, of the part of the page on screen and a margin around it (never
// the whole of a zoomed page); a frame shows that image and draws over it
// only the shapes from the first one in motion upwards, and only those
// that reach the part being painted. The image is drawn again when the
// page's colour, zoom or size changes or the view scrolls past it, only
// extended when shapes are merely appended, and repaired where the shapes
// that went and those that came put ink when the list changes otherwise
// (a shape moved, restyled, erased or put in between: the shapes reaching
// those pixels are drawn again there, exactly as a whole redraw would). Each shape draws on a fresh copy of the page's drawing
// state, so nothing one shape sets (fill, dash, alpha) leaks into the next.
// Drawing the image afresh copies the wide and translucent strokes and the
// pictures on whole pixels from tiles kept between redraws
// (wb_shape_tiles.h) instead of drawing them again. A redraw of the whole image is shared by the threads of the
// drawing pool (wb_drawing_pool.h): each draws one band of whole device
// rows, every shape reaching it in the page's order, on the same image
// under a clip to its rows, so that the bands together are exactly the
// image drawn by one thread; the missing stroke tiles are drawn by the
// pool too.
//
// A new zoom of a large page (settled shapes of many points, see
// setSharpRedrawFrom) does not hold the GUI thread while every stroke is
// drawn again at the new scale: the frame shows the image it has, scaled
// smoothly to the new zoom, with the shapes appended since drawn over it,
// while the drawing pool's kept thread draws the sharp image from copies of
// the shapes (the bands and tiles on the drawing pool). The sharp image
// replaces the scaled one when it is ready, and what changed on the page
// meanwhile is then repaired as any change is (until then the frame draws
// the page itself, at the new zoom, where shapes changed or went since the
// scaled image was drawn). Each such draw carries a
// generation: a later zoom, colour, pixel ratio or view area supersedes
// it (it is cancelled and what it drew is never shown).
//
// A new opaque page colour on such a page is drawn aside the same way: the
// frame shows the kept image with its page pixels (those that hold exactly
// the old page colour) given the new one, until the sharp image, drawn
// afresh on the new colour, replaces it (the antialiased edges meanwhile
// keep a trace of the old colour). The new colour is given on the way to
// the screen, in the one pass that copies the image there and only over
// the pixels a frame paints, the image itself untouched (where the frame's
// pixels can be written straight: a 32-bit backing store or image; else
// the image is recoloured in place first). The sharp draw of a new zoom or
// colour begins once the frame that asked for it is painted, from the
// event loop.
//
// Drawn aside, the sharp page comes after that first frame, the draw's
// start and its hand-over back: later than the page drawn in the frame
// would have come. So a redraw the view knows to be cheap (it drew the
// image whole at that zoom, pixel ratio and size before, within a few
// milliseconds; see setSharpRedrawAbove) is drawn in the frame all the
// same.
//
// Threads: the view lives on the GUI thread; mouse handling, drawing and
// every report run there. setPageData, setBKColor, setIndicator and
// setPageScale may be called from any thread while the view lives: off the
// GUI thread they are queued to it and applied there.
#pragma once

#include <QImage>
#include <QTransform>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/whiteboard/mark_tool.h"
#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "app/ui/whiteboard/wb_shape_tiles.h"
#include "platform/notification_hub.h"

namespace wbui {

class WBPageItemView : public QWidget {
 public:
  using Shapes = std::vector<std::shared_ptr<WBGraphicsObj>>;
  using ObjectBlock = std::function<void(uint32_t wbID, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape)>;
  using DelObjectBlock = std::function<void(uint32_t wbID, int32_t page, uint32_t shapeID)>;
  using ScrollBlock = std::function<void(uint32_t wbID, double x_percent, double y_percent)>;

  // initWithFrameAndWBInfo: a view of the page size at 100 %.
  WBPageItemView(const WBSize& page_size, uint32_t wbID, QWidget* parent = nullptr);
  ~WBPageItemView() override;

  // From any thread (see above).
  bool setPageData(Shapes shapes);
  bool setBKColor(const WBColor& color);
  bool setPageScale(double scale);
  bool setIndicator(const WBPoint& point);

  void setInt_Page(int32_t page) { int_Page_ = page; }
  int32_t int_Page() const { return int_Page_; }
  uint32_t int_WBID() const { return int_WBID_; }
  const Shapes& pageObjs() const { return pageObjs_; }
  WBColor pageColor() const { return pageColor_; }
  double scale() const { return scale_; }
  double lastScale() const { return lastScale_; }
  WBPoint pIndicator() const { return pIndicator_; }
  QWidget* imgIndicator() const { return imgIndicator_; }

  // The mark tool the view reads; the shared instance unless set.
  void setMarkTool(DVNZVMarkToolWhiteBoardCtrl* tool) { markTool_ = tool; }
  DVNZVMarkToolWhiteBoardCtrl* markTool();

  // Shows or hides the indicator as the local user's rights say.
  void shouldHideIndicator(bool hide);
  // The rights notification ("userRightChangeNotification", its boolean
  // under "object": true when the local user holds the data state): hides
  // the dot while true. Taken under the process's one indicator lock. The
  // view observes it on the application's hub from its creation.
  void onUserRightChange(bool hide);

  // What the mark tool's reset does besides clearing the selection: make
  // the meeting window the key window (installed by the application).
  static void setMakeKeyWindowBlock(std::function<void()> block);

  // The page at 100 % whatever the zoom, as drawn (the indicator included
  // when shown), in 8-bit RGBA.
  QImage getImage();
  // The export: set, then redraw; the next paint takes the image and
  // hands it to the save block, clearing the flag first.
  void setSavingWB(bool saving) { savingWB_ = saving; }
  bool savingWB() const { return savingWB_; }
  std::function<void(const QImage&)> saveWhiteBoardBlock;

  // The text field of the text tool while it is shown (tests), and the
  // text shape it writes.
  QWidget* textField() const;
  std::shared_ptr<WBTextGraphics> textInProgress() const { return writing_; }
  // The cached image of the settled shapes: its size in device pixels and
  // the part of the view it shows (tests and measurements).
  QSize layerPixels() const { return layer_.size(); }
  // The tiles of strokes the views of this thread keep between redraws of
  // their settled shapes (tests and measurements).
  static WBShapeTiles& shapeTiles();
  QRect layerRect() const { return layerRect_; }
  // How many bands a redraw of the whole image is drawn in: 0 (the
  // default) one per thread of the drawing pool, 1 the calling thread
  // alone, the image of another zoom scaled in a frame too (tests and
  // measurements; any thread).
  static void setRedrawBands(int bands);
  static int redrawBands();
  // Whole redraws drawn in bands since the start (tests).
  static uint64_t bandedRedraws();
  // From how many points of settled shapes a redraw at a new zoom is drawn
  // off the GUI thread (see above; 0: always when there is an image to
  // scale meanwhile). Any thread.
  static void setSharpRedrawFrom(size_t points);
  static size_t sharpRedrawFrom();
  // Whether the frame shows a scaled image while the sharp one is drawn.
  bool sharpPending() const { return sharp_ != nullptr; }
  // Sharp images drawn off the GUI thread and shown, since the start.
  static uint64_t sharpRedrawsShown();
  // Frames that drew the image of another zoom scaled on the drawing pool,
  // since the start (tests).
  static uint64_t scaledOnPool();
  // A redraw at a new zoom or colour known to take no longer than this (the
  // view drew its image whole at that zoom before, of as many points or
  // fewer, in that time) is drawn in the frame all the same (negative:
  // never). Any thread.
  static void setSharpRedrawAbove(double ms);
  static double sharpRedrawAbove();

  // Places a picture shape for the file (scaled down to fit the page when
  // larger), appends it to the page and answers it; the caller reports it.
  std::shared_ptr<WBPictureGraphics> pictureGraphicsWithFilePath(const std::string& path, const std::string& guid);

  // Geometry shared with the page's owner.
  static std::vector<WBPoint> pointsArrWithRect(const WBRect& rect);
  static bool pointIsInLine(const WBPoint& p, const WBPoint& begin, const WBPoint& end);
  static bool rectContains(const WBRect& rect, const WBPoint& p);

  ObjectBlock addObjectBlock;
  ObjectBlock modifyObjectBlock;
  DelObjectBlock delObjectBlock;
  ScrollBlock setScrollBlock;  // installed by the owner, not called by the view

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Runs `apply` on the GUI thread: now when called there, else queued.
  void onGuiThread(std::function<void()> apply);
  std::shared_ptr<WBGraphicsObj> createGraphic(int64_t code);
  static bool validObjectType(int64_t code) { return code >= 1 && code <= 8; }
  WBPoint pagePoint(const QMouseEvent* event) const;
  void applyScale(double scale);
  // An opaque page colour covers every pixel the view paints: Qt then
  // need not paint what lies under the page first.
  void updateOpaquePaint();
  void placeIndicator();
  void updateCursor(int64_t code);
  void eraseAtMouseUp();
  void selectAtMouseUp();
  void beginTextEntry(const std::shared_ptr<WBTextGraphics>& shape, const WBRect& frame);
  void textChanged();
  void endTextEntry();
  void removeTextField(bool discard);
  void resetGraphics();
  // Drawing of the page's shapes [from, to) on a canvas that holds the
  // page's initial drawing state; each shape on its own copy of it.
  // Shapes whose drawn bounds miss `within` (page coordinates) are skipped.
  // With `tiled`, strokes go through the kept tiles (see wb_shape_tiles.h).
  // `known`: the shapes' drawn bounds already worked out, by index;
  // `prints`: their fingerprints, likewise (the tiles are found by them).
  void drawShapes(platform::ui::Canvas* canvas, size_t from, size_t to, const QRectF* within = nullptr,
                  bool tiled = false, const std::vector<std::optional<QRectF>>* known = nullptr,
                  const std::vector<uint64_t>* prints = nullptr) const;
  // Where a shape can put ink, in page coordinates (line width, joins and
  // handles included); nothing when it cannot be told (never skipped then).
  static std::optional<QRectF> drawnBounds(const WBGraphicsObj& shape);
  // The first shape that moves under the mouse (the end when none).
  size_t firstLiveShape() const;
  // Brings the image of the shapes before `live` up to date for the pixel
  // ratio over at least `needed` (the view's coordinates); false when that
  // is too large to keep one.
  bool refreshLayer(double ratio, size_t live, const QRect& needed);
  // Something the image shows changed in place: draw it afresh.
  void invalidateLayer();
  // The pieces of a whole redraw of an image, shared by the GUI thread and
  // the sharp draws: the shapes [0, live) of `shapes` through `device`
  // (the image's whole transform: the pixel ratio, the area's offset, the
  // zoom) over `within` (the image in page coordinates), in `bands` bands
  // when more than one and the page allows, else on the calling thread.
  // A set `cancel` makes it stop early (the image is then of no use).
  struct WholeDraw {
    const Shapes* shapes = nullptr;
    size_t live = 0;
    const std::vector<std::optional<QRectF>>* bounds = nullptr;
    const std::vector<uint64_t>* prints = nullptr;
    QTransform device;
    QRectF within;
    std::optional<QRgb> fill;  // every pixel's value when the page colour is opaque and covers the image
    WBColor page;
    int bands = 1;
    WBShapeTiles* tiles = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    int most = 0;  // threads at once at most (0: the whole pool)
  };
  // The sharp image drawn off the GUI thread: prepared for a whole redraw
  // of the image (`what`, at the pixel ratio over the area; `device` its
  // size) by the frame that shows the kept image instead, its draw handed
  // to the drawing pool's kept thread once that frame is painted (when
  // none can be started, the next frame draws the page itself), installed
  // when it is the one still
  // wanted, dropped (cancelled) when superseded. reapSharp forgets the
  // draws that have ended (waits for all of them to end, with `all`).
  struct Sharp;
  void prepareSharp(const WholeDraw& what, double ratio, const QRect& area, const QSize& device);
  void launchSharp();
  void sharpReady(const std::shared_ptr<Sharp>& done);
  void dropSharp();
  void reapSharp(bool all);
  static void drawWhole(QImage& image, const WholeDraw& what);
  static void drawShapesOn(platform::ui::Canvas* canvas, const Shapes& shapes, size_t from, size_t to,
                           const QRectF* within, WBShapeTiles* tiles, const std::vector<std::optional<QRectF>>* known,
                           const std::vector<uint64_t>* prints, const WBColor& page,
                           const std::atomic<bool>* cancel = nullptr);
  // Draws `what` on the whole image in its bands of rows, after filling
  // every pixel with its fill or, with none, painting the page colour over
  // its area on a cleared image; false, drawing nothing, when the page
  // holds a shape that bands cannot draw exactly (a selected one; a stroke
  // or box with no known bounds).
  static bool drawBanded(QImage& layer, const WholeDraw& what);
  // Where the screen must be painted again for the shape list now held,
  // against what the image last held (`before`: the list painted last;
  // `beforeLive`: its first shape drawn straight to the screen). The ink of
  // the shapes that went and came; the whole view when it cannot be told.
  QRect changedArea(const std::vector<std::shared_ptr<WBGraphicsObj>>& before, size_t beforeLive) const;
  // `area` (page coordinates) in the view's pixels, a pixel wider each way.
  QRect viewArea(const QRectF& area) const;

  // What the image of the settled shapes was drawn from: one fingerprint
  // of everything a shape draws from per shape, so that the meeting's fresh
  // copies of unchanged shapes keep the image and a shape changed in place
  // does not.
  static uint64_t fingerprint(const WBGraphicsObj& shape);
  QImage layer_;
  QRect layerRect_;  // the part of the view the image shows
  double layerScale_ = 0;
  WBColor layerColor_;
  std::vector<uint64_t> layerShapes_;
  // Where each of those shapes put ink (page coordinates; none: unknown).
  std::vector<std::optional<QRectF>> layerBounds_;
  bool layerStale_ = true;
  // The value every pixel of the image that shows the page itself holds
  // (an opaque page colour filling the image exactly); none when not known.
  std::optional<QRgb> layerFill_;
  // The image's page pixels were given another colour in place while a
  // sharp one is drawn: it stands in, but is never taken for the page.
  bool layerRecoloured_ = false;
  // While a sharp image is drawn: where the kept image of the last zoom
  // shows, scaled to this one at paint time, in the view's coordinates, and
  // the first shape it lacks (drawn over it); an empty rectangle otherwise.
  bool previewing_ = false;
  QRect previewRect_;
  // The kept image is at this zoom and pixel ratio (only the page colour
  // changed): shown as it is, not scaled.
  bool previewAsIs_ = false;
  // Shown so, the kept image's page pixels (layerFill_) while it stands in
  // for another page colour: given on the way to the screen, only where a
  // frame paints, the image untouched; none when shown as they are.
  std::optional<QRgb> previewFill_;
  size_t previewFrom_ = 0;
  // Where shapes changed or went since the kept image was drawn (the view's
  // coordinates): drawn afresh over the scaled image; empty when none did.
  QRect previewDamage_;
  // The image the last sharp one replaced, drawn on by the next sharp draw
  // of its size (memory in use costs less to draw on than fresh memory).
  QImage spareImage_;
  std::shared_ptr<Sharp> sharp_;  // the sharp draw wanted now
  bool noSharpThread_ = false;    // none could be started: the next whole redraw is drawn in the frame
  uint64_t sharpGeneration_ = 0;
  // What the latest whole redraws of the image took, per zoom, pixel ratio
  // and image size (in the frame or aside).
  struct DrawCost {
    double scale = 0;
    double ratio = 0;
    QSize device;
    size_t points = 0;
    double ms = 0;
  };
  void noteDrawCost(const DrawCost& cost);
  std::optional<double> drawCostEstimate(double scale, double ratio, const QSize& device, size_t points) const;
  std::vector<DrawCost> drawCosts_;
  std::vector<std::shared_ptr<Sharp>> sharpsRunning_;  // handed to the drawing thread, not yet ended
  bool dragging_ = false;  // selected shapes follow the mouse

  uint32_t int_WBID_;
  int32_t int_Page_ = 1;
  WBSize page_size_;
  Shapes pageObjs_;
  WBColor pageColor_{1, 1, 1, 1};
  double scale_ = 1.0;
  double lastScale_ = 1.0;
  WBPoint pIndicator_;
  QWidget* imgIndicator_ = nullptr;  // child, owned by Qt
  DVNZVMarkToolWhiteBoardCtrl* markTool_ = nullptr;
  std::vector<WBPoint> eraserArr_;
  Shapes abandonedGraphicsArr_;
  bool tracking_ = false;  // a gesture is under way
  std::shared_ptr<WBGraphicsObj> drawing_;   // the shape of the gesture under way
  std::shared_ptr<WBTextGraphics> writing_;  // the text shape being written
  class TextField;
  TextField* textFiled_ = nullptr;  // child while shown, owned by Qt
  bool savingWB_ = false;
  platform::NotificationHub::Token rightsToken_;
};

}  // namespace wbui
