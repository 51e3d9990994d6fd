/*
 * Keeps the state of the meeting's status bar in look_ and carries button presses, slider moves
 * and timer ticks to the meeting, its audio device and the system's sound. Handlers update look_
 * and then call Changed(), on which the listener reads look() again. Audio levels exist in four
 * places (the slider, the device, the system and the stored parameters), and much of the code
 * decides which of them follows which. Network checks and delayed volume reads run on one-shot
 * timers whose callbacks test alive_ before they touch the object.
 */
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zvmeeting {

namespace {

constexpr const char* kInputVolumeNotice = "ZVAudioInputVolumeChangeNofication";
constexpr const char* kOutputVolumeNotice = "ZVAudioOutputVolumeChangeNofication";
constexpr int32_t kRightChair = 3;
constexpr int32_t kRightAttender = 2;

// Turns on into off and off into on. Disabled would become on, so the button handlers return
// before calling this unless the state is on or off.
int NextState(int state) { return state + 1 > kButtonOff ? kButtonOn : state + 1; }

}  // namespace

DVNZVViewStatusBarCtrl::DVNZVViewStatusBarCtrl(Deps deps) : deps_(std::move(deps)) {
  // No reading can equal -1, because updateNetState clamps to 0..5. The first check therefore
  // always sets the image and tool tip.
  int_NetState = -1;
  firstNONetTip = true;
  look_.cameraHidden = true;
}

// The notices are released first so that none can start another reread timer during teardown.
// Clearing alive_ then turns away a callback that still runs, and the timers are cancelled last.
DVNZVViewStatusBarCtrl::~DVNZVViewStatusBarCtrl() {
  input_token_.Reset();
  output_token_.Reset();
  *alive_ = false;
  destroy();
  if (deps_.clock != nullptr)
    for (auto id : reread_timers_) deps_.clock->CancelTimer(id);
}

std::string DVNZVViewStatusBarCtrl::Text(const std::string& key) const {
  // Without a text source the key itself is shown.
  return deps_.text ? deps_.text(key) : key;
}

void DVNZVViewStatusBarCtrl::Changed() {
  // One action may get here more than once: a new network quality calls it from updateNetUIState
  // and again at the end of updateNetState. A listener must accept look_ as it stands at each
  // call.
  if (on_changed) on_changed();
}

std::optional<int> DVNZVViewStatusBarCtrl::SliderFromLevel(std::optional<float> level) {
  if (!level) return std::nullopt;
  const float scaled = *level * 100.0f;
  // Out-of-range levels count as unknown instead of being clamped, so a bad reading is not shown
  // as 0 or 100. For 0.149994 the sum below is 14.9994 + 0.005 = 15.0044, which truncates to 15.
  if (!std::isfinite(scaled) || scaled < 0 || scaled > 100) return std::nullopt;
  // Truncated, but a level the mixer stores in its own steps (15 % comes
  // back as 0.149994) still reads as the percentage it was set to.
  return std::min(100, static_cast<int>(scaled + 0.005f));
}

// Clamps both levels to the slider's range. Without a meeting the result is a default
// AudioParamObj, clamped the same way.
zvmodels::AudioParamObj DVNZVViewStatusBarCtrl::StoredLevels() const {
  zvmodels::AudioParamObj param;
  if (deps_.meeting != nullptr) param = deps_.meeting->ReadAudioParam();
  param.nCapVolume = std::clamp(param.nCapVolume, 0, 100);
  param.nPlayVolume = std::clamp(param.nPlayVolume, 0, 100);
  return param;
}

void DVNZVViewStatusBarCtrl::observeVolumeNotices(platform::NotificationHub::Handle hub) {
  // The callbacks hold a bare this, so the tokens must not outlive the object; the destructor
  // resets them before anything else.
  input_token_ = hub.AddObserver(kInputVolumeNotice, [this](const platform::Notice&) { resetVolumeSlider(); });
  output_token_ = hub.AddObserver(kOutputVolumeNotice, [this](const platform::Notice&) { resetVolumeSlider(); });
}

void DVNZVViewStatusBarCtrl::initStatusBar() {
  if (deps_.meeting == nullptr) return;
  StatusBarMeeting& m = *deps_.meeting;
  look_.hotLineHidden = m.readOemInfo("HotLine").empty();
  setRoomInfo(m.getCurrentRoomInfo());
  // This must come before the levels are read below: it sets both audio buttons to on or disabled,
  // and would overwrite an off state found there.
  if (std::optional<zvmodels::RoomUserInfoObj> local = m.getLocalUser()) setLocalUserInfo(*local);
  if (!m.hasVideoCaptureDevice()) look_.cameraHidden = true;
  std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr;
  // The device is made only to learn whether there is one; nothing is sent to it here. Without a
  // device or a system sound, the sliders and the stored levels stay as they are.
  if (device && deps_.sound != nullptr) {
    zvmodels::AudioParamObj param = m.ReadAudioParam();
    bool read_any = false;
    // One side: the system's mute, else its level; with neither known the
    // meeting's stored level stands (the engine starts at it), shown as
    // muted only when that level mutes it.
    const auto take = [&](int32_t muted, std::optional<float> level, int* state, int* slider, bool* unknown,
                          int32_t* stored) {
      *unknown = false;
      // Only a definite 1 counts as muted; 0 and -1 (unknown) both go on to the level. A muted
      // side with a stored level of 60 shows 0 and stores 0.
      if (muted == 1) {
        *state = kButtonOff;
        *slider = 0;
      } else if (std::optional<int> v = SliderFromLevel(level)) {
        *slider = *v;
      } else {
        *unknown = true;
        *slider = std::clamp(*stored, 0, 100);
        if (*slider == 0 && *state != kButtonDisabled) *state = kButtonOff;
        return;
      }
      *stored = *slider;
      read_any = true;
    };
    take(deps_.sound->isDefautMicphoneMute(), deps_.sound->systemMicphone(), &look_.micro, &look_.microSlider,
         &look_.microLevelUnknown, &param.nCapVolume);
    take(deps_.sound->isDefautVolumeMute(), deps_.sound->systemVolume(), &look_.volume, &look_.volumeSlider,
         &look_.volumeLevelUnknown, &param.nPlayVolume);
    // The parameters are written back once for both sides. A side that could not be read still
    // holds the value from ReadAudioParam, so the write does not change it.
    if (read_any) m.WriteAudioParam(param);
  }
  Changed();
}

void DVNZVViewStatusBarCtrl::setRoomInfo(const zvmodels::RoomInfoObj& room) {
  look_.roomButtonTitle = room.strRoomName;
  look_.roomName = room.strRoomName;
  look_.roomID = std::to_string(room.dwRoomID);
  // The count shown is one above dwCurUserCount, so 4 reads "5". updateInlineCount later replaces
  // it with participantsCount, to which nothing is added.
  look_.onlineCount = std::to_string(room.dwCurUserCount + 1);
  Changed();
}

void DVNZVViewStatusBarCtrl::setLocalUserInfo(const zvmodels::RoomUserInfoObj& user) {
  const bool has_video = user.vclMgr && user.vclMgr->GetChannelCount() != 0;
  look_.camera = has_video ? kButtonOn : kButtonDisabled;
  const bool has_audio = user.audioChannel.bHasAudio != 0;
  // Microphone and speaker both follow the one bHasAudio flag. A button that was off goes back to
  // on here, so a mute has to be applied again afterwards.
  look_.micro = has_audio ? kButtonOn : kButtonDisabled;
  look_.volume = has_audio ? kButtonOn : kButtonDisabled;
  Changed();
}

void DVNZVViewStatusBarCtrl::languageChanged() {
  const std::string hot_line = deps_.meeting ? deps_.meeting->readOemInfo("HotLine") : "";
  if (!hot_line.empty()) look_.hotLine = hot_line;
  look_.roomInfoTitle = Text("statusbarView_RoomInfo_Title");
  look_.captionRoomName = Text("statusbarView_lab_RoomName");
  look_.captionRoomID = Text("statusbarView_lab_RoomID");
  look_.captionOnlineCount = Text("statusbarView_lab_OnlineCount");
  look_.captionRole = Text("statusbarView_lab_Role");
  look_.tipText = Text("systembarView_netState_Error");
  look_.tipButton = Text("Common_String_Ok");
  look_.levelUnknownTip = Text("statusbarView_level_Unknown");
  // The first call also starts the network checks; later calls find the timer running and return
  // at once.
  startUpdateNetState();
  // The tool tip is rebuilt here because updateNetState does so only when the quality changes,
  // which would leave it in the old language.
  if (int_NetState != -1) updateNetUIState();
  Changed();
}

void DVNZVViewStatusBarCtrl::OnUserUpdateInfo() {
  if (deps_.meeting == nullptr) return;
  std::optional<zvmodels::RoomUserInfoObj> local = deps_.meeting->getLocalUser();
  // With no local user the right is 0, which reads as listener, as does any value other than the
  // two named ones.
  const int32_t right = local ? local->bUserRight : 0;
  look_.role = Text(right == kRightChair      ? "statusbarView_role_Chair"
                    : right == kRightAttender ? "statusbarView_role_Attender"
                                              : "statusbarView_role_Listener");
  Changed();
}

void DVNZVViewStatusBarCtrl::updateInlineCount() {
  if (deps_.meeting == nullptr) return;
  look_.onlineCount = std::to_string(deps_.meeting->participantsCount());
  Changed();
}

// ---- Network ----

void DVNZVViewStatusBarCtrl::startUpdateNetState() {
  // A nonzero net_timer_ means the checks already run, so repeated calls do not start a second
  // chain. The first check is made at once instead of after 5 s.
  if (net_timer_ != 0 || deps_.clock == nullptr) return;
  ArmNetTimer();
  updateNetState();
}

void DVNZVViewStatusBarCtrl::ArmNetTimer() {
  std::weak_ptr<bool> alive = alive_;
  // The clock's timers fire once, so each tick arms the next one. The weak pointer lets the
  // callback find out that the object is gone without reading a member.
  net_timer_ = deps_.clock->StartTimer(kNetCheckSeconds, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    // This id is spent. With the next timer armed before the work, net_timer_ holds the pending id
    // if a listener calls destroy() during updateNetState; arming afterwards would restart the
    // checks just stopped.
    net_timer_ = 0;
    ArmNetTimer();  // the next tick, before this one's work
    updateNetState();
  });
}

