// A real window manager (openbox) on the test's private X server, started
// once the server runs and stopped by the destructor. Its home, cache and
// configuration folders are a temporary folder of its own, removed with it,
// so the user's files are neither read nor written.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace controls_test {

class OpenboxSession {
 public:
  // Starts openbox on `display` and waits (at most ten seconds) until it
  // announces itself on the root window.
  explicit OpenboxSession(const char* display);
  ~OpenboxSession();
  OpenboxSession(const OpenboxSession&) = delete;
  OpenboxSession& operator=(const OpenboxSession&) = delete;
  bool Ok() const { return ok_; }

 private:
  int pid_ = 0;
  bool ok_ = false;
  std::string home_;
};

}  // namespace controls_test
