// The application's own windows and their title bands:
//  - ZVColorTitlebar / ZVImageTitlebar: a 22-point band with rounded top
//    corners in a colour, or an image scaled into it.
//  - ZVWndColorTitlebarBase / ZVWndImageTitlebarBase: top-level windows
//    whose top 22 points are covered by such a band; the window can be
//    moved by dragging its background. ZVWndDefualWindow is the colour
//    window preset to the blue (16, 126, 211).
//  - ZVWindowTitle: a title view with close, minimise and full-screen
//    buttons, a colour and image band and the window's title, centred,
//    white, cut at its end with an ellipsis.
//  - ZVWindow: a window that grows by the title view's height and adds it
//    at its top; buildCustomContenView() gathers the content in one view.
// Main thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include "app/ui/controls/title_bar_rules.h"

namespace zvcontrols {

class ZV4StateButton;

class ZVColorTitlebar : public QWidget {
 public:
  explicit ZVColorTitlebar(QWidget* parent = nullptr);
  // Stores the colour and redraws.
  void setBackgroundColor(const QColor& colour);
  QColor backgroundColor() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

class ZVImageTitlebar : public QWidget {
 public:
  explicit ZVImageTitlebar(QWidget* parent = nullptr);
  void setBackgroundImag(const QIcon& image);
  const QIcon& backgroundImg() const { return image_; }
  // Draws `text` with the title look 20 to the right of and 4 below `rect`.
  static void drawString(QPainter& painter, const QString& text, const QRectF& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon image_;
};

// Shared by both title-band windows: the band along the top, below the
// window's other children, white background, dragging moves the window.
class ZVTitlebarWindowBase : public QWidget {
 protected:
  ZVTitlebarWindowBase(QWidget* band, QWidget* parent);
  QWidget* band() const { return band_; }
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  QWidget* band_;
};

class ZVWndColorTitlebarBase : public ZVTitlebarWindowBase {
 public:
  explicit ZVWndColorTitlebarBase(QWidget* parent = nullptr);
  void setTitlebarColor(const QColor& colour);
  ZVColorTitlebar* titlebar() const { return band_; }

 private:
  ZVColorTitlebar* band_;
};

class ZVWndImageTitlebarBase : public ZVTitlebarWindowBase {
 public:
  explicit ZVWndImageTitlebarBase(QWidget* parent = nullptr);
  void setTitlebarImage(const QIcon& image);
  ZVImageTitlebar* titlebar() const { return band_; }

 private:
  ZVImageTitlebar* band_;
};

class ZVWndDefualWindow : public ZVWndColorTitlebarBase {
 public:
  explicit ZVWndDefualWindow(QWidget* parent = nullptr);
};

class ZVWindowTitle : public QWidget {
 public:
  // The metrics are read here only.
  explicit ZVWindowTitle(const QSize& size, QWidget* parent = nullptr,
                         const zvcontrols::WindowTitleMetrics& metrics = {});

  ZV4StateButton* btn_Closed() const { return close_; }
  ZV4StateButton* btn_Min() const { return min_; }
  ZV4StateButton* btn_FullScreen() const { return full_screen_; }
  void setColorBackground(const QColor& colour);
  void setImgBackground(const QIcon& image);
  // Stored only: the title is always white.
  void setColorTitle(const QColor& colour) { colour_title_ = colour; }
  zvcontrols::WindowTitleMetrics& metrics() { return metrics_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  zvcontrols::WindowTitleMetrics metrics_;
  ZV4StateButton* close_;
  ZV4StateButton* min_;
  ZV4StateButton* full_screen_;
  QColor colour_background_;
  QIcon img_background_;
  QColor colour_title_;
};

class ZVWindow : public QWidget {
 public:
  // `frame`: the window's frame on the screen before its title view is
  // added; the window grows by the title's height around it.
  explicit ZVWindow(const QRect& frame, QWidget* parent = nullptr);

  int int_Titlebar_Height() const { return title_height_; }
  ZVWindowTitle* view_Title() const { return title_; }
  QWidget* view_Content() const { return content_; }
  // Moves every other child into one content view below the title.
  void buildCustomContenView();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildCustomTitleBar(const QRect& frame);

  int title_height_ = 0;
  ZVWindowTitle* title_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace zvcontrols
