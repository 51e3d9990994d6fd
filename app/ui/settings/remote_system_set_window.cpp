/*
 * Builds the dialog and translates between its Qt controls and RemoteSettings, which holds the
 * values and decides what is sent. User actions go from the control signals to remote_'s edit
 * methods; in the other direction remote_.onChanged runs show(), which redraws all the controls
 * from remote_. Sliders and check boxes also signal when code sets them, so show() blocks their
 * signals; otherwise a redraw would come back as an edit. The controls must all exist before
 * show() or languageChanged() runs, because both use the pointers in c_ without a null test.
 */
#include "app/ui/settings/remote_system_set_window.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvsettings {

namespace {

// Entry i is the text of c_.switches[i], whose state show() reads through kAudioSwitches[i]. The
// three orders must stay the same, or a box would carry another switch's text.
constexpr const char* kRemoteSwitchKeys[5] = {"remoteSystemSetWnd_btn_AutoVolumeAdjust", "remoteSystemSetWnd_btn_AEC",
                                        "remoteSystemSetWnd_btn_AGC", "remoteSystemSetWnd_btn_ANS",
                                        "remoteSystemSetWnd_btn_VAD"};
// Indexed like labels_, not in the order of the rows: windowDidLoad() picks each label by number,
// for example labels_[4] beside microSlider in the second audio row. A key moved here moves its
// text to another row.
constexpr const char* kRemoteLabelKeys[12] = {
    "remoteSystemSetWnd_Lab_Micro",       "remoteSystemSetWnd_Lab_AudioPlayDevice", "remoteSystemSetWnd_Lab_AudioCode",
    "remoteSystemSetWnd_Lab_Volume",      "remoteSystemSetWnd_btn_MicroVolume",     "remoteSystemSetWnd_Lab_Camera",
    "remoteSystemSetWnd_Lab_Resolution",  "remoteSystemSetWnd_Lab_VideoInput",      "remoteSystemSetWnd_Lab_VideoCode",
    "remoteSystemSetWnd_Lab_FrameTitle",  "remoteSystemSetWnd_Lab_BitRateTitle",    "remoteSystemSetWnd_Lab_VideoMode"};
// The index is the mode number that the button group reports and selectedMode() returns; 3 is the
// custom mode, which customVisible() tests for.
constexpr const char* kRemoteModeKeys[4] = {"remoteSystemSetWnd_Btn_EquilibriumMode", "remoteSystemSetWnd_Btn_FluencyMode",
                                      "remoteSystemSetWnd_Btn_ClearMode", "remoteSystemSetWnd_Btn_CustomMode"};

}  // namespace

// The observer is added last because its callback is languageChanged(), which sets texts on
// controls that windowDidLoad() creates. The callback captures this, and the token is kept in a
// member alongside the state it uses.
DVNZVRemoteSystemSetCtrl::DVNZVRemoteSystemSetCtrl(RemoteSettingsCommands& commands, SettingsStore& store,
                                                   SettingsMedia& media, SettingsHost& host)
    : host_(host), dialog_(new SettingsDialog), remote_(commands, store, media, host) {
  setWindow(dialog_);
  windowDidLoad();
  // Re-texted at once when the language changes, also while open.
  language_token_ = platform::NotificationHub::Default().AddObserver(
      "AppLanguageChanged", [this](const platform::Notice&) { languageChanged(); });
}

