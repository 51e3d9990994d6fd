/*
 * Carries the meeting window's command, data and recorder calls over to the application's
 * adaptors. The Make functions wrap an adaptor in a private class and return it as the interface
 * the window knows. The command and recorder wrappers use their pointer unchecked and rely on
 * their factories to turn null away, while the data wrapper accepts a null container and checks at
 * each call. A separate helper opens a folder on the desktop.
 */
#include "app/ui/meeting/frame/frame_adaptors.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/media/video_device_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"

namespace zvframe {

namespace {

class AdaptorCommands : public MeetingRoomCommands {
 public:
  explicit AdaptorCommands(std::unique_ptr<zvadaptors::MeetingRoomStateAdaptor> adaptor)
      : adaptor_(std::move(adaptor)) {}
  void ReqChairRight(bool apply, const std::string& password) override {
    adaptor_->ReqChairRight(apply ? 1 : 0, password);
  }
  void UserDataState(uint64_t user, uint8_t state) override { adaptor_->UserDataState(user, state); }
  void UserAudioState(uint64_t user, uint8_t id, uint8_t state) override {
    adaptor_->UserAudioState(user, id, state);
  }
  void UserVideoState(uint64_t user, uint8_t id, uint8_t state) override {
    adaptor_->UserVideoState(user, id, state);
  }
  void UserVNCState(uint64_t user, uint8_t state) override { adaptor_->UserVNCState(user, state); }
  void OnWndState(const zvmodels::RoomWndStateObj& state, bool validFullMode, bool newProtocol) override {
    // The adaptor gets a pointer to the caller's object, which is good only while that object
    // lives.
    adaptor_->OnWndState(&state, validFullMode, newProtocol);
  }
  void exitMeetingRoom() override { adaptor_->exitMeetingRoom(); }
  void resetMeetingRoom() override { adaptor_->resetMeetingRoom(); }
  uint64_t voteID() override { return adaptor_->voteID(); }
  // Ownership stays here, so the pointer must not be used once this commands object is gone.
  zvadaptors::MeetingRoomStateAdaptor* adaptor() const { return adaptor_.get(); }

 private:
  std::unique_ptr<zvadaptors::MeetingRoomStateAdaptor> adaptor_;
};

// Where the container, its configuration or its user manager is missing, calls answer 0 or false
// and leave output arguments untouched. Callers must check the result before they read the output.
class AdaptorData : public MeetingData {
 public:
  explicit AdaptorData(zvadaptors::ConfDataContainerAdaptor* data) : data_(data) {}
  uint64_t getLocalUserID() override { return users() ? users()->getLocalUserID() : 0; }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) override { return users() && users()->getLocalUser(user); }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) override {
    return users() && users()->getUser(id, user);
  }
  bool hasDataUser() override { return users() && users()->hasDataUser(); }
  bool modifyUser(uint64_t id, const zvmodels::RoomUserInfoObj& user) override {
    return users() && users()->modifyUser(id, &user);
  }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) override { return data_ && data_->getCurrentRoomInfo(room); }
  void getLoginParamFromCache(zvmodels::LoginParamObj* login) override {
    // Nothing is returned, so without a container the caller simply keeps the values it passed in.
    if (data_) data_->getLoginParamFromCache(login);
  }
  bool ReadClientConfig(zvmodels::ClientConfigObj* config) override {
    // The order matters: each test guards the dereference that follows it.
    return data_ && data_->config() && data_->config()->ReadClientConfig(config);
  }
  bool WriteAudioParam(const zvmodels::AudioParamObj& param) override {
    return data_ && data_->config() && data_->config()->WriteAudioParam(&param);
  }
  bool applyAudioParam(const zvmodels::AudioParamObj& param) override {
    // Goes to the container itself, whereas WriteAudioParam goes to its configuration; neither
    // call triggers the other here.
    return data_ && data_->applyAudioParam(&param);
  }
  bool ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t camera) override {
    return data_ && data_->config() && data_->config()->ReadVideoParam(param, camera);
  }
  void initVideoParam() override {
    if (data_) data_->initVideoParam();
  }
  int64_t captureDeviceCount() override {
    // Needs no container: an adaptor for index 0 is requested on each call just to ask for the
    // device count, and a null one counts as 0.
    auto device = zvadaptors::VideoDeviceAdaptor::initWithIndex(0);
    return device ? device->getCapDevicesCount() : 0;
  }

 private:
  // Looked up anew for each use and not stored, so a manager that the container replaces is picked
  // up at the next call.
  zvadaptors::UserMgrAdaptor* users() const { return data_ ? data_->userMgr().get() : nullptr; }
  zvadaptors::ConfDataContainerAdaptor* data_;
};

class AdaptorRecorder : public MeetingRecorder {
 public:
  explicit AdaptorRecorder(zvadaptors::ConfRecorderAdaptor* recorder) : recorder_(recorder) {}
  bool startRecord() override {
    // A recording already under way counts as success and is not started a second time. Otherwise,
    // any answer other than kStarted becomes false.
    if (recorder_->isRecording()) return true;
    return recorder_->startRecord() == zvadaptors::ConfRecorderAdaptor::kStarted;
  }
  void pauseRecord() override { recorder_->pauseRecord(); }
  void restoreRecord() override { recorder_->restoreRecord(); }
  void stopRecord() override { recorder_->stopRecord(); }
  bool isRecording() override { return recorder_->isRecording(); }
  std::string recordFilePath() override { return recorder_->recordFilePath(); }

 private:
  zvadaptors::ConfRecorderAdaptor* recorder_;
};

}  // namespace

std::unique_ptr<MeetingRoomCommands> MakeMeetingRoomCommands(
    std::unique_ptr<zvadaptors::MeetingRoomStateAdaptor> adaptor) {
  if (!adaptor) return nullptr;
  return std::make_unique<AdaptorCommands>(std::move(adaptor));
}

zvadaptors::MeetingRoomStateAdaptor* MeetingRoomAdaptorOf(MeetingRoomCommands* commands) {
  // The cast gives null both for a null argument and for another implementation of the interface,
  // so callers must test the result.
  auto* own = dynamic_cast<AdaptorCommands*>(commands);
  return own ? own->adaptor() : nullptr;
}

std::unique_ptr<MeetingData> MakeMeetingData(zvadaptors::ConfDataContainerAdaptor* data) {
  // Unlike the other two factories, this one never returns null, even for a null container.
  return std::make_unique<AdaptorData>(data);
}

std::unique_ptr<MeetingRecorder> MakeMeetingRecorder(zvadaptors::ConfRecorderAdaptor* recorder) {
  if (!recorder) return nullptr;
  return std::make_unique<AdaptorRecorder>(recorder);
}

bool OpenFolderWithDesktop(const std::string& folder) {
  const QString path = QString::fromStdString(folder);
  // The path travels as one list element, so spaces in it need no quoting; it also serves as the
  // working directory. True means that the opener was launched, not that a folder window appeared.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {path}, path);
}

}  // namespace zvframe
