// What the meeting window uses of the layers below it and of the windows
// beside it, each behind a small interface so the window's rules are tested
// with recording stand-ins and the application gives it the real ones
// (frame_adaptors.h joins the first three to the adaptors).
//
// Ownership: the window owns what it is given. Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/models/params/av_param_objs.h"
#include "app/models/params/config_objs.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"

namespace zvframe {

// The meeting's commands (the meeting-room state adaptor).
class MeetingRoomCommands {
 public:
  virtual ~MeetingRoomCommands() = default;
  virtual void ReqChairRight(bool apply, const std::string& password) = 0;
  virtual void UserDataState(uint64_t user, uint8_t state) = 0;
  virtual void UserAudioState(uint64_t user, uint8_t id, uint8_t state) = 0;
  virtual void UserVideoState(uint64_t user, uint8_t id, uint8_t state) = 0;
  virtual void UserVNCState(uint64_t user, uint8_t state) = 0;
  virtual void OnWndState(const zvmodels::RoomWndStateObj& state, bool validFullMode, bool newProtocol) = 0;
  virtual void exitMeetingRoom() = 0;
  virtual void resetMeetingRoom() = 0;
  virtual uint64_t voteID() = 0;
};

// The meeting data and configuration (data container, user manager,
// configuration and video device adaptors).
class MeetingData {
 public:
  virtual ~MeetingData() = default;
  virtual uint64_t getLocalUserID() = 0;
  virtual bool getLocalUser(zvmodels::RoomUserInfoObj* user) = 0;
  virtual bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) = 0;
  virtual bool hasDataUser() = 0;
  virtual bool modifyUser(uint64_t id, const zvmodels::RoomUserInfoObj& user) = 0;
  virtual bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) = 0;
  virtual void getLoginParamFromCache(zvmodels::LoginParamObj* login) = 0;
  virtual bool ReadClientConfig(zvmodels::ClientConfigObj* config) = 0;
  virtual bool WriteAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual bool applyAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual bool ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t camera) = 0;
  virtual void initVideoParam() = 0;
  virtual int64_t captureDeviceCount() = 0;
};

// The meeting's local recorder.
class MeetingRecorder {
 public:
  virtual ~MeetingRecorder() = default;
  // True when a recording started (or runs already).
  virtual bool startRecord() = 0;
  virtual void pauseRecord() = 0;
  virtual void restoreRecord() = 0;
  virtual void stopRecord() = 0;
  virtual bool isRecording() = 0;
  virtual std::string recordFilePath() = 0;
};

// Where the meeting window goes when it is left, and the other process-wide
// services it uses. Empty functions do nothing (or answer the default).
struct FrameServices {
  // Media permissions: false refuses (the checker explains why). Linux has
  // no permission system: allowed by default.
  std::function<bool()> audioAuthorizationCheck;
  std::function<bool()> videoAuthorizationCheck;
  // purpose 1 desktop sharing, 2 recording.
  std::function<bool(int)> screenRecordAuthorizationCheck;
  // Whether the login is to the public cloud service (the document entry).
  std::function<bool()> isPublicLogin;
  // Writes one run-information value into the user defaults.
  std::function<void(const std::string& key, const std::string& value)> setRunInfo;
  // Opens a folder in the desktop's file manager.
  std::function<void(const std::string& folder)> openFolder;
  // Runs `work` on a later turn of the main loop.
  std::function<void(std::function<void()> work)> post;
  // Posts "userRightChangeNotification" with its boolean.
  std::function<void(bool gotDataRight)> userRightChanged;
  // Leaving: the login window's reset and its parameters, then the next
  // window. `relogin` shows the room list and logs in again; otherwise the
  // login window is shown.
  std::function<void(zvmodels::LoginParamObj* login)> prepareLoginWindow;
  std::function<void(bool relogin)> showNextWindow;
  // The session was lost: the start-up window enters the room again in
  // reconnect mode.
  std::function<void()> reconnectThroughStartup;
  // Closes the meeting window and drops the singleton (after the current
  // call has returned).
  std::function<void()> closeAndDrop;
  // Releases the core and ends the application.
  std::function<void()> terminate;
  // A log line of the meeting window.
  std::function<void(const std::string&)> log;
};

// The recording-folder opener of the desktop: "xdg-open <folder>" with the
// folder as working directory, not waited for. False when it cannot start.
bool OpenFolderWithDesktop(const std::string& folder);

}  // namespace zvframe
