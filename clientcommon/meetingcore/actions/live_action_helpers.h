// Steps the live actions share: settling a login reply into the room and
// user records, and handing the main room's processor back after a switch.
// Internal to the actions.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace meetingcore {
namespace live {

// The running meeting's action, or null.
LiveConfMainAction* MainRoomAction(ConfStateController& controller);

// After a switch the main room's processor serves the room that is now
// current: its session, and the running meeting's action as its callback.
void HandBackToMainRoom(ConfStateController& controller, CConfDataContainer* data, SessionEventProcessor* processor);

// The room fields every login reply settles, whichever room was entered;
// the start-up copies a few more of its own.
void CopyCommonRoomFields(RoomInfo& room, const RoomInfo& reply);

// The entered room's users start from the reply's node and department
// lists plus the local user, and the room reader learns who "self" is.
void RegisterLocalUser(IUserManager* users, SessionEventProcessor* processor, std::list<DeptNodeInfo>& nodes,
                       std::list<DeptNodeInfo>& depts, RoomUserInfo& local);

// Only a local user that brought audio or video has anything to update.
void PublishLocalMedia(IUserManager* users, RoomUserInfo& local);

// A media login that failed leaves nothing half logged in behind it.
void SettleMediaLogin(CConfDataContainer* data, int result);

// Arrivals may already be known (a reconnect, a list sent twice): update
// those, add the rest.
void MergeArrivals(IUserManager* users, std::vector<RoomUserInfo>& list);
// Stores a listed user's audio state (the arrivals' microphones).
void MergeAudioState(IUserManager* users, uint32_t user, uint8_t state);
// Writes a channel announcement (audio added, renamed or removed; video
// channels added, changed or removed; the default camera) into `record`.
// Only the record: hearing, stopping and telling the room are the
// caller's.
void ApplyAVInfo(RoomUserInfo& record, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                 const AudioChannel& audio, int defVideoDevId, const std::map<uint32_t, VideoChannel>& videos);
// Stores a listed user's channel announcement that came before the
// meeting's action took over (a user who finished entering meanwhile).
void MergeAVInfo(IUserManager* users, uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                 const AudioChannel& audio, int defVideoDevId, const std::map<uint32_t, VideoChannel>& videos);

// A camera's broadcast state told while the user list is being merged:
// stored like the devices, so that a camera already broadcast when this
// client enters is shown once the meeting's action takes over. An unlisted
// user: nothing.
void MergeVideoState(IUserManager* users, uint32_t user, const std::map<uint32_t, VideoChannel>& videos);

}  // namespace live
}  // namespace meetingcore
