// The fixture of the media transport component's end-to-end tests: the
// client framework started once per suite with the module registered,
// components made by class id (released after each test), the loopback
// media server on a free port, and a recorder of the login results a
// component reports through its notify.
//
// Threads: the test's thread drives everything; the login callback runs on
// the control session's executor thread and guards its list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using mttest::WaitFor;

constexpr uint16_t kApp = 32;
constexpr uint32_t kLoginMsg = 203;
constexpr _GUID kRoom = {0x6f1c1e4a, 0x1234, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x27}};

// The login results a component reported through its notify.
struct LoginResults {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint64_t>> results;  // (message, logged-in flag)

  static int Callback(uint32_t msg, uint64_t flag, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<LoginResults*>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->results.emplace_back(msg, flag);
    return 1;
  }
  WBASE_NOTIFY Notify() {
    WBASE_NOTIFY n{};
    n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    n.pCallback = &Callback;
    n.nMsgId = kLoginMsg;
    n.nUserData = reinterpret_cast<uint64_t>(this);
    return n;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return results.size();
  }
  // The flag of the `i`th result, or -1 when there is none yet.
  int Flag(size_t i) {
    std::lock_guard<std::mutex> hold(mutex);
    if (i >= results.size()) return -1;
    EXPECT_EQ(results[i].first, kLoginMsg);
    return static_cast<int>(results[i].second);
  }
};

class MultiAVMPTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)), S_OK);
  }
  static void TearDownTestSuite() {
    if (sessions_ != nullptr) sessions_->Release();
    if (factory_ != nullptr) factory_->Release();
    // The module's logger lives in the framework's log center: it is let go
    // before the framework (the module itself is never unloaded here).
    wmultiavmp::DetachModuleLogger();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
    sessions_ = nullptr;
    factory_ = nullptr;
  }
  void TearDown() override {
    for (IMultiAVMP* c : made_) c->Release();
    made_.clear();
    if (server_) server_->Stop();
    wmultiavmp::CSessionExecutorCenter::GetInstance()->Destroy();
  }

  // The server on TCP, or with `udp` on UDP only (the media path that
  // carries NACKs).
  void StartServer(bool stream_servers = false, uint16_t port = 0, bool udp = false) {
    meetingserver::MediaServerOptions options;
    options.seed = 27;
    if (udp) {
      options.udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    } else {
      options.tcp_port = port != 0 ? port : sessiontest::FreeLoopbackPort(SOCK_STREAM);
    }
    options.app_id = app_;
    options.stream_servers = stream_servers;
    server_ = std::make_unique<meetingserver::MediaServerRole>(sessions_);
    ASSERT_TRUE(server_->Start(options)) << server_->LastError();
    port_ = udp ? options.udp_port : options.tcp_port;
  }
  // A component made through the framework by class id, released by
  // TearDown.
  IMultiAVMP* Make() {
    IMultiAVMP* c = nullptr;
    EXPECT_EQ(factory_->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, reinterpret_cast<void**>(&c)),
              S_OK);
    if (c != nullptr) made_.push_back(c);
    return c;
  }
  static wmultiavmp::CMultiAVMPImpl* Impl(IMultiAVMP* c) { return static_cast<wmultiavmp::CMultiAVMPImpl*>(c); }

  static inline IComponentFactory* factory_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  std::unique_ptr<meetingserver::MediaServerRole> server_;
  uint16_t port_ = 0;
  // The application the server registers (a connect-mode owner always uses 1).
  uint16_t app_ = kApp;
  std::vector<IMultiAVMP*> made_;
};

}  // namespace
