// The screenshots tool run as a person runs it, into a folder of the test's:
// it prints one path per picture, every picture exists at the window's
// size times the scale, and shows what its window should (pixel probes at
// known places of the drawing, scaled), not a blank or a black window.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Probe {
  int x, y;  // at scale 1
  uint32_t rgb;
  int tolerance;
  const char* what;
};

// A text's ink: how many pixels of a box (at scale 1; the counts grow
// with the scale's area) are near the text's colour. With the fixed fonts
// a text takes a known place: the whole box holds enough ink when the text
// is there in its language, the last few columns of its place hold some
// when it is not cut short or elided, and the room after it none when no
// longer text (another language's, the key itself) stands there or runs
// over.
struct Ink {
  int x0, y0, x1, y1;  // [x0, x1) x [y0, y1) at scale 1
  uint32_t rgb;
  int tolerance;
  int min, max;  // pixels at scale 1
  const char* what;
};

struct Expected {
  const char* name;
  int width, height;  // at scale 1
  // The only colour of a picture that shows nothing but its background;
  // 0: a drawn picture, which must have at least a few colours.
  uint32_t uniform;
  std::vector<Probe> probes;
  std::vector<Ink> inks = {};
};

constexpr int kAny = 1 << 30;

}  // namespace

#include "tools/screenshots/tests/login_shots.h"

