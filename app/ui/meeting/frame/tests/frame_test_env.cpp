// One offscreen Qt application for the meeting window's tests (the string
// table and the widgets need it), with a fixed font so pixels do not move.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "platform/ui/tests/offscreen_qt.h"

namespace {

class FrameQt : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qt_test::StartOffscreenQt("frame")) return;
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);
  }
};

[[maybe_unused]] ::testing::Environment* const g_frame_qt = ::testing::AddGlobalTestEnvironment(new FrameQt);

}  // namespace
