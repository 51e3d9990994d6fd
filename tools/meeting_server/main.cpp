// zorvex_meeting_server: the loopback meeting service the project ships for
// tests, benchmarks and demonstrations. It starts the component framework in
// server mode and runs one role per server kind given on the command line,
// each on its own loopback port, answering from a demo file:
//
//   zorvex_meeting_server [--entrance PORT] [--front PORT] [--room PORT]
//                         [--demo FILE] [--entrance-app ID] [--front-app ID]
//                         [--room-app ID] [--security 0|1|2]
//                         [--media PORT] [--media-udp PORT] [--media-app ID]
//                         [--bind IPV4] [--update PORT] [--update-mode MODE]
//                         [--login-update MODE]
//                         [--config-center PORT] [--platform-type TYPE]
//                         [--config-center-mode MODE]
//                         [--loss PERCENT] [--burst UNITS] [--delay MS]
//                         [--cap KBPS] [--qos-loss] [--seed N]
//                         [--sharing-version 0|1] [--sharing-refuse RESULT]
//                         [--sharing-drop INDEX] [--sharing-flow 0|1|2]
//                         [--control-stdin] [--member-right RIGHT]
//
// With a room the desktop-sharing relay answers on the room's address too
// (application 32, the "VNCServer" the room names). Its switches are for
// tests: the version byte of the host's login reply, a refusal of the
// first host login with the given result, and dropping the first relayed
// sub-packet with the given index.
// The last group impairs the media server's streams on their way to the
// subscribers, as zorvex_media_server does. --control-stdin reads control
// lines from the standard input while the service runs: video polling in a
// room ("poll ROOM ID POSITION INTERVAL_MS [USER ...]", "endpoll ROOM ID";
// video_polling.h), each answered by a "control:" line in the log.
//
// A role that speaks conference XML is a MeetingRole class plus one line of
// kRoles below. The media server reads raw media packets and opens its own
// listens, so it runs beside the hosts as a MediaServerRole; the update
// service speaks plain TCP and runs beside them as an UpdateServer (modes:
// update/update_server.h). The client's update check goes to the address
// it logs in to: the roles' own ports answer it too (a SessionUpdateRole,
// "current" unless --login-update names another mode). The configuration
// center is a small HTTP server (config_center/config_center.h); with it
// the entrance names it as the platform's configuration center instead of
// the demo file's address, and --platform-type replaces the demo file's
// platform type ("public": the clients log in as on the public platform).
// SIGINT or SIGTERM stops the service cleanly (exit 0).
//
// Threads: as for every loopback server (tools/server_main.h); each role
// runs on its host's thread.
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/meeting_server/config_center/config_center.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/entrance_role.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/sharing/sharing_host.h"
#include "tools/meeting_server/wbdoc/wbdoc_host.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/update/session_update_role.h"
#include "tools/meeting_server/update/update_server.h"
#include "tools/meeting_server/video_polling.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"
#include "tools/command_line.h"
#include "tools/server_main.h"

#ifndef ZORVEX_MEETING_DEMO
#define ZORVEX_MEETING_DEMO "demo.xml"
#endif

