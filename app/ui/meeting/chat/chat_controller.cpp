/*
 * Holds the state behind the chat panel: who can be written to and who is selected, what the
 * current rights allow, and the lines shown. Room events adjust the receiver list or the rights
 * and usually add a system line, while the writer's actions come in through sending, selecting and
 * link clicks. Chat lines enter the history at once; system lines gather first and go in by a
 * timer or just ahead of the next chat line, so the history keeps its order. Tag 0 stands for
 * everyone in the receiver list and in links. The view may be absent, so each call to it is
 * guarded.
 */
#include "app/ui/meeting/chat/chat_controller.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>

#include "app/models/models_log.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/language_rules.h"

namespace zvchat {
namespace {

constexpr const char* kAllUserKey = "chatView_menu_Item_AllUser";

}  // namespace

ChatController::ChatController(ChatRoom& room, Texts texts, platform::OneShotTimers& timers, size_t max_lines)
    : room_(room), texts_(std::move(texts)), timers_(timers), history_(max_lines) {
  initChatUser();
}

// The timer's callback captures this object, so a flush still due must be cancelled before the
// object goes. Zero means that no timer is running.
ChatController::~ChatController() {
  if (system_timer_ != 0) timers_.CancelTimer(system_timer_);
}

std::string ChatController::LinkFor(uint64_t user_id) { return std::string(kLinkScheme) + std::to_string(user_id); }

// Takes a link only if it is the scheme followed by nothing but a decimal id; user_id is written
// on success alone. After the scheme, "12" gives 12, while "12x", "-1", an empty rest or a number
// too large for 64 bits fails.
bool ChatController::ParseLink(std::string_view link, uint64_t* user_id) {
  const std::string_view scheme(kLinkScheme);
  if (link.substr(0, scheme.size()) != scheme) return false;
  const std::string_view rest = link.substr(scheme.size());
  uint64_t id = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
  // from_chars stops at the first non-digit without an error, so the end position has to be
  // compared as well to turn down "12x".
  if (error != std::errc() || end != rest.data() + rest.size() || rest.empty()) return false;
  *user_id = id;
  return true;
}

// Cuts to at most the given number of bytes without splitting a character. The byte at the cut is
// the first one dropped: if it continues a sequence, the cut moves back to that sequence's start.
// For "aé" (61 C3 A9) and 2 bytes, A9 is a continuation, so the cut moves to 1 and leaves "a".
std::string ChatController::CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Step back over continuation bytes to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string ChatController::Now() const {
  const auto seconds = static_cast<time_t>(std::floor(timers_.Now()));
  struct tm local = {};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

zvmodels::RoomInfoObj ChatController::Room() const {
  zvmodels::RoomInfoObj info;
  room_.getCurrentRoomInfo(&info);
  return info;
}

void ChatController::changed() {
  if (view_) view_->receiversChanged();
}

void ChatController::closeMenu() {
  if (view_) view_->closeReceiverMenu();
}

// Writing needs the local right, the room's chat switch and at least one of private and public
// chat; choosing a receiver needs private chat. With public chat on and private chat off, the
// input works but the receiver choice does not.
void ChatController::applyRights() {
  const zvmodels::RoomInfoObj info = Room();
  input_enabled_ = local_may_chat_ && info.bEnableChat && (info.bEnableP2PChat || info.bEnablePubChat);
  receivers_enabled_ = local_may_chat_ && info.bEnableP2PChat;
  if (view_) view_->rightsApplied(input_enabled_, receivers_enabled_);
}

int ChatController::findTag(uint64_t tag) const {
  for (size_t i = 0; i < receivers_.size(); ++i) {
    if (receivers_[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

void ChatController::initChatUser() {
  receivers_.clear();
  receivers_.push_back({Text(kAllUserKey), 0});
  selected_ = 0;
  changed();
}

// Puts the entry for everyone back at the front and moves the selection along, so the same
// receiver stays selected. It does not tell the view: callers do that once their own changes are
// done.
void ChatController::insertAllUsers() {
  if (findTag(0) >= 0) return;
  receivers_.insert(receivers_.begin(), Receiver{Text(kAllUserKey), 0});
  if (selected_ >= 0) ++selected_;
}

// An index of -1 is accepted and means no receiver, in which case onSendMsg sends nothing. Other
// indexes outside the list are ignored.
void ChatController::selectReceiver(int index) {
  if (index < -1 || index >= static_cast<int>(receivers_.size())) return;
  selected_ = index;
  changed();
}

void ChatController::addReceiver(const RoomUserInfoObj& user, bool forced) {
  if (user.dwUserID == kNoParticipantID || user.TerminalType == kTerminalPhone) return;
  // Entries are keyed by user id: two participants of one nickname get an
  // entry each, and one participant never gets two.
  const int index = findTag(user.dwUserID);
  if (index >= 0) {
    if (forced && receivers_[index].title != user.strNickName) {
      receivers_[index].title = user.strNickName;
      changed();
    }
    return;
  }
  receivers_.push_back({user.strNickName, user.dwUserID});
  changed();
}

// Removing the selected receiver moves the selection to everyone, or to the first entry left if
// everyone is not listed. The entry for everyone itself is never removed here.
void ChatController::removeReceiver(const RoomUserInfoObj& user) {
  const int index = findTag(user.dwUserID);
  if (index < 0 || user.dwUserID == 0) return;
  if (selected_ == index) {
    const int all = findTag(0);
    selected_ = all;
  }
  receivers_.erase(receivers_.begin() + index);
  // The entries behind the erased one moved down by one. With everyone, 7 and 8 listed and 8
  // selected (index 2), removing 7 at index 1 makes the selection 1, which is still 8.
  if (selected_ > index) --selected_;
  if (selected_ < 0 && !receivers_.empty()) selected_ = 0;
  changed();
}

void ChatController::updateReceiver(const RoomUserInfoObj& user) {
  const int index = findTag(user.dwUserID);
  if (index < 0 || user.dwUserID == 0) return;
  receivers_[index].title = user.strNickName;
  changed();
}

// Serves both the room's chat switch and its public chat switch. Switching on puts everyone back
// and selects it, whoever was selected before; switching off decides by the room's flags whether
// that entry goes.
void ChatController::setEnableChat(bool on) {
  closeMenu();
  applyRights();
  if (on) {
    insertAllUsers();
    selected_ = findTag(0);
  } else {
    const zvmodels::RoomInfoObj info = Room();
    if (!info.bEnableChat || !info.bEnableP2PChat || !info.bEnablePubChat) {
      const int all = findTag(0);
      if (all >= 0) {
        receivers_.erase(receivers_.begin() + all);
        // If everyone was selected, the first remaining receiver takes over, or -1 when the list
        // is empty. A selection further back moves down by one and stays on the same person.
        if (selected_ == all) {
          selected_ = receivers_.empty() ? -1 : 0;
        } else if (selected_ > all) {
          --selected_;
        }
      }
    }
  }
  changed();
}

void ChatController::setEnableP2PChat(bool on) {
  closeMenu();
  applyRights();
  const zvmodels::RoomInfoObj info = Room();
  // Only a selected person has to give way when private chat ends, and only while public chat
  // still works. The test for a selection must come before the indexing, as selected_ can be -1.
  if (!on && info.bEnableChat && info.bEnablePubChat && selected_ >= 0 && receivers_[selected_].tag != 0) {
    insertAllUsers();
    selected_ = findTag(0);
    changed();
  }
}

// Builds the sentence as runs, where a link run carries the user id that a click selects. A linked
// name stands alone in its run, so the spaces around it go into the neighbouring text. The last
// run ends in a line break, which onSendMsg relies on when it marks a line as not sent.
ChatLine ChatController::chatLine(const std::string& sender, bool sender_link, uint64_t sender_id,
                                  const std::string& receiver, bool receiver_link, uint64_t receiver_id,
                                  const std::string& text) const {
  ChatLine line;
  line.kind = ChatLine::Kind::kChat;
  const std::string part1 = Text("chatView_chatMsg_Part1");
  const std::string part2 = Text("chatView_chatMsg_Part2");
  if (sender_link) {
    line.runs.push_back({sender, true, sender_id});
    line.runs.push_back({" " + part1 + " "});
  } else {
    line.runs.push_back({" " + sender + " " + part1 + " "});
  }
  if (receiver_link) {
    line.runs.push_back({receiver, true, receiver_id});
    line.runs.push_back({" " + zvcontrols::BeforeFollowingText(part2)});
  } else {
    line.runs.push_back({" " + receiver + " " + zvcontrols::BeforeFollowingText(part2)});
  }
  line.runs.push_back({text + " [" + Now() + "]\n"});
  return line;
}

void ChatController::appendChatLine(ChatLine line) {
  // Keep the order of the history: system lines waiting for their update
  // go in before this line.
  std::vector<ChatLine> batch = std::move(pending_system_);
  // A moved-from vector has no promised content, so it is cleared before new system lines are
  // added.
  pending_system_.clear();
  if (system_timer_ != 0) {
    timers_.CancelTimer(system_timer_);
    // setSystemMsg takes a nonzero id as a flush on its way. Left set after the cancel, it would
    // keep later system lines waiting for a timer that never fires.
    system_timer_ = 0;
    ++system_flushes_;
  }
  batch.push_back(std::move(line));
  history_.append(std::move(batch));
}

// Moves the oldest waiting lines, at most limit of them, into the history as one update. The rest
// follow from a zero-delay timer, so other work can run in between: with a limit of 2 and five
// lines waiting, two go in now and three stay for the next call.
void ChatController::flushSystemLines(size_t limit) {
  system_timer_ = 0;
  if (pending_system_.empty()) return;
  std::vector<ChatLine> batch;
  if (pending_system_.size() <= limit) {
    batch = std::move(pending_system_);
    pending_system_.clear();
  } else {
    const auto end = pending_system_.begin() + static_cast<std::ptrdiff_t>(limit);
    batch.assign(std::make_move_iterator(pending_system_.begin()), std::make_move_iterator(end));
    pending_system_.erase(pending_system_.begin(), end);
    system_timer_ = timers_.StartTimer(0, [this] { flushSystemLines(); });
  }
  history_.append(std::move(batch));
  ++system_flushes_;
}

// Gathers bursts of system lines into few history updates. After a quiet spell the first line goes
// in at once; a second one soon after starts the timer, and a third just joins the wait. The
// running timer is not restarted, so a steady stream cannot put the update off.
void ChatController::setSystemMsg(const std::string& message) {
  ChatLine line;
  line.kind = ChatLine::Kind::kSystem;
  line.runs.push_back({" " + Text("chatView_systemMsg_Part0") + message + " [" + Now() + "]\n"});
  pending_system_.push_back(std::move(line));
  const double now_ms = timers_.SteadyNow() * 1000.0;
  if (now_ms - last_system_ms_ < kCoalesceMs) {
    if (system_timer_ == 0) system_timer_ = timers_.StartTimer(kDeferredSeconds, [this] { flushSystemLines(); });
  } else if (system_timer_ == 0) {
    flushSystemLines();
  }
  // The quiet spell is measured from the last message, not from the last flush.
  last_system_ms_ = now_ms;
}

// Only a message the room accepted clears the input; every other result leaves the text with the
// writer. The size limit counts UTF-8 bytes, so a text of three-byte characters reaches it at a
// third as many characters.
ChatController::SendResult ChatController::onSendMsg(const std::string& text) {
  if (text.empty()) return SendResult::kNothing;
  if (selected_ < 0 || selected_ >= static_cast<int>(receivers_.size())) return SendResult::kNothing;
  if (text.size() > kMaxMessageBytes) {
    zvmodels::ModelsLog("chat: a message of %zu bytes is over the %zu the room takes; not sent", text.size(),
                        kMaxMessageBytes);
    return SendResult::kTooLong;
  }
  // A copy, so the receiver stays the same for the sent message and its line even if the list
  // changes during the send.
  const Receiver receiver = receivers_[selected_];
  RoomUserInfoObj local;
  room_.getLocalUser(&local);
  RoomUserInfoObj target;
  if (!room_.getUser(receiver.tag, &target)) target = RoomUserInfoObj{};

  ChatMsgInfoObj message;
  message.src_user_id = static_cast<int64_t>(local.dwUserID);
  message.src_real_user = {0, static_cast<int64_t>(local.dwUserID), local.strNickName};
  message.dst_user_id = static_cast<int64_t>(receiver.tag);
  message.msg = text;
  // With no participant record for the receiver, the message also names the real user behind the
  // entry, using the id that OnChatMsg noted for it, or 0 if none was noted.
  if (target.dwUserID == 0) {
    message.dst_real_user = {kProxyUserType, getRealUserID(static_cast<int64_t>(receiver.tag)), receiver.title};
  }
  const bool sent = room_.ChatMsg(message);
  // Names sit in the line's sentence: isolated, so one written right to
  // left (or with an override) cannot turn the message around.
  const std::string to = receiver.tag != 0 ? zvcontrols::IsolatedPeerUtf8(receiver.title) : receiver.title;
  ChatLine line = chatLine(Text("chatView_chatMsg_Part0"), false, 0, to, true, receiver.tag, text);
  if (!sent) {
    // Shown, so the writer sees what did not go, and marked as not sent;
    // the input keeps the text for another try.
    line.kind = ChatLine::Kind::kNotSent;
    line.runs.back().text.pop_back();  // the line break goes after the mark
    line.runs.push_back({" " + Text("chatView_chatMsg_SendFailed") + "\n"});
  }
  appendChatLine(std::move(line));
  if (!sent) return SendResult::kNotSent;
  if (view_) view_->clearInput();
  return SendResult::kSent;
}

void ChatController::OnChatMsg(const ChatMsgInfoObj& message) {
  const bool proxy_sender = message.src_real_user.user_type == kProxyUserType;
  const int64_t sender_id = proxy_sender ? message.src_real_user.user_id : message.src_user_id;
  const int64_t receiver_id =
      message.dst_real_user.user_type == kProxyUserType ? message.dst_real_user.user_id : message.dst_user_id;
  RoomUserInfoObj sender;
  const bool known = room_.getUser(static_cast<uint64_t>(sender_id), &sender);
  if (!known) sender = RoomUserInfoObj{};
  std::string name = sender.strNickName;
  // A proxied or unnamed sender is listed under the name and source id the message carries. An
  // answer then goes to that source id, and the map filled below leads from it to the real user.
  if (proxy_sender || name.empty()) {
    name = message.src_real_user.display_name;
    sender.strNickName = name;
    sender.dwUserID = static_cast<uint64_t>(message.src_user_id);
  }
  addReceiver(sender, false);
  real_user_ids_.emplace(message.src_user_id, message.src_real_user.user_id);
  std::string text = message.msg;
  if (text.size() > kMaxMessageBytes) {
    zvmodels::ModelsLog("chat: a received message of %zu bytes is cut to %zu", text.size(), kMaxMessageBytes);
    text = CutUtf8(text, kMaxMessageBytes);
  }
  const std::string from = zvcontrols::IsolatedPeerUtf8(name);
  // Receiver id 0 means the message went to everyone, and that word becomes a link which selects
  // everyone when clicked.
  ChatLine line = receiver_id != 0
                      ? chatLine(from, true, sender.dwUserID, Text("chatView_chatMsg_Part0"), false, 0, text)
                      : chatLine(from, true, sender.dwUserID, Text(kAllUserKey), true, 0, text);
  appendChatLine(std::move(line));
}

int64_t ChatController::getRealUserID(int64_t src_user_id) const {
  auto it = real_user_ids_.find(src_user_id);
  return it == real_user_ids_.end() ? 0 : it->second;
}

// Returns whether the link belongs to the chat, not whether anything was selected. A malformed
// link with the chat's scheme and one to somebody no longer listed count as handled; false leaves
// other links to the caller.
bool ChatController::onLinkClicked(std::string_view link) {
  uint64_t id = 0;
  if (!ParseLink(link, &id)) return link.substr(0, std::string_view(kLinkScheme).size()) == kLinkScheme;
  const int index = findTag(id);
  if (index < 0) return true;
  if (id != 0) {
    RoomUserInfoObj user;
    if (!room_.getUser(id, &user)) {
      // Someone listed but unknown to the room can still be selected, through a record made from
      // the list entry.
      user = RoomUserInfoObj{};
      user.dwUserID = id;
      user.strNickName = receivers_[index].title;
    }
    if (Room().bEnableP2PChat) chatWithUser(user);
    return true;
  }
  selected_ = index;
  changed();
  if (!room_.isMainframeFullScreen() && view_) view_->focusInput();
  return true;
}

void ChatController::chatWithUser(const RoomUserInfoObj& user) {
  addReceiver(user, false);
  // addReceiver can refuse a user, such as a phone participant, so the entry is looked up again;
  // without one the selection stays as it was.
  const int index = findTag(user.dwUserID);
  if (index >= 0) {
    selected_ = index;
    changed();
  }
  if (!room_.isMainframeFullScreen() && view_) view_->focusInput();
}

void ChatController::OnSysMsg(const std::string& text) { setSystemMsg(text); }

// The rights are read from the room and not taken from the argument, so the room must already hold
// the new setting when this is called.
void ChatController::OnRoomEnableChat(bool on) {
  closeMenu();
  setEnableChat(on);
  setSystemMsg(Text(on ? "chatView_systemMsg_Part1_EnableChat" : "chatView_systemMsg_Part1_DisableChat"));
}

void ChatController::OnRoomEnableP2PChat(bool on) {
  closeMenu();
  setEnableP2PChat(on);
  setSystemMsg(Text(on ? "chatView_systemMsg_Part1_EnableP2PChat" : "chatView_systemMsg_Part1_DisableP2PChat"));
}

void ChatController::OnRoomEnablePubChat(bool on) {
  closeMenu();
  setEnableChat(on);
  setSystemMsg(Text(on ? "chatView_systemMsg_Part1_EnablePubChat" : "chatView_systemMsg_Part1_DisablePubChat"));
}

void ChatController::OnUserEnableChat(uint64_t id, bool on) {
  closeMenu();
  if (id != room_.localUserID()) return;
  local_may_chat_ = on;
  applyRights();
  setSystemMsg(Text("chatView_systemMsg_Part1_Yourself") +
               Text(on ? "chatView_systemMsg_Part2_EnableUserChat" : "chatView_systemMsg_Part2_DisableUserChat"));
}

void ChatController::announceUser(const RoomUserInfoObj& user, const char* key) {
  if (user.TerminalType == zvmodels::kTerminalNeverListed) return;
  setSystemMsg(Text("chatView_systemMsg_Part1_User") + " " + zvcontrols::IsolatedPeerUtf8(user.strNickName) + " " +
               Text(key));
}

void ChatController::OnUserOnline(const RoomUserInfoObj& user) {
  closeMenu();
  announceUser(user, "chatView_systemMsg_Part2_Login");
  addReceiver(user, false);
}

// Unlike OnUserOnline, this renames an entry that is already listed to the nickname given here.
void ChatController::OnUserEnter(const RoomUserInfoObj& user) {
  closeMenu();
  if (user.bUserState != 0) return;
  announceUser(user, "chatView_systemMsg_Part2_Login");
  addReceiver(user, true);
}

// The name for the logout line comes from the room, so its record of the user must still exist at
// this point. Without it there is no line and the receiver stays listed.
void ChatController::OnUserLeave(uint64_t id) {
  closeMenu();
  RoomUserInfoObj user;
  if (!room_.getUser(id, &user)) return;
  announceUser(user, "chatView_systemMsg_Part2_Logout");
  removeReceiver(user);
}

void ChatController::OnUserAudioState(uint64_t id, uint8_t state) {
  if (id != room_.localUserID()) return;
  setSystemMsg(Text("chatView_systemMsg_Part1_Yourself") +
               Text(state != 0 ? "chatView_systemMsg_Part2_EnableSpeak" : "chatView_systemMsg_Part2_DisableSpeak"));
}

void ChatController::OnUserDataState(uint64_t id, uint8_t state) {
  if (id != room_.localUserID()) return;
  setSystemMsg(Text("chatView_systemMsg_Part1_Yourself") +
               Text(state != 0 ? "chatView_systemMsg_Part2_EnableMain" : "chatView_systemMsg_Part2_DisableMain"));
}

void ChatController::OnUserGroupStateMsg(uint64_t id, uint8_t state) {
  RoomUserInfoObj user;
  if (!room_.getUser(id, &user)) return;
  if (state == 2) {
    removeReceiver(user);
  } else {
    addReceiver(user, false);
  }
}

void ChatController::OnUserUpdateInfo(const RoomUserInfoObj& user) {
  closeMenu();
  updateReceiver(user);
}

// Resets the receivers, the noted real ids and the local chat right, but keeps the history so it
// can still be read afterwards.
void ChatController::destroy() {
  if (view_) view_->clearInput();
  closeMenu();
  // Lines still waiting for their update are history too.
  if (system_timer_ != 0) timers_.CancelTimer(system_timer_);
  // With the limit set to the number of waiting lines, they all go in at once and no new timer is
  // started. The call also zeroes the id of the timer cancelled above.
  flushSystemLines(pending_system_.size());
  real_user_ids_.clear();
  initChatUser();
  local_may_chat_ = false;
}

std::vector<ChatLine> ChatController::historyLines() const {
  std::vector<ChatLine> lines;
  lines.reserve(history_.size());
  for (size_t i = 0; i < history_.size(); ++i) lines.push_back(history_.at(i));
  return lines;
}

void ChatController::restoreHistory(std::vector<ChatLine> lines) {
  // System lines still gathered are newer: they follow when their update
  // comes.
  history_.append(std::move(lines));
}

// Only the entry for everyone has a translated title, the others being nicknames. Lines already
// composed keep the language they were written in.
void ChatController::languageChanged() {
  const int all = findTag(0);
  if (all >= 0) {
    receivers_[all].title = Text(kAllUserKey);
    changed();
  }
}

}  // namespace zvchat
