// One sharing host, several viewers, all through media transports and the
// loopback media server, under a private Xvfb: the host's stream goes out
// through one transport, and each watching transport has the module's own
// sharing render manager plugged in, whose viewer decodes the stream into a
// memory window. A viewer that subscribes after the host's handshake ended
// still gets the picture, and its handshake answers do not disturb the
// host's one connection: later changes reach both viewers.
#include <gtest/gtest.h>
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using testing_x::PatternPainter;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 640, kHeight = 480;
constexpr auto kWait = std::chrono::seconds(30);

// The pictures of the viewers' windows, one record per window in the order
// the viewers made them (at the end of their handshakes).
class Pictures {
 public:
  class Window : public vncview::IVNCDataSink {
   public:
    explicit Window(Pictures* owner) : owner_(owner) {}
    int32_t OnImageData(int width, int height, uint32_t size, const uint8_t* i420) override {
      std::lock_guard<std::mutex> hold(owner_->mutex_);
      ++drawn;
      this->width = width;
      this->height = height;
      last.assign(i420, i420 + size);
      owner_->changed_.notify_all();
      return 0;
    }
    int32_t OnH264Data(const uint8_t*, uint32_t) override { return 0; }
    int32_t OnRectData(const uint8_t*, uint32_t) override { return 0; }

    // Under the owner's mutex.
    int drawn = 0;
    int width = 0, height = 0;
    Bytes last;

   private:
    Pictures* owner_;
  };

  vncview::IVNCDataSink* NewWindow() {
    std::lock_guard<std::mutex> hold(mutex_);
    windows_.push_back(std::make_unique<Window>(this));
    changed_.notify_all();
    return windows_.back().get();
  }

  // Waits until window `index` drew the pattern of `phase`; each time a new
  // picture is still not close enough, `again` runs (the encoder refines
  // its picture as the screen is repainted).
  bool WaitForPattern(size_t index, int phase, const std::function<void()>& again, double* psnr) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::unique_lock<std::mutex> hold(mutex_);
    int seen = 0;
    for (;;) {
      if (!changed_.wait_until(hold, deadline, [&] {
            return windows_.size() > index && windows_[index]->drawn > seen;
          }))
        return false;
      const Window& w = *windows_[index];
      seen = w.drawn;
      if (w.width == kWidth && w.height == kHeight) {
        *psnr = LumaPsnr(w.last, phase);
        if (*psnr >= 30) return true;
      }
      hold.unlock();
      again();
      hold.lock();
    }
  }
  size_t windows() {
    std::lock_guard<std::mutex> hold(mutex_);
    return windows_.size();
  }

 private:
  // Luma of the drawn picture against the painted pattern, away from the
  // pointer in the bottom right corner.
  static double LumaPsnr(const Bytes& i420, int phase) {
    if (i420.size() < static_cast<size_t>(kWidth) * kHeight) return 0;
    double se = 0;
    int n = 0;
    for (int y = 0; y < kHeight - 32; y++) {
      for (int x = 0; x < kWidth; x++, n++) {
        const uint32_t rgb = PatternPainter::ExpectedPixel(x, y, phase);
        const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
        const double want = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0;
        const double d = want - i420[static_cast<size_t>(y) * kWidth + x];
        se += d * d;
      }
    }
    const double mse = se / n;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Window>> windows_;
};

Pictures* g_pictures = nullptr;

vncview::CViewWindow* MakeMemoryWindow(vncview::CViewWindow::Callback* callback, void* parent,
                                       vncview::ViewerStopSignal*) {
  return new vncview::mem::CViewWindowMem(callback, parent, g_pictures->NewWindow());
}

