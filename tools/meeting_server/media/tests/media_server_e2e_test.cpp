// The media transport against the loopback media server, end to end over
// real sessions on loopback: two participants' control sessions log in, one
// asks for the other's video, the server tells the publisher to publish, a
// publishing and a subscribing media session log in (to the stream server
// with TLV messages, or to the media server's channels with V0 packets) and
// a stream of numbered packets arrives complete and in order; pausing is
// answered; stopping the server says bye on every control session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_receiver.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_sender.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_media_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using namespace wmultiavmp;
using mttest::TestMediaSession;
using mttest::WaitFor;

constexpr uint16_t kE2eApp = 31;
const char kE2eRoom[] = "{6f1c1e4a-0000-4000-8000-000000000001}";

// A participant's control session: logs in when created and keeps every
// command the server sends.
class ControlSession : public CBaseSession {
 public:
  explicit ControlSession(std::string user) : CBaseSession(kUsageControl, kSessionTcp), user_(std::move(user)) {}
  ~ControlSession() override { Stop(); }

  void OnSessionCreated(uint16_t id) override {
    CBaseSession::OnSessionCreated(id);
    msg_writer_.WriteLoginReq(kE2eRoom, user_.c_str(), 1234, id);
  }
  int OnSessionData(const uint8_t* data, uint32_t length, uint16_t) override {
    std::optional<ReadCommand> read = ReadControlCommand(data, length);
    if (!read) return 0;
    if (const auto* rep = std::get_if<LoginRep>(&read->command)) {
      if (rep->Succeeded()) logged_in_.store(true);
      if (!rep->cp_version.empty()) SetClientVersion(1);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    commands_.push_back(*read);
    return 0;
  }
  void OnSessionClosed(uint16_t id) override {
    closed_.store(true);
    CBaseSession::OnSessionClosed(id);
  }
  // The first command `id` received after the first `skip` of them.
  std::optional<ReadCommand> Find(uint16_t id, size_t skip = 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t seen = 0;
    for (const ReadCommand& c : commands_) {
      if (c.id == id && seen++ >= skip) return c;
    }
    return std::nullopt;
  }
  std::optional<ReadCommand> WaitCommand(uint16_t id, size_t skip = 0) {
    std::optional<ReadCommand> found;
    WaitFor([&] { return (found = Find(id, skip)).has_value(); }, 10000);
    return found;
  }
  const std::string& user() const { return user_; }
  std::atomic<bool> closed_{false};

 private:
  std::string user_;
  std::mutex mutex_;
  std::vector<ReadCommand> commands_;
};

class MediaServerEndToEndTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)), S_OK);
  }
  static void TearDownTestSuite() {
    if (sessions_ != nullptr) sessions_->Release();
    if (factory_ != nullptr) factory_->Release();
    FWReleaseFrameWork();
  }
  void SetUp() override {
    ASSERT_EQ(global_.Initialize(factory_, nullptr, nullptr, nullptr, sessions_), S_OK);
    ASSERT_TRUE(CSessionExecutorCenter::GetInstance()->CheckInit(global_.GetSessionManager()));
    meetingserver::MediaServerOptions options;
    options.tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.app_id = kE2eApp;
    options.stream_servers = GetParam();
    server_ = std::make_unique<meetingserver::MediaServerRole>(sessions_);
    ASSERT_TRUE(server_->Start(options)) << server_->LastError();
  }
  void TearDown() override {
    if (server_) server_->Stop();
    CSessionExecutorCenter::GetInstance()->Destroy();
    global_.Release();
  }

  std::unique_ptr<ControlSession> LoggedIn(const std::string& user) {
    auto control = std::make_unique<ControlSession>(user);
    control->SetGlobalInterface(&global_, nullptr);
    EXPECT_TRUE(control->Start(kE2eApp, server_->GetAddrLink().c_str(), 0));
    EXPECT_TRUE(WaitFor([&] { return control->IsLoggedIn(); }, 10000)) << user;
    return control;
  }
  std::unique_ptr<TestMediaSession> Media(bool sender, ControlSession& control) {
    auto media = std::make_unique<TestMediaSession>(sender);
    media->SetGlobalInterface(&global_, nullptr);
    media->SetClientVersion(control.GetClientVersion());
    return media;
  }
  // Sends `count` numbered packets from `first` on, retrying while the
  // session's send buffer is full.
  void SendNumbered(TestMediaSession& sender, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      char unit[64];
      const int length = std::snprintf(unit, sizeof unit, "frame %06d", i);
      const auto* bytes = reinterpret_cast<const uint8_t*>(unit);
      ASSERT_TRUE(WaitFor(
          [&] {
            return GetParam() ? sender.GetMsgWriter().WriteAVDataNC(bytes, length, sender.GetSessionID())
                              : sender.GetMsgWriter().WriteAVData(bytes, length, sender.GetSessionID());
          },
          5000))
          << "packet " << i;
    }
  }

  static inline IComponentFactory* factory_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  CGlobalInterface global_;
  std::unique_ptr<meetingserver::MediaServerRole> server_;
};

