// The control session's reading of server commands, driven against a
// target that records what the media transport is asked to do: the login
// reply (success only on Result 0), channel and stream-server answers with
// and without their receiver or sender, pause answers and the bye.
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_command_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_media_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"

namespace {

using namespace wmultiavmp;
using mttest::TestMediaSession;

constexpr uint16_t kControl = 7;
const char kLink[] = "TCP:127.0.0.1:9;";

// Records every action; senders and receivers are the test's media sessions.
class RecordingTarget : public IControlCommandTarget {
 public:
  explicit RecordingTarget(ISessionManager2* sessions) { writer.SetSessionManager(sessions); }

  bool OfferCommand(const TiXmlElement&) override { return listener_takes; }
  int8_t GetClientVersion() override { return client_version; }
  void SetClientVersion(int8_t v) override { client_version = v; }
  void SetMixerUserID(uint32_t id) override { mixer = id; }
  void OnLoginOK() override {
    logged_in = true;
    actions.push_back("login ok");
  }
  void CloseControlSession() override { actions.push_back("close"); }
  bool IsLoggedIn() override { return logged_in; }
  void NotifyLoginResult(bool ok) override { actions.push_back(ok ? "notify 1" : "notify 0"); }
  CMsgWriter& GetWriter() override { return writer; }
  uint16_t GetAppID() override { return 5; }
  std::string GetMediaAddrLink() override { return kLink; }
  std::string GetRoomKey() override { return "{r}"; }
  std::string GetUserID() override { return "7"; }
  std::string GetUserKey() override { return "{r};7"; }
  uint32_t GetListenID(uint8_t) override { return 0; }
  void SetSendChannel(uint8_t type, const std::string& id, uint32_t channel, uint32_t check, const std::string& stream,
                      const std::string& token, const std::string&) override {
    actions.push_back("channel " + std::to_string(type) + "/" + id + " " + std::to_string(channel) + " " +
                      std::to_string(check) + " [" + stream + "] [" + token + "]");
  }
  void RemoveSendChannel(uint8_t type, const std::string& id) override {
    actions.push_back("no channel " + std::to_string(type) + "/" + id);
  }
  bool VisitReceiver(const std::string& src, uint8_t type, const std::string& id, const StreamVisit& visit) override {
    auto it = receivers.find(src + "/" + std::to_string(type) + "/" + id);
    if (it == receivers.end()) return false;
    visit(*it->second);
    return true;
  }
  bool VisitSender(uint8_t type, const std::string& id, const StreamVisit& visit) override {
    auto it = senders.find(std::to_string(type) + "/" + id);
    if (it == senders.end()) return false;
    visit(*it->second);
    return true;
  }
  void StartRecv(CMediaSession&, uint32_t channel, uint32_t check) override {
    actions.push_back("start recv " + std::to_string(channel) + " " + std::to_string(check));
  }
  void HandleRecvPauseRep(CMediaSession&, int8_t pause, uint16_t result, uint8_t, const std::string&) override {
    actions.push_back("pause rep " + std::to_string(pause) + " " + std::to_string(result));
  }
  void StopSender(CMediaSession& sender) override {
    sender.Stop();
    actions.push_back("stop sender");
  }

  bool listener_takes = false;
  int8_t client_version = 0;
  uint32_t mixer = 0;
  bool logged_in = false;
  std::vector<std::string> actions;
  std::map<std::string, TestMediaSession*> receivers, senders;
  CMsgWriter writer;
};

class ControlSessionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(global.Initialize(&services, nullptr, nullptr, nullptr, &sessions), S_OK);
    ASSERT_TRUE(CSessionExecutorCenter::GetInstance()->CheckInit(&sessions));
    receiver.SetGlobalInterface(&global, nullptr);
    sender.SetGlobalInterface(&global, nullptr);
  }
  void TearDown() override {
    receiver.Stop();
    sender.Stop();
    CSessionExecutorCenter::GetInstance()->Destroy();
  }
  uint16_t Read(const std::string& text) {
    return reader.OnSessionData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                                kControl);
  }
  std::vector<std::string> SentOnControl() {
    std::vector<std::string> out;
    for (const auto& m : sessions.Sent()) {
      if (m.session_id == kControl) out.push_back(m.Text());
    }
    return out;
  }

  mttest::RecordingSessions sessions;
  mttest::TestServices services;
  CGlobalInterface global;
  TestMediaSession receiver{false};
  TestMediaSession sender{true};
  RecordingTarget target{&sessions};
  CControlCommandReader reader{&target};
};

