// The application shell's figures:
// - parsing a launch link (a typical one, and a 100 KB one);
// - handing a link from a later start to the running instance over the
//   local socket, connect to answer (the instance runs its Qt loop on a
//   thread of its own here);
// - start to the first window painted, warm, under a private X server:
//   zorvex against a minimal Qt Widgets program showing one window, both
//   measured the same way (fork to the program's "first window painted"
//   line), with the number of shared libraries each had mapped by then. ZORVEX_BINARY and ZORVEX_MINIMAL_WINDOW name other programs
//   than the ones built beside this benchmark;
// - the room login's success to the meeting window painted on the screen,
//   warm, under the same X server (with its window manager): zorvex is
//   started with a launch link into room 101 of the loopback meeting
//   service and reports the interval itself ("meeting window painted N ms
//   after the room login succeeded"). In the same run, alternated with it,
//   the login window's own first paint as the program reports it (from the
//   program's start to that window's first picture on the screen, the same
//   way of telling "on the screen"). Reported: both medians and their ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/launch_link.h"
#include "app/shell/single_instance.h"
#include "app/shell/tests/program_home.h"
#include "app/shell/tests/program_run.h"
#include "tools/testing/x_session.h"

namespace {

namespace fs = std::filesystem;

void BM_ParseTypicalLink(benchmark::State& state) {
  const std::string link =
      "zorvex://userType(0)roomID(100231)roomPwd(abc%2520123)nickName(%E5%BC%A0%E4%B8%89)svrAddress(meet.example."
      "org,10.0.0.2)svrPort(8443)";
  for (auto _ : state) {
    auto text = zvshell::formatUrlParam(link, {"zorvex://", "launcher.zvent://"});
    auto pairs = zvshell::GetOperateWithUrlText(*text);
    benchmark::DoNotOptimize(zvshell::MakeUrlLoginParam(pairs));
  }
}
BENCHMARK(BM_ParseTypicalLink);

void BM_Parse100KLink(benchmark::State& state) {
  std::string link = "zorvex://nickName(" + std::string(10000, 'n') + ")";
  while (link.size() < 100 * 1024) link += "k%28" + std::string(50, 'x') + "%29";
  for (auto _ : state) {
    auto text = zvshell::formatUrlParam(link, {"zorvex://"});
    benchmark::DoNotOptimize(zvshell::GetOperateWithUrlText(*text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * link.size()));
}
BENCHMARK(BM_Parse100KLink);

void BM_LinkHandOver(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_shell";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  std::string root = (fs::temp_directory_path() / "zvbench-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = root + "/instance";
  std::promise<void> listening;
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  // The instance delivers its messages on a Qt thread with its own loop.
  QThread* instance = QThread::create([&] {
    zvshell::SingleInstance primary(folder);
    std::string error;
    primary.Start(zvshell::InstanceMessage::Reopen(), 1000, &error);
    primary.SetReceiver([&](const zvshell::InstanceMessage&) { received.fetch_add(1); });
    listening.set_value();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (stop.load()) loop.quit();
    });
    tick.start(50);
    loop.exec();
  });
  instance->start();
  listening.get_future().wait();
  const std::string link = "zorvex://roomID(100231)nickName(Ann)svrAddress(meet.example.org)svrPort(8443)";
  for (auto _ : state) {
    zvshell::SingleInstance later(folder);
    std::string error;
    if (later.Begin(zvshell::InstanceMessage::Link(link), 1000, &error) != zvshell::SingleInstance::Role::kForwarded) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  stop = true;
  instance->wait();
  delete instance;
  fs::remove_all(root);
  state.counters["received"] = received.load();
}
BENCHMARK(BM_LinkHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The distinct shared objects process `pid` maps.
size_t LibrariesOf(pid_t pid) {
  std::set<std::string> out;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so", path.rfind('/')) != std::string::npos) out.insert(path);
  }
  return out.size();
}

// The private X server (with its window manager) the programs run under.
testing_x::XSession* Session() {
  static testing_x::XSession* session = new testing_x::XSession();
  return session;
}

// Fork to the "first window painted" line of `exe`, under `session`.
void StartToPaint(benchmark::State& state, const char* variable, const char* built) {
  const char* exe = std::getenv(variable);
  if (exe == nullptr || *exe == '\0') exe = built;
  testing_x::XSession* session = Session();
  if (!session->Ok()) {
    state.SkipWithError(session->error().c_str());
    return;
  }
  std::string root = (fs::temp_directory_path() / "zvbench-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return;
  fs::create_directories(root + "/runtime");
  fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  const std::map<std::string, std::string> env = {
      {"HOME", root},          {"XDG_RUNTIME_DIR", root + "/runtime"}, {"XDG_CONFIG_HOME", root + "/config"},
      {"ZORVEX_DATA_DIR", root + "/data"}, {"DISPLAY", session->display_name()}, {"QT_QPA_PLATFORM", ""}};
  double libraries = 0;
  int runs = 0;
  for (auto _ : state) {
    shelltest::ProgramRun run;
    const int64_t start = shelltest::NowMs();
    run.Start(exe, {}, env);
    if (!run.WaitFor("first window painted", 30000)) {
      state.SkipWithError("no window painted within 30 s");
      break;
    }
    state.SetIterationTime(static_cast<double>(shelltest::NowMs() - start) / 1000.0);
    // The line ends with the number of shared libraries mapped by then; a
    // program that does not say (an older build) is read from outside.
    const size_t at = run.output().find("first window painted");
    while (run.output().find('\n', at) == std::string::npos && run.WaitForOutput(5000)) {
    }
    const std::string line = run.output().substr(at, run.output().find('\n', at) - at);
    const size_t end = line.find(" shared libraries mapped");
    if (end != std::string::npos) {
      const size_t begin = line.rfind(' ', end - 1);
      libraries += std::atof(line.substr(begin + 1, end - begin - 1).c_str());
    } else {
      libraries += static_cast<double>(LibrariesOf(run.pid()));
    }
    ++runs;
    run.Signal(SIGTERM);
    run.WaitExit(30000);
  }
  if (runs > 0) state.counters["libraries"] = libraries / runs;
  fs::remove_all(root);
}

void BM_StartToFirstPaint_Zorvex(benchmark::State& state) { StartToPaint(state, "ZORVEX_BINARY", ZORVEX_BINARY_PATH); }
void BM_StartToFirstPaint_MinimalQt(benchmark::State& state) { StartToPaint(state, "ZORVEX_MINIMAL_WINDOW", ZORVEX_MINIMAL_WINDOW_PATH);
}
BENCHMARK(BM_StartToFirstPaint_MinimalQt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StartToFirstPaint_Zorvex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The number the program printed after `text` on its line, once the whole
// line is in (waiting up to `limit_ms` for it); -1 when it did not come.
double NumberAfter(shelltest::ProgramRun& run, const std::string& text, int limit_ms) {
  if (!run.WaitFor(text, limit_ms)) return -1;
  const size_t at = run.output().find(text) + text.size();
  while (run.output().find('\n', at) == std::string::npos && run.WaitForOutput(5000)) {
  }
  return std::atof(run.output().c_str() + at);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One iteration: a start to the login window (its figure), then a start
// with the link into the room (the timed figure). The home is kept between
// runs, so every run after the untimed first one is warm.
void BM_RoomLoginToMeetingPaint(benchmark::State& state) {
  const char* exe = std::getenv("ZORVEX_BINARY");
  if (exe == nullptr || *exe == '\0') exe = ZORVEX_BINARY_PATH;
  testing_x::XSession* session = Session();
  if (!session->Ok()) {
    state.SkipWithError(session->error().c_str());
    return;
  }
  toolstest::ChildProcess server;
  const int front = shelltest::StartMeetingService(server);
  if (front == 0) {
    state.SkipWithError("the loopback meeting service did not start");
    return;
  }
  std::string root = (fs::temp_directory_path() / "zvbench-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return;
  fs::create_directories(root + "/runtime");
  fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  const std::map<std::string, std::string> env = {{"HOME", root},
                                                  {"XDG_RUNTIME_DIR", root + "/runtime"},
                                                  {"XDG_CONFIG_HOME", root + "/config"},
                                                  {"XDG_DATA_HOME", root + "/share"},
                                                  {"ZORVEX_DATA_DIR", root + "/data"},
                                                  {"ZORVEX_AUDIO_BACKEND", "file"},
                                                  {"ZORVEX_SYNTHETIC_CAMERA", "1"},
                                                  {"DISPLAY", session->display_name()},
                                                  {"QT_QPA_PLATFORM", ""}};
  const std::string link = "zorvex://userType(1)userName(alice)userPwd(alice-pw)roomID(101)svrAddress(127.0.0.1)svrPort(" +
                           std::to_string(front) + ")";
  constexpr int kLimitMs = 60000;
  // The program's figure for one start: `args` empty gives the login
  // window's, the link the meeting window's; -1 when it did not come.
  auto once = [&](const std::vector<std::string>& args, const std::string& text) {
    shelltest::ProgramRun run;
    run.Start(exe, args, env);
    const double ms = NumberAfter(run, text, kLimitMs);
    run.Signal(SIGTERM);
    run.WaitExit(kLimitMs);
    return ms;
  };
  const std::string kLoginLine = "first window painted after ";
  const std::string kMeetingLine = "meeting window painted ";
  // Warm-up: the caches and the home's files, not counted.
  if (once({}, kLoginLine) < 0 || once({link}, kMeetingLine) < 0) {
    state.SkipWithError("the warm-up run reported no figure");
    server.Stop();
    fs::remove_all(root);
    return;
  }
  std::vector<double> login, meeting;
  for (auto _ : state) {
    const double l = once({}, kLoginLine);
    const double m = once({link}, kMeetingLine);
    if (l < 0 || m < 0) {
      state.SkipWithError("a run reported no figure within 60 s");
      break;
    }
    login.push_back(l);
    meeting.push_back(m);
    state.SetIterationTime(m / 1000.0);
  }
  server.Stop();
  fs::remove_all(root);
  if (meeting.empty()) return;
  state.counters["meeting_median_ms"] = Median(meeting);
  state.counters["meeting_max_ms"] = *std::max_element(meeting.begin(), meeting.end());
  state.counters["login_median_ms"] = Median(login);
  if (Median(login) > 0) state.counters["meeting_per_login"] = Median(meeting) / Median(login);
}
BENCHMARK(BM_RoomLoginToMeetingPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
