// The media transport's two hot paths, each against its baseline in the
// same run:
// - executor dispatch: the time from the session layer announcing an event
//   of one of 100 sessions on the two executors to the session's handler
//   running, against calling the same handler directly;
// - sending a media unit: building and sending one TLV data message through
//   the writer, against the session layer's Send of the same bytes, on a
//   real TCP session to this process's own listen on loopback (a thread
//   drains the accepted side); and the building alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_packets.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/msg_writer.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using namespace wmultiavmp;

// ------------------------------------------------------------ dispatch

class CountingSession : public CBaseSession {
 public:
  CountingSession() : CBaseSession(kUsageReceiver, kSessionTcp) {}
  ~CountingSession() override { Stop(); }
  int OnSessionData(const uint8_t*, uint32_t length, uint16_t) override {
    delivered.fetch_add(length, std::memory_order_release);
    return 0;
  }
  std::atomic<uint64_t> delivered{0};
};

struct DispatchRig {
  DispatchRig() {
    global.Initialize(&services, nullptr, nullptr, nullptr, &sessions);
    CSessionExecutorCenter::GetInstance()->CheckInit(&sessions);
    for (int i = 0; i < 100; ++i) {
      all.push_back(std::make_unique<CountingSession>());
      all.back()->SetGlobalInterface(&global, nullptr);
      all.back()->Start(1, "TCP:127.0.0.1:1;", 0);
    }
  }
  ~DispatchRig() {
    all.clear();
    CSessionExecutorCenter::GetInstance()->Destroy();
  }
  mttest::RecordingSessions sessions;
  mttest::TestServices services;
  CGlobalInterface global;
  std::vector<std::unique_ptr<CountingSession>> all;
};

void BM_ExecutorDispatch100Sessions(benchmark::State& state) {
  DispatchRig rig;
  size_t next = 0;
  for (auto _ : state) {
    CountingSession& s = *rig.all[next++ % rig.all.size()];
    const uint64_t before = s.delivered.load(std::memory_order_acquire);
    rig.sessions.PushEvent(s.GetSessionID(), SESSION_EVENT_DATA, {1});
    while (s.delivered.load(std::memory_order_acquire) == before) std::this_thread::yield();
  }
  state.SetLabel("announce to handler, 100 sessions on 2 executors");
}
BENCHMARK(BM_ExecutorDispatch100Sessions)->UseRealTime();

void BM_DirectHandlerCall(benchmark::State& state) {
  DispatchRig rig;
  uint8_t byte = 1;
  SESSION_EVENT event{};
  event.nEventType = SESSION_EVENT_DATA;
  event.pData = &byte;
  event.nDataLen = 1;
  size_t next = 0;
  for (auto _ : state) {
    CountingSession& s = *rig.all[next++ % rig.all.size()];
    event.wSessionID = s.GetSessionID();
    s.ProcessSessionEvent(&event);
  }
  state.SetLabel("baseline: the same handler called directly");
}
BENCHMARK(BM_DirectHandlerCall)->UseRealTime();

// ------------------------------------------------------------ sending

constexpr uint16_t kBenchApp = 41;

