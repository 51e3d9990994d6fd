// Reconnecting a session on loopback: the server resets the connection of a
// type-0 TCP session, and the time runs until the owner is told 4102
// (reconnected). That covers noticing the reset, starting the reconnector,
// a new TCP connection, the re-request and its ack, and the resend of the
// unacknowledged tail: with a backlog, that many 1 KiB messages are sent
// just before the reset and the server has read none of them.
//
// The in-process case has the layer's own accepting side at the other end:
// a client session to this process's TCP listen, the server session's
// connection closed underneath it. The time runs until the client is told
// 4102 and, for the second figure, until the server has taken the new
// connection over too (4102 on its side, which the client's first packet on
// the new connection brings: the resent backlog, or the one message sent as
// soon as the client is back).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "bench/session_ack_server.h"
#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/wsession.h"

namespace {

// Counts 4102 events as they are announced, without polling sleeps.
std::atomic<int> g_reconnected{0};
int CountReconnected(uint32_t, uint64_t code, int64_t, uint32_t, uint64_t) {
  if (code == 4102) g_reconnected.fetch_add(1, std::memory_order_release);
  return 1;
}

bool WaitReconnected(int count) {
  const int64_t deadline = sessiontest::SteadyMs() + 5000;
  while (g_reconnected.load(std::memory_order_acquire) < count) {
    if (sessiontest::SteadyMs() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_ResetToReconnected(benchmark::State& state) {
  const int backlog = static_cast<int>(state.range(0));
  benchsupport::SessionAckServer server;
  sessiontest::ManagerHarness harness(false);
  harness.globals().SetConnectorFactory(&MakeSessionConnector);
  harness.Start();
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &CountReconnected;
  notify.nMsgId = 1;
  const std::string link = "TCP:127.0.0.1:" + std::to_string(server.port()) + ";";
  const uint16_t id = harness.manager().CreateSession3(link.c_str(), 0, 20, &notify, 0, FALSE);
  if (id == 0 || !sessiontest::WaitFor([&] {
        SESSIONINFO info{};
        return harness.manager().GetSessionInfo(id, &info) == S_OK && info.dwState == SESSION_STATE_CONNECTED;
      })) {
    state.SkipWithError("no session");
    return;
  }
  g_reconnected = 0;
  std::vector<uint8_t> message(1024, 0x5A);
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Drop whatever events the owner has not taken.
    for (SESSION_EVENT* event : harness.Drain(id)) harness.Free(event);
    if (backlog > 0) {
      server.Hold();
      for (int i = 0; i < backlog; ++i) harness.manager().Send(id, message.data(), static_cast<uint32_t>(message.size()));
    }
    state.ResumeTiming();
    server.Reset();
    if (!WaitReconnected(++done)) {
      state.SkipWithError("not reconnected");
      break;
    }
  }
  harness.manager().CloseSession(id);
}
BENCHMARK(BM_ResetToReconnected)->Arg(0)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// Counts 4096 and 4102 of the accepting side, announced to its application.
std::atomic<int> g_server_reconnected{0};
std::atomic<int> g_server_accepted_id{0};
int CountServer(uint32_t, uint64_t code, int64_t id, uint32_t, uint64_t) {
  if (code == 4096) g_server_accepted_id.store(static_cast<int>(id), std::memory_order_release);
  if (code == 4102) g_server_reconnected.fetch_add(1, std::memory_order_release);
  return 1;
}

bool WaitCount(const std::atomic<int>& counter, int count) {
  const int64_t deadline = sessiontest::SteadyMs() + 5000;
  while (counter.load(std::memory_order_acquire) < count) {
    if (sessiontest::SteadyMs() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// range(0): messages the client sends just before the break; range(1): 0
// to stop the clock at the client's 4102, 1 at the server's.
void BM_InProcessResetToReconnected(benchmark::State& state) {
  const int backlog = static_cast<int>(state.range(0));
  const bool until_server = state.range(1) != 0;
  sessiontest::ManagerHarness harness(false);
  harness.globals().SetConnectorFactory(&MakeSessionConnector);
  harness.Start();
  WBASE_NOTIFY client_notify{};
  client_notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  client_notify.pCallback = &CountReconnected;
  client_notify.nMsgId = 1;
  WBASE_NOTIFY server_notify = client_notify;
  server_notify.pCallback = &CountServer;
  g_server_accepted_id = 0;
  const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
  if (harness.manager().RegisterApplication(20, &server_notify, 0) != S_OK ||
      harness.manager().AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE) == 0) {
    state.SkipWithError("no listen");
    return;
  }
  const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  const uint16_t id = harness.manager().CreateSession3(link.c_str(), 0, 20, &client_notify, 0, FALSE);
  std::vector<uint8_t> message(1024, 0x5A);
  // Both sides up: the accepting side told of the session, the client's
  // connector done with the connection.
  if (id == 0 || !sessiontest::WaitFor([&] {
        SESSIONINFO info{};
        return g_server_accepted_id.load() != 0 && harness.manager().GetSessionInfo(id, &info) == S_OK &&
               info.dwState == SESSION_STATE_CONNECTED;
      })) {
    state.SkipWithError("no session");
    return;
  }
  const uint16_t server_id = static_cast<uint16_t>(g_server_accepted_id.load());
  g_reconnected = 0;
  g_server_reconnected = 0;
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (SESSION_EVENT* event : harness.Drain(id)) harness.Free(event);
    for (SESSION_EVENT* event : harness.Drain(server_id)) harness.Free(event);
    for (int i = 0; i < backlog; ++i) harness.manager().Send(id, message.data(), static_cast<uint32_t>(message.size()));
    CWSession* server = harness.manager().GetSessionObject(server_id);
    const uint32_t sock = server != nullptr ? server->GetSock() : 0;
    state.ResumeTiming();
    harness.factory.network.TCP_Close(sock);
    ++done;
    if (!WaitCount(g_reconnected, done)) {
      state.SkipWithError("client not reconnected");
      break;
    }
    // The server may have read and acknowledged the whole backlog before
    // the break, leaving nothing to resend: one message after the client is
    // back brings the server over without waiting for a heartbeat.
    if (!until_server) state.PauseTiming();
    harness.manager().Send(id, message.data(), static_cast<uint32_t>(message.size()));
    if (!WaitCount(g_server_reconnected, done)) {
      state.SkipWithError("server not reconnected");
      break;
    }
    if (!until_server) state.ResumeTiming();
  }
  harness.manager().CloseSession(id);
  harness.manager().CloseSession(server_id);
}
BENCHMARK(BM_InProcessResetToReconnected)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
