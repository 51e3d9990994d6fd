// Video end to end on loopback, sender -> media server -> receiver, in one
// process, three ways over the same topology and the same bytes:
//   Media:   two media transport components (A publishes a camera, B
//            subscribes) through the loopback media server, over the
//            session layer on UDP, with the QoS layer (FEC, NACK) in the path;
//   Session: the session layer alone: client session A -> an accepting
//            relay -> client session B, frames cut into 1000-byte messages;
//   RawUdp:  three plain UDP sockets (A -> relay -> B), the same messages.
//
// BM_*Throughput: 600 frames of 8 KiB with at most 16 frames in flight;
//   Mbit_s counts the frames' bytes delivered per second of the run,
//   cpu_ms_per_Mbit the process's CPU time (both ends, relay and server
//   all in this process) per Mbit delivered, p50_ms/p99_ms the frame
//   latency (first byte sent to whole frame received) under that load.
// BM_*Latency: 300 frames of 8 KiB at 100 frames/s (6.6 Mbit/s): the
//   path's latency at a steady rate. The media path packs frames into
//   fixed-length FEC payloads, so a frame's last bytes may wait for the next
//   frame (or the packer's flush): its latency includes up to a frame
//   interval that the other two paths do not have.
// BM_MediaLossy/<loss %>/<FEC on>: 500 kbit/s video at 30 frames/s with a
//   key frame every 2 s for 10 s, the server dropping data units at random
//   at the given rate and delaying everything to B by 20 ms; delivered is
//   the share of frames B rendered, p99_ms their latency. FEC on: the QoS
//   layer's automatic FEC plus NACK; off: NACK alone (no repair frames).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/wstring_convert.h"
#include "bench/notify_waiter.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr HRESULT kTryLater = static_cast<HRESULT>(0x8000000Au);
constexpr uint16_t kMediaApp = 40;
constexpr uint16_t kRelayApp = 41;
constexpr uint32_t kChunk = 1000;
constexpr _GUID kRoom = {0x6f1c1e4a, 0x1234, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x28}};

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The frames that arrived whole, with their latencies.
class Arrivals {
 public:
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.clear();
    latencies_ms_.clear();
    bytes_ = 0;
  }
  void Arrive(uint32_t index, uint64_t sent_ns, uint32_t bytes) {
    const uint64_t now = NowNs();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!seen_.insert(index).second) return;
      latencies_ms_.push_back(static_cast<double>(now - sent_ns) / 1e6);
      bytes_ += bytes;
    }
    cv_.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_.size();
  }
  size_t CountBelow(uint32_t limit) {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<size_t>(std::distance(seen_.begin(), seen_.lower_bound(limit)));
  }
  // Waits until at least `n` frames arrived or `ms` passed with none.
  bool WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    size_t last = seen_.size();
    while (seen_.size() < n) {
      if (!cv_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return seen_.size() != last; })) return false;
      last = seen_.size();
    }
    return true;
  }
  double Percentile(double p) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (latencies_ms_.empty()) return 0;
    std::vector<double> v = latencies_ms_;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
  }
  uint64_t Bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<uint32_t> seen_;
  std::vector<double> latencies_ms_;
  uint64_t bytes_ = 0;
};

// A frame's stamp: its index and send time, right after the video header.
constexpr size_t kStampAt = 8;
// The index of the frames that open a media stream before a run.
constexpr uint32_t kWarmUp = 0xffffffffu;
void Stamp(uint8_t* at, uint32_t index, uint64_t ns) {
  std::memcpy(at, &index, 4);
  std::memcpy(at + 4, &ns, 8);
}
void ReadStamp(const uint8_t* at, uint32_t* index, uint64_t* ns) {
  std::memcpy(index, at, 4);
  std::memcpy(ns, at + 4, 8);
}

// What the three paths share: send frame `index` of `bytes`.
class Path {
 public:
  virtual ~Path() = default;
  virtual bool ok() const = 0;
  virtual void SendFrame(uint32_t index, uint32_t bytes, bool key) = 0;
  Arrivals arrivals;
};

// ---------------------------------------------------------------- chunking

// Message: index (4), chunk (2), count (2), send time (8), payload.
constexpr size_t kChunkHead = 16;

