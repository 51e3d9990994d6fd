// Smoke test of zorvex_meeting_server: starts it with the entrance, front and
// media roles on free loopback ports, sees the media server listening, asks
// the entrance for its configuration and logs a demo user in at the front
// over real sessions of this process's own framework, then stops the service
// with SIGTERM and expects exit status 0. Every wait has a deadline. Exit 0
// when all of that held; otherwise 1 with the step that failed on stderr.
//
//   zorvex_meeting_server_smoke PATH_TO_zorvex_meeting_server
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/meeting_server/server_process.h"

namespace {

int Fail(const char* step, const std::string& output = "") {
  return toolstest::SmokeFailed("meeting server smoke test", step, output);
}

// Opens a session, sends `request` and reads the reply's command number and
// its first field as "Name=val"; false when any of that failed.
bool Exchange(ISessionManager2* sessions, toolstest::SessionWaiter& waiter, uint16_t port, uint16_t app,
              const char* request, uint16_t* command, std::string* first_field) {
  XmlMsgCodec codec;
  codec.Init(sessions, 1);
  const uint16_t id = toolstest::OpenSession(sessions, waiter, "TCP:127.0.0.1:" + std::to_string(port) + ";", app);
  if (id == 0) return false;
  TiXmlElement reply("cmd");
  bool ok = meetingserver::ExchangeXml(sessions, waiter, codec, id, request, &reply) &&
            WXmlParser_GetCommand(&reply, *command) != nullptr;
  if (ok && reply.FirstChildElement()) {
    const char* val = reply.FirstChildElement()->Attribute("val");
    *first_field = std::string(reply.FirstChildElement()->Value()) + "=" + (val ? val : "");
  }
  sessions->CloseSession(id);
  return ok;
}

// The entrance exchange and a user login; the failed step or null.
const char* AskEntranceAndLogIn(uint16_t entrance_port, uint16_t front_port) {
  // The waiter outlives the framework: no late notice can reach it gone.
  toolstest::SessionWaiter waiter;
  toolstest::ClientFramework client("/tmp/zorvex_meeting_clientXXXXXX");
  ISessionManager2* sessions = client.sessions();
  if (sessions == nullptr) return "the client framework did not start";
  uint16_t command = 0;
  std::string field;
  if (!Exchange(sessions, waiter, entrance_port, 22,
                R"(<cmd id="1000" ver="1.0"><TerminalType val="31"/><ClientVersion val="1.0"/><DeviceID val="d"/></cmd>)",
                &command, &field) ||
      command != 1100 || field != "PlatformType=zorvex-demo") {
    return "no entrance configuration reply";
  }
  if (!Exchange(sessions, waiter, front_port, 20,
                R"(<cmd id="30000" ver="1.3"><ClientType val="1"/><TerminalType val="31"/><UserType val="1"/>)"
                R"(<AppType val="20"/><UserLoginType val="1"/><UserName val="alice"/><ProductName val="p"/>)"
                R"(<UserPassword val="alice-pw"/></cmd>)",
                &command, &field) ||
      command != 30001 || field != "Result=0") {
    return "no successful user login reply";
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: zorvex_meeting_server_smoke PATH_TO_zorvex_meeting_server");
  signal(SIGPIPE, SIG_IGN);
  // A bad impairment value stops the service with its usage line. The
  // refused services start together: each is a sanitized process whose
  // start and exit are slow on a loaded machine, and one after another they
  // took most of this test's time. Each wait ends with that child's exit.
  const std::vector<std::vector<std::string>> bad_switches = {
      {"--loss", "101"}, {"--burst", "0"}, {"--delay"}, {"--seed", "x"}};
  std::vector<toolstest::ChildProcess> refused(bad_switches.size());
  for (size_t i = 0; i < bad_switches.size(); ++i) {
    std::vector<std::string> args = {"--media", "1"};
    args.insert(args.end(), bad_switches[i].begin(), bad_switches[i].end());
    if (!refused[i].Start(argv[1], args, ""))
      return Fail("an impairment switch could not be tried", bad_switches[i].front());
  }
  for (size_t i = 0; i < bad_switches.size(); ++i) {
    if (refused[i].WaitExit(toolstest::ChildProcess::kStartLimitMs) != 2)
      return Fail("an impairment switch was not refused", bad_switches[i].front());
  }
  const uint16_t entrance_port = toolstest::FreeTcpPort();
  const uint16_t front_port = toolstest::FreeTcpPort();
  const uint16_t media_port = toolstest::FreeTcpPort();
  toolstest::ChildProcess server;
  if (!server.Start(argv[1], {"--entrance", std::to_string(entrance_port), "--front", std::to_string(front_port),
                              "--media", std::to_string(media_port), "--loss", "5", "--burst", "2", "--delay",
                              "20", "--qos-loss", "--seed", "7"})) {
    return Fail("the server did not report ready", server.output());
  }
  const std::string media_link = "listening: media, application 1, address link TCP:127.0.0.1:" +
                                 std::to_string(media_port) + ";";
  if (!server.WaitFor(media_link, 5000)) return Fail("the media server is not listening", server.output());
  if (const char* failure = AskEntranceAndLogIn(entrance_port, front_port)) return Fail(failure, server.output());
  if (!server.WaitFor("logged in as 1001", 5000)) return Fail("the login was not logged", server.output());
  const std::string output = server.output();
  if (server.Stop() != 0) return Fail("the server did not exit with status 0 after SIGTERM", output);
  std::printf("meeting server smoke test passed\n");
  return 0;
}
