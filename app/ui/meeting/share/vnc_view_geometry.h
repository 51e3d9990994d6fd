// The desktop-share view's layout rules as plain functions: the zoom menu,
// the size of the remote image at a zoom, the insets that centre an image
// smaller than its scroll view, and the frames of the host placeholder.
// Sizes are in points. Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace zvmeeting {

struct VncSize {
  double width = 0;
  double height = 0;
  bool operator==(const VncSize&) const = default;
};

struct VncFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const VncFrame&) const = default;
};

struct VncScaleEntry {
  int64_t tag;
  const char* key;
};

// Zoom in percent, or kScaleAuto to fit the visible area.
inline constexpr int64_t kScaleAuto = 1;
inline constexpr std::array<VncScaleEntry, 7> kVncScaleMenu{{
    {200, "vncView_ScaleMenu_200"},
    {150, "vncView_ScaleMenu_150"},
    {100, "vncView_ScaleMenu_100"},
    {75, "vncView_ScaleMenu_75"},
    {50, "vncView_ScaleMenu_50"},
    {25, "vncView_ScaleMenu_25"},
    {kScaleAuto, "vncView_ScaleMenu_Auto"},
}};

// The largest remote desktop the view lays out; a report beyond it (or
// not finite) is refused rather than turned into a huge frame.
inline constexpr double kMaxRemoteSide = 16384;

// A remote size the view accepts: both sides above 0 and at most
// kMaxRemoteSide.
bool IsUsableRemoteSize(VncSize remote);

// The image's size at `zoom`: the visible area for the automatic entry or
// a zoom whose factor is not above 0; otherwise factor × remote size.
VncSize VncImageSize(int64_t zoom, VncSize remote, VncSize visible);

// How an image sits in its scroll view: the left and bottom insets that
// centre it (half the difference, rounded down, in whole points) and
// whether each scroller shows. Top and right insets are always 0.
struct VncInsets {
  int64_t left = 0;
  int64_t bottom = 0;
  bool horizontalScroller = false;
  bool verticalScroller = false;
  bool operator==(const VncInsets&) const = default;
};
VncInsets VncCentre(VncSize image, VncSize scroll);

// The host placeholder's text and picture in a bottom region of W × H.
VncFrame HostTextFrame(double width, double height);
VncFrame HostImageFrame(double width, double height);

}  // namespace zvmeeting
