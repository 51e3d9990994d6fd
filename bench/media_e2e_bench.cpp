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
// BM_AudioMouthToEar/<loss %>: a voice call between two audio devices
//   through the same media server, clicks said by one and heard by the
//   other, p50/p95 mouth to ear with the time of each stage, against the
//   floor the frame, the blocks and the jitter buffer's start delay impose
//   (see its comment below).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiomeasure/jitter_estimation.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audioprocess/audio_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "platform/audio/file_tone_backend.h"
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

// Polls until done() holds, for at most 10 s.
bool Until(const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts the loopback media server and logs two media transports in to it:
// *a as user 1, *b as user 2, b's received audio and video going to
// b_audio and b_video. False when a step fails; what was created is in *a
// and *b for the caller to release.
bool LogInTwo(meetingserver::MediaServerRole& server, const meetingserver::StreamImpairment& impairment,
              uint32_t seed, IUnknown* b_audio, IUnknown* b_video, IMultiAVMP** a, IMultiAVMP** b) {
  World& w = World::Get();
  meetingserver::MediaServerOptions options;
  options.udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
  options.app_id = kMediaApp;
  options.impairment = impairment;
  options.seed = seed;
  if (!server.Start(options)) return false;
  for (IMultiAVMP** c : {a, b}) {
    if (w.factory()->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, reinterpret_cast<void**>(c)) != S_OK)
      return false;
  }
  if ((*a)->Initialize(nullptr, nullptr, w.sessions()) != S_OK ||
      (*b)->Initialize(b_audio, b_video, w.sessions()) != S_OK)
    return false;
  WBASE_NOTIFY quiet{};
  quiet.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  quiet.pCallback = [](uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; };
  const std::string link = server.GetAddrLink();
  (*a)->Login(kRoom, 1, 1, kMediaApp, link.c_str(), &quiet);
  (*b)->Login(kRoom, 2, 1, kMediaApp, link.c_str(), &quiet);
  auto* ai = static_cast<wmultiavmp::CMultiAVMPImpl*>(*a);
  auto* bi = static_cast<wmultiavmp::CMultiAVMPImpl*>(*b);
  return Until([&] { return ai->IsLoggedIn() && bi->IsLoggedIn(); });
}

// User 1's stream 0 of the media type has its QoS client at both ends.
bool QosClientsUp(IMultiAVMP* a, IMultiAVMP* b, uint32_t media_type) {
  bool r = false;
  static_cast<wmultiavmp::CMultiAVMPImpl*>(b)->VisitReceiver("1", media_type, "0", [&](wmultiavmp::CMediaSession& m) {
    r = static_cast<wmultiavmp::CMediaReceiver&>(m).HasQosClient();
  });
  bool s = false;
  static_cast<wmultiavmp::CMultiAVMPImpl*>(a)->VisitSender(media_type, "0", [&](wmultiavmp::CMediaSession& m) {
    s = static_cast<wmultiavmp::CMediaSender&>(m).HasQosClient();
  });
  return r && s;
}

class MediaPath : public Path {
 public:
  MediaPath(const meetingserver::StreamImpairment& impairment, bool fec) : server_(World::Get().sessions()) {
    if (!LogInTwo(server_, impairment, 28, nullptr, &screen_, &a_, &b_)) return;
    auto* a = static_cast<wmultiavmp::CMultiAVMPImpl*>(a_);
    a_->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera_);
    b_->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 3);
    if (!Until([&] { return QosClientsUp(a_, b_, MULTIAV_MEDIATYPE_VIDEO) && camera_.HasSink(); })) return;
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


// ---------------------------------------------------------------- audio, mouth to ear

