#include "app/ui/settings/system_set_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include <algorithm>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/sheet.h"

namespace zvsettings {

namespace {

// lab_Normal, lab_Lan, lab_Audio, lab_Micro, lab_Volume, lab_Video,
// lab_Camera, lab_Resolution.
constexpr const char* kLabelKeys[8] = {"systemSetWnd_lab_Normal", "systemSetWnd_lab_Language",
                                       "systemSetWnd_lab_Audio",  "systemSetWnd_lab_Micro",
                                       "systemSetWnd_lab_Volume", "systemSetWnd_lab_Video",
                                       "systemSetWnd_lab_Camera", "systemSetWnd_lab_Resolution"};
// The captions beside a menu (the others head a section).
constexpr size_t kFieldLabels[] = {1, 3, 4, 6, 7};

}  // namespace

DVNZVWndSystemSetCtrl::DVNZVWndSystemSetCtrl(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                                             platform::UserDefaults& defaults, LanguageChoice languages,
                                             BootLauncher bootLauncher)
    : store_(store),
      media_(media),
      dialog_(new SettingsDialog),
      preview_(new PreviewTileView(&media)),
      sys_(store, media, host, *preview_, defaults, std::move(languages), std::move(bootLauncher)) {
  setWindow(dialog_);
  windowDidLoad();
  // Re-texted at once when the language changes, also while open.
  language_token_ = platform::NotificationHub::Default().AddObserver(
      "AppLanguageChanged", [this](const platform::Notice&) { languageChanged(); });
}

void DVNZVWndSystemSetCtrl::windowDidLoad() {
  QWidget* w = dialog_;
  w->setObjectName("DVNZVWndSystemSet");
  for (QLabel*& label : labels_) label = new QLabel(w);
  for (size_t i : {size_t{0}, size_t{2}, size_t{5}}) {
    QFont bold = labels_[i]->font();
    bold.setBold(true);
    labels_[i]->setFont(bold);
  }
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(16, 12, 16, 16);
  outer->setSpacing(8);
  auto* general = new QFormLayout;
  outer->addWidget(labels_[0]);
  outer->addLayout(general);
  c_.btn_RunWithSystem = new QCheckBox(w);
  c_.popBtn_Lan = new QComboBox(w);
  general->addRow(QString(), c_.btn_RunWithSystem);
  general->addRow(labels_[1], c_.popBtn_Lan);

  outer->addWidget(labels_[2]);
  auto* audio = new QFormLayout;
  outer->addLayout(audio);
  c_.btn_Sound = new QPushButton(w);
  c_.popBtn_Micro = WideCombo();
  c_.popBtn_Volume = WideCombo();
  for (QComboBox* box : {c_.popBtn_Micro, c_.popBtn_Volume}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
  }
  audio->addRow(QString(), c_.btn_Sound);
  audio->addRow(labels_[3], c_.popBtn_Micro);
  audio->addRow(labels_[4], c_.popBtn_Volume);

  videoSection_ = new QWidget(w);
  auto* video = new QVBoxLayout(videoSection_);
  video->setContentsMargins(0, 0, 0, 0);
  video->addWidget(labels_[5]);
  c_.view_Video = preview_;
  preview_->setParent(videoSection_);
  preview_->setFixedSize(240, 135);
  auto* videoForm = new QFormLayout;
  video->addLayout(videoForm);
  // The preview starts on the menus' column, above the camera it shows.
  videoForm->addRow(QString(), preview_);
  c_.popBtn_Camera = WideCombo();
  c_.popBtn_Camera->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c_.popBtn_Camera->setMinimumContentsLength(24);
  c_.popBtn_Resolution = new QComboBox(videoSection_);
  videoForm->addRow(labels_[6], c_.popBtn_Camera);
  videoForm->addRow(labels_[7], c_.popBtn_Resolution);
  // One spacing for the three forms: the style's own depends on the widget
  // a form sits in, and moved the video menus off the column.
  for (QFormLayout* form : {general, audio, videoForm}) {
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
  }
  outer->addWidget(videoSection_);

  // Height to spare gathers above the buttons, not between the sections.
  outer->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  c_.btn_Cancel = new QPushButton(w);
  c_.btn_Sure = new QPushButton(w);
  c_.btn_Save = new QPushButton(w);
  bottom->addWidget(c_.btn_Cancel);
  bottom->addWidget(c_.btn_Sure);
  bottom->addWidget(c_.btn_Save);
  outer->addLayout(bottom);
  c_.btn_Save->setDefault(true);
  c_.btn_Save->setAutoDefault(true);

  QObject::connect(c_.popBtn_Lan, &QComboBox::activated, w,
                   [this](int i) { sys_.onLanguageChoice(TagAt(c_.popBtn_Lan, i)); });
  QObject::connect(c_.btn_RunWithSystem, &QCheckBox::toggled, w, [this](bool on) { sys_.onRunWithSystem(on); });
  QObject::connect(c_.btn_Sound, &QPushButton::clicked, w, [this] { onSoundSet(); });
  QObject::connect(c_.popBtn_Camera, &QComboBox::activated, w,
                   [this](int i) { sys_.onCameraChange(TagAt(c_.popBtn_Camera, i)); });
  QObject::connect(c_.popBtn_Resolution, &QComboBox::activated, w,
                   [this](int i) { sys_.onResolutionChange(TagAt(c_.popBtn_Resolution, i)); });
  // OK saves and closes; Save (the default, Return) saves and stays.
  QObject::connect(c_.btn_Cancel, &QPushButton::clicked, w, [this] { onCancel(); });
  QObject::connect(c_.btn_Sure, &QPushButton::clicked, w, [this] { onOk(); });
  QObject::connect(c_.btn_Save, &QPushButton::clicked, w, [this] { onSure(); });
  dialog_->onEscape = [this] { onCancel(); };
  dialog_->onCloseButton = [this] { sys_.onCancel(); };
  sys_.onChanged = [this] { show(); };
  sys_.showMsg = [this](const std::string& key) { showMsg(key); };
  sys_.windowDidLoad();
}

void DVNZVWndSystemSetCtrl::initAudio() {
  // Filled once, while both menus are empty; shown for information.
  if (c_.popBtn_Micro->count() != 0 || c_.popBtn_Volume->count() != 0) return;
  int32_t i = 0;
  for (const std::string& name : media_.CaptureDeviceNames()) c_.popBtn_Micro->addItem(QString::fromStdString(name), i++);
  i = 0;
  for (const std::string& name : media_.PlaybackDeviceNames()) {
    c_.popBtn_Volume->addItem(QString::fromStdString(name), i++);
  }
  ShowNoDeviceText(c_.popBtn_Micro, "systemSetWnd_lab_NoMicrophone");
  ShowNoDeviceText(c_.popBtn_Volume, "systemSetWnd_lab_NoSpeaker");
}

namespace {

// Selects the entry of a stored device index; 255 stands for the system's
// default device and is found by its name, as the local settings do.
void SelectStoredDevice(QComboBox* box, int32_t index, const std::string& defaultName) {
  int row = index == kDefaultAudioDevice ? box->findText(QString::fromStdString(defaultName)) : box->findData(index);
  if (row >= 0) box->setCurrentIndex(row);
}

}  // namespace

// The menus are for information, but they name the devices the stored
// settings use (the ones the local settings show), not the first listed.
void DVNZVWndSystemSetCtrl::showStoredAudioDevices() {
  zvmodels::AudioParamObj stored;
  if (!store_.ReadAudioParam(&stored)) return;
  SelectStoredDevice(c_.popBtn_Micro, stored.nCapDevIndex, media_.CaptureDeviceName(kDefaultAudioDevice));
  SelectStoredDevice(c_.popBtn_Volume, stored.nPlayDevIndex, media_.PlaybackDeviceName(kDefaultAudioDevice));
}

void DVNZVWndSystemSetCtrl::onBeforShowWindow() {
  sys_.onBeforShowWindow();
  initAudio();
  showStoredAudioDevices();
}

void DVNZVWndSystemSetCtrl::onAfterShowWindow() { sys_.onAfterShowWindow(); }

void DVNZVWndSystemSetCtrl::languageChanged() {
  dialog_->setWindowTitle(Text("systemSetWnd_Title"));
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(Text(kLabelKeys[i]));
  // Three forms, one column of menus: the captions share the widest one's
  // width, so every menu starts at the same x in every language.
  int captionWidth = 0;
  for (size_t i : kFieldLabels) {
    labels_[i]->setMinimumWidth(0);
    captionWidth = std::max(captionWidth, labels_[i]->sizeHint().width());
  }
  for (size_t i : kFieldLabels) labels_[i]->setMinimumWidth(captionWidth);
  c_.btn_RunWithSystem->setText(Text("systemSetWnd_btn_RunWithSystem"));
  c_.btn_Sound->setText(Text("systemSetWnd_btn_SoundSet"));
  c_.btn_Cancel->setText(Text("systemSetWnd_btn_Cancel"));
  c_.btn_Sure->setText(Text("systemSetWnd_btn_Sure"));
  c_.btn_Save->setText(Text("systemSetWnd_btn_Save"));
  ShowNoDeviceText(c_.popBtn_Micro, "systemSetWnd_lab_NoMicrophone");
  ShowNoDeviceText(c_.popBtn_Volume, "systemSetWnd_lab_NoSpeaker");
  ShowNoDeviceText(c_.popBtn_Camera, "systemSetWnd_lab_NoCamera");
  // The language names are texts too; the choice on screen stays.
  const std::optional<int32_t> chosen = sys_.languages().selected;
  sys_.initLan();
  if (chosen) sys_.onLanguageChoice(*chosen);
}

void DVNZVWndSystemSetCtrl::show() {
  ShowPopup(c_.popBtn_Lan, sys_.languages());
  ShowPopup(c_.popBtn_Camera, sys_.cameras());
  ShowNoDeviceText(c_.popBtn_Camera, "systemSetWnd_lab_NoCamera");
  ShowPopup(c_.popBtn_Resolution, sys_.resolutions());
  c_.popBtn_Resolution->setEnabled(sys_.resolutionEnabled());
  preview_->setVisible(sys_.previewVisible());
  videoSection_->setVisible(sys_.videoSectionVisible());
  const QSignalBlocker block(c_.btn_RunWithSystem);
  c_.btn_RunWithSystem->setChecked(sys_.runAtLogin());
}

void DVNZVWndSystemSetCtrl::showMsg(const std::string& key) {
  // The program's alert, a sheet of the settings window like the others.
  zvcontrols::AlertSpec spec;
  spec.informative = Text(key.c_str());
  spec.buttons = {Text("Common_String_Ok")};
  zvcontrols::ShowAlert(dialog_, spec, nullptr);
}

void DVNZVWndSystemSetCtrl::onCancel() {
  sys_.onCancel();
  dialog_->closeByCode();
}

void DVNZVWndSystemSetCtrl::onSure() { sys_.saveSystemSet(); }

void DVNZVWndSystemSetCtrl::onOk() {
  if (sys_.saveSystemSet()) dialog_->closeByCode();
}

void DVNZVWndSystemSetCtrl::closeWindow() { dialog_->closeByCode(); }

void DVNZVWndSystemSetCtrl::destroy() {
  if (dialog_->isVisible()) onCancel();
}

}  // namespace zvsettings
