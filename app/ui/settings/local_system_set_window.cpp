/*
 * Builds the local settings dialog and keeps its widgets in step with two models, audio_ and
 * video_. A user's choice goes from the widget to its model; the model's onChanged then leads to
 * showAudio() or showVideo(), which redraw the controls and decide whether Apply is enabled. Hub
 * notices about a new default device go to audio_ too, whether or not the window has been opened.
 * initLocalSystemSet() loads the stored parameters and should run before the window is shown.
 */
#include "app/ui/settings/local_system_set_window.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>

namespace zvsettings {

namespace {

// Same order as kAudioSwitches: one index picks the text here, the check box in c_.switches and
// the model's switch, so a reordering has to be made in both tables.
constexpr const char* kLocalSwitchKeys[5] = {"localSystemSetWnd_btn_AutoVolumeAdjust", "localSystemSetWnd_btn_AEC",
                                        "localSystemSetWnd_btn_AGC", "localSystemSetWnd_btn_ANS",
                                        "localSystemSetWnd_btn_VAD"};
// The position is the index into labels_: 0 to 2 stand in the audio form, 3, 4 and 7 in the video
// form, and 5 and 6 go into the custom mode view.
constexpr const char* kLocalLabelKeys[8] = {
    "localSystemSetWnd_Lab_Micro",      "localSystemSetWnd_Lab_AudioPlayDevice", "localSystemSetWnd_Lab_AudioCode",
    "localSystemSetWnd_Lab_Camera",     "localSystemSetWnd_Lab_Resolution",      "localSystemSetWnd_Lab_FrameTitle",
    "localSystemSetWnd_Lab_BitRateTitle", "localSystemSetWnd_Lab_VideoMode"};
// Mode buttons by mode value: balanced, fluency, clarity, custom.
constexpr const char* kLocalModeKeys[4] = {"localSystemSetWnd_Btn_EquilibriumMode", "localSystemSetWnd_Btn_FluencyMode",
                                      "localSystemSetWnd_Btn_ClearMode", "localSystemSetWnd_Btn_CustomMode"};

}  // namespace

// preview_ has to exist before video_, which is given a reference to it. Members are initialised
// in the order the class declares them, so preview_ must stay declared ahead of video_.
DVNZVLocalSystemSetCtrl::DVNZVLocalSystemSetCtrl(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                                                 platform::OneShotTimers& timers, platform::UserDefaults& defaults)
    : media_(media),
      host_(host),
      dialog_(new SettingsDialog),
      preview_(new PreviewTileView(&media)),
      audio_(store, media, host, timers),
      video_(store, media, host, *preview_, defaults) {
  setWindow(dialog_);
  windowDidLoad();
}

// The hub's callbacks capture this, so they are dropped before any member goes. Afterwards audio_
// cancels its timer and joins its device thread in its own destructor.
DVNZVLocalSystemSetCtrl::~DVNZVLocalSystemSetCtrl() {
  language_token_.Reset();
  removeSystemAudioListen();
}

void DVNZVLocalSystemSetCtrl::windowDidLoad() {
  QWidget* w = dialog_;
  w->setObjectName("DVNZVLocalSystemSet");
  // The tab column beside the panels.
  const TabbedBody body = BuildTabbedBody(w, QString::fromUtf8("音频设置"), QString::fromUtf8("视频设置"),
                                          [this] { onAudioSetBtn(); }, [this] { onVideoSetBtn(); });
  c_.audioSetBtn = body.audioSetBtn;
  c_.videoSetBtn = body.videoSetBtn;
  panels_ = body.panels;
  // Iterates by reference so that the new labels land in the array. They start without text, and
  // the forms below take them over.
  for (QLabel*& label : labels_) label = new QLabel(w);

  // The audio panel.
  auto* audioView = new QWidget;
  auto* audioForm = new QFormLayout(audioView);
  c_.microPopBtn = WideCombo();
  c_.volumePopBtn = WideCombo();
  c_.AudioCodePopBtn = WideCombo();
  audioForm->addRow(labels_[0], c_.microPopBtn);
  audioForm->addRow(labels_[1], c_.volumePopBtn);
  audioForm->addRow(labels_[2], c_.AudioCodePopBtn);
  AddAudioSwitches(w, audioForm, &c_.switches, [this](AudioSwitch which, bool on) { audio_.setSwitch(which, on); });
  c_.audioResetBtn = ResetButton();
  audioForm->addRow(QString(), c_.audioResetBtn);
  panels_->addWidget(audioView);
  // activated reports only a user's choice, not a change made by code, so refilling a menu does
  // not come back as an edit. The row is turned into the entry's tag because the model works on
  // tags: the second codec entry, "32k Codec", has tag 7, not 1.
  QObject::connect(c_.microPopBtn, &QComboBox::activated, w,
                   [this](int i) { audio_.onCapAudioDeviceChange(TagAt(c_.microPopBtn, i)); });
  QObject::connect(c_.volumePopBtn, &QComboBox::activated, w,
                   [this](int i) { audio_.onAudioPlayDeviceChange(TagAt(c_.volumePopBtn, i)); });
  QObject::connect(c_.AudioCodePopBtn, &QComboBox::activated, w,
                   [this](int i) { audio_.onAudioCodeChange(TagAt(c_.AudioCodePopBtn, i)); });
  QObject::connect(c_.audioResetBtn, &QPushButton::clicked, w, [this] { audio_.onAudioResetBtn(); });

  // The video panel.
  auto* videoView = new QWidget;
  auto* videoLayout = new QVBoxLayout(videoView);
  c_.videoView = preview_;
  preview_->setParent(videoView);
  preview_->setFixedSize(240, 135);
  videoLayout->addWidget(preview_, 0, Qt::AlignHCenter);
  auto* videoForm = new QFormLayout;
  videoLayout->addLayout(videoForm);
  c_.cameraPopBtn = WideCombo();
  c_.resolutionPopBtn = new QComboBox;
  videoForm->addRow(labels_[3], c_.cameraPopBtn);
  videoForm->addRow(labels_[4], c_.resolutionPopBtn);
  auto* modes = new QHBoxLayout;
  auto* group = new QButtonGroup(videoView);
  group->setExclusive(true);
  // This is the order on screen, while the array slot and the group id are the mode value. The
  // first button shown is therefore modeBtns[1], with the fluency text, and idClicked hands 1
  // straight to the model.
  for (int mode : {1, 2, 0, 3}) {
    auto* button = new QPushButton;
    button->setCheckable(true);
    c_.modeBtns[static_cast<size_t>(mode)] = button;
    group->addButton(button, mode);
    modes->addWidget(button);
  }
  videoForm->addRow(labels_[7], modes);
  const CustomModeView custom = BuildCustomModeView(labels_[5], labels_[6]);
  c_.customModeView = custom.view;
  c_.frameSlider = custom.frameSlider;
  c_.bitRateSlider = custom.bitRateSlider;
  c_.frameLab = custom.frameLab;
  c_.bitRateLab = custom.bitRateLab;
  c_.encoderModeBtn = custom.encoderModeBtn;
  videoForm->addRow(c_.customModeView);
  c_.videoResetBtn = ResetButton();
  videoForm->addRow(QString(), c_.videoResetBtn);
  videoLayout->addStretch(1);
  panels_->addWidget(videoView);
  QObject::connect(c_.cameraPopBtn, &QComboBox::activated, w,
                   [this](int i) { video_.onCapVideoDeviceChange(TagAt(c_.cameraPopBtn, i)); });
  QObject::connect(c_.resolutionPopBtn, &QComboBox::activated, w,
                   [this](int i) { video_.onResolutionChange(TagAt(c_.resolutionPopBtn, i)); });
  QObject::connect(group, &QButtonGroup::idClicked, w, [this](int mode) { video_.onVideoModeBtn(mode); });
  // Unlike the menus' activated, valueChanged and toggled also fire when code sets the control.
  // showVideo() blocks these signals while it writes the model's values.
  QObject::connect(c_.frameSlider, &QSlider::valueChanged, w, [this](int v) { video_.onFrameRateChange(v); });
  QObject::connect(c_.bitRateSlider, &QSlider::valueChanged, w, [this](int v) { video_.onVideoBitRateChange(v); });
  QObject::connect(c_.encoderModeBtn, &QCheckBox::toggled, w, [this](bool on) { video_.onLockVideoBitRateBtn(on); });
  QObject::connect(c_.videoResetBtn, &QPushButton::clicked, w, [this] { video_.onVideoResetBtn(); });

  // The bottom buttons; Apply is the default button.
  const BottomButtons bottom = AddBottomButtons(w, body.outer, [this] { onApplyBtn(); }, [this] { onCancelBtn(); },
                                                [this] { onConfirmBtn(); });
  c_.applyBtn = bottom.apply;
  c_.cancelBtn = bottom.cancel;
  c_.confirmBtn = bottom.confirm;
  c_.applyBtn->setEnabled(false);
  // Escape takes the same path as Cancel, while the window's close button has its own hook, which
  // updates the local video in the main frame.
  dialog_->onEscape = [this] { onCancelBtn(); };
  dialog_->onCloseButton = [this] { video_.updateMainFrameCtrlLocalVideo(); };

  // Connected only once the controls exist, because showAudio() and showVideo() use the pointers
  // in c_ unchecked. The device notices are subscribed after this for the same reason: they can
  // end in onChanged.
  audio_.onChanged = [this] { showAudio(); };
  video_.onChanged = [this] { showVideo(); };
  if (host_.productType() == kProductAudioOnly) c_.videoSetBtn->hide();
  c_.audioSetBtn->setType(1);
  c_.videoSetBtn->setType(0);
  addSystemAudioListen();
  language_token_ = platform::NotificationHub::Default().AddObserver(
      "AppLanguageChanged", [this](const platform::Notice&) { languageChanged(); });
}

void DVNZVLocalSystemSetCtrl::addSystemAudioListen() {
  // The notices only queue work in audio_, which handles one device change after another. This
  // works before the first opening as well, since audio_ reads the stored parameters when it first
  // needs them.
  media_.AddSystemAudioListen();
  listening_ = true;
  input_token_ = platform::NotificationHub::Default().AddObserver("ZVAudioInputDeviceChangeNotification",
                                   [this](const platform::Notice&) { audio_.resetAudioInputDevice(); });
  output_token_ = platform::NotificationHub::Default().AddObserver("ZVAudioOutputDeviceChangeNotification",
                                    [this](const platform::Notice&) { audio_.resetAudioOutputDevice(); });
}

// Runs at the meeting window's teardown and again from the destructor. listening_ pairs the single
// AddSystemAudioListen() with a single removal, so the second call stops at the check. The
// language observer is not touched here and goes on until destruction.
void DVNZVLocalSystemSetCtrl::removeSystemAudioListen() {
  input_token_.Reset();
  output_token_.Reset();
  if (!listening_) return;
  listening_ = false;
  media_.RemoveSystemAudioListen();
}

void DVNZVLocalSystemSetCtrl::languageChanged() {
  dialog_->setWindowTitle(Text("localSystemSetWnd_Title"));
  c_.audioSetBtn->textField()->setText(Text("localSystemSetWnd_btn_AudioSet"));
  c_.videoSetBtn->textField()->setText(Text("localSystemSetWnd_btn_VideoSet"));
  // Each tab button gets back the type it already has, so a change of language leaves the selected
  // tab as it was.
  c_.audioSetBtn->setType(c_.audioSetBtn->type());
  c_.videoSetBtn->setType(c_.videoSetBtn->type());
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(Text(kLocalLabelKeys[i]));
  EvenLabelColumn(labels_);
  for (size_t i = 0; i < c_.switches.size(); ++i) c_.switches[i]->setText(Text(kLocalSwitchKeys[i]));
  for (size_t i = 0; i < c_.modeBtns.size(); ++i) c_.modeBtns[i]->setText(Text(kLocalModeKeys[i]));
  c_.audioResetBtn->setText(Text("localSystemSetWnd_btn_AudioReset"));
  c_.encoderModeBtn->setText(Text("localSystemSetWnd_btn_EncoderMode"));
  c_.videoResetBtn->setText(Text("localSystemSetWnd_btn_VideoReset"));
  c_.applyBtn->setText(Text("localSystemSetWnd_btn_Apply"));
  c_.cancelBtn->setText(Text("localSystemSetWnd_btn_Cancel"));
  c_.confirmBtn->setText(Text("localSystemSetWnd_btn_Confirm"));
  ShowNoDeviceText(c_.microPopBtn, "systemSetWnd_lab_NoMicrophone");
  ShowNoDeviceText(c_.volumePopBtn, "systemSetWnd_lab_NoSpeaker");
  // Also renews the texts that depend on the video state: the frame rate's unit and the camera
  // menu's text for no device.
  showVideo();
}

// Reopening drops audio edits that were never applied, because open() reads the store again. The
// product type is asked anew each time, as the window lives for the whole meeting; in an
// audio-only room video_ is not opened and its tab is hidden. The audio tab comes up first.
void DVNZVLocalSystemSetCtrl::initLocalSystemSet() {
  audio_.open();
  const bool hasVideo = host_.productType() != kProductAudioOnly;
  if (hasVideo) video_.open();
  c_.videoSetBtn->setVisible(hasVideo);
  onAudioSetBtn();
}

// Index 0 is the audio panel because windowDidLoad() adds it to the stack first; the tab numbers 0
// and 1 below rest on the same order.
bool DVNZVLocalSystemSetCtrl::audioPanelShown() const { return panels_->currentIndex() == 0; }

void DVNZVLocalSystemSetCtrl::onAudioSetBtn() { ShowSettingsTab({nullptr, c_.audioSetBtn, c_.videoSetBtn, panels_}, 0); }

void DVNZVLocalSystemSetCtrl::onVideoSetBtn() { ShowSettingsTab({nullptr, c_.audioSetBtn, c_.videoSetBtn, panels_}, 1); }

void DVNZVLocalSystemSetCtrl::showAudio() {
  ShowPopup(c_.microPopBtn, audio_.microphones());
  ShowPopup(c_.volumePopBtn, audio_.speakers());
  ShowNoDeviceText(c_.microPopBtn, "systemSetWnd_lab_NoMicrophone");
  ShowNoDeviceText(c_.volumePopBtn, "systemSetWnd_lab_NoSpeaker");
  ShowPopup(c_.AudioCodePopBtn, audio_.codecs());
  for (size_t i = 0; i < c_.switches.size(); ++i) {
    // setChecked() emits toggled when the state flips. Without the blocker a mere refresh could
    // reach setSwitch() as if the user had clicked, and its changed() would call this method
    // again.
    const QSignalBlocker block(c_.switches[i]);
    c_.switches[i]->setChecked(audio_.switchOn(kAudioSwitches[i]));
  }
  showApplyState();
}

void DVNZVLocalSystemSetCtrl::showApplyState() {
  // Apply has something to do only while an edit differs from what is in
  // force; a button that always looks ready says nothing.
  c_.applyBtn->setEnabled(audio_.edited() || video_.edited());
}

void DVNZVLocalSystemSetCtrl::showVideo() {
  ShowPopup(c_.cameraPopBtn, video_.cameras());
  ShowNoDeviceText(c_.cameraPopBtn, "systemSetWnd_lab_NoCamera");
  ShowPopup(c_.resolutionPopBtn, video_.resolutions());
  c_.resolutionPopBtn->setEnabled(video_.resolutionEnabled());
  preview_->setVisible(video_.previewVisible());
  const bool on = video_.controlsEnabled();
  for (QWidget* control : std::initializer_list<QWidget*>{c_.frameSlider, c_.bitRateSlider, c_.encoderModeBtn,
                                                          c_.videoResetBtn}) {
    control->setEnabled(on);
  }
  for (QPushButton* button : c_.modeBtns) {
    button->setEnabled(on);
    const QSignalBlocker block(button);
    // selectedMode() may be empty, hence the test before it is dereferenced. With mode 2 the
    // lookup gives modeBtns[2], and only that button compares equal to itself.
    button->setChecked(video_.selectedMode() && c_.modeBtns[static_cast<size_t>(*video_.selectedMode())] == button);
  }
  c_.customModeView->setVisible(video_.customVisible());
  {
    // The blockers cover the maximum as well as the value: lowering a maximum from 30 to 15 under
    // a value of 25 would move the slider to 15 and report that as an edit.
    const QSignalBlocker a(c_.frameSlider);
    const QSignalBlocker b(c_.bitRateSlider);
    const QSignalBlocker d(c_.encoderModeBtn);
    // The maximum is set before the value, since setValue() clamps to the current range: 25 under
    // an old maximum of 15 would stay at 15. A model maximum of 0 is raised to 1.
    c_.frameSlider->setMaximum(std::max(1, video_.frameSliderMax()));
    c_.bitRateSlider->setMaximum(std::max(1, video_.bitRateSliderMax()));
    c_.frameSlider->setValue(video_.frameSliderValue());
    c_.bitRateSlider->setValue(video_.bitRateSliderValue());
    c_.encoderModeBtn->setChecked(video_.lockOn());
  }
  // The labels take the model's numbers, not the slider's position, so they show the model's value
  // even where the slider had to clamp it.
  c_.frameLab->setText(QStringLiteral("%1%2").arg(video_.frameSliderValue()).arg(Text("localSystemSetWnd_Lab_Frame")));
  c_.bitRateLab->setText(QStringLiteral("%1kbps").arg(video_.bitRateSliderValue()));
  showApplyState();
}

void DVNZVLocalSystemSetCtrl::onApplyBtn() {
  // audio_.apply() stores at once and answers false in an audio-only room, which skips the video
  // half. The devices may follow later on their own thread, so the button's state is renewed here
  // instead of waiting for onChanged.
  if (audio_.apply()) video_.apply();
  showApplyState();
}

// Nothing is undone here: audio edits remain in the model's copy until the next
// initLocalSystemSet() reads the store again.
void DVNZVLocalSystemSetCtrl::onCancelBtn() { dialog_->closeByCode(); }

// Applies even when nothing was edited, then takes the preview away before the dialog closes.
// Audio device work still under way does not hold up the closing when it runs on its own thread.
void DVNZVLocalSystemSetCtrl::onConfirmBtn() {
  onApplyBtn();
  video_.removePreview();
  dialog_->closeByCode();
}

}  // namespace zvsettings
