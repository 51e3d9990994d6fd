// The viewer's connection controller on the input side: turns the filter's
// surviving events into the view's input callbacks. View coordinates become
// desktop pixels through the drawn image's letterbox, characters and
// modifier flags become RFB key symbols. Also types text through its filter
// and sends fixed key sequences.
//
// Threads: main thread only. Owned by its EventFilter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/input_event.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"

namespace vncinput {

class EventFilter;

// What a pasteboard or a drop offers.
struct PasteboardContents {
  std::optional<std::u16string> string;
  std::vector<std::u16string> fileNames;
};

class RFBConnection {
 public:
  explicit RFBConnection(const Profile& profile);

  void setEventFilter(EventFilter* filter) { eventFilter_ = filter; }
  EventFilter* eventFilter() const { return eventFilter_; }
  const Profile& profile() const { return profile_; }

  // Input delivery from the filter.
  void mouseAt(NSPoint point, uint32_t buttons);
  void sendKey(char16_t character, bool pressed);
  void sendModifier(uint32_t modifier, bool pressed);
  void clearAllEmulationStates();

  // Fixed sequences. The single keys are pressed and released: a key left
  // down on the remote side would repeat there until the next press.
  void sendCmdOptEsc();
  void sendCtrlAltDel();
  void sendPauseKeyCode();
  void sendBreakKeyCode();
  void sendPrintKeyCode();
  void sendExecuteKeyCode();
  void sendInsertKeyCode();
  void sendDeleteKeyCode();

  // Types the plain string, else the first file name; false (with a log
  // line) when the pasteboard offers neither.
  bool pasteFromPasteboard(const PasteboardContents& pasteboard);

  // The RFB key symbol of a UTF-16 character.
  static uint32_t KeysymForCharacter(char16_t character);
  // Desktop pixel of a view point; false when the drawn image has no area.
  static bool MapToDesktop(const ViewGeometry& g, NSPoint point, int* x, int* y);

 private:
  void SendKeysym(uint32_t keysym, bool down);
  void SendKeyPress(uint32_t keysym);

  Profile profile_;
  EventFilter* eventFilter_ = nullptr;
  uint32_t lastMask_ = 0;
};

}  // namespace vncinput