namespace {

// What a role is made from.
struct RoleContext {
  const DemoData& demo;
  uint16_t app;
  const std::string& link;  // the role's own address link
  RoomTokens& tokens;       // shared by the roles that admit users to rooms
};

struct RoleOption {
  const char* port_option;  // "--front": the role runs when its port is given
  const char* app_option;
  int default_app;
  std::function<std::unique_ptr<MeetingRole>(const RoleContext&)> make;
};

const RoleOption kRoles[] = {
    {"--entrance", "--entrance-app", 22,
     [](const RoleContext& c) { return std::make_unique<EntranceRole>(c.demo, c.app); }},
    {"--front", "--front-app", 20,
     [](const RoleContext& c) { return std::make_unique<FrontRole>(c.demo, c.app, c.tokens); }},
    {"--room", "--room-app", 11,
     [](const RoleContext& c) { return std::make_unique<RoomRole>(c.demo, c.app, c.link, c.tokens); }},
};

struct Options {
  std::map<std::string, int> ports;  // by port option
  std::map<std::string, int> apps;   // by app option
  std::string demo = ZORVEX_MEETING_DEMO;
  int security = 0;
  std::string bind = "127.0.0.1";
  int media_tcp = 0;  // 0: no media server
  int media_udp = 0;
  int media_app = 1;
  meetingserver::StreamImpairment media_impairment;  // on every stream
  uint32_t media_seed = 1;
  int update_port = 0;  // 0: no update service
  meetingserver::UpdateMode update_mode = meetingserver::UpdateMode::kGood;
  // How the roles' own ports answer the update check.
  meetingserver::UpdateMode login_update_mode = meetingserver::UpdateMode::kCurrent;
  meetingserver::FileServerOptions files;  // port 0: no file server
  int sharing_version = 1;
  int sharing_refuse = 0;  // 0: no refusal
  int sharing_drop = -1;   // -1: nothing dropped
  int sharing_flow = 0;    // the flow command of the service's FeedBacks
  bool control_stdin = false;
  int config_center = 0;  // 0: no configuration center
  std::string platform_type;  // empty: the demo file's
  meetingserver::ConfigCenterMode config_center_mode = meetingserver::ConfigCenterMode::kGood;
  uint32_t redirect_from = 0;  // 0: rooms are entered as asked
  uint32_t redirect_to = 0;
  // The rights members other than a room's chair enter with, by user id
  // (0: everybody); empty: the attendee's 2.
  std::map<uint32_t, int> member_rights;
};

// "FROM:TO", two room ids of 1 to 2^31 - 1.
bool ParseRedirect(const char* value, uint32_t* from, uint32_t* to) {
  const std::string text = value;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string first = text.substr(0, colon), second = text.substr(colon + 1);
  return zorvextools::ParseNumber(first.c_str(), 1, INT32_MAX, from) &&
         zorvextools::ParseNumber(second.c_str(), 1, INT32_MAX, to) && *from != *to;
}

// "RIGHT" for every member or "USER:RIGHT" for one: any 32-bit right, a
// user id of 1 to 2^31 - 1.
bool ParseMemberRight(const char* value, std::map<uint32_t, int>* rights) {
  const std::string text = value;
  const size_t colon = text.find(':');
  uint32_t user = 0;
  int right = 0;
  if (colon != std::string::npos && !zorvextools::ParseNumber(text.substr(0, colon).c_str(), 1, INT32_MAX, &user))
    return false;
  const std::string number = colon == std::string::npos ? text : text.substr(colon + 1);
  if (!zorvextools::ParseNumber(number.c_str(), INT32_MIN, INT32_MAX, &right)) return false;
  (*rights)[user] = right;
  return true;
}

// The service's command line: its options (role ports and application ids
// come from kRoles), and the switches that only tests use.
std::vector<zorvextools::Option> OptionTable(Options* o) {
  using namespace zorvextools;
  std::vector<Option> table;
  const char* const role_help[] = {"run the entrance server on this loopback port",
                                   "run the front (login) server on this port",
                                   "run the room server on this port (with its whiteboard and sharing relay)"};
  int index = 0;
  for (const RoleOption& role : kRoles) {
    table.push_back({role.port_option, Number(1, 65535, &o->ports[role.port_option]), "PORT", role_help[index++]});
  }
  table.push_back({"--media", Number(1, 65535, &o->media_tcp), "PORT", "run the media server on this TCP port"});
  table.push_back({"--media-udp", Number(1, 65535, &o->media_udp), "PORT", "the media server's UDP port"});
  table.push_back({"--demo", Text(&o->demo, false), "FILE",
                   std::string("the users, rooms and servers to answer with (default ") + ZORVEX_MEETING_DEMO + ")"});
  table.push_back({"--bind", IPv4(&o->bind), "IPV4", "the address every role listens on (default 127.0.0.1)"});
  table.push_back({"--security", Number(0, 2, &o->security), "0|1|2", "the sessions' security level (default 0)"});
  table.push_back({"--update", Number(1, 65535, &o->update_port), "PORT", "run the update service on this port"});
  table.push_back({"--config-center", Number(1, 65535, &o->config_center), "PORT",
                   "run the configuration center (HTTP) on this port; the entrance names it to the clients"});
  table.push_back({"--platform-type", Text(&o->platform_type, false), "TYPE",
                   "the platform type the entrance answers (default: the demo file's; \"public\" for a public "
                   "platform)"});
  for (const RoleOption& role : kRoles) {
    table.push_back({role.app_option, Number(1, 65535, &o->apps[role.app_option]), "ID",
                     "the application id of " + std::string(role.port_option + 2) + " (default " +
                         std::to_string(role.default_app) + ")"});
  }
  table.push_back({"--media-app", Number(0, 65535, &o->media_app), "ID", "the media server's application id (default 1)"});
  return table;
}

// Switches for tests: how the services misbehave on purpose.
std::vector<zorvextools::Option> TestOptionTable(Options* o) {
  using namespace zorvextools;
  return {
      {"--update-mode", [o](const char* value) { return meetingserver::ParseUpdateMode(value, &o->update_mode); },
       "MODE", "how the update service answers: good, newer, older, forbidden, truncated, short, oversize, wrongid, "
               "silent, closing or current"},
      {"--login-update",
       [o](const char* value) { return meetingserver::ParseUpdateMode(value, &o->login_update_mode); }, "MODE",
       "how the roles' own ports answer the client's update check (the modes of --update-mode; default current)"},
      {"--config-center-mode",
       [o](const char* value) { return meetingserver::ParseConfigCenterMode(value, &o->config_center_mode); },
       "MODE", "how the configuration center answers the server-address lookup: good, empty, null, malformed, "
               "html, silent or closing"},
      {"--sharing-version", Number(0, 1, &o->sharing_version), "0|1",
       "the version byte of the sharing relay's host login reply (default 1)"},
      {"--sharing-refuse", Number(1, 65535, &o->sharing_refuse), "RESULT",
       "refuse the first sharing host's login with this result"},
      {"--sharing-drop", Number(0, 254, &o->sharing_drop), "INDEX",
       "drop the first relayed sharing sub-packet with this index"},
      {"--sharing-flow", Number(0, 2, &o->sharing_flow), "0|1|2",
       "the flow command the sharing relay sends with its FeedBacks (default 0)"},
      {"--redirect-room", [o](const char* value) { return ParseRedirect(value, &o->redirect_from, &o->redirect_to); },
       "FROM:TO", "the front admits a room login for room FROM to room TO (both rooms of the demo file)"},
      {"--member-right", [o](const char* value) { return ParseMemberRight(value, &o->member_rights); },
       "[USER:]RIGHT", "room: members other than a room's chair (or only USER) enter with this right, as given "
                       "(default 2; e.g. -7, 0, 300); may be repeated"},
  };
}

const char kUsage[] = "zorvex_meeting_server [OPTIONS]: at least one of --entrance, --front, --room, --media, "
                      "--media-udp, --files, --update or --config-center";

std::string Help() {
  Options unused;
  using zorvextools::HelpLine;
  std::vector<HelpLine> files = {
      {"--files PORT", "run the file server (the room's file list and transfers) on this port"},
      {"--files-app ID", "the file list's application id (default 35)"},
      {"--file-transfer-app ID", "the file transfer's application id (default 36)"},
      {"--file-store DIR", "where uploads are kept (default <data folder>/file_store)"},
      {"--file-room-folder", "each room's file list begins with the room's document folder"},
  };
  std::vector<HelpLine> tests = zorvextools::HelpLines(TestOptionTable(&unused));
  const std::vector<HelpLine> more_tests = {
      {"--loss PERCENT", "media: lose this share of the data units on the way to the subscribers"},
      {"--burst UNITS", "media: lose them in runs of this many units"},
      {"--delay MS", "media: delay every message to a subscriber by this much"},
      {"--cap KBPS", "media: carry at most this rate to each subscriber"},
      {"--qos-loss", "media: lose QoS messages at the same share too"},
      {"--seed N", "media: the seed of the loss draws (default 1)"},
      {"--file-cut-upload N", "files: cut the first N uploads at half"},
      {"--file-cut-download N", "files: cut the first N downloads at half"},
      {"--file-busy N", "files: answer the first N receive requests as not ready"},
      {"--file-short", "files: announce each sub-file 100 bytes longer than it is"},
      {"--file-disorder", "files: send a download's blocks out of order"},
      {"--file-hostile NAME", "files: name every served sub-file NAME (e.g. ../escape)"},
      {"--control-stdin", "read control lines from the standard input: \"poll ROOM ID POSITION INTERVAL_MS "
                          "[USER ...]\" runs video polling in a room, \"endpoll ROOM ID\" ends it"},
  };
  tests.insert(tests.end(), more_tests.begin(), more_tests.end());
  std::vector<HelpLine> options = zorvextools::HelpLines(OptionTable(&unused));
  options.insert(options.end(), files.begin(), files.end());
  return zorvextools::HelpText(
      kUsage,
      "The loopback meeting service for tests, benchmarks and demonstrations: the entrance, front and room\n"
      "servers, the media, file and update services, each on its own port, answering from a demo file.\n"
      "SIGINT or SIGTERM stops it (exit 0).",
      {{"Options", options}, {"Test switches (make the service misbehave on purpose)", tests}},
      {"zorvex_meeting_server --front 1089 --room 1090 --media 1091 --files 1092",
       "zorvex_meeting_server --media 1091 --loss 5 --burst 3 --seed 7"});
}

zorvextools::ParseResult Parse(int argc, char** argv, Options* o, std::string* error) {
  using namespace zorvextools;
  std::vector<Option> table = OptionTable(o);
  std::vector<Option> tests = TestOptionTable(o);
  table.insert(table.end(), tests.begin(), tests.end());
  // Switches that take several values or none: the media impairments and
  // the file server's options and test switches.
  auto special = [o](int argc, char** argv, int i) {
    if (std::string(argv[i]) == "--control-stdin") {
      o->control_stdin = true;
      return 1;
    }
    const int taken = meetingserver::ParseImpairmentSwitch(argc, argv, i, &o->media_impairment, &o->media_seed);
    return taken != 0 ? taken : meetingserver::ParseFileServerSwitch(argc, argv, i, &o->files);
  };
  const ParseResult parsed = ParseCommandLine(argc, argv, table, special, error);
  if (parsed != ParseResult::kOk) return parsed;
  // A role runs when its port is given; an application id left at 0 takes
  // the role's default.
  for (auto it = o->ports.begin(); it != o->ports.end();) it = it->second == 0 ? o->ports.erase(it) : std::next(it);
  for (auto it = o->apps.begin(); it != o->apps.end();) it = it->second == 0 ? o->apps.erase(it) : std::next(it);
  if (o->ports.empty() && o->media_tcp == 0 && o->media_udp == 0 && o->update_port == 0 && o->files.port == 0 &&
      o->config_center == 0) {
    *error = "nothing to run: give at least one of --entrance, --front, --room, --media, --media-udp, --files, "
             "--update or --config-center";
    return ParseResult::kRefused;
  }
  if (o->control_stdin && !o->ports.count("--room")) {
    *error = "--control-stdin controls the room server: give --room too";
    return ParseResult::kRefused;
  }
  return ParseResult::kOk;
}

// Hands each control line to the room role's thread; what became of it is
// told in the log.
void ControlRoom(RoleHost& room_host, const std::string& text) {
  if (text.find_first_not_of(" \t\r") == std::string::npos) return;
  meetingserver::ControlCommand command;
  std::string why;
  if (!meetingserver::ParseControlLine(text, &command, &why)) {
    MeetingLog("control: refused \"%.80s\": %s", text.c_str(), why.c_str());
    return;
  }
  room_host.Post([command](MeetingRole& role) {
    auto& room = static_cast<RoomRole&>(role);
    const meetingserver::PollingPlan& plan = command.plan;
    if (command.kind == meetingserver::ControlCommand::kStartPolling) {
      MeetingLog("control: video polling slot %u started in room %u", plan.id, plan.room);
      room.StartVideoPolling(plan, std::chrono::steady_clock::now());
    } else if (room.EndVideoPolling(plan.room, plan.id)) {
      MeetingLog("control: video polling slot %u ended in room %u", plan.id, plan.room);
    } else {
      MeetingLog("control: no video polling slot %u runs in room %u", plan.id, plan.room);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (Parse(argc, argv, &options, &error)) {
    case zorvextools::ParseResult::kHelp:
      std::fputs(Help().c_str(), stdout);
      return 0;
    case zorvextools::ParseResult::kRefused:
      std::fprintf(stderr, "zorvex_meeting_server: %s\nusage: %s\n(--help tells every option)\n", error.c_str(),
                   kUsage);
      return 2;
    case zorvextools::ParseResult::kOk:
      break;
  }
  DemoData demo;
  if (!LoadDemoData(options.demo, &demo, &error)) {
    std::fprintf(stderr, "zorvex_meeting_server: %s\n", error.c_str());
    return 2;
  }
  // With the room role running here, the front server admits users to it:
  // the demo file's service addresses are for a room server elsewhere.
  if (auto room = options.ports.find("--room"); room != options.ports.end())
    demo.servers = {DemoServer{"TCP:" + options.bind + ":" + std::to_string(room->second) + ";", "room"}};
  if (!options.platform_type.empty()) demo.platform_type = options.platform_type;
  // The configuration center runs first: the entrance hands its address
  // to the clients.
  std::unique_ptr<meetingserver::ConfigCenter> config_center;
  if (options.config_center != 0) {
    config_center = std::make_unique<meetingserver::ConfigCenter>(options.config_center_mode);
    if (!config_center->Start(options.bind, static_cast<uint16_t>(options.config_center))) {
      std::fprintf(stderr, "zorvex_meeting_server: the configuration center did not start: %s\n",
                   config_center->LastError().c_str());
      return 1;
    }
    demo.config_center = config_center->Url();
    MeetingLog("listening: config center, HTTP, %s (platform type \"%s\")", config_center->Url().c_str(),
               demo.platform_type.c_str());
  }
  zorvextools::ServerFramework server("zorvex_meeting_server");
  if (!server.Start()) return 1;
  ISessionManager2* sessions = server.sessions();
  // The front role hands out the tokens the room role asks for.
  RoomTokens tokens;

  int result = 0;
  const uint32_t ip = inet_addr(options.bind.c_str());
  std::vector<std::unique_ptr<RoleHost>> hosts;
  std::vector<uint32_t> listens;
  for (const RoleOption& role : kRoles) {
    auto port = options.ports.find(role.port_option);
    if (port == options.ports.end() || result != 0) continue;
    auto app = options.apps.find(role.app_option);
    const uint16_t app_id = static_cast<uint16_t>(app == options.apps.end() ? role.default_app : app->second);
    const std::string link = "TCP:" + options.bind + ":" + std::to_string(port->second) + ";";
    std::unique_ptr<MeetingRole> made = role.make(RoleContext{demo, app_id, link, tokens});
    if (auto* front = dynamic_cast<FrontRole*>(made.get()); front && options.redirect_from != 0 &&
                                                            !front->RedirectRoom(options.redirect_from, options.redirect_to)) {
      std::fprintf(stderr, "zorvex_meeting_server: --redirect-room %u:%u names a room the demo file lacks\n",
                   options.redirect_from, options.redirect_to);
      result = 2;
      continue;
    }
    if (auto* room = dynamic_cast<RoomRole*>(made.get()); room && (options.media_tcp != 0 || options.media_udp != 0)) {
      // The room's login reply names the media server started below.
      std::string media_link;
      if (options.media_tcp != 0) media_link += "TCP:" + options.bind + ":" + std::to_string(options.media_tcp) + ";";
      if (options.media_udp != 0) media_link += "UDP:" + options.bind + ":" + std::to_string(options.media_udp) + ";";
      room->SetMediaServer(media_link, static_cast<uint16_t>(options.media_app));
    }
    if (auto* room = dynamic_cast<RoomRole*>(made.get()))
      for (const auto& [user, right] : options.member_rights) room->SetMemberRight(user, right);
    if (auto* room = dynamic_cast<RoomRole*>(made.get()); room && options.files.port != 0) {
      room->SetFileServer("TCP:" + options.bind + ":" + std::to_string(options.files.port) + ";",
                          options.files.list_app);
    }
    auto host = std::make_unique<RoleHost>(std::move(made), sessions);
    if (!host->Start(static_cast<uint8_t>(options.security))) {
      result = 1;
      break;
    }
    const uint32_t listen = sessions->AddTcpListen2(ip, static_cast<uint16_t>(port->second), TRUE);
    if (listen == 0) {
      server.Error("cannot listen on TCP %s:%d", options.bind.c_str(), port->second);
      result = 1;
    } else {
      listens.push_back(listen);
      MeetingLog("listening: %s, application %u, address link TCP:%s:%d;", host->role().Name(), app_id,
                 options.bind.c_str(), port->second);
    }
    hosts.push_back(std::move(host));
  }
  // The room's whiteboard document server answers on the room's address.
  std::unique_ptr<meetingserver::WBDocHost> wbdoc;
  if (result == 0 && options.ports.count("--room")) {
    wbdoc = std::make_unique<meetingserver::WBDocHost>(sessions);
    if (!wbdoc->Start(meetingserver::WBDocRole::kAppId, static_cast<uint8_t>(options.security))) result = 1;
  }
  // The room's desktop-sharing relay, likewise on the room's address.
  std::unique_ptr<meetingserver::SharingHost> sharing;
  if (result == 0 && options.ports.count("--room")) {
    meetingserver::SharingRelayOptions sharing_options;
    sharing_options.version = static_cast<uint8_t>(options.sharing_version);
    sharing_options.flow_command = static_cast<uint16_t>(options.sharing_flow);
    sharing = std::make_unique<meetingserver::SharingHost>(sessions, sharing_options);
    if (options.sharing_refuse != 0) sharing->RefuseNextHost(static_cast<uint16_t>(options.sharing_refuse));
    if (options.sharing_drop >= 0) sharing->DropNextPiece(static_cast<uint8_t>(options.sharing_drop));
    if (!sharing->Start(meetingserver::kSharingAppId, static_cast<uint8_t>(options.security))) result = 1;
  }
  // The media server borrows the session manager: it is stopped before the
  // framework is released.
  std::unique_ptr<meetingserver::MediaServerRole> media;
  if (result == 0 && (options.media_tcp != 0 || options.media_udp != 0)) {
    meetingserver::MediaServerOptions media_options;
    media_options.tcp_port = static_cast<uint16_t>(options.media_tcp);
    media_options.udp_port = static_cast<uint16_t>(options.media_udp);
    media_options.app_id = static_cast<uint16_t>(options.media_app);
    media_options.security = static_cast<uint8_t>(options.security);
    media_options.bind = options.bind;
    media_options.impairment = options.media_impairment;
    media_options.seed = options.media_seed;
    media = std::make_unique<meetingserver::MediaServerRole>(sessions);
    if (!media->Start(media_options)) {
      server.Error("the media server did not start: %s", media->LastError().c_str());
      result = 1;
    } else {
      MeetingLog("listening: media, application %d, address link %s", options.media_app, media->GetAddrLink().c_str());
    }
  }
  meetingserver::FileServer files;
  if (result == 0 && options.files.port != 0 &&
      !files.Start(options.files, options.bind, static_cast<uint8_t>(options.security), sessions)) {
    std::fprintf(stderr, "zorvex_meeting_server: the file server did not start\n");
    result = 1;
  }
  // The update check at the roles' addresses (the client's login address).
  std::unique_ptr<meetingserver::SessionUpdateRole> login_update;
  IWNetwork* network = nullptr;
  if (result == 0 && !hosts.empty()) {
    meetingserver::UpdateDemo update_demo;
    std::string update_error;
    if (!meetingserver::LoadUpdateDemo(options.demo, &update_demo, &update_error)) {
      MeetingLog("update at the session addresses: %s; answering without download addresses", update_error.c_str());
    }
    if (server.factory()->QueryInterface(IID_IWNetwork, reinterpret_cast<void**>(&network)) < 0) network = nullptr;
    login_update = std::make_unique<meetingserver::SessionUpdateRole>(std::move(update_demo), options.login_update_mode);
    if (network == nullptr || !login_update->Start(sessions, network)) {
      server.Error("the update check at the session addresses did not start");
      result = 1;
    }
  }
  std::unique_ptr<meetingserver::UpdateServer> update;
  if (result == 0 && options.update_port != 0) {
    update = meetingserver::UpdateServer::StartFromDemo(options.demo, options.update_mode, options.bind,
                                                        static_cast<uint16_t>(options.update_port), &error);
    if (!update) {
      server.Error("%s", error.c_str());
      result = 1;
    }
  }
  // The operator's (a test's) control lines, for the room role.
  std::unique_ptr<meetingserver::ControlReader> control;
  if (result == 0 && options.control_stdin) {
    RoleHost* room_host = nullptr;
    for (auto& host : hosts)
      if (dynamic_cast<RoomRole*>(&host->role())) room_host = host.get();
    control = std::make_unique<meetingserver::ControlReader>(
        STDIN_FILENO, [room_host](std::string line) { ControlRoom(*room_host, line); },
        [](std::string why) { MeetingLog("control: refused %s", why.c_str()); });
    if (room_host == nullptr || !control->Start()) {
      server.Error("the control reader did not start");
      result = 1;
    }
  }
  if (result == 0) {
    MeetingLog("ready: %zu users, %zu rooms from %s", demo.users.size(), demo.rooms.size(), options.demo.c_str());
    MeetingLog("stopping on signal %d", server.WaitForStopSignal());
  }
  if (control) control->Stop();
  control.reset();
  update.reset();
  if (login_update) login_update->Stop();
  login_update.reset();
  if (network) network->Release();
  files.Stop();
  if (media) media->Stop();
  media.reset();
  if (sharing) sharing->Stop();
  sharing.reset();
  if (wbdoc) wbdoc->Stop();
  wbdoc.reset();
  for (auto& host : hosts) host->Stop();
  for (uint32_t listen : listens) sessions->RemoveTcpListen(listen);
  hosts.clear();
  if (config_center) config_center->Stop();
  return result;
}