void DVNZVViewStatusBarCtrl::updateNetState() {
  if (deps_.meeting == nullptr) return;
  const int64_t quality = std::clamp<int64_t>(deps_.meeting->checkNetState(), 0, 5);
  if (quality != int_NetState) {
    int_NetState = quality;
    updateNetUIState();
  }
  // Runs on each check, whether or not the quality changed.
  deps_.meeting->resetVncSession();
  if (quality > 0) {
    // Readings of 3, 0, 0, 2, 0 show the tip at the first 0, not again at the second once it was
    // closed, and anew at the last, because the 2 set this flag again.
    firstNONetTip = true;
    if (look_.tipVisible) look_.tipVisible = false;
  } else if (firstNONetTip && !look_.tipVisible) {
    zvmodels::RoomWndStateObj state;
    // The change is made on a copy and handed to the meeting, which leaves the full area before
    // the tip appears. This happens once per tip, not on each check without network.
    state.copy(deps_.meeting->MainframeWndState());
    if (state.IsHaveFullArea()) {
      state.fullArea.style = 0;
      state.fullArea.idSet.clear();
      deps_.meeting->meetingRoomWndStateChanged(state);
    }
    look_.tipVisible = true;
  }
  Changed();
}

void DVNZVViewStatusBarCtrl::updateNetUIState() {
  // The widget takes the number after this prefix as the level of its bars, so a quality of 3 must
  // end the name as "-3".
  look_.netImage = "img-statusbar-netstate-" + std::to_string(int_NetState);
  look_.netTooltip = Text("statusbarView_netState_Head") + Text("statusbarView_netState_Tip" + std::to_string(int_NetState));
  Changed();
}