// Creates the controls, connects them, and only then hands show() to remote_ and draws once.
// Labels, check boxes and mode buttons are created here without text; languageChanged() supplies
// it.
void DVNZVRemoteSystemSetCtrl::windowDidLoad() {
  QWidget* w = dialog_;
  w->setObjectName("DVNZVRemoteSystemSet");
  // Runs while onChanged is still empty, so nothing remote_ does here can reach show() before
  // there are controls to draw.
  remote_.windowDidLoad();
  const TabbedBody body = BuildTabbedBody(w, QString::fromUtf8("远程调节音频"), QString::fromUtf8("远程调节视频"),
                                          [this] { onAudioSetBtn(); }, [this] { onVideoSetBtn(); });
  c_.audioSetBtn = body.audioSetBtn;
  c_.videoSetBtn = body.videoSetBtn;
  panels_ = body.panels;
  for (QLabel*& label : labels_) label = new QLabel(w);

  // Audio.
  auto* audioView = new QWidget;
  auto* audioForm = new QFormLayout(audioView);
  c_.microPopBtn = WideCombo();
  c_.volumePopBtn = WideCombo();
  c_.AudioCodePopBtn = new QComboBox;
  c_.microSlider = new QSlider(Qt::Horizontal);
  c_.volumeSlider = new QSlider(Qt::Horizontal);
  c_.microSlider->setRange(0, 100);
  c_.volumeSlider->setRange(0, 100);
  audioForm->addRow(labels_[0], c_.microPopBtn);
  audioForm->addRow(labels_[4], c_.microSlider);
  audioForm->addRow(labels_[1], c_.volumePopBtn);
  audioForm->addRow(labels_[3], c_.volumeSlider);
  audioForm->addRow(labels_[2], c_.AudioCodePopBtn);
  AddAudioSwitches(w, audioForm, &c_.switches, [this](AudioSwitch which, bool on) { remote_.setSwitch(which, on); });
  c_.audioResetBtn = ResetButton();
  audioForm->addRow(QString(), c_.audioResetBtn);
  // The audio view goes in before the video view, which makes it page 0, the index that
  // audioPanelShown() tests and onAudioSetBtn() selects.
  panels_->addWidget(audioView);
  // QComboBox::activated comes only from a choice by the user, unlike currentIndexChanged, so
  // filling the list again is no edit. The row number is turned into the entry's tag, since
  // remote_'s methods take tags and not rows.
  QObject::connect(c_.microPopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onCapAudioDeviceChange(TagAt(c_.microPopBtn, i)); });
  QObject::connect(c_.volumePopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onAudioPlayDeviceChange(TagAt(c_.volumePopBtn, i)); });
  QObject::connect(c_.AudioCodePopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onAudioCodeChange(TagAt(c_.AudioCodePopBtn, i)); });
  // valueChanged follows a drag step by step, and also fires on setValue() from code, which is why
  // show() needs its signal blockers around these sliders.
  QObject::connect(c_.microSlider, &QSlider::valueChanged, w, [this](int v) { remote_.onMicroVolumeChange(v); });
  QObject::connect(c_.volumeSlider, &QSlider::valueChanged, w, [this](int v) { remote_.onVolumeChange(v); });
  QObject::connect(c_.audioResetBtn, &QPushButton::clicked, w, [this] { remote_.onAudioResetBtn(); });

  // Video.
  auto* videoView = new QWidget;
  auto* videoForm = new QFormLayout(videoView);
  c_.cameraPopBtn = WideCombo();
  c_.resolutionPopBtn = new QComboBox;
  c_.inputPopBtn = WideCombo();
  c_.encoderPopBtn = new QComboBox;
  videoForm->addRow(labels_[5], c_.cameraPopBtn);
  c_.defaultCarameBtn = new QCheckBox;
  videoForm->addRow(QString(), c_.defaultCarameBtn);
  videoForm->addRow(labels_[6], c_.resolutionPopBtn);
  videoForm->addRow(labels_[7], c_.inputPopBtn);
  videoForm->addRow(labels_[8], c_.encoderPopBtn);
  modes_ = new QGridLayout;
  // A QButtonGroup is exclusive by default, so checking one mode button releases the one checked
  // before. Each button's id is its mode number.
  auto* group = new QButtonGroup(videoView);
  for (int mode = 0; mode < 4; ++mode) {
    auto* button = new QPushButton;
    button->setCheckable(true);
    c_.modeBtns[static_cast<size_t>(mode)] = button;
    group->addButton(button, mode);
  }
  // The grid is still empty here. Once it belongs to the form, placeModeButtons() can add the
  // buttons and they get the video view as their parent.
  videoForm->addRow(labels_[11], modes_);
  const CustomModeView custom = BuildCustomModeView(labels_[9], labels_[10]);
  c_.customModeView = custom.view;
  c_.frameSlider = custom.frameSlider;
  c_.bitRateSlider = custom.bitRateSlider;
  c_.frameLab = custom.frameLab;
  c_.bitRateLab = custom.bitRateLab;
  c_.encoderModeBtn = custom.encoderModeBtn;
  videoForm->addRow(c_.customModeView);
  c_.showSystemTime = new QCheckBox;
  c_.vslipBtn = new QCheckBox;
  c_.denoiseBtn = new QCheckBox;
  videoForm->addRow(QString(), c_.showSystemTime);
  videoForm->addRow(QString(), c_.vslipBtn);
  videoForm->addRow(QString(), c_.denoiseBtn);
  c_.videoResetBtn = ResetButton();
  videoForm->addRow(QString(), c_.videoResetBtn);
  panels_->addWidget(videoView);
  QObject::connect(c_.cameraPopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onCapVideoDeviceChange(TagAt(c_.cameraPopBtn, i)); });
  QObject::connect(c_.resolutionPopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onResolutionChange(TagAt(c_.resolutionPopBtn, i)); });
  QObject::connect(c_.inputPopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onCapVideoInputChange(TagAt(c_.inputPopBtn, i)); });
  QObject::connect(c_.encoderPopBtn, &QComboBox::activated, w,
                   [this](int i) { remote_.onEncoderChange(TagAt(c_.encoderPopBtn, i)); });
  // idClicked reports clicks and not setChecked(), so a mode marked by show() does not count as
  // chosen by the user.
  QObject::connect(group, &QButtonGroup::idClicked, w, [this](int mode) { remote_.onVideoModeBtn(mode); });
  QObject::connect(c_.frameSlider, &QSlider::valueChanged, w, [this](int v) { remote_.onFrameRateChange(v); });
  QObject::connect(c_.bitRateSlider, &QSlider::valueChanged, w, [this](int v) { remote_.onVideoBitRateChange(v); });
  QObject::connect(c_.defaultCarameBtn, &QCheckBox::toggled, w, [this](bool on) { remote_.onSetDefaultCameraBtn(on); });
  QObject::connect(c_.encoderModeBtn, &QCheckBox::toggled, w, [this](bool on) { remote_.onLockVideoBitrateBtn(on); });
  QObject::connect(c_.showSystemTime, &QCheckBox::toggled, w, [this](bool on) { remote_.onShowSystemTimeBtn(on); });
  QObject::connect(c_.vslipBtn, &QCheckBox::toggled, w, [this](bool on) { remote_.onVSlipBtn(on); });
  QObject::connect(c_.denoiseBtn, &QCheckBox::toggled, w, [this](bool on) { remote_.onDenoiseBtn(on); });
  QObject::connect(c_.videoResetBtn, &QPushButton::clicked, w, [this] { remote_.onVideoResetBtn(); });

  const BottomButtons bottom = AddBottomButtons(w, body.outer, [this] { onApplyBtn(); }, [this] { onCancelBtn(); },
                                                [this] { onConfirmBtn(); });
  c_.applyBtn = bottom.apply;
  c_.applyBtn->setEnabled(false);
  c_.cancelBtn = bottom.cancel;
  c_.confirmBtn = bottom.confirm;
  dialog_->onEscape = [this] { onCancelBtn(); };
  // Set after the last control is created, because from here on a change in remote_ may redraw the
  // whole window.
  remote_.onChanged = [this] { show(); };
  // Only the first setting of the tab button: setDwDstUserID() asks for the product type again for
  // each participant chosen.
  c_.videoSetBtn->setVisible(host_.productType() != kProductAudioOnly);
  c_.audioSetBtn->setType(1);
  c_.videoSetBtn->setType(0);
  placeModeButtons();
  show();
}

