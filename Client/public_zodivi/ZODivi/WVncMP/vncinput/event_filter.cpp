/*
 * Turns platform input events into remote pointer and key calls. Most button, key and modifier
 * events become QueuedEvent records in pendingEvents_; after each one the gesture handlers for
 * buttons 2 and 3 inspect the queue and say how many records must wait, and the rest go through
 * sendEvent to the connection. Mouse moves and wheel clicks bypass the queue. The send methods
 * keep pressedButtons_, pressedKeys_ and pressedModifiers_ in step with what was delivered, and
 * drop releases of things not down, which lets a gesture swallow a press without a stray release
 * following it. Timers deliver held records when a gesture is not completed in time.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"

#include <algorithm>
#include <stdexcept>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

namespace vncinput {

using vncmp::VncMPLog;
namespace {

// Every eleventh mouse move goes out at once; the ones between wait for a
// pause of kMouseMoveDelaySeconds. One counter for the whole process: the
// platform delivers moves of all windows on one thread.
constexpr uint32_t kForcedMoveEvery = 10;
constexpr double kMouseMoveDelaySeconds = 0.05;
// Starts at the limit so that the very first move is sent at once. The counter then runs from 0 to
// 10, so moves 1, 12 and 23 are the forced ones.
uint32_t g_moveCounter = kForcedMoveEvery;

constexpr char16_t kEscapeCharacter = 27;

// Buttons count from 1, so 1, 2 and 3 give the masks 1, 2 and 4. A button of 0 would shift by a
// negative amount, which is undefined.
uint32_t ButtonBit(int button) { return 1u << (button - 1); }

// Upper-cases a Latin letter the way the C library's toupper does in the
// "C" locale; nothing else changes.
char16_t UpperCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

void EventFilter::ResetMoveThrottleForTesting() { g_moveCounter = kForcedMoveEvery; }

// Only the two scenarios come from the profile here. The modifiers, counts and delays in gesture_
// stay zero until their setters are called.
EventFilter::EventFilter(InputView* view, InputClock* clock, KeyEquivalentHandler* keys, const Profile& profile)
    : view_(view), clock_(clock), keys_(keys) {
  connection_ = std::make_unique<RFBConnection>(profile);
  connection_->setEventFilter(this);
  setConnection(connection_.get());
}

// The order matters. Timers go first because their callbacks capture this. Held records are then
// delivered, so that the pressed state is complete when synthesizeRemainingEvents reads it, and
// the last send delivers the releases it queued. The connection is a member and so is still alive
// throughout.
EventFilter::~EventFilter() {
  resetMultiTapTimer(false);
  resetTapModifierAndClick(false);
  if (mouseTimer_) clock_->CancelTimer(mouseTimer_);
  mouseTimer_ = 0;
  sendAllPendingQueueEntriesNow();
  synthesizeRemainingEvents();
  sendAllPendingQueueEntriesNow();
}

void EventFilter::handleEvent(const InputEvent& e) {
  switch (e.type) {
    case InputEventType::kMouseDown: mouseDown(e); break;
    case InputEventType::kMouseUp: mouseUp(e); break;
    case InputEventType::kRightMouseDown: rightMouseDown(e); break;
    case InputEventType::kRightMouseUp: rightMouseUp(e); break;
    case InputEventType::kOtherMouseDown: otherMouseDown(e); break;
    case InputEventType::kOtherMouseUp: otherMouseUp(e); break;
    // Drags need no path of their own: a move is sent together with pressedButtons_, and that mask
    // is what makes it a drag for the remote side.
    case InputEventType::kMouseMoved:
    case InputEventType::kMouseDragged:
    case InputEventType::kRightMouseDragged:
    case InputEventType::kOtherMouseDragged: mouseMoved(e); break;
    case InputEventType::kScrollWheel: scrollWheel(e); break;
    case InputEventType::kKeyDown: keyDown(e); break;
    case InputEventType::kKeyUp: keyUp(e); break;
    case InputEventType::kFlagsChanged: flagsChanged(e); break;
  }
}

// ---- configuration ----

void EventFilter::setConnection(RFBConnection* connection) {
  if (!connection) return;
  gesture_[0].scenario = connection->profile().button2EmulationScenario();
  gesture_[1].scenario = connection->profile().button3EmulationScenario();
}

void EventFilter::setEmulationScenario(int scenario, int button) {
  if (viewOnly_) scenario = 0;
  // Checked before the store, so a refused value leaves the gesture unchanged. Slot maps button 3
  // to entry 1 and any other number to entry 0.
  if (scenario < 0 || scenario > 3) {
    throw std::logic_error("unsupported emulation scenario for button " + std::to_string(button));
  }
  gesture_[Slot(button)].scenario = scenario;
}

void EventFilter::setButton2EmulationScenario(int scenario) { setEmulationScenario(scenario, 2); }
void EventFilter::setButton3EmulationScenario(int scenario) { setEmulationScenario(scenario, 3); }
void EventFilter::setClickWhileHoldingModifier(uint32_t m, int button) { gesture_[Slot(button)].clickWhileHoldingModifier = m; }
void EventFilter::setMultiTapModifier(uint32_t m, int button) { gesture_[Slot(button)].multiTapModifier = m; }
void EventFilter::setMultiTapDelay(double s, int button) { gesture_[Slot(button)].multiTapDelay = s; }
void EventFilter::setMultiTapCount(uint32_t n, int button) { gesture_[Slot(button)].multiTapCount = n; }
void EventFilter::setTapAndClickModifier(uint32_t m, int button) { gesture_[Slot(button)].tapAndClickModifier = m; }
void EventFilter::setTapAndClickButtonSpeed(double s, int button) { gesture_[Slot(button)].tapAndClickButtonSpeed = s; }
void EventFilter::setTapAndClickTimeout(double s, int button) { gesture_[Slot(button)].tapAndClickTimeout = s; }

// ---- platform events ----

void EventFilter::mouseDown(const InputEvent& e) { queueMouseDownEvent(e.location, e.timestamp, 1); }
void EventFilter::mouseUp(const InputEvent& e) { queueMouseUpEvent(e.location, e.timestamp, 1); }
void EventFilter::rightMouseDown(const InputEvent& e) { queueMouseDownEvent(e.location, e.timestamp, 3); }
void EventFilter::rightMouseUp(const InputEvent& e) { queueMouseUpEvent(e.location, e.timestamp, 3); }
void EventFilter::otherMouseDown(const InputEvent& e) {
  if (e.buttonNumber == 2) queueMouseDownEvent(e.location, e.timestamp, 2);
}
void EventFilter::otherMouseUp(const InputEvent& e) {
  if (e.buttonNumber == 2) queueMouseUpEvent(e.location, e.timestamp, 2);
}

void EventFilter::mouseMoved(const InputEvent& e) {
  if (viewOnly_) return;
  // Each move restarts the wait, so the delay counts from the newest move. While moves keep coming
  // less than 50 ms apart, only the forced ones get out; the rest just overwrite lastMousePoint_.
  if (mouseTimer_) clock_->CancelTimer(mouseTimer_);
  mouseTimer_ = 0;
  lastMousePoint_ = e.location;
  unsentMouseMoveExists_ = true;
  uint32_t was = g_moveCounter;
  g_moveCounter = (was == kForcedMoveEvery) ? 0 : was + 1;
  if (was == kForcedMoveEvery) {
    sendUnpublishedMouseMove();
    return;
  }
  mouseTimer_ = clock_->StartTimer(kMouseMoveDelaySeconds, [this] {
    // Zeroed first because the timer has already fired; the next move must not try to cancel it.
    mouseTimer_ = 0;
    sendUnpublishedMouseMove();
  });
}

void EventFilter::scrollWheel(const InputEvent& e) {
  // A sideways scroll has no vertical click to make; taken as a click
  // down it would scroll the remote side.
  if (viewOnly_ || e.deltaY == 0) return;
  // Held modifier presses must reach the remote side before the wheel click, or the click would
  // arrive without them.
  sendAllPendingQueueEntriesNow();
  NSPoint where = view_->currentMouseLocation();
  // The wheel click carries the current position itself, so an older waiting move would only send
  // the pointer back.
  clearUnpublishedMouseMove();
  // One click per event whatever its size: a large delta would otherwise
  // scroll the remote side by a surprise amount.
  uint32_t wheel = e.deltaY > 0 ? 8u : 16u;
  connection_->mouseAt(where, pressedButtons_ | wheel);
  connection_->mouseAt(where, pressedButtons_);
}

// Queues one record per UTF-16 unit and lets the gesture handlers look after each, so they see the
// queue grow one record at a time. Where one string is shorter, the other fills in: empty
// characters with "e" as the plain text queue the pair (e, e). Two empty strings queue nothing.
void EventFilter::queueKeyEvents(const InputEvent& e, bool down) {
  const std::u16string& chars = e.characters;
  const std::u16string& plain = e.charactersIgnoringModifiers;
  size_t n = std::max(chars.size(), plain.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t c = i < chars.size() ? chars[i] : plain[i];
    char16_t p = i < plain.size() ? plain[i] : chars[i];
    pendingEvents_.push_back(down ? QueuedEvent::keyDownEventWithCharacter(c, p, e.timestamp)
                                  : QueuedEvent::keyUpEventWithCharacter(c, p, e.timestamp));
    sendAnyValidEventsToServerNow();
  }
}

void EventFilter::keyDown(const InputEvent& e) {
  updateCapsLockStateIfNecessary();
  if (keys_ && keys_->performEquivalentWithCharacters(e.characters, e.modifierFlags)) {
    // Held records, such as the modifier press that belongs to the shortcut, are dropped so the
    // remote side never sees them. Their later releases find nothing down and are dropped by the
    // send methods.
    discardAllPendingQueueEntries();
    return;
  }
  queueKeyEvents(e, true);
}

void EventFilter::keyUp(const InputEvent& e) {
  updateCapsLockStateIfNecessary();
  queueKeyEvents(e, false);
}

// The platform reports the whole modifier state, so the difference from the last state gives the
// single presses and releases. With Shift held, pressing Control gives Shift|Control now and only
// Control as changed. queuedModifiers_ follows what was queued; pressedModifiers_ follows what was
// delivered, and the two differ while a gesture holds records.
void EventFilter::flagsChanged(const InputEvent& e) {
  uint32_t now = e.modifierFlags & kDeviceIndependentModifierFlagsMask;
  uint32_t changed = now ^ queuedModifiers_;
  queuedModifiers_ = now;
  static const uint32_t kOrder[] = {kShiftKeyMask,    kControlKeyMask,    kAlternateKeyMask, kCommandKeyMask,
                                    kCapsLockKeyMask, kNumericPadKeyMask, kHelpKeyMask};
  for (uint32_t flag : kOrder) {
    if (!(changed & flag)) continue;
    if (now & flag) {
      queueModifierPressed(flag, e.timestamp);
    } else {
      queueModifierReleased(flag, e.timestamp);
    }
  }
}

// Caps Lock may be switched while another application has the keyboard, and no event tells of it.
// After an activation, the first key event or paste compares the real state with the delivered one
// and feeds any difference through flagsChanged. The watch flag is cleared first, so the check
// runs once per activation.
void EventFilter::updateCapsLockStateIfNecessary() {
  if (!watchEventForCapsLock_) return;
  watchEventForCapsLock_ = false;
  uint32_t flags = view_->currentModifierFlags();
  if ((flags & kCapsLockKeyMask) != (pressedModifiers_ & kCapsLockKeyMask)) {
    InputEvent current;
    current.type = InputEventType::kFlagsChanged;
    current.modifierFlags = flags;
    current.timestamp = clock_->Now();
    flagsChanged(current);
  }
}

// ---- queueing ----

void EventFilter::queueMouseDownEvent(NSPoint location, double timestamp, int button) {
  // A new press while an emulated button is still down releases that button first; the call also
  // sets emulationButton_ back to 1, so this press is queued as itself.
  if (emulationButton_ != 1) queueMouseUpEvent(location, timestamp, emulationButton_);
  pendingEvents_.push_back(QueuedEvent::mouseDownEventForButton(button, location, timestamp));
  sendAnyValidEventsToServerNow();
}

// After a gesture has turned a left press into, say, button 3, the physical release must name
// button 3 too, or the remote side would keep it down. The first release ends the emulation,
// whichever button it came from.
void EventFilter::queueMouseUpEvent(NSPoint location, double timestamp, int button) {
  if (emulationButton_ != 1) {
    button = emulationButton_;
    emulationButton_ = 1;
  }
  pendingEvents_.push_back(QueuedEvent::mouseUpEventForButton(button, location, timestamp));
  sendAnyValidEventsToServerNow();
}

void EventFilter::queueModifierPressed(uint32_t modifier, double timestamp) {
  pendingEvents_.push_back(QueuedEvent::modifierDownEventWithCharacter(modifier, timestamp));
  sendAnyValidEventsToServerNow();
}

void EventFilter::queueModifierReleased(uint32_t modifier, double timestamp) {
  // Done before the record is queued, because the send below runs the gesture handlers, which read
  // this flag. From here on a left click is a plain click again.
  for (ButtonGesture& g : gesture_) {
    if (g.scenario == 1 && g.clickWhileHoldingModifierStillDown && g.clickWhileHoldingModifier == modifier) {
      g.clickWhileHoldingModifierStillDown = false;
    }
  }
  pendingEvents_.push_back(QueuedEvent::modifierUpEventWithCharacter(modifier, timestamp));
  sendAnyValidEventsToServerNow();
}

// Runs both handlers and keeps as many of the newest records as the more demanding one asks for.
// If button 2 asks for 0 and button 3 for 1, with one record queued, that record waits. The size
// is read after the handlers, since they may have emptied or rewritten the queue; if nothing is
// left beyond the held part, nothing is sent.
void EventFilter::sendAnyValidEventsToServerNow() {
  size_t hold2 = sendAnyValidEventsToServerForButton(2);
  size_t hold3 = sendAnyValidEventsToServerForButton(3);
  size_t hold = std::max(hold2, hold3);
  size_t count = pendingEvents_.size();
  if (hold == 0) {
    sendAllPendingQueueEntriesNow();
  } else if (hold < count) {
    sendPendingQueueEntriesInRange(0, count - hold);
  }
}

// Returns how many records must stay queued for this button's gesture. Zero means the gesture has
// no claim: it is off, was broken, or has just completed.
size_t EventFilter::sendAnyValidEventsToServerForButton(int button) {
  int scenario = gesture_[Slot(button)].scenario;
  switch (scenario) {
    case 0: return 0;
    case 1: return handleClickWhileHoldingForButton(button);
    case 2: return handleMultiTapForButton(button);
    case 3: return handleTapModifierAndClickForButton(button);
    default:
      throw std::logic_error("unsupported emulation scenario " + std::to_string(scenario) + " for button " +
                             std::to_string(button));
  }
}

void EventFilter::sendAllPendingQueueEntriesNow() {
  // Delivery may queue nothing, but take the queue first so a re-entrant
  // call cannot deliver an event twice.
  std::deque<QueuedEvent> events;
  events.swap(pendingEvents_);
  for (const QueuedEvent& e : events) sendEvent(e);
}

// A start past the end sends nothing and the length is clipped: start 1 with length 5 on a queue
// of 3 sends the last two. The records leave the queue before the first is sent, so a re-entrant
// call cannot send them again.
void EventFilter::sendPendingQueueEntriesInRange(size_t start, size_t length) {
  if (start >= pendingEvents_.size()) return;
  length = std::min(length, pendingEvents_.size() - start);
  std::deque<QueuedEvent> events(pendingEvents_.begin() + static_cast<long>(start),
                                 pendingEvents_.begin() + static_cast<long>(start + length));
  pendingEvents_.erase(pendingEvents_.begin() + static_cast<long>(start),
                       pendingEvents_.begin() + static_cast<long>(start + length));
  for (const QueuedEvent& e : events) sendEvent(e);
}

void EventFilter::clearAllEmulationStates() {
  // Held records are delivered, not dropped, and this must come first: once the timers below are
  // cancelled, nothing would be left to send them.
  sendAllPendingQueueEntriesNow();
  emulationButton_ = 1;
  for (ButtonGesture& g : gesture_) g.clickWhileHoldingModifierStillDown = false;
  resetMultiTapTimer(false);
  resetTapModifierAndClick(false);
}

void EventFilter::pasteString(const std::u16string& text) {
  updateCapsLockStateIfNecessary();
  double t = clock_->Now();
  // Input held from before the paste goes out ahead of the text. The text itself is sent without
  // asking the gesture handlers, so a gesture cannot hold back or swallow a part of it.
  clearAllEmulationStates();
  for (char16_t c : text) {
    if (c == u'\n') c = u'\r';
    pendingEvents_.push_back(QueuedEvent::keyDownEventWithCharacter(c, c, t));
    pendingEvents_.push_back(QueuedEvent::keyUpEventWithCharacter(c, c, t));
  }
  sendAllPendingQueueEntriesNow();
}

// Only queues the releases; the caller must send them. Sending from inside the key loop would
// erase entries of pressedKeys_ while it is being walked.
void EventFilter::synthesizeRemainingEvents() {
  double t = clock_->Now();
  if (pressedButtons_ != 0) {
    // Released where the mouse is: a release elsewhere would end a remote
    // drag there.
    NSPoint where = view_->currentMouseLocation();
    // All three buttons are queued without a test, because sendMouseEvent drops a release that
    // changes nothing. The modifier releases below rely on the same rule in sendModifierEvent.
    for (int b = 1; b <= 3; ++b) pendingEvents_.push_back(QueuedEvent::mouseUpEventForButton(b, where, t));
  }
  for (const auto& [key, sent] : pressedKeys_) {
    pendingEvents_.push_back(QueuedEvent::keyUpEventWithCharacter(key, key, t));
  }
  if (pressedModifiers_ != 0) {
    for (uint32_t m : {kShiftKeyMask, kControlKeyMask, kAlternateKeyMask, kCommandKeyMask}) {
      pendingEvents_.push_back(QueuedEvent::modifierUpEventWithCharacter(m, t));
    }
  }
}

// ---- emulation gestures ----

void EventFilter::queueEmulatedMouseDownForButton(int button, const QueuedEvent& basedOn) {
  emulationButton_ = button;
  pendingEvents_.clear();
  pendingEvents_.push_back(
      QueuedEvent::mouseDownEventForButton(button, basedOn.locationInWindow(), basedOn.timestamp()));
}

// Holds a lone press of the chosen modifier until the next record decides. A left press turns into
// a press of the emulated button; anything else returns 0 and both records go out in order, so the
// modifier still works with keys. After the first click the modifier press is gone from the queue,
// and clickWhileHoldingModifierStillDown lets further left presses, now alone in the queue, be
// converted as well.
size_t EventFilter::handleClickWhileHoldingForButton(int button) {
  ButtonGesture& g = gesture_[Slot(button)];
  const uint32_t m = g.clickWhileHoldingModifier;
  const size_t count = pendingEvents_.size();
  auto isModifierDownOfM = [m](const QueuedEvent& e) {
    return e.type() == kQueuedModifierDownEvent && e.modifier() == m;
  };
  if (count == 1) {
    const QueuedEvent first = pendingEvents_[0];
    if (isModifierDownOfM(first)) return 1;
    if (g.clickWhileHoldingModifierStillDown && first.type() == kQueuedMouse1DownEvent) {
      queueEmulatedMouseDownForButton(button, first);
    }
  } else if (count == 2) {
    const QueuedEvent first = pendingEvents_[0];
    const QueuedEvent second = pendingEvents_[1];
    if (isModifierDownOfM(first) && second.type() == kQueuedMouse1DownEvent) {
      queueEmulatedMouseDownForButton(button, second);
      g.clickWhileHoldingModifierStillDown = true;
    }
  }
  return 0;
}

// Sends a press and a release at the current position without touching pressedButtons_, so a
// button held meanwhile stays down. For button 3 with nothing held, the masks are 4 and then 0.
void EventFilter::clickButton(int button) {
  NSPoint where = view_->currentMouseLocation();
  clearUnpublishedMouseMove();
  connection_->mouseAt(where, pressedButtons_ | ButtonBit(button));
  connection_->mouseAt(where, pressedButtons_);
}

// Checks from the start each time that the queue is strictly press, release, press, release of the
// modifier. With a count of 2, the four records give matched 1, 2, 3 and 4; the fourth completes
// the second pair, so the queue is emptied and a click is sent. Any foreign record returns 0,
// which releases everything held.
size_t EventFilter::handleMultiTapForButton(int button) {
  ButtonGesture& g = gesture_[Slot(button)];
  resetMultiTapTimer(false);
  size_t matched = 0;
  uint32_t pairs = 0;
  for (const QueuedEvent& e : pendingEvents_) {
    bool wantDown = matched % 2 == 0;
    int32_t want = wantDown ? kQueuedModifierDownEvent : kQueuedModifierUpEvent;
    if (e.type() != want || e.modifier() != g.multiTapModifier) return 0;
    ++matched;
    if (!wantDown && ++pairs == g.multiTapCount) {
      pendingEvents_.clear();
      clickButton(button);
      return 0;
    }
  }
  // The time limit runs only between taps, while the modifier is up; a press cancels it at the top
  // of this method. If it runs out, the held taps are delivered as ordinary modifier events.
  if (matched != 0 && matched % 2 == 0) {
    multiTapTimer_ = clock_->StartTimer(g.multiTapDelay, [this] { resetMultiTapTimer(true); });
  }
  return matched;
}

size_t EventFilter::handleTapModifierAndClickForButton(int button) {
  ButtonGesture& g = gesture_[Slot(button)];
  const uint32_t m = g.tapAndClickModifier;
  const size_t count = pendingEvents_.size();
  if (count == 0) return 0;
  const QueuedEvent first = pendingEvents_[0];
  if (first.type() != kQueuedModifierDownEvent || first.modifier() != m) return 0;
  if (count == 1) return 1;
  const QueuedEvent second = pendingEvents_[1];
  // The tap must be short, measured by the events' own timestamps. With a speed of 0.5, a press at
  // 10.0 and a release at 10.5 still count; a release at 10.6 returns 0 and both go out as a
  // normal modifier tap.
  if (second.type() != kQueuedModifierUpEvent || second.modifier() != m ||
      second.timestamp() > first.timestamp() + g.tapAndClickButtonSpeed) {
    return 0;
  }
  if (count == 2) {
    // Started once per gesture, so a repeated look at the same two records does not extend the
    // wait.
    if (!tapAndClickTimer_) {
      tapAndClickTimer_ = clock_->StartTimer(g.tapAndClickTimeout, [this] { resetTapModifierAndClick(true); });
      view_->setCursorTo(button == 2 ? "rfbCursor2" : "rfbCursor3");
    }
    return 2;
  }
  // The third record decides. A left press becomes the emulated button, Escape drops the whole
  // gesture including itself, and anything else is sent along with the held tap.
  const QueuedEvent third = pendingEvents_[2];
  if (third.type() == kQueuedMouse1DownEvent) {
    queueEmulatedMouseDownForButton(button, third);
  } else if (third.type() == kQueuedKeyDownEvent && third.character() == kEscapeCharacter) {
    pendingEvents_.clear();
  }
  resetTapModifierAndClick(false);
  return 0;
}

// A timer that has fired must not be cancelled, only forgotten, and its handle is cleared before
// the held records are sent. Called with false, it stops the wait and leaves the queue alone.
// resetTapModifierAndClick follows the same rule.
void EventFilter::resetMultiTapTimer(bool fromTimer) {
  if (multiTapTimer_ && !fromTimer) clock_->CancelTimer(multiTapTimer_);
  multiTapTimer_ = 0;
  if (fromTimer) sendAllPendingQueueEntriesNow();
}

void EventFilter::resetTapModifierAndClick(bool fromTimer) {
  if (tapAndClickTimer_ && !fromTimer) clock_->CancelTimer(tapAndClickTimer_);
  tapAndClickTimer_ = 0;
  if (fromTimer) sendAllPendingQueueEntriesNow();
}

// ---- delivery ----

void EventFilter::sendEvent(const QueuedEvent& e) {
  if (viewOnly_) return;
  switch (e.type()) {
    case kQueuedKeyDownEvent:
    case kQueuedKeyUpEvent: sendKeyEvent(e); break;
    case kQueuedModifierDownEvent:
    case kQueuedModifierUpEvent: sendModifierEvent(e); break;
    default: sendMouseEvent(e); break;
  }
}

void EventFilter::sendMouseEvent(const QueuedEvent& e) {
  if (!e.isMouseEvent()) throw std::logic_error("unsupported event type");
  // Relies on the numbering of the mouse types: presses are even and each release follows its
  // press. Type 4 gives 4 / 2 + 1 = button 3 going down, and type 5 the same button going up.
  int button = e.type() / 2 + 1;
  bool down = e.type() % 2 == 0;
  uint32_t mask = down ? (pressedButtons_ | ButtonBit(button)) : (pressedButtons_ & ~ButtonBit(button));
  // A press of a button already down, or a release of one already up, changes nothing and is not
  // sent.
  if (mask == pressedButtons_) return;
  pressedButtons_ = mask;
  clearUnpublishedMouseMove();
  connection_->mouseAt(e.locationInWindow(), pressedButtons_);
}

void EventFilter::sendKeyEvent(const QueuedEvent& e) {
  char16_t key = e.characterIgnoringModifiers();
  if (e.type() == kQueuedKeyDownEvent) {
    // With Caps Lock delivered as down, key a is sent as A and remembered as a -> A. If Caps Lock
    // goes off before the release, the release still sends A.
    char16_t sent = (pressedModifiers_ & kCapsLockKeyMask) ? UpperCase(key) : key;
    // A waiting move goes first, so the key takes effect with the remote pointer where the user
    // sees it.
    sendUnpublishedMouseMove();
    pressedKeys_[key] = sent;
    connection_->sendKey(sent, true);
    return;
  }
  auto it = pressedKeys_.find(key);
  // A release without a delivered press is dropped, as after a press that a menu shortcut or
  // Escape in a gesture consumed.
  if (it == pressedKeys_.end()) return;
  // The release names what the press sent, or the remote side would keep
  // the pressed key down.
  char16_t sent = it->second;
  sendUnpublishedMouseMove();
  pressedKeys_.erase(it);
  connection_->sendKey(sent, false);
}

void EventFilter::sendModifierEvent(const QueuedEvent& e) {
  uint32_t m = e.modifier();
  if (e.type() == kQueuedModifierDownEvent) {
    sendUnpublishedMouseMove();
    pressedModifiers_ |= m;
    connection_->sendModifier(m, true);
    return;
  }
  // This is what keeps a modifier swallowed by a gesture silent: its press was never delivered, so
  // its release is not either.
  if (!(pressedModifiers_ & m)) return;
  sendUnpublishedMouseMove();
  pressedModifiers_ &= ~m;
  connection_->sendModifier(m, false);
}

// Does not stop mouseTimer_. If the timer fires after the move has gone out by another path, the
// cleared flag makes the call do nothing.
void EventFilter::sendUnpublishedMouseMove() {
  if (!unsentMouseMoveExists_) return;
  unsentMouseMoveExists_ = false;
  connection_->mouseAt(lastMousePoint_, pressedButtons_);
}

}  // namespace vncinput
