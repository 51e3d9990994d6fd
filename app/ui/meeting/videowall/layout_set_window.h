// The layout window on screen: fourteen layout buttons, each an icon that
// draws its arrangement, a name, and the selection mark on the one in
// force; choosing one hands the new window state to the meeting window and
// closes the window. The rules are DVNZVWndLayoutSetCtrl's.
//
// Keyboard: every button takes focus (Tab), Space or Return chooses it,
// Escape closes the window.
//
// Threads: main thread only.
#pragma once

#include <QToolButton>
#include <array>
#include <functional>

#include "app/ui/controls/zv_window_controller.h"
#include "app/ui/meeting/videowall/layout_set_model.h"

namespace zvvideowall {

class LayoutSetWindow : public zvcontrols::ZVWindowController {
 public:
  struct Room {
    std::function<bool()> publicLogin;
    std::function<int64_t()> broadcastCount;
  };
  LayoutSetWindow(DVNZVWndLayoutSetCtrl::Callbacks callbacks, Room room);
  ~LayoutSetWindow() override;

  DVNZVWndLayoutSetCtrl& model() { return model_; }
  QToolButton* button(size_t item) const { return item < buttons_.size() ? buttons_[item] : nullptr; }
  // Marks the button of a state without applying it.
  void setWndState(const zvmodels::RoomWndStateObj& state);

  void onBeforShowWindow() override;
  void languageChanged() override;
  void onAfterShowWindow() override;

 private:
  void Relayout();

  DVNZVWndLayoutSetCtrl model_;
  Room room_;
  std::array<QToolButton*, DVNZVWndLayoutSetCtrl::kItemCount> buttons_{};
};

// The icon of a layout button: its arrangement drawn at `size` pixels.
QImage LayoutIcon(int32_t layoutMode, uint64_t split, QSize size);

}  // namespace zvvideowall