namespace {

// The caption over the combo boxes (left column), in its colour, ending at
// `end`; `min` pixels of ink at least.
std::vector<Ink> ComboCaption(int end, int min) {
  return {{10, 252, end + 1, 269, 0x3A4554, 60, min, kAny, "combo caption"},
          {end - 4, 252, end + 1, 269, 0x3A4554, 60, 1, kAny, "combo caption's end"},
          {end + 4, 252, 330, 269, 0x3A4554, 60, 0, 0, "room after the combo caption"}};
}

// The first four-state button's title, white on the button (73..200 x
// 259..284), ending at x 165: whole, not elided, within the button.
std::vector<Ink> ButtonTitle(int min, int max) {
  return {{76, 262, 198, 282, 0xFFFFFF, 90, min, max, "button title"},
          {161, 262, 166, 282, 0xFFFFFF, 90, 1, kAny, "button title's end"},
          {169, 262, 198, 282, 0xFFFFFF, 90, 0, 0, "room after the button title"},
          {76, 262, 104, 282, 0xFFFFFF, 90, 0, 0, "room before the button title"}};
}

// The controls' galleries: the same controls at the same places in every
// language, with their texts from that language's table.
Expected Gallery1(const char* name, std::vector<Ink> inks) {
  return {name,
          560,
          360,
          0,
          {{280, 350, 0xE8EBF0, 3, "gallery background"},
           {115, 44, 0x3A4554, 3, "plain view's colour"},
           {10, 101, 0x2391E5, 12, "focus ring of the tab strip"},
           {160, 222, 0x2391E5, 3, "active switch segment"},
           {320, 290, 0x2391E5, 12, "open combo's arrow button"},
           {500, 292, 0x2391E5, 3, "hot menu row"},
           {500, 262, 0xFFFFFF, 3, "menu row, not hot"}},
          std::move(inks)};
}

Expected Gallery2(const char* name, std::vector<Ink> inks) {
  return {name,
          840,
          640,
          0,
          {{400, 60, 0x3A4554, 6, "tool bar between its items"}, {5, 300, 0xEFEFEF, 40, "window background"}},
          std::move(inks)};
}

// The poll windows, each in English, Simplified and Traditional Chinese
// (the same drawing: their sample texts are the same in every language).
std::vector<Expected> PollWindows() {
  std::vector<Expected> table;
  const Expected windows[] = {
      {"poll_editor", 720, 700, 0,
       {{314, 671, 0x2291E5, 12, "start button"}, {8, 400, 0xFFFFFF, 3, "editor background"}}},
      {"poll_voter_selection", 420, 480, 0,
       {{300, 75, 0xFFFFFF, 3, "first participant's row"}, {300, 105, 0xF8F8F8, 3, "second participant's row"}}},
      {"poll_answering", 620, 720, 0, {{8, 8, 0xFFFFFF, 3, "view background"}}},
      {"poll_results", 620, 720, 0,
       {{100, 436, 0x2291E5, 3, "first result bar, filled"},
        {100, 466, 0xE6E7E8, 3, "second result bar, empty"},
        {100, 496, 0xF5A623, 3, "third result bar, filled"}}},
      {"poll_results_saved", 620, 720, 0,
       {{100, 436, 0x2291E5, 3, "first result bar, filled"}, {310, 264, 0xFFFFFF, 3, "saved window, above its message"}}},
  };
  for (const Expected& window : windows)
    for (const char* suffix : {"", "_zh-Hans", "_zh-Hant"}) {
      static std::deque<std::string> names;
      names.push_back(std::string(window.name) + suffix);
      Expected e = window;
      e.name = names.back().c_str();
      table.push_back(std::move(e));
    }
  return table;
}

Expected DataAreaTabs(const char* name) {
  return {name,
          760,
          480,
          0,
          {{314, 3, 0xFFFFFF, 3, "selected desktop tab"},
           {124, 3, 0xD6DCE4, 3, "whiteboard tab, not selected"},
           {20, 470, 0x1D4E89, 6, "shared desktop"},
           {380, 300, 0xF4F4F4, 6, "window on the shared desktop"}}};
}

// `last_bar`: the colour of the fifth quality bar.
Expected StatusBarShot(const char* name, int height, uint32_t last_bar) {
  return {name,
          760,
          height,
          0,
          {{300, height - 10, 0xF2F4F7, 3, "status bar"}, {748, height - 8, last_bar, 8, "fifth quality bar"}}};
}

const std::vector<Expected>& Table() {
  static const std::vector<Expected> table = [] {
    std::vector<Expected> all = {
      {"whiteboard_page_empty", 400, 300, 0xFFFFFF, {}},
      {"whiteboard_page_drawn",
       400,
       300,
       0,
       {{5, 5, 0xFFFFFF, 8, "page"},
        {395, 150, 0xFFFFFF, 8, "page"},
        {80, 70, 0x1A4DE6, 12, "filled box"},
        {19, 70, 0x000000, 60, "box border"},
        {180, 70, 0x1A9933, 50, "ellipse outline, left"},
        {240, 70, 0xFFFFFF, 8, "inside the ellipse"},
        {45, 185, 0xE61A1A, 50, "pen stroke"},
        {320, 230, 0x8033B3, 50, "arrow shaft"},
        {330, 60, 0xFF8080, 40, "pointer"}}},
      {"video_view_empty", 320, 240, 0x5681B0, {}},
      {"video_view_picture",
       320,
       240,
       0,
       {{80, 60, 0xE03020, 3, "top left quadrant"},
        {240, 60, 0x30C040, 3, "top right quadrant"},
        {80, 180, 0x2040D0, 3, "bottom left quadrant"},
        {240, 180, 0xE0C020, 3, "bottom right quadrant"},
        {160, 30, 0xFFFFFF, 3, "cross"},
        {2, 2, 0xE03020, 3, "corner: no border"},
        {317, 237, 0xE0C020, 3, "corner: no border"}}},
      // A Chinese picture showing the English text fails: its caption runs
      // past the Chinese one's end, and its button title has too little ink
      // (Chinese glyphs carry more than Latin letters).
      Gallery1("controls_gallery_1", ComboCaption(248, 240)),
      Gallery1("controls_gallery_1_zh-Hans", ComboCaption(199, 400)),
      Gallery1("controls_gallery_1_zh-Hant", ComboCaption(223, 450)),
      Gallery2("controls_gallery_2", ButtonTitle(80, 220)),
      Gallery2("controls_gallery_2_zh-Hans", ButtonTitle(230, kAny)),
      Gallery2("controls_gallery_2_zh-Hant", ButtonTitle(230, kAny)),
      // The meeting data area: a whiteboard tab, a poll tab and the selected
      // desktop tab showing the shared screen; the status bar with its
      // quality bars (the last one filled, empty, or all red without network).
      DataAreaTabs("meeting_data_area_tabs"),
      DataAreaTabs("meeting_data_area_tabs_zh-Hans"),
      DataAreaTabs("meeting_data_area_tabs_zh-Hant"),
      StatusBarShot("meeting_status_bar_chair_net5", 40, 0x2BA24C),
      StatusBarShot("meeting_status_bar_attender_net3", 40, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_listener_net1", 40, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_chair_net0", 120, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_attender_net3_zh-Hans", 40, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_chair_net0_zh-Hans", 120, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_listener_net1_zh-Hant", 40, 0xB8C2CE),
      StatusBarShot("meeting_status_bar_chair_net0_zh-Hant", 120, 0xB8C2CE),
    };
    return all;
  }();
  return table;
}

}  // namespace
#include "tools/screenshots/tests/videowall_shots.h"
#include "tools/screenshots/tests/meeting_frame_shots.h"
namespace {

bool Near(QRgb got, uint32_t want, int tolerance) {
  return std::abs(qRed(got) - static_cast<int>(want >> 16)) <= tolerance &&
         std::abs(qGreen(got) - static_cast<int>((want >> 8) & 0xFF)) <= tolerance &&
         std::abs(qBlue(got) - static_cast<int>(want & 0xFF)) <= tolerance;
}

std::string Hex(QRgb rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
  return text;
}

// The picture's first distinct colours (every second pixel of every second
// line), up to the four that tell a drawn picture from a blank one:
// gathering every pixel's colour in a set took a third of a suite's time
// in the sanitizer build.
std::vector<QRgb> FirstColours(const QImage& image) {
  std::vector<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 4; y += 2) {
    for (int x = 0; x < image.width() && colours.size() < 4; x += 2) {
      const QRgb colour = image.pixel(x, y) & 0xFFFFFF;
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
    }
  }
  return colours;
}

// One picture of the tool: written at its size for the scale, drawn (or
// only its background where that is all it should show), each probe's
// colour where it is looked for and each ink's amount in its box.
void ExpectPicture(const std::string& dir, const Expected& e, int scale) {
  const std::string path = dir + "/" + e.name + "@" + std::to_string(scale) + "x.png";
  SCOPED_TRACE(path);
  const QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(e.width * scale, e.height * scale));
  const std::vector<QRgb> colours = FirstColours(image);
  if (e.uniform != 0) {
    ASSERT_EQ(colours.size(), 1u) << "more than the background";
    EXPECT_EQ(*colours.begin(), e.uniform) << Hex(*colours.begin());
  } else {
    EXPECT_GE(colours.size(), 4u) << "a blank picture";
  }
  for (const Probe& p : e.probes) {
    // The probe's point at this scale: the centre of the pixels that
    // stand for the 1x pixel.
    const int x = p.x * scale + scale / 2, y = p.y * scale + scale / 2;
    const QRgb got = image.pixel(x, y);
    EXPECT_TRUE(Near(got, p.rgb, p.tolerance))
        << p.what << " at " << x << "," << y << ": " << Hex(got) << ", want " << Hex(p.rgb);
  }
  for (const Ink& ink : e.inks) {
    int count = 0;
    for (int y = ink.y0 * scale; y < ink.y1 * scale; ++y)
      for (int x = ink.x0 * scale; x < ink.x1 * scale; ++x)
        if (Near(image.pixel(x, y), ink.rgb, ink.tolerance)) ++count;
    const int area = scale * scale;
    EXPECT_GE(count, ink.min * area) << ink.what;
    if (ink.max != kAny) {
      EXPECT_LE(count, ink.max * area) << ink.what;
    }
  }
}

