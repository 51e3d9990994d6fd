// Control commands: the writers' exact bytes, and what the reader makes of
// replies, complete, partial and hostile.
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/public_zodivi/ZODivi/wmultiavmp/msg_writer.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"

namespace {

using namespace wmultiavmp;

const char kRoom[] = "{0a1b2c3d-0000-4000-8000-00000000abcd}";

TEST(ControlCommandWriterTest, GoldenBytes) {
  mttest::RecordingSessions sessions;
  CMsgWriter writer;
  writer.SetSessionManager(&sessions);
  writer.WriteLoginReq(kRoom, "7", 4000000000u, 5);
  writer.WriteRecvReq(0, 2, "1", kRoom, "7", 1, "9", 77, 5);
  writer.WriteRecvReq(1, 1, "0", kRoom, "7", 0, "9", 77, 5);
  writer.WriteSendEnableRep(2, "1", kRoom, "7", 1, 5);
  writer.WriteRecvPauseReq(2, "1", kRoom, "7", "9", 1, 5);
  writer.WriteSelectServerRep(0, "s-1", 1, 5);
  writer.WriteStreamEventRep("s-1", 640, 360, 5, 1, 2);
  const std::string r = std::string("\"") + kRoom + "\"";
  const std::string expected[] = {
      "<cmd id=\"8701\"><Guid val=" + r +
          " /><FrontUserID val=\"7\" /><CheckCode val=\"-294967296\" /><ClientVersion val=\"nc\" /></cmd>",
      "<cmd id=\"8703\"><Recv val=\"1\" /><MediaType val=\"2\" /><Guid val=" + r +
          " /><MediaID val=\"1\" /><FrontUserID val=\"7\" /><SrcUserID val=\"9\" /></cmd>",
      "<cmd id=\"8715\"><Recv val=\"0\" /><MediaType val=\"1\" /><Guid val=" + r +
          " /><MediaID val=\"0\" /><FrontUserID val=\"7\" /><SrcUserID val=\"9\" /></cmd>",
      "<cmd id=\"8706\"><Send val=\"1\" /><MediaType val=\"2\" /><MediaID val=\"1\" /><Result val=\"0\" /><Guid val=" +
          r + " /><FrontUserID val=\"7\" /></cmd>",
      "<cmd id=\"8707\"><Pause val=\"1\" /><MediaType val=\"2\" /><MediaID val=\"1\" /><Guid val=" + r +
          " /><FrontUserID val=\"7\" /><SrcUserID val=\"9\" /></cmd>",
      "<cmd id=\"8722\"><StreamID val=\"s-1\" /><Send val=\"1\" /><Result val=\"0\" /></cmd>",
      "<cmd id=\"8739\"><StreamID val=\"s-1\" /><Width val=\"640\" /><Height val=\"360\" /><ChannelType val=\"1\" "
      "/><ReportType val=\"2\" /><Result val=\"0\" /></cmd>",
  };
  auto sent = sessions.Sent();
  ASSERT_EQ(sent.size(), std::size(expected));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].Text(), expected[i]) << i;
    EXPECT_EQ(sent[i].session_id, 5);
  }
}

