// Return in the login window to the room list painted, against the same
// road driven headless through the front manager and the core's state
// adaptors (entrance query and address lookup, account login, room list):
// the windows should add little (target: at most 1.5 times the headless
// road). The windowed road goes on into room 101's start-up until the
// meeting window is asked to start, with a 16 ms probe timer on the main
// thread: its longest gap is the longest stall of login and start-up
// (target: below 50 ms). Both run over a real core with the loopback
// service's roles on one loopback port in this process; Qt runs on its
// offscreen platform. Each iteration starts a fresh core (not timed), and
// both roads start after the same idle (see IdleAsAPersonTyping).
//
// The windowed road runs twice: with the user file written on its writer
// thread, as the program does (argument 1), and written at once on the
// main thread as it was before (argument 0), for the difference. In every
// road the user defaults are written by the writer thread the program
// starts for them, with the program's window: a road pays for the same
// store work as the program, and both roads alike.
//
// BM_WindowedAndHeadlessInTurns runs the two roads in turns and gives the
// ratio of their medians with both measured in the same state of the
// process (see there): the figure to read. The separate benchmarks, run one
// after the other, leave the headless road warmer than the windowed one.
//
// BENCH_TRACE=1 prints each road's main-thread events (when each ended,
// its CPU time, what it was, how long it took) with the road's marks:
// where the time between Return and the paint goes, against the headless
// road. BENCH_THREADS=1 prints the roads' CPU time by thread (see
// ThreadCpu).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ctime>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/login_windows.h"
#include "app/ui/login/room_list_model.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/tests/login_test_env.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_writer.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/ui_application.h"
#include "platform/user_defaults.h"

namespace {

using Clock = std::chrono::steady_clock;

// The main thread's CPU time per top-level event, so that the work behind a
// stall can be told from the waits a loaded machine adds: the longest one
// while armed, and what it was (receiver class, event type).
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0 || !armed) {
      const bool r = QApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    const double before = ThreadCpuMs();
    const auto wallBefore = Clock::now();
    const bool r = QApplication::notify(receiver, event);
    const double spent = ThreadCpuMs() - before;
    --depth_;
    if (tracing_) {
      const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wallBefore).count();
      char took[32];
      std::snprintf(took, sizeof took, " (%.2f ms)", wall);
      Mark(std::string(receiver ? receiver->metaObject()->className() : "?") + " event " +
               std::to_string(static_cast<int>(event->type())) + took,
           spent);
    }
    if (spent > longestCpuMs) {
      longestCpuMs = spent;
      longestWhat = std::string(receiver ? receiver->metaObject()->className() : "?") + " event " +
                    std::to_string(static_cast<int>(event->type()));
    }
    return r;
  }
  // Runs `work` as the program runs Return's handler, inside the key event
  // that brought it: what it sends on its way belongs to that one event
  // and is not timed (nor traced) event by event, which would add the
  // clock reads of some thirty events to the windowed road alone.
  template <typename Work>
  void AsOneEvent(Work&& work) {
    ++depth_;
    work();
    --depth_;
  }
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  static double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  bool armed = false;
  // With BENCH_TRACE set in the environment, each road prints what the main
  // thread did: every top-level event while armed (when it ended, in ms
  // from the road's start; its CPU ms; receiver and event type) and the
  // road's marks.
  void StartTrace(Clock::time_point start) {
    trace_.clear();
    traceStart_ = start;
    tracing_ = std::getenv("BENCH_TRACE") != nullptr;
  }
  void Mark(const std::string& what, double cpuMs = 0) {
    if (!tracing_) return;
    trace_.push_back({std::chrono::duration<double, std::milli>(Clock::now() - traceStart_).count(), cpuMs, what});
  }
  void PrintTrace(const char* road) {
    if (!tracing_) return;
    tracing_ = false;
    for (const Traced& t : trace_) std::fprintf(stderr, "%s: %7.2f %6.2f %s\n", road, t.endMs, t.cpuMs, t.what.c_str());
    trace_.clear();
  }
  double longestCpuMs = 0;
  std::string longestWhat;

 private:
  struct Traced {
    double endMs;
    double cpuMs;
    std::string what;
  };
  int depth_ = 0;
  bool tracing_ = false;
  Clock::time_point traceStart_;
  std::vector<Traced> trace_;
};

