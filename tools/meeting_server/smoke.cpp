// Smoke test of zorvex_meeting_server: starts it with the entrance, front and
// media roles on free loopback ports, sees the media server listening, asks
// the entrance for its configuration and logs a demo user in at the front
// over real sessions of this process's own framework, then stops the service
// with SIGTERM and expects exit status 0. Every wait has a deadline. Exit 0
// when all of that held; otherwise 1 with the step that failed on stderr.
//
//   zorvex_meeting_server_smoke PATH_TO_zorvex_meeting_server
#include <tinyxml.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/wstring_convert.h"
#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/protocol/xml_msg_codec.h"
#include "tools/meeting_server/server_process.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

using meetingserver::NowMs;

int Fail(const char* step, const std::string& output = "") {
  if (!output.empty()) std::fprintf(stderr, "server said:\n%s", output.c_str());
  std::fprintf(stderr, "meeting server smoke test: %s\n", step);
  return 1;
}

int Ignore(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

// Waits for an event of `type` on the session; data events are parsed into
// `reply` when given.
bool WaitEvent(ISessionManager2* sessions, uint16_t id, uint32_t type, XmlMsgCodec* codec, TiXmlElement* reply) {
  const int64_t end = NowMs() + 10000;
  while (NowMs() < end) {
    while (SESSION_EVENT* event = sessions->GetEvent(id)) {
      bool done = event->nEventType == type;
      if (done && reply) done = codec->ParseFrame(event->pData, event->nDataLen, reply);
      sessions->FreeEvent(id, event);
      if (done) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Opens a session, sends `request` and returns the reply's command number
// and its "Result" (or -2 when it has none); 0 / -3 on failure.
bool Exchange(ISessionManager2* sessions, uint16_t port, uint16_t app, const char* request, uint16_t* command,
              std::string* first_field) {
  XmlMsgCodec codec;
  codec.Init(sessions, 1);
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &Ignore;
  const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  const uint16_t id = sessions->CreateSession3(link.c_str(), 0, app, &notify, 0, FALSE);
  bool ok = id != 0 && WaitEvent(sessions, id, SESSION_EVENT_CREATED, nullptr, nullptr);
  TiXmlElement cmd("cmd");
  if (ok) ok = WXmlParser_LoadCommand(&cmd, request, static_cast<int>(std::strlen(request))) != nullptr;
  if (ok) ok = codec.SendXml(&cmd, id) == 0;
  TiXmlElement reply("cmd");
  if (ok) ok = WaitEvent(sessions, id, SESSION_EVENT_DATA, &codec, &reply);
  if (ok) ok = WXmlParser_GetCommand(&reply, *command) != nullptr;
  if (ok && reply.FirstChildElement()) {
    const char* val = reply.FirstChildElement()->Attribute("val");
    *first_field = std::string(reply.FirstChildElement()->Value()) + "=" + (val ? val : "");
  }
  if (id != 0) sessions->CloseSession(id);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: zorvex_meeting_server_smoke PATH_TO_zorvex_meeting_server");
  signal(SIGPIPE, SIG_IGN);
  const uint16_t entrance_port = meetingserver::FreeTcpPort();
  const uint16_t front_port = meetingserver::FreeTcpPort();
  const uint16_t media_port = meetingserver::FreeTcpPort();
  meetingserver::ServerProcess server;
  // A bad impairment value stops the service with its usage line.
  for (const char* bad : {"--loss 101", "--burst 0", "--delay", "--seed x"}) {
    const std::string command = std::string(argv[1]) + " --media 1 " + bad + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) return Fail("an impairment switch was not refused", bad);
  }
  if (!server.Start(argv[1], {"--entrance", std::to_string(entrance_port), "--front", std::to_string(front_port),
                              "--media", std::to_string(media_port), "--loss", "5", "--burst", "2", "--delay",
                              "20", "--qos-loss", "--seed", "7"})) {
    return Fail("the server did not report ready", server.output());
  }
  const std::string media_link = "listening: media, application 1, address link TCP:127.0.0.1:" +
                                 std::to_string(media_port) + ";";
  if (!server.WaitFor(media_link.c_str(), 5000)) return Fail("the media server is not listening", server.output());
  char client_dir[] = "/tmp/zorvex_meeting_clientXXXXXX";
  if (!mkdtemp(client_dir)) return Fail("no temporary folder");
  std::vector<wchar_t> folder(std::strlen(client_dir) + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(client_dir, folder.data(), static_cast<int>(folder.size()));
  IComponentFactory* factory = nullptr;
  ISessionManager2* sessions = nullptr;
  if (FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory) < 0 ||
      factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)) < 0) {
    return Fail("the client framework did not start");
  }
  const char* failure = nullptr;
  uint16_t command = 0;
  std::string field;
  if (!Exchange(sessions, entrance_port, 22,
                R"(<cmd id="1000" ver="1.0"><TerminalType val="31"/><ClientVersion val="1.0"/><DeviceID val="d"/></cmd>)",
                &command, &field) ||
      command != 1100 || field != "PlatformType=zorvex-demo") {
    failure = "no entrance configuration reply";
  }
  if (!failure && (!Exchange(sessions, front_port, 20,
                             R"(<cmd id="30000" ver="1.3"><ClientType val="1"/><TerminalType val="31"/><UserType val="1"/>)"
                             R"(<AppType val="20"/><UserLoginType val="1"/><UserName val="alice"/><ProductName val="p"/>)"
                             R"(<UserPassword val="alice-pw"/></cmd>)",
                             &command, &field) ||
                   command != 30001 || field != "Result=0")) {
    failure = "no successful user login reply";
  }
  sessions->Release();
  factory->Release();
  FWReleaseFrameWork();
  std::error_code ignored;
  std::filesystem::remove_all(client_dir, ignored);
  if (failure) return Fail(failure, server.output());
  if (!server.WaitFor("logged in as 1001", 5000)) return Fail("the login was not logged", server.output());
  const std::string output = server.output();
  const int status = server.Stop();
  if (status != 0) return Fail("the server did not exit with status 0 after SIGTERM", output);
  std::printf("meeting server smoke test passed\n");
  return 0;
}