TEST(ControlCommandWriterTest, TextsAreEscapedAndFailuresReported) {
  mttest::RecordingSessions sessions;
  CMsgWriter writer;
  EXPECT_FALSE(writer.WriteSelectServerRep(0, "s", 1, 1));  // no session manager yet
  writer.SetSessionManager(&sessions);
  writer.WriteSelectServerRep(0, "a\"<&>", 1, 1);
  auto sent = sessions.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // TinyXML quotes a value holding a double quotation mark with single ones.
  EXPECT_EQ(sent[0].Text(),
            "<cmd id=\"8722\"><StreamID val='a&quot;&lt;&amp;&gt;' /><Send val=\"1\" /><Result val=\"0\" /></cmd>");
  auto back = ReadControlCommand(sent[0].bytes.data(), static_cast<uint32_t>(sent[0].bytes.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<SelectServerRep>(back->command).stream_id, "a\"<&>");
  sessions.send_result = E_FAIL;
  EXPECT_FALSE(writer.WriteSelectServerRep(0, "s", 1, 1));
}

std::optional<ReadCommand> Read(const std::string& text) {
  return ReadControlCommand(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST(ControlCommandReaderTest, LoginReplySucceedsOnlyOnZero) {
  struct Case {
    const char* name;
    std::string text;
    bool success;
    int32_t result;
  } cases[] = {
      {"result 0", "<cmd id=\"8702\"><Result val=\"0\"/><MixerUserID val=\"12\"/><CpVersion val=\"2\"/></cmd>", true, 0},
      {"no result", "<cmd id=\"8702\"><MixerUserID val=\"12\"/></cmd>", false, -1},
      {"65536: low 16 bits are zero", "<cmd id=\"8702\"><Result val=\"65536\"/></cmd>", false, 65536},
      {"result not a number", "<cmd id=\"8702\"><Result val=\"ok\"/></cmd>", false, -1},
      {"failure code", "<cmd id=\"8702\"><Result val=\"7\"/></cmd>", false, 7},
  };
  for (const Case& c : cases) {
    auto read = Read(c.text);
    ASSERT_TRUE(read) << c.name;
    ASSERT_EQ(read->id, kCmdLoginRep);
    const LoginRep& rep = std::get<LoginRep>(read->command);
    EXPECT_EQ(rep.Succeeded(), c.success) << c.name;
    EXPECT_EQ(rep.result, c.result) << c.name;
  }
  auto read = Read(cases[0].text);
  EXPECT_EQ(std::get<LoginRep>(read->command).mixer_user_id, 12);
  EXPECT_EQ(std::get<LoginRep>(read->command).cp_version, "2");
}

TEST(ControlCommandReaderTest, ServerCommandsReadByName) {
  auto rep = Read(
      "<cmd id=\"8704\"><Recv val=\"1\"/><ChannelCheckCode val=\"99\"/><ChannelID val=\"5\"/><SrcUserID val=\"9\"/>"
      "<MediaType val=\"2\"/><MediaID val=\"1\"/><Guid val=\"g\"/><FrontUserID val=\"7\"/></cmd>");
  ASSERT_TRUE(rep);
  const RecvRep& r = std::get<RecvRep>(rep->command);
  EXPECT_EQ(r.channel_id, 5);
  EXPECT_EQ(r.channel_check_code, 99);
  EXPECT_EQ(r.src_user_id, "9");
  EXPECT_EQ(r.recv, 1);

  const std::string long_id(128, 'x');
  auto stream = Read("<cmd id=\"8716\"><SrcUserID val=\"9\"/><MediaID val=\"1\"/><MediaType val=\"2\"/>"
                     "<Result val=\"0\"/><Recv val=\"1\"/><StreamID val=\"" +
                     long_id + "\"/><SubscribeToken val=\"" + long_id.substr(1) +
                     "\"/><StreamServer val=\"TCP:127.0.0.1:1;\"/></cmd>");
  ASSERT_TRUE(stream);
  const StreamRep& s = std::get<StreamRep>(stream->command);
  EXPECT_EQ(s.stream_id, "") << "128 bytes read as empty";
  EXPECT_EQ(s.subscribe_token.size(), 127u);
  EXPECT_EQ(s.stream_server, "TCP:127.0.0.1:1;");

  auto select = Read("<cmd id=\"8721\"><StreamID val=\"s\"/><PublishToken val=\"p\"/><StreamServer val=\"a\"/>"
                     "<MediaID val=\"1\"/><MediaType val=\"2\"/><Send val=\"1\"/></cmd>");
  ASSERT_TRUE(select);
  EXPECT_EQ(std::get<SelectStreamServer>(select->command).publish_token, "p");

  auto bye = Read("<cmd id=\"8709\"/>");
  ASSERT_TRUE(bye);
  EXPECT_TRUE(std::holds_alternative<Bye>(bye->command));
  auto unknown = Read("<cmd id=\"4321\"/>");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->id, 4321);
  EXPECT_TRUE(std::holds_alternative<UnknownCommand>(unknown->command));
}

TEST(ControlCommandReaderTest, RefusesWhatIsNotACommand) {
  const std::string refused[] = {
      "",
      "<c",
      "<other id=\"8702\"/>",
      "<cmd><Result val=\"0\"/></cmd>",
      "<cmd id=\"x\"/>",
      "<cmd id=\"8702\"><Result val=\"0\"/>",  // not closed
      // A channel answer without its channel id is refused rather than
      // opening a media session on channel 0.
      "<cmd id=\"8704\"><Recv val=\"1\"/><MediaType val=\"2\"/><ChannelCheckCode val=\"1\"/></cmd>",
      std::string(100000, '<'),
  };
  for (const std::string& text : refused) EXPECT_FALSE(Read(text)) << text.substr(0, 40);
  EXPECT_FALSE(ReadControlCommand(nullptr, 10));
}

}  // namespace