// A loopback TCP session of this process's framework to its own listen,
// with a thread taking every event of the accepted side.
struct SendRig {
  SendRig() {
    FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory);
    factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions));
    WBASE_NOTIFY server{};
    server.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    server.pCallback = &SendRig::OnAccepted;
    server.nUserData = reinterpret_cast<uint64_t>(this);
    sessions->RegisterApplication(kBenchApp, &server, 0);
    const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    listen = sessions->AddTcpListen2(0x0100007f, port, TRUE);
    WBASE_NOTIFY client{};
    client.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    client.pCallback = [](uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; };
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    id = sessions->CreateSession3(link.c_str(), 0, kBenchApp, &client, 0, FALSE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      SESSION_EVENT* event = sessions->GetEvent(id);
      if (event == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const bool created = event->nEventType == SESSION_EVENT_CREATED;
      sessions->FreeEvent(id, event);
      if (created) {
        ready = true;
        break;
      }
    }
    drain = std::thread([this] { Drain(); });
    writer.SetSessionManager(sessions);
  }
  ~SendRig() {
    stop = true;
    drain.join();
    sessions->CloseSession(id);
    for (uint16_t accepted : Accepted()) sessions->CloseSession(accepted);
    sessions->RemoveTcpListen(listen);
    sessions->UnRegisterApplication(kBenchApp);
    sessions->Release();
    factory->Release();
    FWReleaseFrameWork();
  }
  static int OnAccepted(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<SendRig*>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->accepted.insert(static_cast<uint16_t>(session_id));
    return 1;
  }
  std::set<uint16_t> Accepted() {
    std::lock_guard<std::mutex> hold(mutex);
    return accepted;
  }
  void Drain() {
    while (!stop.load()) {
      bool any = false;
      for (uint16_t s : Accepted()) {
        while (SESSION_EVENT* event = sessions->GetEvent(s)) {
          sessions->FreeEvent(s, event);
          any = true;
        }
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Retries while the session's send buffer is full.
  template <class Fn>
  static void Retry(Fn&& send) {
    while (!send()) std::this_thread::yield();
  }

  IComponentFactory* factory = nullptr;
  ISessionManager2* sessions = nullptr;
  uint32_t listen = 0;
  uint16_t id = 0;
  bool ready = false;
  std::mutex mutex;
  std::set<uint16_t> accepted;
  std::atomic<bool> stop{false};
  std::thread drain;
  wmultiavmp::CMsgWriter writer;
};

SendRig* g_send_rig = nullptr;

void BM_WriteAVDataNC(benchmark::State& state) {
  if (g_send_rig == nullptr || !g_send_rig->ready) {
    state.SkipWithError("no loopback session");
    return;
  }
  const std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    SendRig::Retry([&] {
      return g_send_rig->writer.WriteAVDataNC(unit.data(), static_cast<uint32_t>(unit.size()), g_send_rig->id);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetLabel("build + send one TLV data message");
}

void BM_SessionSendSameBytes(benchmark::State& state) {
  if (g_send_rig == nullptr || !g_send_rig->ready) {
    state.SkipWithError("no loopback session");
    return;
  }
  const std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x5A);
  CTlvPacket packet;
  SSProtocol::InitAvDataPacket(packet);
  SSProtocol::UpdateAvDataPacket(unit.data(), static_cast<uint32_t>(unit.size()), packet);
  packet.Serialize();
  const std::vector<uint8_t> bytes(packet.GetSerializedBuffer(),
                                   packet.GetSerializedBuffer() + packet.GetSerializedLength());
  for (auto _ : state) {
    SendRig::Retry([&] {
      return g_send_rig->sessions->Send(g_send_rig->id, bytes.data(), static_cast<uint32_t>(bytes.size())) == S_OK;
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetLabel("baseline: the session layer's Send of the same bytes");
}

void BM_BuildTlvDataOnly(benchmark::State& state) {
  const std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x5A);
  CTlvPacket packet;
  SSProtocol::InitAvDataPacket(packet);
  for (auto _ : state) {
    SSProtocol::UpdateAvDataPacket(unit.data(), static_cast<uint32_t>(unit.size()), packet);
    packet.Serialize();
    benchmark::DoNotOptimize(packet.GetSerializedBuffer());
  }
  state.SetLabel("building alone");
}

BENCHMARK(BM_WriteAVDataNC)->Arg(200)->Arg(1000)->UseRealTime();
BENCHMARK(BM_SessionSendSameBytes)->Arg(200)->Arg(1000)->UseRealTime();
BENCHMARK(BM_BuildTlvDataOnly)->Arg(200)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The dispatch rig runs the executors on a double; the send rig runs
    // them not at all. Only one framework per process: the send rig's.
    SendRig rig;
    g_send_rig = &rig;
    benchmark::RunSpecifiedBenchmarks();
    g_send_rig = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
