// Widgets the settings windows share: the category button of the tab
// column (ZVSystemSetButton), a dialog that tells its title-bar close from
// a close by code, the camera preview (preview_tile.h), the tab images, and helpers that
// put a model's pop-up into a combo box; and the layout pieces the local
// and the remote settings windows both build (the tab column beside the
// panels, Apply/Cancel/Confirm, the processing switches, the custom mode's
// sliders).
//
// Main thread only.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <functional>
#include <span>

#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/popup_entries.h"
#include "app/ui/settings/preview_tile.h"
#include "app/ui/settings/settings_ports.h"

class QCheckBox;
class QFormLayout;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace zvsettings {

// The tab images, drawn in code: "settings_tab_audio", "settings_tab_video"
// and their "_sel" forms.
QIcon SettingsTabIcon(const char* name);

class ZVSystemSetButton : public QPushButton {
  Q_OBJECT

 public:
  // Shows no icon until setType() picks one.
  ZVSystemSetButton(const QString& title, const QIcon& norImage, const QIcon& selImage, QWidget* parent = nullptr);
  // 0 normal look, 1 selected; any other value is kept and changes nothing.
  void setType(uint64_t type);
  uint64_t type() const { return type_; }
  QLabel* textField() const { return text_; }
  QLabel* iconImgV() const { return icon_; }

  static constexpr QRgb kSelectedColour = 0xFF2391E5;
  static constexpr QRgb kNormalColour = 0xFF3A4554;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  uint64_t type_ = 0;
  QLabel* icon_;
  QLabel* text_;
  QIcon nor_;
  QIcon sel_;
};

// A settings window: Escape runs onEscape (the window's Cancel), the
// title-bar close runs onCloseButton first; closeByCode() closes without it.
class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget* parent = nullptr);
  std::function<void()> onEscape;
  std::function<void()> onCloseButton;
  void closeByCode();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool by_code_ = false;
};

// The combo box shows `popup`: its entries with their tags as item data and
// the selected tag (none: no current item). No signal is sent.
void ShowPopup(QComboBox* box, const Popup& popup);
// A device menu with no device says so (the text of `key`) instead of
// standing blank; with devices it shows the chosen one as before.
void ShowNoDeviceText(QComboBox* box, const char* key);
// The tag of the item at `index` (-1 for none).
int32_t TagAt(const QComboBox* box, int index);

// The text of a key from the string table, as UTF-8 for the models.
QString Text(const char* key);

// A combo box wide enough for device names.
QComboBox* WideCombo();

// A reset button as wide as its text: placed in a form's field column it
// starts where the menus start and does not stretch to their width, so the
// audio and the video panels' reset buttons look alike.
QPushButton* ResetButton();

// Gives every label the width of the widest one, so that forms stacked in a
// panel (and the panels behind the tabs) share one field column. Call after
// the texts change.
void EvenLabelColumn(std::span<QLabel* const> labels);

// A menu of device names: a name longer than the menu ends in "…" where
// Qt's own combo cuts it off mid-letter; the whole name is in its list.
class DeviceComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The body of a tabbed settings window `w`: a column of the audio and video
// tab buttons (titled until the texts come) beside a stack of panels; the
// window's outer layout, which further rows are added to.
struct TabbedBody {
  QVBoxLayout* outer = nullptr;
  ZVSystemSetButton* audioSetBtn = nullptr;
  ZVSystemSetButton* videoSetBtn = nullptr;
  QStackedWidget* panels = nullptr;
};
TabbedBody BuildTabbedBody(QWidget* w, const QString& audioTitle, const QString& videoTitle,
                           std::function<void()> onAudio, std::function<void()> onVideo);
// Marks tab 0 (audio) or 1 (video) and shows its panel.
void ShowSettingsTab(const TabbedBody& body, int tab);

// Apply, Cancel and Confirm at the right of a row under the body; Apply is
// the default button.
struct BottomButtons {
  QPushButton* apply = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;
};
BottomButtons AddBottomButtons(QWidget* w, QVBoxLayout* outer, std::function<void()> onApply,
                               std::function<void()> onCancel, std::function<void()> onConfirm);

// The five processing switches (automatic level, AEC, AGC, ANS, VAD) as
// rows of `form`; a toggle tells `onToggle`.
void AddAudioSwitches(QWidget* w, QFormLayout* form, std::array<QCheckBox*, 5>* switches,
                      std::function<void(AudioSwitch, bool)> onToggle);

// The custom video mode's rows: the frame-rate and bit-rate sliders with
// their value labels, and the bit-rate lock.
struct CustomModeView {
  QWidget* view = nullptr;
  QSlider* frameSlider = nullptr;
  QSlider* bitRateSlider = nullptr;
  QLabel* frameLab = nullptr;
  QLabel* bitRateLab = nullptr;
  QCheckBox* encoderModeBtn = nullptr;
};
CustomModeView BuildCustomModeView(QLabel* frameTitle, QLabel* bitRateTitle);

}  // namespace zvsettings
