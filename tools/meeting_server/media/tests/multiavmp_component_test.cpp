// The media transport component as the conference core uses it: made by
// class id through the framework, logged in to the loopback media server
// (login, failure, the server closing the login, a second login),
// holding two UDP listens even when the first ports are taken, and
// publishing a synthetic camera that a second component receives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/include/zodivi/imonitor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"
#include "tools/meeting_server/media/tests/multiavmp_test_fixture.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using mttest::WaitFor;

TEST_F(MultiAVMPTest, ModuleEntryPoints) {
  ComponentDll dll{};
  EXPECT_EQ(ZVDll_WMultiAVMP(nullptr), static_cast<HRESULT>(0x80004003u));
  dll.size = 64;
  EXPECT_EQ(ZVDll_WMultiAVMP(&dll), static_cast<HRESULT>(0x80004005u));
  dll.size = kComponentDllSize;
  ASSERT_EQ(ZVDll_WMultiAVMP(&dll), S_OK);
  EXPECT_EQ(dll.CreateComponent, &WDllCreateComponent_WMultiAVMP);

  uint32_t third = 7;
  EXPECT_EQ(WDllGetInfo_WMultiAVMP(nullptr, nullptr, &third), S_OK);
  EXPECT_EQ(third, 0u);
  const ComponentTemplate* table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(WDllGetComponentObject_WMultiAVMP(&table, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(table[0].name, "MultiAVMP");
  EXPECT_TRUE(*table[0].clsid == CLSID_MultiAVMP);
  EXPECT_STREQ(table[1].name, "Monitor");
  EXPECT_TRUE(*table[1].clsid == CLSID_Monitor);

  // The monitor is made by class id too.
  IMonitor* monitor = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_Monitor, IID_IMonitor, nullptr, reinterpret_cast<void**>(&monitor)), S_OK);
  EXPECT_EQ(monitor->Report("{}", "stuck"), static_cast<HRESULT>(0x80004005u)) << "not started";
  monitor->Release();

  // Without a factory nothing is made.
  int32_t result = 0;
  EXPECT_EQ(wmultiavmp::CMultiAVMPImpl::CreateInstance(nullptr, nullptr, &result), nullptr);
  EXPECT_LT(result, 0);
}

