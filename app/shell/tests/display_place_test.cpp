// Where a program's windows open: the place it claims among the programs on
// its X display (real connections to a private X server), and where that
// place puts a window in the screen's free area.
#include "app/shell/display_place.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

#include "app/ui/controls/window_placement.h"
#include "tools/testing/x_session.h"

namespace zvshell {
namespace {

// Programs started one after another take the first free places; a place
// is free again once its program's connection is gone, and a display full
// of programs answers 0 rather than failing.
TEST(DisplayPlaceTest, ProgramsTakeTheFirstFreePlaceAndAnEndedOneFreesIt) {
  testing_x::XSession session;
  if (!session.Ok()) GTEST_SKIP() << session.error();
  auto connect = [&] { return xcb_connect(session.display_name(), nullptr); };
  std::vector<xcb_connection_t*> programs;
  for (int expected = 0; expected < 3; ++expected) {
    programs.push_back(connect());
    EXPECT_EQ(ClaimDisplayPlace(programs.back()), expected);
  }
  xcb_disconnect(programs[1]);
  programs[1] = connect();
  // The server drops the ended connection's selections on its own.
  EXPECT_EQ(ClaimDisplayPlace(programs[1]), 1);
  while (programs.size() < static_cast<size_t>(kDisplayPlaces)) {
    programs.push_back(connect());
    EXPECT_EQ(ClaimDisplayPlace(programs.back()), static_cast<int>(programs.size()) - 1);
  }
  programs.push_back(connect());
  EXPECT_EQ(ClaimDisplayPlace(programs.back()), 0) << "a full display";
  EXPECT_EQ(ClaimDisplayPlace(nullptr), 0);
  for (xcb_connection_t* c : programs) xcb_disconnect(c);
}

TEST(DisplayPlaceTest, APlaceMovesTheCentredWindowButKeepsItInTheFreeArea) {
  struct Case {
    const char* name;
    QPoint offset;
    QRect area;
    QSize size;
    QPoint at;
  };
  const Case cases[] = {
      {"first program: centred", {0, 0}, {0, 0, 1600, 1000}, {400, 300}, {600, 350}},
      {"second program: moved", {32, 32}, {0, 0, 1600, 1000}, {400, 300}, {632, 382}},
      {"panel at the top: centred in the rest", {0, 0}, {0, 40, 1600, 960}, {400, 300}, {600, 370}},
      {"moved against the edge: kept inside", {224, 224}, {0, 0, 1000, 800}, {900, 700}, {100, 100}},
      {"larger than the area: its top left", {32, 32}, {0, 0, 800, 600}, {1000, 700}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvcontrols::WindowPlacementOffset() = c.offset;
    EXPECT_EQ(zvcontrols::PlacedTopLeft(c.area, c.size), c.at);
  }
  zvcontrols::WindowPlacementOffset() = QPoint();
}

}  // namespace
}  // namespace zvshell