void DVNZVViewStatusBarCtrl::closeNoNetTip() {
  look_.tipVisible = false;
  // Keeps the tip away while the quality stays 0; the next reading above 0 allows it again.
  firstNONetTip = false;
  Changed();
}

void DVNZVViewStatusBarCtrl::destroy() {
  if (net_timer_ != 0 && deps_.clock != nullptr) deps_.clock->CancelTimer(net_timer_);
  // With the id back at 0, startUpdateNetState can start the checks again. Volume rereads are not
  // stopped here but in the destructor.
  net_timer_ = 0;
  if (look_.roomInfoVisible) look_.roomInfoVisible = false;
}

void DVNZVViewStatusBarCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  look_.hidden = state.IsHaveFullArea() || state.fullDataBlock.dataID != 0;
  Changed();
}

// ---- Audio ----

void DVNZVViewStatusBarCtrl::onMicroBtn() {
  // Refused access leaves the button, the device and the stored level untouched. The speaker
  // button needs no such check.
  if (deps_.meeting != nullptr && !deps_.meeting->audioAuthorizationCheck()) return;
  if (look_.micro != kButtonOn && look_.micro != kButtonOff) return;
  // Taken before the state flips: muting is what the press asks for, and the calls below all use
  // it.
  const bool muting = look_.micro == kButtonOn;
  look_.micro = NextState(look_.micro);
  std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr;
  if (device) device->setCapMute(muting);
  if (deps_.sound != nullptr) deps_.sound->applyMuteForMicphone(muting);
  SetLevelAfterToggle(/*micro=*/true, muting, device != nullptr);
  Changed();
}

