/*
 * Maps a participant record to the icon name and button states of its row. The order of the tests
 * is the rule: an earlier trait hides the later ones. Buttons start hidden, and each state is an
 * index into the header's image tables, so a state and its table must change together.
 */
#include "app/ui/meeting/people/participant_row_rules.h"

namespace zvpeople {
namespace {

// Any right other than attender or chair ends up with the listener's image.
const char* ByRight(uint8_t right, const char* attender, const char* chair, const char* other) {
  if (right == kRightAttender) return attender;
  if (right == kRightChair) return chair;
  return other;
}

}  // namespace

// Data right, phone, mobile, group room, then right: a chair on a telephone in a group room gets
// the phone icon.
std::string RowRules::UserRoleIcon(const RoomUserInfoObj& user) {
  if (user.bDataState == kDataHolder) return "tarno-img-userlist-userico-main";
  if (user.TerminalType == kTerminalPhone) return "img-userlist-userico-phone";
  if (user.TerminalType == kTerminalMobile) return "tarno-img-userlist-usericon-mobile_device";
  if (user.bGroupState == kGroupRoom) {
    return ByRight(user.bUserRight, "img-userlist-userico-attender-group", "img-userlist-userico-chair-group",
                   "img-userlist-userico-listener-group");
  }
  return ByRight(user.bUserRight, "tarno-img-userlist-userico-attender", "tarno-img-userlist-userico-chair",
                 "img-userlist-userico-listener");
}

// Phone and group room are not told apart here; such participants get the icon of their right.
std::string RowRules::RequestRoleIcon(const RoomUserInfoObj& user) {
  if (user.bDataState == kDataHolder) return "tarno-img-userlist-userico-main";
  if (user.TerminalType == kTerminalMobile) return "tarno-img-userlist-usericon-mobile_device";
  return ByRight(user.bUserRight, "tarno-img-userlist-userico-attender", "tarno-img-userlist-userico-chair",
                 "img-userlist-userico-listener");
}

RowLook RowRules::UserRow(const RoomUserInfoObj& user) {
  RowLook look;
  look.role_icon = UserRoleIcon(user);
  // A listener's row stops at the icon, even while applying for the data right.
  if (user.bUserRight == kRightListener) return look;
  if (user.audioChannel.bHasAudio) {
    look.audio.shown = true;
    // Image 0 is the disabled one, so the known audio values shift up by one: closed 0 becomes 1,
    // applying 1 becomes 2, speaking 2 becomes 3.
    switch (user.audioChannel.bState) {
      case kAudioSpeaking:
        look.audio.state = 3;
        break;
      case kAudioApplying:
        look.audio.state = 2;
        break;
      case kAudioClosed:
        look.audio.state = 1;
        break;
      default:
        look.audio.state = 0;
        break;
    }
  }
  if (user.TerminalType != kTerminalPhone && user.vclMgr && user.vclMgr->GetChannelCount() > 0) {
    look.video.shown = true;
    look.video.state = user.vclMgr->HasStateDone() ? 2 : 1;
  }
  // Only a request for the data right shows here; a request for the floor appears as audio state
  // 2.
  if (user.bDataState == kDataApplying) look.request = {true, 2};
  return look;
}

RowLook RowRules::RequestRow(const RoomUserInfoObj& user, int32_t previous_request_state) {
  RowLook look;
  look.role_icon = RequestRoleIcon(user);
  look.request = {true, previous_request_state};
  // The data right outranks the floor when both are asked for. Once neither is, the previous state
  // stays: a 2 remains 2.
  if (IsAskingForFloorOrData(user)) look.request.state = user.bDataState == kDataApplying ? 2 : 1;
  return look;
}

}  // namespace zvpeople