// Runs the tool with `args`; its standard output, and its exit status in
// `status` (-1 when it had to be killed at `limit_ms`). Its standard error
// goes to the file `errors_to` when one is named.
std::string RunTool(const std::vector<std::string>& args, int limit_ms, int* status,
                    const std::string& errors_to = "") {
  int out[2];
  *status = -1;
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  std::vector<std::string> all = {ZORVEX_SCREENSHOTS_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Ends with this test (killed at its time limit), and with it the X
    // session it started.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], 1);
    if (!errors_to.empty()) {
      const int errors = open(errors_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (errors < 0 || dup2(errors, 2) < 0) _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return "";
  }
  // The output ends when the tool (and the children holding the pipe) ends.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  bool killed = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  if (!killed) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return output;
}

class ScreenshotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Below the test program's own TMPDIR, removed with it; removed here
    // too, so a passing test leaves nothing either way.
    dir_ = std::filesystem::temp_directory_path() / "shots";
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// The scales every suite of pictures is checked at.
constexpr int kScales[] = {1, 2};

// What one run of the tool printed and how it ended.
struct ToolRun {
  std::vector<std::string> args;
  std::string dir;
  // The paths of the pictures asked for, sorted.
  std::vector<std::string> wanted;
  std::string output;
  int status = -1;
};

// A suite of pictures: its cases each check a group of pictures at one
// scale. When the whole suite runs, the tool runs once for all of them,
// at every scale, when the first case asks (most of a run's time is
// starting and ending programs and X servers, not drawing), and each case
// checks its own pictures in it: a failed run fails every case, and each
// names its pictures that were not written or not drawn as they should be.
// A case run on its own (or a few) runs the tool for its own pictures.
// `Suite` is the suite's own class, so that each suite keeps its own run.
template <class Suite, class Param>
class OneRunPerSuite : public ::testing::Test, public ::testing::WithParamInterface<Param> {
 protected:
  // `all`: every picture of the suite; `mine`: the case's, at `scale`.
  static const ToolRun& Run(const std::vector<Expected>& all, const std::vector<Expected>& mine, int scale) {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    const bool whole = suite->test_to_run_count() == suite->total_test_count();
    std::vector<int> scales = {scale};
    if (whole) scales.assign(std::begin(kScales), std::end(kScales));
    const std::vector<Expected>& pictures = whole ? all : mine;
    std::string folder = std::string("shots_") + suite->name();
    std::replace(folder.begin(), folder.end(), '/', '_');
    const std::string dir = std::filesystem::temp_directory_path() / folder;
    std::vector<std::string> args;
    for (const int s : scales) args.insert(args.end(), {"--scale", std::to_string(s)});
    for (const Expected& e : pictures) args.insert(args.end(), {"--only", e.name});
    args.push_back(dir);
    if (run_ && run_->args == args) return *run_;
    TearDownTestSuite();
    run_.emplace();
    run_->args = args;
    run_->dir = dir;
    for (const int s : scales)
      for (const Expected& e : pictures) run_->wanted.push_back(dir + "/" + e.name + "@" + std::to_string(s) + "x.png");
    std::sort(run_->wanted.begin(), run_->wanted.end());
    std::filesystem::remove_all(dir);
    // The run may be all of the suite's work: it may take nearly all of the
    // time CTest gives the suite (300 s a case, at most 1200 s), with a
    // minute left to report what it printed.
    const int cases = suite->test_to_run_count();
    run_->output = RunTool(args, std::min(1200000, 300000 * cases) - 60000, &run_->status);
    return *run_;
  }
  static void TearDownTestSuite() {
    if (run_) std::filesystem::remove_all(run_->dir);
    run_.reset();
  }
  static inline std::optional<ToolRun> run_;
};

// Every group's pictures in one table.
std::vector<Expected> All(const std::vector<std::vector<Expected>>& groups) {
  std::vector<Expected> all;
  for (const std::vector<Expected>& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// The run's output lines for pictures at `scale`, in its order.
std::vector<std::string> LinesAt(const ToolRun& run, int scale) {
  const std::string tail = "@" + std::to_string(scale) + "x.png";
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = run.output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = run.output.substr(at, end - at);
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      lines.push_back(line);
  }
  return lines;
}

// Every line of the run's output is the path of one of the pictures it
// was asked for, each once: nothing else is printed.
void ExpectOnlyThePicturesAskedFor(const ToolRun& run) {
  std::vector<std::string> got;
  for (size_t at = 0, end; (end = run.output.find('\n', at)) != std::string::npos; at = end + 1)
    got.push_back(run.output.substr(at, end - at));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, run.wanted) << run.output;
}

// One scale and one half of the table per test (every other entry).
class ScreenshotsAtScale : public OneRunPerSuite<ScreenshotsAtScale, std::tuple<int, int>> {
 protected:
  static std::vector<Expected> Group(int group) {
    std::vector<Expected> half;
    for (size_t i = 0; i < Table().size(); ++i)
      if (static_cast<int>(i % 2) == group) half.push_back(Table()[i]);
    return half;
  }
};

TEST_P(ScreenshotsAtScale, EveryWindowIsWrittenAtItsSizeAndShowsItsDrawing) {
  const int scale = std::get<0>(GetParam());
  const std::vector<Expected> table = Group(std::get<1>(GetParam()));
  const ToolRun& run = Run(Table(), table, scale);
  const std::string& dir = run.dir;
  EXPECT_EQ(run.status, 0) << run.output;

  // The paths, one a line, each window once (in the tool's order, which is
  // its registration order, not the table's), and no others.
  ExpectOnlyThePicturesAskedFor(run);
  std::vector<std::string> wanted;
  for (const Expected& e : table) wanted.push_back(dir + "/" + e.name + "@" + std::to_string(scale) + "x.png");
  std::vector<std::string> got;
  for (const std::string& line : LinesAt(run, scale))
    if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) got.push_back(line);
  std::sort(wanted.begin(), wanted.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, wanted) << run.output;

  for (const Expected& e : table) ExpectPicture(dir, e, scale);

  // The text of the drawn page was set in a real font: dark pixels where
  // it stands, in proportion to the scale's area (in the half that has it).
  if (std::none_of(table.begin(), table.end(),
                   [](const Expected& e) { return std::string(e.name) == "whiteboard_page_drawn"; }))
    return;
  const QImage page(QString::fromStdString(dir + "/whiteboard_page_drawn@" + std::to_string(scale) + "x.png"));
  int dark = 0;
  for (int y = 240 * scale; y < 290 * scale && y < page.height(); ++y)
    for (int x = 10 * scale; x < 240 * scale && x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 150 * scale * scale);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndGroups, ScreenshotsAtScale,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "x_group" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The video wall's windows, in two groups per scale.
class VideowallShots : public OneRunPerSuite<VideowallShots, std::tuple<int, int>> {};

TEST_P(VideowallShots, WrittenAtTheirSizeAndDrawn) {
  const auto [scale, group] = GetParam();
  const std::vector<Expected> table = videowall_shots::Groups()[static_cast<size_t>(group)];
  const ToolRun& run = Run(All(videowall_shots::Groups()), table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

// The meeting window over its real panels, in four groups per scale.
class MeetingFrameShots : public OneRunPerSuite<MeetingFrameShots, std::tuple<int, int>> {};

TEST_P(MeetingFrameShots, ShowTheRealPanelsWithTheMeetingInThem) {
  const auto [scale, group] = GetParam();
  const std::vector<Expected> table = meeting_frame_shots::Groups()[static_cast<size_t>(group)];
  const ToolRun& run = Run(All(meeting_frame_shots::Groups()), table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndGroups, MeetingFrameShots,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1, 2, 3, 4, 5)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "x_group" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The poll windows, a test case per scale.
class PollShots : public OneRunPerSuite<PollShots, int> {};

TEST_P(PollShots, WrittenAtTheirSizeAndDrawn) {
  const int scale = GetParam();
  const std::vector<Expected> table = PollWindows();
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  // This scale's pictures in the table's order, and nothing else printed.
  ExpectOnlyThePicturesAskedFor(run);
  std::vector<std::string> wanted;
  for (const Expected& e : table) wanted.push_back(run.dir + "/" + e.name + "@" + std::to_string(scale) + "x.png");
  EXPECT_EQ(LinesAt(run, scale), wanted) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, PollShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// The windows before the meeting, in three groups per scale.
class LoginShots : public OneRunPerSuite<LoginShots, std::tuple<int, int>> {};

TEST_P(LoginShots, WrittenAtTheirSizeAndDrawn) {
  const auto [scale, group] = GetParam();
  const std::vector<Expected> table = login_shots::Groups()[static_cast<size_t>(group)];
  const ToolRun& run = Run(All(login_shots::Groups()), table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndGroups, LoginShots, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "x_group" +
                                  std::to_string(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(ScalesAndGroups, VideowallShots, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "x_group" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_F(ScreenshotsTest, OneWindowAtTwoScalesInOneRun) {
  int status = 0;
  const std::string output =
      RunTool({"--only", "video_view_picture", "--scale", "2", "--scale", "1", dir_}, 240000, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(output, dir_ + "/video_view_picture@2x.png\n" + dir_ + "/video_view_picture@1x.png\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2);
  EXPECT_EQ(QImage(QString::fromStdString(dir_ + "/video_view_picture@2x.png")).size(), QSize(640, 480));
  EXPECT_EQ(QImage(QString::fromStdString(dir_ + "/video_view_picture@1x.png")).size(), QSize(320, 240));
}

// The listener's picture shows the whole room every time it is drawn: the
// five who entered at once are listed once the list's delayed rebuild has
// run, never only the first of them. Two runs give the same rows.
TEST_F(ScreenshotsTest, TheListenersParticipantListIsTheSameWholeListInEveryRun) {
  // The list's rows at scale 1: names from x 38, rows 30 px apart from y 179.
  const QRect list(8, 176, 224, 238);
  std::vector<QImage> runs;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int status = 0;
    const std::string dir = dir_ + "/" + std::to_string(run);
    RunTool({"--only", "meeting_frame_listener", "--scale", "1", dir}, 240000, &status);
    ASSERT_EQ(status, 0);
    const QImage shot(QString::fromStdString(dir + "/meeting_frame_listener@1x.png"));
    ASSERT_FALSE(shot.isNull());
    const QImage rows = shot.copy(list).convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < 5; ++row) {
      int ink = 0;
      for (int y = 3 + row * 30; y < 23 + row * 30; ++y) {
        for (int x = 30; x < 110; ++x) ink += qGray(rows.pixel(x, y)) < 128;
      }
      EXPECT_GT(ink, 20) << "no name in row " << row + 1;
    }
    runs.push_back(rows);
  }
  EXPECT_EQ(runs[0], runs[1]) << "the participant rows differ between two runs";
}

TEST_F(ScreenshotsTest, BadArgumentsAreRefusedBeforeAnythingStarts) {
  int status = 0;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--only", "no_such_window", dir_}, {"--scale", "0", dir_}, {"--scale", "x", dir_},
        {"--scale", "2.25", dir_}, {"--scale", "2"}, {dir_, "second"}, {"--only"}, {}}) {
    EXPECT_EQ(RunTool(bad, 60000, &status), "");
    EXPECT_EQ(status, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

// The settings windows: each panel once, in English and in Chinese; the
// selected tab's caption and icon are drawn in the selection blue, and the
// preview shows its camera in the video panel.
class SettingsShots : public OneRunPerSuite<SettingsShots, int> {};

TEST_P(SettingsShots, WrittenAtTheirSizeWithTheSelectedTabInBlue) {
  const int scale = GetParam();
  const Ink blueTab{0, 0, 150, 100, 0x2391E5, 40, 20, kAny, "the selected tab in blue"};
  const std::vector<Expected> table = {
      {"settings_local_audio", 640, 480, 0, {}, {blueTab}},
      {"settings_local_audio_no_devices_zh-Hans", 640, 480, 0, {}, {blueTab}},
      {"settings_local_video_fluency_zh-Hant", 640, 480, 0, {{300, 40, 0x20242A, 10, "the preview"}}, {blueTab}},
      // The camera's picture in the preview (4:3 in the 16:9 tile, dark
      // bands at its sides): the synthetic camera's gradients.
      {"settings_local_video_preview", 640, 480, 0,
       {{290, 85, 0x20242A, 10, "the preview's band left of the picture"},
        {330, 140, 0x60E71F, 30, "the picture's bottom left: green, little blue"},
        {470, 60, 0x6050E6, 30, "the picture's top right: blue"}}},
      {"settings_system", 480, 560, 0, {}},
      {"settings_remote_video_zh-Hans", 640, 620, 0, {}, {blueTab}},
  };
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, SettingsShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// The whiteboard's mark-tool palette in its looks: its buttons (32 points,
// a column from y 4, 34 apart) paint their tools' images, the selected
// tool's on a blue plate (darker while held down), no plate on any other,
// a disabled palette in grey; and the colour pop-over's views of the stroke and fill
// colours.
class MarkToolShots : public OneRunPerSuite<MarkToolShots, int> {};

TEST_P(MarkToolShots, WrittenAtTheirSizeInTheLookOfTheirState) {
  const int scale = GetParam();
  constexpr uint32_t kPlate = 0x2391E5, kGround = 0xEFEFEF;
  const std::vector<Expected> table = {
      // Probes 7 points below a button's top: on a selected tool's plate,
      // above its glyph.
      {"whiteboard_mark_tool", 40, 482, 0,
       {{20, 4 + 6 * 34 + 7, kPlate, 12, "the shape button, selected"},
        {20, 4 + 4 * 34 + 7, kGround, 12, "the pen button, not selected"}}},
      {"whiteboard_mark_tool_marker_pressed", 40, 482, 0,
       {{12, 4 + 4 * 34 + 7, 0x1A6FB0, 12, "the pen button, selected as the marker and held down"},
        {6, 4 + 1 * 34 + 16, kGround, 6, "the select button, plain"},
        {6, 4 + 6 * 34 + 16, kGround, 6, "the shape button, plain (no pointer over it)"}}},
      {"whiteboard_mark_tool_disabled", 40, 482, 0,
       {{12, 4 + 4 * 34 + 7, 0xC1C1C1, 12, "the pen's plate, greyed"}}},
      {"whiteboard_mark_tool_colours", 90, 76, 0,
       {{60, 20, 0xDB291F, 12, "the stroke colour"}, {60, 56, 0x2473E6, 12, "the fill colour"}}},
  };
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, MarkToolShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// What opens from the windows: the menu bar's menus and a tile's menu, the
// camera and microphone warnings, the server sheet, a participant's
// information, the requests and a requester's menu, a private talk. Each
// English picture at its size with its probes; each Chinese one drawn and
// not the English picture (a text left untranslated, or a language that
// never took, would give the same pixels).
std::vector<Expected> OpenedWindows() {
  return {
      {"shell_application_menu", 174, 68, 0, {}},
      {"shell_meeting_menu", 314, 66, 0, {}},
      {"shell_share_menu", 207, 44, 0, {}},
      {"shell_window_menu", 174, 88, 0, {}},
      {"shell_help_menu", 124, 22, 0, {}},
      {"videowall_tile_menu", 213, 178, 0, {}},
      // Their text in two even lines beside the program's own warning sign.
      {"shell_camera_alert", 307, 100, 0, {{30, 40, 0xF7C81E, 24, "warning sign"}}},
      {"shell_microphone_alert", 307, 100, 0, {{30, 40, 0xF7C81E, 24, "warning sign"}}},
      {"login_server_sheet", 262, 182, 0, {}},
      {"people_info", 300, 156, 0, {}},
      {"people_requests", 260, 420, 0,
       {{185, 77, 0x3A4554, 12, "the requests' segment, chosen"}, {228, 113, 0xF39C12, 24, "a raised hand"}}},
      {"people_request_menu", 213, 200, 0, {}},
      {"chat_private", 320, 420, 0, {}},
  };
}

// `english`'s windows, each followed by its two Chinese pictures.
std::vector<Expected> InThreeLanguages(const std::vector<Expected>& english) {
  static std::deque<std::string> names;  // the table points at them
  std::vector<Expected> table;
  for (const Expected& window : english) {
    table.push_back(window);
    for (const char* suffix : {"_zh-Hans", "_zh-Hant"}) {
      names.push_back(std::string(window.name) + suffix);
      Expected e = window;
      e.name = names.back().c_str();
      table.push_back(e);
    }
  }
  return table;
}

// Each English picture of `english` at its size with its probes; each
// Chinese one drawn and, unless its window has no text of the tables
// (`same`), not the English picture.
void ExpectEachLanguage(const ToolRun& run, const std::vector<Expected>& english, int scale,
                        const std::vector<std::string>& same = {}) {
  auto load = [&](const std::string& name) {
    return QImage(QString::fromStdString(run.dir + "/" + name + "@" + std::to_string(scale) + "x.png"));
  };
  for (const Expected& e : english) {
    SCOPED_TRACE(e.name);
    const QImage picture = load(e.name);
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(e.width * scale, e.height * scale));
    for (const Probe& p : e.probes) {
      const int x = p.x * scale + scale / 2, y = p.y * scale + scale / 2;
      EXPECT_TRUE(Near(picture.pixel(x, y), p.rgb, p.tolerance)) << p.what << ": " << Hex(picture.pixel(x, y));
    }
    const bool textless = std::find(same.begin(), same.end(), e.name) != same.end();
    for (const char* suffix : {"", "_zh-Hans", "_zh-Hant"}) {
      const QImage image = load(std::string(e.name) + suffix);
      ASSERT_FALSE(image.isNull()) << suffix;
      EXPECT_GE(FirstColours(image).size(), 4u) << suffix << ": a blank picture";
      if (*suffix != '\0' && !textless) {
        EXPECT_NE(image, picture) << suffix << ": the English picture";
      }
    }
  }
}

class OpenedShots : public OneRunPerSuite<OpenedShots, int> {};

TEST_P(OpenedShots, WrittenInEachLanguageAndDrawn) {
  const int scale = GetParam();
  const std::vector<Expected> table = InThreeLanguages(OpenedWindows());
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  ExpectOnlyThePicturesAskedFor(run);
  ExpectEachLanguage(run, OpenedWindows(), scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, OpenedShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// What the windows open, drawn by the program's own code: its alerts and
// sheets (taken out of their windows), menus, pop-overs and file panels,
// with the login under way and the room's information. The alerts show the
// drawn warning sign where the media alerts do. The line-style pop-over and
// a participant's cameras (named by the participant) have no text of the
// tables: the same picture in every language.
std::vector<Expected> MoreOpenedWindows() {
  const Probe sign{30, 40, 0xF7C81E, 24, "warning sign"};
  return {
      {"login_logging_in", 440, 439, 0, {{30, 200, 0xEFEFEF, 3, "the window's ground where the form stood"}}},
      {"login_refusal_alert", 277, 106, 0, {sign}},
      {"room_list_alert", 256, 106, 0, {sign}},
      {"startup_alert", 349, 106, 0, {sign}},
      {"people_info_alert", 278, 106, 0, {sign}},
      {"people_multi_video_menu", 120, 44, 0, {}},
      {"chat_history_menu", 187, 46, 0, {}},
      {"meeting_share_menu", 131, 44, 0, {}},
      {"meeting_document_panel", 860, 460, 0, {}},
      {"meeting_status_room_info", 156, 78, 0, {}},
      {"poll_editor_hint", 259, 106, 0, {sign}},
      {"poll_voters_hint", 354, 106, 0, {sign}},
      {"poll_export_refused", 370, 106, 0, {sign}},
      {"settings_system_warning", 366, 106, 0, {sign}},
      {"shell_screen_alert", 336, 100, 0, {sign}},
      {"shell_user_message", 394, 114, 0, {sign}},
      {"whiteboard_documents_menu", 120, 44, 0, {}},
      {"whiteboard_documents_renaming", 300, 420, 0, {}},
      {"whiteboard_documents_rename_refused", 411, 106, 0, {sign}},
      {"whiteboard_pen_popover", 126, 44, 0, {}},
      {"whiteboard_line_popover", 120, 44, 0, {}},
      {"whiteboard_shape_popover", 176, 66, 0, {}},
      {"whiteboard_line_style_popover", 120, 290, 0, {}},
      {"whiteboard_picture_panel", 860, 460, 0, {}},
  };
}

class MoreOpenedShots : public OneRunPerSuite<MoreOpenedShots, int> {};

TEST_P(MoreOpenedShots, WrittenInEachLanguageAndDrawn) {
  const int scale = GetParam();
  const std::vector<Expected> table = InThreeLanguages(MoreOpenedWindows());
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  ExpectOnlyThePicturesAskedFor(run);
  ExpectEachLanguage(run, MoreOpenedWindows(), scale, {"whiteboard_line_style_popover", "people_multi_video_menu"});
}

INSTANTIATE_TEST_SUITE_P(Scales, MoreOpenedShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// What the tool draws is the same in every run: pictures whose windows
// turn an indicator, wait on a delayed layout or open a sheet, menu or
// pop-up from the program's own code; the file panels, which show their
// folder's path, places and files' dates; chat lines with their times and
// a saved poll's folder, drawn by two runs, are alike to the pixel.
TEST_F(ScreenshotsTest, OpenedWindowsAreTheSameInEveryRun) {
  // Where the system refuses the tool the private home it shows them on (a
  // container or chroot without user namespaces; the tool says so), the
  // file panels and the saved poll's notice show the run's own folder,
  // whose name differs between runs: they are not compared there.
  const std::set<std::string> on_the_home = {"whiteboard_save_panel", "whiteboard_picture_panel",
                                             "meeting_document_panel", "poll_results_saved"};
  std::vector<std::string> names = {"login_logging_in",  "people_info_alert", "chat_history_menu",
                                    "meeting_status_room_info", "whiteboard_documents_renaming", "chat_lines"};
  names.insert(names.end(), on_the_home.begin(), on_the_home.end());
  bool private_home = true;
  std::vector<std::string> args = {"--scale", "1"};
  for (const std::string& name : names) args.insert(args.end(), {"--only", name});
  std::vector<std::vector<QImage>> runs;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int status = 0;
    const std::string dir = dir_ + "/" + std::to_string(run);
    std::vector<std::string> these = args;
    these.push_back(dir);
    const std::string errors = dir_ + "/errors-" + std::to_string(run) + ".txt";
    std::filesystem::create_directories(dir_);
    RunTool(these, 240000, &status, errors);
    ASSERT_EQ(status, 0);
    std::ifstream said(errors);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    if (text.find("the file panels show the home at") != std::string::npos) private_home = false;
    runs.emplace_back();
    for (const std::string& name : names) {
      runs.back().emplace_back(QString::fromStdString(dir + "/" + name + "@1x.png"));
      ASSERT_FALSE(runs.back().back().isNull()) << name;
    }
  }
  if (!private_home)
    std::printf("no private /home here (the tool said so): the file panels and the saved poll are not compared\n");
  for (size_t i = 0; i < names.size(); ++i) {
    if (!private_home && on_the_home.count(names[i]) != 0) continue;
    EXPECT_EQ(runs[0][i], runs[1][i]) << names[i] << " differs between two runs";
  }
}

// A file going up to the room and one coming down, stood still at a known
// share: the documents view's line under its buttons tells it (dark text
// where the idle view has none), in each language; and the panels the
// whiteboard opens as Qt's own dialogs: the colour panel on the stroke
// colour, the font panel, the save dialog over the home's pictures.
class TransferAndPanelShots : public OneRunPerSuite<TransferAndPanelShots, int> {};

TEST_P(TransferAndPanelShots, TheTransferLineAndThePanelsAreDrawn) {
  const int scale = GetParam();
  // Under the transfer's bar, in the status line's fixed room.
  const Ink line{0, 362, 260, 404, 0x000000, 100, 200, kAny, "the transfer's line"};
  const Ink none{0, 392, 260, 420, 0x000000, 100, 0, 0, "no transfer's line"};
  std::vector<Expected> table = {{"documents_files_idle", 260, 420, 0, {}, {none}}};
  static std::deque<std::string> names;
  // The Chinese pictures at the English size unless given theirs: Qt's
  // dialogs lay out again around their translated labels.
  auto each_language = [&](const Expected& english, std::optional<QSize> simplified = std::nullopt,
                           std::optional<QSize> traditional = std::nullopt) {
    table.push_back(english);
    for (const auto& [suffix, size] : {std::pair{"_zh-Hans", simplified}, std::pair{"_zh-Hant", traditional}}) {
      names.push_back(std::string(english.name) + suffix);
      Expected e = english;
      e.name = names.back().c_str();
      if (size) std::tie(e.width, e.height) = std::pair{size->width(), size->height()};
      table.push_back(e);
    }
  };
  each_language({"documents_files_uploading", 260, 420, 0, {{200, 52, 0x308FCA, 16, "the chosen folder"}}, {line}});
  each_language({"documents_files_downloading", 260, 420, 0, {{240, 92, 0x308FCA, 16, "the chosen file"}}, {line}});
  each_language({"whiteboard_colour_panel", 529, 375, 0, {{275, 300, 0xDB291F, 12, "the stroke colour, red"}}},
                QSize(558, 375), QSize(558, 375));
  // The font panel widened for long style names, the save dialog for the
  // places' names and whole dates, in every language.
  each_language({"whiteboard_font_panel", 640, 360, 0, {}});
  each_language({"whiteboard_save_panel", 860, 460, 0, {}});
  const ToolRun& run = Run(table, table, scale);
  EXPECT_EQ(run.status, 0) << run.output;
  ExpectOnlyThePicturesAskedFor(run);
  for (const Expected& e : table) ExpectPicture(run.dir, e, scale);
  // Qt's own dialogs speak each language: the panel's three pictures
  // differ from one another (the Simplified and Traditional tables write
  // "font", "basic colours" and "file name" differently).
  for (const char* panel : {"whiteboard_colour_panel", "whiteboard_font_panel", "whiteboard_save_panel"}) {
    SCOPED_TRACE(panel);
    std::vector<QImage> pictures;
    for (const char* suffix : {"", "_zh-Hans", "_zh-Hant"})
      pictures.emplace_back(
          QString::fromStdString(run.dir + "/" + panel + suffix + "@" + std::to_string(scale) + "x.png"));
    EXPECT_NE(pictures[1], pictures[0]) << "Simplified Chinese shows the English dialog";
    EXPECT_NE(pictures[2], pictures[0]) << "Traditional Chinese shows the English dialog";
    EXPECT_NE(pictures[2], pictures[1]) << "Traditional Chinese shows the Simplified dialog";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, TransferAndPanelShots, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

}  // namespace
