// Glass to glass through the loopback meeting service: alice's synthetic
// camera at 1280x720 (15 and 30 frames/s) through her video device and
// media transport, the media server (UDP link), bob's transport and a
// render of his remote render manager drawing into a memory target; both
// are the headless driver, with sound on (bob's video is paced by alice's
// audio play clock, as lip sync wants). Per picture number, from the
// drivers' picture logs:
//   capture_enc: the camera's processing handing the picture to the
//     encoder -> the encoded frame leaving the video device;
//   packer_hold: the QoS frame packer holds a frame's last bytes until the
//     next frame arrives, so this stage is the gap to the next encoded
//     frame (up to one frame interval: what the hold costs);
//   net_render: the rest up to the draw (packing, server, receiver, play
//     clock pacing, decoding, drawing);
//   total: processed picture -> drawn picture.
// p50/p99 of each in ms; the same-run baseline is the frame interval
// (total_p50 / interval is reported as `total_in_frames`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/meeting_server/tests/room_drivers.h"

namespace {

struct Logs {
  std::map<long long, long long> captured, sent, shown;
};

Logs Read(const std::string& alice, const std::string& bob) {
  Logs logs;
  for (const std::string& path : {alice, bob}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string kind, size;
      long long n = -1, ms = 0;
      double psnr = 0;
      if (!(f >> kind >> n >> ms >> psnr >> size) || n < 0) continue;
      auto& m = kind == "captured" ? logs.captured : kind == "sent" ? logs.sent : logs.shown;
      m.emplace(n, ms);  // the first time a number is seen
    }
  }
  return logs;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void BM_GlassToGlass720p(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    char pattern[] = "/tmp/zorvex-g2g-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const std::string dir = pattern;
    uint16_t front = 0;
    meetingserver::ServerProcess server, alice, bob;
    const bool started = server.Start(ZORVEX_MEETING_SERVER_EXE, meetingserver::RoomServiceArgs(&front, 0, 0, true));
    auto driver = [&](const std::string& user, std::vector<std::string> extra) {
      extra.insert(extra.end(), {"--log", dir + "/" + user + ".debug"});
      return meetingserver::RoomDriverArgs(front, user, extra);
    };
    bool ran = started &&
               bob.Start(ZORVEX_CORE_CLIENT_EXE,
                         driver("bob", {"--wait-user", "1001", "--watch-video", "1001", "--camera-size", "1280x720",
                                        "--video-log", dir + "/bob.log", "--speaker", dir + "/bob.wav", "--stay",
                                        "14000"})) &&
               alice.Start(ZORVEX_CORE_CLIENT_EXE,
                           driver("alice", {"--wait-user", "1002", "--camera", "synthetic", "--camera-size", "1280x720",
                                            "--camera-fps", std::to_string(fps), "--mic", "tone", "--mic-on", "1",
                                            "--video-log", dir + "/alice.log", "--stay", "10000"}));
    ran = ran && alice.WaitExit(90000) == 0 && bob.WaitExit(90000) == 0;
    server.Stop();
    const Logs logs = Read(dir + "/alice.log", dir + "/bob.log");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!ran) {
      state.SkipWithError("a driver failed");
      return;
    }
    std::vector<double> capture_enc, hold, rest, total;
    for (auto it = logs.sent.begin(); it != logs.sent.end(); ++it) {
      auto next = std::next(it);
      auto cap = logs.captured.find(it->first);
      auto shown = logs.shown.find(it->first);
      if (next == logs.sent.end() || cap == logs.captured.end() || shown == logs.shown.end()) continue;
      const double h = static_cast<double>(next->second - it->second);
      capture_enc.push_back(static_cast<double>(it->second - cap->second));
      hold.push_back(h);
      rest.push_back(static_cast<double>(shown->second - it->second) - h);
      total.push_back(static_cast<double>(shown->second - cap->second));
    }
    if (total.size() < 20) {
      state.SkipWithError("too few pictures drawn");
      return;
    }
    state.counters["frames"] = static_cast<double>(total.size());
    state.counters["capture_enc_p50"] = Percentile(capture_enc, 0.5);
    state.counters["capture_enc_p99"] = Percentile(capture_enc, 0.99);
    state.counters["packer_hold_p50"] = Percentile(hold, 0.5);
    state.counters["packer_hold_p99"] = Percentile(hold, 0.99);
    state.counters["net_render_p50"] = Percentile(rest, 0.5);
    state.counters["net_render_p99"] = Percentile(rest, 0.99);
    state.counters["total_p50"] = Percentile(total, 0.5);
    state.counters["total_p99"] = Percentile(total, 0.99);
    state.counters["total_in_frames"] = Percentile(total, 0.5) * fps / 1000.0;
  }
}
BENCHMARK(BM_GlassToGlass720p)->ArgName("fps")->Arg(15)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
