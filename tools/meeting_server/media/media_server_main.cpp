// zorvex_media_server: the loopback meeting service's media server on its
// own. It starts the component framework in server mode, runs one
// MediaServerRole on the given ports and stops cleanly on SIGINT or SIGTERM
// (exit 0).
//
//   zorvex_media_server [--tcp PORT] [--udp PORT] [--app ID] [--security 0|1|2]
//                       [--bind IPV4] [--stream-servers]
//                       [--loss PERCENT] [--burst UNITS] [--delay MS] [--cap KBPS] [--qos-loss] [--seed N]
//
// The last group impairs every stream on its way to the subscribers: loss of
// data units (in runs of --burst), a one-way delay, a rate cap, and with
// --qos-loss the same loss for QoS messages; --seed makes the draws
// repeatable.
//
// Threads: SIGINT and SIGTERM are blocked before the framework starts its
// threads, so only the main thread's sigwait receives them.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "baselib/wstring_convert.h"
#include "platform/paths.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "tools/command_line.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zorvex_media_server [--tcp PORT] [--udp PORT] [--app ID] [--security 0|1|2] [--bind IPV4] "
               "[--stream-servers]\n"
               "       %s\n"
               "  at least one of --tcp and --udp; --app defaults to 1, --security to 0, --bind to 127.0.0.1\n",
               meetingserver::kImpairmentUsage);
}

using zorvextools::ParseNumber;

bool Parse(int argc, char** argv, meetingserver::MediaServerOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stream-servers") {
      options->stream_servers = true;
      continue;
    }
    const int taken = meetingserver::ParseImpairmentSwitch(argc, argv, i, &options->impairment, &options->seed);
    if (taken < 0) return false;
    if (taken > 0) {
      i += taken - 1;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    long number = 0;
    if (arg == "--tcp" && ParseNumber(value, 1, 65535, &number)) {
      options->tcp_port = static_cast<uint16_t>(number);
    } else if (arg == "--udp" && ParseNumber(value, 1, 65535, &number)) {
      options->udp_port = static_cast<uint16_t>(number);
    } else if (arg == "--app" && ParseNumber(value, 0, 65535, &number)) {
      options->app_id = static_cast<uint16_t>(number);
    } else if (arg == "--security" && ParseNumber(value, 0, 2, &number)) {
      options->security = static_cast<uint8_t>(number);
    } else if (arg == "--bind") {
      in_addr parsed{};
      if (inet_pton(AF_INET, value, &parsed) != 1) return false;
      options->bind = value;
    } else {
      return false;
    }
  }
  return options->tcp_port != 0 || options->udp_port != 0;
}

}  // namespace

int main(int argc, char** argv) {
  meetingserver::MediaServerOptions options;
  if (!Parse(argc, argv, &options)) {
    Usage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string data = platform::DataFolder();
  if (!platform::EnsureFolder(data)) {
    std::fprintf(stderr, "zorvex_media_server: cannot create the data folder %s\n", data.c_str());
    return 1;
  }
  std::vector<wchar_t> folder(data.size() + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(data.c_str(), folder.data(), static_cast<int>(folder.size()));
  IComponentFactory* factory = nullptr;
  const HRESULT started = FWInitFrameWorkFromPath(TRUE, nullptr, folder.data(), &factory);
  if (started < 0 || factory == nullptr) {
    std::fprintf(stderr, "zorvex_media_server: the framework did not start (0x%08x)\n",
                 static_cast<unsigned>(started));
    return 1;
  }
  ISessionManager2* sessions = nullptr;
  if (factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)) < 0 || sessions == nullptr) {
    std::fprintf(stderr, "zorvex_media_server: no session manager\n");
    factory->Release();
    FWReleaseFrameWork();
    return 1;
  }
  int result = 0;
  {
    meetingserver::MediaServerRole role(sessions);
    if (!role.Start(options)) {
      std::fprintf(stderr, "zorvex_media_server: %s\n", role.LastError().c_str());
      result = 1;
    } else {
      std::printf("listening: application %u, %s, address link %s\n", options.app_id,
                  options.stream_servers ? "stream servers" : "channels", role.GetAddrLink().c_str());
      std::fflush(stdout);
      int signal_number = 0;
      while (sigwait(&stop_signals, &signal_number) != 0) {
      }
      const meetingserver::MediaServerStats stats = role.GetStats();
      std::printf(
          "stopping on signal %d: %llu logins, %llu media logins, %llu packets relayed, %llu dropped, "
          "%llu impaired, %llu over the cap, %llu round trips answered\n",
          signal_number, static_cast<unsigned long long>(stats.logins),
          static_cast<unsigned long long>(stats.media_logins), static_cast<unsigned long long>(stats.relayed),
          static_cast<unsigned long long>(stats.dropped), static_cast<unsigned long long>(stats.impaired),
          static_cast<unsigned long long>(stats.overflowed), static_cast<unsigned long long>(stats.rtt_answers));
      std::fflush(stdout);
      role.Stop();
    }
  }
  sessions->Release();
  factory->Release();
  FWReleaseFrameWork();
  return result;
}
