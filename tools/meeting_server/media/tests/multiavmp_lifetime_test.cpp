// The media transport's shared threads against the framework's lifetime, as
// the conference core lives it: start the framework, enter a room (two
// components logged in, one publishing a camera that the other receives:
// executor, sender and QoS timer threads all running and logging), release
// the components, release the framework; several times in one process.
//
// Releasing the last component must stop and join every thread of the
// module and let its logger go before the framework releases the log
// center and the session manager: otherwise the executors write to a
// destroyed logger (ThreadSanitizer reports the race at the framework's
// release), and the next framework's components run on executors bound to
// the previous, freed session manager (the next round's login fails, or
// AddressSanitizer reports the use after free).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_receiver.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "tools/meeting_server/media/tests/multiavmp_test_fixture.h"

namespace {

// What the module runs between rooms: nothing.
void ExpectModuleIdle() {
  auto* center = wmultiavmp::CSessionExecutorCenter::GetInstance();
  EXPECT_EQ(wmultiavmp::ModuleServiceUsers(), 0);
  EXPECT_FALSE(center->IsInitialized());
  EXPECT_FALSE(center->GetExecutor(1)->IsStarted());
  EXPECT_FALSE(center->GetExecutor(2)->IsStarted());
  EXPECT_FALSE(wmultiavmp::ModuleLoggerAttached());
  EXPECT_FALSE(avqos_transfer::CAVQosManager::Initialized());
}

// A log folder of the test's own, so that the loggers really write.
class LogFolder {
 public:
  LogFolder() {
    char pattern[] = "/tmp/zorvex-lifetime-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~LogFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::wstring Wide() const { return std::wstring(path_.begin(), path_.end()); }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

TEST(MultiAVMPLifetimeTest, TheLastComponentStopsTheModulesThreadsBeforeTheFrameworkGoes) {
  LogFolder logs;
  ASSERT_TRUE(logs.ok());
  const std::wstring log_folder = logs.Wide();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    IComponentFactory* factory = nullptr;
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, log_folder.c_str(), &factory), S_OK);
    ISessionManager2* sessions = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)), S_OK);
    {
      meetingserver::MediaServerOptions options;
      options.tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
      options.app_id = kApp;
      meetingserver::MediaServerRole server(sessions);
      ASSERT_TRUE(server.Start(options)) << server.LastError();

      // Declared before the components: they outlive them.
      mttest::RecordingRenderManager render;
      mttest::TestVideoSource camera;
      IMultiAVMP* a = nullptr;
      IMultiAVMP* b = nullptr;
      ASSERT_EQ(factory->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, reinterpret_cast<void**>(&a)),
                S_OK);
      ASSERT_EQ(factory->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, reinterpret_cast<void**>(&b)),
                S_OK);
      ASSERT_EQ(a->Initialize(nullptr, nullptr, sessions), S_OK);
      ASSERT_EQ(b->Initialize(nullptr, &render, sessions), S_OK);
      EXPECT_EQ(wmultiavmp::ModuleServiceUsers(), 2);
      EXPECT_TRUE(wmultiavmp::ModuleLoggerAttached());

      // The executors must run on this framework's session manager.
      LoginResults ra, rb;
      // On an early way out (a failed check) the components go before the
      // results their callbacks write to.
      struct ReleaseOnExit {
        IMultiAVMP*& a;
        IMultiAVMP*& b;
        ~ReleaseOnExit() {
          if (b != nullptr) b->Release();
          if (a != nullptr) a->Release();
        }
      } release_on_exit{a, b};
      WBASE_NOTIFY na = ra.Notify(), nb = rb.Notify();
      ASSERT_EQ(a->Login(kRoom, 1, 1, kApp, server.GetAddrLink().c_str(), &na), S_OK);
      ASSERT_EQ(b->Login(kRoom, 2, 1, kApp, server.GetAddrLink().c_str(), &nb), S_OK);
      ASSERT_TRUE(WaitFor([&] { return ra.Flag(0) == 1 && rb.Flag(0) == 1; }, 10000))
          << ra.Flag(0) << " " << rb.Flag(0);

      // A sender thread, a receiver with its QoS client and the QoS timer.
      ASSERT_EQ(a->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera), S_OK);
      ASSERT_EQ(b->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 3), S_OK);
      ASSERT_TRUE(WaitFor([&] { return camera.HasSink(); }, 10000));
      ASSERT_TRUE(WaitFor(
          [&] {
            bool ready = false;
            static_cast<wmultiavmp::CMultiAVMPImpl*>(b)->VisitReceiver(
                "1", MULTIAV_MEDIATYPE_VIDEO, "0", [&](wmultiavmp::CMediaSession& r) {
                  ready = static_cast<wmultiavmp::CMediaReceiver&>(r).HasQosClient();
                });
            return ready;
          },
          10000));
      const std::vector<mttest::Frame> frames = mttest::MakeVideoFrames(5);
      ASSERT_TRUE(WaitFor(
          [&] {
            camera.Emit(frames[0], true);
            return !render.Frames().empty();
          },
          10000));

      // The room is left while the media still flows: the owner releases
      // without logging out. One user left keeps everything running.
      std::exchange(b, nullptr)->Release();
      EXPECT_EQ(wmultiavmp::ModuleServiceUsers(), 1);
      EXPECT_TRUE(wmultiavmp::CSessionExecutorCenter::GetInstance()->IsInitialized());
      EXPECT_TRUE(wmultiavmp::ModuleLoggerAttached());
      camera.Emit(frames[1], false);
      std::exchange(a, nullptr)->Release();
      ExpectModuleIdle();
      EXPECT_FALSE(camera.HasSink());
      server.Stop();
    }
    sessions->Release();
    factory->Release();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
}

}  // namespace
