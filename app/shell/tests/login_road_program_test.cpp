// The road before the meeting through the zorvex program, as a person
// takes it on a fresh home with the shipped configuration: the server
// settings sheet that opens on the first start is filled in (the loopback
// service's address and its front port), the account's name and password
// are typed into the login window, Return; the room list shows the demo
// rooms with their counts; a double click on a room starts it up and the
// meeting window opens. A wrong password gives the alert and leaves the
// form usable; a room with a password asks for it, refuses a wrong one and
// takes the right one. The program is driven with XTest under a private
// X server and read through its widget dump (ZORVEX_TEST_WIDGET_DUMP,
// SIGUSR1) and the pixels of its windows.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tests/program_fixture.h"
#include "app/shell/tests/program_home.h"
#include "app/shell/tests/program_run.h"
#include "tools/testing/process_harness.h"
#include "tools/testing/x_session.h"

namespace {

using shelltest::NowMs;
using shelltest::ProgramRun;

// Generous: sanitized programs on a loaded machine start and log in slowly.
constexpr int kStepMs = 90000;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int cx() const { return x + width / 2; }
  int cy() const { return y + height / 2; }
};

// One widget dump, read back: windows, controls, list rows and their
// further cells.
struct Dump {
  struct Window {
    uint64_t id = 0;
    std::string cls, name, title;
  };
  struct Control {
    uint64_t window = 0;
    std::string cls, name;
    Box box;
    std::string text;
  };
  struct Cell {
    uint64_t window = 0;
    int row = 0, column = 0;
    Box box;
    std::string text;
  };
  struct Entry {
    uint64_t window = 0;
    std::string menu;
    Box box;
    bool enabled = false, checked = false;
    std::string text;
  };
  std::vector<Window> windows;
  std::vector<Control> controls;
  std::vector<Cell> cells;  // column 0 from the R lines, the others from K
  std::vector<Entry> entries;  // of open menus and of windows' menu bars

  static Dump Parse(const std::string& text) {
    Dump dump;
    std::istringstream in(text);
    std::string line;
    std::map<uint64_t, int> rows_seen;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = shelltest::DumpFields(line);
      if (f.size() >= 5 && f[0] == "W") {
        dump.windows.push_back({std::stoull(f[1]), f[2], f[3], f[4]});
      } else if (f.size() >= 9 && f[0] == "C") {
        dump.controls.push_back({std::stoull(f[1]), f[2], f[3],
                                 Box{std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])}, f[8]});
      } else if (f.size() >= 8 && f[0] == "R") {
        const uint64_t window = std::stoull(f[1]);
        dump.cells.push_back({window, rows_seen[window]++, 0,
                              Box{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])}, f[7]});
      } else if (f.size() >= 10 && f[0] == "A") {
        dump.entries.push_back({std::stoull(f[1]), f[2],
                                Box{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])}, f[7] == "1",
                                f[8] == "1", f[9]});
      } else if (f.size() >= 10 && f[0] == "K") {
        dump.cells.push_back({std::stoull(f[1]), std::stoi(f[3]), std::stoi(f[4]),
                              Box{std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8])}, f[9]});
      }
    }
    return dump;
  }
  // The titles of the menus in the menu bar of the window named `name`.
  std::vector<std::string> MenuBarTitles(const std::string& name) const {
    std::vector<std::string> titles;
    const Window* w = WindowNamed(name);
    for (const Entry& e : entries)
      if (w != nullptr && e.window == w->id && e.menu == "mainMenuBar") titles.push_back(e.text);
    return titles;
  }
  const Window* WindowNamed(const std::string& name) const {
    for (const Window& w : windows)
      if (w.name == name) return &w;
    return nullptr;
  }
  const Window* WindowOfClass(const std::string& cls) const {
    for (const Window& w : windows)
      if (w.cls == cls) return &w;
    return nullptr;
  }
  // The `index`th visible control of class `cls` in `window`, in the
  // dump's order.
  const Control* Nth(uint64_t window, const std::string& cls, size_t index) const {
    for (const Control& c : controls)
      if (c.window == window && c.cls == cls && index-- == 0) return &c;
    return nullptr;
  }
  const Control* Named(uint64_t window, const std::string& name) const {
    for (const Control& c : controls)
      if (c.window == window && c.name == name) return &c;
    return nullptr;
  }
  std::vector<const Control*> OfClass(uint64_t window, const std::string& cls) const {
    std::vector<const Control*> out;
    for (const Control& c : controls)
      if (c.window == window && c.cls == cls) out.push_back(&c);
    return out;
  }
  const Cell* CellAt(uint64_t window, int row, int column) const {
    for (const Cell& c : cells)
      if (c.window == window && c.row == row && c.column == column) return &c;
    return nullptr;
  }
  // The row of `window`'s list whose first cell reads `text`; -1 when none.
  int RowOf(uint64_t window, const std::string& text) const {
    for (const Cell& c : cells)
      if (c.window == window && c.column == 0 && c.text == text) return c.row;
    return -1;
  }
  bool Holds(const std::string& list_window_name, const std::string& text) const {
    const Window* w = WindowNamed(list_window_name);
    return w != nullptr && RowOf(w->id, text) >= 0;
  }
};