// Bob's audio device as his media transport sees it: every call reaches the
// real device; a received packet's arrival is stamped by its time stamp, and
// a jitter estimator like the one in the device's source buffer follows the
// same arrivals, so the start delay it asks for is known.
class StampedSpeaker : public IAudioDevice {
 public:
  explicit StampedSpeaker(av_device::CAudioDevice* d) : d_(d) {}
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IAudioDevice ? static_cast<IAudioDevice*>(this) : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  uint32_t GetStmID() override { return d_->GetStmID(); }
  int GetCapDevicesCount() override { return d_->GetCapDevicesCount(); }
  int GetPlayDevicesCount() override { return d_->GetPlayDevicesCount(); }
  HRESULT GetCapDeviceInfo(int i, wchar_t* n, int l) override { return d_->GetCapDeviceInfo(i, n, l); }
  HRESULT GetPlayDeviceInfo(int i, wchar_t* n, int l) override { return d_->GetPlayDeviceInfo(i, n, l); }
  HRESULT StartCapture(int i) override { return d_->StartCapture(i); }
  HRESULT StopCapture() override { return d_->StopCapture(); }
  HRESULT StartPlay(int i) override { return d_->StartPlay(i); }
  HRESULT StopPlay() override { return d_->StopPlay(); }
  HRESULT StopAudioDevice() override { return d_->StopAudioDevice(); }
  HRESULT SetAudioEngine(int e) override { return d_->SetAudioEngine(e); }
  HRESULT SetCapInputType(int t) override { return d_->SetCapInputType(t); }
  HRESULT SetCapVolume(int v) override { return d_->SetCapVolume(v); }
  HRESULT SetPlayVolume(int v) override { return d_->SetPlayVolume(v); }
  HRESULT SetCapMute(bool m) override { return d_->SetCapMute(m); }
  HRESULT SetPlayMute(bool m) override { return d_->SetPlayMute(m); }
  HRESULT SetParam(int id, const void* v, int n) override { return d_->SetParam(id, v, n); }
  HRESULT GetCapEnergy(int* e, int* p, int* r) override { return d_->GetCapEnergy(e, p, r); }
  HRESULT GetSourceEnergy(uint32_t s, int* e, int* p, int* r) override { return d_->GetSourceEnergy(s, e, p, r); }
  uint32_t AddSource(int type, int format) override { return d_->AddSource(type, format); }
  HRESULT RemoveSource(uint32_t s) override { return d_->RemoveSource(s); }
  uint32_t GetRemoteStmID(uint32_t r) override { return d_->GetRemoteStmID(r); }
  HRESULT SetSyncTime(uint32_t s, IPlaySyncTime* c) override { return d_->SetSyncTime(s, c); }
  HRESULT WriteSource(uint32_t id, const uint8_t* data, uint32_t length) override {
    if (auto h = wmultiavmp::ReadAudioHeader(data, length)) {
      std::lock_guard<std::mutex> hold(mutex_);
      jitter_.AppendPacket(h->time_stamp, wmultiavmp::AudioDurationMs(h->duration_idx));
      arrivals_[h->time_stamp] = {NowNs(), jitter_.GetStartDelay()};
    }
    return d_->WriteSource(id, data, length);
  }
  // When the packet stamped `ts` arrived, and the start delay asked for then.
  bool Arrival(uint32_t ts, uint64_t* ns, uint32_t* start_delay) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = arrivals_.find(ts);
    if (it == arrivals_.end()) return false;
    *ns = it->second.first;
    *start_delay = it->second.second;
    return true;
  }
  size_t Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return arrivals_.size();
  }

 private:
  av_device::CAudioDevice* d_;
  std::mutex mutex_;
  audio_filter::CJitterEstimation jitter_;
  std::map<uint32_t, std::pair<uint64_t, uint32_t>> arrivals_;
};

