// The zorvex program end to end, as people use it, against the loopback
// meeting service: a launch link that logs straight into a room and a
// leave through the quit sheet; a later start handing its link to the
// running one; two people (two programs, each with its own home) in one
// room under one X server, each seeing the other in the participant list
// and reading the other's chat line. The programs are driven with XTest
// and read through their widget dump (ZORVEX_TEST_WIDGET_DUMP, SIGUSR1).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// One widget dump, read back.
struct WidgetDump {
  struct Window {
    uint64_t id = 0;
    std::string cls, name, title;
  };
  struct Control {
    uint64_t window = 0;
    std::string cls, name;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
  };
  struct Row {
    uint64_t window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
  };
  struct Entry {  // of an open menu or of a window's menu bar
    uint64_t window = 0;
    std::string menu;
    int x = 0, y = 0, width = 0, height = 0;
    bool enabled = false, checked = false;
    std::string text;
  };
  std::vector<Window> windows;
  std::vector<Control> controls;
  std::map<std::string, std::vector<Row>> rows;  // by list name
  std::vector<Entry> entries;

  static WidgetDump Parse(const std::string& text) {
    WidgetDump dump;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = shelltest::DumpFields(line);
      if (f.size() >= 5 && f[0] == "W") {
        dump.windows.push_back({std::stoull(f[1]), f[2], f[3], f[4]});
      } else if (f.size() >= 9 && f[0] == "C") {
        dump.controls.push_back(
            {std::stoull(f[1]), f[2], f[3], std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), f[8]});
      } else if (f.size() >= 10 && f[0] == "A") {
        dump.entries.push_back({std::stoull(f[1]), f[2], std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                                std::stoi(f[6]), f[7] == "1", f[8] == "1", f[9]});
      } else if (f.size() >= 8 && f[0] == "R") {
        dump.rows[f[2]].push_back(
            {std::stoull(f[1]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), f[7]});
      }
    }
    return dump;
  }
  const Window* WindowNamed(const std::string& name) const {
    for (const Window& w : windows)
      if (w.name == name) return &w;
    return nullptr;
  }
  const Control* ControlNamed(uint64_t window, const std::string& name) const {
    for (const Control& c : controls)
      if (c.window == window && c.name == name) return &c;
    return nullptr;
  }
  // The entry reading `text` of the menu (or menu bar) named `menu`.
  const Entry* EntryOf(const std::string& menu, const std::string& text) const {
    for (const Entry& e : entries)
      if (e.menu == menu && e.text == text) return &e;
    return nullptr;
  }
  const Row* RowHolding(const std::string& list, const std::string& text) const {
    auto it = rows.find(list);
    if (it == rows.end()) return nullptr;
    for (const Row& row : it->second)
      if (row.text.find(text) != std::string::npos) return &row;
    return nullptr;
  }
  bool RowsHold(const std::string& list, const std::string& text) const { return RowHolding(list, text) != nullptr; }
};

// One person's zorvex (so two of them are two instances).
class Person : public shelltest::ProgramHome {
 public:
  explicit Person(const std::string& display) : ProgramHome(display, "zvroad") {}
  bool Start(const std::vector<std::string>& args) { return ProgramHome::Start(args, kStepMs); }
  std::optional<WidgetDump> Dump() {
    std::optional<std::string> text = DumpText();
    if (!text) return std::nullopt;
    return WidgetDump::Parse(*text);
  }
  std::optional<WidgetDump> WaitUntil(const std::function<bool(const WidgetDump&)>& done, int limit_ms = kStepMs) {
    return DumpUntil<WidgetDump>(done, limit_ms, 1000);
  }
};

bool InMeeting(const WidgetDump& d) { return d.WindowNamed("DVNZVWndMainFrame") != nullptr; }

// True when the process maps a file whose name begins with `name` (the
// maps show a library's real file, e.g. libavcodec.so.59.37.100).
bool Maps(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("/" + name) != std::string::npos) return true;
  }
  return false;
}

