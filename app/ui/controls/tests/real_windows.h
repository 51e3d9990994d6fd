// Real windows for the controls' tests: one private X server with openbox
// (tools/testing/x_session.h) and one Qt application on it for the whole
// program, the application removed before the session. Tests derive their
// fixture from RealWindowTest, which skips when there is no session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <QRect>

#include "tools/testing/x_session.h"

namespace controls_test {

// Runs Qt's events until `done` holds; generous, since on a loaded machine
// the window manager can take seconds to frame a new window.
bool Spin(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// "(x,y wxh)", for failure messages about places on the screen.
std::string RectText(const QRect& r);

class RealWindowTest : public ::testing::Test {
 protected:
  // Starts the program's session and application on first use.
  void SetUp() override;
  testing_x::XClient& X();
  testing_x::XSession& Session();
  // A top-level window's X id once the window manager shows it (0 when
  // it never does), while Qt's loop keeps running.
  uint64_t Find(const std::string& title);
};

}  // namespace controls_test
