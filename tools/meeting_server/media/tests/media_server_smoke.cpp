// Smoke test of zorvex_media_server: starts the server on a free loopback
// port in stream-server mode, opens a session to it through this process's
// own framework, logs in (8701) and expects a successful reply (8702) naming
// a control-protocol version, closes the session, stops the server with
// SIGTERM and expects exit status 0. Every wait has a deadline. Exit 0 when
// all of that held; otherwise 1 with the step that failed on stderr.
//
//   zorvex_media_server_smoke PATH_TO_zorvex_media_server
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "baselib/wstring_convert.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Fail(const char* step) {
  std::fprintf(stderr, "media server smoke test: %s\n", step);
  return 1;
}

// Reads the server's output until `text` appeared or the deadline passed.
bool WaitForOutput(int fd, std::string* seen, const char* text, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  while (seen->find(text) == std::string::npos) {
    const int64_t left = end - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen->append(buf, static_cast<size_t>(n));
  }
  return true;
}

int NoteEvent(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

SESSION_EVENT* WaitEvent(ISessionManager2* sessions, uint16_t id, uint32_t code, int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  while (NowMs() < end) {
    while (SESSION_EVENT* event = sessions->GetEvent(id)) {
      if (event->nEventType == code) return event;
      sessions->FreeEvent(id, event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: zorvex_media_server_smoke PATH_TO_zorvex_media_server");
  signal(SIGPIPE, SIG_IGN);
  char server_dir[] = "/tmp/zorvex_media_serverXXXXXX";
  char client_dir[] = "/tmp/zorvex_media_clientXXXXXX";
  if (mkdtemp(server_dir) == nullptr || mkdtemp(client_dir) == nullptr) return Fail("no temporary folders");
  const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
  const std::string port_text = std::to_string(port);

  // A loss above 100 % is refused with the usage line and status 2.
  {
    const pid_t bad = fork();
    if (bad < 0) return Fail("fork failed");
    if (bad == 0) {
      setenv("ZORVEX_DATA_DIR", server_dir, 1);
      execl(argv[1], argv[1], "--tcp", port_text.c_str(), "--loss", "101", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(bad, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) return Fail("a loss of 101 % was not refused");
  }

  int out[2];
  if (pipe(out) != 0) return Fail("no pipe");
  const pid_t child = fork();
  if (child < 0) return Fail("fork failed");
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("ZORVEX_DATA_DIR", server_dir, 1);
    // The impairment switches are taken (their effect is tested in process).
    execl(argv[1], argv[1], "--tcp", port_text.c_str(), "--app", "77", "--security", "2", "--stream-servers",
          "--loss", "5", "--burst", "2", "--delay", "20", "--cap", "4000", "--qos-loss", "--seed", "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  auto stop_child = [child] {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  };
  std::string seen;
  if (!WaitForOutput(out[0], &seen, "listening:", 15000)) {
    stop_child();
    return Fail("the server did not report listening");
  }

  // This process's own framework is the client.
  std::vector<wchar_t> folder(std::strlen(client_dir) + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(client_dir, folder.data(), static_cast<int>(folder.size()));
  IComponentFactory* factory = nullptr;
  ISessionManager2* sessions = nullptr;
  if (FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory) < 0 ||
      factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)) < 0) {
    stop_child();
    return Fail("the client framework did not start");
  }
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &NoteEvent;
  const std::string link = "TCP:127.0.0.1:" + port_text + ";";
  const char* failure = nullptr;
  const uint16_t id = sessions->CreateSession3(link.c_str(), 0, 77, &notify, 0, FALSE);
  if (id == 0) failure = "no session created";
  if (failure == nullptr) {
    SESSION_EVENT* created = WaitEvent(sessions, id, SESSION_EVENT_CREATED, 10000);
    if (created == nullptr) {
      failure = "the session was not accepted";
    } else {
      sessions->FreeEvent(id, created);
    }
  }
  const std::string login = wmultiavmp::PrintCommand(
      wmultiavmp::kCmdLoginReq, {{"Guid", "{00000000-0000-4000-8000-000000000001}"},
                                 {"FrontUserID", "5"},
                                 {"CheckCode", 1},
                                 {"ClientVersion", "nc"}});
  if (failure == nullptr && sessions->Send(id, reinterpret_cast<const uint8_t*>(login.data()),
                                           static_cast<uint32_t>(login.size())) != S_OK) {
    failure = "the login was not sent";
  }
  if (failure == nullptr) {
    SESSION_EVENT* reply = WaitEvent(sessions, id, SESSION_EVENT_DATA, 10000);
    if (reply == nullptr) {
      failure = "no login reply came back";
    } else {
      auto read = wmultiavmp::ReadControlCommand(reply->pData, reply->nDataLen);
      const auto* rep = read ? std::get_if<wmultiavmp::LoginRep>(&read->command) : nullptr;
      if (rep == nullptr || !rep->Succeeded() || rep->cp_version.empty()) failure = "the login reply is not a success";
      sessions->FreeEvent(id, reply);
    }
  }
  if (id != 0) sessions->CloseSession(id);
  sessions->Release();
  factory->Release();
  FWReleaseFrameWork();
  if (failure != nullptr) {
    stop_child();
    std::fprintf(stderr, "server said:\n%s", seen.c_str());
    return Fail(failure);
  }

  kill(child, SIGTERM);
  int status = 0;
  const int64_t end = NowMs() + 15000;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && NowMs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done != child) {
    stop_child();
    return Fail("the server did not end after SIGTERM");
  }
  WaitForOutput(out[0], &seen, "stopping", 2000);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seen.find("1 logins") == std::string::npos) {
    std::fprintf(stderr, "server said:\n%s", seen.c_str());
    return Fail("the server did not exit with status 0");
  }
  std::filesystem::remove_all(server_dir);
  std::filesystem::remove_all(client_dir);
  std::printf("media server smoke test passed\n");
  return 0;
}
