// The viewer's input filter: every keyboard and mouse event of the image
// view passes through here on its way to the remote desktop. It queues the
// events as QueuedEvent records, holds back those that may belong to a
// mouse-button emulation gesture (click while holding a modifier, multi-tap
// of a modifier, tap a modifier then click), throttles mouse moves (the
// first and every eleventh go at once, the newest of the others 50 ms after
// the last), makes one wheel click per wheel event, and remembers what the
// remote side believes is down so that it can release it at the end.
//
// The filter owns its connection controller (RFBConnection), which maps the
// surviving events to the view's input callbacks. The view and the clock
// must outlive the filter.
//
// Threads: main thread only; the clock's timers fire there too.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/input_event.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/queued_event.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/rfb_connection.h"

namespace vncinput {

class EventFilter {
 public:
  // keys may be null (no local key equivalents).
  EventFilter(InputView* view, InputClock* clock, KeyEquivalentHandler* keys, const Profile& profile);
  ~EventFilter();
  EventFilter(const EventFilter&) = delete;
  EventFilter& operator=(const EventFilter&) = delete;

  // One platform event, routed by its type to the handlers below.
  void handleEvent(const InputEvent& event);

  void mouseDown(const InputEvent& event);
  void mouseUp(const InputEvent& event);
  void rightMouseDown(const InputEvent& event);
  void rightMouseUp(const InputEvent& event);
  void otherMouseDown(const InputEvent& event);
  void otherMouseUp(const InputEvent& event);
  void mouseMoved(const InputEvent& event);
  void scrollWheel(const InputEvent& event);
  void keyDown(const InputEvent& event);
  void keyUp(const InputEvent& event);
  void flagsChanged(const InputEvent& event);

  InputView* getView() const { return view_; }
  RFBConnection* connection() const { return connection_.get(); }

  // Copies the profile's two emulation scenarios.
  void setConnection(RFBConnection* connection);
  // 0 to 3; any other value is refused with std::logic_error and the
  // scenario stays as it was.
  void setButton2EmulationScenario(int scenario);
  void setButton3EmulationScenario(int scenario);
  void setClickWhileHoldingModifier(uint32_t modifier, int button);
  void setMultiTapModifier(uint32_t modifier, int button);
  void setMultiTapDelay(double seconds, int button);
  void setMultiTapCount(uint32_t count, int button);
  void setTapAndClickModifier(uint32_t modifier, int button);
  void setTapAndClickButtonSpeed(double seconds, int button);
  void setTapAndClickTimeout(double seconds, int button);

  // Types `text` on the remote side: a press and a release per UTF-16 unit,
  // line feeds sent as Return.
  void pasteString(const std::u16string& text);
  void clearAllEmulationStates();
  void applicationDidBecomeActive() { watchEventForCapsLock_ = true; }

  void queueMouseDownEvent(NSPoint location, double timestamp, int button);
  void queueMouseUpEvent(NSPoint location, double timestamp, int button);
  void queueModifierPressed(uint32_t modifier, double timestamp);
  void queueModifierReleased(uint32_t modifier, double timestamp);
  void sendAnyValidEventsToServerNow();
  void sendAllPendingQueueEntriesNow();
  void sendPendingQueueEntriesInRange(size_t start, size_t length);
  void discardAllPendingQueueEntries() { pendingEvents_.clear(); }
  void synthesizeRemainingEvents();

  size_t pendingEventCount() const { return pendingEvents_.size(); }
  // The move throttle is shared by every filter of the process; tests start
  // it afresh.
  static void ResetMoveThrottleForTesting();

 private:
  struct ButtonGesture {
    int scenario = 0;
    uint32_t clickWhileHoldingModifier = 0;
    bool clickWhileHoldingModifierStillDown = false;
    uint32_t multiTapModifier = 0;
    double multiTapDelay = 0;
    uint32_t multiTapCount = 0;
    uint32_t tapAndClickModifier = 0;
    double tapAndClickButtonSpeed = 0;
    double tapAndClickTimeout = 0;
  };
  static int Slot(int button) { return button == 3 ? 1 : 0; }

  void setEmulationScenario(int scenario, int button);
  size_t sendAnyValidEventsToServerForButton(int button);
  size_t handleClickWhileHoldingForButton(int button);
  size_t handleMultiTapForButton(int button);
  size_t handleTapModifierAndClickForButton(int button);
  void queueEmulatedMouseDownForButton(int button, const QueuedEvent& basedOn);
  void clickButton(int button);
  void resetMultiTapTimer(bool fromTimer);
  void resetTapModifierAndClick(bool fromTimer);

  void sendEvent(const QueuedEvent& event);
  void sendMouseEvent(const QueuedEvent& event);
  void sendKeyEvent(const QueuedEvent& event);
  void sendModifierEvent(const QueuedEvent& event);
  void sendUnpublishedMouseMove();
  void clearUnpublishedMouseMove() { unsentMouseMoveExists_ = false; }
  void updateCapsLockStateIfNecessary();
  void queueKeyEvents(const InputEvent& event, bool down);

  InputView* view_;
  InputClock* clock_;
  KeyEquivalentHandler* keys_;
  std::unique_ptr<RFBConnection> connection_;
  std::deque<QueuedEvent> pendingEvents_;
  uint32_t queuedModifiers_ = 0;
  bool watchEventForCapsLock_ = false;
  bool viewOnly_ = false;
  // Key (character ignoring modifiers) -> the character its press sent, so
  // its release sends the same one whatever Caps Lock did in between.
  std::map<char16_t, char16_t> pressedKeys_;
  uint32_t pressedButtons_ = 0;
  uint32_t pressedModifiers_ = 0;
  int emulationButton_ = 1;
  ButtonGesture gesture_[2];
  InputClock::TimerId multiTapTimer_ = 0;
  InputClock::TimerId tapAndClickTimer_ = 0;
  InputClock::TimerId mouseTimer_ = 0;
  NSPoint lastMousePoint_{-1, -1};
  bool unsentMouseMoveExists_ = false;
};

}  // namespace vncinput
