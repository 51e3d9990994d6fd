// The viewer component and the sharing render manager in this process's
// framework: the good-byes of a viewer on a session, the no-net mode fed through WriteVncData with real H.264
// frames, notifications, bad data, the refusals of WriteVncData, and the
// render manager's ids, unknown renders and its stop of what it still holds,
// and the way back (the common data sink) taken away only between calls.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_wire.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/view_owner.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/MemOutStream.h"
#include "tools/testing/process_harness.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;
using vncviewtest::k888;

const ComponentTemplate kTable[] = {
    {"VncViewMP", &CLSID_VncViewMP, nullptr, &vncview::CVncViewMP::CreateInstance},
    {"VNCRenderManager", &CLSID_VNCRenderManager, nullptr, &vncview::CVNCRenderManager::CreateInstance},
};

}  // namespace

const ComponentTemplate* g_ComponentTemplates_VncViewTest = kTable;
const uint32_t g_cComponentTemplates_VncViewTest = 2;
ZV_DEFINE_COMPONENT_MODULE(VncViewTest)
extern "C" HRESULT WDllCreateComponent_VncViewTest(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                   IComponentFactory* factory, void** out) {
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, kTable, 2);
}

namespace {

using Owner = vncviewtest::ViewOwner;

// The host's side of the framing: the stream cut into data messages.
struct HostFraming {
  HostFraming() { proc.Init(&alloc, &reader, &out, 1u << 20, false); }
  std::vector<Bytes> Cut(const Bytes& stream) {
    out.sent.clear();
    proc.WriteData(stream.data(), static_cast<uint32_t>(stream.size()));
    return out.sent;
  }
  vncmptest::CountingAllocator alloc;
  vncmptest::ScriptWriter out;
  vncmptest::Reader reader;
  vncmp::CVncMPMsgProcessor proc;
};

// H.264 updates of a moving picture, in the host's form.
std::vector<Bytes> H264Updates(int w, int h, int count) {
  rfb::ConnParams cp;
  cp.setPF(k888);
  rdr::MemOutStream os;
  rfb::SMsgWriter writer(&cp, &os);
  std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
  std::vector<Bytes> updates;
  for (int t = 0; t < count; t++) {
    Bytes pic(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t* p = &pic[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(x + t), p[1] = static_cast<uint8_t>(y * 2), p[2] = 128, p[3] = 0;
      }
    rfb::FullFramePixelBuffer pb(k888, w, h, pic.data());
    os.clear();
    rfb::Rect actual;
    enc->writeRect(rfb::Rect(0, 0, w, h), &pb, &actual);
    auto p = static_cast<const uint8_t*>(os.data());
    updates.push_back(HostStream().update(1).standardRect(Bytes(p, p + os.length())).bytes);
  }
  return updates;
}

size_t ThreadCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

// The sharing server's end of a viewer's session: an application on this
// process's session layer that keeps every message its sessions receive,
// taken on the waiting test thread.
class SessionRecorder {
 public:
  explicit SessionRecorder(ISessionManager2* sessions) : sessions_(sessions) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &SessionRecorder::Callback;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  ~SessionRecorder() {
    if (registered_) sessions_->UnRegisterApplication(app_id_);
    for (uint16_t id : open_) sessions_->CloseSession(id);
  }
  bool Start(uint16_t app_id) {
    registered_ = sessions_->RegisterApplication(app_id, &notify_, 0) == S_OK;
    app_id_ = app_id;
    return registered_;
  }
  // Takes events until `done` holds; false after `limit_ms`.
  template <typename Pred>
  bool WaitFor(Pred done, int limit_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      std::set<uint16_t> ready;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        ready.swap(ready_);
      }
      for (uint16_t id : ready) Take(id);
      if (done()) return true;
      std::unique_lock<std::mutex> hold(mutex_);
      if (!cv_.wait_until(hold, deadline, [&] { return !ready_.empty(); })) return done();
    }
  }
  size_t Count(uint16_t type) const {
    size_t n = 0;
    for (const Bytes& m : messages) n += m.size() >= 2 && vncmp::wire::Get16(m.data()) == type;
    return n;
  }

  std::vector<Bytes> messages;
  bool closed = false;

