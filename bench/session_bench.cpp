// Session packets and payload security: the packet writer and the TCP
// packet reader against memcpy of the same bytes, and XOR and AES-128
// payload security, with OpenSSL's aes-128-ecb as a measured baseline.
// Session events: GetEvent and FreeEvent through the session manager, on one
// and on eight threads.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/sessionmanager/packet/msg_writer.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/packet/tcp_packet_reader.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

// One pool for the whole run, with the framework's classes.
CMemoryAllocator& Pool() {
  static CMemoryAllocator* pool = [] {
    auto* p = new CMemoryAllocator(nullptr);
    p->Init2(128, 8 * 1024 * 1024, 10);
    return p;
  }();
  return *pool;
}

// The writer never sends here; a network that takes everything.
class NullNetwork : public IWNetwork {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  uint32_t SetProxy(WNET_PROXY*) override { return 0; }
  uint32_t TestProxy(WNET_PROXY*, const char*, uint16_t) override { return 0; }
  uint32_t TCP_AddListen(uint32_t, uint16_t, WBASE_NOTIFY*) override { return 0; }
  uint32_t TCP_RemoveListen(uint32_t) override { return 0; }
  uint32_t TCP_Connect(uint32_t, uint16_t, uint32_t, WBASE_NOTIFY*, uint64_t) override { return 0; }
  uint32_t TCP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return 0; }
  uint32_t TCP_PauseRead(uint32_t, BOOL) override { return 0; }
  uint32_t TCP_SetUserData(uint32_t, uint64_t) override { return 0; }
  uint32_t TCP_Send(uint32_t, const uint8_t*, int) override { return 0; }
  WNET_EVENT* TCP_PopupMsg(uint32_t, uint32_t) override { return nullptr; }
  uint32_t TCP_FreeMsg(uint32_t, WNET_EVENT*) override { return 0; }
  uint32_t TCP_SetParam(uint32_t, int, void*, int*) override { return 0; }
  uint32_t TCP_GetParam(uint32_t, int, void*, int*) override { return 0; }
  uint32_t TCP_Close(uint32_t) override { return 0; }
  uint32_t UDP_Create(uint32_t, uint16_t, BOOL, WBASE_NOTIFY*, uint64_t) override { return 0; }
  uint32_t UDP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return 0; }
  uint32_t UDP_SetUserData(uint32_t, uint64_t) override { return 0; }
  uint32_t UDP_JoinGroup(uint32_t, uint32_t) override { return 0; }
  uint32_t UDP_LeaveGroup(uint32_t, uint32_t) override { return 0; }
  uint32_t UDP_Send(uint32_t, const uint8_t*, int, uint32_t, uint16_t) override { return 0; }
  WNET_EVENT* UDP_PopupMsg(uint32_t, uint32_t) override { return nullptr; }
  uint32_t UDP_FreeMsg(uint32_t, WNET_EVENT*) override { return 0; }
  uint32_t UDP_SetParam(uint32_t, int, void*, int*) override { return 0; }
  uint32_t UDP_GetParam(uint32_t, int, void*, int*) override { return 0; }
  uint32_t UDP_Close(uint32_t) override { return 0; }
  uint32_t UDP_SetPacedCtr(BOOL, uint32_t) override { return 0; }
  uint32_t Ping(uint32_t, WBASE_NOTIFY*) override { return 0; }
  uint32_t GetPingResult(uint32_t, uint32_t*, uint32_t*, uint32_t*) override { return 0; }
  uint32_t RemovePing(uint32_t, WBASE_NOTIFY*) override { return 0; }
  WNET_EVENT* TCP_AllocMsg() override { return nullptr; }
  WNET_EVENT* UDP_AllocMsg() override { return nullptr; }
  uint32_t GetProxy(WNET_PROXY*) override { return 0; }
  uint32_t TCP_SendOOB(uint32_t, const uint8_t*, int) override { return 0; }
  BOOL GetUdpLocalIpAndPort(uint32_t*, uint16_t*, uint32_t*, uint16_t*) override { return FALSE; }
  uint32_t GetNetworkStat(NetworkStat*, NetworkStat*) override { return 0; }
};

void PayloadSizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {16, 256, 1024, 4096, 16384, 61440}) b->Arg(size);
}