// The figures of the program's "meeting window painted N ms after the room
// login succeeded" lines so far, one per line.
std::vector<long long> MeetingPaintFigures(const std::string& output) {
  static const std::string kLine = "zorvex: meeting window painted ";
  std::vector<long long> out;
  for (size_t at = output.find(kLine); at != std::string::npos; at = output.find(kLine, at + 1)) {
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) break;  // the line is not all in yet
    const std::string line = output.substr(at, end - at);
    if (line.find(" ms after the room login succeeded") == std::string::npos) continue;
    out.push_back(std::atoll(line.c_str() + kLine.size()));
  }
  return out;
}

// Waits until the program has printed `count` such lines (reading its
// output meanwhile); their figures.
std::vector<long long> WaitForMeetingPaints(ProgramRun& run, size_t count, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  while (MeetingPaintFigures(run.output()).size() < count && NowMs() < end) {
    run.WaitForOutput(static_cast<int>(std::max<int64_t>(1, end - NowMs())));
  }
  return MeetingPaintFigures(run.output());
}

class MeetingRoadTest : public shelltest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    front_port_ = shelltest::StartMeetingService(server_);
    ASSERT_NE(front_port_, 0)
        << server_.output();
  }
  void TearDown() override { server_.Stop(); }

  // A link of the client's own scheme that logs `user` into room 101 at
  // the loopback service.
  std::string Link(const std::string& user) const {
    return "zorvex://userType(1)userName(" + user + ")userPwd(" + user + "-pw)roomID(101)svrAddress(127.0.0.1)svrPort(" +
           std::to_string(front_port_) + ")";
  }
  // A later start hands alice's link to her running program and ends with
  // status 0; the running one enters room 101 with it. Whether she shows in
  // the meeting window's list.
  bool HandOverAlicesLink(Person& alice) {
    ProgramRun second;
    if (!alice.StartAnother(&second, {Link("alice")})) return false;
    EXPECT_EQ(second.WaitExit(kStepMs), 0) << second.output();
    return alice
        .WaitUntil([](const WidgetDump& d) { return InMeeting(d) && d.RowsHold("table_AllUser", "Alice"); })
        .has_value();
  }
  // Opens the meeting window's Layout menu with a click on its title;
  // the open menu's dump, once `entry` shows in it (by `ready`).
  std::optional<WidgetDump> OpenLayoutMenu(Person& p, const std::function<bool(const WidgetDump::Entry&)>& ready) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<WidgetDump> d = p.Dump();
      if (!d || !InMeeting(*d)) return std::nullopt;
      const uint64_t window = d->WindowNamed("DVNZVWndMainFrame")->id;
      const WidgetDump::Entry* title = d->EntryOf("mainMenuBar", "Layout");
      if (title == nullptr || title->window != window) return std::nullopt;
      if (!Activate(window) || !X().Click(window, title->x + title->width / 2, title->y + title->height / 2)) {
        continue;
      }
      // A click that landed before the window took it leaves the menu shut:
      // then it is clicked again.
      std::optional<WidgetDump> open = p.WaitUntil(
          [&](const WidgetDump& o) {
            const WidgetDump::Entry* e = o.EntryOf("mainMenu_Layout", "4 Screens");
            return e != nullptr && ready(*e);
          },
          15000);
      if (open) return open;
      Key("Escape");
    }
    return std::nullopt;
  }
  void ChooseFourScreensFromTheMenuBar(Person& alice) {
    std::optional<WidgetDump> open = OpenLayoutMenu(alice, [](const WidgetDump::Entry& e) { return e.enabled; });
    ASSERT_TRUE(open) << "the Layout menu did not open with its entries on\n" << alice.Tail();
    const WidgetDump::Entry* four = open->EntryOf("mainMenu_Layout", "4 Screens");
    ASSERT_TRUE(X().Click(four->window, four->x + four->width / 2, four->y + four->height / 2));
    ASSERT_TRUE(alice.WaitUntil([](const WidgetDump& d) { return d.EntryOf("mainMenu_Layout", "4 Screens") == nullptr; },
                                15000))
        << "the menu stayed open\n" << alice.Tail();
    open = OpenLayoutMenu(alice, [](const WidgetDump::Entry& e) { return e.checked; });
    EXPECT_TRUE(open) << "the chosen layout is not marked in the menu\n" << alice.Tail();
    ASSERT_TRUE(Key("Escape"));
    ASSERT_TRUE(alice.WaitUntil([](const WidgetDump& d) { return d.EntryOf("mainMenu_Layout", "4 Screens") == nullptr; },
                                15000))
        << "Escape left the menu open\n" << alice.Tail();
  }
  testing_x::XClient& X() { return session_->client(); }
  bool ClickCentre(uint64_t window, const WidgetDump::Control& c) {
    return X().Click(window, c.x + c.width / 2, c.y + c.height / 2);
  }
  bool Key(const char* keys) {
    const std::string command = std::string("DISPLAY=") + session_->display_name() + " xdotool key " + keys;
    return std::system(command.c_str()) == 0;
  }
  // Brings `window` to the front with the input focus, as a click on its
  // task-bar entry would (the two people's windows overlap).
  bool Activate(uint64_t window) {
    const std::string command = std::string("DISPLAY=") + session_->display_name() +
                                " timeout 20 xdotool windowactivate --sync " + std::to_string(window);
    return std::system(command.c_str()) == 0 && X().WaitFocused(window, 10000);
  }

  toolstest::ChildProcess server_;
  uint16_t front_port_ = 0;
};

