#include "platform/ui/tests/ui_test_env.h"

#include "platform/ui/tests/qt_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/main_run_loop.h"
#include "platform/screen/tests/xvfb_server.h"
#include "platform/ui/ui_application.h"

namespace ui_test {

namespace {

struct UiEnv {
  std::unique_ptr<testing_x::XvfbServer> xvfb;
  std::unique_ptr<platform::MainRunLoop> loop;
  std::unique_ptr<platform::ui::UiApplication> app;
  int argc = 1;
  char arg0[16] = "ui_tests";
  char* argv[2] = {arg0, nullptr};
  bool tried = false;
};

UiEnv& Env() {
  static UiEnv env;
  return env;
}

// Stops the application, the loop and the server when the program ends, in
// that order, on the main thread.
class UiTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    // The GL driver is unloaded with the display; its few process-lifetime
    // allocations would then be reported from an unknown module, out of the
    // suppressions' reach. Keeping it mapped keeps them attributable.
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
      dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    UiEnv& env = Env();
    env.app.reset();
    env.loop.reset();
    env.xvfb.reset();
  }
};
[[maybe_unused]] const auto* const g_teardown = ::testing::AddGlobalTestEnvironment(new UiTearDown);

}  // namespace

bool StartUi() {
  UiEnv& env = Env();
  if (env.app) return env.app->Ok();
  if (env.tried) return false;
  env.tried = true;
  env.xvfb = std::make_unique<testing_x::XvfbServer>(640, 480);
  if (!env.xvfb->Ok()) return false;
  setenv("DISPLAY", env.xvfb->Name(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Mesa's software renderer, never a GPU driver the machine may have.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  env.loop = std::make_unique<platform::MainRunLoop>();
  env.loop->MakeMain();
  env.app = std::make_unique<platform::ui::UiApplication>(env.argc, env.argv, *env.loop);
  return env.app->Ok();
}

platform::MainRunLoop& Loop() { return *Env().loop; }

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return qt_test::SpinUntil(done, timeout);
}

}  // namespace ui_test

// The thread sanitizer's suppressions for Qt and the libraries under it are
// in qt_tsan_suppressions.cpp, linked beside this file.