template <class SendMessage>
void SendChunked(uint32_t index, uint32_t bytes, const SendMessage& send) {
  const uint64_t ns = NowNs();
  const uint16_t count = static_cast<uint16_t>((bytes + kChunk - 1) / kChunk);
  static thread_local std::vector<uint8_t> message(kChunkHead + kChunk, 0x5a);
  for (uint16_t c = 0; c < count; ++c) {
    const uint32_t len = std::min<uint32_t>(kChunk, bytes - c * kChunk);
    std::memcpy(message.data(), &index, 4);
    std::memcpy(message.data() + 4, &c, 2);
    std::memcpy(message.data() + 6, &count, 2);
    std::memcpy(message.data() + 8, &ns, 8);
    send(message.data(), static_cast<uint32_t>(kChunkHead + len));
  }
}

// Counts the chunks of each frame; a frame is whole with all of them.
class Reassembler {
 public:
  explicit Reassembler(Arrivals* arrivals) : arrivals_(arrivals) {}
  void OnMessage(const uint8_t* data, uint32_t length) {
    if (length < kChunkHead) return;
    uint32_t index;
    uint16_t count;
    uint64_t ns;
    std::memcpy(&index, data, 4);
    std::memcpy(&count, data + 6, 2);
    std::memcpy(&ns, data + 8, 8);
    auto& [got, bytes] = partial_[index];
    ++got;
    bytes += length - static_cast<uint32_t>(kChunkHead);
    if (got == count) {
      arrivals_->Arrive(index, ns, bytes);
      partial_.erase(index);
    }
    // Frames given up long ago do not pile up.
    while (partial_.size() > 256) partial_.erase(partial_.begin());
  }

 private:
  Arrivals* arrivals_;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> partial_;
};

// ---------------------------------------------------------------- raw UDP

class RawUdpPath : public Path {
 public:
  RawUdpPath() {
    a_ = Socket(&a_addr_);
    relay_ = Socket(&relay_addr_);
    b_ = Socket(&b_addr_);
    ok_ = a_ >= 0 && relay_ >= 0 && b_ >= 0;
    if (!ok_) return;
    relay_thread_ = std::thread([this] {
      uint8_t buf[2048];
      while (!stop_.load()) {
        const ssize_t n = recv(relay_, buf, sizeof buf, 0);
        if (n > 0) {
          sendto(relay_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&b_addr_), sizeof b_addr_);
        }
      }
    });
    b_thread_ = std::thread([this] {
      Reassembler whole(&arrivals);
      uint8_t buf[2048];
      while (!stop_.load()) {
        const ssize_t n = recv(b_, buf, sizeof buf, 0);
        if (n > 0) whole.OnMessage(buf, static_cast<uint32_t>(n));
      }
    });
  }
  ~RawUdpPath() override {
    stop_.store(true);
    if (relay_thread_.joinable()) relay_thread_.join();
    if (b_thread_.joinable()) b_thread_.join();
    for (int fd : {a_, relay_, b_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const override { return ok_; }
  void SendFrame(uint32_t index, uint32_t bytes, bool) override {
    SendChunked(index, bytes, [this](const uint8_t* data, uint32_t length) {
      sendto(a_, data, length, 0, reinterpret_cast<const sockaddr*>(&relay_addr_), sizeof relay_addr_);
    });
  }

 private:
  static int Socket(sockaddr_in* addr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = 2 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    timeval tv{0, 20000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    socklen_t len = sizeof *addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof *addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int a_ = -1, relay_ = -1, b_ = -1;
  sockaddr_in a_addr_{}, relay_addr_{}, b_addr_{};
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread relay_thread_, b_thread_;
};

// ---------------------------------------------------------------- the world

// The framework with the media transport module, made once for the run.
class World {
 public:
  static World& Get() {
    static World* world = new World();
    return *world;
  }
  bool ok() const { return sessions_ != nullptr; }
  IComponentFactory* factory() { return factory_; }
  ISessionManager2* sessions() { return sessions_; }
  void Release() {
    if (sessions_ != nullptr) sessions_->Release();
    if (factory_ != nullptr) factory_->Release();
    wmultiavmp::DetachModuleLogger();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    sessions_ = nullptr;
    factory_ = nullptr;
  }

 private:
  World() {
    char folder_text[] = "/tmp/zorvex_media_benchXXXXXX";
    if (mkdtemp(folder_text) == nullptr) return;
    folder_ = folder_text;
    std::vector<wchar_t> folder(std::strlen(folder_text) + 1, L'\0');
    WBASELIB::ConvertUtf8ToUnicode(folder_text, folder.data(), static_cast<int>(folder.size()));
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    if (FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory_) < 0 ||
        factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)) < 0) {
      sessions_ = nullptr;
      return;
    }
    IConfigCenter* config = nullptr;
    if (factory_->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config)) == S_OK) {
      config->Set("zodivi.trans.qos.nack", "true");
      config->Release();
    }
  }
  IComponentFactory* factory_ = nullptr;
  ISessionManager2* sessions_ = nullptr;
  std::string folder_;
};

