// What the login windows' tests stand on: a real conference core in a
// folder of its own over the test's main run loop, the loopback meeting
// service's entrance, front and room roles hosted on the core's session
// manager (real sessions on 127.0.0.1), an address lookup the test answers,
// and a stand-in for the meeting window.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/login/login_services.h"
#include "app/ui/login/meeting_front_manager.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/main_run_loop.h"
#include "platform/ui/qt_timers.h"
#include "platform/user_defaults.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/entrance_role.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/server_process.h"

namespace logintest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex_loginXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `entrance`: the product names the entrance server's application (else
// the entrance request cannot be made).
inline std::string ProductXml(bool entrance = true) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T</ProductID>"
         "<ProductName>Zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
         "<RoomAppID>11</RoomAppID>") + (entrance ? "<EntranceSrvAppID>22</EntranceSrvAppID>" : "") +
         "<EnableAudio>0</EnableAudio><EnableVideo>0</EnableVideo><EnableWB>0</EnableWB></root>";
}

// The meeting window as the start-up window opens it: a plain window.
class PlaceholderMainFrame : public zvlogin::MainFrameWindow {
 public:
  static constexpr const char* kTitle = "Meeting placeholder";
  void initAction() override { ++inits; }
  void showZVWindow() override {
    if (!window) {
      window = std::make_unique<QWidget>();
      window->setWindowTitle(QString::fromLatin1(kTitle));
      window->resize(320, 200);
    }
    window->show();
  }
  void startMeetingRoom() override { ++starts; }
  bool bExistInstance() const override { return window != nullptr; }
  void quitMeetingRoom() override { ++quits; }
  void destroyMainFrame() override { window.reset(); }
  QWidget* meetingWidget() const override { return window.get(); }
  void forgetLostMeeting() override { ++forgets; }

  std::unique_ptr<QWidget> window;
  int forgets = 0;
  int inits = 0;
  int starts = 0;
  int quits = 0;
};

// The configuration centers' answer: one entry, whatever is asked.
class FixedLookup : public zvlogin::ServerAddressLookup {
 public:
  std::vector<zvlogin::ServerResult> obtainServerAddressWithServerUrl(const std::string& url, const std::string&,
                                                                      const std::string&, const std::string&,
                                                                      const std::string&) override {
    ++asked;
    last_url_length = url.size();
    std::vector<zvlogin::ServerResult> answer = {zvlogin::ServerResult{"ANALYSIS_HOMEPAGE", {{"https://127.0.0.1/home"}}}};
    if (withUpdateCheck) answer.push_back(zvlogin::ServerResult{"ANALYSIS_CHECK_UPDATE", {{"https://127.0.0.1/update"}}});
    return answer;
  }
  std::atomic<bool> withUpdateCheck{false};
  std::atomic<int> asked{0};
  std::atomic<size_t> last_url_length{0};
};

// One core with the service's roles on loopback, and the services of the
// login windows over it. `loop` is the program's main run loop.
class LoginCore {
 public:
  explicit LoginCore(platform::MainRunLoop& loop) : bus_(loop.GetHandle()), data_(&bus_), adaptor_(&data_) {
    signal(SIGPIPE, SIG_IGN);
  }
  ~LoginCore() { Stop(); }