// With BENCH_THREADS set in the environment: each thread's CPU time (ns
// from /proc/self/task/*/schedstat), read just before a road's start and
// just after its end, so that the work of a road can be told apart by
// thread. After a benchmark, the differences summed by thread name (a
// thread new since the road's start is marked so) and the last road's by
// thread id. Each road's window is printed in CLOCK_MONOTONIC seconds, to
// cut a `perf record -k CLOCK_MONOTONIC` profile to the roads. A thread
// started and ended within a road is missed; the process CPU tells how much.
class ThreadCpu {
 public:
  static std::map<long, std::pair<std::string, long long>> Snapshot() {
    std::map<long, std::pair<std::string, long long>> out;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return out;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string base = std::string("/proc/self/task/") + entry->d_name;
      std::ifstream comm(base + "/comm");
      std::ifstream sched(base + "/schedstat");
      std::string name;
      long long ns = 0;
      if (!std::getline(comm, name) || !(sched >> ns)) continue;
      out[std::atol(entry->d_name)] = {name, ns};
    }
    closedir(dir);
    return out;
  }
  void Start() {
    if (!enabled_) return;
    before_ = Snapshot();
    std::fprintf(stderr, "road window start %.6f\n", MonoSeconds());
  }
  static double MonoSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  }
  void Stop() {
    if (!enabled_) return;
    std::fprintf(stderr, "road window end %.6f\n", MonoSeconds());
    last_.clear();
    for (const auto& [tid, now] : Snapshot()) {
      const auto was = before_.find(tid);
      const long long spent = now.second - (was == before_.end() ? 0 : was->second.second);
      if (spent > 0) last_.push_back({tid, spent});
      auto& sum = byName_[now.first + (was == before_.end() ? " (new)" : "")];
      sum.first += spent;
      sum.second += spent > 0 ? 1 : 0;
    }
    ++roads_;
  }
  void Print(const char* road) {
    if (roads_ == 0) return;
    std::vector<std::pair<long long, std::string>> rows;
    for (const auto& [name, sum] : byName_) rows.push_back({sum.first, name});
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& [ns, name] : rows)
      std::fprintf(stderr, "%s threads: %8.3f ms/road  %s\n", road, ns / 1e6 / roads_, name.c_str());
    for (const auto& [tid, ns] : last_) std::fprintf(stderr, "%s last road: thread %ld %8.3f ms\n", road, tid, ns / 1e6);
    byName_.clear();
    roads_ = 0;
  }

 private:
  const bool enabled_ = std::getenv("BENCH_THREADS") != nullptr;
  std::map<long, std::pair<std::string, long long>> before_;
  std::map<std::string, std::pair<long long, int>> byName_;
  std::vector<std::pair<long, long long>> last_;
  int roads_ = 0;
};

struct QtEnv {
  int argc = 1;
  char arg0[24] = "bench_login_road";
  char* argv[2] = {arg0, nullptr};
  platform::MainRunLoop loop;
  std::unique_ptr<TimedApplication> qt;
  std::unique_ptr<platform::ui::UiApplication> app;
  QtEnv() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    loop.MakeMain();
    qt = std::make_unique<TimedApplication>(argc, argv);
    app = std::make_unique<platform::ui::UiApplication>(argc, argv, loop);
  }
};

QtEnv& Env() {
  static QtEnv* env = new QtEnv();  // for the process: Qt ends with it
  return *env;
}