// ---------------------------------------------------------------- session layer

class SessionPath : public Path {
 public:
  SessionPath() {
    ISessionManager2* s = World::Get().sessions();
    if (s == nullptr || s->RegisterApplication(kRelayApp, server_.notify(), 0) != S_OK) return;
    registered_ = true;
    const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    listen_ = s->AddUdpListen2(htonl(INADDR_LOOPBACK), port, TRUE);
    if (listen_ == 0) return;
    const std::string link = "UDP:127.0.0.1:" + std::to_string(port) + ";";
    threads_.emplace_back([this, s] { RelayLoop(s); });
    a_ = Connect(s, link, &a_events_);
    b_ = Connect(s, link, &b_events_);
    if (a_ == 0 || b_ == 0) return;
    // B says who it is; the relay sends it everything else.
    const uint8_t hello = 'B';
    s->Send(b_, &hello, 1);
    threads_.emplace_back([this, s] { ReceiveLoop(s); });
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (relay_to_.load() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok_ = relay_to_.load() != 0;
  }
  ~SessionPath() override {
    stop_.store(true);
    for (auto& t : threads_) t.join();
    ISessionManager2* s = World::Get().sessions();
    for (uint16_t id : {a_, b_}) {
      if (id != 0) s->CloseSession(id);
    }
    for (uint16_t id : accepted_) s->CloseSession(id);
    if (listen_ != 0) s->RemoveUdpListen(listen_);
    if (registered_) s->UnRegisterApplication(kRelayApp);
  }
  bool ok() const override { return ok_; }
  void SendFrame(uint32_t index, uint32_t bytes, bool) override {
    ISessionManager2* s = World::Get().sessions();
    SendChunked(index, bytes, [&](const uint8_t* data, uint32_t length) {
      while (s->Send(a_, data, length) == kTryLater) std::this_thread::yield();
    });
    // A's own events (acknowledgements and the like) are let go.
    while (SESSION_EVENT* e = s->GetEvent(a_)) s->FreeEvent(a_, e);
  }

 private:
  uint16_t Connect(ISessionManager2* s, const std::string& link, benchsupport::NotifyWaiter* events) {
    const uint16_t id = s->CreateSession3(link.c_str(), 1, kRelayApp, events->notify(), 0, FALSE);
    if (id == 0) return 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      events->Take();
      while (SESSION_EVENT* e = s->GetEvent(id)) {
        const uint32_t type = e->nEventType;
        s->FreeEvent(id, e);
        if (type == SESSION_EVENT_CREATED) return id;
        if (type == SESSION_EVENT_CREATE_FAILED) return 0;
      }
    }
    return 0;
  }
  void RelayLoop(ISessionManager2* s) {
    while (!stop_.load()) {
      for (uint16_t id : server_.Take()) {
        while (SESSION_EVENT* e = s->GetEvent(id)) {
          if (e->nEventType == SESSION_EVENT_ACCEPTED) {
            accepted_.push_back(id);
          } else if (e->nEventType == SESSION_EVENT_DATA) {
            if (e->nDataLen == 1 && e->pData[0] == 'B') {
              relay_to_.store(id);
            } else if (const uint16_t to = relay_to_.load()) {
              while (s->Send(to, e->pData, e->nDataLen) == kTryLater && !stop_.load()) std::this_thread::yield();
            }
          }
          s->FreeEvent(id, e);
        }
      }
    }
  }
  void ReceiveLoop(ISessionManager2* s) {
    Reassembler whole(&arrivals);
    while (!stop_.load()) {
      b_events_.Take();
      while (SESSION_EVENT* e = s->GetEvent(b_)) {
        if (e->nEventType == SESSION_EVENT_DATA) whole.OnMessage(e->pData, e->nDataLen);
        s->FreeEvent(b_, e);
      }
    }
  }