 private:
  static int Callback(uint32_t, uint64_t, int64_t session, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<SessionRecorder*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->ready_.insert(static_cast<uint16_t>(session));
    }
    self->cv_.notify_all();
    return 1;
  }
  void Take(uint16_t id) {
    while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
      const uint32_t type = event->nEventType;
      if (type == SESSION_EVENT_ACCEPTED) open_.insert(id);
      if (type == SESSION_EVENT_DATA) messages.emplace_back(event->pData, event->pData + event->nDataLen);
      sessions_->FreeEvent(id, event);
      if (type == SESSION_EVENT_CLOSED) {
        closed = true;
        open_.erase(id);
        sessions_->CloseSession(id);
        return;
      }
    }
  }

  ISessionManager2* sessions_;
  WBASE_NOTIFY notify_{};
  uint16_t app_id_ = 0;
  bool registered_ = false;
  std::set<uint16_t> open_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<uint16_t> ready_;
};

class ViewerComponent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
    FWAddComponentEntry(ZVDll_VncViewTest);  // before the framework starts
    framework_ = new toolstest::ClientFramework("/tmp/zorvex_vncviewXXXXXX");
  }
  static void TearDownTestSuite() {
    delete framework_;
    framework_ = nullptr;
    FWRemoveComponentEntry(ZVDll_VncViewTest);
  }
  void SetUp() override { ASSERT_NE(framework_->factory(), nullptr); }

  template <typename T>
  T* Create(const _GUID& clsid, const _GUID& iid) {
    T* out = nullptr;
    EXPECT_GE(framework_->factory()->CreateComponent(clsid, iid, nullptr, reinterpret_cast<void**>(&out)), 0);
    return out;
  }
  IVncViewMP* NoNetViewer(Owner& owner, ICommonDataSink* sink) {
    IVncViewMP* v = Create<IVncViewMP>(CLSID_VncViewMP, IID_IVncViewMP);
    if (!v) return nullptr;
    EXPECT_EQ(v->Initialize(nullptr, &owner.notify), 0);
    EXPECT_EQ(v->SetCustomRender(vncview::kRenderModeMemory, &owner), 0);
    VNCViewConfig_S cfg;
    EXPECT_EQ(v->StartNoNetView(&cfg), 0);
    EXPECT_EQ(v->SetCommonDataSink(sink), 0);
    return v;
  }

  static inline toolstest::ClientFramework* framework_ = nullptr;
};

// A viewer on a session says good-bye twice, both on the wire before its
// session closes.
TEST_F(ViewerComponent, StopViewWritesTwoViewByesBeforeTheSessionCloses) {
  constexpr uint16_t kApp = 32;
  constexpr uint32_t kLocal = 8, kRemote = 7;
  const _GUID room = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  ISessionManager2* sessions = framework_->sessions();
  ASSERT_NE(sessions, nullptr);
  SessionRecorder server(sessions);
  ASSERT_TRUE(server.Start(kApp));
  const uint16_t port = toolstest::FreeTcpPort();
  const uint32_t listen = sessions->AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE);
  ASSERT_NE(listen, 0u);
  const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";

  Owner owner;
  IVncViewMP* v = Create<IVncViewMP>(CLSID_VncViewMP, IID_IVncViewMP);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Initialize(sessions, &owner.notify), 0);
  ASSERT_EQ(v->SetCustomRender(vncview::kRenderModeNull, &owner), 0);
  VNCViewConfig_S cfg;
  ASSERT_EQ(v->StartView(&room, kLocal, kRemote, 1002, kApp, link.c_str(), &cfg), 0);
  EXPECT_TRUE(server.WaitFor([&] { return server.Count(vncmp::kMsgViewReq) == 1; })) << "no login";

  EXPECT_EQ(v->StopView(), 0);
  EXPECT_TRUE(server.WaitFor([&] { return server.closed; })) << "the session did not close";
  EXPECT_EQ(server.Count(vncmp::kMsgViewBye), 2u);
  std::vector<Bytes> byes;
  for (const Bytes& m : server.messages)
    if (m.size() >= 2 && vncmp::wire::Get16(m.data()) == vncmp::kMsgViewBye) byes.push_back(m);
  for (const Bytes& m : byes) {
    ASSERT_EQ(m.size(), vncmp::kViewByeSize);
    EXPECT_EQ(vncmp::wire::Get16(m.data() + 2), 0u);
    EXPECT_TRUE(vncmp::wire::GetGuid(m.data() + 4) == room);
    EXPECT_EQ(vncmp::wire::Get32(m.data() + 20), kLocal);
    EXPECT_EQ(vncmp::wire::Get32(m.data() + 24), kRemote);
    EXPECT_EQ(m, byes.front());
  }
  // They are the last words on the session.
  ASSERT_GE(server.messages.size(), 2u);
  EXPECT_EQ(vncmp::wire::Get16(server.messages.back().data()), vncmp::kMsgViewBye);
  v->Release();
  sessions->RemoveTcpListen(listen);
}

