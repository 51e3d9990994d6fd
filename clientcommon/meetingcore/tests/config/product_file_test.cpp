#include <gtest/gtest.h>

#include <string>

#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"
#include "platform/paths.h"

namespace {

using configtest::TempFolder;
using configtest::WriteAll;

class ProductFile : public ::testing::Test {
 protected:
  int32_t Load(const std::string& text) {
    WriteAll(path_, text);
    config_.SetConfigInfo(path_.c_str(), dir_.path().c_str());
    return config_.LoadClientConfig();
  }
  ClientConfig Client() {
    ClientConfig c;
    config_.ReadClientConfig(c);
    return c;
  }

  TempFolder dir_;
  std::string path_ = dir_.File("config.xml");
  CConfConfig config_;
};

TEST_F(ProductFile, EveryElementReachesItsField) {
  ASSERT_EQ(Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>"
                 "<GroupName>G</GroupName><ProductName>P</ProductName><Version>3.2.1.0</Version>"
                 "<ProductSeries>4</ProductSeries><ProductID>ID9</ProductID><ClientType>5</ClientType>"
                 "<TerminalType>2</TerminalType><ClientMode>3</ClientMode>"
                 "<DownloadBitrate>512000</DownloadBitrate><FrontSrvAppID>30</FrontSrvAppID>"
                 "<EntranceSrvAppID>31</EntranceSrvAppID><RoomAppID>32</RoomAppID>"
                 "<SupportScreenDevice>1</SupportScreenDevice><CameraVerticalMode>1</CameraVerticalMode>"
                 "<OverlayNameOnLocalVideo>0</OverlayNameOnLocalVideo>"
                 "<OverlayNameOnRemoteVideo>1</OverlayNameOnRemoteVideo><ShowUserListTree>1</ShowUserListTree>"
                 "<InitWndMode>2</InitWndMode><InitWndVideoRelayID>7</InitWndVideoRelayID>"
                 "<InitWndDataActive>0</InitWndDataActive><MaxVideoSplitCount>25</MaxVideoSplitCount>"
                 "<MaxFrameRate>30</MaxFrameRate><MaxVideoWidth>1920</MaxVideoWidth>"
                 "<MaxVideoHeight>1080</MaxVideoHeight><MaxVideoBitrate>2048</MaxVideoBitrate>"
                 "<MaxMediaBitrate>1024</MaxMediaBitrate><SupportDualMode>0</SupportDualMode>"
                 "<SupportMultiVideoChannel>0</SupportMultiVideoChannel><EnableAudio>0</EnableAudio>"
                 "<EnableVideo>0</EnableVideo><EnableWB>0</EnableWB><EnableWEB>0</EnableWEB>"
                 "<EnableVNC>0</EnableVNC><EnableMedia>0</EnableMedia><EnableChat>0</EnableChat>"
                 "<EnableFile>0</EnableFile><EnableVote>0</EnableVote><ClientEdition>3</ClientEdition>"
                 "<AdConfig>http://ad</AdConfig>"
                 "<DefaultServerList><Server>a</Server><Server/><Server>b</Server><Server>a</Server>"
                 "</DefaultServerList>"
                 "<AppCustomParam><Param Name=\"k\" Value=\"v\"/><Param Name=\"lonely\"/></AppCustomParam>"
                 "</root>"),
            1);
  ClientConfig c = Client();
  EXPECT_EQ(c.strGroupName, "G");
  EXPECT_EQ(c.strProductName, "P");
  EXPECT_EQ(c.strClientVersion, "3.2.1.0");
  EXPECT_EQ(c.Series, 4);
  EXPECT_EQ(c.strProductID, "ID9");
  EXPECT_EQ(c.ClientType, 5);
  EXPECT_EQ(c.TerminalType, 2);
  EXPECT_EQ(config_.IsHardwareClient(), 1);
  EXPECT_EQ(c.ClientCapa.nClientMode, 3);
  EXPECT_EQ(c.ClientCapa.nDownloadBitrate, 512000);
  EXPECT_EQ(c.wFrontSrvAppID, 30);
  EXPECT_EQ(c.wEntranceSrvAppID, 31);
  EXPECT_EQ(c.wRoomAppID, 32);
  EXPECT_EQ(c.bSupportScreenDevice, 1);
  EXPECT_EQ(c.bCameraVerticalMode, 1);
  EXPECT_EQ(c.bOverlayNameOnLocal, 0);
  EXPECT_EQ(c.bOverlayNameOnRemote, 1);
  EXPECT_EQ(c.bShowUserListTree, 1);
  EXPECT_EQ(c.nInitWndMode, 2);
  EXPECT_EQ(c.nInitWndVideoRelayID, 7);
  EXPECT_EQ(c.nInitWndDataActive, 0);
  EXPECT_EQ(c.nMaxVideoSplitCount, 25);
  EXPECT_EQ(c.config.dwVideoFrameRate, 30u);
  EXPECT_EQ(c.config.dwVideoWidth, 1920u);
  EXPECT_EQ(c.config.dwVideoHeight, 1080u);
  EXPECT_EQ(c.config.dwVideoBitrate, 2048u);
  EXPECT_EQ(c.config.dwMediaBitrate, 1024u);
  RoomConfig off = c.config;
  EXPECT_EQ(off.bEnableDualDisp + off.bEnableMultiVideo + off.bEnableAudio + off.bEnableVideo +
                off.bEnableWB + off.bEnableWEB + off.bEnableApp + off.bEnableMedia + off.bEnableChat +
                off.bEnableFile + off.bEnableVote,
            0);
  EXPECT_EQ(off.bEnableAVMix, 1);  // no element for it
  EXPECT_EQ(c.edition, 3);
  EXPECT_EQ(c.strAdConfigLink, "http://ad");
  EXPECT_EQ(c.lsDefServer, (StringList{"a", "b", "a"}));
  LoginParam login;
  config_.ReadLoginParam(login);
  EXPECT_EQ(login.bSetServerAddr, 0);
  std::string value;
  EXPECT_EQ(config_.ReadAppCustomParam("k", value), 1);
  EXPECT_EQ(value, "v");
  EXPECT_EQ(config_.ReadAppCustomParam("K", value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(config_.ReadAppCustomParam("lonely", value), 0);
  EXPECT_EQ(config_.ReadAppCustomParam(nullptr, value), 0);
}

TEST_F(ProductFile, MissingElementsLeaveFieldsAlone) {
  ASSERT_EQ(Load("<root><ProductID>X</ProductID></root>"), 1);
  ClientConfig c = Client();
  EXPECT_EQ(c.strProductID, "X");
  EXPECT_EQ(c.strProductName, "RAVodedad");
  EXPECT_EQ(c.wFrontSrvAppID, 20);
  EXPECT_EQ(c.config.dwVideoWidth, 1280u);
}

TEST_F(ProductFile, WrongRootFailsWithItsLine) {
  configtest::LogCapture log;
  EXPECT_EQ(Load("<Root><ProductID>X</ProductID></Root>"), 0);
  EXPECT_TRUE(log.Contains("LoadClientConfig Not Found room element!"));
  EXPECT_EQ(Client().strProductID, "ZAZ001");
}

TEST_F(ProductFile, UnreadableFilesFail) {
  const char* cases[] = {"", "not xml", "<root><Version>1</root>", "<root>", "\xff\xfe<root/>"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Load(text), 0);
  }
  CConfConfig no_path;
  EXPECT_EQ(no_path.LoadClientConfig(), 0);
  CConfConfig missing;
  missing.SetConfigInfo(dir_.File("absent.xml").c_str(), dir_.path().c_str());
  EXPECT_EQ(missing.LoadClientConfig(), 0);
}

TEST_F(ProductFile, EmptyServerListAsksTheUserForAnAddress) {
  ASSERT_EQ(Load("<root><DefaultServerList></DefaultServerList></root>"), 1);
  LoginParam login;
  config_.ReadLoginParam(login);
  EXPECT_EQ(login.bSetServerAddr, 1);
}

// Numbers outside a field's range, or not numbers, keep the field.
TEST_F(ProductFile, BadNumbersKeepTheField) {
  struct Case {
    const char* text;
    uint16_t front;
    bool logged;
  };
  const Case cases[] = {
      {"65556", 20, true}, {"70000", 20, true}, {"abc", 20, true},
      {"-1", 20, true},    {"65535", 65535, false}, {" 25 ", 25, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    CConfConfig c;
    WriteAll(path_, std::string("<root><FrontSrvAppID>") + k.text + "</FrontSrvAppID></root>");
    c.SetConfigInfo(path_.c_str(), dir_.path().c_str());
    configtest::LogCapture log;
    ASSERT_EQ(c.LoadClientConfig(), 1);
    ClientConfig client;
    c.ReadClientConfig(client);
    EXPECT_EQ(client.wFrontSrvAppID, k.front);
    EXPECT_EQ(log.Contains("FrontSrvAppID"), k.logged);
  }
}

TEST_F(ProductFile, OverLongTextsKeepTheField) {
  configtest::LogCapture log;
  ASSERT_EQ(Load("<root><ProductName>" + std::string(300, 'p') + "</ProductName><DefaultServerList><Server>" +
                 std::string(256, 's') + "</Server><Server>ok</Server></DefaultServerList></root>"),
            1);
  ClientConfig c = Client();
  EXPECT_EQ(c.strProductName, "RAVodedad");
  EXPECT_EQ(c.lsDefServer, StringList{"ok"});
  EXPECT_TRUE(log.Contains("ProductName"));
}

TEST_F(ProductFile, FirstOfTwoParamsWins) {
  ASSERT_EQ(Load("<root><AppCustomParam><Param Name=\"UserDataDirName\" Value=\"one\"/>"
                 "<Param Name=\"UserDataDirName\" Value=\"two\"/></AppCustomParam></root>"),
            1);
  std::string value;
  ASSERT_EQ(config_.ReadAppCustomParam("UserDataDirName", value), 1);
  EXPECT_EQ(value, "one");
  EXPECT_EQ(config_.SaveClientConfig(), 1);
}

// The product file shipped in resources/ is found from the build folder and
// loads.
TEST(ShippedProductFile, Loads) {
  const std::string folder = platform::ResourceFolder();
  ASSERT_FALSE(folder.empty());
  CConfConfig c;
  c.SetConfigInfo((folder + "/config.xml").c_str(), "/nonexistent");
  EXPECT_EQ(c.LoadClientConfig(), 1);
}

}  // namespace
