// Real windows for tests and screenshots: a private X server (Xvfb
// -noreset) with a real window manager (openbox) on it, and a client that
// finds top-level windows by title, clicks and types into them with XTest,
// reads their pixels and writes them to PNG files.
//
//   testing_x::XSession session;             // Xvfb + openbox, or !Ok()
//   if (!session.Ok()) GTEST_SKIP() << session.error();
//   setenv("DISPLAY", session.display_name(), 1);
//   ... show a Qt window titled "probe" ...
//   testing_x::XClient& x = session.client();
//   uint64_t w = x.FindWindow("probe", 10000);   // 0: not there in time
//   x.MoveTo(w, 20, 10);  x.Click(w, 20, 10);  x.Type("hello");
//   x.GrabPng(w, "/path/shot.png");  x.Pixel(w, 5, 5);  // 0xRRGGBB
//
// XClient also works alone on any display (a program whose display a
// session in another process started): XClient client(":7").
//
// The session's destructor stops the window manager and the server
// (SIGTERM, then SIGKILL after a bounded wait) and removes everything they
// leave: the server's socket and lock in /tmp and the window manager's
// private home. Every wait has a deadline and blocks on the awaited event
// (an X event on the connection, the child's exit on its pidfd).
//
// Input goes through XTest as a person's would: to the pointer's window
// and the focused window, after the window manager had its say. Typing
// sends each character as its key (with Shift where the keyboard map asks
// for it); a character the map lacks is bound to a spare key code first.
//
// Threads: XClients from one thread at a time (Xlib's error handler, which
// they set around their requests, is the process's); the session from the
// thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_x {

class XvfbServer;

// A window's place (root coordinates of its top-left pixel) and size.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A picture read from the display: 0xRRGGBB per pixel, rows top first.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Writes `image` as an 8-bit RGB PNG file. False (and no file) when the
// image is empty or the file cannot be written.
bool WritePng(const RgbImage& image, const std::string& path);

class XClient {
 public:
  // Opens its own connection to `display` (":n"); Ok() tells whether it did.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Ok() const;

  // The id of the top-level client window whose _NET_WM_NAME (or else
  // WM_NAME) is exactly `title`, once it is mapped and viewable; 0 when
  // none was within `limit_ms`.
  uint64_t FindWindow(const std::string& title, int limit_ms = 10000);
  // The window's place on the screen and size; nothing for an unknown one.
  std::optional<WindowRect> Rect(uint64_t window);
  // Waits until `window` holds the input focus (the window manager gives
  // it to a new window, or after a click); false when not within the limit.
  bool WaitFocused(uint64_t window, int limit_ms = 5000);
  // Waits until the window manager has handled every request sent to it
  // before this call (it answers a frame-extents request of a probe window
  // of ours, and handles its requests in order). A test that stopped the
  // window manager uses it after resuming it, so that requests queued
  // meanwhile are not taken for answers to later ones. False when no answer
  // came within the limit.
  bool WaitWindowManager(int limit_ms = 10000);
  // The windows the window manager manages, bottom to top as it stacks
  // them (its _NET_CLIENT_LIST_STACKING); empty when it publishes none.
  std::vector<uint64_t> StackingOrder();
  // What the server holds now, for a test's failure message: every titled
  // window down to the window manager's frames, with its map state and
  // whether the window manager manages it (WM_STATE), one per line.
  std::string DescribeWindows();

  // Moves the pointer to (x, y) of `window` without pressing a button (a
  // hover). False, and the pointer stays, when the window is unknown or the
  // point lies outside it.
  bool MoveTo(uint64_t window, int x, int y);
  // Moves the pointer off `window` when it is over it, to a corner of the
  // screen the window leaves free (a window mapped under the pointer shows
  // a hover). True when the pointer was over the window and now is not.
  bool MovePointerOff(uint64_t window);
  // Moves the pointer to (x, y) of `window` and presses and releases
  // `button` there. False when the window is unknown or the point lies
  // outside it.
  bool Click(uint64_t window, int x, int y, int button = 1);
  // Types `text` (UTF-8) into the focused window, key by key. False for
  // text that is not valid UTF-8 or a character no key could be bound to.
  bool Type(const std::string& text);

  // The window's pixels (0: the whole screen); nothing when it cannot be
  // read (unknown, unmapped or off screen).
  std::optional<RgbImage> Grab(uint64_t window);
  // One pixel of the window as 0xRRGGBB.
  std::optional<uint32_t> Pixel(uint64_t window, int x, int y);
  // Grab + WritePng.
  bool GrabPng(uint64_t window, const std::string& path);

  struct Impl;

 private:
  friend class XSession;
  std::unique_ptr<Impl> impl_;
};

class XSession {
 public:
  struct Options {
    int width = 1280;
    int height = 1024;
    // How long the server and the window manager get to come up.
    int start_limit_ms = 10000;
  };

  XSession();
  explicit XSession(const Options& options);
  // Stops the window manager, then the server; removes what they left.
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The server runs and the window manager owns its screen.
  bool Ok() const { return error_.empty(); }
  // Why not Ok().
  const std::string& error() const { return error_; }
  // ":n"
  const char* display_name() const { return display_.c_str(); }
  int display_number() const;
  // The session's own client (valid while Ok()).
  XClient& client() { return *client_; }
  // The window manager's process, and the session's private folder (the
  // window manager's home; removed with the session, so also a place for
  // other short-lived files of the session's programs).
  int window_manager_pid() const { return wm_pid_; }
  const std::string& window_manager_home() const { return wm_home_; }
  // For a test whose window never showed: whether the window manager still
  // runs (or how it ended), the end of what it printed, and the client's
  // DescribeWindows().
  std::string Describe();

 private:
  void Start(const Options& options);
  void StopWindowManager();

  std::unique_ptr<XvfbServer> xvfb_;
  std::string display_;
  int wm_pid_ = -1;
  std::string wm_home_;
  std::unique_ptr<XClient> client_;
  std::string error_;
};

}  // namespace testing_x
