// The media transport component's second face and its direct-transfer
// reports, against the loopback media server: an owner that connects with a
// listener logs in itself and sees every command first; its text-id
// operations publish a camera that a numeric-id subscriber receives; and a
// stream reported as arriving directly is paused at the server and resumed
// when it no longer does, unless its user paused it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "Client/public_zodivi/include/zodivi/izopavmp.h"
#include "baselib/wxml_parser.h"
#include "tools/meeting_server/media/tests/multiavmp_test_fixture.h"

namespace {

// Records what the component tells a connect-mode owner; with `swallow`
// it keeps every command to itself.
class RecordingListener : public IZopAVMPListener {
 public:
  void OnConnectEvent(int event) override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(event);
  }
  bool OnCommand(TiXmlElement* command) override {
    uint16_t id = 0;
    WXmlParser_GetCommand(command, id);
    std::lock_guard<std::mutex> hold(mutex);
    commands.push_back(id);
    return swallow.load();
  }
  void OnReceiverEvent(const char*, uint8_t, const char*, int event) override {
    std::lock_guard<std::mutex> hold(mutex);
    receiver_events.push_back(event);
  }
  bool Saw(const std::vector<int>& list, int value) {
    std::lock_guard<std::mutex> hold(mutex);
    return std::find(list.begin(), list.end(), value) != list.end();
  }
  bool SawEvent(int e) { return Saw(events, e); }
  size_t Count(int e) {
    std::lock_guard<std::mutex> hold(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), e));
  }
  bool SawCommand(int c) { return Saw(commands, c); }

  std::mutex mutex;
  std::vector<int> events, commands, receiver_events;
  std::atomic<bool> swallow{false};
};