  benchsupport::NotifyWaiter server_{std::chrono::milliseconds(2)};
  benchsupport::NotifyWaiter a_events_{std::chrono::milliseconds(2)};
  benchsupport::NotifyWaiter b_events_{std::chrono::milliseconds(2)};
  bool registered_ = false;
  uint32_t listen_ = 0;
  uint16_t a_ = 0, b_ = 0;
  std::vector<uint16_t> accepted_;  // relay thread only, then the destructor
  std::atomic<uint16_t> relay_to_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  bool ok_ = false;
};

// ---------------------------------------------------------------- media transport

class Camera : public IVideoEncSource {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IVideoEncSource ? static_cast<IVideoEncSource*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT AddDataSink(IVideoDataSink* s, uint64_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    sink = s;
    return S_OK;
  }
  HRESULT RemoveDataSink(IVideoDataSink* s) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (sink == s) sink = nullptr;
    return S_OK;
  }
  HRESULT GetParam(Video_Param* param) override {
    param->EncParam.nBitRate = 500000;
    param->EncParam.nFrameRate = 30;
    return S_OK;
  }
  HRESULT SetVideoBitRate(uint32_t) override { return S_OK; }
  HRESULT AdjustVideoParamByWndSize(uint16_t, uint16_t, const char*, const char*) override { return S_OK; }
  HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange*) override { return S_OK; }
  void OnNetworkWeak() override {}
  bool HasSink() {
    std::lock_guard<std::mutex> hold(mutex);
    return sink != nullptr;
  }
  void Emit(std::vector<uint8_t>& frame, bool key) {
    std::lock_guard<std::mutex> hold(mutex);
    if (sink != nullptr) sink->OnVideoData(0, frame.data(), static_cast<uint32_t>(frame.size()), key ? 1 : 0);
  }
  std::mutex mutex;
  IVideoDataSink* sink = nullptr;
};

class Screen : public IVideoRenderManager {
 public:
  explicit Screen(Arrivals* arrivals) : arrivals_(arrivals) {}
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IVideoRenderManager ? static_cast<IVideoRenderManager*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  uint32_t GetRenderStmID(uint32_t render_id) override { return render_id + 2000; }
  HRESULT SetSyncTime(uint32_t, IPlaySyncTime*) override { return S_OK; }
  HRESULT Write(uint32_t, const uint8_t* data, uint32_t length) override {
    if (length < kStampAt + 12) return S_OK;
    uint32_t index;
    uint64_t ns;
    ReadStamp(data + kStampAt, &index, &ns);
    if (index == kWarmUp) {
      warm.store(true);
    } else {
      arrivals_->Arrive(index, ns, length);
    }
    return S_OK;
  }
  HRESULT GetRenderWinPos(uint32_t, RenderWinRect* rect) override {
    *rect = RenderWinRect{0, 0, 640, 360};
    return S_OK;
  }
  std::atomic<bool> warm{false};

 private:
  Arrivals* arrivals_;
};