TEST_F(ViewerComponent, NoNetViewShowsH264FramesThroughWriteVncData) {
  Owner owner;
  IVncViewMP* viewer = NoNetViewer(owner, &owner);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(owner.Codes(), (std::vector<uint32_t>{vncview::kViewLoggedIn}));
  HostFraming host;
  auto send = [&](const Bytes& stream) {
    for (const Bytes& m : host.Cut(stream)) EXPECT_EQ(viewer->WriteVncData(m.data(), static_cast<uint32_t>(m.size())), 0);
  };
  send(HostStream().handshake().serverInit(96, 64, k888).bytes);
  for (const Bytes& u : H264Updates(96, 64, 3)) send(u);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.images >= 1; }));
  // Read under the owner's lock: the viewer's thread goes on drawing and
  // answering while the test looks.
  {
    std::lock_guard<std::mutex> lock(owner.mu);
    EXPECT_EQ(owner.image_w, 96);
    EXPECT_EQ(owner.image_h, 64);
  }
  // Its answers went to the common sink: version, security type, ClientInit, requests.
  ASSERT_TRUE(owner.WaitFor([&] { return owner.output.size() >= 4; }));
  Bytes first;
  {
    std::lock_guard<std::mutex> lock(owner.mu);
    first = owner.output[0];
  }
  EXPECT_EQ(Bytes(first.begin() + 6, first.end()), Bytes({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}));

  // Data messages that cannot be framing messages are refused; a bare head is taken.
  Bytes five(5), head(6), huge(vncmp::kVncDataHeadSize + vncmp::kMaxPiecePayload + 1);
  EXPECT_NE(viewer->WriteVncData(five.data(), 5), 0);
  EXPECT_NE(viewer->WriteVncData(huge.data(), static_cast<uint32_t>(huge.size())), 0);
  EXPECT_EQ(viewer->WriteVncData(head.data(), 6), 0);

  // The viewer's thread may still tell the view's new size while the stop
  // joins it (whether it has told it by now depends on when its drawing
  // placed the picture, seen as late as this on a loaded machine); the
  // stop itself tells nothing.
  auto told = [&owner] {
    std::vector<uint32_t> codes = owner.Codes();
    std::erase(codes, vncview::kViewSizeChanged);
    return codes;
  };
  const std::vector<uint32_t> before_stop = told();
  EXPECT_EQ(viewer->StopView(), 0);
  EXPECT_EQ(told(), before_stop);  // nothing after the stop
  std::lock_guard<std::mutex> lock(owner.mu);
  for (const Bytes& m : owner.output)  // no ViewBye without a session
    EXPECT_FALSE(m.size() == vncmp::kViewByeSize && m[0] == 0x03 && m[1] == 0x13);
  viewer->Release();
}

TEST_F(ViewerComponent, BadDataEndsTheViewerWithCodeSixThenThree) {
  Owner owner;
  IVncViewMP* viewer = NoNetViewer(owner, &owner);
  ASSERT_NE(viewer, nullptr);
  HostFraming host;
  Bytes stream = HostStream().handshake().serverInit(32, 32, k888).u8(4).bytes;  // message type 4
  for (const Bytes& m : host.Cut(stream)) viewer->WriteVncData(m.data(), static_cast<uint32_t>(m.size()));
  ASSERT_TRUE(owner.WaitFor([&] { return owner.codes.size() >= 3; }));
  EXPECT_EQ(owner.Codes(), (std::vector<uint32_t>{1, vncview::VNC_EVENT_VIEWER_BADDATA, vncview::kViewClosed}));
  viewer->StopView();
  viewer->Release();
}

