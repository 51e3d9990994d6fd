// A face end to end: two headless drivers in one room of the loopback
// meeting service, alice sending the synthetic camera through the real video
// device, bob showing her camera in a render of the remote render manager
// drawing into a memory target. Each picture of the synthetic camera carries
// its number; alice logs the numbers her camera handed the encoder, bob the
// numbers drawn, with each drawn picture's luma PSNR against the camera's
// own drawing of that number. The media link is UDP, as a meeting's is (the
// transport asks for lost units again only there). Without loss bob draws
// at alice's pace; without loss and with 5 % of the media units dropped by
// the media server he draws at least 99 % of the pictures alice sent while
// he watched, each above the PSNR floor, and draws up to her last second;
// so does a 1280x720 camera, whose pictures span many media units.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/meeting_server/tests/room_drivers.h"
#include "tools/testing/machine_load.h"

namespace {

// H.264 at about a fifth of a bit per pixel keeps this synthetic picture
// far above this; a picture decoded from the wrong reference, or drawn from
// another number, falls far below it.
constexpr double kPsnrFloorDb = 35.0;

struct Picture {
  long long number = -1;
  long long ms = 0;
  double psnr = 0;
};

std::vector<Picture> ReadLog(const std::string& path, const std::string& kind) {
  std::vector<Picture> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string k, size;
    Picture p;
    if (fields >> k >> p.number >> p.ms >> p.psnr >> size && k == kind) out.push_back(p);
  }
  return out;
}

// Waits until the pictures logged in `path` of `kind` reach `number`, each
// new line announced by the file's modification; false when `limit_ms`
// passed first.
bool WaitForPicture(const std::string& path, const std::string& kind, long long number, int limit_ms) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  const bool watching = inotify_add_watch(watch, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) >= 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  bool reached = false;
  while (watching) {
    const std::vector<Picture> pictures = ReadLog(path, kind);
    if (!pictures.empty() && pictures.back().number >= number) {
      reached = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{watch, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  return reached;
}

// Pictures per second by the mean of the middle half of the intervals
// between consecutive pictures: the pace of the stream, whatever a changing
// delay does to its two ends (the video follows the audio's play clock,
// whose delay grows under loss) and a late picture or two do to the mean.
double Rate(const std::vector<Picture>& pictures) {
  if (pictures.size() < 5) return 0;
  std::vector<long long> gaps;
  for (size_t i = 1; i < pictures.size(); ++i) gaps.push_back(pictures[i].ms - pictures[i - 1].ms);
  std::sort(gaps.begin(), gaps.end());
  double sum = 0;
  const size_t from = gaps.size() / 4, to = gaps.size() - gaps.size() / 4;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(gaps[i]);
  return sum > 0 ? 1000.0 * static_cast<double>(to - from) / sum : 0;
}

// Pictures a second over the whole run: first to last picture. Unlike
// Rate, a loaded machine's uneven drawing (a stall, then a few pictures in
// quick succession) cannot move it: only pictures that never came, or a
// pace truly off, do.
double Pace(const std::vector<Picture>& pictures) {
  if (pictures.size() < 5) return 0;
  const long long span = pictures.back().ms - pictures.front().ms;
  return span > 0 ? 1000.0 * static_cast<double>(pictures.size() - 1) / static_cast<double>(span) : 0;
}

// The delay from alice's encoding to bob's drawing, first and last picture.
std::pair<long long, long long> Delays(const std::vector<Picture>& sent, const std::vector<Picture>& shown) {
  std::map<long long, long long> at;
  for (const Picture& p : sent) at[p.number] = p.ms;
  long long first = -1, last = -1;
  for (const Picture& p : shown) {
    if (!at.count(p.number)) continue;
    if (first < 0) first = p.ms - at[p.number];
    last = p.ms - at[p.number];
  }
  return {first, last};
}

// A camera of the test: loss on the media link in percent, picture size,
// frame rate. 1280x720 pictures are several media units each (a key
// picture some thirty): a lost unit that nobody asks for again costs every
// picture up to the next key picture. Its rate is one a sanitizer build
// draws at 720p on a loaded machine; the repair is under test, not the
// drawing speed.
struct Camera {
  int loss;
  const char* size;
  int fps;
};

// Names the case in test lists: the loss, and the size when not 640x480.
void PrintTo(const Camera& camera, std::ostream* out) {
  *out << camera.loss;
  if (std::string(camera.size) != "640x480") *out << "_" << camera.size;
}

class VideoE2ETest : public ::testing::TestWithParam<Camera> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/zorvex-video-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::vector<std::string> args = meetingserver::RoomServiceArgs(&front_, GetParam().loss, 43, true);
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE, args)) << server_.output();
  }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0) << server_.output();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::vector<std::string> Driver(const std::string& user, std::vector<std::string> extra) {
    extra.insert(extra.end(), {"--log", dir_ + "/" + user + ".debug"});
    return meetingserver::RoomDriverArgs(front_, user, extra);
  }

  meetingserver::ServerProcess server_;
  std::string dir_;
  uint16_t front_ = 0;
};

