/*
 * Turns control lines into video polling slots and moves each slot from one present user to the
 * next as time passes. ControlReader cuts its input into lines on its own thread and passes them
 * on unparsed; ParseControlLine makes a checked command of one line, whose plan goes to
 * VideoPolling's Start or End. VideoPolling has no lock, so a line's effect must be carried to the
 * host's thread before it touches a slot. Run takes the turns that are due and returns the time at
 * which it needs calling again.
 */
#include "tools/meeting_server/video_polling.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/room_role.h"

namespace meetingserver {
namespace {

// The words are views into the line and last no longer than its storage.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    // Blanks at the end of the line leave end equal to at; without this test they would add an
    // empty word.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A whole decimal number within [low, high]: digits only, no sign.
std::optional<uint32_t> Whole(std::string_view word, uint32_t low, uint32_t high) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum. Leading zeros count,
  // so an eleven-character "00000000001" is refused.
  if (word.empty() || word.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return static_cast<uint32_t>(value);
}

constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

}  // namespace

// The output is written once the whole line has passed; a refused line leaves it alone. The reason
// may be left out with a null pointer.
bool ParseControlLine(std::string_view line, ControlCommand* out, std::string* why) {
  const std::vector<std::string_view> words = Words(line);
  auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (words.empty()) return refuse("an empty line");
  ControlCommand command;
  if (words[0] == "poll") {
    command.kind = ControlCommand::kStartPolling;
    // The word counts are checked before any words[n] below is read, and words.size() - 5 further
    // down relies on this one not to wrap.
    if (words.size() < 5) return refuse("poll wants ROOM ID POSITION INTERVAL_MS [USER ...]");
  } else if (words[0] == "endpoll") {
    command.kind = ControlCommand::kEndPolling;
    if (words.size() != 3) return refuse("endpoll wants ROOM ID");
  } else {
    return refuse("unknown command \"" + std::string(words[0].substr(0, 40)) + "\"");
  }
  const auto room = Whole(words[1], 1, kMaxU32);
  if (!room) return refuse("the room is not a number from 1");
  const auto id = Whole(words[2], 1, 255);
  if (!id) return refuse("the slot id is not a number from 1 to 255");
  command.plan.room = *room;
  command.plan.id = static_cast<uint8_t>(*id);
  if (command.kind == ControlCommand::kStartPolling) {
    const auto position = Whole(words[3], 0, PollingPlan::kMaxPosition);
    if (!position) return refuse("the position is not a number from 0 to 63");
    const auto interval = Whole(words[4], PollingPlan::kMinIntervalMs, PollingPlan::kMaxIntervalMs);
    if (!interval) return refuse("the interval is not a number of milliseconds from 1000 to 3600000");
    if (words.size() - 5 > PollingPlan::kMaxUsers) return refuse("more than 1000 users");
    command.plan.position = static_cast<uint8_t>(*position);
    command.plan.interval_ms = *interval;
    // A user named twice is kept twice and gets a turn for each mention.
    for (size_t i = 5; i < words.size(); ++i) {
      const auto user = Whole(words[i], 1, kMaxU32);
      if (!user) return refuse("a user is not a number from 1");
      command.plan.users.push_back(*user);
    }
  }
  *out = std::move(command);
  return true;
}

// ---- VideoPolling

void VideoPolling::Start(const PollingPlan& plan, PollClock::time_point now) {
  // Finds the running slot or makes a new one; the assignment then resets turn, shown and due
  // together, so a restart begins with the first user. The plan's ranges are ParseControlLine's to
  // keep.
  Slot& slot = slots_[{plan.room, plan.id}];
  slot = Slot{plan};
  MeetingLog("room: video polling slot %u of room %u at position %u every %u ms, %zu users named", plan.id, plan.room,
             plan.position, plan.interval_ms, plan.users.size());
  Turn(slot, now);
}

bool VideoPolling::End(uint32_t room, uint8_t id) {
  auto found = slots_.find({room, id});
  if (found == slots_.end()) return false;
  // Told before the erase, while the slot still exists. The user is 0 if no turn ever found
  // anybody.
  Tell(found->second, 2, found->second.shown, 0);
  MeetingLog("room: video polling slot %u of room %u ended", id, room);
  slots_.erase(found);
  return true;
}

std::optional<PollClock::time_point> VideoPolling::Run(PollClock::time_point now) {
  std::optional<PollClock::time_point> next;
  for (auto& [key, slot] : slots_) {
    // The turn comes before the comparison because it moves due forward. With slots due at 5 s and
    // 9 s and 10 s intervals, a call at 5 s moves the first to 15 s and returns 9 s.
    if (slot.due <= now) Turn(slot, now);
    if (!next || slot.due < *next) next = slot.due;
  }
  return next;
}

// Asked anew at each turn, so without named users the list follows those who come and go.
std::vector<uint32_t> VideoPolling::Candidates(const Slot& slot) {
  if (!slot.plan.users.empty()) return slot.plan.users;
  std::vector<uint32_t> users;
  for (const RoomMember* member : room_.MembersOf(slot.plan.room)) users.push_back(member->user_id);
  return users;
}

void VideoPolling::Turn(Slot& slot, PollClock::time_point now) {
  // Never earlier than the interval after this turn, however late it came.
  slot.due = now + std::chrono::milliseconds(slot.plan.interval_ms);
  const std::vector<uint32_t> users = Candidates(slot);
  // The index wraps here, so callers may count past the end. An empty list never gets this far, as
  // neither loop calls it then.
  auto present = [&](size_t k) { return room_.FindUser(slot.plan.room, users[k % users.size()]) != nullptr; };
  // The list's size stands for "nobody found", which also covers an empty list. Since due is
  // already set, such a slot tries again after an interval.
  size_t current = users.size();
  // With users 7, 8, 9, turn at 1 and user 8 away, index 2 is found: 9 is shown and 7 announced as
  // next.
  for (size_t k = 0; k < users.size(); ++k) {
    if (present(slot.turn + k)) {
      current = (slot.turn + k) % users.size();
      break;
    }
  }
  if (current == users.size()) return;  // nobody of the slot is in the room
  size_t next = current;
  // Runs up to the full size, which leads back to current: a user alone in the room is announced
  // as his own successor.
  for (size_t k = 1; k <= users.size(); ++k) {
    if (present(current + k)) {
      next = (current + k) % users.size();
      break;
    }
  }
  // One past the user shown, not the announced next, so someone who returns meanwhile gets his
  // place. It is kept unwrapped: 3 means index 0 in a list of three, but the newcomer once the
  // list has four.
  slot.turn = current + 1;
  slot.shown = users[current];
  Tell(slot, 1, users[current], users[next]);
}

void VideoPolling::Tell(const Slot& slot, int operate, uint32_t current, uint32_t next) {
  auto cmd = MakeReply(6633);
  TiXmlElement polling("VideoPolling");
  polling.SetAttribute("val", slot.plan.id);
  WXmlParser_AddFieldValue(&polling, "Operation", operate);
  WXmlParser_AddFieldValue(&polling, "CurrentUserID", std::to_string(current).c_str());
  WXmlParser_AddFieldValue(&polling, "NextUserID", std::to_string(next).c_str());
  WXmlParser_AddFieldValue(&polling, "Interval", std::to_string(slot.plan.interval_ms).c_str());
  WXmlParser_AddFieldValue(&polling, "Screen", 0);
  WXmlParser_AddFieldValue(&polling, "Window", static_cast<int32_t>(slot.plan.position));
  // TinyXML inserts a copy, so the local element may go out of scope.
  cmd->InsertEndChild(polling);
  if (operate == 1)
    MeetingLog("room: video polling slot %u of room %u shows user %u, then %u", slot.plan.id, slot.plan.room, current,
               next);
  room_.Broadcast(slot.plan.room, *cmd);
}

// ---- ControlReader

ControlReader::ControlReader(int fd, std::function<void(std::string)> line, std::function<void(std::string)> refused)
    : fd_(fd), line_(std::move(line)), refused_(std::move(refused)) {}

ControlReader::~ControlReader() { Stop(); }

bool ControlReader::Start() {
  // Made before the thread, whose poll needs it from the start.
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlReader::Stop() {
  // Makes Stop harmless before Start and when repeated, as when the destructor follows an explicit
  // call.
  if (stop_fd_ < 0) return;
  // An eventfd takes a write unless its counter is full, which one write
  // per Stop cannot make it.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
  // The descriptor is closed after the join, since the thread may still be polling it. Stop must
  // not be called from either callback: the thread would be joining itself.
  if (thread_.joinable()) thread_.join();
  close(stop_fd_);
  stop_fd_ = -1;
}

void ControlReader::Run() {
  std::string pending;
  bool skipping = false;  // inside a line that was too long
  char buffer[1024];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop wins over waiting input, and a line not yet complete is dropped.
    if (fds[1].revents != 0) return;
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The input ended: a last line without its line end still counts.
      if (!skipping && !pending.empty()) line_(std::move(pending));
      return;
    }
    // One read may bring several lines or a piece of one; pending and skipping carry the rest over
    // to the next read.
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!skipping) {
          if (!pending.empty() && pending.back() == '\r') pending.pop_back();
          // Empty lines are passed on too; ParseControlLine refuses them with a reason. The clear
          // below gives the moved-from string a known state.
          line_(std::move(pending));
        }
        pending.clear();
        skipping = false;
      } else if (!skipping) {
        pending.push_back(c);
        // Tested after the append: 4096 bytes are accepted and the next one refuses the line, a
        // carriage return included.
        if (pending.size() > kMaxLine) {
          refused_("a line longer than " + std::to_string(kMaxLine) + " bytes, beginning \"" + pending.substr(0, 40) +
                   "\"");
          pending.clear();
          // Set so that the rest of the line is dropped up to its line end and refused_ is called
          // once for it.
          skipping = true;
        }
      }
    }
  }
}

}  // namespace meetingserver
