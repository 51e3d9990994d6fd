// The changed areas a shared desktop reports, against a private Xvfb: the
// whole screen at first, then exactly what another client drew since the
// last drain, however many rectangles it took, with nothing lost to calls
// that read the connection's events in between.
#include "platform/screen/x_desktop.h"

#include <gtest/gtest.h>
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/screen/tests/xvfb_server.h"

namespace {

using platform::XBox;
using platform::XDesktopSession;
using testing_x::XvfbServer;

constexpr int kDesktopWidth = 256;
constexpr int kDesktopHeight = 192;

struct Fill {
  int x, y, w, h;
};

// Which pixels a set of boxes or fills covers, clipped to the screen.
class Mask {
 public:
  Mask() : bits_(static_cast<size_t>(kDesktopWidth) * kDesktopHeight, 0) {}
  void Add(int left, int top, int right, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, kDesktopHeight); ++y)
      for (int x = std::max(left, 0); x < std::min(right, kDesktopWidth); ++x) bits_[static_cast<size_t>(y) * kDesktopWidth + x] = 1;
  }
  // The first pixel where the two differ, or "" when they agree.
  std::string Difference(const Mask& expected) const {
    for (int y = 0; y < kDesktopHeight; ++y)
      for (int x = 0; x < kDesktopWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kDesktopWidth + x;
        if (bits_[i] != expected.bits_[i])
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + (bits_[i] ? " reported" : " missed");
      }
    return "";
  }

 private:
  std::vector<char> bits_;
};

Mask OfBoxes(const std::vector<XBox>& boxes) {
  Mask m;
  for (const XBox& b : boxes) m.Add(b.left, b.top, b.right, b.bottom);
  return m;
}

Mask OfFills(const std::vector<Fill>& fills) {
  Mask m;
  for (const Fill& f : fills) m.Add(f.x, f.y, f.x + f.w, f.y + f.h);
  return m;
}

// Another client drawing on the root window, as the shared desktop's
// applications do.
class Drawer {
 public:
  explicit Drawer(const char* name) : display_(XOpenDisplay(name)) {
    if (display_ != nullptr) gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
  }
  ~Drawer() {
    if (display_ == nullptr) return;
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }
  Drawer(const Drawer&) = delete;
  Drawer& operator=(const Drawer&) = delete;
  bool Ok() const { return display_ != nullptr; }

  // Draws the fills and returns once the server did.
  void Draw(const std::vector<Fill>& fills) {
    for (const Fill& f : fills) {
      XSetForeground(display_, gc_, (colour_ += 0x10305) & 0xffffff);
      XFillRectangle(display_, DefaultRootWindow(display_), gc_, f.x, f.y, static_cast<unsigned>(f.w),
                     static_cast<unsigned>(f.h));
    }
    XSync(display_, False);
  }
  // The drawn cursor changes the screen where it is: parked in the corner
  // the fills keep clear of.
  void ParkPointer() {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, kDesktopWidth - 1, kDesktopHeight - 1);
    XSync(display_, False);
  }

 private:
  Display* display_;
  GC gc_ = nullptr;
  unsigned long colour_ = 0;
};

// A grid of small squares: one repaint made of many rectangles.
std::vector<Fill> Grid(int step, int side) {
  std::vector<Fill> fills;
  for (int y = 0; y + side <= kDesktopHeight - 48; y += step)
    for (int x = 0; x + side <= kDesktopWidth - 48; x += step) fills.push_back({x, y, side, side});
  return fills;
}

class XDesktopDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(drawer_.Ok());
    drawer_.ParkPointer();
    ASSERT_TRUE(x_.Open(server_.Name()));
  }
  // Drains and checks the reported area is exactly `fills`.
  void ExpectDrained(const std::vector<Fill>& fills) {
    std::vector<XBox> boxes;
    EXPECT_EQ(x_.DrainDamage(boxes), !fills.empty());
    EXPECT_EQ(OfBoxes(boxes).Difference(OfFills(fills)), "");
  }
  XvfbServer server_{kDesktopWidth, kDesktopHeight};
  Drawer drawer_{server_.Name()};
  XDesktopSession x_;
};

TEST_F(XDesktopDamageTest, FirstDrainIsTheWholeScreenThenNothingUntilAChange) {
  ExpectDrained({{0, 0, kDesktopWidth, kDesktopHeight}});
  ExpectDrained({});
  ExpectDrained({});
}

TEST_F(XDesktopDamageTest, ReportsExactlyWhatWasDrawn) {
  struct Case {
    const char* name;
    std::vector<Fill> fills;
  };
  const Case cases[] = {
      {"one rectangle", {{10, 20, 30, 40}}},
      {"two apart", {{0, 0, 8, 8}, {150, 100, 20, 5}}},
      {"overlapping", {{10, 10, 50, 50}, {40, 40, 50, 50}, {45, 0, 3, 120}}},
      {"partly off the screen", {{-20, -10, 40, 30}, {kDesktopWidth - 60, -5, 100, 20}}},
      {"a repaint of hundreds of rectangles", Grid(6, 4)},
  };
  std::vector<XBox> first;
  x_.DrainDamage(first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawer_.Draw(c.fills);
    ExpectDrained(c.fills);
  }
}

// The host reads the connection's events for other reasons (the screen
// size, before every grab) between drains; changes seen there, and changes
// drawn right after a drain, still come out of the next drain, once.
TEST_F(XDesktopDamageTest, NoChangeIsLostOrRepeatedBetweenDrains) {
  std::vector<XBox> first;
  x_.DrainDamage(first);
  int w = 0, h = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const Fill a{round * 20, round * 10, 15, 12}, b{200 - round * 25, 5, 9, 60 + round};
    drawer_.Draw({a});
    ASSERT_TRUE(x_.ScreenSize(&w, &h));
    drawer_.Draw({b});
    if (round % 2 == 1) {
      ASSERT_TRUE(x_.ScreenSize(&w, &h));
    }
    ExpectDrained({a, b});
    ExpectDrained({});
  }
  EXPECT_EQ(w, kDesktopWidth);
  EXPECT_EQ(h, kDesktopHeight);
}

}  // namespace
