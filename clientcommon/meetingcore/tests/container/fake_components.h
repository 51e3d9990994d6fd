// Stand-ins for the components of subsystems that are not built yet (audio
// device, cameras, render manager, media transport, file component,
// whiteboard, graphics helper, document conversion, sharing host and
// viewer), registered as one framework module under the real class ids.
// Every call a container test cares about is appended to one sequence log,
// so tests compare orders as tables. Also an in-memory room user table and
// a room command writer that records command numbers.
//
// Threads: the log and the count of energy reads have their own lock (the
// audio energy monitor reads energies on its thread); everything else is
// used on the test's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/container/meeting_room_links.h"
#include "vezororod/framework/component_dll.h"

namespace fakes {

struct Settings {
  std::set<std::string> fail_create;  // component names whose creation fails
  std::vector<uint32_t> camera_ids{0};
  std::vector<std::wstring> camera_names{L"Integrated Camera"};
  std::vector<std::wstring> cap_names{L"Mic A", L"Mic B"};
  std::vector<std::wstring> play_names{L"Speaker A"};
  HRESULT start_capture = 0;
  HRESULT start_play = 0;
  HRESULT video_start = 0;
  HRESULT video_set_param = 0;
  HRESULT avmp_init = 0;
  HRESULT avmp_login = 0;
  uint32_t mixer_user = 0;
  int cap_energy = 0;
  std::map<uint32_t, int> source_energy;
  // What the media transport reports as its streams' losses.
  uint32_t up_max_loss = 0;
  uint32_t down_min_loss = 0;
  uint32_t down_max_loss = 0;
};

Settings& settings();
// Resets the settings, the log and the counters.
void Reset();
void Record(const std::string& line);
std::vector<std::string> Log();
// Lines of the log that start with `prefix`.
std::vector<std::string> LogOf(const std::string& prefix);
// Waits (at most `limit`) until some line of the log starts with `prefix`.
bool WaitForLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5));
void ClearLog();
// Energy reads of the fake audio device so far (capture or source, any
// thread), and a wait (at most `limit`) until they reach `count`.
uint64_t EnergyReads();
bool WaitForEnergyReads(uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Fake component objects alive now.
int Alive();
// The last Video_Param a camera was given (SetParam or StartCapture).
struct LastVideo {
  int width = 0, height = 0, cap_rate = 0, enc_rate = 0, key = 0, bitrate = 0, mode = 0;
};
LastVideo& last_video();

// Registers / unregisters the fake module with the framework.
void Register();
void Unregister();

// In-memory participants: the local user and others, with their channels.
class Users : public IMeetingUsers {
 public:
  struct User {
    MeetingAudioChannel audio;
    std::map<uint8_t, MeetingVideoChannel> video;
    uint8_t data_state = 0;
  };
  uint32_t local = 0;
  std::map<uint32_t, User> users;
  bool show_tree = false;
  int clears = 0;

  uint32_t GetLocalUserID() override { return local; }
  bool IsKnownUser(uint32_t user) override { return users.count(user) != 0; }
  uint8_t GetLocalDataState() override { return users.count(local) ? users[local].data_state : 0; }
  bool GetAudioChannel(uint32_t user, MeetingAudioChannel* channel) override;
  bool SetAudioChannel(uint32_t user, const MeetingAudioChannel& channel) override;
  bool GetVideoChannel(uint32_t user, uint8_t id, MeetingVideoChannel* channel) override;
  bool ReplaceVideoChannel(uint32_t user, uint8_t old_id, const MeetingVideoChannel& channel) override;
  void SetShowUserTree(bool show) override { show_tree = show; }
  void Clear() override {
    users.clear();
    ++clears;
  }
};

// Records each command as "<number> <operation> <args>" in the sequence log
// and in its own list.
class RoomWriter : public IRoomCommandWriter {
 public:
  std::vector<std::string> sent;
  uint16_t session = 0;

  void SetSessionID(uint16_t s) override { session = s; }
  int WriteLogoutReq(uint32_t user, uint32_t room, const char* node) override;
  int WriteUserAudioInfo(uint32_t user, const MeetingAudioChannel& channel) override;
  int WriteUserVideoInfo(uint32_t user, const MeetingVideoChannel& channel) override;
  int WriteUserVideoState(uint32_t user, uint8_t id, uint8_t state) override;
  int WriteUserMediaShare(uint32_t user, uint8_t a, uint8_t v, uint8_t state) override;

 private:
  int Add(const std::string& line);
};

}  // namespace fakes