TEST_F(MeetingRoadTest, ALinkEntersTheRoomALaterLinkIsHandedOverAndTheQuitSheetLeaves) {
  Person alice(session_->display_name());
  const int64_t started = NowMs();
  ASSERT_TRUE(alice.Start({Link("alice")}));
  std::optional<WidgetDump> dump =
      alice.WaitUntil([](const WidgetDump& d) { return InMeeting(d) && d.RowsHold("table_AllUser", "Alice"); });
  ASSERT_TRUE(dump) << alice.Tail();
  const uint64_t meeting = dump->WindowNamed("DVNZVWndMainFrame")->id;
  EXPECT_NE(X().Rect(meeting), std::nullopt) << "the meeting window is on the X server";
  // The entry is timed once, from the room login to the window's picture:
  // a span within the program's life so far.
  std::vector<long long> painted = WaitForMeetingPaints(alice.run(), 1, kStepMs);
  ASSERT_EQ(painted.size(), 1u) << alice.Tail();
  EXPECT_GT(painted[0], 0);
  EXPECT_LT(painted[0], NowMs() - started);

  // A later start with a link hands it over and ends at once.
  const int64_t handed = NowMs();
  ProgramRun second;
  ASSERT_TRUE(alice.StartAnother(&second, {Link("alice")}));
  EXPECT_EQ(second.WaitExit(kStepMs), 0) << second.output();
  EXPECT_NE(second.output().find("handed the link to the running instance"), std::string::npos) << second.output();
  // The running one leaves its meeting for the link and enters again.
  ASSERT_TRUE(alice.run().WaitFor("link login: kind 0", kStepMs));
  dump = alice.WaitUntil([](const WidgetDump& d) { return InMeeting(d) && d.RowsHold("table_AllUser", "Alice"); });
  ASSERT_TRUE(dump) << "the handed-over link did not enter the room again\n" << alice.Tail();
  painted = WaitForMeetingPaints(alice.run(), 2, kStepMs);
  ASSERT_EQ(painted.size(), 2u) << "the second entry was not timed on its own\n" << alice.Tail();
  // Timed from its own login, not from the first one.
  EXPECT_GT(painted[1], 0);
  EXPECT_LT(painted[1], NowMs() - handed);

  // The meeting window's menu bar, used with the mouse: Layout opens its
  // menu, "4 Screens" lays the video out in four; opened again, the menu
  // marks that entry.
  ASSERT_NO_FATAL_FAILURE(ChooseFourScreensFromTheMenuBar(alice));

  // Quit from the keyboard opens the quit sheet; its OK leaves the room.
  dump = alice.Dump();
  ASSERT_TRUE(dump && InMeeting(*dump)) << alice.Tail();
  const uint64_t again = dump->WindowNamed("DVNZVWndMainFrame")->id;
  ASSERT_TRUE(X().WaitFocused(again, 10000) || X().Click(again, 300, 300));
  ASSERT_TRUE(Key("ctrl+q"));
  dump = alice.WaitUntil([](const WidgetDump& d) { return d.WindowNamed("Quit") != nullptr; }, 20000);
  ASSERT_TRUE(dump) << "no quit sheet\n" << alice.Tail();
  // Once the window manager has shown it (and given it the focus), where
  // its buttons are.
  ASSERT_TRUE(X().WaitFocused(dump->WindowNamed("Quit")->id, 10000));
  dump = alice.Dump();
  ASSERT_TRUE(dump && dump->WindowNamed("Quit"));
  const WidgetDump::Window* sheet = dump->WindowNamed("Quit");
  const WidgetDump::Control* ok = nullptr;
  for (const WidgetDump::Control& c : dump->controls)
    if (c.window == sheet->id && c.cls == "QPushButton") ok = &c;  // the last one: OK
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(ClickCentre(sheet->id, *ok));
  dump = alice.WaitUntil([](const WidgetDump& d) { return !InMeeting(d) && d.WindowNamed("Quit") == nullptr; });
  ASSERT_TRUE(dump) << "the meeting window stayed\n" << alice.Tail();

  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.run().output();
  // The meeting window's later paints, the menu's and the sheet's, and the
  // windows after leaving, are no entries.
  EXPECT_EQ(MeetingPaintFigures(alice.run().output()).size(), 2u) << alice.run().output();
}

