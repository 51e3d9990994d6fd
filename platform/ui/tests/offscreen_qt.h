// One QApplication on Qt's offscreen platform per test program, made on
// first use and destroyed when the program's tests end (before the static
// destructors, which would otherwise run after Qt's own globals are gone).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qt_test {

struct OffscreenQt {
  int argc = 1;
  char arg0[32] = {};
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QApplication> app;
};

inline OffscreenQt& OffscreenEnv() {
  static OffscreenQt env;
  return env;
}

class OffscreenQtTearDown : public ::testing::Environment {
 public:
  void TearDown() override { OffscreenEnv().app.reset(); }
};
inline ::testing::Environment* const kOffscreenQtTearDown =
    ::testing::AddGlobalTestEnvironment(new OffscreenQtTearDown);

// Makes the application (`name` as its argv[0]) unless it exists; true when
// this call made it.
inline bool StartOffscreenQt(const char* name) {
  OffscreenQt& env = OffscreenEnv();
  if (env.app) return false;
  std::strncpy(env.arg0, name, sizeof env.arg0 - 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  env.app = std::make_unique<QApplication>(env.argc, env.argv);
  return true;
}

}  // namespace qt_test