std::string NumberedFrame(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "av:frame %06d", i);
  return text;
}

TEST_P(MediaServerEndToEndTest, NumberedPacketsArriveCompleteAndInOrder) {
  auto publisher = LoggedIn("1");
  auto viewer = LoggedIn("2");
  EXPECT_EQ(publisher->GetClientVersion(), GetParam() ? 1 : 0);

  // The viewer asks for user 1's video 0.
  ASSERT_TRUE(viewer->GetMsgWriter().WriteRecvReq(viewer->GetClientVersion(), kMediaVideo, "0", kE2eRoom, "2", 1, "1",
                                                  0, viewer->GetSessionID()));
  std::unique_ptr<TestMediaSession> sender = Media(true, *publisher);
  std::unique_ptr<TestMediaSession> receiver = Media(false, *viewer);
  if (GetParam()) {
    auto select = publisher->WaitCommand(kCmdSelectStreamServer);
    ASSERT_TRUE(select);
    const auto& s = std::get<SelectStreamServer>(select->command);
    EXPECT_EQ(s.send, 1);
    ASSERT_TRUE(sender->SetStreamServerInfo(s.stream_id.c_str(), s.publish_token.c_str(), std::string(kE2eRoom) + ";1",
                                            s.stream_server, 1, publisher->GetSessionID()));
    ASSERT_TRUE(sender->Start(kE2eApp, s.stream_server.c_str(), 0));
    auto stream = viewer->WaitCommand(kCmdStreamRep);
    ASSERT_TRUE(stream);
    const auto& r = std::get<StreamRep>(stream->command);
    EXPECT_EQ(r.result, 0);
    ASSERT_TRUE(receiver->SetStreamServerInfo(r.stream_id.c_str(), r.subscribe_token.c_str(),
                                              std::string(kE2eRoom) + ";2", r.stream_server, 0,
                                              viewer->GetSessionID()));
    ASSERT_TRUE(receiver->Start(kE2eApp, r.stream_server.c_str(), 0));
  } else {
    auto enable = publisher->WaitCommand(kCmdSendEnable);
    ASSERT_TRUE(enable);
    const auto& e = std::get<SendEnable>(enable->command);
    EXPECT_EQ(e.send, 1);
    ASSERT_TRUE(publisher->GetMsgWriter().WriteSendEnableRep(kMediaVideo, "0", kE2eRoom, "1", 1,
                                                            publisher->GetSessionID()));
    sender->SetChannel(static_cast<uint32_t>(e.channel_id), static_cast<uint32_t>(e.channel_check_code));
    ASSERT_TRUE(sender->Start(kE2eApp, server_->GetAddrLink().c_str(), 0));
    auto rep = viewer->WaitCommand(kCmdRecvRep);
    ASSERT_TRUE(rep);
    const auto& r = std::get<RecvRep>(rep->command);
    EXPECT_EQ(r.recv, 1);
    receiver->SetChannel(static_cast<uint32_t>(r.channel_id), static_cast<uint32_t>(r.channel_check_code));
    ASSERT_TRUE(receiver->Start(kE2eApp, server_->GetAddrLink().c_str(), 0));
  }
  ASSERT_TRUE(WaitFor([&] { return sender->IsLoggedIn() && receiver->IsLoggedIn(); }, 10000));
  if (GetParam()) {
    // The sender answered its stream-server login with 8722.
    EXPECT_TRUE(WaitFor([&] { return server_->GetStats().select_server_reps == 1; }, 5000));
  }

  constexpr int kFirst = 400;
  SendNumbered(*sender, 0, kFirst);
  ASSERT_TRUE(WaitFor([&] { return receiver->received.load() >= kFirst; }, 20000))
      << receiver->received.load() << " of " << kFirst;

  // Pause and resume are answered; what is sent after the resume arrives.
  ASSERT_TRUE(
      viewer->GetMsgWriter().WriteRecvPauseReq(kMediaVideo, "0", kE2eRoom, "2", "1", 1, viewer->GetSessionID()));
  auto paused = viewer->WaitCommand(kCmdRecvPauseRep);
  ASSERT_TRUE(paused);
  EXPECT_EQ(std::get<RecvPauseRep>(paused->command).pause, 1);
  EXPECT_EQ(std::get<RecvPauseRep>(paused->command).result, 0);
  SendNumbered(*sender, kFirst, 50);
  ASSERT_TRUE(
      viewer->GetMsgWriter().WriteRecvPauseReq(kMediaVideo, "0", kE2eRoom, "2", "1", 0, viewer->GetSessionID()));
  ASSERT_TRUE(viewer->WaitCommand(kCmdRecvPauseRep, 1));
  constexpr int kLast = 200;
  SendNumbered(*sender, kFirst + 50, kLast);
  ASSERT_TRUE(WaitFor(
      [&] { return !receiver->Got().empty() && receiver->Got().back() == NumberedFrame(kFirst + 50 + kLast - 1); },
      20000));

  const std::vector<std::string> got = receiver->Got();
  ASSERT_GE(got.size(), static_cast<size_t>(kFirst + kLast));
  for (int i = 0; i < kFirst; ++i) ASSERT_EQ(got[i], NumberedFrame(i)) << i;
  // Then, in order, some of the paused batch at most, then the last batch whole.
  for (size_t i = kFirst + 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]) << i;
  for (int i = 0; i < kLast; ++i) ASSERT_EQ(got[got.size() - kLast + i], NumberedFrame(kFirst + 50 + i)) << i;

  // Stopping the server says bye on the control sessions.
  receiver->Stop();
  sender->Stop();
  server_->Stop();
  EXPECT_TRUE(publisher->WaitCommand(kCmdBye));
  EXPECT_TRUE(viewer->WaitCommand(kCmdBye));
  EXPECT_TRUE(WaitFor([&] { return publisher->closed_.load() && viewer->closed_.load(); }, 10000));
}