// The meeting's modules (and the codec libraries they bring) are not in
// the program at start-up; entering a room loads them. A modules library
// that cannot be loaded is reported in one clear line and the room is
// entered all the same, without those components.
TEST_F(MeetingRoadTest, MeetingModulesLoadOnEnteringTheRoomAndABrokenLibraryIsReported) {
  struct Case {
    const char* name;
    bool broken;
  };
  for (const Case& c : {Case{"the built library", false}, Case{"a file that is no library", true}}) {
    SCOPED_TRACE(c.name);
    Person alice(session_->display_name());
    const std::string broken = alice.root() + "/data/libzorvex_meeting_modules.so";
    if (c.broken) {
      std::ofstream(broken) << "not a shared object\n";
      alice.SetEnv("ZORVEX_TEST_MEETING_MODULES", broken);
    }
    ASSERT_TRUE(alice.Start({}));
    const pid_t pid = alice.run().pid();
    EXPECT_FALSE(Maps(pid, "libzorvex_meeting_modules.so")) << "loaded at start-up";
    // What the media components bring: the video codecs, the pixel
    // converter, the sound library and Qt's OpenGL widgets. The program
    // links its libraries' archive members as its start needs them, so a
    // member mixing start code with media code would bring them in.
    for (const char* media : {"libavcodec.so.", "libx264.so.", "libopenh264.so.", "libyuv.so.", "libportaudio.so.",
                              "libQt6OpenGLWidgets.so."}) {
      EXPECT_FALSE(Maps(pid, media)) << media << " loaded at start-up";
    }
    // The running program takes the link of a later start into the room.
    ASSERT_TRUE(HandOverAlicesLink(alice)) << alice.Tail();
    const std::string line = "zorvex: cannot load the meeting modules: " + broken;
    if (c.broken) {
      EXPECT_TRUE(alice.run().WaitFor(line, kStepMs)) << alice.Tail();
      EXPECT_NE(alice.run().output().find("the meeting goes on without media"), std::string::npos) << alice.Tail();
      EXPECT_FALSE(Maps(pid, "libzorvex_meeting_modules.so"));
    } else {
      EXPECT_TRUE(Maps(pid, "libzorvex_meeting_modules.so")) << alice.Tail();
      EXPECT_TRUE(Maps(pid, "libavcodec.so.")) << "the media modules' codecs are not in";
      EXPECT_EQ(alice.run().output().find("cannot load the meeting modules"), std::string::npos) << alice.Tail();
    }
    alice.run().Signal(SIGTERM);
    EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.Tail();
  }
}

