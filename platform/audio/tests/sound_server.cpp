#include "platform/audio/tests/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

extern char** environ;

namespace zorvex_test {
namespace {

std::atomic<int> g_counter{0};

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGTERM, so that the server leaves what it made in shared places (its
// sockets, JACK's shared-memory segments); SIGKILL only when it has not
// ended within `grace_ms`.
void StopChild(pid_t pid, int grace_ms) {
  kill(pid, SIGTERM);
  const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child >= 0) {
    pollfd ended{child, POLLIN, 0};
    const bool gone = poll(&ended, 1, grace_ms) == 1;
    close(child);
    if (!gone) kill(pid, SIGKILL);
  }
  WaitExit(pid);
}

// JACK's registry of shared-memory segments, made by the first server (or
// client) on the machine and left there by the last.
constexpr const char* kJackRegistry = "/dev/shm/jack-shm-registry";
// Where jackd puts its server socket and semaphores.
constexpr const char* kJackFolder = "/dev/shm";

// libjack attaches to the registry once per process and keeps it mapped
// after its last client closes. Unlinked between two servers, the next
// server makes a new registry that this process never sees, so its clients
// find no server. The registry therefore goes only when the process ends,
// and only when it was not there before this process's first server.
void KeepRegistryForThisProcess() {
  static const bool ours = [] {
    const bool made_here = access(kJackRegistry, F_OK) != 0;
    if (made_here) std::atexit([] { unlink(kJackRegistry); });
    return made_here;
  }();
  (void)ours;
}

// True once `done()` holds, looked at whenever something is made or written
// in the folder `dir`; false when our child `*pid` ended first (it is
// reaped and *pid becomes -1) or `limit_ms` passed. Waits on the folder's
// changes and on the child's end, never by looking at intervals.
bool WaitInFolder(const std::string& dir, const std::function<bool()>& done, pid_t* pid, int limit_ms) {
  const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const int child = static_cast<int>(syscall(SYS_pidfd_open, *pid, 0));
  bool found = false;
  if (changes >= 0 && child >= 0 && inotify_add_watch(changes, dir.c_str(), IN_CREATE | IN_MODIFY) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      // Looked at after the watch is set: a change made later raises an event.
      if (done()) {
        found = true;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waits[2] = {{changes, POLLIN, 0}, {child, POLLIN, 0}};
      if (left.count() <= 0 || poll(waits, 2, static_cast<int>(left.count())) <= 0) break;
      if (waits[1].revents != 0) {
        WaitExit(*pid);
        *pid = -1;
        break;
      }
      char events[4096];
      while (read(changes, events, sizeof events) > 0) {
      }
    }
  }
  if (changes >= 0) close(changes);
  if (child >= 0) close(child);
  return found;
}

// True once the text `ready` stands in the file `log` of the folder `dir`,
// which our child `*pid` writes (as WaitInFolder).
bool WaitForLogLine(const std::string& dir, const std::string& log, const std::string& ready, pid_t* pid,
                    int limit_ms) {
  return WaitInFolder(
      dir,
      [&] {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(ready) != std::string::npos;
      },
      pid, limit_ms);
}

// True once jackd's server socket ("jack_<name>_<uid>_0" in JACK's folder
// of shared files) exists, as WaitInFolder.
bool WaitForJackSocket(const std::string& name, pid_t* pid, int limit_ms) {
  const std::string prefix = "jack_" + name + "_";
  return WaitInFolder(
      kJackFolder,
      [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(kJackFolder, error)) {
          const std::string file = entry.path().filename().string();
          if (file.rfind(prefix, 0) == 0 && entry.is_socket(error)) return true;
        }
        return false;
      },
      pid, limit_ms);
}

// A server that had to be killed, or that died, leaves its semaphores and
// socket in /dev/shm ("jack_sem.0_<name>_...", "jack_<name>_..."). The
// name is one server's alone (process id and counter), so whatever carries
// it goes too.
void RemoveJackLeftovers(const std::string& name) {
  unsetenv("JACK_DEFAULT_SERVER");
  std::error_code error;
  const std::string mark = "_" + name + "_";
  for (const auto& entry : std::filesystem::directory_iterator(kJackFolder, error)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("jack", 0) == 0 && file.find(mark) != std::string::npos) std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  pid_t pid = Spawn(argv);
  return pid < 0 ? -1 : WaitExit(pid);
}

JackDummyServer::~JackDummyServer() { Stop(); }

bool JackDummyServer::Start(int rate, int period, int channels) {
  if (access("/usr/bin/jackd", X_OK) != 0) {
    error_ = "jackd (jackd2) is not installed";
    return false;
  }
  rate_ = rate;
  period_ = period;
  KeepRegistryForThisProcess();
  name_ = "zvtest" + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
  std::vector<std::string> argv = {"jackd", "-n", name_, "-d", "dummy", "-r", std::to_string(rate),
                                   "-p", std::to_string(period), "-C", std::to_string(channels),
                                   "-P", std::to_string(channels)};
  // Through setpriv, the server gets SIGTERM (and leaves JACK's registry)
  // when the thread that started it dies, so a test process killed before
  // its tear-down (a sanitizer's report, a time-out) leaves no server behind.
  if (access("/usr/bin/setpriv", X_OK) == 0) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"});
  }
  pid_ = Spawn(argv);
  if (pid_ < 0) {
    error_ = "jackd could not be started";
    return false;
  }
  // jack_wait returns when the server accepts clients (or after 10 s); its
  // first try comes at once and the next only a second later, so it starts
  // once the server's socket is there (the server listens then, or soon).
  // (Without a socket after 3 s, say where jackd keeps it elsewhere,
  // jack_wait still has its say.)
  pid_t watched = pid_;
  WaitForJackSocket(name_, &watched, 3000);
  if (watched < 0) {  // jackd ended, and is reaped
    pid_ = -1;
    error_ = "jackd with the dummy driver ended at its start";
    RemoveJackLeftovers(name_);
    return false;
  }
  if (RunProgram({"jack_wait", "-w", "-s", name_, "-t", "10"}) != 0) {
    error_ = "jackd with the dummy driver did not come up";
    Stop();
    return false;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return true;
}

void JackDummyServer::Stop() {
  if (pid_ < 0) return;
  StopChild(pid_, 10000);
  pid_ = -1;
  RemoveJackLeftovers(name_);
}

bool JackDummyServer::Connect(const std::string& from, const std::string& to) {
  return RunProgram({"jack_connect", "-s", name_, from, to}) == 0;
}

bool JackDummyServer::Disconnect(const std::string& from, const std::string& to) {
  return RunProgram({"jack_disconnect", "-s", name_, from, to}) == 0;
}

std::vector<std::string> JackDummyServer::Ports() {
  std::vector<std::string> ports;
  const std::string command = "jack_lsp -s " + name_ + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ports;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string port(line);
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    if (!port.empty()) ports.push_back(port);
  }
  pclose(pipe);
  return ports;
}

