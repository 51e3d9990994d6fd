// The meeting window's rules that depend only on values: what the local
// participant's rights make of the tool bar and the main menu, the chair
// password's limits, and the run information kept while a meeting runs.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/models/params/config_objs.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/ui/meeting/frame/main_frame_view.h"

namespace zvframe {

enum UserRight : uint8_t { kRightNone = 0, kRightListener = 1, kRightAttender = 2, kRightChair = 3 };
enum DataState : uint8_t { kDataNone = 0, kDataApplied = 1, kDataHeld = 2 };
enum AudioState : uint8_t { kAudioClosed = 0, kAudioApplied = 1, kAudioSpeaking = 2 };
constexpr uint8_t kVncSharing = 2;
constexpr uint8_t kVncSharingSound = 253;
constexpr int32_t kTerminalVirtualShare = 16;
constexpr uint8_t kVideoOpen = 2;

// What the rights make of the tool bar's Speak, Main, Share, Vote and Record
// items (the other items and the notices are left as they are).
void ApplyRightsToToolBar(const zvmodels::RoomUserInfoObj& user, const zvmodels::RoomInfoObj& room,
                          ToolBarModel* bar);

// Whether the participant may record: holds the data right, is the chair,
// or the room allows recording and the participant is not a listener.
bool MayRecord(const zvmodels::RoomUserInfoObj& user, bool roomAllowsRecording);

enum class ChairPassword { kOk, kEmpty, kTooLong };
// 1 to 32 UTF-16 code units.
constexpr size_t kChairPasswordMax = 32;
ChairPassword CheckChairPassword(const std::u16string& password);

// The run information, key and value, in the order they are written while a
// meeting runs. The room's server addresses are joined with ";".
std::vector<std::pair<std::string, std::string>> RunInfoValues(const zvmodels::LoginParamObj& login,
                                                                const zvmodels::RoomUserInfoObj& user,
                                                                const zvmodels::RoomInfoObj& room);
// The values after leaving, in the order they are reset.
std::vector<std::pair<std::string, std::string>> RunInfoResetValues();
// The room's server addresses as stored under "configRoomSrvAddr": joined
// with ";" (each address's own ";" kept as it is).
std::string JoinRoomSrvAddr(const std::vector<zvmodels::RoomServiceInfoObj>& services);
// Reads the stored value back: the ";"-joined form into its addresses
// (empty pieces skipped); a value without ";" (the form older versions
// wrote, the addresses run together) is one entry. The after-leaving value
// ";" gives none.
std::vector<std::string> SplitRoomSrvAddr(const std::string& stored);

// The capture size a remote participant's video parameters get: below 352
// wide 352 by 288; otherwise the widest of the first `offered` rows of the
// table (352x288, 640x480, 1280x720) that is not wider than asked. Nothing
// changes when nothing is offered or no row fits.
void FitRemoteCaptureSize(int32_t offered, int32_t* width, int32_t* height);

}  // namespace zvframe
