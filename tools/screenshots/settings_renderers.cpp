/*
 * Each builder here makes in-memory surroundings, constructs a real settings controller on them,
 * and drives it by direct calls into the state to be pictured. The controller then moves into a
 * SettingsFrame, which carries controller and surroundings together and is handed on inside the
 * Shot. The preview and the sound warning need extra steps: one waits for a drawn picture, the
 * other detaches a dialog. SettingsRenderers pairs each builder with three languages and keeps the
 * names the renderers point at.
 */
#include "tools/screenshots/settings_renderers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/settings/local_system_set_window.h"
#include "app/ui/settings/remote_system_set_window.h"
#include "app/ui/settings/system_set_window.h"
#include "app/ui/settings/tests/settings_fakes.h"
#include "app/ui/settings/video_tables.h"
#include "platform/ui/parent_view.h"
#include "platform/ui/qt_timers.h"
#include "platform/video/camera.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {
namespace {

using namespace zvsettings;

// The stored settings and devices a settings window stands on, in memory:
// two microphones and speakers (one with a long name), two cameras.
struct Surroundings {
  // The stored settings are the same with and without devices; only the media lists differ, so the
  // no-device pictures still have a chosen microphone index and two cameras' parameters behind
  // them.
  explicit Surroundings(bool devices) : path(DefaultsPath()), defaults(path) {
    store.room.dwVideoWidth = 1280;
    store.room.dwVideoFrameRate = 30;
    store.room.dwVideoBitrate = 2048;
    store.audio.nEncoderID = kCodec24k;
    store.audio.nAEC = store.audio.nANS = store.audio.nAGC = 1;
    store.audio.nCapDevIndex = 1;
    for (int i = 0; i < 2; ++i) {
      zvmodels::VideoParamObj p;
      p.nCapDevIndex = i;
      p.nWidth = 640;
      p.nHeigth = 480;
      p.nFrameRate = 15;
      p.nBitrate = 395676;
      p.videoModal = kModeCustom;
      p.nEncoderMode = kEncoderModeLocked;
      store.video[i] = p;
    }
    if (devices) {
      media.caps = {"Built-in Audio Analog Stereo", "USB Headset Microphone (Logitech H390 with a rather long name)"};
      media.plays = {"Built-in Audio Analog Stereo", "HDMI / DisplayPort 2 Output"};
      media.cams = {"Integrated Camera", "USB Camera C920"};
    }
  }
  // QFile::remove merely returns false if the file was never written, so no check is needed.
  ~Surroundings() { QFile::remove(QString::fromStdString(path)); }
  // A file of this window's own for "LastCameraIndex", removed with it.
  static std::string DefaultsPath() {
    // The process id keeps parallel runs apart and the counter keeps windows of one run apart:
    // process 4242 gets "zorvex-shots-4242-1.json", then "zorvex-shots-4242-2.json".
    static int n = 0;
    return QDir::tempPath().toStdString() + "/zorvex-shots-" + std::to_string(QCoreApplication::applicationPid()) +
           "-" + std::to_string(++n) + ".json";
  }
  // Members are initialised in the order declared here, whatever the constructor's list says: path
  // must stay above defaults, which is opened on it, and journal above the four fakes that are
  // constructed with it.
  std::string path;
  settings_test::Journal journal;
  settings_test::FakeStore store{journal};
  settings_test::FakeMedia media{journal};
  settings_test::FakeHost host{journal};
  settings_test::FakeCommands commands{journal};
  platform::ui::QtTimers timers;
  platform::UserDefaults defaults;
};

// A top-level window holding a settings window's content; deletes the
// controller (and with it the content) before the surroundings.
class SettingsFrame : public QWidget {
 public:
  explicit SettingsFrame(std::unique_ptr<Surroundings> s) : s_(std::move(s)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // Both resets run before QWidget's own destructor deletes the remaining children, so content
  // deleted with the controller has already left the frame and is not deleted twice.
  ~SettingsFrame() override {
    ctrl_.reset();
    s_.reset();
  }
  Surroundings& s() { return *s_; }
  // Takes over the controller. The title is copied once, so a later change of the content's title
  // does not reach the frame.
  void hold(std::unique_ptr<zvcontrols::ZVWindowController> ctrl) {
    ctrl_ = std::move(ctrl);
    QWidget* content = ctrl_->window();
    setWindowTitle(content->windowTitle());
    // Clearing the window flags lets the content sit in the layout instead of standing as its own
    // window. Qt hides a widget whose flags change this way, hence the show() afterwards.
    content->setWindowFlags(Qt::Widget);
    layout()->addWidget(content);
    content->show();
  }

 private:
  std::unique_ptr<Surroundings> s_;
  std::unique_ptr<zvcontrols::ZVWindowController> ctrl_;
};

// `mode` counts only when `videoPanel` is true; the audio builders pass 0, which is never read.
Shot Local(bool devices, int mode, bool videoPanel) {
  auto frame = std::make_unique<SettingsFrame>(std::make_unique<Surroundings>(devices));
  Surroundings& s = frame->s();
  auto local = std::make_unique<DVNZVLocalSystemSetCtrl>(s.store, s.media, s.host, s.timers, s.defaults);
  local->languageChanged();
  local->initLocalSystemSet();
  if (videoPanel) {
    local->onVideoSetBtn();
    local->video().onVideoModeBtn(mode);
  }
  // The controller is about to move into the frame; this pointer stays good because the frame
  // keeps the same object alive.
  DVNZVLocalSystemSetCtrl* raw = local.get();
  frame->hold(std::move(local));
  frame->setWindowTitle(raw->window()->windowTitle());
  frame->setFixedSize(640, 480);
  return Shot{std::move(frame), nullptr, nullptr, nullptr};
}

// The video panel with its preview showing the camera's picture: the
// preview render draws one picture of the synthetic camera into the tile
// (at 640x480, so the 16:9 tile shows it with dark bands at its sides).
Shot LocalVideoPreview() {
  Shot shot = Local(true, kModeCustom, true);
  // The cast is unchecked: it holds only as long as Local puts a SettingsFrame in the shot. The
  // hook below is set after Local has returned, so a preview requested during Local would not
  // reach it.
  auto* frame = static_cast<SettingsFrame*>(shot.window.get());
  frame->s().media.addPreview = [](int64_t, void* parent) -> uint64_t {
    platform::ui::ParentView* view = platform::ui::ParentView::FromHandle(parent);
    if (view == nullptr || view->memory() == nullptr) return 0;
    constexpr int kW = 640, kH = 480;
    std::vector<uint8_t> bgra(kW * kH * 4);
    platform::video::DrawSyntheticPicture(bgra.data(), kW, kH, kW * 4, 40);
    // The target's bytes are alpha, red, green, blue.
    std::vector<uint8_t> argb(bgra.size());
    // Reorders each pixel and makes it opaque, ignoring the source's fourth byte: blue 10, green
    // 20, red 30 becomes 255, 30, 20, 10.
    for (size_t i = 0; i < bgra.size(); i += 4) {
      argb[i] = 255;
      argb[i + 1] = bgra[i + 2];
      argb[i + 2] = bgra[i + 1];
      argb[i + 3] = bgra[i];
    }
    view->memory()->Draw(argb.data(), argb.size(), kW, kH);
    return 1;
  };
  PreviewTileView* tile = frame->findChild<PreviewTileView*>();
  // Keeps `drawn` between calls, with the default time point meaning "no picture seen yet". If the
  // first call to find a picture comes at 1000 ms, it stamps that time and returns false; a call
  // at 1200 ms is still false, one at 1301 ms is true.
  shot.ready = [tile, drawn = std::chrono::steady_clock::time_point()]() mutable {
    // Without a tile the shot never becomes ready.
    if (tile == nullptr || tile->frameCount() == 0) return false;
    // The picture reaches the tile through the main run loop: a moment to
    // paint it.
    if (drawn == std::chrono::steady_clock::time_point()) drawn = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - drawn > std::chrono::milliseconds(300);
  };
  return shot;
}

Shot LocalAudio() { return Local(true, 0, false); }
Shot LocalAudioNoDevices() { return Local(false, 0, false); }
Shot LocalVideoCustom() { return Local(true, kModeCustom, true); }
Shot LocalVideoFluency() { return Local(true, kModeFluency, true); }
Shot LocalVideoClarity() { return Local(true, kModeClarity, true); }
Shot LocalVideoBalanced() { return Local(true, kModeBalanced, true); }
Shot LocalVideoNoCamera() { return Local(false, kModeCustom, true); }

Shot System() {
  auto frame = std::make_unique<SettingsFrame>(std::make_unique<Surroundings>(true));
  Surroundings& s = frame->s();
  LanguageChoice languages;
  // These callbacks ask the string table at each call, so they follow the language current at that
  // moment.
  languages.languages = [] { return zvcontrols::ZVCommonString::instance().languageDictionary(); };
  languages.currentCode = [] { return zvcontrols::ZVCommonString::instance().currentLanguage(); };
  // Hands back the text it is given, unchanged.
  languages.text = [](const std::string& t) { return t; };
  auto sys = std::make_unique<DVNZVWndSystemSetCtrl>(s.store, s.media, s.host, s.defaults, languages);
  sys->onBeforShowWindow();
  sys->languageChanged();
  sys->onAfterShowWindow();
  frame->hold(std::move(sys));
  frame->setFixedSize(480, 560);
  return Shot{std::move(frame), nullptr, nullptr, nullptr};
}

// The system settings' warning when the desktop's sound settings cannot
// be opened (Sound Settings pressed on a desktop without them).
Shot SystemWarning() {
  // Must exist before onSoundSet() opens the box, and lasts until the function returns.
  DialogsOffScreen off_screen;
  // Shared rather than unique, because the frame is passed along with the dialog found inside it.
  auto frame = std::make_shared<SettingsFrame>(std::make_unique<Surroundings>(true));
  Surroundings& s = frame->s();
  s.host.soundSettings = false;
  LanguageChoice languages;
  languages.languages = [] { return zvcontrols::ZVCommonString::instance().languageDictionary(); };
  languages.currentCode = [] { return zvcontrols::ZVCommonString::instance().currentLanguage(); };
  languages.text = [](const std::string& t) { return t; };
  auto sys = std::make_unique<DVNZVWndSystemSetCtrl>(s.store, s.media, s.host, s.defaults, languages);
  sys->onBeforShowWindow();
  sys->languageChanged();
  sys->onAfterShowWindow();
  DVNZVWndSystemSetCtrl* shown = sys.get();
  frame->hold(std::move(sys));
  // Pressed only once the content is in the frame, since the search below looks through the
  // frame's descendants.
  shown->onSoundSet();
  return DetachedDialog(frame->findChild<QMessageBox*>(), frame);
}

Shot Remote(bool videoPanel) {
  auto frame = std::make_unique<SettingsFrame>(std::make_unique<Surroundings>(true));
  Surroundings& s = frame->s();
  s.store.room.bEnableMultiVideo = 1;
  auto remote = std::make_unique<DVNZVRemoteSystemSetCtrl>(s.commands, s.store, s.media, s.host);
  remote->languageChanged();
  // The same id as in both answers below, which are given straight to the controller as if the
  // participant had replied.
  remote->setDwDstUserID(42);
  zvmodels::RemoteAudioParamObj audio;
  audio.lsCapDevice = {"Bob's headset microphone", "Built-in Microphone"};
  audio.lsPlayDevice = {"Bob's headset", "Built-in Speakers"};
  audio.param.nEncoderID = kCodec32k;
  audio.param.nCapVolume = 70;
  audio.param.nPlayVolume = 55;
  audio.param.nAEC = audio.param.nANS = 1;
  remote->OnAudioParamRep(42, 7, audio);
  zvmodels::RemoteVideoParamObj video;
  video.nMaxVideoWidth = 1920;
  video.nMaxFrameRate = 30;
  video.nMaxBitrate = 2048;
  for (int i = 0; i < 2; ++i) {
    zvmodels::RemoteVideoParamItemObj item;
    item.szCapDevice = i == 0 ? "FaceTime HD Camera" : "USB Camera C920";
    item.lsInput = {"Composite", "S-Video"};
    item.param.nWidth = 1280;
    item.param.nHeigth = 720;
    item.param.nFrameRate = 25;
    item.param.nBitrate = 1318900;
    item.param.nEncoderID = 3;
    item.param.videoModal = kModeCustom;
    item.param.nEncoderMode = kEncoderModeLocked;
    // Only the first camera is marked as default.
    item.param.bDefCamera = i == 0;
    item.param.bDenoise = 1;
    video.lsVideoParam.push_back(item);
  }
  remote->OnVideoParamRep(42, 7, video);
  // Switches panels after both answers are in, so the video panel has its two cameras to show.
  if (videoPanel) remote->onVideoSetBtn();
  frame->hold(std::move(remote));
  frame->setFixedSize(640, 620);
  return Shot{std::move(frame), nullptr, nullptr, nullptr};
}

Shot RemoteAudio() { return Remote(false); }
Shot RemoteVideo() { return Remote(true); }

}  // namespace

std::vector<Renderer> SettingsRenderers() {
  struct Window {
    const char* name;
    Shot (*build)();
  };
  static const Window kWindows[] = {
      {"settings_local_audio", LocalAudio},
      {"settings_local_audio_no_devices", LocalAudioNoDevices},
      {"settings_local_video_custom", LocalVideoCustom},
      {"settings_local_video_fluency", LocalVideoFluency},
      {"settings_local_video_clarity", LocalVideoClarity},
      {"settings_local_video_balanced", LocalVideoBalanced},
      {"settings_local_video_no_camera", LocalVideoNoCamera},
      {"settings_local_video_preview", LocalVideoPreview},
      {"settings_system", System},
      {"settings_system_warning", SystemWarning},
      {"settings_remote_audio", RemoteAudio},
      {"settings_remote_video", RemoteVideo},
  };
  // Runs parallel to kCodes: the same index must mean the same language in both.
  static const std::string kSuffixes[] = {"", "_zh-Hans", "_zh-Hant"};
  static const char* kCodes[] = {"en", "zh-Hans", "zh-Hant"};
  static std::vector<std::string> names;
  // Renderers hold pointers into these strings, so a further call makes the names from an earlier
  // result invalid.
  names.clear();
  for (const Window& window : kWindows) {
    // All names are stored before any pointer is taken, because a growing vector moves its strings
    // and would leave earlier c_str() pointers dangling.
    for (int i = 0; i < 3; ++i) names.push_back(window.name + kSuffixes[i]);
  }
  std::vector<Renderer> renderers;
  size_t n = 0;
  for (const Window& window : kWindows) {
    // Must loop in the same order as the filling pass, as `n` simply counts along:
    // "settings_system", ninth in the table, takes names 24 to 26.
    for (int i = 0; i < 3; ++i) renderers.push_back({names[n++].c_str(), InLanguage(kCodes[i], window.build)});
  }
  return renderers;
}

}  // namespace screenshots
