/*
 * Turns the values of a participant, a room and a login into what the meeting window shows and
 * stores: enabled tool bar items with their texts, a password verdict, the run information and a
 * capture size. The functions keep no state and report through return values or the pointers
 * given. The tool bar rule takes its Record item from MayRecord, and the run information takes its
 * address text from JoinRoomSrvAddr, which SplitRoomSrvAddr reads back.
 */
#include "app/ui/meeting/frame/rights_rules.h"

namespace zvframe {

void ApplyRightsToToolBar(const zvmodels::RoomUserInfoObj& user, const zvmodels::RoomInfoObj& room,
                          ToolBarModel* bar) {
  ToolBarModel& b = *bar;
  // The listener branch resets the texts but not the images, so an image set earlier stays.
  if (user.bUserRight == kRightListener) {
    b[ToolItem::kMain].enabled = false;
    b[ToolItem::kSpeak].enabled = false;
    b[ToolItem::kShare].enabled = false;
    b[ToolItem::kMain].textKey = "mainframeWnd_toolbarItem_ApplyMain";
    b[ToolItem::kSpeak].textKey = "mainframeWnd_toolbarItem_ApplySpeak";
    b[ToolItem::kShare].textKey = "mainmenu_MenuItem_DesktopShare";
  } else {
    b[ToolItem::kMain].enabled = true;
    b[ToolItem::kSpeak].enabled = true;
    b[ToolItem::kShare].enabled = true;
    auto& speak = b[ToolItem::kSpeak];
    switch (user.audioChannel.bState) {
      case kAudioApplied:
        speak.images = ToolImages::kApplySpeaking;
        speak.textKey = "mainframeWnd_toolbarItem_ApplySpeaking";
        break;
      case kAudioSpeaking:
        speak.images = ToolImages::kSpeaking;
        speak.textKey = "mainframeWnd_toolbarItem_GiveupSpeak";
        break;
      default:
        speak.images = ToolImages::kApplySpeak;
        speak.textKey = "mainframeWnd_toolbarItem_ApplySpeak";
    }
    auto& main = b[ToolItem::kMain];
    switch (user.bDataState) {
      case kDataApplied:
        main.images = ToolImages::kApplyMaining;
        main.textKey = "mainframeWnd_toolbarItem_ApplyMaining";
        break;
      case kDataHeld:
        main.images = ToolImages::kMaining;
        main.textKey = "mainframeWnd_toolbarItem_GiveupMain";
        break;
      default:
        main.images = ToolImages::kApplyMain;
        main.textKey = "mainframeWnd_toolbarItem_ApplyMain";
    }
  }
  // Set after both branches, so they hold for a listener too: holding the data right enables Vote
  // and Record whatever bUserRight is.
  b[ToolItem::kVote].enabled = user.bDataState == kDataHeld;
  b[ToolItem::kRecording].enabled = MayRecord(user, room.bEnableRecord != 0);
  b[ToolItem::kRecording].textKey = "mainmenu_MenuItem_Record";
}

bool MayRecord(const zvmodels::RoomUserInfoObj& user, bool roomAllowsRecording) {
  return user.bDataState == kDataHeld || user.bUserRight == kRightChair ||
         (roomAllowsRecording && user.bUserRight != kRightListener);
}

ChairPassword CheckChairPassword(const std::u16string& password) {
  if (password.empty()) return ChairPassword::kEmpty;
  // Counts UTF-16 units, not characters: 16 emoji of two units each just fit.
  if (password.size() > kChairPasswordMax) return ChairPassword::kTooLong;
  return ChairPassword::kOk;
}

std::string JoinRoomSrvAddr(const std::vector<zvmodels::RoomServiceInfoObj>& services) {
  std::string out;
  for (size_t i = 0; i < services.size(); ++i) {
    if (i != 0) out += ';';
    out += services[i].strSrvAddr;
  }
  return out;
}

std::vector<std::string> SplitRoomSrvAddr(const std::string& stored) {
  std::vector<std::string> out;
  size_t start = 0;
  // With "a;b" start goes 0, 2, 4 and the loop ends past size 3. The <= lets start reach the end
  // after a closing ";"; that last piece is empty and is not pushed.
  while (start <= stored.size()) {
    size_t end = stored.find(';', start);
    if (end == std::string::npos) end = stored.size();
    if (end > start) out.push_back(stored.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> RunInfoValues(const zvmodels::LoginParamObj& login,
                                                                const zvmodels::RoomUserInfoObj& user,
                                                                const zvmodels::RoomInfoObj& room) {
  return {
      {"configLastloginSrvAddr", login.strLoginAddrLink},
      {"configDataState", std::to_string(user.bDataState)},
      {"configUserRight", std::to_string(user.bUserRight)},
      {"configRoomID", std::to_string(room.dwRoomID)},
      {"configRoomName", room.strRoomName},
      {"configRoomSrvAddr", JoinRoomSrvAddr(room.lsService)},
  };
}

std::vector<std::pair<std::string, std::string>> RunInfoResetValues() {
  return {
      {"configRoomSrvAddr", ";"}, {"configLastloginSrvAddr", ";"}, {"configUserRight", "0"},
      {"configRoomID", "0"},      {"configRoomName", ";"},         {"configDataState", "0"},
  };
}

void FitRemoteCaptureSize(int32_t offered, int32_t* width, int32_t* height) {
  static constexpr int32_t kSizes[3][2] = {{352, 288}, {640, 480}, {1280, 720}};
  if (offered <= 0) return;
  // Keeps the row index within the three rows of the table.
  if (offered > 3) offered = 3;
  // Past this check row 0 fits, so the loop below finds a row.
  if (*width < kSizes[0][0]) {
    *width = kSizes[0][0];
    *height = kSizes[0][1];
    return;
  }
  // Widest first: offered 2 and width 800 starts at row 1, 640 fits, giving 640x480; width 500
  // goes on to row 0, 352x288.
  for (int32_t i = offered - 1; i >= 0; --i) {
    if (kSizes[i][0] <= *width) {
      *width = kSizes[i][0];
      *height = kSizes[i][1];
      return;
    }
  }
}

}  // namespace zvframe