// Notifications of the transports' logins and of the viewers.
class Notes {
 public:
  WBASE_NOTIFY Notify(uint32_t message) {
    WBASE_NOTIFY n{};
    n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    n.pCallback = &Notes::Callback;
    n.nMsgId = message;
    n.nUserData = reinterpret_cast<uint64_t>(this);
    return n;
  }
  bool WaitLogins(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, kWait, [&] { return logins_ >= count; });
  }
  std::string Text() {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

 private:
  static int Callback(uint32_t message, uint64_t wparam, int64_t lparam, uint32_t code, uint64_t user) {
    auto* self = reinterpret_cast<Notes*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      if (message == kLogin && wparam == 1) ++self->logins_;
      self->text_ += " " + std::to_string(message) + ":" + std::to_string(wparam) + "/" + std::to_string(lparam) +
                     "/" + std::to_string(code);
    }
    self->changed_.notify_all();
    return 1;
  }

 public:
  static constexpr uint32_t kLogin = 203;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int logins_ = 0;
  std::string text_;
};

class SharingTransportViewersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_AppShare);
    FWAddComponentEntry(ZVDll_WMultiAVMP);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
    FWRemoveComponentEntry(ZVDll_AppShare);
  }

  void SetUp() override {
    ASSERT_TRUE(testing_x::StartPatternedDisplay(kWidth, kHeight, xvfb_, painter_));
    g_pictures = &pictures_;
    vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeMemoryWindow);
    framework_ = std::make_unique<toolstest::ClientFramework>("/tmp/zorvex_sharing_viewersXXXXXX");
    ASSERT_NE(framework_->sessions(), nullptr);
  }

  void TearDown() override {
    if (host_ != nullptr) host_->StopHost();
    for (IMultiAVMP* c : transports_) {
      c->RemoveAllSource();
      c->Logout();
      c->Release();
    }
    transports_.clear();
    for (auto& [manager, render] : renders_) {
      manager->RemoveRender(render);
      manager->Release();
    }
    renders_.clear();
    if (host_ != nullptr) host_->Release();
    host_ = nullptr;
    if (media_) media_->Stop();
    media_.reset();
    wmultiavmp::CSessionExecutorCenter::GetInstance()->Destroy();
    wmultiavmp::DetachModuleLogger();
    framework_.reset();
    vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
    g_pictures = nullptr;
    painter_.reset();
    xvfb_.reset();
    unsetenv("DISPLAY");
  }

  // A transport logged in to the media server as `user`, with `share` as
  // its sharing render manager; null on failure.
  IMultiAVMP* Transport(uint32_t user, IUnknown* share) {
    IMultiAVMP* c = nullptr;
    if (framework_->factory()->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr,
                                               reinterpret_cast<void**>(&c)) != S_OK ||
        c == nullptr)
      return nullptr;
    transports_.push_back(c);
    if (c->Initialize3(nullptr, nullptr, share, framework_->sessions(), nullptr) != S_OK) return nullptr;
    WBASE_NOTIFY notify = notes_.Notify(Notes::kLogin);
    if (c->Login(kRoom, user, 1, kMediaApp, media_->GetAddrLink().c_str(), &notify) != S_OK) return nullptr;
    return c;
  }
  // The module's sharing render manager with one render; null on failure.
  IVideoRenderManager* RenderManager(uint32_t* render) {
    IVideoRenderManager* manager = nullptr;
    if (framework_->factory()->CreateComponent(CLSID_VNCRenderManager, IID_IVideoRenderManager, nullptr,
                                               reinterpret_cast<void**>(&manager)) != S_OK ||
        manager == nullptr)
      return nullptr;
    view_notify_ = notes_.Notify(207);
    VNCViewConfig_S config;
    if (manager->AddRender2(nullptr, &view_notify_, render, &config) != S_OK) {
      manager->Release();
      return nullptr;
    }
    renders_.emplace_back(manager, *render);
    return manager;
  }

  static constexpr uint16_t kMediaApp = 34;
  static constexpr _GUID kRoom = {0x6f1c1e4a, 0x4712, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x48}};
  static constexpr uint32_t kSharer = 1, kFirst = 2, kSecond = 3;

  std::unique_ptr<testing_x::XvfbServer> xvfb_;
  std::unique_ptr<PatternPainter> painter_;
  Pictures pictures_;  // outlives the viewers' windows
  Notes notes_;        // outlives the components, which hold its records
  WBASE_NOTIFY view_notify_{}, host_notify_{};
  std::unique_ptr<toolstest::ClientFramework> framework_;
  std::unique_ptr<meetingserver::MediaServerRole> media_;
  std::vector<IMultiAVMP*> transports_;
  std::vector<std::pair<IVideoRenderManager*, uint32_t>> renders_;
  IVncHostMP* host_ = nullptr;
};