class ZopAVMPTest : public MultiAVMPTest {
 protected:
  void TearDown() override {
    if (zop_ != nullptr) zop_->Release();
    zop_ = nullptr;
    MultiAVMPTest::TearDown();
  }
  // A component reached through IZopAVMP, initialised.
  IZopAVMP* MakeZop(IMultiAVMP** as_multi) {
    IMultiAVMP* c = Make();
    if (c == nullptr) return nullptr;
    EXPECT_EQ(c->Initialize(nullptr, nullptr, sessions_), S_OK);
    EXPECT_EQ(c->QueryInterface(IID_IZopAVMP, reinterpret_cast<void**>(&zop_)), S_OK);
    *as_multi = c;
    return zop_;
  }
  static std::string LoginText(const std::string& room, const std::string& user) {
    return wmultiavmp::PrintCommand(wmultiavmp::kCmdLoginReq,
                                    {{"Guid", room}, {"FrontUserID", user}, {"CheckCode", 1}, {"ClientVersion", "nc"}});
  }
  static HRESULT Send(IZopAVMP* z, const std::string& text) {
    return z->SendProtocol(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }

  IZopAVMP* zop_ = nullptr;
  RecordingListener listener_;
  mttest::TestVideoSource camera_;
  mttest::RecordingRenderManager render_;
};

TEST_F(ZopAVMPTest, ConnectModeOwnerLogsInItselfAndSeesEveryCommandFirst) {
  app_ = 1;
  StartServer(true);
  IMultiAVMP* c = nullptr;
  IZopAVMP* z = MakeZop(&c);
  ASSERT_NE(z, nullptr);
  const std::string link = server_->GetAddrLink();
  EXPECT_EQ(z->ConnectCp(link.c_str(), "1", "room-z", "7", nullptr), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(z->ConnectCp(nullptr, "1", "room-z", "7", &listener_), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(z->SendProtocol(nullptr, 3), static_cast<HRESULT>(0x80004003u));

  // The owner keeps the commands: the login reply does not log the
  // component in, the owner's verdict does.
  listener_.swallow.store(true);
  ASSERT_EQ(z->ConnectCp(link.c_str(), "1", "room-z", "7", &listener_), S_OK);
  ASSERT_TRUE(WaitFor([&] { return listener_.SawEvent(ZOPAVMP_CONNECT_CREATED); }, 10000));
  EXPECT_EQ(Impl(c)->GetUserKey(), "{1;room-z};7");
  EXPECT_EQ(Impl(c)->GetAppID(), 1);
  EXPECT_TRUE(Impl(c)->IsStreamServerConnect());
  ASSERT_EQ(Send(z, LoginText("room-z", "7")), S_OK);
  ASSERT_TRUE(WaitFor([&] { return listener_.SawCommand(wmultiavmp::kCmdLoginRep); }, 10000));
  EXPECT_EQ(server_->GetStats().logins, 1u) << "the component sent no login of its own";
  EXPECT_FALSE(Impl(c)->IsLoggedIn());
  EXPECT_EQ(z->NotifyCpConnectResult(1), S_OK);
  EXPECT_TRUE(Impl(c)->IsLoggedIn());
  EXPECT_EQ(Impl(c)->GetReconnectState(), wmultiavmp::CReconnectorState::kOnline);

  // Offered and not kept: the component acts on the command itself.
  listener_.swallow.store(false);
  EXPECT_EQ(z->NotifyCpConnectResult(0), S_OK);
  EXPECT_FALSE(Impl(c)->IsLoggedIn());
  ASSERT_EQ(z->ConnectCp(link.c_str(), "1", "room-z", "7", &listener_), S_OK);
  ASSERT_TRUE(WaitFor([&] { return listener_.Count(ZOPAVMP_CONNECT_CREATED) == 2; }, 10000));
  ASSERT_EQ(Send(z, LoginText("room-z", "7")), S_OK);
  ASSERT_TRUE(WaitFor([&] { return Impl(c)->IsLoggedIn(); }, 10000));
  EXPECT_EQ(z->DisconnectCp(), S_OK);
  EXPECT_FALSE(Impl(c)->IsLoggedIn());
  EXPECT_EQ(c->Logout(), S_OK);
}

// The owner publishes through the text operations; a component logged in
// the usual way receives the camera by the owner's numeric user id.
TEST_F(ZopAVMPTest, TextOperationsPublishToANumericSubscriber) {
  app_ = 1;
  StartServer(true);
  IMultiAVMP* c = nullptr;
  IZopAVMP* z = MakeZop(&c);
  ASSERT_NE(z, nullptr);
  IMultiAVMP* b = Make();
  ASSERT_EQ(b->Initialize(nullptr, &render_, sessions_), S_OK);
  LoginResults rb;
  WBASE_NOTIFY nb = rb.Notify();
  ASSERT_EQ(b->Login(kRoom, 2, 1, app_, server_->GetAddrLink().c_str(), &nb), S_OK);
  ASSERT_TRUE(WaitFor([&] { return rb.Flag(0) == 1; }, 10000));
  const std::string room = Impl(b)->GetRoomKey();

  const std::string link = server_->GetAddrLink();
  ASSERT_EQ(z->ConnectCp(link.c_str(), "1", room.c_str(), "7", &listener_), S_OK);
  ASSERT_TRUE(WaitFor([&] { return listener_.SawEvent(ZOPAVMP_CONNECT_CREATED); }, 10000));
  ASSERT_TRUE(WaitFor([&] { return Send(z, LoginText(room, "7")) == S_OK; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return Impl(c)->IsLoggedIn(); }, 10000));

  EXPECT_EQ(z->AddSource(MULTIAV_MEDIATYPE_VIDEO, nullptr, &camera_), static_cast<HRESULT>(0x80004003u));
  ASSERT_EQ(z->AddSource(MULTIAV_MEDIATYPE_VIDEO, "0", &camera_), S_OK);
  EXPECT_EQ(z->EnableWinSizeAdaptive(MULTIAV_MEDIATYPE_VIDEO, "0", 1), S_OK);
  EXPECT_EQ(z->EnableSend(MULTIAV_MEDIATYPE_VIDEO, "9", 1), static_cast<HRESULT>(0x80004005u));
  ASSERT_EQ(b->StartRecvMedia(7, MULTIAV_MEDIATYPE_VIDEO, 0, 3), S_OK);
  ASSERT_TRUE(WaitFor([&] { return camera_.HasSink(); }, 10000)) << "the server lets the owner publish";
  const std::vector<mttest::Frame> frames = mttest::MakeVideoFrames(20);
  // The receiver's session may still be logging in: frames go until the
  // first one arrives, then the counted run follows.
  ASSERT_TRUE(WaitFor(
      [&] {
        camera_.Emit(frames[0], true);
        return !render_.Frames().empty();
      },
      10000));
  for (size_t i = 0; i < frames.size(); ++i) camera_.Emit(frames[i], i == 0);
  EXPECT_TRUE(WaitFor([&] { return render_.Frames().back() == frames.back(); }, 10000));

  EXPECT_EQ(z->RemoveSource(MULTIAV_MEDIATYPE_VIDEO, "0"), S_OK);
  EXPECT_FALSE(camera_.HasSink());
  EXPECT_EQ(b->Logout(), S_OK);
  EXPECT_EQ(c->Logout(), S_OK);
}

// B receives A's camera; then a direct transport reports the stream as
// arriving directly (201): the server stops relaying it to B. A user pause
// in between keeps it paused when the direct path ends; lifting the user
// pause resumes it. 202 marks the sender (own user) or the receiver.
TEST_F(ZopAVMPTest, DirectTransferReportsPauseAndResumeTheRelayedStream) {
  StartServer();
  IMultiAVMP* a = Make();
  IMultiAVMP* b = Make();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_EQ(a->Initialize(nullptr, nullptr, sessions_), S_OK);
  ASSERT_EQ(b->Initialize(nullptr, &render_, sessions_), S_OK);
  LoginResults ra, rb;
  WBASE_NOTIFY na = ra.Notify(), nb = rb.Notify();
  ASSERT_EQ(a->Login(kRoom, 1, 1, kApp, server_->GetAddrLink().c_str(), &na), S_OK);
  ASSERT_EQ(b->Login(kRoom, 2, 1, kApp, server_->GetAddrLink().c_str(), &nb), S_OK);
  ASSERT_TRUE(WaitFor([&] { return ra.Flag(0) == 1 && rb.Flag(0) == 1; }, 10000));
  ASSERT_EQ(a->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera_), S_OK);
  ASSERT_EQ(b->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 3), S_OK);
  ASSERT_TRUE(WaitFor([&] { return camera_.HasSink(); }, 10000));
  const std::vector<mttest::Frame> frames = mttest::MakeVideoFrames(2);
  // Relayed: a frame sent reaches B.
  auto relayed = [&] {
    const size_t n = render_.Frames().size();
    return WaitFor(
        [&] {
          camera_.Emit(frames[0], true);
          return render_.Frames().size() > n;
        },
        5000);
  };
  // Paused at the server: frames sent are dropped there.
  auto dropped = [&] {
    const uint64_t n = server_->GetStats().dropped;
    return WaitFor(
        [&] {
          camera_.Emit(frames[1], false);
          return server_->GetStats().dropped > n + 2;
        },
        5000);
  };
  auto receiver = [&](auto check) {
    bool out = false;
    Impl(b)->VisitReceiver("1", MULTIAV_MEDIATYPE_VIDEO, "0", [&](wmultiavmp::CMediaSession& r) {
      out = check(static_cast<wmultiavmp::CMediaReceiver&>(r));
    });
    return out;
  };
  ASSERT_TRUE(relayed());

  IC2CTransferNotify* direct = Impl(b);
  EXPECT_EQ(direct->OnRecvFromC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  ASSERT_TRUE(WaitFor([&] { return receiver([](auto& r) { return r.IsRecvFromC2C(); }); }));
  EXPECT_TRUE(dropped()) << "the server still relays a stream that arrives directly";

  // The user pauses too; the direct path ends: the stream stays paused.
  EXPECT_EQ(b->PauseRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  EXPECT_EQ(direct->OnRecvFromC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return receiver([](auto& r) { return !r.IsRecvFromC2C(); }); }));
  EXPECT_TRUE(dropped()) << "ending the direct path resumed a stream its user paused";
  EXPECT_EQ(b->PauseRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 0), S_OK);
  EXPECT_TRUE(relayed()) << "lifting the user's pause did not resume the stream";