// Alice's encoded packets as her media transport gets them: when each left
// the encoder, and whether it opens a sound after quiet (its header's
// energy).
class EncodeStamps : public IAudioDataSink {
 public:
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t) override {
    audio_filter::AudioHeader h;
    if (!audio_filter::ReadAudioHeader(data, length, &h)) return;
    const uint64_t now = NowNs();
    std::lock_guard<std::mutex> hold(mutex_);
    packet_ms_ = audio_filter::AudioDurationOfCode(h.duration_code);
    codec_ = h.codec_id;
    // Digital silence has no energy; a packet holding any of a click has.
    const bool loud = h.energy > 0;
    if (loud && quiet_) onsets_.push_back({h.time_stamp, now});
    quiet_ = !loud;
  }
  std::vector<std::pair<uint32_t, uint64_t>> Onsets() {
    std::lock_guard<std::mutex> hold(mutex_);
    return onsets_;
  }
  uint32_t PacketMs() {
    std::lock_guard<std::mutex> hold(mutex_);
    return packet_ms_;
  }
  uint32_t Codec() {
    std::lock_guard<std::mutex> hold(mutex_);
    return codec_;
  }

 private:
  std::mutex mutex_;
  uint32_t packet_ms_ = 0;
  uint32_t codec_ = 0;
  bool quiet_ = true;
  std::vector<std::pair<uint32_t, uint64_t>> onsets_;  // time stamp, encoded at
};

