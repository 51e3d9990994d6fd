// The host's X11 desktop against a private Xvfb: what it grabs (exactly,
// and every second pixel above 1920x1080), the input it injects as a test
// client receives it, and the screen saver given back after the share.
#include <gtest/gtest.h>
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_pacing.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/tests/x_input_recorder.h"
#include "platform/screen/tests/xvfb_server.h"

namespace {

using testing_x::PatternPainter;
using testing_x::XvfbServer;

// Moves the pointer to a corner so its drawn image covers a known spot.
void ParkPointer(const char* name, int x, int y) {
  Display* d = XOpenDisplay(name);
  ASSERT_NE(d, nullptr);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XSync(d, False);
  XCloseDisplay(d);
}

void ExpectPattern(const std::vector<uint8_t>& pixels, int width, int height, int scale, int skip_x, int skip_y) {
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x >= skip_x && y >= skip_y) continue;  // where the cursor is drawn
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      const uint32_t got = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      if (got != PatternPainter::ExpectedPixel(x * scale, y * scale, 0) && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got;
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct GrabCase {
  int screen_w, screen_h, frame_w, frame_h, scale;
};

class DesktopGrabTest : public ::testing::TestWithParam<GrabCase> {};

TEST_P(DesktopGrabTest, GrabsThePatternExactly) {
  const GrabCase c = GetParam();
  XvfbServer xvfb(c.screen_w, c.screen_h);
  ASSERT_TRUE(xvfb.Ok());
  PatternPainter painter(xvfb.Name());
  ASSERT_TRUE(painter.Ok());
  painter.Paint(c.screen_w, c.screen_h, 0);
  ParkPointer(xvfb.Name(), c.screen_w - 1, c.screen_h - 1);

  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName(xvfb.Name());
  int w = 0, h = 0;
  ASSERT_TRUE(desktop.DisplaySize(&w, &h));
  EXPECT_EQ(w, c.screen_w);
  vnchost::ScaleDisplaySize(w, h);
  EXPECT_EQ(w, c.frame_w);
  EXPECT_EQ(h, c.frame_h);
  desktop.setFrameRect(rfb::Rect(0, 0, w, h));
  desktop.setShareRect(rfb::Rect(0, 0, w, h));
  EXPECT_EQ(desktop.GrabScale(), c.scale);
  int fw = 0, fh = 0;
  desktop.getFbSize(&fw, &fh);
  EXPECT_EQ(fw, c.frame_w);
  EXPECT_EQ(fh, c.frame_h);

  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  ASSERT_TRUE(desktop.Grab(pixels.data(), w, h));
  ExpectPattern(pixels, w, h, c.scale, w - 40 / c.scale, h - 40 / c.scale);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DesktopGrabTest,
                         ::testing::Values(GrabCase{640, 480, 640, 480, 1}, GrabCase{2560, 1440, 1280, 720, 2}),
                         [](const ::testing::TestParamInfo<GrabCase>& info) {
                           return std::to_string(info.param.screen_w) + "x" + std::to_string(info.param.screen_h);
                         });

TEST(DesktopTest, GrabFollowsALargerShareWithoutOverrun) {
  // The grab buffer grows with the share; a larger share after a smaller
  // one must not write past the old buffer.
  XvfbServer xvfb(2560, 1440);
  ASSERT_TRUE(xvfb.Ok());
  PatternPainter painter(xvfb.Name());
  painter.Paint(2560, 1440, 0);
  ParkPointer(xvfb.Name(), 2559, 1439);
  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName(xvfb.Name());
  desktop.setFrameRect(rfb::Rect(0, 0, 1280, 720));
  for (const rfb::Rect& share : {rfb::Rect(0, 0, 320, 240), rfb::Rect(0, 0, 1280, 720)}) {
    desktop.setShareRect(share);
    std::vector<uint8_t> pixels(static_cast<size_t>(share.width()) * share.height() * 4);
    ASSERT_TRUE(desktop.Grab(pixels.data(), share.width(), share.height()));
    ExpectPattern(pixels, share.width(), share.height(), 2, share.width() - 20, share.height() - 20);
  }
}

TEST(DesktopTest, InjectedInputReachesAClientAtTheShareOrigin) {
  XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.Ok());
  hosttest::InputRecorder recorder(xvfb.Name(), 640, 480, 0x336699);
  ASSERT_TRUE(recorder.Ok());
  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName(xvfb.Name());
  desktop.setFrameRect(rfb::Rect(0, 0, 640, 480));
  desktop.setShareRect(rfb::Rect(64, 32, 320, 240));

  const uint64_t delivered_before = rfb::x11::DeliveredInputEvents();
  hosttest::RecordedEvent e;
  desktop.keyEvent(XK_a, true);
  desktop.keyEvent(XK_a, false);
  ASSERT_TRUE(recorder.Next(&e));
  EXPECT_EQ(e.type, KeyPress);
  EXPECT_EQ(e.keysym, static_cast<unsigned long>(XK_a));
  EXPECT_FALSE(e.state & ShiftMask);
  ASSERT_TRUE(recorder.Next(&e));
  EXPECT_EQ(e.type, KeyRelease);

  // A shifted keysym is typed with Shift held.
  desktop.keyEvent(XK_A, true);
  desktop.keyEvent(XK_A, false);
  bool saw_upper = false;
  for (int i = 0; i < 6 && recorder.Next(&e, 2000); ++i) {
    if (e.type == KeyPress && e.keysym == static_cast<unsigned long>(XK_A)) {
      saw_upper = true;
      EXPECT_TRUE(e.state & ShiftMask);
    }
  }
  EXPECT_TRUE(saw_upper);

  // A keysym no key carries is dropped, not typed as something else.
  desktop.keyEvent(0x10000e9, true);

  // Buttons: left press and release at a buffer position, which lands at
  // the share origin plus that position.
  desktop.pointerEvent(rfb::Point(10, 20), 1);
  desktop.pointerEvent(rfb::Point(10, 20), 0);
  ASSERT_TRUE(recorder.Next(&e));
  EXPECT_EQ(e.type, ButtonPress);
  EXPECT_EQ(e.button, 1u);
  EXPECT_EQ(e.x, 74);
  EXPECT_EQ(e.y, 52);
  ASSERT_TRUE(recorder.Next(&e));
  EXPECT_EQ(e.type, ButtonRelease);

  // Right button is bit 4; the wheel (bit 8) is one press and release of
  // button 4 and nothing else.
  desktop.pointerEvent(rfb::Point(0, 0), 4);
  desktop.pointerEvent(rfb::Point(0, 0), 0);
  desktop.pointerEvent(rfb::Point(0, 0), 8);
  const unsigned expected[] = {3, 3, 4, 4};
  for (unsigned button : expected) {
    ASSERT_TRUE(recorder.Next(&e));
    EXPECT_EQ(e.button, button);
  }
  EXPECT_FALSE(recorder.Next(&e, 200)) << "nothing else was injected";
  // The tally counts what reached the X server: four key events and five
  // pointer events, not the dropped keysym.
  EXPECT_EQ(rfb::x11::DeliveredInputEvents() - delivered_before, 9u);
}

TEST(DesktopTest, ScreenSaverIsHeldOffWhileSharingAndRestoredAfter) {
  XvfbServer xvfb(320, 240);
  ASSERT_TRUE(xvfb.Ok());
  Display* d = XOpenDisplay(xvfb.Name());
  ASSERT_NE(d, nullptr);
  XSetScreenSaver(d, 600, 60, DefaultBlanking, DefaultExposures);
  XSync(d, False);
  auto timeout = [d] {
    int t = 0, i = 0, b = 0, e = 0;
    XGetScreenSaver(d, &t, &i, &b, &e);
    return t;
  };
  {
    rfb::VNCServerST server("test", nullptr);
    rfb::x11::SCustomDesktop desktop;
    desktop.SetDisplayName(xvfb.Name());
    desktop.setFrameRect(rfb::Rect(0, 0, 320, 240));
    desktop.setShareRect(rfb::Rect(0, 0, 320, 240));
    desktop.start(&server);
    EXPECT_TRUE(desktop.ScreenSaverSuspended());
    EXPECT_EQ(timeout(), 0);
    desktop.stop();
    EXPECT_EQ(timeout(), 600);
    // A desktop that goes away while started gives it back too.
    desktop.start(&server);
    EXPECT_EQ(timeout(), 0);
    server.setPixelBuffer(nullptr);
  }
  EXPECT_EQ(timeout(), 600);
  XCloseDisplay(d);
}

}  // namespace
