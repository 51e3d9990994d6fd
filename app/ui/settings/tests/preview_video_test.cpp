// The settings windows' camera preview with real video, on Qt's offscreen
// platform: the synthetic camera's preview render (the video engine's
// camera component) draws into the local settings window's preview tile.
// Pixel probes check that the tile paints the camera's pattern and that
// the picture moves; that choosing another camera shows that camera's
// pictures and a new size shows the pictures at that size; and that the
// camera stops capturing once nobody can see the preview: every way the
// window closes, and the audio tab chosen. The system settings window's
// preview likewise.
// The engine's headers use names Qt defines as macros: they come first.
#include "app/adaptors/tests/media/video_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/local_system_set_window.h"
#include "app/ui/settings/system_set_window.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "app/ui/settings/video_tables.h"
#include "platform/main_run_loop.h"
#include "platform/ui/main_loop_bridge.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvadaptors_test {
IComponentFactory* VideoEngineTest::factory_ = nullptr;
platform::video::SyntheticCameraConfig VideoEngineTest::saved_camera_;
}  // namespace zvadaptors_test

namespace zvsettings {
namespace {

using namespace std::chrono_literals;

// Where a picture of `pic` size lies in a tile of `tile` size: as large as
// fits, centred.
QRectF PictureRect(QSize tile, QSize pic) {
  QSizeF s = pic;
  s.scale(QSizeF(tile), Qt::KeepAspectRatio);
  return QRectF((tile.width() - s.width()) / 2, (tile.height() - s.height()) / 2, s.width(), s.height());
}

// The x of the synthetic camera's white bar along the picture's middle
// row, or -1.
int BarPosition(const QImage& tile) {
  const int y = tile.height() / 2;
  int first = -1, last = -1;
  for (int x = 0; x < tile.width(); ++x) {
    const QRgb px = tile.pixel(x, y);
    if (qRed(px) > 230 && qGreen(px) > 230 && qBlue(px) > 230) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return first < 0 ? -1 : (first + last) / 2;
}

// The camera's background at a few places of the picture (blue growing to
// the right, green downwards, the given red), away from the moving bar.
int PatternMismatches(const QImage& tile, QSize picture, int red) {
  const QRectF r = PictureRect(tile.size(), picture);
  const int bar = BarPosition(tile);
  int bad = 0;
  for (double fy : {0.3, 0.5, 0.8}) {
    for (double fx : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      const int x = static_cast<int>(r.x() + fx * r.width());
      if (bar >= 0 && std::abs(x - bar) < r.width() * 0.12) continue;
      const QRgb px = tile.pixel(x, static_cast<int>(r.y() + fy * r.height()));
      if (!qt_test::Near(px, red, static_cast<int>(fy * 255), static_cast<int>(fx * 255), 40)) ++bad;
    }
  }
  return bad;
}

// The first column of the middle row that is not the tile's dark ground:
// where the picture starts.
int PictureLeft(const QImage& tile) {
  const int y = tile.height() / 2;
  for (int x = 0; x < tile.width(); ++x)
    if (!qt_test::Near(tile.pixel(x, y), 0x20, 0x24, 0x2A, 10)) return x;
  return -1;
}

// A new folder under the test's TMPDIR, removed by the test.
std::string MakeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvpreview-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The meeting's media as the preview needs them: two cameras, each the
// engine's camera component on the synthetic camera; an applied size goes
// to the camera's device, as the meeting applies it.
class CameraMedia : public settings_test::FakeMedia {
 public:
  using FakeMedia::FakeMedia;
  std::array<IVideoDevice*, 2> devices{};
  void ApplyVideoParam(const zvmodels::VideoParamObj& p) override {
    FakeMedia::ApplyVideoParam(p);
    if (p.nCapDevIndex < 0 || p.nCapDevIndex > 1) return;
    Video_Param device;
    devices[static_cast<size_t>(p.nCapDevIndex)]->GetParam(&device);
    device.CapParam.nWidth = p.nWidth;
    device.CapParam.nHeight = p.nHeigth;
    devices[static_cast<size_t>(p.nCapDevIndex)]->SetParam(&device);
  }
};

class PreviewVideo : public zvadaptors_test::VideoEngineTest {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("settings_video");
    loop_.MakeMain();
    bridge_ = std::make_unique<platform::ui::MainLoopBridge>(loop_);
    for (size_t i = 0; i < cameras_.size(); ++i) {
      cameras_[i] = MakeCamera();
      ASSERT_TRUE(cameras_[i]);
      Video_Param p = Small();  // 320x240
      ASSERT_EQ(cameras_[i]->SetParam(&p), S_OK);
      ASSERT_EQ(cameras_[i].As(IID_IVideoRenderManager, &previews_[i]), S_OK);
      media_.devices[i] = cameras_[i].Get();
    }
    // The production preview path (AdaptorSettingsMedia) over these two
    // cameras' preview managers.
    ports_ = std::make_unique<AdaptorSettingsMedia>(nullptr, zvadaptors::AudioDeviceAdaptor::Lookup{},
                                                    zvadaptors::VideoDeviceAdaptor::Lookup{}, [this](int64_t camera) {
                                                      IVideoRenderManager* m =
                                                          previews_[static_cast<size_t>(camera) % 2].Get();
                                                      return zvadaptors::VideoRenderManagerAdaptor::initWithLookup(
                                                          [m] { return m; }, true, 0, loop_.GetHandle());
                                                    });
    media_.addPreview = [this](int64_t camera, void* parent) { return ports_->AddPreviewRender(camera, parent); };
    media_.removePreview = [this](uint64_t key) { ports_->RemovePreviewRender(key); };
    media_.cams = {"Camera 1", "Camera 2"};
    store_.room.dwVideoWidth = 1280;
    store_.room.dwVideoFrameRate = 30;
    store_.room.dwVideoBitrate = 2048;
    for (int i = 0; i < 2; ++i) {
      zvmodels::VideoParamObj p;
      p.nCapDevIndex = i;
      p.nWidth = 640;
      p.nHeigth = 480;
      p.nFrameRate = 15;
      p.nBitrate = 395676;
      p.videoModal = kModeCustom;
      p.nEncoderMode = kEncoderModeLocked;
      store_.video[i] = p;
    }
    defaults_ = std::make_unique<platform::UserDefaults>(dir_ + "/user-defaults.json");
  }
  void TearDown() override {
    system_.reset();
    window_.reset();
    ports_.reset();
    for (auto& camera : cameras_)
      if (camera) camera->StopCapture();
    bridge_.reset();
    platform::video::SetSyntheticCamera(Camera(96));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static platform::video::SyntheticCameraConfig Camera(uint8_t red) {
    platform::video::SyntheticCameraConfig c;
    c.enabled = true;
    c.red = red;
    return c;
  }
  // The local settings window, shown on its video panel.
  void OpenOnTheVideoPanel() {
    window_ = std::make_unique<DVNZVLocalSystemSetCtrl>(store_, media_, host_, clock_, *defaults_);
    window_->initLocalSystemSet();
    window_->showZVWindow();
    QTest::mouseClick(window_->controls().videoSetBtn, Qt::LeftButton);
  }
  PreviewTileView* Tile() { return system_ ? system_->controls().view_Video : window_->controls().videoView; }
  // The system settings window, shown as the meeting's menu shows it.
  void OpenTheSystemSettings() {
    LanguageChoice choice;
    choice.languages = [] { return std::map<int64_t, zvcontrols::LanguageEntry>{{1, {"Language_English", "en"}}}; };
    choice.currentCode = [] { return std::string("en"); };
    choice.setCurrentCode = [](const std::string&) {};
    choice.post = [] {};
    choice.text = [](const std::string& key) { return key; };
    system_ = std::make_unique<DVNZVWndSystemSetCtrl>(store_, media_, host_, *defaults_, std::move(choice));
    system_->showZVWindow();
  }
  QImage Grab() {
    Tile()->repaint();
    return Tile()->grab().toImage();
  }
  // Waits for pictures of `picture` size with the background's red level
  // `red` on the tile, then for the bar to move.
  ::testing::AssertionResult ShowsMovingPictures(QSize picture, int red) {
    const bool shown = qt_test::SpinUntil([&] { return PatternMismatches(Grab(), picture, red) == 0; }, 10s);
    if (!shown)
      return ::testing::AssertionFailure() << PatternMismatches(Grab(), picture, red) << " probes off the pattern";
    const int before = BarPosition(Grab());
    const bool moved = qt_test::SpinUntil(
        [&] {
          const int now = BarPosition(Grab());
          return now >= 0 && now != before;
        },
        5s);
    if (!moved) return ::testing::AssertionFailure() << "the bar stays at " << before;
    return ::testing::AssertionSuccess();
  }
  bool Capturing(size_t camera) {
    return static_cast<av_device::CVideoDevice*>(cameras_[camera].Get())->Capturing();
  }

  platform::MainRunLoop loop_;
  std::unique_ptr<platform::ui::MainLoopBridge> bridge_;
  std::array<FRAMEWORKSDK::ComPtr<IVideoDevice>, 2> cameras_;
  std::array<FRAMEWORKSDK::ComPtr<IVideoRenderManager>, 2> previews_;
  std::string dir_ = MakeFolder();
  settings_test::Journal journal_;
  settings_test::FakeStore store_{journal_};
  CameraMedia media_{journal_};
  settings_test::FakeHost host_{journal_};
  controls_test::FakeClock clock_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<AdaptorSettingsMedia> ports_;
  std::unique_ptr<DVNZVLocalSystemSetCtrl> window_;
  std::unique_ptr<DVNZVWndSystemSetCtrl> system_;
};

TEST_F(PreviewVideo, ThePreviewShowsTheCameraAndTheCaptureStopsWhenTheWindowCloses) {
  struct Way {
    const char* name;
    std::function<void(DVNZVLocalSystemSetCtrl&)> close;
  };
  const Way ways[] = {
      {"Cancel", [](DVNZVLocalSystemSetCtrl& w) { QTest::mouseClick(w.controls().cancelBtn, Qt::LeftButton); }},
      {"Confirm", [](DVNZVLocalSystemSetCtrl& w) { QTest::mouseClick(w.controls().confirmBtn, Qt::LeftButton); }},
      {"title-bar close", [](DVNZVLocalSystemSetCtrl& w) { w.window()->close(); }},
      {"Escape", [](DVNZVLocalSystemSetCtrl& w) { QTest::keyClick(w.window(), Qt::Key_Escape); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    OpenOnTheVideoPanel();
    EXPECT_TRUE(ShowsMovingPictures({320, 240}, 96));
    EXPECT_TRUE(Capturing(0));
    const auto closing = std::chrono::steady_clock::now();
    way.close(*window_);
    // A figure for the log: the close, the camera's stop included, runs on
    // the main thread.
    std::printf("preview: closed by %s in %lld ms\n", way.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - closing)
                                           .count()));
    ASSERT_FALSE(window_->window()->isVisible());
    EXPECT_FALSE(Tile()->rendering());
    EXPECT_FALSE(Capturing(0)) << "the camera still captures for a closed window";
    window_.reset();
  }
}

TEST_F(PreviewVideo, TheSystemSettingsPreviewShowsTheCameraAndTheCaptureStopsWhenTheWindowCloses) {
  struct Way {
    const char* name;
    std::function<void(DVNZVWndSystemSetCtrl&)> close;
  };
  const Way ways[] = {
      {"Cancel", [](DVNZVWndSystemSetCtrl& w) { QTest::mouseClick(w.controls().btn_Cancel, Qt::LeftButton); }},
      {"title-bar close", [](DVNZVWndSystemSetCtrl& w) { w.window()->close(); }},
      {"the meeting's teardown", [](DVNZVWndSystemSetCtrl& w) { w.closeWindow(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    OpenTheSystemSettings();
    EXPECT_TRUE(ShowsMovingPictures({320, 240}, 96));
    EXPECT_TRUE(Capturing(0));
    way.close(*system_);
    ASSERT_FALSE(system_->window()->isVisible());
    EXPECT_FALSE(Capturing(0)) << "the camera still captures for a closed window";
    system_.reset();
  }
}

TEST_F(PreviewVideo, TheCaptureStopsWhileTheAudioPanelIsShownAndStartsAgainOnTheVideoPanel) {
  OpenOnTheVideoPanel();
  ASSERT_TRUE(ShowsMovingPictures({320, 240}, 96));
  // A figure for the log: the pictures the preview gets in two seconds of
  // a camera at 30 per second.
  const uint64_t first = Tile()->frameCount();
  qt_test::SpinUntil([] { return false; }, 2s);
  std::printf("preview: %.1f pictures a second drawn into the tile (camera at 30)\n",
              static_cast<double>(Tile()->frameCount() - first) / 2.0);
  QTest::mouseClick(window_->controls().audioSetBtn, Qt::LeftButton);
  EXPECT_FALSE(Capturing(0));
  QTest::mouseClick(window_->controls().videoSetBtn, Qt::LeftButton);
  EXPECT_TRUE(Capturing(0));
  EXPECT_TRUE(ShowsMovingPictures({320, 240}, 96));
}

TEST_F(PreviewVideo, AnotherCameraAndAnotherSizeShowInThePreview) {
  OpenOnTheVideoPanel();
  ASSERT_TRUE(ShowsMovingPictures({320, 240}, 96));
  const int left43 = PictureLeft(Grab());
  EXPECT_NEAR(left43, PictureRect(Tile()->size(), {320, 240}).left(), 2);

  // The second camera opens after the first one closed: its pictures carry
  // another red, so the tile shows which camera it draws.
  platform::video::SetSyntheticCamera(Camera(200));
  const auto& c = window_->controls();
  c.cameraPopBtn->setCurrentIndex(1);
  emit c.cameraPopBtn->activated(1);
  EXPECT_FALSE(Capturing(0));
  EXPECT_TRUE(Capturing(1));
  EXPECT_TRUE(ShowsMovingPictures({320, 240}, 200));

  // 352x288 applied: the camera sends pictures of the new shape, and the
  // tile fits them (narrower than 4:3, so the picture starts further in).
  int row = -1;
  for (int i = 0; i < c.resolutionPopBtn->count(); ++i)
    if (c.resolutionPopBtn->itemText(i) == "352*288") row = i;
  ASSERT_GE(row, 0);
  c.resolutionPopBtn->setCurrentIndex(row);
  emit c.resolutionPopBtn->activated(row);
  QTest::mouseClick(c.applyBtn, Qt::LeftButton);
  ASSERT_FALSE(media_.appliedVideo.empty());
  EXPECT_EQ(media_.appliedVideo.back().nWidth, 352);
  const double wanted = PictureRect(Tile()->size(), {352, 288}).left();
  EXPECT_TRUE(qt_test::SpinUntil([&] { return std::abs(PictureLeft(Grab()) - wanted) <= 2; }, 10s))
      << "the picture starts at " << PictureLeft(Grab()) << ", want " << wanted;
  EXPECT_TRUE(ShowsMovingPictures({352, 288}, 200));
}

}  // namespace
}  // namespace zvsettings
