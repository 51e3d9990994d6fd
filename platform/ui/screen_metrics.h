// The screen a view sits on, as the render side measures it: its size in
// points (the screen's geometry) and its physical size in millimetres.
// Read from QScreen on the GUI thread; copied into plain values that other
// threads may read.
#pragma once

class QScreen;

namespace platform::ui {

struct ScreenMetrics {
  int width_points = 0;
  int height_points = 0;
  double width_mm = 0;
  double height_mm = 0;
};

// The given screen's metrics (all zero for null). GUI thread only.
ScreenMetrics MetricsOf(const QScreen* screen);
// The primary screen's metrics; all zero without a QGuiApplication.
// GUI thread only.
ScreenMetrics PrimaryScreenMetrics();

}  // namespace platform::ui