TEST_F(SharingTransportViewersTest, ViewerJoiningAfterTheHandshakeSeesThePictureAndSoDoesTheFirst) {
  meetingserver::MediaServerOptions options;
  options.tcp_port = toolstest::FreeTcpPort();
  options.app_id = kMediaApp;
  options.stream_servers = true;  // sharing data travels only in the TLV format
  media_ = std::make_unique<meetingserver::MediaServerRole>(framework_->sessions());
  ASSERT_TRUE(media_->Start(options)) << media_->LastError();

  ASSERT_EQ(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                   reinterpret_cast<void**>(&host_)),
            S_OK);
  host_notify_ = notes_.Notify(206);
  ASSERT_EQ(host_->Initialize(nullptr, &host_notify_, nullptr, nullptr), S_OK);
  VNCHostConfig config;
  config.bShareSound = 0;
  ASSERT_EQ(host_->StartHostZosp(&config), S_OK);

  uint32_t first_render = 0, second_render = 0;
  IVideoRenderManager* first_manager = RenderManager(&first_render);
  IVideoRenderManager* second_manager = RenderManager(&second_render);
  ASSERT_TRUE(first_manager != nullptr && second_manager != nullptr);
  // The transports take the real manager as their sharing render manager.
  IMultiAVMP* sharer = Transport(kSharer, nullptr);
  IMultiAVMP* first = Transport(kFirst, first_manager);
  IMultiAVMP* second = Transport(kSecond, second_manager);
  ASSERT_TRUE(sharer != nullptr && first != nullptr && second != nullptr) << notes_.Text();
  ASSERT_TRUE(notes_.WaitLogins(3)) << notes_.Text();
  ASSERT_EQ(sharer->AddSource2(MULTIAV_MEDIATYPE_DATA, 0, host_, CHANNELTYPE_DEFAULT), S_OK);

  // The first viewer drives the host's handshake and sees the screen.
  auto repaint = [this](int phase) { return [this, phase] { painter_->Paint(kWidth, kHeight, phase); }; };
  double psnr = 0;
  ASSERT_EQ(first->StartRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0, first_render), S_OK);
  ASSERT_TRUE(pictures_.WaitForPattern(0, 0, repaint(0), &psnr))
      << "first viewer: windows " << pictures_.windows() << ", PSNR " << psnr << ";" << notes_.Text();

  // The second comes when the handshake is long over; it is given the
  // host's handshake and its first picture all the same.
  ASSERT_EQ(second->StartRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0, second_render), S_OK);
  ASSERT_TRUE(pictures_.WaitForPattern(1, 0, repaint(0), &psnr))
      << "second viewer: windows " << pictures_.windows() << ", PSNR " << psnr << ";" << notes_.Text();

  // The host's connection lived through the second viewer's handshake: a
  // change of the screen reaches both.
  painter_->Paint(kWidth, kHeight, 16);
  EXPECT_TRUE(pictures_.WaitForPattern(0, 16, repaint(16), &psnr)) << "first viewer, PSNR " << psnr;
  EXPECT_TRUE(pictures_.WaitForPattern(1, 16, repaint(16), &psnr)) << "second viewer, PSNR " << psnr;

  ASSERT_EQ(first->StopRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0), S_OK);
  ASSERT_EQ(second->StopRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0), S_OK);
}

}  // namespace
