// Video polling in the loopback room server: a slot of the participants'
// video walls that shows the room's participants one after another, each
// for an interval. The room tells every participant who is shown now (6633,
// operate 1, with who comes next) at every turn, and that the slot ended
// (operate 2).
//
// A slot is started and ended by a control line (the service reads them
// from its standard input when asked to, see main.cpp):
//
//   poll ROOM ID POSITION INTERVAL_MS [USER ...]   start (or restart) slot ID
//   endpoll ROOM ID                                end it
//
// ID is 1..255, POSITION the tile position 0..63, INTERVAL_MS 1000..3600000
// and the users, in turn, are user ids; without users the slot takes the
// room's participants in the order they entered. A user who is not in the
// room at his turn is skipped; a turn that finds nobody sends nothing.
//
// VideoPolling keeps the slots of one room role and runs on its host's
// thread, on the time it is given (a clock seam: the host passes the steady
// clock, tests a time of their own). ControlReader reads the lines from a
// descriptor on a thread of its own and hands each whole line over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class RoomRole;

namespace meetingserver {

using PollClock = std::chrono::steady_clock;

struct PollingPlan {
  static constexpr uint32_t kMinIntervalMs = 1000;
  static constexpr uint32_t kMaxIntervalMs = 3600000;
  static constexpr uint8_t kMaxPosition = 63;
  static constexpr size_t kMaxUsers = 1000;

  uint32_t room = 0;
  uint8_t id = 0;
  uint8_t position = 0;
  uint32_t interval_ms = 0;
  std::vector<uint32_t> users;  // in turn; empty: the room's participants
};

struct ControlCommand {
  enum Kind { kStartPolling, kEndPolling };
  Kind kind = kStartPolling;
  PollingPlan plan;  // for kEndPolling only room and id
};

// One control line (without its line end); false with the reason when it
// is not one of the commands above or a value is out of its range.
bool ParseControlLine(std::string_view line, ControlCommand* out, std::string* why);

class VideoPolling {
 public:
  explicit VideoPolling(RoomRole& room) : room_(room) {}

  // Starts the slot (a running slot of the same room and id starts anew)
  // and shows its first user at once.
  void Start(const PollingPlan& plan, PollClock::time_point now);
  // Tells the room that the slot ended; false when no such slot runs.
  bool End(uint32_t room, uint8_t id);
  // Shows the next user of every slot that is due; when the next turn is
  // due (nothing when no slot runs).
  std::optional<PollClock::time_point> Run(PollClock::time_point now);

 private:
  struct Slot {
    PollingPlan plan;
    size_t turn = 0;     // the plan's (or the room's) user to try next
    uint32_t shown = 0;  // who the room was told last
    PollClock::time_point due{};
  };
  void Turn(Slot& slot, PollClock::time_point now);
  std::vector<uint32_t> Candidates(const Slot& slot);
  void Tell(const Slot& slot, int operate, uint32_t current, uint32_t next);

  RoomRole& room_;
  std::map<std::pair<uint32_t, uint8_t>, Slot> slots_;
};

// Reads lines from `fd` (not owned) and calls `line` with each, without its
// line end, on a thread of its own; a line longer than kMaxLine is given to
// `refused` and skipped. The reading ends at the end of the input, at a
// read error or at Stop(), which waits for the thread.
class ControlReader {
 public:
  static constexpr size_t kMaxLine = 4096;

  ControlReader(int fd, std::function<void(std::string)> line, std::function<void(std::string)> refused);
  ~ControlReader();
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;

  bool Start();
  void Stop();

 private:
  void Run();

  int fd_;
  int stop_fd_ = -1;  // an eventfd that ends the poll
  std::function<void(std::string)> line_;
  std::function<void(std::string)> refused_;
  std::thread thread_;
};

}  // namespace meetingserver