// A desktop the memory window's frame buffer cannot hold ends the view the
// way bad data does, whether ServerInit or a later size change names it.
TEST_F(ViewerComponent, DesktopTooLargeForTheFrameBufferEndsTheViewerWithCodeSixThenThree) {
  const Bytes streams[] = {
      HostStream().handshake().serverInit(11586, 11586, k888).bytes,
      HostStream().handshake().serverInit(32, 32, k888).update(1).desktopSize(16384, 16384).bytes,
  };
  for (const Bytes& stream : streams) {
    Owner owner;
    IVncViewMP* viewer = NoNetViewer(owner, &owner);
    ASSERT_NE(viewer, nullptr);
    HostFraming host;
    for (const Bytes& m : host.Cut(stream)) viewer->WriteVncData(m.data(), static_cast<uint32_t>(m.size()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.codes.size() >= 3; }));
    EXPECT_EQ(owner.Codes(), (std::vector<uint32_t>{1, vncview::VNC_EVENT_VIEWER_BADDATA, vncview::kViewClosed}));
    EXPECT_EQ(owner.images, 0);
    viewer->StopView();
    viewer->Release();
  }
}

// Without a sink for its output the viewer cannot answer the host.
TEST_F(ViewerComponent, NoNetViewWithoutASinkEndsAtItsFirstOutput) {
  Owner owner;
  IVncViewMP* viewer = NoNetViewer(owner, nullptr);
  ASSERT_NE(viewer, nullptr);
  HostFraming host;
  for (const Bytes& m : host.Cut(HostStream().handshake().bytes))
    viewer->WriteVncData(m.data(), static_cast<uint32_t>(m.size()));
  ASSERT_TRUE(owner.WaitFor([&] { return owner.codes.size() >= 3; }));
  EXPECT_EQ(owner.Codes(), (std::vector<uint32_t>{1, vncview::VNC_EVENT_VIEWER_BADDATA, vncview::kViewClosed}));
  viewer->Release();  // the destructor stops it
}

TEST_F(ViewerComponent, RenderManagerIdsUnknownRendersAndStop) {
  const size_t threads_before = ThreadCount();
  IVideoRenderManager* mgr = Create<IVideoRenderManager>(CLSID_VNCRenderManager, IID_IVideoRenderManager);
  ASSERT_NE(mgr, nullptr);
  // The module's logger, attached while a sharing component lives, may run
  // a writer thread of its own.
  const size_t threads_with_manager = ThreadCount();
  Owner owner;
  VNCViewConfig_S cfg;
  uint32_t id1 = 0, id2 = 0, id3 = 0;
  EXPECT_NE(mgr->AddRender2(nullptr, &owner.notify, &id1, nullptr), 0);  // no configuration: nothing made
  ASSERT_EQ(mgr->AddRender2(nullptr, &owner.notify, &id1, &cfg), 0);
  ASSERT_EQ(mgr->AddRender2(nullptr, &owner.notify, &id2, &cfg), 0);
  EXPECT_EQ(id1, 1u);
  EXPECT_EQ(id2, 2u);
  EXPECT_EQ(mgr->RemoveRender(id1), 0);
  ASSERT_EQ(mgr->AddRender2(nullptr, &owner.notify, &id3, &cfg), 0);
  EXPECT_EQ(id3, 3u);  // never reused

  const HRESULT fail = static_cast<HRESULT>(0x80004005u);
  uint8_t piece[6] = {};
  VideoRender_State state;
  EXPECT_EQ(mgr->Write(id1, piece, 6), fail);
  EXPECT_EQ(mgr->GetState(id1, &state), fail);
  EXPECT_EQ(mgr->AddCommonDataSink(id1, &owner), fail);
  EXPECT_EQ(mgr->RemoveCommonDataSink(id1), fail);
  EXPECT_EQ(mgr->SetConfig(id1, &cfg), fail);
  EXPECT_EQ(mgr->GetConfig(id1, &cfg), fail);
  EXPECT_EQ(mgr->RemoveRender(77), 0);

  // A live render: started through its sink, fed, told good-bye.
  ASSERT_EQ(mgr->AddCommonDataSink(id2, &owner), 0);
  HostFraming host;
  for (const Bytes& m : host.Cut(HostStream().handshake().serverInit(16, 16, k888).bytes))
    EXPECT_EQ(mgr->Write(id2, m.data(), static_cast<uint32_t>(m.size())), 0);
  ASSERT_TRUE(owner.WaitFor([&] { return owner.output.size() >= 4; }));
  state.nFrameRate = -1;
  EXPECT_EQ(mgr->GetState(id2, &state), 0);
  EXPECT_EQ(mgr->RemoveCommonDataSink(id2), 0);
  EXPECT_EQ(owner.Codes().back(), vncview::kViewClosed);

  // Two viewers are still held, one with its thread running (the other
  // has no sink yet); releasing the manager stops and frees them.
  EXPECT_EQ(ThreadCount(), threads_with_manager + 1);
  mgr->Release();
  EXPECT_EQ(ThreadCount(), threads_before);
}