class MediaPath : public Path {
 public:
  MediaPath(const meetingserver::StreamImpairment& impairment, bool fec) : server_(World::Get().sessions()) {
    World& w = World::Get();
    meetingserver::MediaServerOptions options;
    options.udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    options.app_id = kMediaApp;
    options.impairment = impairment;
    options.seed = 28;
    if (!server_.Start(options)) return;
    for (IMultiAVMP** c : {&a_, &b_}) {
      if (w.factory()->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, reinterpret_cast<void**>(c)) != S_OK)
        return;
    }
    if (a_->Initialize(nullptr, nullptr, w.sessions()) != S_OK ||
        b_->Initialize(nullptr, &screen_, w.sessions()) != S_OK)
      return;
    WBASE_NOTIFY quiet{};
    quiet.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    quiet.pCallback = [](uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; };
    const std::string link = server_.GetAddrLink();
    a_->Login(kRoom, 1, 1, kMediaApp, link.c_str(), &quiet);
    b_->Login(kRoom, 2, 1, kMediaApp, link.c_str(), &quiet);
    auto* a = static_cast<wmultiavmp::CMultiAVMPImpl*>(a_);
    auto* b = static_cast<wmultiavmp::CMultiAVMPImpl*>(b_);
    if (!Until([&] { return a->IsLoggedIn() && b->IsLoggedIn(); })) return;
    a_->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera_);
    b_->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 3);
    auto ready = [&] {
      bool r = false;
      b->VisitReceiver("1", MULTIAV_MEDIATYPE_VIDEO, "0", [&](wmultiavmp::CMediaSession& s) {
        r = static_cast<wmultiavmp::CMediaReceiver&>(s).HasQosClient();
      });
      bool s = false;
      a->VisitSender(MULTIAV_MEDIATYPE_VIDEO, "0", [&](wmultiavmp::CMediaSession& m) {
        s = static_cast<wmultiavmp::CMediaSender&>(m).HasQosClient();
      });
      return r && s && camera_.HasSink();
    };
    if (!Until(ready)) return;
    if (!fec) {
      a->VisitSender(MULTIAV_MEDIATYPE_VIDEO, "0", [](wmultiavmp::CMediaSession& m) {
        static_cast<wmultiavmp::CMediaSender&>(m).SetFecForMeasurement(0, 0, 0);
      });
    }
    // The receiver starts at a key frame: one goes ahead of the run.
    std::vector<uint8_t> frame;
    Build(kWarmUp, 2000, &frame);
    ok_ = Until([&] {
      camera_.Emit(frame, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return screen_.warm.load();
    });
  }
  ~MediaPath() override {
    for (IMultiAVMP* c : {b_, a_}) {
      if (c != nullptr) {
        c->Logout();
        c->Release();
      }
    }
    server_.Stop();
    wmultiavmp::CSessionExecutorCenter::GetInstance()->Destroy();
  }
  bool ok() const override { return ok_; }
  void SendFrame(uint32_t index, uint32_t bytes, bool key) override {
    Build(index, bytes, &frame_);
    camera_.Emit(frame_, key);
  }
  meetingserver::MediaServerStats Stats() const { return server_.GetStats(); }

 private:
  static bool Until(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static void Build(uint32_t index, uint32_t bytes, std::vector<uint8_t>* frame) {
    wmultiavmp::VideoHeader h;
    h.frame_type = 1;
    h.width = 640;
    h.height = 360;
    h.time_stamp = index * 33;
    const auto word = wmultiavmp::MakeVideoHeader(h);
    frame->assign(kStampAt + std::max<uint32_t>(bytes, 12), 0x5a);
    std::memcpy(frame->data(), word.data(), word.size());
    Stamp(frame->data() + kStampAt, index, NowNs());
  }

  meetingserver::MediaServerRole server_;
  IMultiAVMP* a_ = nullptr;
  IMultiAVMP* b_ = nullptr;
  Camera camera_;
  Screen screen_{&arrivals};
  std::vector<uint8_t> frame_;
  bool ok_ = false;
};

// ---------------------------------------------------------------- runs

// Sends `frames` frames of `bytes` through the path in each iteration,
// `hold(i, start)` keeping frame i back until it may go, and reports what
// arrived. `rate`: whether the throughput (Mbit/s) means anything, i.e. the
// frames were not paced.
template <typename Hold>
void RunFrames(benchmark::State& state, Path& path, uint32_t frames, uint32_t bytes, bool rate, Hold hold) {
  if (!path.ok()) {
    state.SkipWithError("path not set up");
    return;
  }
  for (auto _ : state) {
    path.arrivals.Reset();
    const double cpu0 = CpuMs();
    const auto start = Clock::now();
    for (uint32_t i = 0; i < frames; ++i) {
      hold(i, start);
      path.SendFrame(i, bytes, i == 0);
    }
    path.arrivals.WaitFor(frames, 500);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuMs() - cpu0;
    state.SetIterationTime(seconds);
    const double mbit = static_cast<double>(path.arrivals.Count()) * bytes * 8 / 1e6;
    if (rate) state.counters["Mbit_s"] = mbit / seconds;
    state.counters["cpu_ms_per_Mbit"] = mbit > 0 ? cpu / mbit : 0;
    state.counters["p50_ms"] = path.arrivals.Percentile(0.50);
    state.counters["p99_ms"] = path.arrivals.Percentile(0.99);
    state.counters["delivered"] = static_cast<double>(path.arrivals.Count()) / frames;
  }
}