void DVNZVViewStatusBarCtrl::onVolumeBtn() {
  if (look_.volume != kButtonOn && look_.volume != kButtonOff) return;
  const bool muting = look_.volume == kButtonOn;
  look_.volume = NextState(look_.volume);
  std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr;
  if (device) device->setPlayMute(muting);
  if (deps_.sound != nullptr) deps_.sound->applyMuteForVolume(muting);
  // Comes after the system's mute is applied, since on unmuting it reads the system's level again.
  SetLevelAfterToggle(/*micro=*/false, muting, device != nullptr);
  Changed();
}

// Muting shows and stores 0. Unmuting takes the first level available: the system's, the one shown
// before the mute, or the stored one, which is shown but not written back.
void DVNZVViewStatusBarCtrl::SetLevelAfterToggle(bool micro, bool muting, bool has_device) {
  int& slider = micro ? look_.microSlider : look_.volumeSlider;
  bool& unknown = micro ? look_.microLevelUnknown : look_.volumeLevelUnknown;
  int& before_mute = micro ? microBeforeMute_ : volumeBeforeMute_;
  std::optional<int> stored_now;
  if (muting) {
    // A mute pressed with the slider already at 0 must not wipe the remembered level. From 70,
    // muting keeps 70 here, and an unmute with no readable system level brings 70 back.
    if (slider > 0) before_mute = slider;
    slider = 0;
    stored_now = 0;
  } else if (deps_.sound != nullptr) {
    const std::optional<int> v =
        SliderFromLevel(micro ? deps_.sound->systemMicphone() : deps_.sound->systemVolume());
    unknown = !v;
    if (v) {
      slider = *v;
      stored_now = *v;
    } else if (before_mute > 0) {
      // The system's level cannot be read: the level shown before the mute
      // (the stored one is the mute's 0 now).
      slider = before_mute;
      stored_now = before_mute;
    } else {
      const zvmodels::AudioParamObj stored = StoredLevels();
      slider = micro ? stored.nCapVolume : stored.nPlayVolume;
    }
  }
  // The stored level is what the settings window applies to the engine
  // (0 is its mute) and what the next meeting starts from: it follows the
  // button, or applying unrelated settings would turn a muted microphone
  // back on. An unknown level is not stored, as at set-up.
  if (!stored_now || !has_device || deps_.meeting == nullptr) return;
  // Read again just before writing, so that only this side's level changes and the other
  // parameters keep their current values.
  zvmodels::AudioParamObj param = deps_.meeting->ReadAudioParam();
  (micro ? param.nCapVolume : param.nPlayVolume) = *stored_now;
  deps_.meeting->WriteAudioParam(param);
}