// The user defaults' saves go to a writer thread, as the program's start
// sets them (same writer, same window); while it lives. At its end what
// waits is written and the thread ends, before the core's folder goes.
class DefaultsWrittenAsTheProgramDoes {
 public:
  explicit DefaultsWrittenAsTheProgramDoes(platform::UserDefaults& defaults) : defaults_(defaults) {
    meetingcore::WriteInBackground(defaults_.path(), std::chrono::milliseconds(kProgramDefaultsWindowMs));
    platform::UserDefaults::Writer writer;
    writer.submit = [](const std::string& path, std::string contents) {
      return meetingcore::SubmitToWriter(path, std::move(contents));
    };
    writer.flush = [](const std::string& path) { return meetingcore::FlushFile(path); };
    defaults_.SetWriter(std::move(writer));
  }
  ~DefaultsWrittenAsTheProgramDoes() {
    defaults_.SetWriter({});
    meetingcore::WriteAtOnce(defaults_.path());
  }
  DefaultsWrittenAsTheProgramDoes(const DefaultsWrittenAsTheProgramDoes&) = delete;
  DefaultsWrittenAsTheProgramDoes& operator=(const DefaultsWrittenAsTheProgramDoes&) = delete;

 private:
  // The program's window for the user defaults' writer.
  static constexpr int kProgramDefaultsWindowMs = 500;
  platform::UserDefaults& defaults_;
};

// The middle road time of a benchmark's roads (ms): a loaded machine
// stretches a few roads by several times, which the mean keeps.
double MedianMs(std::vector<double> roads) {
  if (roads.empty()) return 0;
  std::sort(roads.begin(), roads.end());
  const size_t n = roads.size();
  return n % 2 ? roads[n / 2] : (roads[n / 2 - 1] + roads[n / 2]) / 2;
}

bool Spin(const std::function<bool()>& done) { return qt_test::SpinUntil(done, std::chrono::seconds(30)); }

// Both roads start from the same idle, the main loop running: a person
// presses Return after typing, while the core has been waiting. A road
// started at once after the core's start finds its threads and the
// processors just busy and answers faster (the headless road was about
// 2 ms faster that way than after the same idle), so it would not be the
// same road as the windowed one.
void IdleAsAPersonTyping() {
  qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(200));
}

// Notes the first paint of a widget that draws what `ready` asks for. It
// is asked at the paint itself: a paint in the same turn of the event loop
// as the change (the first exposure of a window shown just before the rows
// came) shows it too.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<bool()> ready) : ready_(std::move(ready)) {}
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && ready_()) painted = true;
    return false;
  }

 private:
  std::function<bool()> ready_;
};

// The longest gap between the firings of a 16 ms timer.
class StallProbe {
 public:
  StallProbe() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    last_ = Clock::now();
    timer_.start(16);
  }
  double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

// What the windowed roads of a benchmark leave: each road's time, the
// longest stall and the longest Return handler's CPU.
struct WindowedFigures {
  std::vector<double> roads;
  double longestStall = 0;
  double longestReturnCpu = 0;
};