  // Starts the core, the roles, and (with `withServer`) writes the
  // loopback address and port into the user's configuration, as an
  // earlier session's server settings would have.
  bool Start(bool withServer = true) {
    std::ofstream(folder_.path() + "/config.xml") << ProductXml(withEntrance);
    adaptor_.str_resourceDirPath = folder_.path();
    adaptor_.str_localDirPath = folder_.path();
    if (!adaptor_.initDataContainer()) return false;
    std::string error;
    if (!LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) return false;
    ISessionManager2* sessions = data_.GetSessionManager();
    port_ = meetingserver::FreeTcpPort();
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port_) + ";";
    demo_.servers = {DemoServer{link, "room"}};
    // One node for the front and the rooms: a room login by number (which
    // knows no node of its own) finds its room there.
    demo_.front_node = "room-node-1";
    entrance_ = std::make_unique<RoleHost>(std::make_unique<EntranceRole>(demo_, 22), sessions);
    front_ = std::make_unique<RoleHost>(std::make_unique<FrontRole>(demo_, 20, tokens_), sessions);
    room_ = std::make_unique<RoleHost>(std::make_unique<RoomRole>(demo_, 11, link, tokens_), sessions);
    if (!entrance_->Start(0) || !front_->Start(0) || !room_->Start(0)) return false;
    listen_ = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port_, TRUE);
    if (listen_ == 0) return false;
    if (withServer) {
      zvmodels::LoginParamObj login;
      adaptor_.config()->ReadLoginParam(&login);
      login.bSetServerAddr = 1;
      login.strLastServerAddr = "127.0.0.1";
      login.lsServerAddr = {"127.0.0.1"};
      adaptor_.config()->WriteLoginParam(&login);
      zvmodels::NetworkParamObj network;
      adaptor_.config()->ReadNetParam(&network);
      network.bSetServerPort = 1;
      network.dwServerPort = port_;
      adaptor_.config()->WriteNetParam(&network);
      adaptor_.config()->saveConfig();
    }
    return true;
  }
  // The service stopped and started again on the same port, answering
  // from demo data that `change` edits and with its front role set up by
  // `front` (a test switch): a service that comes back otherwise.
  bool RestartRoles(const std::function<void(DemoData&)>& change, const std::function<bool(FrontRole&)>& front) {
    StopRoles();
    change(demo_);
    ISessionManager2* sessions = data_.GetSessionManager();
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port_) + ";";
    auto role = std::make_unique<FrontRole>(demo_, 20, tokens_);
    if (!front(*role)) return false;
    entrance_ = std::make_unique<RoleHost>(std::make_unique<EntranceRole>(demo_, 22), sessions);
    front_ = std::make_unique<RoleHost>(std::move(role), sessions);
    room_ = std::make_unique<RoleHost>(std::make_unique<RoomRole>(demo_, 11, link, tokens_), sessions);
    if (!entrance_->Start(0) || !front_->Start(0) || !room_->Start(0)) return false;
    listen_ = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port_, TRUE);
    return listen_ != 0;
  }
  void Stop() {
    StopRoles();
    if (adaptor_.isStarted()) adaptor_.releaseDataContainer();
  }
  // The roles run on the core's session manager: they stop before it goes.
  void StopRoles() {
    ISessionManager2* sessions = adaptor_.isStarted() ? data_.GetSessionManager() : nullptr;
    if (sessions && listen_) sessions->RemoveTcpListen(listen_);
    listen_ = 0;
    for (auto* host : {&entrance_, &front_, &room_}) {
      if (*host) (*host)->Stop();
      host->reset();
    }
  }

  // The front manager and the windows' services over this core.
  std::unique_ptr<zvlogin::MeetingFrontManager> MakeFront(platform::MainRunLoop& loop) {
    zvlogin::MeetingFrontManager::Services services;
    services.defaults = &defaults_;
    services.clock = &timers_;
    services.main = loop.GetHandle();
    services.lookup = lookup_;
    services.makeEntrance = [this](zvadaptors::EntranceConfigDelegate* delegate) {
      return zvlogin::MakeCoreEntranceRequest(delegate, &data_);
    };
    return std::make_unique<zvlogin::MeetingFrontManager>(std::move(services));
  }
  zvlogin::LoginServices Services(platform::MainRunLoop& loop, zvlogin::MeetingFrontManager* front) {
    zvlogin::LoginServices services;
    services.data = &data_;
    services.container = &adaptor_;
    services.defaults = &defaults_;
    services.clock = &timers_;
    services.main = loop.GetHandle();
    services.front = front;
    services.mainFrame = &mainFrame;
    services.openUrl = [this](const std::string& url) { opened.push_back(url); };
    services.terminate = [this] { ++terminations; };
    return services;
  }

  zvadaptors::ConfDataContainerAdaptor& adaptor() { return adaptor_; }
  CConfDataContainer& data() { return data_; }
  platform::UserDefaults& defaults() { return defaults_; }
  uint16_t port() const { return port_; }
  const std::string& folder() const { return folder_.path(); }

  // Set before Start: whether the product names the entrance server.
  bool withEntrance = true;
  PlaceholderMainFrame mainFrame;
  std::shared_ptr<FixedLookup> lookup_ = std::make_shared<FixedLookup>();
  std::vector<std::string> opened;
  int terminations = 0;

 private:
  TempFolder folder_;
  MsgMgr bus_;
  CConfDataContainer data_;
  zvadaptors::ConfDataContainerAdaptor adaptor_;
  platform::UserDefaults defaults_{folder_.path() + "/user-defaults.json"};
  platform::ui::QtTimers timers_;
  DemoData demo_;
  RoomTokens tokens_;
  std::unique_ptr<RoleHost> entrance_;
  std::unique_ptr<RoleHost> front_;
  std::unique_ptr<RoleHost> room_;
  uint16_t port_ = 0;
  uint32_t listen_ = 0;
};

}  // namespace logintest