// The English text of a key of the string table, read from the language
// file the program is built with.
std::string English(const std::string& key) {
  std::ifstream in(std::string(ZORVEX_SOURCE_DIR) + "/resources/lang/en.ts");
  std::stringstream s;
  s << in.rdbuf();
  const std::regex entry("<source>" + key + "</source>\\s*<translation[^>]*>([^<]*)</translation>");
  std::smatch m;
  const std::string text = s.str();
  return std::regex_search(text, m, entry) ? m[1].str() : std::string();
}

// The zorvex program on a fresh home (a first start), in English.
class Program : public shelltest::ProgramHome {
 public:
  explicit Program(const std::string& display) : ProgramHome(display, "zvlogin") {
    SetEnv("LANG", "en_US.UTF-8");
    SetEnv("LANGUAGE", "en");
    SetEnv("LC_ALL", "");
  }
  bool Start() { return ProgramHome::Start({}, kStepMs); }
  std::optional<Dump> Read() {
    std::optional<std::string> text = DumpText();
    if (!text) return std::nullopt;
    return Dump::Parse(*text);
  }
  std::optional<Dump> WaitUntil(const std::function<bool(const Dump&)>& done, int limit_ms = kStepMs) {
    return DumpUntil<Dump>(done, limit_ms, 500);
  }
};

int Distance(uint32_t a, uint32_t b) {
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
         std::abs(channel(a, 0) - channel(b, 0));
}

// Whether `box` of the picture holds drawn text: pixels along its middle
// band that stand out from the box's own background (its most common
// colour there).
bool HoldsText(const testing_x::RgbImage& image, const Box& box) {
  std::map<uint32_t, int> counts;
  std::vector<uint32_t> band;
  for (int y = box.y + box.height / 4; y < box.y + box.height * 3 / 4; ++y) {
    for (int x = box.x + 2; x < box.x + box.width - 2; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      band.push_back(image.at(x, y));
      ++counts[band.back()];
    }
  }
  if (band.empty()) return false;
  uint32_t background = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, background = colour;
  int standing_out = 0;
  for (uint32_t p : band)
    if (Distance(p, background) > 150) ++standing_out;
  return standing_out >= 4;
}