// `frames` frames of `bytes`, at most `window` of them in flight (a frame
// that has not arrived 200 ms after the window filled is given up).
void RunWindowed(benchmark::State& state, Path& path, uint32_t frames, uint32_t bytes, uint32_t window) {
  RunFrames(state, path, frames, bytes, true, [&path, window](uint32_t i, Clock::time_point) {
    if (i >= window) path.arrivals.WaitFor(i - window + 1, 200);
  });
}

constexpr uint32_t kFrameBytes = 8192;

void BM_RawUdpThroughput(benchmark::State& state) {
  RawUdpPath path;
  RunWindowed(state, path, 600, kFrameBytes, 16);
}
void BM_SessionThroughput(benchmark::State& state) {
  SessionPath path;
  RunWindowed(state, path, 600, kFrameBytes, 16);
}
void BM_MediaThroughput(benchmark::State& state) {
  MediaPath path({}, true);
  RunWindowed(state, path, 600, kFrameBytes, 16);
}
// `frames` frames of `bytes` at `per_second`.
void RunPaced(benchmark::State& state, Path& path, uint32_t frames, uint32_t bytes, uint32_t per_second) {
  RunFrames(state, path, frames, bytes, false, [per_second](uint32_t i, Clock::time_point start) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000ull / per_second));
  });
}

void BM_RawUdpLatency(benchmark::State& state) {
  RawUdpPath path;
  RunPaced(state, path, 300, kFrameBytes, 100);
}
void BM_SessionLatency(benchmark::State& state) {
  SessionPath path;
  RunPaced(state, path, 300, kFrameBytes, 100);
}
void BM_MediaLatency(benchmark::State& state) {
  MediaPath path({}, true);
  RunPaced(state, path, 300, kFrameBytes, 100);
}

// 500 kbit/s video at its real rate through an impaired server.
void BM_MediaLossy(benchmark::State& state) {
  meetingserver::StreamImpairment impairment;
  impairment.loss = static_cast<double>(state.range(0)) / 100.0;
  impairment.delay_ms = 20;
  const bool fec = state.range(1) != 0;
  MediaPath path(impairment, fec);
  if (!path.ok()) {
    state.SkipWithError("path not set up");
    return;
  }
  constexpr uint32_t kFrames = 300, kTail = 30;
  const uint32_t mean = 500000 / 8 / 30;
  for (auto _ : state) {
    path.arrivals.Reset();
    const auto start = Clock::now();
    for (uint32_t i = 0; i < kFrames + kTail; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000ull / 30));
      const bool key = i % 60 == 0;
      path.SendFrame(i, key ? mean * 4 : mean - mean / 8 + (i * 7919u) % (mean / 4), key);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["delivered"] = static_cast<double>(path.arrivals.CountBelow(kFrames)) / kFrames;
    state.counters["p50_ms"] = path.arrivals.Percentile(0.50);
    state.counters["p99_ms"] = path.arrivals.Percentile(0.99);
    const meetingserver::MediaServerStats s = path.Stats();
    state.counters["units_lost"] = static_cast<double>(s.impaired);
    state.counters["nacks"] = static_cast<double>(s.nacks_passed);
  }
}

BENCHMARK(BM_RawUdpThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUdpLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaLossy)
    ->ArgsProduct({{5, 20}, {1, 0}})
    ->ArgNames({"loss_pct", "fec"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!World::Get().ok()) {
    std::fprintf(stderr, "media bench: the framework did not start\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  World::Get().Release();
  return 0;
}