std::vector<uint8_t> Payload(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// ---- writer ------------------------------------------------------------------

// Frames one data packet of a type-0 session and sends it (to nowhere):
// allocation from the pool (which zeroes the buffer), head, copy, release.
void BM_WriterDataPacket(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  NullNetwork network;
  CMsgWriter writer;
  writer.Init(&network, &Pool());
  std::vector<uint8_t> payload = Payload(size);
  uint16_t seq = 0;
  for (auto _ : state) {
    IWBuffer* packet = writer.MakeSessionData(7, 3, seq++, nullptr, 0, payload.data(), size);
    if (packet == nullptr) {
      state.SkipWithError("MakeSessionData failed");
      break;
    }
    writer.WriteData(packet, 300, TRUE, 0, 0);
    packet->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_WriterDataPacket)->Apply(PayloadSizes);

// The same bytes copied into a buffer that already exists.
void BM_MemcpyPayload(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> payload = Payload(size);
  std::vector<uint8_t> target(size + SESSION_SEQ_HEAD_LEN);
  for (auto _ : state) {
    std::memcpy(target.data() + SESSION_SEQ_HEAD_LEN, payload.data(), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_MemcpyPayload)->Apply(PayloadSizes);

// ---- reader ------------------------------------------------------------------

class CountingCallback : public ITcpPacketCallback {
 public:
  uint64_t packets = 0;
  TcpPacketAnswer OnTcpPacket(uint16_t, WNET_EVENT*, IWBuffer*, uint64_t) override {
    ++packets;
    return TcpPacketAnswer::kTaken;
  }
};

// A stream of data packets cut into 8192-byte reads (the socket layer's
// receive buffer), reassembled into pooled packet buffers.
void BM_ReaderDataPackets(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> packet(SESSION_SEQ_HEAD_LEN + size);
  WriteSessionHead(packet.data(), static_cast<uint16_t>(packet.size()), 1, SESSION_PACKET_DATA, SESSION_VERSION);
  std::vector<uint8_t> stream;
  const size_t count = std::max<size_t>(1, (256 * 1024) / packet.size());
  for (size_t i = 0; i < count; ++i) stream.insert(stream.end(), packet.begin(), packet.end());

  CountingCallback callback;
  CTcpPacketReader reader;
  reader.Init(&Pool(), &callback);
  reader.SetSessionType(SESSIONTYPE_RELIABLE);
  WNET_EVENT event{};
  event.nSockID = 300;
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += 8192) {
      event.pData = stream.data() + at;
      event.nDataLen = static_cast<uint32_t>(std::min<size_t>(8192, stream.size() - at));
      if (!reader.Process(&event, 1)) {
        state.SkipWithError("reader refused the stream");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count) * size);
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(callback.packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderDataPackets)->Apply(PayloadSizes);

// The same payload bytes copied once, in 8192-byte pieces.
void BM_MemcpyStream(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const size_t count = std::max<size_t>(1, (256 * 1024) / (size + SESSION_SEQ_HEAD_LEN));
  std::vector<uint8_t> stream(count * (size + SESSION_SEQ_HEAD_LEN));
  std::vector<uint8_t> target(stream.size());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += 8192) {
      std::memcpy(target.data() + at, stream.data() + at, std::min<size_t>(8192, stream.size() - at));
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count * size));
}
BENCHMARK(BM_MemcpyStream)->Apply(PayloadSizes);

// ---- payload security ----------------------------------------------------------

void Secure(benchmark::State& state, uint8_t type, bool decrypt) {
  const auto size = static_cast<uint32_t>(state.range(0));
  ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(type);
  std::vector<uint8_t> plain = Payload(size);
  std::vector<uint8_t> cipher(CSessionSecurityAesEcb::EncryptedLength(size));
  std::vector<uint8_t> back(cipher.size());
  uint32_t consumed = 0, used = 0;
  security->Encrypt(plain.data(), size, consumed, cipher.data(), cipher.size(), used);
  const uint32_t cipher_len = used;
  for (auto _ : state) {
    bool ok = decrypt ? security->Decrypt(cipher.data(), cipher_len, consumed, back.data(), back.size(), used)
                      : security->Encrypt(plain.data(), size, consumed, cipher.data(), cipher.size(), used);
    if (!ok) {
      state.SkipWithError("security refused");
      break;
    }
    benchmark::DoNotOptimize(used);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_XorEncrypt(benchmark::State& state) { Secure(state, SESSION_SECURITY_XOR, false); }
void BM_AesEncrypt(benchmark::State& state) { Secure(state, SESSION_SECURITY_AES, false); }
void BM_AesDecrypt(benchmark::State& state) { Secure(state, SESSION_SECURITY_AES, true); }
BENCHMARK(BM_XorEncrypt)->Apply(PayloadSizes);
BENCHMARK(BM_AesEncrypt)->Apply(PayloadSizes);
BENCHMARK(BM_AesDecrypt)->Apply(PayloadSizes);

// OpenSSL's aes-128-ecb through EVP over the same padded blocks: the
// baseline (it uses the processor's AES instructions where present).
void OpensslEcb(benchmark::State& state, bool decrypt) {
  const auto size = static_cast<size_t>(state.range(0));
  const size_t padded = (size + 15) / 16 * 16;
  std::vector<uint8_t> in = Payload(padded);
  std::vector<uint8_t> out(padded + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, CSessionSecurityAesEcb::kKey, nullptr, decrypt ? 0 : 1) !=
      1) {
    state.SkipWithError("EVP init failed");
    EVP_CIPHER_CTX_free(ctx);
    return;
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int len = 0;
    EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(padded));
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_OpensslAesEcbEncrypt(benchmark::State& state) { OpensslEcb(state, false); }
void BM_OpensslAesEcbDecrypt(benchmark::State& state) { OpensslEcb(state, true); }
BENCHMARK(BM_OpensslAesEcbEncrypt)->Apply(PayloadSizes);
BENCHMARK(BM_OpensslAesEcbDecrypt)->Apply(PayloadSizes);

// ---- session events ------------------------------------------------------------

// The framework services the session manager asks for; sockets go nowhere.
class BenchFactory : public IComponentFactory {
 public:
  BenchFactory() { allocator.Init2(128, 8 * 1024 * 1024, 10); }
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IWNetwork) {
      *out = static_cast<IWNetwork*>(&network);
      return S_OK;
    }
    if (iid == IID_IMemoryAllocator) return allocator.NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IConfigCenter) return config.NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IZoTimerManager || iid == IID_ITimerAllocator) return timers.NonDelegatingQueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void**) override { return E_NOINTERFACE; }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }

  sessiontest::NullOuter outer;
  NullNetwork network;
  CMemoryAllocator allocator{&outer};
  CConfigCenter config{&outer};
  TimerManager timers{&outer};
};