class LoginRoadProgramTest : public shelltest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartService());
  }
  void StartService() {
    std::vector<std::string> args = {"--login-update", LoginUpdateMode()};
    const std::vector<std::string> more = MoreServiceArgs();
    args.insert(args.end(), more.begin(), more.end());
    front_port_ = shelltest::StartMeetingService(server_, args);
    ASSERT_NE(front_port_, 0) << server_.output();
  }
  // How the service answers the update check at its login address.
  virtual const char* LoginUpdateMode() const { return "current"; }
  virtual std::vector<std::string> MoreServiceArgs() const { return {}; }
  void TearDown() override { server_.Stop(); }

  testing_x::XClient& X() { return session_->client(); }
  bool Key(const char* keys) {
    const std::string command = std::string("DISPLAY=") + session_->display_name() + " xdotool key " + keys;
    return std::system(command.c_str()) == 0;
  }
  bool DoubleClick(uint64_t window, int x, int y) {
    const std::string command = std::string("DISPLAY=") + session_->display_name() + " xdotool mousemove --window " +
                                std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) +
                                " click --repeat 2 --delay 80 1";
    return std::system(command.c_str()) == 0;
  }
  // Clicks into the `index`th line edit of `window`, replaces what it holds
  // with `text`, and reads back that it took it (a click that came before
  // the window could take it is given again).
  void Fill(Program& p, uint64_t window, size_t index, const std::string& text) {
    std::string held;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<Dump> dump = p.Read();
      ASSERT_TRUE(dump) << p.Tail();
      const Dump::Control* edit = dump->Nth(window, "QLineEdit", index);
      ASSERT_NE(edit, nullptr) << "no line edit " << index;
      ASSERT_TRUE(X().Click(window, edit->box.cx(), edit->box.cy()));
      ASSERT_TRUE(Key("ctrl+a"));
      ASSERT_TRUE(X().Type(text));
      if (p.WaitUntil(
              [&](const Dump& d) {
                const Dump::Control* e = d.Nth(window, "QLineEdit", index);
                held = e ? e->text : "";
                return held == text;
              },
              5000)) {
        return;
      }
    }
    FAIL() << "line edit " << index << " holds \"" << held << "\", not \"" << text << "\"\n" << p.Tail();
  }

  // The first start: the server settings sheet is open over the login
  // window; the loopback service's address and front port go into it.
  void SetTheServer(Program& p) {
    std::optional<Dump> dump = p.WaitUntil([](const Dump& d) { return d.WindowNamed("wnd_SetLogin") != nullptr; });
    ASSERT_TRUE(dump) << "no server settings sheet on the first start\n" << p.Tail();
    const uint64_t sheet = dump->WindowNamed("wnd_SetLogin")->id;
    ASSERT_TRUE(X().WaitFocused(sheet, 10000));
    ASSERT_NO_FATAL_FAILURE(Fill(p, sheet, 0, "127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(Fill(p, sheet, 1, std::to_string(front_port_)));
    const std::vector<const Dump::Control*> buttons = dump->OfClass(sheet, "QPushButton");
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(X().Click(sheet, buttons.back()->box.cx(), buttons.back()->box.cy()));  // Save
    ASSERT_TRUE(p.WaitUntil([](const Dump& d) { return d.WindowNamed("wnd_SetLogin") == nullptr; }))
        << "the sheet stayed\n" << p.Tail();
  }
  // Types the account into the login window and presses Return.
  void TypeAccount(Program& p, const std::string& user, const std::string& password) {
    std::optional<Dump> dump = p.WaitUntil([](const Dump& d) {
      return d.WindowNamed("DVNZVWndLogin") != nullptr && d.WindowNamed("wnd_SetLogin") == nullptr &&
             d.WindowOfClass("QMessageBox") == nullptr;
    });
    ASSERT_TRUE(dump) << p.Tail();
    const uint64_t login = dump->WindowNamed("DVNZVWndLogin")->id;
    ASSERT_NO_FATAL_FAILURE(Fill(p, login, 0, user));
    ASSERT_NO_FATAL_FAILURE(Fill(p, login, 1, password));
    ASSERT_TRUE(Key("Return"));
  }
  std::optional<Dump> WaitForRooms(Program& p) {
    return p.WaitUntil([](const Dump& d) {
      return d.Holds("DVNZVWndSelectRoom", "Lobby") && d.Holds("DVNZVWndSelectRoom", "Board room");
    });
  }
  void EnterRoom(Program& p, const Dump& dump, const std::string& name) {
    const uint64_t list = dump.WindowNamed("DVNZVWndSelectRoom")->id;
    const int row = dump.RowOf(list, name);
    ASSERT_GE(row, 0);
    const Dump::Cell* cell = dump.CellAt(list, row, 0);
    ASSERT_TRUE(DoubleClick(list, cell->box.cx(), cell->box.cy())) << p.Tail();
  }

  toolstest::ChildProcess server_;
  uint16_t front_port_ = 0;
};

// The six menus a menu bar shows, in English.
const std::vector<std::string> kMenuTitles = {"Zorvex", "Meeting", "Share", "Layout", "Window", "Help"};

bool InMeetingAs(const Dump& d, const std::string& nick) {
  return d.WindowNamed("DVNZVWndMainFrame") != nullptr && d.Holds("DVNZVWndMainFrame", nick);
}

TEST_F(LoginRoadProgramTest, TypedAccountLoginListsTheRoomsWithTheirCountsAndADoubleClickEntersTheMeeting) {
  Program alice(session_->display_name());
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  std::optional<Dump> dump = WaitForRooms(alice);
  ASSERT_TRUE(dump) << "no room list after the typed login\n" << alice.Tail();
  EXPECT_EQ(dump->WindowNamed("DVNZVWndLogin"), nullptr) << "the login window steps aside";
  EXPECT_EQ(dump->MenuBarTitles("DVNZVWndSelectRoom"), kMenuTitles) << "the room list shows no menu bar";
  // The service's update role answered the check at the login address.
  EXPECT_TRUE(server_.WaitFor("update: request at a session address", 1000)) << server_.output();

  // The rows with their counts, people present over the room's limit.
  const uint64_t list = dump->WindowNamed("DVNZVWndSelectRoom")->id;
  struct Expected {
    const char* name;
    const char* count;
  };
  const std::vector<Expected> expected = {{"Lobby", "0/50"}, {"Board room", "0/8"}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const int row = dump->RowOf(list, e.name);
    ASSERT_GE(row, 0);
    const Dump::Cell* count = dump->CellAt(list, row, 1);
    ASSERT_NE(count, nullptr) << "no count column";
    EXPECT_EQ(count->text, e.count);
  }
  // As painted: each name and each count is drawn in its cell, and the
  // first row (selected) stands out from the second.
  auto allDrawn = [&](const testing_x::RgbImage& image) {
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column) {
        const Dump::Cell* cell = dump->CellAt(list, row, column);
        if (cell == nullptr || !HoldsText(image, cell->box)) return false;
      }
    return true;
  };
  // The window may be shown a moment before it is painted: grabbed again
  // as the program goes on, within a bound.
  std::optional<testing_x::RgbImage> picture;
  for (const int64_t end = NowMs() + 20000; NowMs() < end; alice.run().WaitForOutput(200)) {
    picture = X().Grab(list);
    if (picture && allDrawn(*picture)) break;
  }
  ASSERT_TRUE(picture);
  EXPECT_TRUE(allDrawn(*picture)) << "a name or a count is not drawn in its cell";
  const Dump::Cell* first = dump->CellAt(list, 0, 0);
  const Dump::Cell* second = dump->CellAt(list, 1, 0);
  EXPECT_GT(Distance(picture->at(first->box.x + 2, first->box.cy()), picture->at(second->box.x + 2, second->box.cy())),
            60)
      << "the selected first row looks like the second";

  // Room 101: the start-up window, then the meeting window with alice in
  // its participant list.
  ASSERT_NO_FATAL_FAILURE(EnterRoom(alice, *dump, "Lobby"));
  dump = alice.WaitUntil([](const Dump& d) { return InMeetingAs(d, "Alice"); });
  ASSERT_TRUE(dump) << "the meeting window did not open\n" << alice.Tail();
  EXPECT_EQ(dump->WindowNamed("DVNZVWndSelectRoom"), nullptr);
  EXPECT_EQ(dump->WindowNamed("DVNZVWndStartupRoom"), nullptr);
  EXPECT_EQ(dump->MenuBarTitles("DVNZVWndMainFrame"), kMenuTitles) << "the meeting window shows no menu bar";

  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

// What a person gave the program is there on its next start: the server
// and port of the settings sheet, and the account's name, read back from
// the login window and its sheet of a second start with the same folders.
// The second start asks for nothing (no sheet opens by itself).
TEST_F(LoginRoadProgramTest, TheNextStartShowsTheServerPortAndUserNameOfTheLastLogin) {
  Program alice(session_->display_name());
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  ASSERT_TRUE(WaitForRooms(alice)) << "no room list after the login\n" << alice.Tail();
  // The login is saved once the rooms show; the program is stopped only
  // when the user's file holds it.
  const std::string file = alice.root() + "/data/configData.xml";
  auto saved = [&] {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find("alice") != std::string::npos;
  };
  for (const int64_t end = NowMs() + kStepMs; !saved() && NowMs() < end;) alice.run().WaitForOutput(200);
  ASSERT_TRUE(saved()) << "the login was not saved\n" << alice.Tail();
  alice.run().Signal(SIGTERM);
  ASSERT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();

  ASSERT_TRUE(alice.Start()) << alice.Tail();
  std::optional<Dump> dump = alice.WaitUntil([](const Dump& d) {
    const Dump::Window* login = d.WindowNamed("DVNZVWndLogin");
    return login != nullptr && d.Nth(login->id, "QLineEdit", 0) != nullptr;
  });
  ASSERT_TRUE(dump) << "no login window on the second start\n" << alice.Tail();
  EXPECT_EQ(dump->WindowNamed("wnd_SetLogin"), nullptr) << "the second start asked for the server again";
  const uint64_t login = dump->WindowNamed("DVNZVWndLogin")->id;
  EXPECT_EQ(dump->Nth(login, "QLineEdit", 0)->text, "alice");

  // The sheet, opened by hand, shows the server and the port. The button
  // is looked up again before each click: the window may still be settling
  // its layout, and a click that came before the window could take it is
  // given again.
  const std::string network = English("loginWnd_btn_NetSet");
  ASSERT_FALSE(network.empty());
  ASSERT_TRUE(X().WaitFocused(login, 10000));
  auto sheetOpen = [](const Dump& d) { return d.WindowNamed("wnd_SetLogin") != nullptr; };
  dump.reset();
  for (int attempt = 0; attempt < 3 && !dump; ++attempt) {
    std::optional<Dump> now = alice.Read();
    ASSERT_TRUE(now) << alice.Tail();
    const Dump::Control* button = nullptr;
    for (const Dump::Control* c : now->OfClass(login, "QPushButton"))
      if (c->text == network) button = c;
    ASSERT_NE(button, nullptr) << "no " << network << " button";
    ASSERT_TRUE(X().Click(login, button->box.cx(), button->box.cy()));
    dump = alice.WaitUntil(sheetOpen, 10000);
  }
  ASSERT_TRUE(dump) << "the sheet did not open\n" << alice.Tail();
  const uint64_t sheet = dump->WindowNamed("wnd_SetLogin")->id;
  const Dump::Control* address = dump->Nth(sheet, "QLineEdit", 0);
  const Dump::Control* port = dump->Nth(sheet, "QLineEdit", 1);
  ASSERT_NE(address, nullptr);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(address->text, "127.0.0.1");
  EXPECT_EQ(port->text, std::to_string(front_port_));
  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

// The alert window of the program and its informative text, when one shows.
const Dump::Control* AlertText(const Dump& d) {
  const Dump::Window* alert = d.WindowOfClass("QMessageBox");
  return alert ? d.Named(alert->id, "qt_msgbox_informativelabel") : nullptr;
}

TEST_F(LoginRoadProgramTest, AWrongPasswordShowsTheAlertAndTheFormStaysUsable) {
  const std::string refused = English("Protocol_Error_8193");
  ASSERT_FALSE(refused.empty());
  Program alice(session_->display_name());
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "wrong-pw"));
  std::optional<Dump> dump = alice.WaitUntil([](const Dump& d) { return AlertText(d) != nullptr; });
  ASSERT_TRUE(dump) << "no alert\n" << alice.Tail();
  EXPECT_EQ(AlertText(*dump)->text, refused);
  // The login window stays with its form (not the loading view); no room
  // list.
  const Dump::Window* login = dump->WindowNamed("DVNZVWndLogin");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(dump->OfClass(login->id, "QLineEdit").size(), 2u) << "the name and password fields are back";
  EXPECT_EQ(dump->MenuBarTitles("DVNZVWndLogin"), kMenuTitles) << "the login window shows no menu bar";
  EXPECT_EQ(dump->WindowNamed("DVNZVWndSelectRoom"), nullptr);
  // As painted: the alert's text is drawn.
  const uint64_t alert = dump->WindowOfClass("QMessageBox")->id;
  const Box text = AlertText(*dump)->box;
  std::optional<testing_x::RgbImage> picture;
  for (const int64_t end = NowMs() + 20000; NowMs() < end; alice.run().WaitForOutput(200)) {
    picture = X().Grab(alert);
    if (picture && HoldsText(*picture, text)) break;
  }
  ASSERT_TRUE(picture);
  EXPECT_TRUE(HoldsText(*picture, text)) << "the alert's message is not drawn";

  // Return closes the alert; the right password then logs in.
  ASSERT_TRUE(X().WaitFocused(alert, 10000));
  ASSERT_TRUE(Key("Return"));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  ASSERT_TRUE(WaitForRooms(alice)) << "the form was not usable again\n" << alice.Tail();
  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

TEST_F(LoginRoadProgramTest, ARoomWithAPasswordAsksRefusesAWrongOneAndTakesTheRightOne) {
  const std::string hint = English("startupMeetingRoomWnd_lab_Msg");
  const std::string wrong = English("Protocol_Error_8453");
  ASSERT_FALSE(hint.empty());
  ASSERT_FALSE(wrong.empty());
  Program alice(session_->display_name());
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  std::optional<Dump> dump = WaitForRooms(alice);
  ASSERT_TRUE(dump) << alice.Tail();

  // Types `password` into the password sheet of room 102 and sends it.
  auto answerSheet = [&](const std::string& password) {
    std::optional<Dump> asked =
        alice.WaitUntil([](const Dump& d) { return d.WindowNamed("wnd_NeedPsd") != nullptr; });
    ASSERT_TRUE(asked) << "no password sheet\n" << alice.Tail();
    const uint64_t sheet = asked->WindowNamed("wnd_NeedPsd")->id;
    EXPECT_EQ(asked->MenuBarTitles("DVNZVWndStartupRoom"), kMenuTitles) << "the start-up window shows no menu bar";
    for (const Dump::Control* label : asked->OfClass(sheet, "QLabel"))
      EXPECT_NE(label->text, hint) << "a first prompt of a start-up shows no hint";
    ASSERT_TRUE(X().WaitFocused(sheet, 10000));
    ASSERT_NO_FATAL_FAILURE(Fill(alice, sheet, 0, password));
    ASSERT_TRUE(Key("Return"));
  };

  ASSERT_NO_FATAL_FAILURE(EnterRoom(alice, *dump, "Board room"));
  ASSERT_NO_FATAL_FAILURE(answerSheet("not-it"));
  dump = alice.WaitUntil([](const Dump& d) { return AlertText(d) != nullptr; });
  ASSERT_TRUE(dump) << "no alert for the wrong room password\n" << alice.Tail();
  EXPECT_EQ(AlertText(*dump)->text, wrong);
  EXPECT_TRUE(server_.WaitFor("wrong room password", 10000)) << "the service saw the attempt\n" << server_.output();
  // Confirming it goes back, through a new login, to the room list.
  ASSERT_TRUE(X().WaitFocused(dump->WindowOfClass("QMessageBox")->id, 10000));
  ASSERT_TRUE(Key("Return"));
  dump = alice.WaitUntil([](const Dump& d) {
    return AlertText(d) == nullptr && d.Holds("DVNZVWndSelectRoom", "Board room");
  });
  ASSERT_TRUE(dump) << "not back at the room list\n" << alice.Tail();

  ASSERT_NO_FATAL_FAILURE(EnterRoom(alice, *dump, "Board room"));
  ASSERT_NO_FATAL_FAILURE(answerSheet("board-pw"));
  dump = alice.WaitUntil([](const Dump& d) { return InMeetingAs(d, "Alice"); });
  ASSERT_TRUE(dump) << "the right password did not enter the room\n" << alice.Tail();

  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

// A service that takes the update check at the login address and never
// answers it: the check gives up after its own bound and the login ends in
// the alert for a server that cannot be reached, with the form usable.
class SilentUpdateRoadTest : public LoginRoadProgramTest {
 protected:
  const char* LoginUpdateMode() const override { return "silent"; }
};

TEST_F(SilentUpdateRoadTest, AnUnansweredUpdateCheckEndsInTheAlertWithinItsBound) {
  const std::string unreachable = English("Custom_Error_2");
  ASSERT_FALSE(unreachable.empty());
  Program alice(session_->display_name());
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  const int64_t typed = NowMs();
  std::optional<Dump> dump = alice.WaitUntil([](const Dump& d) { return AlertText(d) != nullptr; });
  ASSERT_TRUE(dump) << "the login waits on\n" << alice.Tail();
  // The entrance's 3 s and the check's 5 s for an answer, with room for a
  // sanitized program on a loaded machine; never the test's whole limit.
  EXPECT_LT(NowMs() - typed, 45000);
  EXPECT_TRUE(server_.WaitFor("update: request at a session address", 1000)) << server_.output();
  EXPECT_EQ(AlertText(*dump)->text, unreachable);
  const Dump::Window* login = dump->WindowNamed("DVNZVWndLogin");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(dump->OfClass(login->id, "QLineEdit").size(), 2u) << "the form is back";
  EXPECT_EQ(dump->WindowNamed("DVNZVWndSelectRoom"), nullptr);
  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

// A public platform: the entrance names the service's configuration
// center and the platform type "public", and the program looks up the
// platform's server addresses there before the account logs in. The
// shipped product file names no entrance application, so the program gets
// its resources with a product file that does (the rest linked as they
// are).
class PublicPlatformRoadTest : public LoginRoadProgramTest {
 protected:
  std::vector<std::string> MoreServiceArgs() const override {
    return {"--config-center", std::to_string(toolstest::FreeTcpPort()), "--platform-type", "public",
            "--config-center-mode", center_mode_};
  }
  // The program with the resources as they are, but a product file that
  // names the entrance server's application.
  void UseEntrance(Program& p) {
    const std::filesystem::path from = std::filesystem::path(ZORVEX_SOURCE_DIR) / "resources";
    const std::filesystem::path to = std::filesystem::path(p.root()) / "resources";
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      if (entry.path().filename() != "config.xml")
        std::filesystem::create_directory_symlink(entry.path(), to / entry.path().filename());
    }
    std::ifstream in(from / "config.xml");
    std::stringstream product;
    product << in.rdbuf();
    std::string text = product.str();
    const size_t end = text.rfind("</root>");
    ASSERT_NE(end, std::string::npos);
    text.insert(end, "  <EntranceSrvAppID>22</EntranceSrvAppID>\n");
    std::ofstream(to / "config.xml") << text;
    p.SetEnv("ZORVEX_RESOURCE_DIR", to.string());
  }
  std::string center_mode_ = "good";
};

TEST_F(PublicPlatformRoadTest, ATypedLoginLooksUpTheServersAtTheServicesConfigCenterAndListsTheRooms) {
  Program alice(session_->display_name());
  ASSERT_NO_FATAL_FAILURE(UseEntrance(alice));
  ASSERT_TRUE(alice.Start()) << alice.Tail();
  ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
  ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
  std::optional<Dump> dump = WaitForRooms(alice);
  ASSERT_TRUE(dump) << "no room list after the public login\n" << alice.Tail() << "\n" << server_.output();
  EXPECT_TRUE(alice.run().WaitFor("login type = public", 1000)) << "the entrance did not name the public platform";
  EXPECT_TRUE(server_.WaitFor("config center: POST /conf/v2/servers/addresses", 1000)) << server_.output();
  // Into room 101: the start-up window asks the one address the center
  // handed out, the update information ("nothing newer"), and the meeting
  // window opens.
  ASSERT_NO_FATAL_FAILURE(EnterRoom(alice, *dump, "Lobby"));
  dump = alice.WaitUntil([](const Dump& d) { return InMeetingAs(d, "Alice"); });
  ASSERT_TRUE(dump) << "the meeting window did not open\n" << alice.Tail();
  EXPECT_TRUE(server_.WaitFor("config center: POST /conf/v2/clients/update", 1000)) << server_.output();
  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
}

// A configuration center that answers the lookup with nothing usable (a
// body that breaks off, an empty list, or no answer at all): the login
// ends in the alert that the server addresses could not be had, within a
// bound, and the form is usable again.
TEST_F(PublicPlatformRoadTest, AnUnusableLookupAnswerEndsInTheAlertWithTheFormBack) {
  const std::string failed = English("GetServerAddressFailed");
  ASSERT_FALSE(failed.empty());
  for (const char* mode : {"malformed", "empty", "silent"}) {
    SCOPED_TRACE(mode);
    server_.Stop();
    center_mode_ = mode;
    ASSERT_NO_FATAL_FAILURE(StartService());
    Program alice(session_->display_name());
    ASSERT_NO_FATAL_FAILURE(UseEntrance(alice));
    ASSERT_TRUE(alice.Start()) << alice.Tail();
    ASSERT_NO_FATAL_FAILURE(SetTheServer(alice));
    ASSERT_NO_FATAL_FAILURE(TypeAccount(alice, "alice", "alice-pw"));
    const int64_t typed = NowMs();
    std::optional<Dump> dump = alice.WaitUntil([](const Dump& d) { return AlertText(d) != nullptr; });
    ASSERT_TRUE(dump) << "the login waits on\n" << alice.Tail();
    // The lookup's 3 s for an answer, with room for a sanitized program on
    // a loaded machine; never the test's whole limit.
    EXPECT_LT(NowMs() - typed, 45000);
    EXPECT_TRUE(server_.WaitFor("config center: POST /conf/v2/servers/addresses", 1000))
        << server_.output();
    EXPECT_EQ(AlertText(*dump)->text, failed);
    const Dump::Window* login = dump->WindowNamed("DVNZVWndLogin");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(dump->OfClass(login->id, "QLineEdit").size(), 2u) << "the form is back";
    EXPECT_EQ(dump->WindowNamed("DVNZVWndSelectRoom"), nullptr);
    alice.run().Signal(SIGTERM);
    EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
  }
}

}  // namespace
