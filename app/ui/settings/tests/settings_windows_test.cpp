// The three settings windows on Qt's offscreen platform, over the fakes:
// their controls drive the rules, Return and Escape do what the bottom
// buttons do, and a language saved in the system settings re-texts every
// open settings window at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/settings/autostart.h"
#include "app/ui/settings/desktop_services.h"
#include "app/ui/settings/local_system_set_window.h"
#include "app/ui/settings/remote_system_set_window.h"
#include "app/ui/settings/system_set_window.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "app/ui/settings/video_tables.h"
#include "platform/main_run_loop.h"

namespace zvsettings {
namespace {

using settings_test::SettingsFixture;

class SettingsWindows : public SettingsFixture {
 protected:
  SettingsWindows() {
    controls_test::StartOffscreenQt();
    store_.video[0] = Stored(0, 640, 480, kModeCustom, 395676);
    store_.video[1] = Stored(1, 352, 288, kModeCustom, 200000);
  }
  // The language is the process's: a test that switched it and stopped
  // early leaves the next test in English all the same.
  ~SettingsWindows() override { zvcontrols::ZVCommonString::instance().onLanguage("en"); }
  LanguageChoice Languages() {
    LanguageChoice choice;
    choice.languages = [] { return zvcontrols::ZVCommonString::instance().languageDictionary(); };
    choice.currentCode = [this] { return code_; };
    choice.setCurrentCode = [this](const std::string& c) { code_ = c; };
    choice.post = [] { platform::NotificationHub::Default().Post("AppLanguageChanged"); };
    choice.text = [](const std::string& t) { return t; };
    return choice;
  }
  std::string code_ = "en";
  settings_test::FakeCommands commands_{journal_};
};

TEST_F(SettingsWindows, TheCategoryButtonShowsNoIconUntilATypeAndColoursItsCaption) {
  ZVSystemSetButton button("Audio", SettingsTabIcon("settings_tab_audio"), SettingsTabIcon("settings_tab_audio_sel"));
  button.resize(150, 44);
  // Built without a look: no icon yet.
  EXPECT_TRUE(button.iconImgV()->pixmap().isNull());
  button.setType(1);
  EXPECT_FALSE(button.iconImgV()->pixmap().isNull());
  EXPECT_EQ(button.textField()->palette().color(QPalette::WindowText).rgb(), QColor(0x23, 0x91, 0xE5).rgb());
  // The icon is drawn in the caption's colour.
  const QImage selected = button.iconImgV()->pixmap().toImage();
  bool blue = false;
  for (int y = 0; y < selected.height() && !blue; ++y) {
    for (int x = 0; x < selected.width() && !blue; ++x) {
      blue = qAlpha(selected.pixel(x, y)) > 200 && controls_test::Near(selected.pixel(x, y), 0x23, 0x91, 0xE5, 12);
    }
  }
  EXPECT_TRUE(blue);
  // The caption is drawn in that colour too, not in the button's text colour.
  const QImage caption = button.grab().toImage();
  int bluePixels = 0;
  for (int y = 0; y < caption.height(); ++y) {
    for (int x = button.textField()->x(); x < caption.width(); ++x) {
      if (controls_test::Near(caption.pixel(x, y), 0x23, 0x91, 0xE5, 24)) ++bluePixels;
    }
  }
  EXPECT_GT(bluePixels, 10);
  button.setType(0);
  EXPECT_EQ(button.textField()->palette().color(QPalette::WindowText).rgb(), QColor(0x3A, 0x45, 0x54).rgb());
  button.setType(2);
  EXPECT_EQ(button.type(), 2u);
  EXPECT_EQ(button.textField()->palette().color(QPalette::WindowText).rgb(), QColor(0x3A, 0x45, 0x54).rgb());
}

TEST_F(SettingsWindows, LocalWindowListsDevicesAndApplyStoresTheChosenMicrophone) {
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  const auto& c = local.controls();
  ASSERT_EQ(c.microPopBtn->count(), 2);
  EXPECT_EQ(c.microPopBtn->itemText(1), "Mic B");
  EXPECT_EQ(c.microPopBtn->currentIndex(), 0);
  c.microPopBtn->setCurrentIndex(1);
  emit c.microPopBtn->activated(1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 0);  // not before Apply
  // Return presses Apply, the default button.
  QTest::keyClick(local.window(), Qt::Key_Return);
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
  EXPECT_TRUE(local.window()->isVisible());
  // Escape is Cancel: the window closes and the tried camera stays bound.
  QTest::keyClick(local.window(), Qt::Key_Escape);
  EXPECT_FALSE(local.window()->isVisible());
}

TEST_F(SettingsWindows, ApplyIsEnabledOnlyWhileAnEditIsNotInForce) {
  using Controls = DVNZVLocalSystemSetCtrl::Controls;
  struct Case {
    const char* edit;
    std::function<void(const Controls&)> make;
    std::function<void(const Controls&)> takeBack;
  };
  auto choose = [](QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  };
  const Case cases[] = {
      {"microphone", [&](const Controls& c) { choose(c.microPopBtn, 1); },
       [&](const Controls& c) { choose(c.microPopBtn, 0); }},
      {"noise switch", [](const Controls& c) { c.switches[3]->click(); },
       [](const Controls& c) { c.switches[3]->click(); }},
      {"codec", [&](const Controls& c) { choose(c.AudioCodePopBtn, 1); },
       [&](const Controls& c) { choose(c.AudioCodePopBtn, 0); }},
      {"camera", [&](const Controls& c) { choose(c.cameraPopBtn, 1); },
       [&](const Controls& c) { choose(c.cameraPopBtn, 0); }},
      {"bit-rate lock", [](const Controls& c) { c.encoderModeBtn->click(); },
       [](const Controls& c) { c.encoderModeBtn->click(); }},
  };
  // Stored as Apply stores them: a codec of the menu, the lock as the bit
  // rate sets it.
  store_.audio.nEncoderID = kCodec24k;
  ApplyBitrateLock(&store_.video[0]);
  ApplyBitrateLock(&store_.video[1]);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edit);
    DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
    local.initLocalSystemSet();
    local.showZVWindow();
    const Controls& c = local.controls();
    EXPECT_FALSE(c.applyBtn->isEnabled()) << "nothing edited yet";
    k.make(c);
    EXPECT_TRUE(c.applyBtn->isEnabled());
    k.takeBack(c);
    EXPECT_FALSE(c.applyBtn->isEnabled()) << "the edit taken back";
    k.make(c);
    ASSERT_TRUE(c.applyBtn->isEnabled());
    QTest::mouseClick(c.applyBtn, Qt::LeftButton);
    EXPECT_FALSE(c.applyBtn->isEnabled()) << "applied";
    // The applied state is the new one: taking the edit back is an edit.
    k.takeBack(c);
    EXPECT_TRUE(c.applyBtn->isEnabled()) << "back to the old state after Apply";
    QTest::mouseClick(c.applyBtn, Qt::LeftButton);
  }
  // Opened again over what was applied: nothing to apply.
  DVNZVLocalSystemSetCtrl again(store_, media_, host_, clock_, *defaults_);
  again.initLocalSystemSet();
  again.showZVWindow();
  EXPECT_FALSE(again.controls().applyBtn->isEnabled());
}