// A media sender publishing a synthetic camera and a media receiver
// rendering it, each with its QoS client, through the server: every frame
// arrives whole, in order and with its current header, and the receiver's
// window size reaches the publisher's source.
TEST_P(MediaServerEndToEndTest, SenderToReceiverThroughTheServer) {
  // Released on every way out, a failed assertion too: the QoS layer's
  // timer thread must not outlive the test into the process's exit.
  struct QosLayer {
    QosLayer() : started(avqos_transfer::AVQosInit(nullptr, nullptr, 1)) {}
    ~QosLayer() {
      if (started) avqos_transfer::AVQosRelease();
    }
    const bool started;
  } qos;
  ASSERT_TRUE(qos.started);
  mttest::RecordingRenderManager render;
  mttest::TestVideoSource camera;
  // Its destructor releases it before the QoS layer goes.
  CGlobalInterface media_global;
  ASSERT_EQ(media_global.Initialize(factory_, nullptr, &render, nullptr, sessions_), S_OK);
  {
    auto publisher = LoggedIn("1");
    auto viewer = LoggedIn("2");
    ASSERT_TRUE(viewer->GetMsgWriter().WriteRecvReq(viewer->GetClientVersion(), kMediaVideo, "0", kE2eRoom, "2", 1, "1",
                                                    0, viewer->GetSessionID()));
    auto sender = std::make_unique<CMediaSender>(kSessionAny);
    sender->SetStreamKey("1", kMediaVideo, "0");
    sender->SetGlobalInterface(&media_global, nullptr);
    sender->SetClientVersion(publisher->GetClientVersion());
    sender->EnableWinSizeAdaptive(true);
    sender->InitVideo(&camera);
    auto receiver = std::make_unique<CMediaReceiver>(kSessionAny);
    receiver->SetStreamKey("1", kMediaVideo, "0");
    receiver->SetGlobalInterface(&media_global, nullptr);
    receiver->SetClientVersion(viewer->GetClientVersion());
    receiver->SetRenderID(3);
    if (GetParam()) {
      auto select = publisher->WaitCommand(kCmdSelectStreamServer);
      ASSERT_TRUE(select);
      const auto& s = std::get<SelectStreamServer>(select->command);
      ASSERT_TRUE(sender->SetStreamServerInfo(s.stream_id.c_str(), s.publish_token.c_str(),
                                              std::string(kE2eRoom) + ";1", s.stream_server, 1,
                                              publisher->GetSessionID()));
      ASSERT_TRUE(sender->Start(kE2eApp, s.stream_server.c_str(), 0));
      auto stream = viewer->WaitCommand(kCmdStreamRep);
      ASSERT_TRUE(stream);
      const auto& r = std::get<StreamRep>(stream->command);
      ASSERT_TRUE(receiver->SetStreamServerInfo(r.stream_id.c_str(), r.subscribe_token.c_str(),
                                                std::string(kE2eRoom) + ";2", r.stream_server, 0,
                                                viewer->GetSessionID()));
      ASSERT_TRUE(receiver->Start(kE2eApp, r.stream_server.c_str(), 0));
      receiver->StartRecv(0, 0);
    } else {
      auto enable = publisher->WaitCommand(kCmdSendEnable);
      ASSERT_TRUE(enable);
      const auto& e = std::get<SendEnable>(enable->command);
      ASSERT_TRUE(publisher->GetMsgWriter().WriteSendEnableRep(kMediaVideo, "0", kE2eRoom, "1", 1,
                                                              publisher->GetSessionID()));
      sender->SetChannel(static_cast<uint32_t>(e.channel_id), static_cast<uint32_t>(e.channel_check_code));
      ASSERT_TRUE(sender->Start(kE2eApp, server_->GetAddrLink().c_str(), 0));
      auto rep = viewer->WaitCommand(kCmdRecvRep);
      ASSERT_TRUE(rep);
      const auto& r = std::get<RecvRep>(rep->command);
      // The channel is known before the session starts, as the transport's
      // command reader does it: a session connecting at once would
      // otherwise log in on channel 0, be refused and close.
      receiver->SetChannel(static_cast<uint32_t>(r.channel_id), static_cast<uint32_t>(r.channel_check_code));
      ASSERT_TRUE(receiver->Start(kE2eApp, server_->GetAddrLink().c_str(), 0));
      receiver->StartRecv(static_cast<uint32_t>(r.channel_id), static_cast<uint32_t>(r.channel_check_code));
    }
    ASSERT_TRUE(WaitFor([&] { return sender->HasQosClient() && receiver->HasQosClient(); }, 10000))
        << "sender " << sender->HasQosClient() << " receiver " << receiver->HasQosClient() << " media logins "
        << server_->GetStats().media_logins << " media sessions " << server_->GetStats().media_sessions;
    // The capture starts on the sender's thread after its login, which may
    // come just after the QoS client.
    ASSERT_TRUE(WaitFor([&] { return camera.HasSink(); }, 10000))
        << "logged in and allowed to send: the sender takes the camera's frames";

    const std::vector<mttest::Frame> frames = mttest::MakeVideoFrames(90);
    for (size_t i = 0; i < frames.size(); ++i) {
      camera.Emit(frames[i], i % 60 == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(WaitFor([&] { return render.Frames().size() >= frames.size(); }, 20000))
        << render.Frames().size() << " of " << frames.size();
    const std::vector<mttest::Frame> got = render.Frames();
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(got[i], frames[i]) << "frame " << i;
    EXPECT_TRUE(WaitFor([&] { return camera.wnd_w.load() == 1280 && camera.wnd_h.load() == 720; }, 10000));
    receiver->Stop();
    sender->Stop();
    EXPECT_FALSE(camera.HasSink());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MediaServerEndToEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "StreamServerTlv" : "MediaServerV0";
                         });

}  // namespace