TEST_F(MultiAVMPTest, CreatedByClassIdAndRefusesEarlyOrNullCalls) {
  IMultiAVMP* c = Make();
  ASSERT_NE(c, nullptr);
  IUnknown* same = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IMultiAVMP, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, static_cast<IUnknown*>(c));
  same->Release();

  LoginResults results;
  WBASE_NOTIFY notify = results.Notify();
  EXPECT_EQ(c->Initialize(nullptr, nullptr, nullptr), static_cast<HRESULT>(0x80004003u));
  // Logging in before initialising fails instead of starting a session
  // without services.
  EXPECT_EQ(c->Login(kRoom, 5, 1, kApp, "TCP:127.0.0.1:9;", &notify), static_cast<HRESULT>(0x80004005u));
  ASSERT_EQ(c->Initialize(nullptr, nullptr, sessions_), S_OK);
  EXPECT_EQ(c->Login(kRoom, 5, 1, kApp, nullptr, &notify), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(c->Login(kRoom, 5, 1, kApp, "TCP:127.0.0.1:9;", nullptr), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(c->GetQosState(nullptr), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(results.Count(), 0u);
}

// Login, failure, the server closing the login and a second login, each
// from a fresh component against a fresh server.
enum class LoginCase { kAccepted, kNoServer, kServerBye, kLoginAgain };

struct LoginRow {
  const char* name;
  LoginCase what;
};

class MultiAVMPLoginTest : public MultiAVMPTest, public ::testing::WithParamInterface<LoginRow> {};

TEST_P(MultiAVMPLoginTest, ReportsEachLoginToTheOwner) {
  const LoginRow row = GetParam();
  IMultiAVMP* c = Make();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Initialize(nullptr, nullptr, sessions_), S_OK);
  LoginResults results;
  WBASE_NOTIFY notify = results.Notify();

  if (row.what == LoginCase::kNoServer) {
    const std::string link = "TCP:127.0.0.1:" + std::to_string(sessiontest::FreeLoopbackPort(SOCK_STREAM)) + ";";
    ASSERT_EQ(c->Login(kRoom, 5, 1, kApp, link.c_str(), &notify), S_OK);
    ASSERT_TRUE(WaitFor([&] { return results.Count() >= 1; }, 15000));
    EXPECT_EQ(results.Flag(0), 0);
    // Lost, but never online: the 2000 ms duty does not retry a first
    // login that failed; the owner decides.
    EXPECT_EQ(Impl(c)->GetReconnectState(), wmultiavmp::CReconnectorState::kLost);
    EXPECT_FALSE(Impl(c)->IsLoggedIn());
    return;
  }

  StartServer();
  ASSERT_EQ(c->Login(kRoom, 5, 1, kApp, server_->GetAddrLink().c_str(), &notify), S_OK);
  ASSERT_TRUE(WaitFor([&] { return results.Count() >= 1; }, 10000));
  EXPECT_EQ(results.Flag(0), 1);
  EXPECT_TRUE(Impl(c)->IsLoggedIn());
  EXPECT_EQ(Impl(c)->GetReconnectState(), wmultiavmp::CReconnectorState::kOnline);
  EXPECT_EQ(Impl(c)->GetUserKey(), "{6f1c1e4a-1234-4000-8000-000000000027};5");

  switch (row.what) {
    case LoginCase::kAccepted:
      EXPECT_EQ(server_->GetStats().logins, 1u);
      break;
    case LoginCase::kLoginAgain:
      ASSERT_EQ(c->Login(kRoom, 5, 1, kApp, server_->GetAddrLink().c_str(), &notify), S_OK);
      ASSERT_TRUE(WaitFor([&] { return results.Count() >= 2; }, 10000));
      EXPECT_EQ(results.Flag(1), 1);
      EXPECT_TRUE(WaitFor([&] { return server_->GetStats().logins == 2; }, 5000));
      EXPECT_TRUE(WaitFor([&] { return server_->GetStats().control_sessions == 1; }, 5000))
          << "the first control session is closed by the second login";
      break;
    case LoginCase::kServerBye: {
      // The server ends the control session with a bye: that is the end of
      // this login, not a loss to reconnect from; the owner logs in again.
      server_->Stop();
      ASSERT_TRUE(WaitFor([&] { return !Impl(c)->IsLoggedIn(); }, 10000));
      StartServer();
      ASSERT_EQ(c->Login(kRoom, 5, 1, kApp, server_->GetAddrLink().c_str(), &notify), S_OK);
      ASSERT_TRUE(WaitFor([&] { return results.Count() >= 2; }, 10000));
      EXPECT_EQ(results.Flag(1), 1);
      EXPECT_TRUE(Impl(c)->IsLoggedIn());
      EXPECT_EQ(server_->GetStats().logins, 1u);
      break;
    }
    case LoginCase::kNoServer:
      break;
  }
  ASSERT_EQ(c->Logout(), S_OK);
  EXPECT_FALSE(Impl(c)->IsLoggedIn());
  EXPECT_EQ(Impl(c)->GetReconnectState(), wmultiavmp::CReconnectorState::kIdle);
  EXPECT_EQ(Impl(c)->GetAudioListenID(), 0u);
  EXPECT_EQ(Impl(c)->GetVideoListenID(), 0u);
  EXPECT_TRUE(WaitFor([&] { return server_->GetStats().control_sessions == 0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Table, MultiAVMPLoginTest,
                         ::testing::Values(LoginRow{"Accepted", LoginCase::kAccepted},
                                           LoginRow{"NoServer", LoginCase::kNoServer},
                                           LoginRow{"ServerSaysBye", LoginCase::kServerBye},
                                           LoginRow{"LoginAgain", LoginCase::kLoginAgain}),
                         [](const ::testing::TestParamInfo<LoginRow>& info) { return info.param.name; });

// A UDP socket bound to `port` on every address, or -1 when the port is
// taken already (which is just as busy for the test).
int HoldUdpPort(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(MultiAVMPTest, FindsTwoUdpListensPastBusyPortsAndGivesThemBack) {
  std::vector<int> held;
  for (uint16_t p = wmultiavmp::CMultiAVMPImpl::kFirstListenPort;
       p < wmultiavmp::CMultiAVMPImpl::kFirstListenPort + 3; ++p) {
    const int fd = HoldUdpPort(p);
    if (fd >= 0) held.push_back(fd);
  }
  StartServer();
  IMultiAVMP* c = Make();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Initialize(nullptr, nullptr, sessions_), S_OK);
  LoginResults results;
  WBASE_NOTIFY notify = results.Notify();
  ASSERT_EQ(c->Login(kRoom, 6, 1, kApp, server_->GetAddrLink().c_str(), &notify), S_OK);
  const uint32_t audio = Impl(c)->GetAudioListenID();
  const uint32_t video = Impl(c)->GetVideoListenID();
  EXPECT_NE(audio, 0u);
  EXPECT_NE(video, 0u);
  EXPECT_NE(audio, video);
  EXPECT_EQ(Impl(c)->GetListenID(MULTIAV_MEDIATYPE_AUDIO), audio);
  EXPECT_EQ(Impl(c)->GetListenID(MULTIAV_MEDIATYPE_VIDEO), video);
  EXPECT_EQ(Impl(c)->GetListenID(MULTIAV_MEDIATYPE_DATA), 0u);
  c->EnableReuseUdpPort(0);
  EXPECT_EQ(Impl(c)->GetListenID(MULTIAV_MEDIATYPE_VIDEO), 0u);
  ASSERT_TRUE(WaitFor([&] { return results.Count() >= 1; }, 10000));
  EXPECT_EQ(results.Flag(0), 1);
  ASSERT_EQ(c->Logout(), S_OK);
  EXPECT_EQ(sessions_->RemoveUdpListen(audio) == S_OK, false) << "the audio listen was given back";
  EXPECT_EQ(sessions_->RemoveUdpListen(video) == S_OK, false) << "the video listen was given back";
  for (int fd : held) close(fd);
}

// A source that cannot encode its media type: the sender made for it is
// taken out again and the failure reported, so a later good source for the
// same stream is published instead of being answered by the broken sender.
TEST_F(MultiAVMPTest, AddSourceThatCannotEncodeFailsAndLeavesNoSender) {
  IMultiAVMP* c = Make();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Initialize(nullptr, nullptr, sessions_), S_OK);
  mttest::RecordingAudioDevice not_a_camera;
  mttest::TestVideoSource camera;
  EXPECT_EQ(c->AddSource2(MULTIAV_MEDIATYPE_VIDEO, 0, nullptr, CHANNELTYPE_DEFAULT),
            static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(c->AddSource2(3, 0, &camera, CHANNELTYPE_DEFAULT), static_cast<HRESULT>(0x80004005u));
  EXPECT_LT(c->AddSource2(MULTIAV_MEDIATYPE_VIDEO, 0, &not_a_camera, CHANNELTYPE_DEFAULT), 0);
  EXPECT_EQ(Impl(c)->Senders().Count(), 0u);
  EXPECT_EQ(not_a_camera.refs.load(), 1) << "no reference kept on the refused source";
  EXPECT_EQ(c->EnableSend(MULTIAV_MEDIATYPE_VIDEO, 0, 1), static_cast<HRESULT>(0x80004005u));

  ASSERT_EQ(c->AddSource2(MULTIAV_MEDIATYPE_VIDEO, 0, &camera, CHANNELTYPE_DEFAULT), S_OK);
  EXPECT_EQ(Impl(c)->Senders().Count(), 1u);
  EXPECT_EQ(c->EnableSend(MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  // Adding the same stream again changes nothing.
  EXPECT_EQ(c->AddSource2(MULTIAV_MEDIATYPE_VIDEO, 0, &not_a_camera, CHANNELTYPE_DEFAULT), S_OK);
  EXPECT_EQ(Impl(c)->Senders().Count(), 1u);
  EXPECT_EQ(c->RemoveSource(MULTIAV_MEDIATYPE_VIDEO, 0), S_OK);
  EXPECT_EQ(Impl(c)->Senders().Count(), 0u);
  EXPECT_EQ(camera.refs.load(), 1);

  // Receiving: a stream of a type that does not exist is refused, a second
  // request for the same stream too.
  EXPECT_EQ(c->StartRecvMedia2(9, 7, 0, 1, CHANNELTYPE_DEFAULT), static_cast<HRESULT>(0x80004005u));
  EXPECT_EQ(c->StartRecvMedia2(9, MULTIAV_MEDIATYPE_VIDEO, 0, 1, CHANNELTYPE_DEFAULT), S_OK);
  EXPECT_EQ(c->StartRecvMedia2(9, MULTIAV_MEDIATYPE_VIDEO, 0, 1, CHANNELTYPE_DEFAULT),
            static_cast<HRESULT>(0x80004005u));
  EXPECT_EQ(c->StopRecvMedia(9, MULTIAV_MEDIATYPE_VIDEO, 0), S_OK);
  EXPECT_EQ(Impl(c)->Receivers().Count(), 0u);
  EXPECT_EQ(c->StopRecvMedia(9, MULTIAV_MEDIATYPE_VIDEO, 0), S_OK);
}

// Two components through the server: one publishes a synthetic camera, the
// other subscribes to it; every frame arrives whole and in order.
// A recorder: counts the frames of each (user, media type) it is given.
class RecordingSink : public IMediaDataSink {
 public:
  void OnMediaData(uint8_t media_type, uint8_t, const uint8_t*, uint32_t, uint32_t user_id,
                   uint64_t user_value) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (media_type == MULTIAV_MEDIATYPE_VIDEO && user_id == 1 && user_value == 77) ++video_from_1;
    else ++other;
  }
  int VideoFrom1() {
    std::lock_guard<std::mutex> hold(mutex);
    return video_from_1;
  }
  std::mutex mutex;
  int video_from_1 = 0;
  int other = 0;
};

class MultiAVMPMediaTest : public MultiAVMPTest, public ::testing::WithParamInterface<bool> {
 protected:
  RecordingSink recorder;
  // Members, so that they outlive the components TearDown releases.
  mttest::RecordingRenderManager render;
  mttest::TestVideoSource camera;
};

TEST_P(MultiAVMPMediaTest, PublishedCameraReachesTheSubscriber) {
  StartServer(GetParam());
  IMultiAVMP* a = Make();
  IMultiAVMP* b = Make();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_EQ(a->Initialize(nullptr, nullptr, sessions_), S_OK);
  ASSERT_EQ(b->Initialize(nullptr, &render, sessions_), S_OK);
  LoginResults ra, rb;
  WBASE_NOTIFY na = ra.Notify(), nb = rb.Notify();
  ASSERT_EQ(a->Login(kRoom, 1, 1, kApp, server_->GetAddrLink().c_str(), &na), S_OK);
  ASSERT_EQ(b->Login(kRoom, 2, 1, kApp, server_->GetAddrLink().c_str(), &nb), S_OK);
  ASSERT_TRUE(WaitFor([&] { return ra.Flag(0) == 1 && rb.Flag(0) == 1; }, 10000));

  // Set before the stream exists: the receiver made later gets it too.
  ASSERT_EQ(b->SetDataSink(0, 77, 0, 0, &recorder), S_OK);
  ASSERT_EQ(a->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera), S_OK);
  ASSERT_EQ(b->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 3), S_OK);
  ASSERT_TRUE(WaitFor([&] { return camera.HasSink(); }, 10000)) << "the server lets the publisher send";
  ASSERT_TRUE(WaitFor(
      [&] {
        bool ready = false;
        Impl(b)->VisitReceiver("1", MULTIAV_MEDIATYPE_VIDEO, "0", [&](wmultiavmp::CMediaSession& r) {
          ready = static_cast<wmultiavmp::CMediaReceiver&>(r).HasQosClient();
        });
        return ready;
      },
      10000));

  const std::vector<mttest::Frame> frames = mttest::MakeVideoFrames(60);
  for (size_t i = 0; i < frames.size(); ++i) {
    camera.Emit(frames[i], i % 60 == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_TRUE(WaitFor([&] { return render.Frames().size() >= frames.size(); }, 20000))
      << render.Frames().size() << " of " << frames.size();
  const std::vector<mttest::Frame> got = render.Frames();
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(got[i], frames[i]) << "frame " << i;

  EXPECT_TRUE(WaitFor([&] { return recorder.VideoFrom1() >= static_cast<int>(frames.size()); }, 5000))
      << recorder.VideoFrom1();
  // A null sink for everyone takes the recorder off the running stream.
  ASSERT_EQ(b->SetDataSink(0, 0, 0, 0, nullptr), S_OK);
  const int recorded = recorder.VideoFrom1();
  camera.Emit(frames[1], false);
  ASSERT_TRUE(WaitFor([&] { return render.Frames().size() > frames.size(); }, 10000));
  EXPECT_EQ(recorder.VideoFrom1(), recorded);

  MULTIAV_QOSSTATE state{};
  EXPECT_EQ(b->GetQosState(&state), S_OK);
  EXPECT_EQ(b->Logout(), S_OK);
  EXPECT_EQ(a->Logout(), S_OK);
  EXPECT_FALSE(camera.HasSink());
  EXPECT_EQ(camera.refs.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MultiAVMPMediaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "StreamServerTlv" : "MediaServerV0";
                         });

}  // namespace
