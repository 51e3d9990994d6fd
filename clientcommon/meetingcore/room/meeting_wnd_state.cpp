#include "clientcommon/meetingcore/room/meeting_wnd_state.h"

void MeetingWndState::GetFullType() {
  if (vFullIDs.empty()) return;
  if (vFullIDs.size() == 2) {
    nLayoutMode = 1;
    videoArea.nUserData = 3;
  } else if (vFullIDs.size() == 1 && vFullIDs[0] == dataArea.bAreaID) {
    nLayoutMode = 2;
    videoArea.nUserData = 3;
  } else if (vFullIDs.size() == 1 && vFullIDs[0] == videoArea.bAreaID) {
    nLayoutMode = 3;
  } else {
    nLayoutMode = 1;
  }
}

void MeetingWndState::FormatFullType(int32_t mode, int32_t fullType) {
  switch (fullType) {
    case 1:
      nLayoutMode = mode;
      nFullStyle = 0;
      if (mode == 1) {
        vFullIDs.push_back(dataArea.bAreaID);
        vFullIDs.push_back(videoArea.bAreaID);
      } else if (mode == 3) {
        vFullIDs.push_back(videoArea.bAreaID);
      } else {
        vFullIDs.push_back(dataArea.bAreaID);
      }
      break;
    case 2:
      nLayoutMode = 2;
      nFullStyle = 0;
      vFullIDs.push_back(dataArea.bAreaID);
      break;
    case 3:
      nLayoutMode = 3;
      nFullStyle = 0;
      vFullIDs.push_back(videoArea.bAreaID);
      break;
    case 4:
      nLayoutMode = 1;
      nFullStyle = 3;
      vFullIDs.push_back(dataArea.bAreaID);
      vFullIDs.push_back(videoArea.bAreaID);
      break;
    case 5:
      nLayoutMode = 1;
      nFullStyle = 0;
      vFullIDs.push_back(dataArea.bAreaID);
      vFullIDs.push_back(videoArea.bAreaID);
      break;
    default:
      break;
  }
}
