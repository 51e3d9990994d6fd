// A meeting data container over the real framework with the fake room
// components registered, a product configuration in a temporary data
// folder, an in-memory participant table (local user 7 with camera channel
// 0) and a recording room command writer. The desktop log is captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"
#include "clientcommon/meetingcore/tests/container/fake_components.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"
#include "clientcommon/meetingcore/tests/support/capture_log.h"

namespace containertest {

inline std::string Product(const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T1</ProductID>"
         "<TerminalType>31</TerminalType><RoomAppID>11</RoomAppID><MaxFrameRate>15</MaxFrameRate>"
         "<MaxVideoWidth>1280</MaxVideoWidth><MaxVideoHeight>720</MaxVideoHeight>"
         "<MaxVideoBitrate>512</MaxVideoBitrate><SupportMultiVideoChannel>1</SupportMultiVideoChannel>"
         "<EnableAudio>1</EnableAudio><EnableVideo>1</EnableVideo><EnableWB>1</EnableWB>"
         "<DefaultServerList><Server>a.example</Server></DefaultServerList>" +
         extra + "</root>";
}

class ContainerTest : public ::testing::Test {
 protected:
  // Starts the framework unless the test only needs the records.
  void Start(bool framework = true, const std::string& priority_xml = "") {
    fakes::Reset();
    fakes::Register();
    configtest::WriteAll(dir_.File("config.xml"), Product());
    if (!priority_xml.empty()) configtest::WriteAll(dir_.File("DevPriorlist.xml"), priority_xml);
    ASSERT_TRUE(data_.PreInit(dir_.File("config.xml").c_str(), dir_.path().c_str()));
    if (framework) {
      ASSERT_TRUE(data_.Init("", dir_.path().c_str()));
      started_ = true;
    }
    data_.SetUserManagers(&users_, &main_users_);
    data_.SetRoomCommandWriter(&writer_);
    AddLocalUser();
  }
  void AddLocalUser() {
    users_.local = 7;
    fakes::Users::User& me = users_.users[7];
    me.audio.bHasAudio = 1;
    MeetingVideoChannel camera;
    camera.bID = 0;
    camera.bHasVideo = 0;
    camera.bState = 1;
    me.video[0] = camera;
  }
  void TearDown() override {
    if (started_) data_.Release();
    fakes::Unregister();
  }
  // Changes the product settings in memory.
  void Client(const std::function<void(ClientConfig&)>& change) {
    ClientConfig config;
    data_.GetConfConfig()->ReadClientConfig(config);
    change(config);
    data_.GetConfConfig()->WriteClientConfig(config);
  }

  meetingtest::CaptureLog log_;
  configtest::TempFolder dir_;
  meetingtest::BusLoop loop_;
  fakes::Users users_;
  fakes::Users main_users_;
  fakes::RoomWriter writer_;
  CConfDataContainer data_{&loop_.bus};
  bool started_ = false;
};

}  // namespace containertest
