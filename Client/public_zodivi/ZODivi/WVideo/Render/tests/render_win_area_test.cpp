#include "Client/public_zodivi/ZODivi/WVideo/Render/render_win_area.h"

#include <gtest/gtest.h>

namespace wvideo {
namespace {

constexpr double kMm = 25.4;

TEST(RenderWinArea, CutsTheWindowToWhatAViewerResolves) {
  // Expected areas worked out separately from the viewing-distance and
  // visual-resolution formula.
  struct Case {
    tagRECT window;
    int32_t dw, dh;
    double mw, mh;
    int64_t arcsec;
    tagRECT want;
  } cases[] = {
      // 24" desktop screen, full-screen window: everything is resolvable.
      {{0, 0, 1920, 1080}, 1920, 1080, 527 / kMm, 296 / kMm, 20, {0, 0, 1920, 1080}},
      // The same at the coarsest visual resolution.
      {{0, 0, 1920, 1080}, 1920, 1080, 527 / kMm, 296 / kMm, 200, {0, 0, 552, 310}},
      // A window away from the origin keeps its origin.
      {{10, 20, 650, 380}, 1920, 1080, 527 / kMm, 296 / kMm, 120, {10, 20, 317, 192}},
      // 13" laptop (diagonal under 18 inches: the short-distance formula).
      {{0, 0, 1280, 800}, 1440, 900, 286 / kMm, 179 / kMm, 60, {0, 0, 1280, 800}},
      {{0, 0, 1280, 800}, 1440, 900, 286 / kMm, 179 / kMm, 200, {0, 0, 519, 325}},
      {{5, 5, 805, 605}, 1024, 768, 200 / kMm, 150 / kMm, 150, {5, 5, 528, 397}},
      // Nothing to compute: empty window, unknown screen or monitor.
      {{0, 0, 0, 600}, 1920, 1080, 20, 11, 200, {0, 0, 0, 600}},
      {{0, 0, 800, 600}, 0, 1080, 20, 11, 200, {0, 0, 800, 600}},
      {{0, 0, 800, 600}, 1920, 1080, 0, 11, 200, {0, 0, 800, 600}},
      {{0, 0, 800, 600}, 1920, 1080, 20, 0, 200, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    WinAreaInput in;
    in.window = c.window;
    in.display_width = c.dw;
    in.display_height = c.dh;
    in.monitor_width = c.mw;
    in.monitor_height = c.mh;
    in.visual_resolution = c.arcsec;
    const WinAreaResult out = ComputeRenderWinArea(in);
    EXPECT_EQ(out.area, c.want) << "window " << c.window.right << "x" << c.window.bottom << " at " << c.arcsec
                                << "\" gives " << out.area.left << "," << out.area.top << "," << out.area.right
                                << "," << out.area.bottom;
  }
}

TEST(RenderWinArea, ViewingDistanceAndResolutionBounds) {
  EXPECT_NEAR(ViewingDistanceInches(24.0), 24.0 * 8 / 4.918893304316412, 1e-9);
  // Both branches meet near 18 inches without a large jump.
  EXPECT_NEAR(ViewingDistanceInches(17.999), ViewingDistanceInches(18.0), 3.0);
  struct Case {
    bool present;
    int64_t configured, want;
  } cases[] = {{false, 500, 20}, {true, 5, 20}, {true, 20, 20}, {true, 77, 77}, {true, 200, 200}, {true, 900, 200},
               {true, -3, 20}};
  for (const Case& c : cases) EXPECT_EQ(ClampVisualResolution(c.present, c.configured), c.want) << c.configured;
}

}  // namespace
}  // namespace wvideo