TEST_F(ControlSessionReaderTest, LoginReplySucceedsOnlyOnResultZero) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> actions;
    int8_t client_version;
  } cases[] = {
      {"success", "<cmd id=\"8702\"><Result val=\"0\"/><MixerUserID val=\"9\"/></cmd>", {"login ok", "notify 1"}, 0},
      {"no result", "<cmd id=\"8702\"><MixerUserID val=\"9\"/></cmd>", {"close", "notify 0"}, 0},
      {"65536", "<cmd id=\"8702\"><Result val=\"65536\"/></cmd>", {"close", "notify 0"}, 0},
      {"stream servers", "<cmd id=\"8702\"><Result val=\"0\"/><CpVersion val=\"3\"/></cmd>", {"login ok", "notify 1"},
       1},
  };
  for (const Case& c : cases) {
    target.actions.clear();
    target.logged_in = false;
    target.client_version = 0;
    EXPECT_EQ(Read(c.text), kCmdLoginRep) << c.name;
    EXPECT_EQ(target.actions, c.actions) << c.name;
    EXPECT_EQ(target.client_version, c.client_version) << c.name;
  }
  EXPECT_EQ(target.mixer, 0u);  // the last reply had none
}

TEST_F(ControlSessionReaderTest, ChannelAnswerStartsTheReceiverWhenItExists) {
  const std::string rep =
      "<cmd id=\"8704\"><Guid val=\"{r}\"/><MediaID val=\"1\"/><MediaType val=\"2\"/><SrcUserID val=\"9\"/>"
      "<ChannelID val=\"55\"/><ChannelCheckCode val=\"66\"/><Recv val=\"1\"/></cmd>";
  EXPECT_EQ(Read(rep), kCmdRecvRep);  // no receiver: nothing
  EXPECT_TRUE(target.actions.empty());
  EXPECT_TRUE(sessions.Created().empty());

  target.receivers["9/2/1"] = &receiver;
  Read(rep);
  EXPECT_EQ(receiver.GetChannelID(), 55u);
  EXPECT_EQ(receiver.GetChannelCheckCode(), 66u);
  ASSERT_EQ(sessions.Created().size(), 1u);
  EXPECT_EQ(sessions.Created()[0].first, kLink);
  EXPECT_EQ(target.actions, std::vector<std::string>{"start recv 55 66"});

  target.actions.clear();
  std::string released = rep;
  released.replace(released.find("<Recv val=\"1\"/>"), 15, "<Recv val=\"0\"/>");
  Read(released);
  EXPECT_TRUE(target.actions.empty());
  EXPECT_EQ(sessions.Created().size(), 1u);
}

TEST_F(ControlSessionReaderTest, SendEnableWithAndWithoutTheSender) {
  const std::string enable =
      "<cmd id=\"8705\"><MediaID val=\"1\"/><MediaType val=\"2\"/><Send val=\"1\"/><ChannelID val=\"3\"/>"
      "<ChannelCheckCode val=\"4\"/></cmd>";
  Read(enable);  // no sender yet: the channel is kept, nothing is answered
  EXPECT_EQ(target.actions, std::vector<std::string>{"channel 2/1 3 4 [] []"});
  EXPECT_TRUE(SentOnControl().empty());

  target.senders["2/1"] = &sender;
  target.actions.clear();
  Read(enable);
  ASSERT_EQ(SentOnControl().size(), 1u);
  EXPECT_EQ(SentOnControl()[0],
            "<cmd id=\"8706\"><Send val=\"1\" /><MediaType val=\"2\" /><MediaID val=\"1\" /><Result val=\"0\" /><Guid "
            "val=\"{r}\" /><FrontUserID val=\"7\" /></cmd>");
  EXPECT_EQ(sender.GetChannelID(), 3u);
  EXPECT_EQ(sessions.Created().size(), 1u) << "the sender's media session was started";

  target.actions.clear();
  std::string disable = enable;
  disable.replace(disable.find("<Send val=\"1\"/>"), 15, "<Send val=\"0\"/>");
  Read(disable);
  EXPECT_EQ(target.actions, (std::vector<std::string>{"no channel 2/1", "stop sender"}));
  ASSERT_EQ(SentOnControl().size(), 2u);
  EXPECT_NE(SentOnControl()[1].find("<Send val=\"0\" />"), std::string::npos);
}