// Alice and bob in one room of the loopback media server: alice's audio
// device publishes its encoded capture through her media transport, bob's
// media transport writes what it receives into his audio device. Each
// device's sound card is a clock thread of the benchmark handing it 10 ms
// blocks in real time (capture for alice, playback for bob), as the speech
// engine's streams do.
class AudioCall {
 public:
  explicit AudioCall(const meetingserver::StreamImpairment& impairment) : server_(World::Get().sessions()) {
    WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
      platform::audio::FileToneConfig config;
      config.paced = false;  // the benchmark's threads are the clocks
      return std::make_unique<platform::audio::FileToneBackend>(config);
    });
    int32_t ra = -1, rb = -1;
    alice_ = new av_device::CAudioDevice(nullptr, nullptr, &ra);
    bob_ = new av_device::CAudioDevice(nullptr, nullptr, &rb);
    // Held until the end: the media transport takes and gives back
    // references to alice's device as its source.
    alice_->AddRef();
    bob_->AddRef();
    if (ra < 0 || rb < 0) return;
    bob_->NotifyAudioDeviceChange();
    if (bob_->StartPlay(0) != S_OK) return;
    speaker_ = std::make_unique<StampedSpeaker>(bob_);
    alice_->AddCapDataSink(&encoded_, 0);

    if (!LogInTwo(server_, impairment, 40, speaker_.get(), nullptr, &a_, &b_)) return;
    if (a_->AddSource(MULTIAV_MEDIATYPE_AUDIO, 0, static_cast<IAudioEncSource*>(alice_)) < 0) return;
    const uint32_t source = speaker_->AddSource(1, 0);
    if (source == 0 || b_->StartRecvMedia(1, MULTIAV_MEDIATYPE_AUDIO, 0, source) < 0) return;
    ok_ = Until([&] { return QosClientsUp(a_, b_, MULTIAV_MEDIATYPE_AUDIO); });
  }
  ~AudioCall() {
    for (IMultiAVMP* c : {b_, a_}) {
      if (c != nullptr) {
        c->Logout();
        c->Release();
      }
    }
    server_.Stop();
    wmultiavmp::CSessionExecutorCenter::GetInstance()->Destroy();
    if (alice_ != nullptr) alice_->RemoveCapDataSink(&encoded_);
    if (bob_ != nullptr) bob_->StopPlay();
    if (alice_ != nullptr) alice_->Release();
    if (bob_ != nullptr) bob_->Release();
    WAudio_SetBackendFactory(nullptr);
  }
  bool ok() const { return ok_; }

  // One click: where it was said and where it was heard, and what the
  // stages in between took.
  struct Click {
    uint64_t mouth = 0;     // the click's first sample at alice's microphone
    uint64_t captured = 0;  // its 10 ms block handed to alice's device
    uint64_t encoded = 0;   // its packet out of the encoder
    uint64_t received = 0;  // that packet written into bob's device
    uint64_t mixed = 0;     // bob's playback block holding it handed back
    uint64_t ear = 0;       // the click's first sample at bob's loudspeaker
    double decode_mix_ms = 0;
    uint32_t start_delay = 0;
  };

  // `clicks` tone bursts of 30 ms, one every 370 ms (their place in a 20 ms
  // frame varies), said by alice and heard by bob.
  std::vector<Click> Run(int clicks) {
    constexpr int kBlock = 160, kEvery = 37, kLead = 50;
    const int blocks = kLead + clicks * kEvery + 100;
    std::vector<int> click_block(clicks), click_sample(clicks);
    for (int n = 0; n < clicks; ++n) {
      click_block[n] = kLead + n * kEvery;
      click_sample[n] = (n * 53) % kBlock;
    }
    std::vector<uint64_t> handed(blocks, 0);
    struct Heard {
      uint64_t mixed, ear;
      double decode_mix_ms;
    };
    std::vector<Heard> heard;
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    std::thread mic([&] {
      std::vector<int16_t> pcm(kBlock);
      uint64_t phase = 0;
      int n = 0, left = 0;
      for (int b = 0; b < blocks; ++b) {
        std::fill(pcm.begin(), pcm.end(), 0);
        for (int i = 0; i < kBlock; ++i) {
          if (n < clicks && b == click_block[n] && i == click_sample[n]) {
            left = 480;
            ++n;
          }
          if (left > 0) {
            pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(phase++) / 16000));
            --left;
          }
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (b + 1)));
        alice_->HandleCaptureProcessedCallback(reinterpret_cast<const uint8_t*>(pcm.data()), kBlock * 2);
        handed[b] = NowNs();
      }
    });
    std::thread speaker([&] {
      std::vector<int16_t> out(kBlock);
      int quiet_blocks = 100;
      // The loudspeaker's clock runs half a block after the microphone's.
      for (int c = 0; c < blocks + 60; ++c) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(10000 * c + 15000));
        const uint64_t t0 = NowNs();
        bob_->HandlePlayCallback(reinterpret_cast<uint8_t*>(out.data()), kBlock * 2);
        const uint64_t t1 = NowNs();
        int at = -1;  // the first sample loud enough to be the click
        for (int i = 0; i < kBlock && at < 0; ++i) {
          if (std::abs(static_cast<int>(out[i])) > 2000) at = i;
        }
        if (at >= 0 && quiet_blocks >= 15) heard.push_back({t1, t1 + static_cast<uint64_t>(at) * 62500, (t1 - t0) / 1e6});
        quiet_blocks = at < 0 ? quiet_blocks + 1 : 0;
      }
    });
    mic.join();
    speaker.join();

    std::vector<Click> out;
    const auto onsets = encoded_.Onsets();
    for (int n = 0; n < clicks; ++n) {
      Click k;
      const int b = click_block[n];
      k.captured = handed[b];
      k.mouth = handed[b] - static_cast<uint64_t>(kBlock - click_sample[n]) * 62500;
      // The first packet that opens a sound after the click was said. Bob
      // hears every click after its packet arrived; when he heard as many
      // sounds as were said they pair in order (a jitter buffer grown past
      // the clicks' spacing would otherwise pair a click with the one
      // before), else with the first sound after the packet's arrival.
      auto e = std::find_if(onsets.begin(), onsets.end(), [&](const auto& o) { return o.second >= k.captured; });
      if (e == onsets.end() || !speaker_->Arrival(e->first, &k.received, &k.start_delay)) continue;
      auto h = heard.size() == static_cast<size_t>(clicks)
                   ? heard.begin() + n
                   : std::find_if(heard.begin(), heard.end(), [&](const Heard& x) { return x.ear > k.received; });
      if (h == heard.end() || h->ear < k.received || h->ear - k.mouth > 2000000000ull) continue;
      k.encoded = e->second;
      k.mixed = h->mixed;
      k.ear = h->ear;
      k.decode_mix_ms = h->decode_mix_ms;
      out.push_back(k);
    }
    return out;
  }
  size_t Received() { return speaker_ ? speaker_->Received() : 0; }
  uint32_t PacketMs() { return encoded_.PacketMs(); }
  uint32_t Codec() { return encoded_.Codec(); }

 private:

  meetingserver::MediaServerRole server_;
  av_device::CAudioDevice* alice_ = nullptr;
  av_device::CAudioDevice* bob_ = nullptr;
  std::unique_ptr<StampedSpeaker> speaker_;
  EncodeStamps encoded_;
  IMultiAVMP* a_ = nullptr;
  IMultiAVMP* b_ = nullptr;
  bool ok_ = false;
};