// Safe to repeat, as each language change does: the buttons are taken out of the grid first, so
// the custom button can move between row 0 and row 1. On the first call none is in the grid and
// removeWidget() does nothing. Only the cells change; the mode numbers do not, so column 0 shows
// mode 1 and column 2 shows mode 0.
void DVNZVRemoteSystemSetCtrl::placeModeButtons() {
  for (QPushButton* b : c_.modeBtns) modes_->removeWidget(b);
  // Fluency, clarity and balanced in a row; the custom button after them,
  // or under fluency where the English texts are long.
  modes_->addWidget(c_.modeBtns[1], 0, 0);
  modes_->addWidget(c_.modeBtns[2], 0, 1);
  modes_->addWidget(c_.modeBtns[0], 0, 2);
  if (zvcontrols::ZVCommonString::instance().currentLanguage() == "en") {
    modes_->addWidget(c_.modeBtns[3], 1, 0);
  } else {
    modes_->addWidget(c_.modeBtns[3], 0, 3);
  }
}

// Ends with show() because some texts are composed there and not here, such as the frame rate
// followed by its translated unit.
void DVNZVRemoteSystemSetCtrl::languageChanged() {
  dialog_->setWindowTitle(Text("remoteSystemSetWnd_Title"));
  c_.audioSetBtn->textField()->setText(Text("remoteSystemSetWnd_btn_AudioSet"));
  c_.videoSetBtn->textField()->setText(Text("remoteSystemSetWnd_btn_VideoSet"));
  c_.audioSetBtn->setType(c_.audioSetBtn->type());
  c_.videoSetBtn->setType(c_.videoSetBtn->type());
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(Text(kRemoteLabelKeys[i]));
  EvenLabelColumn(labels_);
  for (size_t i = 0; i < c_.switches.size(); ++i) c_.switches[i]->setText(Text(kRemoteSwitchKeys[i]));
  for (size_t i = 0; i < c_.modeBtns.size(); ++i) c_.modeBtns[i]->setText(Text(kRemoteModeKeys[i]));
  c_.audioResetBtn->setText(Text("remoteSystemSetWnd_btn_AudioReset"));
  c_.encoderModeBtn->setText(Text("remoteSystemSetWnd_btn_EncoderMode"));
  c_.videoResetBtn->setText(Text("remoteSystemSetWnd_btn_VideoReset"));
  c_.defaultCarameBtn->setText(Text("remoteSystemSetWnd_Btn_DefaultCarame"));
  c_.showSystemTime->setText(Text("remoteSystemSetWnd_Btn_ShowSystemTime"));
  c_.vslipBtn->setText(Text("remoteSystemSetWnd_Btn_VSlip"));
  c_.denoiseBtn->setText(Text("remoteSystemSetWnd_Btn_Denoise"));
  c_.applyBtn->setText(Text("remoteSystemSetWnd_btn_Apply"));
  c_.cancelBtn->setText(Text("remoteSystemSetWnd_btn_Cancel"));
  c_.confirmBtn->setText(Text("remoteSystemSetWnd_btn_Confirm"));
  placeModeButtons();
  show();
}