  // Direct again, then not: the relay resumes by itself.
  EXPECT_EQ(direct->OnRecvFromC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  EXPECT_TRUE(dropped());
  EXPECT_EQ(direct->OnRecvFromC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 0), S_OK);
  EXPECT_TRUE(relayed());

  // 202: the other user's stream marks B's receiver; A's own, A's sender.
  EXPECT_EQ(direct->OnSendToC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  EXPECT_TRUE(WaitFor([&] { return receiver([](auto& r) { return r.IsDirectTransfer(); }); }));
  EXPECT_EQ(static_cast<IC2CTransferNotify*>(Impl(a))->OnSendToC2C(1, MULTIAV_MEDIATYPE_VIDEO, 0, 1), S_OK);
  EXPECT_TRUE(WaitFor([&] {
    bool on = false;
    Impl(a)->VisitSender(MULTIAV_MEDIATYPE_VIDEO, "0",
                         [&](wmultiavmp::CMediaSession& s) { on = s.IsDirectTransfer(); });
    return on;
  }));
  // Reports for streams nobody has change nothing.
  EXPECT_EQ(direct->OnRecvFromC2C(9, MULTIAV_MEDIATYPE_AUDIO, 4, 1), S_OK);
  const uint8_t unit[8] = {0x11, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(direct->OnResData(9, MULTIAV_MEDIATYPE_AUDIO, 4, unit, sizeof unit), S_OK);
  EXPECT_EQ(b->Logout(), S_OK);
  EXPECT_EQ(a->Logout(), S_OK);
}

}  // namespace