TEST_F(SettingsWindows, LocalWindowTabsAndTheVideoPanelFollowTheModel) {
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  const auto& c = local.controls();
  EXPECT_TRUE(local.audioPanelShown());
  QTest::mouseClick(c.videoSetBtn, Qt::LeftButton);
  EXPECT_FALSE(local.audioPanelShown());
  EXPECT_EQ(c.videoSetBtn->type(), 1u);
  EXPECT_EQ(c.audioSetBtn->type(), 0u);
  // Opens in custom mode: sliders shown.
  EXPECT_TRUE(c.modeBtns[kModeCustom]->isChecked());
  EXPECT_TRUE(c.customModeView->isVisibleTo(local.window()));
  EXPECT_EQ(c.resolutionPopBtn->currentText(), "640*480");
  QTest::mouseClick(c.modeBtns[kModeFluency], Qt::LeftButton);
  EXPECT_TRUE(c.modeBtns[kModeFluency]->isChecked());
  EXPECT_FALSE(c.modeBtns[kModeCustom]->isChecked());
  EXPECT_FALSE(c.customModeView->isVisibleTo(local.window()));
  EXPECT_EQ(local.video().videoParam().nBitrate, 658900);
  // The preview runs on the shown camera.
  EXPECT_TRUE(c.videoView->running());
  EXPECT_EQ(c.videoView->mediaID(), 0);
  // Confirm applies and lets the preview go.
  QTest::mouseClick(c.confirmBtn, Qt::LeftButton);
  ASSERT_FALSE(media_.appliedVideo.empty());
  EXPECT_EQ(media_.appliedVideo.back().nFrameRate, 25);
  EXPECT_EQ(c.videoView->mediaID(), -1);
  EXPECT_FALSE(local.window()->isVisible());
}

