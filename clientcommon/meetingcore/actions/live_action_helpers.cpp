#include "clientcommon/meetingcore/actions/live_action_helpers.h"

#include <string>
#include <utility>

#include "clientcommon/meetingcore/actions/action_steps.h"
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/actions/login_front_action.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/room/meeting_room_adapters.h"
#include "clientcommon/meetingcore/state/conf_states.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace meetingcore {
namespace live {


LiveConfMainAction* MainRoomAction(ConfStateController& controller) {
  auto* state = dynamic_cast<MainRoomConfState*>(controller.getStateObj(CONF_STATE_MAIN_ROOM));
  return state ? dynamic_cast<LiveConfMainAction*>(state->GetAction()) : nullptr;
}

// After a switch the main room's processor serves the room that is now
// current: its session, and the running meeting's action as its callback.
void HandBackToMainRoom(ConfStateController& controller, CConfDataContainer* data, SessionEventProcessor* processor) {
  if (processor == nullptr) return;
  processor->SetSessionID(data->GetMainSessionID());
  processor->SetConfEventCallback(MainRoomAction(controller));
}

// The room fields every login reply settles, whichever room was entered;
// the start-up copies a few more of its own.
void CopyCommonRoomFields(RoomInfo& room, const RoomInfo& reply) {
  room.strRoomName = reply.strRoomName;
  room.bRoomMode = reply.bRoomMode;
  room.bRoomLock = reply.bRoomLock;
  room.bEnableRecord = reply.bEnableRecord;
  room.bEnableChat = reply.bEnableChat;
  room.bEnableP2PChat = reply.bEnableP2PChat;
  room.bEnablePubChat = reply.bEnablePubChat;
}

// The entered room's users start from the reply's node and department
// lists plus the local user, and the room reader learns who "self" is.
void RegisterLocalUser(IUserManager* users, SessionEventProcessor* processor, std::list<DeptNodeInfo>& nodes,
                       std::list<DeptNodeInfo>& depts, RoomUserInfo& local) {
  if (users != nullptr) {
    users->SetNodeList(nodes);
    users->SetDeptList(depts, 1);
    users->SetLocalUserID(local.dwUserID);
    users->AddUser(local);
  }
  if (processor != nullptr) processor->Parser().RoomReader().SetLocalUserID(local.dwUserID);
}

// Only a local user that brought audio or video has anything to update.
void PublishLocalMedia(IUserManager* users, RoomUserInfo& local) {
  if ((local.audioChannel.bHasAudio || local.vclMgr.GetChannelCount() > 0) && users != nullptr)
    users->ModifyUser(local.dwUserID, local);
}

// A media login that failed leaves nothing half logged in behind it.
void SettleMediaLogin(CConfDataContainer* data, int result) {
  if (result == 0) {
    data->InitAudioSource();
  } else if (data->GetMultiAVMP() != nullptr) {
    data->GetMultiAVMP()->Logout();
  }
}

// Arrivals may already be known (a reconnect, a list sent twice): update
// those, add the rest. The list comes before the local user has announced
// its devices, so the room's record of the local user knows nothing of
// them: the channels the start-up found stay, or the meeting would never
// announce them and nobody would hear this user.
void MergeArrivals(IUserManager* users, std::vector<RoomUserInfo>& list) {
  if (users == nullptr) return;
  const uint32_t local_id = users->GetLocalUserID();
  for (RoomUserInfo& user : list) {
    RoomUserInfo local;
    if (user.dwUserID == local_id && users->GetUser(local_id, local)) {
      user.audioChannel = local.audioChannel;
      user.vclMgr = local.vclMgr;
    }
    if (!users->ModifyUser(user.dwUserID, user)) users->AddUser(user);
  }
}

// A microphone opened while the user list was being merged: remembered so
// that the meeting's action can start hearing it once it takes over.
void MergeAudioState(IUserManager* users, uint32_t user, uint8_t state) {
  RoomUserInfo record;
  if (users == nullptr || !users->GetUser(user, record)) return;
  record.audioChannel.bState = state;
  users->ModifyUser(user, record);
}

void ApplyAVInfo(RoomUserInfo& record, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                 const AudioChannel& audio, int defVideoDevId, const std::map<uint32_t, VideoChannel>& videos) {
  if (hasAudio) {
    switch (audio.nOperation) {
      case 3:
        record.audioChannel.bHasAudio = 0;
        break;
      case 2:
        record.audioChannel.strName = audio.strName;
        record.audioChannel.nOperation = audio.nOperation;
        record.audioChannel.bID = audio.bID;
        break;
      case 1:
        record.audioChannel = audio;
        break;
      default:
        break;
    }
  }
  if (hasVideo) {
    for (const auto& [id, channel] : videos) {
      const uint8_t channel_id = static_cast<uint8_t>(id);
      if (channel.nOperation == 1) {
        VideoChannel added = channel;
        added.bRecvVideo = 0;
        record.vclMgr.AddChannel(added);
      } else if (channel.nOperation == 2) {
        if (!hasDefDevice) record.vclMgr.ModifyChannel(channel_id, channel);
      } else if (channel.nOperation == 3) {
        record.vclMgr.RemoveChannel(channel_id);
      }
    }
  }
  if (hasDefDevice) record.nDefVideoDevID = defVideoDevId;
}

void MergeAVInfo(IUserManager* users, uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                 const AudioChannel& audio, int defVideoDevId, const std::map<uint32_t, VideoChannel>& videos) {
  RoomUserInfo record;
  if (users == nullptr || !users->GetUser(user, record)) return;
  ApplyAVInfo(record, hasAudio, hasVideo, hasDefDevice, audio, defVideoDevId, videos);
  users->ModifyUser(user, record);
}

void MergeVideoState(IUserManager* users, uint32_t user, const std::map<uint32_t, VideoChannel>& videos) {
  RoomUserInfo record;
  if (users == nullptr || !users->GetUser(user, record)) return;
  for (const auto& [id, channel] : videos) record.vclMgr.SetChannelState(channel.bID, channel.bState);
  users->ModifyUser(user, record);
}

}  // namespace live
}  // namespace meetingcore
