// Smoke test of zorvex_session_client against zorvex_session_echo on one
// transport: starts the echo server on free loopback TCP and UDP ports, runs
// the client over the given transport with a few hundred messages in a
// small window, and expects exit status 0 from the client and, after
// SIGTERM, from the server. "tcp-full" runs TCP with 16 messages of 60 KiB
// in flight, more than a session may have unacknowledged, so both ends are
// refused sends and must resume on their room-again events with every echo
// in order. Every wait has a deadline; each process gets its
// own temporary data folder, removed at the end. Exit 0 when all of that
// held; otherwise 1 with the step that failed (and what the programs said)
// on stderr.
//
//   zorvex_session_client_smoke PATH_TO_zorvex_session_echo PATH_TO_zorvex_session_client tcp|tcp-full|udp|kcp
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts `argv` with its standard output (and errors) on a pipe and
// ZORVEX_DATA_DIR set; the child's id, and the read end in `out`.
pid_t Spawn(const std::vector<std::string>& args, const char* data_dir, int* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("ZORVEX_DATA_DIR", data_dir, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  *out = fds[0];
  return child;
}

// Reads what is there within `limit_ms` (until `text` shows, when given, or
// the pipe closes).
void Read(int fd, std::string* seen, const char* text, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  while (text == nullptr || seen->find(text) == std::string::npos) {
    const int64_t left = end - NowMs();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    seen->append(buf, static_cast<size_t>(n));
  }
}

// The child's exit status, or -1 when it did not end in time (then killed).
int WaitExit(pid_t child, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && NowMs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done != child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zorvex_session_client_smoke ECHO_SERVER CLIENT tcp|udp|kcp\n");
    return 1;
  }
  const std::string transport = argv[3];
  signal(SIGPIPE, SIG_IGN);
  char server_dir[] = "/tmp/zorvex_client_smoke_serverXXXXXX";
  char client_dir[] = "/tmp/zorvex_client_smoke_clientXXXXXX";
  if (mkdtemp(server_dir) == nullptr || mkdtemp(client_dir) == nullptr) {
    std::fprintf(stderr, "session client smoke test: no temporary folders\n");
    return 1;
  }
  auto cleanup = [&] {
    std::filesystem::remove_all(server_dir);
    std::filesystem::remove_all(client_dir);
  };
  // A port found free can be taken by another test before the server binds
  // it: a server that says it cannot listen is started again on new ports.
  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;
  int server_out = -1;
  pid_t server = -1;
  std::string server_said;
  for (int attempt = 0; attempt < 5; ++attempt) {
    tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    server_said.clear();
    server = Spawn({argv[1], "--tcp", std::to_string(tcp_port), "--udp", std::to_string(udp_port), "--app", "77",
                    "--security", "2"},
                   server_dir, &server_out);
    if (server < 0) break;
    Read(server_out, &server_said, "listening:", 15000);
    if (server_said.find("listening:") != std::string::npos || server_said.find("cannot listen") == std::string::npos) {
      break;
    }
    WaitExit(server, 5000);
    close(server_out);
    server = -1;
  }
  if (server < 0) {
    cleanup();
    std::fprintf(stderr, "session client smoke test: the server did not start\n%s", server_said.c_str());
    return 1;
  }
  const char* failure = nullptr;
  std::string client_said;
  if (server_said.find("listening:") == std::string::npos) {
    failure = "the server did not report listening";
  } else {
    const bool full = transport == "tcp-full";
    const std::string port = std::to_string(transport == "tcp" || full ? tcp_port : udp_port);
    int client_out = -1;
    const pid_t client = Spawn({argv[2], "--transport", full ? "tcp" : transport, "--port", port, "--app", "77",
                                "--count", full ? "200" : "300", "--size", full ? "61440" : "1000", "--window",
                                full ? "16" : "4", "--timeout-ms", "10000"},
                               client_dir, &client_out);
    if (client < 0) {
      failure = "the client did not start";
    } else {
      Read(client_out, &client_said, nullptr, 45000);
      const int status = WaitExit(client, 5000);
      close(client_out);
      if (status != 0) failure = "the client did not exit with status 0";
    }
  }
  kill(server, SIGTERM);
  const int server_status = WaitExit(server, 15000);
  Read(server_out, &server_said, nullptr, 100);
  close(server_out);
  if (failure == nullptr && server_status != 0) failure = "the server did not exit with status 0 after SIGTERM";
  cleanup();
  std::printf("%s", client_said.c_str());
  if (failure != nullptr) {
    std::fprintf(stderr, "session client smoke test (%s): %s\nserver said:\n%s", transport.c_str(), failure,
                 server_said.c_str());
    return 1;
  }
  std::printf("session client smoke test (%s) passed\n", transport.c_str());
  return 0;
}