// A sink whose first call waits until the test lets it go.
class HeldSink : public ICommonDataSink {
 public:
  HRESULT OnCommonData(uint64_t, const uint8_t*, uint32_t) override {
    std::unique_lock<std::mutex> hold(mu_);
    ++calls_;
    cv_.notify_all();
    cv_.wait(hold, [&] { return let_go_; });
    return 0;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, Owner::kWait, [&] { return calls_ > 0; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(mu_);
    let_go_ = true;
    cv_.notify_all();
  }
  int calls() {
    std::lock_guard<std::mutex> hold(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  bool let_go_ = false;
};

// The media transport's receiver deletes itself as soon as it took its sink
// away from the render manager; a viewer thread still inside the sink would
// then run in freed memory. So taking the sink away waits for the call in
// progress, and nothing reaches the sink afterwards.
TEST_F(ViewerComponent, TakingTheSinkAwayWaitsForTheCallInProgress) {
  IVideoRenderManager* mgr = Create<IVideoRenderManager>(CLSID_VNCRenderManager, IID_IVideoRenderManager);
  ASSERT_NE(mgr, nullptr);
  Owner owner;
  VNCViewConfig_S cfg;
  uint32_t id = 0;
  ASSERT_EQ(mgr->AddRender2(nullptr, &owner.notify, &id, &cfg), 0);
  HeldSink sink;
  ASSERT_EQ(mgr->AddCommonDataSink(id, &sink), 0);
  HostFraming host;
  for (const Bytes& m : host.Cut(HostStream().handshake().bytes))
    ASSERT_EQ(mgr->Write(id, m.data(), static_cast<uint32_t>(m.size())), 0);
  ASSERT_TRUE(sink.WaitEntered()) << "the viewer answers the host's version through the sink";

  std::mutex mu;
  std::condition_variable cv;
  bool removed = false;
  std::thread remover([&] {
    mgr->RemoveCommonDataSink(id);
    std::lock_guard<std::mutex> hold(mu);
    removed = true;
    cv.notify_all();
  });
  bool returned_during_call;
  {
    // Time enough for a removal that does not wait to come back.
    std::unique_lock<std::mutex> hold(mu);
    returned_during_call = cv.wait_for(hold, std::chrono::milliseconds(200), [&] { return removed; });
  }
  sink.LetGo();
  remover.join();
  EXPECT_FALSE(returned_during_call) << "the sink was taken away while the viewer was still inside it";
  // The viewer's next answer (to the handshake, at the latest to the
  // ServerInit) finds no way back: it stops on bad data, and the sink has
  // had its last call.
  const int calls = sink.calls();
  for (const Bytes& m : host.Cut(HostStream().serverInit(16, 16, k888).bytes))
    EXPECT_EQ(mgr->Write(id, m.data(), static_cast<uint32_t>(m.size())), 0);
  EXPECT_TRUE(owner.WaitFor([&] { return owner.Has(vncview::VNC_EVENT_VIEWER_BADDATA); }));
  EXPECT_EQ(sink.calls(), calls);
  EXPECT_EQ(mgr->RemoveRender(id), 0);
  mgr->Release();
}

}  // namespace