TEST_F(SettingsWindows, FrameSliderMovesTheBitRateLabelAndTheLock) {
  store_.video[0] = Stored(0, 352, 288, kModeCustom, 100000);
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  const auto& c = local.controls();
  EXPECT_FALSE(c.encoderModeBtn->isChecked());
  c.frameSlider->setValue(25);
  EXPECT_EQ(c.bitRateLab->text(), "327kbps");
  EXPECT_EQ(c.frameLab->text(), "25fps");
  EXPECT_TRUE(c.encoderModeBtn->isChecked());
}

TEST_F(SettingsWindows, AnAudioOnlyRoomHasNoVideoTab) {
  host_.product = kProductAudioOnly;
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  EXPECT_FALSE(local.controls().videoSetBtn->isVisible());
  DVNZVRemoteSystemSetCtrl remote(commands_, store_, media_, host_);
  remote.showZVWindow();
  remote.setDwDstUserID(42);
  EXPECT_FALSE(remote.controls().videoSetBtn->isVisible());
}

TEST_F(SettingsWindows, TheTitleBarCloseOfTheSystemWindowRevertsATriedCamera) {
  DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
  sys.showZVWindow();
  const auto& c = sys.controls();
  ASSERT_EQ(c.popBtn_Camera->count(), 2);
  emit c.popBtn_Camera->activated(1);
  EXPECT_EQ(host_.wallTile.media, 1);
  sys.window()->close();  // the title bar's close
  EXPECT_EQ(host_.wallTile.media, 0);
  EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, 0), 0);
}

// Sound settings on a desktop without a sound settings program: the
// window's own sheet says so, with the program's warning sign, and its OK
// ends it; the window stays open.
TEST_F(SettingsWindows, SoundSettingsWithoutAProgramWarnInASheetOfTheWindow) {
  host_.soundSettings = false;
  DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
  sys.showZVWindow();
  sys.controls().btn_Sound->click();
  QMessageBox* box = sys.window()->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(controls_test::SpinUntil([&] { return box->isVisible(); }));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->informativeText(),
            zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("systemSetWnd_msg_NoSoundSettings")));
  const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
  EXPECT_EQ(box->iconPixmap().toImage(), zvcontrols::DrawnWarningIcon(side, box->devicePixelRatioF()).toImage());
  QPointer<QMessageBox> shown(box);
  box->defaultButton()->click();
  controls_test::SpinPending();
  EXPECT_TRUE(shown.isNull()) << "the sheet was left behind";
  EXPECT_TRUE(sys.window()->isVisible());
}

TEST_F(SettingsWindows, RemoteWindowShowsTheAnswerAndApplySendsIt) {
  DVNZVRemoteSystemSetCtrl remote(commands_, store_, media_, host_);
  remote.showZVWindow();
  remote.setDwDstUserID(42);
  zvmodels::RemoteAudioParamObj audio;
  audio.lsCapDevice = {"Bob mic", std::string(300, 'm')};
  audio.lsPlayDevice = {"Bob speaker"};
  audio.param.nCapDevIndex = 1;
  audio.param.nCapVolume = 70;
  remote.OnAudioParamRep(42, 7, audio);
  const auto& c = remote.controls();
  EXPECT_EQ(c.microPopBtn->currentIndex(), 1);
  EXPECT_EQ(c.microSlider->value(), 70);
  c.microSlider->setValue(30);
  QTest::mouseClick(c.applyBtn, Qt::LeftButton);
  ASSERT_EQ(commands_.audioSent.size(), 1u);
  EXPECT_EQ(commands_.audioSent[0].nCapVolume, 30);
  // Without a video answer the video controls stay off.
  EXPECT_FALSE(c.frameSlider->isEnabled());
  EXPECT_TRUE(commands_.videoSent.empty());
}