double PercentileOf(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Mouth to ear through the loopback media server, p50 and p95 over 40
// clicks, with the median of each stage:
//   capture_ms    the click's first sample to its 10 ms block handed to
//                 alice's device (the microphone's block);
//   frame_enc_ms  that block to its packet out of the encoder (waiting for
//                 the rest of the packet's 20 ms frames, then encoding, on
//                 the device's worker; packet_ms is the packet's length);
//   transport_ms  the encoded packet through alice's media transport, the
//                 media server and bob's media transport into bob's device;
//   jitter_ms     waiting in bob's source buffer for its start delay and
//                 for bob's playback block;
//   decode_mix_ms decoding and mixing, within bob's playback callback;
//   play_ms       the click's place in the played block.
// floor_ms is what the buffers impose whatever the machine: the 20 ms
// frame, a 10 ms block at each end (half a block each on average) and the
// start delay a source buffer begins with when packets arrive evenly
// (80 ms); the figure to read is p50_ms against it (p50_over_floor). The
// click waits on average half a packet (packet_ms, the encoder's packet of
// frames) before it leaves. start_delay_ms is the start delay bob's jitter
// estimator asks for when the click's packet arrives: what a source buffer
// that ran dry would wait for before it plays again.
void BM_AudioMouthToEar(benchmark::State& state) {
  meetingserver::StreamImpairment impairment;
  impairment.loss = static_cast<double>(state.range(0)) / 100.0;
  AudioCall call(impairment);
  if (!call.ok()) {
    state.SkipWithError("the call did not start");
    return;
  }
  for (auto _ : state) {
    const std::vector<AudioCall::Click> clicks = call.Run(40);
    if (clicks.size() < 20) {
      state.SkipWithError("fewer than half the clicks were heard");
      return;
    }
    std::vector<double> total, capture, frame, transport, jitter, decode, play, start_delay;
    auto ms = [](uint64_t from, uint64_t to) { return static_cast<double>(static_cast<int64_t>(to - from)) / 1e6; };
    for (const auto& k : clicks) {
      total.push_back(ms(k.mouth, k.ear));
      capture.push_back(ms(k.mouth, k.captured));
      frame.push_back(ms(k.captured, k.encoded));
      transport.push_back(ms(k.encoded, k.received));
      jitter.push_back(ms(k.received, k.mixed) - k.decode_mix_ms);
      decode.push_back(k.decode_mix_ms);
      play.push_back(ms(k.mixed, k.ear));
      start_delay.push_back(k.start_delay);
    }
    const double p50 = PercentileOf(total, 0.50);
    state.SetIterationTime(p50 / 1000.0);
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = PercentileOf(total, 0.95);
    state.counters["capture_ms"] = PercentileOf(capture, 0.5);
    state.counters["frame_enc_ms"] = PercentileOf(frame, 0.5);
    state.counters["transport_ms"] = PercentileOf(transport, 0.5);
    state.counters["jitter_ms"] = PercentileOf(jitter, 0.5);
    state.counters["decode_mix_ms"] = PercentileOf(decode, 0.5);
    state.counters["play_ms"] = PercentileOf(play, 0.5);
    state.counters["start_delay_ms"] = PercentileOf(start_delay, 0.5);
    const double packet_ms = call.PacketMs();
    const double floor = 20 + 10 + audio_filter::CJitterEstimation::kBaseDelayMs;
    state.counters["packet_ms"] = packet_ms;
    state.counters["codec"] = call.Codec();
    state.counters["floor_ms"] = floor;
    state.counters["p50_over_floor"] = p50 / floor;
    state.counters["heard"] = static_cast<double>(clicks.size()) / 40;
  }
}
BENCHMARK(BM_AudioMouthToEar)
    ->Arg(0)
    ->Arg(5)
    ->Arg(10)
    ->ArgName("loss_pct")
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