void DVNZVViewStatusBarCtrl::onMicroSliderChange(int value) {
  std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr;
  // Without a device the move is dropped whole: look_, the system and the stored level all stay as
  // they were.
  if (!device) return;
  const int v = std::clamp(value, 0, 100);
  look_.microSlider = v;
  device->setCapVolume(v);
  // Position 0 is a mute and anything above it lifts one. A value of 40 gives the device 40, the
  // system 0.4 and the stored level 40; at 0 the system is muted but given no new level.
  if (v > 0) {
    look_.micro = kButtonOn;
    device->setCapMute(false);
    if (deps_.sound != nullptr) {
      deps_.sound->applyMuteForMicphone(false);
      deps_.sound->setSystemMicphone(static_cast<float>(v) / 100.0f);
    }
  } else {
    look_.micro = kButtonOff;
    if (deps_.sound != nullptr) deps_.sound->applyMuteForMicphone(true);
    device->setCapMute(true);
  }
  if (deps_.meeting != nullptr) {
    zvmodels::AudioParamObj param = deps_.meeting->ReadAudioParam();
    param.nCapVolume = v;
    deps_.meeting->WriteAudioParam(param);
  }
  Changed();
}

void DVNZVViewStatusBarCtrl::onVolumeSliderChange(int value) {
  std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr;
  if (!device) return;
  const int v = std::clamp(value, 0, 100);
  look_.volumeSlider = v;
  device->setPlayVolume(v);
  // Same rule as the microphone's slider: the level decides the mute, and at 0 the system's own
  // level is not overwritten.
  if (v > 0) {
    look_.volume = kButtonOn;
    device->setPlayMute(false);
    if (deps_.sound != nullptr) {
      deps_.sound->applyMuteForVolume(false);
      deps_.sound->setSystemVolume(static_cast<float>(v) / 100.0f);
    }
  } else {
    look_.volume = kButtonOff;
    if (deps_.sound != nullptr) deps_.sound->applyMuteForVolume(true);
    device->setPlayMute(true);
  }
  if (deps_.meeting != nullptr) {
    zvmodels::AudioParamObj param = deps_.meeting->ReadAudioParam();
    param.nPlayVolume = v;
    deps_.meeting->WriteAudioParam(param);
  }
  Changed();
}

// Takes levels set elsewhere into the sliders, the buttons and the system. It writes neither the
// stored parameters nor the device, and a level of 0 reaches the system as level 0, not as a mute.
void DVNZVViewStatusBarCtrl::OnSetAudioParam(const zvmodels::AudioParamObj& param) {
  const int cap = std::clamp(param.nCapVolume, 0, 100);
  const int play = std::clamp(param.nPlayVolume, 0, 100);
  look_.microSlider = cap;
  look_.micro = cap == 0 ? kButtonOff : kButtonOn;
  look_.volumeSlider = play;
  look_.volume = play == 0 ? kButtonOff : kButtonOn;
  if (deps_.sound != nullptr) {
    deps_.sound->setSystemMicphone(static_cast<float>(cap) / 100.0f);
    deps_.sound->setSystemVolume(static_cast<float>(play) / 100.0f);
  }
  Changed();
}