// Waits until the process maps `name`, reading the program's output
// meanwhile (its next line, or half a second, between looks).
bool WaitMaps(ProgramRun& run, const std::string& name, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  while (!Maps(run.pid(), name)) {
    if (NowMs() >= end) return false;
    run.WaitForOutput(static_cast<int>(std::min<int64_t>(500, end - NowMs())));
  }
  return true;
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The start loads only what the first window needs: the program lists the
// libraries it had mapped at its first paint, and none of the HTTP client,
// the keyring, the sound server's client, the archive library or Qt's
// network module is among them. Right after the paint, the device id
// opens the keyring's library (on a bus that does not answer: the id then
// lives in its file) and the analytics agent's first request the HTTP
// client; entering a room brings the sound server's client.
TEST_F(MeetingRoadTest, TheStartLoadsNoLibraryTheFirstWindowDoesNotNeed) {
  Person alice(session_->display_name());
  const std::string listing = alice.root() + "/first-paint-libraries.txt";
  alice.SetEnv("ZORVEX_TEST_FIRST_PAINT_LIBRARIES", listing);
  alice.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + alice.root() + "/no-bus");
  ASSERT_TRUE(alice.Start({}));
  ASSERT_TRUE(alice.run().WaitFor("shared libraries mapped", kStepMs)) << alice.Tail();
  const std::vector<std::string> at_paint = Lines(listing);
  auto listed = [&at_paint](const std::string& name) {
    for (const std::string& path : at_paint)
      if (path.find("/" + name) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(listed("libQt6Widgets.so")) << "the listing misses what any window needs";
  for (const char* late : {"libcurl.so", "libsecret-1.so", "libpulse.so", "libzip.so", "libQt6Network.so"}) {
    EXPECT_FALSE(listed(late)) << late << " was loaded for the first window";
  }
  const pid_t pid = alice.run().pid();
  EXPECT_TRUE(WaitMaps(alice.run(), "libsecret-1.so", kStepMs)) << "the device id did not open the keyring";
  EXPECT_TRUE(WaitMaps(alice.run(), "libcurl.so", kStepMs)) << "the analytics agent sent nothing";
  EXPECT_TRUE(std::filesystem::exists(alice.root() + "/data/analytics-device-id")) << alice.Tail();
  EXPECT_EQ(alice.run().output().find("zorvex: cannot load"), std::string::npos) << alice.Tail();

  ASSERT_TRUE(HandOverAlicesLink(alice)) << alice.Tail();
  EXPECT_TRUE(WaitMaps(alice.run(), "libpulse.so", kStepMs));
  EXPECT_EQ(alice.run().pid(), pid);
  alice.run().Signal(SIGTERM);
  EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.Tail();
}

// A library that cannot be loaded when its feature first needs it is one
// clear line, and the program goes on without the feature.
TEST_F(MeetingRoadTest, ALateLibraryThatCannotBeLoadedIsOneLineAndTheProgramGoesOn) {
  struct Case {
    const char* variable;
    const char* file;     // in the person's root; "" : missing
    const char* without;  // the line's end
  };
  const Case cases[] = {
      {"ZORVEX_TEST_LIBCURL", "libcurl-garbage.so", "requests to the analytics service and crash uploads fail"},
      {"ZORVEX_TEST_LIBSECRET", "", "the device id is kept in its file instead of the keyring"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    Person alice(session_->display_name());
    const std::string file = alice.root() + "/" + (*c.file != '\0' ? c.file : "libnone.so.0");
    if (*c.file != '\0') std::ofstream(file) << "not a shared object\n";
    alice.SetEnv(c.variable, file);
    alice.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + alice.root() + "/no-bus");
    ASSERT_TRUE(alice.Start({}));
    const std::string line = "zorvex: cannot load " + file + ": ";
    ASSERT_TRUE(alice.run().WaitFor(line, kStepMs)) << alice.Tail();
    ASSERT_TRUE(alice.run().WaitFor(c.without, kStepMs)) << alice.Tail();
    alice.run().Signal(SIGTERM);
    EXPECT_EQ(alice.run().WaitExit(kStepMs), 0) << alice.Tail();
    const std::string& out = alice.run().output();
    // One line of its own (the analytics log may repeat it under its own name).
    EXPECT_EQ(out.find("\n" + line, out.find("\n" + line) + 1), std::string::npos)
        << "reported more than once\n" << alice.Tail();
    // The device id is there all the same, from its file.
    EXPECT_TRUE(std::filesystem::exists(alice.root() + "/data/analytics-device-id")) << alice.Tail();
  }
}

TEST_F(MeetingRoadTest, TwoPeopleInOneRoomSeeEachOtherAndChat) {
  Person alice(session_->display_name());
  Person bob(session_->display_name());
  ASSERT_TRUE(alice.Start({Link("alice")}));
  ASSERT_TRUE(bob.Start({Link("bob")}));
  auto both = [](const WidgetDump& d) {
    return InMeeting(d) && d.RowsHold("table_AllUser", "Alice") && d.RowsHold("table_AllUser", "Bob");
  };
  std::optional<WidgetDump> a = alice.WaitUntil(both);
  ASSERT_TRUE(a) << "alice does not see bob\n" << alice.Tail();
  std::optional<WidgetDump> b = bob.WaitUntil(both);
  ASSERT_TRUE(b) << "bob does not see alice\n" << bob.Tail();

  // A line typed into one's chat box arrives in the other's history.
  struct Line {
    Person* from;
    Person* to;
    const char* text;
  };
  for (const Line& line : {Line{&alice, &bob, "hello bob from alice"}, Line{&bob, &alice, "hi alice, bob here"}}) {
    SCOPED_TRACE(line.text);
    // Types the line into the sender's chat box and waits until the box
    // holds it: under load the window manager can hand the focus on late,
    // and keys typed before it lands go to the other window.
    auto typed = [&]() {
      std::optional<WidgetDump> d = line.from->Dump();
      if (!d || !d->WindowNamed("DVNZVWndMainFrame")) return false;
      const uint64_t window = d->WindowNamed("DVNZVWndMainFrame")->id;
      const WidgetDump::Control* input = d->ControlNamed(window, "textView_Msg");
      if (input == nullptr || !Activate(window) || !ClickCentre(window, *input)) return false;
      if (!Key("ctrl+a") || !X().Type(line.text)) return false;
      return line.from
          ->WaitUntil(
              [&](const WidgetDump& s) {
                const WidgetDump::Window* w = s.WindowNamed("DVNZVWndMainFrame");
                const WidgetDump::Control* box = w ? s.ControlNamed(w->id, "textView_Msg") : nullptr;
                return box != nullptr && box->text == line.text;
              },
              15000)
          .has_value();
    };
    ASSERT_TRUE(typed() || typed()) << "the chat box did not take the line\n" << line.from->Tail();
    ASSERT_TRUE(Key("Return"));
    std::optional<WidgetDump> got = line.to->WaitUntil([&](const WidgetDump& t) {
      const WidgetDump::Window* w = t.WindowNamed("DVNZVWndMainFrame");
      const WidgetDump::Control* history = w ? t.ControlNamed(w->id, "textView_Chat") : nullptr;
      return history != nullptr && history->text.find(line.text) != std::string::npos;
    });
    EXPECT_TRUE(got) << "the line did not arrive\nsender:\n" << line.from->Tail() << "\nreceiver:\n" << line.to->Tail();
  }
  for (Person* p : {&alice, &bob}) {
    p->run().Signal(SIGTERM);
    EXPECT_EQ(p->run().WaitExit(kStepMs), 0) << p->run().output();
  }
}

}  // namespace
