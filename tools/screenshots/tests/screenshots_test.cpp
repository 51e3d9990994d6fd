// The screenshots tool run as a person runs it, into a folder of the test's:
// it prints one path per picture, every picture exists at the window's
// size times the scale, and shows what its window should (pixel probes at
// known places of the drawing, scaled), not a blank or a black window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Probe {
  int x, y;  // at scale 1
  uint32_t rgb;
  int tolerance;
  const char* what;
};

struct Expected {
  const char* name;
  int width, height;  // at scale 1
  // The only colour of a picture that shows nothing but its background;
  // 0: a drawn picture, which must have at least a few colours.
  uint32_t uniform;
  std::vector<Probe> probes;
};

const std::vector<Expected>& Table() {
  static const std::vector<Expected> table = {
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
  };
  return table;
}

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

// Runs the tool with `args`; its standard output, and its exit status in
// `status` (-1 when it had to be killed at `limit_ms`).
std::string RunTool(const std::vector<std::string>& args, int limit_ms, int* status) {
  int out[2];
  *status = -1;
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> all = {ZORVEX_SCREENSHOTS_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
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

TEST_F(ScreenshotsTest, EveryWindowAtBothScalesIsWrittenAtItsSizeAndShowsItsDrawing) {
  int status = 0;
  const std::string output = RunTool({dir_}, 55000, &status);
  ASSERT_EQ(status, 0) << output;

  std::set<std::string> printed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) printed.insert(line);
  std::set<std::string> wanted;
  for (const Expected& e : Table())
    for (int scale : {1, 2}) wanted.insert(dir_ + "/" + e.name + "@" + std::to_string(scale) + "x.png");
  EXPECT_EQ(printed, wanted);

  for (const Expected& e : Table())
    for (int scale : {1, 2}) {
      const std::string path = dir_ + "/" + e.name + "@" + std::to_string(scale) + "x.png";
      SCOPED_TRACE(path);
      const QImage image(QString::fromStdString(path));
      ASSERT_FALSE(image.isNull());
      ASSERT_EQ(image.size(), QSize(e.width * scale, e.height * scale));
      std::set<QRgb> colours;
      for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y) & 0xFFFFFF);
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
    }

  // The text of the drawn page was set in a real font: dark pixels where
  // it stands, at both scales in proportion.
  int dark[3] = {};
  for (int scale : {1, 2}) {
    const QImage image(QString::fromStdString(dir_ + "/whiteboard_page_drawn@" + std::to_string(scale) + "x.png"));
    for (int y = 240 * scale; y < 290 * scale && y < image.height(); ++y)
      for (int x = 10 * scale; x < 240 * scale; ++x)
        if (qGray(image.pixel(x, y)) < 100) ++dark[scale];
  }
  EXPECT_GT(dark[1], 150);
  EXPECT_GT(dark[2], 3 * dark[1]);
}

TEST_F(ScreenshotsTest, OneWindowAtOneScaleAndBadArgumentsAreRefused) {
  int status = 0;
  const std::string output = RunTool({"--scale", "2", "--only", "video_view_picture", dir_}, 30000, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(output, dir_ + "/video_view_picture@2x.png\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--only", "no_such_window", dir_}, {"--scale", "0", dir_}, {"--scale", "x", dir_},
        {"--scale", "2"}, {dir_, "second"}, {}}) {
    EXPECT_EQ(RunTool(bad, 10000, &status), "");
    EXPECT_EQ(status, 2);
  }
}

}  // namespace