int CountingNotify(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

// One started manager for the whole run, with one session per benchmark
// thread (up to 8) and one session all threads share.
struct EventBench {
  EventBench() : manager(&factory.outer, &factory) {
    manager.GetGlobalConfig()->SetConnectorFactory([](CSessionGlobalConfig*, IConnectorNotify*) {
      return std::unique_ptr<ISessionConnector>(new sessiontest::IdleConnector);
    });
    manager.Start(&factory, FALSE);
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &CountingNotify;
    for (uint16_t& id : ids) id = manager.CreateSession3("bench", 1, 20, &notify, 0, FALSE);
    shared = manager.CreateSession3("bench", 1, 20, &notify, 0, FALSE);
  }
  BenchFactory factory;
  CWSessionManager manager;
  WBASE_NOTIFY notify{};
  uint16_t ids[8] = {};
  uint16_t shared = 0;
};

EventBench& Events() {
  static EventBench* bench = new EventBench;
  return *bench;
}

// One cycle per iteration: the session queues an event (as its receive
// path or a timer would), the owner takes it with GetEvent and gives it
// back with FreeEvent. With `shared` every thread works on one session.
void EventCycle(benchmark::State& state, bool shared) {
  EventBench& bench = Events();
  const uint16_t id = shared ? bench.shared : bench.ids[state.thread_index() % 8];
  CWSession* session = bench.manager.GetSessionObject(id);
  if (session == nullptr) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state) {
    session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
    SESSION_EVENT* event = bench.manager.GetEvent(id);
    if (event != nullptr) bench.manager.FreeEvent(id, event);
    benchmark::DoNotOptimize(event);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetFreeEventOwnSession(benchmark::State& state) { EventCycle(state, false); }
void BM_GetFreeEventSharedSession(benchmark::State& state) { EventCycle(state, true); }
BENCHMARK(BM_GetFreeEventOwnSession)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_GetFreeEventSharedSession)->Threads(8)->UseRealTime();

// GetEvent and FreeEvent alone: each thread first fills its session's queue
// with 500 events (not timed), then takes and frees them.
void BM_GetFreeEventOnly(benchmark::State& state) {
  EventBench& bench = Events();
  const uint16_t id = bench.ids[state.thread_index() % 8];
  CWSession* session = bench.manager.GetSessionObject(id);
  constexpr int kBatch = 500;
  int64_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i) session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i) {
      SESSION_EVENT* event = bench.manager.GetEvent(id);
      if (event == nullptr) break;
      bench.manager.FreeEvent(id, event);
      ++taken;
    }
  }
  state.SetItemsProcessed(taken);
}
BENCHMARK(BM_GetFreeEventOnly)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