// One windowed road (not timed: its setup and its way on into the room);
// false with `error` set when it did not reach the list and the meeting.
bool WindowedRoad(QtEnv& env, bool configInBackground, ThreadCpu& threads, WindowedFigures& figures,
                  std::string* error) {
  logintest::LoginCore core(env.loop);
  if (!core.Start()) {
    *error = "the core did not start";
    return false;
  }
  DefaultsWrittenAsTheProgramDoes defaultsWriter(core.defaults());
  auto front = core.MakeFront(env.loop);
  zvlogin::MeetingFrontManager::setInstance(front.get());
  auto windows = std::make_unique<zvlogin::LoginWindows>(core.Services(env.loop, front.get()));
  if (!configInBackground) meetingcore::WriteAtOnce(core.adaptor().config()->confConfig()->Persist().Path());
  zvlogin::DVNZVWndLoginCtrl* login = windows->login();
  zvlogin::DVNZVWndSelectRoomCtrl* rooms = windows->selectRoom();
  login->initAction();
  login->showZVWindow();
  login->cmbUser()->setEditText(QStringLiteral("alice"));
  login->editPsd()->setText(QStringLiteral("alice-pw"));
  PaintWatch watch([rooms] { return rooms->model()->rowCount() == 2; });
  rooms->tableView()->viewport()->installEventFilter(&watch);
  IdleAsAPersonTyping();  // the login window settles too
  StallProbe stalls;
  env.qt->armed = true;
  threads.Start();
  const auto start = Clock::now();
  env.qt->StartTrace(start);
  // What Return in the password field does.
  const double returnCpu = TimedApplication::ThreadCpuMs();
  const double processCpu = TimedApplication::ProcessCpuMs();
  env.qt->AsOneEvent([login] { login->editPsd()->returnPressed(); });
  figures.longestReturnCpu = std::max(figures.longestReturnCpu, TimedApplication::ThreadCpuMs() - returnCpu);
  env.qt->Mark("(Return handled)", TimedApplication::ThreadCpuMs() - returnCpu);
  bool loginHidden = false;
  bool rowsSeen = false;
  bool listed = Spin([&] {
    if (!loginHidden && !login->window()->isVisible()) {
      loginHidden = true;
      env.qt->Mark("(login window hidden)");
    }
    if (!rowsSeen && rooms->model()->rowCount() == 2) {
      rowsSeen = true;
      env.qt->Mark("(rows in the model)");
    }
    return watch.painted;
  });
  const auto painted = Clock::now();
  threads.Stop();
  env.qt->Mark("(process CPU since Return)", TimedApplication::ProcessCpuMs() - processCpu);
  env.qt->Mark("(painted) main-thread CPU since Return", TimedApplication::ThreadCpuMs() - returnCpu);
  env.qt->PrintTrace("windowed");
  // On into room 101 for the stall figure (not timed).
  int row = -1;
  for (size_t i = 0; i < rooms->model()->rooms().size(); ++i)
    if (rooms->model()->rooms()[i].dwRoomID == 101) row = static_cast<int>(i);
  bool entered = listed && row >= 0;
  if (entered) {
    rooms->onEnterRoom(row, false);
    entered = Spin([&] { return core.mainFrame.starts == 1; });
  }
  figures.longestStall = std::max(figures.longestStall, stalls.LongestMs());
  env.qt->armed = false;
  if (!listed || !entered) {
    *error = "the road did not reach the room list and the meeting";
    return false;
  }
  figures.roads.push_back(std::chrono::duration<double, std::milli>(painted - start).count());
  core.adaptor().exitRoom();
  windows.reset();
  zvlogin::MeetingFrontManager::setInstance(nullptr);
  front.reset();
  core.mainFrame.window.reset();
  return true;
}

// One headless road (not timed: its setup); its time goes to `roads`.
bool HeadlessRoad(QtEnv& env, ThreadCpu& threads, std::vector<double>& roads, std::string* error) {
  logintest::LoginCore core(env.loop);
  if (!core.Start()) {
    *error = "the core did not start";
    return false;
  }
  DefaultsWrittenAsTheProgramDoes defaultsWriter(core.defaults());
  auto front = core.MakeFront(env.loop);
  adaptorstest::Journal journal;
  adaptorstest::RecordingStateDelegate delegate(&journal);
  auto loginAdaptor = zvadaptors::LoginStateAdaptor::initWithUICallback(&delegate, &core.data());
  auto roomsAdaptor = std::unique_ptr<zvadaptors::SelectRoomStateAdaptor>();
  zvmodels::LoginParamObj params;
  core.adaptor().config()->ReadLoginParam(&params);
  params.nUserLoginType = 1;
  params.strLastUserName = "alice";
  params.strUserPassword = "alice-pw";
  params.bSetServerAddr = 1;
  params.strLastServerAddr = "127.0.0.1";
  params.strLoginAddrLink.clear();
  core.adaptor().setLoginParamToCache(&params);
  zvmodels::NetworkParamObj network;
  core.adaptor().config()->ReadNetParam(&network);
  core.adaptor().setLoginNetworkParamToCache(&network);
  journal.onLine = [&](const std::string& line) {
    env.qt->Mark("(" + line + ")");
    if (line == "OnActionResult 0" && !roomsAdaptor) {
      roomsAdaptor = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&delegate, &core.data());
      if (roomsAdaptor) roomsAdaptor->StartSelectRoom();
    }
  };
  IdleAsAPersonTyping();
  threads.Start();
  const auto start = Clock::now();
  const double processCpu = TimedApplication::ProcessCpuMs();
  env.qt->StartTrace(start);
  env.qt->armed = true;
  front->queryConfigServerAddressesInfo(true, true, [&, handle = env.loop.GetHandle()](int, bool success, int) {
    handle.Post([&, success] {
      if (success && loginAdaptor) loginAdaptor->loginServer();
    });
  });
  const bool listed = Spin([&] { return journal.HasPrefix("LoadRoomList 2"); });
  const auto done = Clock::now();
  threads.Stop();
  env.qt->Mark("(process CPU since the query)", TimedApplication::ProcessCpuMs() - processCpu);
  env.qt->armed = false;
  env.qt->PrintTrace("headless");
  if (!listed) {
    *error = "the headless road did not reach the room list";
    return false;
  }
  roads.push_back(std::chrono::duration<double, std::milli>(done - start).count());
  journal.onLine = nullptr;
  roomsAdaptor.reset();
  loginAdaptor.reset();
  front.reset();
  return true;
}