PulseNullServer::~PulseNullServer() { Stop(); }

bool PulseNullServer::Start() {
  if (access("/usr/bin/pulseaudio", X_OK) != 0) {
    error_ = "pulseaudio is not installed";
    return false;
  }
  char templ[] = "/tmp/zvpulseXXXXXX";
  if (mkdtemp(templ) == nullptr) {
    error_ = "no temporary folder";
    return false;
  }
  dir_ = templ;
  server_ = "unix:" + dir_ + "/native";
  {
    std::ofstream conf(dir_ + "/server.pa");
    conf << "load-module module-null-sink sink_name=zvnull rate=48000 channels=2\n"
         << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n";
  }
  if (!runtime_path_set_) {
    const char* was = getenv("PULSE_RUNTIME_PATH");
    had_runtime_path_ = was != nullptr;
    if (was) old_runtime_path_ = was;
    runtime_path_set_ = true;
  }
  setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
  // Not daemonised but a child of ours, through setpriv as jackd is, so that
  // it ends with the thread that started it even when the test process is
  // killed before its tear-down.
  // Its log goes to a file in its folder, whose last start-up line tells
  // that every module is loaded and its socket listens.
  std::vector<std::string> argv = {"pulseaudio", "-n", "-F", dir_ + "/server.pa", "--daemonize=no",
                                   "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                   "--log-level=info", "--log-target=file:" + dir_ + "/log"};
  if (access("/usr/bin/setpriv", X_OK) == 0) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"});
  }
  pid_ = Spawn(argv);
  if (pid_ < 0 || !WaitForLogLine(dir_, dir_ + "/log", "Daemon startup complete.", &pid_, 10000)) {
    error_ = "pulseaudio with a null sink did not start";
    Stop();
    return false;
  }
  setenv("PULSE_SERVER", server_.c_str(), 1);
  return true;
}

void PulseNullServer::Stop() {
  if (pid_ > 0) {
    StopChild(pid_, 10000);
    pid_ = -1;
  }
  unsetenv("PULSE_SERVER");
  // libpulse makes its runtime folder again wherever this names (a later
  // sound client of the process, PortAudio listing its devices among them),
  // which would leave the removed folder behind.
  if (runtime_path_set_) {
    if (had_runtime_path_) {
      setenv("PULSE_RUNTIME_PATH", old_runtime_path_.c_str(), 1);
    } else {
      unsetenv("PULSE_RUNTIME_PATH");
    }
    runtime_path_set_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

}  // namespace zorvex_test

// The sanitizer reads these from every test program that links the sound
// servers. PortAudio's ALSA host opens ALSA's PulseAudio plugin while it
// lists devices, and libpulse's own threads race inside libpulse, not
// through our code; our own locks and threads stay checked. The threaded
// main loop's lock is taken inside libpulse, where the sanitizer does not
// see it, but its condition wait is seen: its reports about that lock
// (unlocked "by a wrong thread", an order against our locks) are about a
// lock it never saw taken. ALSA's JACK plugin keeps process-wide state
// that two streams' threads (capture and playback, opened one after the
// other) both write inside the plugin, with no frame of ours between.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libasound_module_pcm_jack.so\n"
         "race:libpulsecommon*\n"
         "race:libpulse.so*\n"
         "race:pa_mutex_*\n"
         "mutex:pa_threaded_mainloop_wait\n"
         "deadlock:pa_threaded_mainloop_wait\n"
         "called_from_lib:libpulsecommon-16.1.so\n";
}