// The remote window: Apply has something to send only while an edit
// differs from what the participant's client answered or was last sent;
// Apply sends the shown camera alone, so another camera's edit still waits.
TEST_F(SettingsWindows, RemoteApplyIsEnabledOnlyWhileAnEditIsNotSent) {
  DVNZVRemoteSystemSetCtrl remote(commands_, store_, media_, host_);
  remote.showZVWindow();
  remote.setDwDstUserID(42);
  const auto& c = remote.controls();
  EXPECT_FALSE(c.applyBtn->isEnabled()) << "no answer yet";
  zvmodels::RemoteAudioParamObj audio;
  audio.lsCapDevice = {"Bob mic"};
  audio.lsPlayDevice = {"Bob speaker"};
  audio.param.nCapVolume = 70;
  remote.OnAudioParamRep(42, 7, audio);
  zvmodels::RemoteVideoParamObj video;
  video.nMaxVideoWidth = 1280;
  video.nMaxFrameRate = 30;
  video.nMaxBitrate = 2048;
  for (int i = 0; i < 2; ++i) {
    zvmodels::RemoteVideoParamItemObj item;
    item.szCapDevice = "Bob camera " + std::to_string(i);
    item.param = Stored(i, 640, 480, kModeCustom, 395676);
    video.lsVideoParam.push_back(item);
  }
  remote.OnVideoParamRep(42, 7, video);
  EXPECT_FALSE(c.applyBtn->isEnabled()) << "the answers as they came";
  c.microSlider->setValue(30);
  EXPECT_TRUE(c.applyBtn->isEnabled());
  c.microSlider->setValue(70);
  EXPECT_FALSE(c.applyBtn->isEnabled()) << "the edit taken back";
  c.denoiseBtn->click();
  ASSERT_TRUE(c.applyBtn->isEnabled());
  QTest::mouseClick(c.applyBtn, Qt::LeftButton);
  ASSERT_EQ(commands_.videoSent.size(), 1u);
  EXPECT_FALSE(c.applyBtn->isEnabled()) << "sent";
  // Choosing another camera is no edit; an edit of it waits for its Apply
  // even while the first camera shows again.
  c.cameraPopBtn->setCurrentIndex(1);
  emit c.cameraPopBtn->activated(1);
  EXPECT_FALSE(c.applyBtn->isEnabled());
  c.vslipBtn->click();
  EXPECT_TRUE(c.applyBtn->isEnabled());
  c.cameraPopBtn->setCurrentIndex(0);
  emit c.cameraPopBtn->activated(0);
  EXPECT_TRUE(c.applyBtn->isEnabled()) << "the second camera's edit is not sent";
}

// Saving another language in the system settings posts one language change;
// every open settings window shows the new texts as soon as it is delivered.
TEST_F(SettingsWindows, ALanguageSavedReTextsEveryOpenWindow) {
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  ASSERT_TRUE(hub.MakeDefault());
  zvcontrols::ShellValues values;
  values.appLanguageCode = [this] { return code_; };
  zvcontrols::SetShellValues(values);
  auto& strings = zvcontrols::ZVCommonString::instance();
  strings.followLanguageChanges(hub);
  strings.languageChanged();
  int posts = 0;
  auto counter = hub.AddObserver("AppLanguageChanged", [&](const platform::Notice&) { ++posts; });
  {
    DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
    DVNZVRemoteSystemSetCtrl remote(commands_, store_, media_, host_);
    DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
    local.initLocalSystemSet();
    local.showZVWindow();
    remote.showZVWindow();
    sys.showZVWindow();
    EXPECT_EQ(local.window()->windowTitle(), "Local Settings");
    const int chinese = sys.controls().popBtn_Lan->findData(2);
    ASSERT_GE(chinese, 0);
    EXPECT_EQ(sys.controls().popBtn_Lan->itemText(chinese), QString::fromUtf8("简体中文"));
    sys.controls().popBtn_Lan->setCurrentIndex(chinese);
    emit sys.controls().popBtn_Lan->activated(chinese);
    QTest::mouseClick(sys.controls().btn_Save, Qt::LeftButton);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (posts == 0 && std::chrono::steady_clock::now() < deadline) loop.RunOnce(std::chrono::milliseconds(20));
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(local.window()->windowTitle(), QString::fromUtf8("本地设置"));
    EXPECT_EQ(local.controls().applyBtn->text(), QString::fromUtf8("应用"));
    EXPECT_EQ(remote.window()->windowTitle(), QString::fromUtf8("远程设置"));
    EXPECT_EQ(sys.window()->windowTitle(), QString::fromUtf8("设置"));
    EXPECT_EQ(store_.sys.wLanguage, 2);
  }
  counter.Reset();
  code_ = "en";
  strings.languageChanged();
  zvcontrols::SetShellValues({});
}

