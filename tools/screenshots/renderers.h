// The windows the screenshots show, by name. Each entry builds one window
// in one state (empty, drawn, ...) as a top-level widget and says when it
// is ready to be grabbed (its pictures arrived and were painted).
//
// Adding a window is one line in the table of renderers.cpp:
//   {"meeting_main_empty", MeetingMainEmpty},
// with a function that builds it. A window whose texts come from the
// string table is listed once per language (InLanguage). The tool shows each under a real window
// manager, at each scale, and grabs what reached the X server.
//
// Threads: the GUI thread, with the UiApplication (and with it the main run
// loop) running.
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace screenshots {

struct Shot {
  std::unique_ptr<QWidget> window;
  // True once the window shows what it should (asked while Qt's events
  // run); null: ready once exposed.
  std::function<bool()> ready;
  // Whatever must outlive the window's last paint (a render feeding it).
  std::shared_ptr<void> keep;
  // True once the window may be shown (asked while Qt's events run); null:
  // at once. A window that gains an OpenGL child after it is shown is made
  // again by Qt, which costs the window manager a second round.
  std::function<bool()> before_show;
};

struct Renderer {
  const char* name;
  std::function<Shot()> build;
  // A window that fills its screen (full screen) is shown on a screen of
  // its own of this size (at scale 1, times the scale in pixels), under
  // the same kind of window manager, and its picture is that whole screen:
  // what a person sees, with no room for a frame the window should not
  // have. Empty: a window among the others, grabbed alone.
  QSize screen = {};
};

const std::vector<Renderer>& Renderers();

// `build` with the string table set to the language `code` ("en",
// "zh-Hans", "zh-Hant"), English again afterwards; a language the tables
// lack gives an empty shot.
std::function<Shot()> InLanguage(const char* code, std::function<Shot()> build);

}  // namespace screenshots