void DVNZVViewStatusBarCtrl::resetVolumeSlider() {
  if (deps_.clock == nullptr) return;
  std::weak_ptr<bool> alive = alive_;
  // Each notice gets its own timer, so a burst leads to several reads, the last one 0.15 s after
  // the last notice. Trimming the list below also drops ids from the destructor's cancelling,
  // which leaves the alive check to stop those callbacks.
  reread_timers_.push_back(deps_.clock->StartTimer(kVolumeRereadSeconds, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    RereadVolumes();
  }));
  // Only timers still pending are worth keeping for the destructor.
  if (reread_timers_.size() > 64) reread_timers_.erase(reread_timers_.begin(), reread_timers_.end() - 8);
}

// Treats the two sides separately. If the microphone reads 0.3 and the speaker gives nothing, 30
// goes to the slider, the device and the stored parameters, while the speaker is only marked
// unknown.
void DVNZVViewStatusBarCtrl::RereadVolumes() {
  if (deps_.sound == nullptr) return;
  const std::optional<int> cap = SliderFromLevel(deps_.sound->systemMicphone());
  const std::optional<int> play = SliderFromLevel(deps_.sound->systemVolume());
  // A side that could not be read keeps its last good level, on the
  // slider, in the device and in the stored parameters.
  look_.microLevelUnknown = !cap;
  look_.volumeLevelUnknown = !play;
  if (cap) {
    look_.microSlider = *cap;
    look_.micro = *cap == 0 ? kButtonOff : kButtonOn;
  }
  if (play) {
    look_.volumeSlider = *play;
    look_.volume = *play == 0 ? kButtonOff : kButtonOn;
  }
  // Only the unknown marks can have changed, so no device is made and nothing is written.
  if (!cap && !play) {
    Changed();
    return;
  }
  if (std::unique_ptr<StatusBarAudioDevice> device = deps_.makeAudioDevice ? deps_.makeAudioDevice() : nullptr) {
    if (cap) device->setCapVolume(*cap);
    if (play) device->setPlayVolume(*play);
    // The system's mute is not asked here; the device's mute follows from the level alone, 0 being
    // muted.
    if (cap) device->setCapMute(*cap == 0);
    if (play) device->setPlayMute(*play == 0);
  }
  if (deps_.meeting != nullptr) {
    zvmodels::AudioParamObj param = deps_.meeting->ReadAudioParam();
    if (cap) param.nCapVolume = *cap;
    if (play) param.nPlayVolume = *play;
    deps_.meeting->WriteAudioParam(param);
  }
  Changed();
}

// ---- Camera, room information, help ----

void DVNZVViewStatusBarCtrl::onCameraBtn() {
  if (look_.camera != kButtonOn && look_.camera != kButtonOff) return;
  // Must be read before NextState flips the button, as both the device call and the chat line
  // depend on it.
  const bool switching_off = look_.camera == kButtonOn;
  if (deps_.meeting != nullptr) {
    deps_.meeting->enableVideoDevices(!switching_off);
    deps_.meeting->OnSysMsg(Text(switching_off ? "statusbarView_disable_Camera" : "statusbarView_enable_Camera"));
  }
  look_.camera = NextState(look_.camera);
  Changed();
}

void DVNZVViewStatusBarCtrl::onShowRoomInfo() {
  look_.roomInfoVisible = true;
  Changed();
}

void DVNZVViewStatusBarCtrl::onOnlineHelp() {
  if (deps_.meeting == nullptr) return;
  const std::string link = deps_.meeting->readOemInfo("ServiceLink");
  // An empty link means none is configured, and the press then does nothing.
  if (!link.empty()) deps_.meeting->openURL(link);
}

}  // namespace zvmeeting