// Run at login from the system settings: the box saved on writes an XDG
// autostart entry starting this very program, off removes it; all under
// the test's own XDG_CONFIG_HOME.
TEST_F(SettingsWindows, RunAtLoginWritesAndRemovesTheAutostartEntry) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  {
    DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages(), DesktopBootLauncher());
    sys.showZVWindow();
    QTest::mouseClick(sys.controls().btn_RunWithSystem, Qt::LeftButton);
    ASSERT_TRUE(sys.controls().btn_RunWithSystem->isChecked());
    QTest::mouseClick(sys.controls().btn_Save, Qt::LeftButton);
    ASSERT_TRUE(AutostartEnabled());
    QFile entry(QString::fromStdString(AutostartFilePath()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8()));
    EXPECT_EQ(store_.sys.bAutoRun, 1);
    QTest::mouseClick(sys.controls().btn_RunWithSystem, Qt::LeftButton);
    QTest::mouseClick(sys.controls().btn_Save, Qt::LeftButton);
    EXPECT_FALSE(AutostartEnabled());
    EXPECT_EQ(store_.sys.bAutoRun, 0);
  }
  if (old != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// Every key the settings windows look up is in all three tables.
// A machine without a microphone, speaker or camera: each device menu of
// both windows says there is none, in the window's language, where it
// stood blank; the words are drawn, not only set.
TEST_F(SettingsWindows, DeviceMenusWithoutADeviceSaySoInEachLanguage) {
  media_.caps.clear();
  media_.plays.clear();
  media_.cams.clear();
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
  sys.showZVWindow();
  const struct {
    QComboBox* box;
    const char* key;
  } menus[] = {{local.controls().microPopBtn, "systemSetWnd_lab_NoMicrophone"},
               {local.controls().volumePopBtn, "systemSetWnd_lab_NoSpeaker"},
               {local.controls().cameraPopBtn, "systemSetWnd_lab_NoCamera"},
               {sys.controls().popBtn_Micro, "systemSetWnd_lab_NoMicrophone"},
               {sys.controls().popBtn_Volume, "systemSetWnd_lab_NoSpeaker"},
               {sys.controls().popBtn_Camera, "systemSetWnd_lab_NoCamera"}};
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    local.languageChanged();
    sys.languageChanged();
    for (const auto& m : menus) {
      SCOPED_TRACE(m.key);
      ASSERT_EQ(m.box->count(), 0);
      const QString text = zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(m.key));
      EXPECT_NE(text, QString::fromLatin1(m.key));
      EXPECT_EQ(m.box->placeholderText(), text);
      m.box->resize(std::max(m.box->width(), 200), m.box->height());
      const QImage said = m.box->grab().toImage();
      const QString kept = m.box->placeholderText();
      m.box->setPlaceholderText(QString());
      const QImage blank = m.box->grab().toImage();
      m.box->setPlaceholderText(kept);
      EXPECT_NE(said, blank) << "the words are drawn";
    }
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  local.languageChanged();
  sys.languageChanged();
  // With devices the menus show the chosen one and no such words.
  media_.caps = {"Mic A"};
  DVNZVLocalSystemSetCtrl withMic(store_, media_, host_, clock_, *defaults_);
  withMic.initLocalSystemSet();
  EXPECT_EQ(withMic.controls().microPopBtn->placeholderText(), QString());
  EXPECT_EQ(withMic.controls().microPopBtn->currentText(), "Mic A");
}