TEST_F(ControlSessionReaderTest, StreamServerAnswers) {
  target.client_version = 1;
  const std::string rep = "<cmd id=\"8716\"><SrcUserID val=\"9\"/><MediaID val=\"1\"/><MediaType val=\"2\"/>"
                          "<Result val=\"0\"/><Recv val=\"0\"/><StreamID val=\"s\"/><SubscribeToken val=\"t\"/>"
                          "<StreamServer val=\"TCP:127.0.0.1:10;\"/></cmd>";
  target.receivers["9/2/1"] = &receiver;
  Read(rep);  // Result 0 but Recv 0 changes nothing
  EXPECT_TRUE(target.actions.empty());
  EXPECT_TRUE(sessions.Created().empty());

  std::string wanted = rep;
  wanted.replace(wanted.find("<Recv val=\"0\"/>"), 15, "<Recv val=\"1\"/>");
  Read(wanted);
  EXPECT_EQ(receiver.GetClientVersion(), 1);
  EXPECT_EQ(receiver.GetStreamServerStreamID(), "s");
  EXPECT_EQ(receiver.GetStreamServerToken(), "t");
  EXPECT_EQ(receiver.GetUserKey(), "{r};7");
  ASSERT_EQ(sessions.Created().size(), 1u);
  EXPECT_EQ(sessions.Created()[0].first, "TCP:127.0.0.1:10;");
  EXPECT_EQ(target.actions, std::vector<std::string>{"start recv 0 0"});

  // A stream id of 128 bytes reads as empty and is given on as such.
  receiver.Stop();
  std::string long_id = wanted;
  long_id.replace(long_id.find("val=\"s\""), 7, "val=\"" + std::string(128, 'x') + "\"");
  Read(long_id);
  EXPECT_EQ(receiver.GetStreamServerStreamID(), "");

  const std::string select = "<cmd id=\"8721\"><StreamID val=\"p\"/><PublishToken val=\"pt\"/>"
                             "<StreamServer val=\"TCP:127.0.0.1:11;\"/><MediaID val=\"1\"/><MediaType val=\"2\"/>"
                             "<Send val=\"1\"/></cmd>";
  target.actions.clear();
  Read(select);  // no sender: only the channel entry
  EXPECT_EQ(target.actions, std::vector<std::string>{"channel 2/1 0 0 [p] [pt]"});
  target.senders["2/1"] = &sender;
  Read(select);
  EXPECT_EQ(sender.GetStreamServerToken(), "pt");
  EXPECT_EQ(sender.GetClientVersion(), 1);
  EXPECT_EQ(sessions.Created().back().first, "TCP:127.0.0.1:11;");
}

TEST_F(ControlSessionReaderTest, PauseAnswerByeListenerAndUnknown) {
  mttest::LogCapture log;
  target.receivers["9/2/1"] = &receiver;
  Read("<cmd id=\"8708\"><SrcUserID val=\"9\"/><MediaID val=\"1\"/><MediaType val=\"2\"/><Pause val=\"1\"/>"
       "<Result val=\"65537\"/></cmd>");
  EXPECT_EQ(target.actions, std::vector<std::string>{"pause rep 1 1"});
  target.actions.clear();
  EXPECT_EQ(Read("<cmd id=\"8709\"/>"), kCmdBye);
  EXPECT_EQ(target.actions, std::vector<std::string>{"close"});
  target.actions.clear();
  EXPECT_EQ(Read("<cmd id=\"8799\"/>"), 8799);
  EXPECT_TRUE(mttest::LogCapture::Contains("ERR:CMultiAVMPImpl::OnSessionData Unknown cmd[8799].\n"));
  mttest::LogCapture::Reset();
  EXPECT_EQ(Read("<notcmd id=\"8702\"/>"), 0);
  EXPECT_EQ(Read("<cmd/>"), 0);
  EXPECT_FALSE(mttest::LogCapture::Contains("cmd"));  // ignored without a log line
  target.listener_takes = true;
  EXPECT_EQ(Read("<cmd id=\"8709\"/>"), kCmdBye);
  EXPECT_TRUE(target.actions.empty()) << "the listener took it";
}

}  // namespace
