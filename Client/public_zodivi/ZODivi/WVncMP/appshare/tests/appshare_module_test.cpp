// The "AppShare" module: its entry table, the host component it creates
// (settings as stored, refusals outside their share mode), the version line
// written once, RFB log lines reaching the module's logger, and that logger
// living only as long as the components of one framework.
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "rfb/LogWriter.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void KeepLine(const char* text) {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  g_lines.emplace_back(text);
}

int CountLines(const std::string& part) {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  int n = 0;
  for (const std::string& line : g_lines) n += line.find(part) != std::string::npos;
  return n;
}

class AppShareModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vncmp::SetVncMPLogSink(&KeepLine);
    FWAddComponentEntry(ZVDll_AppShare);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  }
  static void TearDownTestSuite() {
    if (factory_ != nullptr) factory_->Release();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_AppShare);
    vncmp::SetVncMPLogSink(nullptr);
    factory_ = nullptr;
  }
  IVncHostMP* Create() {
    IVncHostMP* host = nullptr;
    EXPECT_EQ(factory_->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr, reinterpret_cast<void**>(&host)),
              S_OK);
    return host;
  }
  static IComponentFactory* factory_;
};

IComponentFactory* AppShareModuleTest::factory_ = nullptr;


TEST(AppShareEntryTest, TableOfTheWrongSizeIsRefused) {
  ComponentDll table{};
  table.size = 64;
  EXPECT_EQ(ZVDll_AppShare(&table), kFail);
  EXPECT_EQ(table.CreateComponent, nullptr);
  table.size = kComponentDllSize;
  EXPECT_EQ(ZVDll_AppShare(&table), S_OK);
  EXPECT_NE(table.CreateComponent, nullptr);
  const ComponentTemplate* templates = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(WDllGetComponentObject_AppShare(&templates, &count), S_OK);
  ASSERT_GE(count, 1u);
  EXPECT_STREQ(templates[0].name, "VncHostMP");
}

TEST_F(AppShareModuleTest, TwoCreationsSetTheModuleUpOnceAndRfbLinesReachItsLogger) {
  IVncHostMP* first = Create();
  IVncHostMP* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(CountLines("Create WncMP Component,Version = 03.09.15.01."), 1);
  rfb::LogWriter* writer = rfb::LogWriter::getLogWriter("VNCSConnST");
  ASSERT_NE(writer, nullptr);
  writer->logInfo("Clean disconnection");
  EXPECT_EQ(CountLines("VNCSConnST:Clean disconnection.\r\n"), 1);
  first->Release();
  second->Release();
}

TEST_F(AppShareModuleTest, SettingsAreStoredRoundedAndRawInputNeedsItsMode) {
  IVncHostMP* host = Create();
  ASSERT_NE(host, nullptr);
  VNCHostConfig config;
  config.nShareMode = 3;
  config.rcShare[0] = 17;
  config.rcShare[1] = 9;
  config.rcShare[2] = 655;
  config.rcShare[3] = 479;
  ASSERT_EQ(host->SetConfig(&config), S_OK);
  VNCHostConfig back;
  ASSERT_EQ(host->GetConfig(&back), S_OK);
  EXPECT_EQ(back.rcShare[0], 16);
  EXPECT_EQ(back.rcShare[1], 8);
  EXPECT_EQ(back.rcShare[2], 640);
  EXPECT_EQ(back.rcShare[3], 472);
  const uint8_t frame[] = {0, 0, 0, 1, 0x65, 0x88};
  EXPECT_EQ(host->WriteRawH264(frame, sizeof frame), kFail) << "only in share mode 4";
  config.nShareMode = 4;
  ASSERT_EQ(host->SetConfig(&config), S_OK);
  EXPECT_EQ(host->WriteRawH264(frame, sizeof frame), S_OK);
  int32_t volume = 0;
  EXPECT_EQ(host->GetAudioVolume(&volume), kFail) << "no sound is shared";
  EXPECT_EQ(host->StopHost(), S_OK) << "stopping a host that never started";
  EXPECT_EQ(host->SetConfig(nullptr), static_cast<HRESULT>(0x80004003u));
  host->Release();
}

// Each framework's sharing components log through that framework's log
// center: the module's logger is let go with the last component, before
// its framework goes, and taken up again by the next framework's. A logger
// kept past the first framework would, in the second, write through the
// first one's freed log center.
TEST(AppShareLoggerTest, LoggerLivesWithTheComponentsOfEachFramework) {
  FWAddComponentEntry(ZVDll_AppShare);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    IComponentFactory* factory = nullptr;
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory), S_OK);
    IVncHostMP* host = nullptr;
    IVideoRenderManager* manager = nullptr;
    ASSERT_EQ(factory->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr, reinterpret_cast<void**>(&host)),
              S_OK);
    ASSERT_EQ(factory->CreateComponent(CLSID_VNCRenderManager, IID_IVideoRenderManager, nullptr,
                                       reinterpret_cast<void**>(&manager)),
              S_OK);
    EXPECT_TRUE(vncmp::VncMPLoggerAttached());
    VNCMP_LOG("INF:round %d\n", round);
    host->Release();
    EXPECT_TRUE(vncmp::VncMPLoggerAttached()) << "the render manager still lives";
    manager->Release();
    EXPECT_FALSE(vncmp::VncMPLoggerAttached()) << "the last component lets the logger go";
    factory->Release();
    FWReleaseFrameWork();
  }
  FWRemoveComponentEntry(ZVDll_AppShare);
}

}  // namespace