void BM_ReturnToRoomListPainted(benchmark::State& state) {
  QtEnv& env = Env();
  env.qt->longestCpuMs = 0;
  ThreadCpu threads;
  WindowedFigures figures;
  std::string error;
  for (auto _ : state) {
    if (!WindowedRoad(env, state.range(0) != 0, threads, figures, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(figures.roads.back() / 1e3);
  }
  threads.Print("windowed");
  state.counters["median_ms"] = MedianMs(figures.roads);
  state.counters["longest_stall_ms"] = figures.longestStall;
  // The main thread's own work: the Return handler, and the longest single
  // event of the road (what it was in the label).
  state.counters["return_cpu_ms"] = figures.longestReturnCpu;
  state.counters["longest_event_cpu_ms"] = env.qt->longestCpuMs;
  state.SetLabel(env.qt->longestWhat);
}

void BM_HeadlessLoginToRoomList(benchmark::State& state) {
  QtEnv& env = Env();
  ThreadCpu threads;
  std::vector<double> roads;
  std::string error;
  for (auto _ : state) {
    if (!HeadlessRoad(env, threads, roads, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(roads.back() / 1e3);
  }
  threads.Print("headless");
  state.counters["median_ms"] = MedianMs(roads);
}

// The two roads in turns, a windowed road (user file written as the program
// does) then a headless one: the ratio of their medians compares them in the
// same state of the process. Run one after the other, each benchmark's roads
// find the process as the ones before left it: its freed memory reused
// (page faults per road fall from about 200 in the first roads to 10-60),
// and roads later in the process are about 2 ms faster. The headless
// benchmark, run after twenty windowed roads, was measured warmer than the
// windowed one it is the baseline of. The iteration time is the windowed
// road's.
void BM_WindowedAndHeadlessInTurns(benchmark::State& state) {
  QtEnv& env = Env();
  ThreadCpu windowedThreads;
  ThreadCpu headlessThreads;
  WindowedFigures windowed;
  std::vector<double> headless;
  std::string error;
  for (auto _ : state) {
    if (!WindowedRoad(env, true, windowedThreads, windowed, &error) ||
        !HeadlessRoad(env, headlessThreads, headless, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(windowed.roads.back() / 1e3);
  }
  windowedThreads.Print("windowed in turns");
  headlessThreads.Print("headless in turns");
  const double headlessMedian = MedianMs(headless);
  state.counters["windowed_median_ms"] = MedianMs(windowed.roads);
  state.counters["headless_median_ms"] = headlessMedian;
  state.counters["ratio"] = headlessMedian > 0 ? MedianMs(windowed.roads) / headlessMedian : 0;
  state.counters["longest_stall_ms"] = windowed.longestStall;
}

BENCHMARK(BM_ReturnToRoomListPainted)
    ->ArgName("config_in_background")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_HeadlessLoginToRoomList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowedAndHeadlessInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
