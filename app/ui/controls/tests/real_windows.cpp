/*
 * Keeps one X session and one QApplication for the whole test process, shared by the tests built
 * on RealWindowTest. The first SetUp creates both; later ones reuse them, and a session that
 * failed to start is kept too, so each later test skips with the same error instead of trying
 * again. At the end the application goes before the session whose display it uses.
 */
#include "app/ui/controls/tests/real_windows.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "platform/ui/tests/qt_wait.h"

namespace controls_test {

namespace {

struct RealWindows {
  std::unique_ptr<testing_x::XSession> session;
  std::unique_ptr<QApplication> app;
  // QApplication holds argc by reference and needs argv for its whole life, so both live beside
  // it.
  int argc = 1;
  char arg0[24] = "controls_x11_tests";
  char* argv[2] = {arg0, nullptr};
};

RealWindows& Env() {
  static RealWindows env;
  return env;
}

class RealWindowsTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    Env().app.reset();
    Env().session.reset();
  }
};
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
[[maybe_unused]] const auto* const g_teardown = ::testing::AddGlobalTestEnvironment(new RealWindowsTearDown);

}  // namespace

bool Spin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return qt_test::SpinUntil(done, limit);
}

void RealWindowTest::SetUp() {
  RealWindows& env = Env();
  if (!env.session) {
    env.session = std::make_unique<testing_x::XSession>();
    if (env.session->Ok()) {
      // Both variables must be set before QApplication is constructed, since it picks its platform
      // and display then.
      setenv("DISPLAY", env.session->display_name(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      env.app = std::make_unique<QApplication>(env.argc, env.argv);
    }
  }
  // Every test without a session skips, the first one too.
  if (!env.session->Ok()) GTEST_SKIP() << env.session->error();
}

std::string RectText(const QRect& r) {
  return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height()) + ")";
}

testing_x::XClient& RealWindowTest::X() { return Env().session->client(); }

testing_x::XSession& RealWindowTest::Session() { return *Env().session; }

uint64_t RealWindowTest::Find(const std::string& title) {
  uint64_t id = 0;
  Spin([&] { return (id = X().FindWindow(title, 50)) != 0; });
  // ADD_FAILURE does not stop the test, so callers must check for an id of 0 before using it.
  if (id == 0) ADD_FAILURE() << "no window \"" << title << "\" in time; the display:\n" << Env().session->Describe();
  return id;
}

}  // namespace controls_test