// For the same stored settings the system settings name the microphone and
// the speaker the local settings show: a stored index, and 255 (the
// system's default) found by its name, not the first device listed.
TEST_F(SettingsWindows, SystemSettingsNameTheStoredAudioDevicesAsTheLocalSettingsDo) {
  media_.caps = {"Mic A", "Mic B", "Mic C"};
  media_.plays = {"Speaker A", "Speaker B"};
  media_.defaultCap = "Mic C";
  media_.defaultPlay = "Speaker B";
  const struct {
    int32_t cap, play;
    const char* mic;
    const char* speaker;
  } cases[] = {{1, 1, "Mic B", "Speaker B"}, {kDefaultAudioDevice, kDefaultAudioDevice, "Mic C", "Speaker B"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.mic);
    store_.audio.nCapDevIndex = t.cap;
    store_.audio.nPlayDevIndex = t.play;
    DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
    local.initLocalSystemSet();
    DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
    sys.showZVWindow();
    EXPECT_EQ(local.controls().microPopBtn->currentText(), t.mic);
    EXPECT_EQ(sys.controls().popBtn_Micro->currentText(), t.mic);
    EXPECT_EQ(local.controls().volumePopBtn->currentText(), t.speaker);
    EXPECT_EQ(sys.controls().popBtn_Volume->currentText(), t.speaker);
    sys.window()->close();
  }
}

// The system settings' three forms line their menus and the camera preview
// up in one column in every language, and the window keeps a margin on every side.
TEST_F(SettingsWindows, SystemSettingsMenusShareOneColumnInsideAMargin) {
  DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
  sys.showZVWindow();
  const auto& c = sys.controls();
  QWidget* w = sys.window();
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    sys.languageChanged();
    w->adjustSize();
    QApplication::processEvents();
    const int x = c.popBtn_Lan->mapTo(w, QPoint(0, 0)).x();
    for (QComboBox* box : {c.popBtn_Micro, c.popBtn_Volume, c.popBtn_Camera, c.popBtn_Resolution})
      EXPECT_EQ(box->mapTo(w, QPoint(0, 0)).x(), x) << box->currentText().toStdString();
    ASSERT_TRUE(c.view_Video->isVisibleTo(w));
    EXPECT_EQ(c.view_Video->mapTo(w, QPoint(0, 0)).x(), x) << "the preview on the menus' column";
    int left = w->width(), bottom = 0;
    for (QWidget* child : w->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(w) || child->parentWidget() != w) continue;
      left = std::min(left, child->x());
      bottom = std::max(bottom, child->geometry().bottom());
    }
    EXPECT_GE(left, 12) << "a left margin";
    EXPECT_LE(bottom, w->height() - 12) << "a bottom margin";
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  sys.languageChanged();
}

// In the local and the remote settings window every field of both panels
// starts on one column, in every language: the custom mode's sliders and
// lock box sit under the menus, not in a column of their own, and the audio
// and the video reset buttons are alike: at that column, as wide as their
// text.
TEST_F(SettingsWindows, BothPanelsShareOneFieldColumnAndAlikeResetButtons) {
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  DVNZVRemoteSystemSetCtrl remote(commands_, store_, media_, host_);
  remote.showZVWindow();
  remote.setDwDstUserID(42);
  zvmodels::RemoteVideoParamObj answer;
  answer.nMaxVideoWidth = 1280;
  answer.nMaxFrameRate = 30;
  answer.nMaxBitrate = 2048;
  zvmodels::RemoteVideoParamItemObj camera;
  camera.szCapDevice = "Bob camera";
  camera.param = Stored(0, 640, 480, kModeCustom, 395676);
  answer.lsVideoParam.push_back(camera);
  remote.OnVideoParamRep(42, 7, answer);
  const auto& l = local.controls();
  const auto& r = remote.controls();
  struct Window {
    const char* name;
    QWidget* window;
    ZVSystemSetButton* audioTab;
    ZVSystemSetButton* videoTab;
    std::vector<QWidget*> audioFields, videoFields;
    QPushButton* audioReset;
    QPushButton* videoReset;
  } windows[] = {
      {"local", local.window(), l.audioSetBtn, l.videoSetBtn, {l.microPopBtn, l.volumePopBtn, l.AudioCodePopBtn},
       {l.cameraPopBtn, l.resolutionPopBtn, l.modeBtns[kModeFluency], l.frameSlider, l.bitRateSlider, l.encoderModeBtn},
       l.audioResetBtn, l.videoResetBtn},
      {"remote", remote.window(), r.audioSetBtn, r.videoSetBtn,
       {r.microPopBtn, r.microSlider, r.volumePopBtn, r.volumeSlider, r.AudioCodePopBtn},
       {r.cameraPopBtn, r.resolutionPopBtn, r.encoderPopBtn, r.frameSlider, r.bitRateSlider,
        r.encoderModeBtn, r.denoiseBtn},
       r.audioResetBtn, r.videoResetBtn},
  };
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    local.languageChanged();
    remote.languageChanged();
    for (Window& win : windows) {
      SCOPED_TRACE(std::string(win.name) + " " + code);
      win.window->resize(640, 620);
      const auto x = [&](QWidget* field) { return field->mapTo(win.window, QPoint(0, 0)).x(); };
      QTest::mouseClick(win.videoTab, Qt::LeftButton);
      win.window->layout()->activate();
      QApplication::processEvents();
      const int column = x(win.videoFields.front());
      for (QWidget* field : win.videoFields) {
        ASSERT_TRUE(field->isVisibleTo(win.window)) << field->metaObject()->className();
        EXPECT_EQ(x(field), column) << field->metaObject()->className();
      }
      EXPECT_EQ(x(win.videoReset), column);
      const QRect video = win.videoReset->geometry();
      QTest::mouseClick(win.audioTab, Qt::LeftButton);
      win.window->layout()->activate();
      QApplication::processEvents();
      for (QWidget* field : win.audioFields) EXPECT_EQ(x(field), column) << field->metaObject()->className();
      EXPECT_EQ(x(win.audioReset), column);
      EXPECT_EQ(win.audioReset->size(), win.audioReset->sizeHint());
      EXPECT_EQ(video.size(), win.videoReset->sizeHint());
      EXPECT_EQ(video.height(), win.audioReset->height());
    }
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  local.languageChanged();
  remote.languageChanged();
}

