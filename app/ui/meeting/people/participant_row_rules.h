// How a participant's row looks for a record: the role icon, the name, and
// the state of each small button (hidden, or the image index to show). The
// row widgets and the list's delegate only paint what this answers.
//
//   RowLook look = RowRules::UserRow(user);
//   if (look.audio.shown) paint(kAudioImages[look.audio.state]);
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <string>

#include "app/ui/meeting/people/participant_source.h"

namespace zvpeople {

// A row button: hidden, or shown with a state (0 = the disabled image and
// the button does not react; 1.. = the state images).
struct RowButton {
  bool shown = false;
  int32_t state = 0;
  bool operator==(const RowButton&) const = default;
};

struct RowLook {
  std::string role_icon;
  RowButton request;
  RowButton audio;
  RowButton video;
  bool operator==(const RowLook&) const = default;
};

// Image names of the buttons, by state (index 0 is the disabled image).
inline constexpr const char* kAudioButtonImages[] = {"img-userlist-audio-disable", "img-userlist-audio-none",
                                                     "img-userlist-audio-request", "img-userlist-audio-active"};
inline constexpr const char* kVideoButtonImages[] = {"img-userlist-video-disable", "tarno-img-userlist-video-none",
                                                     "img-userlist-video-done"};
inline constexpr const char* kRequestButtonImages[] = {"img-requestlist-speak", "img-requestlist-speak",
                                                       "img-requestlist-main"};
inline constexpr const char* kMoreButtonImage = "img-userlist-more";
inline constexpr const char* kRowHotImage = "tarno-img-userlist-hot";

class RowRules {
 public:
  // The row of the *all* and *active* tables.
  static RowLook UserRow(const RoomUserInfoObj& user);
  // The row of the *request* table; `previous_request_state` is what the
  // request button showed before (kept when the participant no longer asks).
  static RowLook RequestRow(const RoomUserInfoObj& user, int32_t previous_request_state = 1);
  static std::string UserRoleIcon(const RoomUserInfoObj& user);
  static std::string RequestRoleIcon(const RoomUserInfoObj& user);
};

}  // namespace zvpeople