TEST_P(VideoE2ETest, BobSeesAlicesCamera) {
  const std::string sent_log = dir_ + "/alice.log";
  const std::string shown_log = dir_ + "/bob.log";
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  // Bob watches until he drew a picture of alice's last second (or a wait
  // for it passed): he is told to leave then, so that how far his drawing
  // runs behind her sending on a loaded machine decides nothing. His own
  // stay only bounds him should the test not get that far.
  // A meeting with sound: alice speaks (a tone) and bob hears her, so his
  // video is paced by her audio's play clock, as lip sync wants.
  const Camera camera = GetParam();
  const std::string fps = std::to_string(camera.fps);
  // Bob's render has the size of the camera, so that alice sends it whole.
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE,
                        Driver("bob", {"--wait-user", "1001", "--watch-video", "1001", "--camera-size", camera.size,
                                       "--video-log", shown_log, "--speaker", dir_ + "/bob.wav", "--stay", "90000"})))
      << bob.output();
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE,
                          Driver("alice", {"--wait-user", "1002", "--camera", "synthetic", "--camera-size", camera.size,
                                           "--camera-fps", fps, "--mic", "tone", "--mic-on", "1", "--video-log",
                                           sent_log, "--stay", "10000"})))
      << alice.output();
  // Whether the three had the processor time to keep the pace.
  toolstest::MachineLoad load({server_.pid(), alice.pid(), bob.pid()});
  ASSERT_EQ(alice.WaitExit(90000), 0) << alice.output() << server_.output();
  const std::vector<Picture> sent = ReadLog(sent_log, "sent");
  ASSERT_FALSE(sent.empty()) << alice.output();
  // Bob is to draw up to her last second; her very last pictures may stay
  // in his pipeline when she leaves, or be lost for good.
  std::set<long long> sent_numbers;
  for (const Picture& p : sent) sent_numbers.insert(p.number);
  const long long last_sent = *sent_numbers.rbegin();
  const long long last_second =
      *std::next(sent_numbers.rbegin(), std::min<long>(camera.fps, static_cast<long>(sent_numbers.size()) - 1));
  if (!WaitForPicture(shown_log, "shown", last_second, 30000))
    std::printf("bob did not reach alice's last second (picture %lld) within 30 s of her leaving\n", last_second);
  ASSERT_EQ(bob.Stop(), 0) << bob.output() << server_.output();
  load.Stop();

  const std::vector<Picture> shown = ReadLog(shown_log, "shown");
  ASSERT_GT(sent.size(), 4u * camera.fps) << "alice's camera sent less than 4 s";
  ASSERT_GT(shown.size(), 2u * camera.fps) << "bob drew less than 2 s of alice's camera\n" << bob.output();

  // Every picture bob drew is one alice sent, drawn right.
  double worst = 99, sum = 0;
  std::set<long long> shown_numbers;
  for (const Picture& p : shown) {
    EXPECT_TRUE(sent_numbers.count(p.number)) << "bob drew picture " << p.number << ", which alice never sent";
    shown_numbers.insert(p.number);
    worst = std::min(worst, p.psnr);
    sum += p.psnr;
  }
  EXPECT_GT(worst, kPsnrFloorDb);
  EXPECT_EQ(shown_numbers.size(), shown.size()) << "a picture was drawn twice";

  // Of what alice sent while bob was drawing, bob drew at least 99 %.
  const long long first = shown.front().number, last = shown.back().number;
  int expected = 0, seen = 0;
  std::vector<long long> missing;
  for (long long n : sent_numbers) {
    if (n < first || n > last) continue;
    ++expected;
    if (shown_numbers.count(n)) {
      ++seen;
    } else {
      missing.push_back(n);
    }
  }
  // Bob stays until he drew a picture of her last second, or a wait for it
  // passed. A loss that stopped his drawing for good shows here.
  EXPECT_GE(last, last_second) << "bob's drawing stopped at picture " << last << " of alice's " << last_sent;
  const double fraction = expected > 0 ? static_cast<double>(seen) / expected : 0;
  std::string missing_text;
  for (long long n : missing) missing_text += " " + std::to_string(n);

  // Bob's drawing rate is alice's sending rate.
  const double sent_rate = Rate(sent), shown_rate = Rate(shown);
  const double sent_pace = Pace(sent), shown_pace = Pace(shown);
  const auto [delay_first, delay_last] = Delays(sent, shown);
  std::printf("%s at %d fps, loss %d%%: alice sent %zu at %.2f fps (%.2f over the run), bob drew %zu at %.2f fps (%.2f over "
              "the run), %d of %d (%.2f %%), PSNR min %.1f mean %.1f dB, delay %lld ms at first, %lld ms at last\n",
              camera.size, camera.fps, camera.loss, sent.size(), sent_rate, sent_pace, shown.size(), shown_rate, shown_pace, seen,
              expected, 100 * fraction, worst, sum / shown.size(), delay_first, delay_last);
  std::printf("while they ran: %s\n", load.Describe().c_str());
  EXPECT_GE(fraction, 0.99) << "missing:" << missing_text;
  // Without loss bob draws at alice's pace. Under loss his video follows the
  // audio play clock, whose delay grows while the audio side rides out the
  // losses (printed above), so the pace there is reported, not held to.
  // The pace is taken over the whole run: the typical gap between two
  // drawings (Rate) shrinks on a loaded machine, where bob draws a few
  // pictures in quick succession after each stall, although he draws
  // exactly as many as alice sent. On an overloaded machine (the service,
  // alice or bob waited for a processor, as on a shared host running
  // sanitizer builds) the receiver draws late but must still draw nearly
  // every picture; a pace halved by a fault is still caught.
  if (camera.loss == 0) {
    if (load.Overloaded()) {
      EXPECT_GE(shown_pace, 0.7 * sent_pace) << "machine overloaded: " << load.Describe();
      EXPECT_LE(shown_pace, 1.08 * sent_pace);
    } else {
      EXPECT_NEAR(shown_pace, sent_pace, 0.08 * sent_pace) << load.Describe();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loss, VideoE2ETest,
                         ::testing::Values(Camera{0, "640x480", 15}, Camera{5, "640x480", 15},
                                           Camera{5, "1280x720", 5}));

}  // namespace