// A device name longer than its menu ends in an ellipsis inside the text
// field: no letter is cut at the field's edge (a row of "W"s would reach
// it), in both windows' device menus.
TEST_F(SettingsWindows, ALongDeviceNameEndsInAnEllipsisNotACutLetter) {
  const std::string longName(120, 'W');
  media_.caps = {longName};
  DVNZVLocalSystemSetCtrl local(store_, media_, host_, clock_, *defaults_);
  local.initLocalSystemSet();
  local.showZVWindow();
  DVNZVWndSystemSetCtrl sys(store_, media_, host_, *defaults_, Languages());
  sys.showZVWindow();
  for (QComboBox* box : {local.controls().microPopBtn, sys.controls().popBtn_Micro}) {
    ASSERT_EQ(box->currentText().toStdString(), longName);
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QImage image = box->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor background = image.pixelColor(QPoint(field.right() - 1, field.top() + 1) * ratio);
    auto inked = [&](int x) {
      for (int y = field.top() + 2; y < field.bottom() - 1; ++y) {
        const QColor c = image.pixelColor(QPoint(x, y) * ratio);
        if (std::abs(c.lightness() - background.lightness()) > 80) return true;
      }
      return false;
    };
    EXPECT_FALSE(inked(field.right()) || inked(field.right() - 1)) << "a letter runs into the field's edge";
    bool drawn = false;
    for (int x = field.left(); x < field.center().x() && !drawn; ++x) drawn = inked(x);
    EXPECT_TRUE(drawn) << "the name is drawn";
  }
}

TEST_F(SettingsWindows, EveryKeyTheWindowsUseHasATextInEveryLanguage) {
  static const QRegularExpression key(QStringLiteral(R"re("((?:local|remote)?[sS]ystemp?[sS]etWnd_\w+)")re"));
  std::set<QString> keys;
  QDirIterator it(QStringLiteral(ZORVEX_SOURCE_DIR "/app/ui/settings"), {"*.cpp", "*.h"}, QDir::Files);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto m = key.globalMatch(text); m.hasNext();) keys.insert(m.next().captured(1));
  }
  ASSERT_TRUE(keys.count("localSystemSetWnd_Title") && keys.count("systemSetWnd_msg_NoSoundSettings"));
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    zvcontrols::ZVCommonString table(zvcontrols::ZVCommonString::defaultTableFolder());
    ASSERT_TRUE(table.onLanguage(code));
    for (const QString& k : keys) EXPECT_NE(table.ZVLocalizedString(k), k) << k.toStdString() << " in " << code;
  }
}

}  // namespace
}  // namespace zvsettings