// Returns to the audio tab for each participant. This also leaves the video page when its tab
// button has just been hidden, as there would then be no selected tab to see.
void DVNZVRemoteSystemSetCtrl::setDwDstUserID(uint64_t user) {
  remote_.setDwDstUserID(user);
  c_.videoSetBtn->setVisible(remote_.videoTabVisible());
  onAudioSetBtn();
}

bool DVNZVRemoteSystemSetCtrl::audioPanelShown() const { return panels_->currentIndex() == 0; }

void DVNZVRemoteSystemSetCtrl::onAudioSetBtn() { ShowSettingsTab({nullptr, c_.audioSetBtn, c_.videoSetBtn, panels_}, 0); }

void DVNZVRemoteSystemSetCtrl::onVideoSetBtn() { ShowSettingsTab({nullptr, c_.audioSetBtn, c_.videoSetBtn, panels_}, 1); }

// Calls the apply handler directly, so the disabled state of the Apply button does not hold it
// back. Applying comes before closing; Cancel and Escape close without it.
void DVNZVRemoteSystemSetCtrl::onConfirmBtn() {
  onApplyBtn();
  dialog_->closeByCode();
}

// Draws from remote_ alone and keeps no state of its own, so it can run at any time after loading,
// also in the middle of a slider drag that caused the change.
void DVNZVRemoteSystemSetCtrl::show() {
  ShowPopup(c_.microPopBtn, remote_.microphones());
  ShowPopup(c_.volumePopBtn, remote_.speakers());
  ShowPopup(c_.AudioCodePopBtn, remote_.codecs());
  ShowPopup(c_.cameraPopBtn, remote_.cameras());
  ShowPopup(c_.resolutionPopBtn, remote_.resolutions());
  ShowPopup(c_.inputPopBtn, remote_.inputs());
  ShowPopup(c_.encoderPopBtn, remote_.encoders());
  const zvmodels::RemoteAudioParamObj* audio = remote_.remoteAudioParam();
  {
    // Without blockers, the 0 shown before an audio answer arrives, or a newly arrived volume,
    // would be passed to remote_ as an edit.
    const QSignalBlocker a(c_.microSlider);
    const QSignalBlocker b(c_.volumeSlider);
    c_.microSlider->setValue(audio ? audio->param.nCapVolume : 0);
    c_.volumeSlider->setValue(audio ? audio->param.nPlayVolume : 0);
  }
  for (size_t i = 0; i < c_.switches.size(); ++i) {
    const QSignalBlocker block(c_.switches[i]);
    c_.switches[i]->setChecked(remote_.switchOn(kAudioSwitches[i]));
  }
  const bool on = remote_.videoControlsEnabled();
  const zvmodels::VideoParamObj* cam = remote_.shownCamera();
  for (QWidget* control : std::initializer_list<QWidget*>{c_.defaultCarameBtn, c_.encoderModeBtn, c_.showSystemTime,
                                                          c_.vslipBtn, c_.denoiseBtn, c_.frameSlider,
                                                          c_.bitRateSlider}) {
    control->setEnabled(on);
  }
  c_.defaultCarameBtn->setVisible(remote_.defaultCameraBoxVisible());
  for (QPushButton* button : c_.modeBtns) {
    button->setEnabled(on);
    const QSignalBlocker block(button);
    // The mode is used as an index, so it must be 0 to 3. An exclusive group ignores unchecking
    // its checked button; going from mode 0 to 2, button 0 is released when button 2 is checked
    // later in the loop.
    button->setChecked(remote_.selectedMode() && c_.modeBtns[static_cast<size_t>(*remote_.selectedMode())] == button);
  }
  // With no camera the custom sliders stay visible but disabled; with one they show only in mode
  // 3.
  c_.customModeView->setVisible(!on || remote_.customVisible());
  // These blockers last to the end of the method and so cover the maximums too, since lowering a
  // maximum can change a slider's value.
  const QSignalBlocker b1(c_.frameSlider), b2(c_.bitRateSlider), b3(c_.encoderModeBtn), b4(c_.defaultCarameBtn),
      b5(c_.showSystemTime), b6(c_.vslipBtn), b7(c_.denoiseBtn);
  // The maximums come before the values because a slider cuts a value to its range: with an old
  // maximum of 15, a value of 25 would end as 15. Before an answer arrives the maximum from
  // remote_ is 0, and 1 is used.
  c_.frameSlider->setMaximum(std::max(1, remote_.frameSliderMax()));
  c_.bitRateSlider->setMaximum(std::max(1, remote_.bitRateSliderMax()));
  c_.frameSlider->setValue(remote_.frameSliderValue());
  c_.bitRateSlider->setValue(remote_.bitRateSliderValue());
  c_.frameLab->setText(QStringLiteral("%1%2").arg(remote_.frameSliderValue()).arg(Text("remoteSystemSetWnd_Lab_Frame")));
  c_.bitRateLab->setText(QStringLiteral("%1kbps").arg(remote_.bitRateSliderValue()));
  c_.encoderModeBtn->setChecked(remote_.lockOn());
  // Without a shown camera cam is null and these four boxes are cleared; otherwise any nonzero
  // flag counts as on.
  c_.defaultCarameBtn->setChecked(cam != nullptr && cam->bDefCamera != 0);
  c_.showSystemTime->setChecked(cam != nullptr && cam->bShowSysTime != 0);
  c_.vslipBtn->setChecked(cam != nullptr && cam->bVSlip != 0);
  c_.denoiseBtn->setChecked(cam != nullptr && cam->bDenoise != 0);
  // Apply has something to send only while an edit differs from what the
  // participant's client has.
  c_.applyBtn->setEnabled(remote_.edited());
}

}  // namespace zvsettings
