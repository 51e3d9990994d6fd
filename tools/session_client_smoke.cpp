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
#include <cstdio>
#include <string>

#include "tools/testing/process_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zorvex_session_client_smoke ECHO_SERVER CLIENT tcp|udp|kcp\n");
    return 1;
  }
  const std::string transport = argv[3];
  signal(SIGPIPE, SIG_IGN);
  // A port found free can be taken by another test before the server binds
  // it: a server that says it cannot listen is started again on new ports.
  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;
  toolstest::ChildProcess server;
  bool listening = false;
  for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
    tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    listening = server.Start(argv[1],
                             {"--tcp", std::to_string(tcp_port), "--udp", std::to_string(udp_port), "--app", "77",
                              "--security", "2"},
                             "listening:", toolstest::ChildProcess::kStartLimitMs, true);
    if (!listening && server.output().find("cannot listen") == std::string::npos) break;
    if (!listening) server.WaitExit(5000);
  }
  if (!listening) {
    std::fprintf(stderr, "session client smoke test: the server did not start\n%s", server.output().c_str());
    return 1;
  }
  const char* failure = nullptr;
  const bool full = transport == "tcp-full";
  const std::string port = std::to_string(transport == "tcp" || full ? tcp_port : udp_port);
  toolstest::ChildProcess client;
  if (!client.Start(argv[2],
                    {"--transport", full ? "tcp" : transport, "--port", port, "--app", "77", "--count",
                     full ? "200" : "300", "--size", full ? "61440" : "1000", "--window", full ? "16" : "4",
                     "--timeout-ms", "10000"},
                    "", 0, true)) {
    failure = "the client did not start";
  } else if (client.WaitExit(50000) != 0) {
    failure = "the client did not exit with status 0";
  }
  if (failure == nullptr && server.Stop() != 0) failure = "the server did not exit with status 0 after SIGTERM";
  std::printf("%s", client.output().c_str());
  if (failure != nullptr) {
    std::fprintf(stderr, "session client smoke test (%s): %s\nserver said:\n%s", transport.c_str(), failure,
                 server.output().c_str());
    return 1;
  }
  std::printf("session client smoke test (%s) passed\n", transport.c_str());
  return 0;
}
