/*
 * Edits another participant's audio and video parameters through a request and answer exchange.
 * setDwDstUserID clears the state and sends the requests, and the two answer handlers fill audio_
 * and video_, which the edit handlers then change in memory until onApplyBtn sends them. Each
 * answer is held three times: the working copy, an untouched copy for reset, and the copy last
 * sent, which edited() compares with. Until an answer arrives the working copies are empty and the
 * edit handlers have no parameters to change.
 */
#include "app/ui/settings/remote_settings.h"

#include <algorithm>

#include "app/ui/settings/video_tables.h"

namespace zvsettings {

RemoteSettings::RemoteSettings(RemoteSettingsCommands& commands, SettingsStore& store, SettingsMedia& media,
                               SettingsHost& host)
    : commands_(commands), store_(store), media_(media), host_(host) {}

void RemoteSettings::changed() {
  if (onChanged) onChanged();
}

void RemoteSettings::windowDidLoad() { local_ = host_.localUserId(); }

// Drops the previous user's answers before the menus are rebuilt, so initAudio and initVideo find
// nothing and leave the device lists empty until the new answers come.
void RemoteSettings::resetParam() {
  audio_.reset();
  default_audio_.reset();
  sent_audio_.reset();
  video_.reset();
  default_video_.reset();
  sent_video_.reset();
  lock_on_ = false;
  frame_slider_ = 1;
  camera_ = 0;
  select_mode_.reset();
  room_ = zvmodels::RoomInfoObj{};
  media_.GetCurrentRoomInfo(&room_);
  initAudio();
  initVideo();
}

void RemoteSettings::setDwDstUserID(uint64_t user) {
  // An id of 0 is taken as not known yet, so it is asked for again before it goes into the
  // requests.
  if (local_ == 0) local_ = host_.localUserId();
  resetParam();
  // Set before the requests go out, because the answer handlers compare src with it.
  dst_ = user;
  commands_.AudioParamReq(local_, dst_);
  if (host_.productType() != kProductAudioOnly) commands_.VideoParamReq(local_, dst_);
  changed();
}

void RemoteSettings::OnAudioParamRep(uint64_t src, uint64_t /*dst*/, const zvmodels::RemoteAudioParamObj& param) {
  // Drops a late answer from a user who was chosen earlier, which would otherwise fill the window
  // with the wrong person's devices.
  if (src != dst_) return;
  audio_ = param;
  default_audio_ = param.copy();
  initAudio();
  sent_audio_ = audio_;
  changed();
}

void RemoteSettings::OnVideoParamRep(uint64_t src, uint64_t /*dst*/, const zvmodels::RemoteVideoParamObj& param) {
  if (src != dst_) return;
  // A client answers for at most six cameras; more is not a real answer's,
  // and only the first six are copied.
  zvmodels::RemoteVideoParamObj answer;
  answer.nMaxVideoWidth = param.nMaxVideoWidth;
  answer.nMaxVideoHeight = param.nMaxVideoHeight;
  answer.nMaxQuality = param.nMaxQuality;
  answer.nMaxBitrate = param.nMaxBitrate;
  answer.nMaxFrameRate = param.nMaxFrameRate;
  answer.nIndexCur = param.nIndexCur;
  answer.bEnableQos = param.bEnableQos;
  const size_t cameras = std::min(param.lsVideoParam.size(), kMaxRemoteCameras);
  answer.lsVideoParam.assign(param.lsVideoParam.begin(), param.lsVideoParam.begin() + static_cast<long>(cameras));
  for (size_t i = 0; i < answer.lsVideoParam.size(); ++i) {
    // The index is set from the position, whatever the answer said: the third camera gets 2. Menu
    // tags, camera_ and nCapDevIndex therefore agree.
    answer.lsVideoParam[i].param.nCapDevIndex = static_cast<int32_t>(i);
  }
  video_ = answer;
  // Copied before initVideo, which may correct a camera's mode, so reset goes back to the answer
  // as it was received.
  default_video_ = answer.copy();
  initVideo();
  // Copied after initVideo, so a mode corrected there does not make edited() true before the user
  // has touched anything.
  sent_video_ = video_;
  changed();
}

void RemoteSettings::initAudio() {
  mic_.clear();
  speaker_.clear();
  codec_.clear();
  codec_.entries = {{"24k Codec", kCodec24k}, {"32k Codec", kCodec32k}};
  // The codec menu is filled even without an answer. An encoder id that is neither of the two
  // leaves this choice showing, while the parameter itself keeps its value.
  codec_.selected = kCodec24k;
  if (!audio_) return;
  for (size_t i = 0; i < audio_->lsCapDevice.size(); ++i) {
    mic_.entries.push_back({audio_->lsCapDevice[i], static_cast<int32_t>(i)});
  }
  for (size_t i = 0; i < audio_->lsPlayDevice.size(); ++i) {
    speaker_.entries.push_back({audio_->lsPlayDevice[i], static_cast<int32_t>(i)});
  }
  const zvmodels::AudioParamObj& p = audio_->param;
  // An index without an entry, such as -1, selects nothing; onApplyBtn turns a negative microphone
  // index into 0 before sending.
  mic_.select(p.nCapDevIndex);
  speaker_.select(p.nPlayDevIndex);
  if (p.nEncoderID == kCodec24k || p.nEncoderID == kCodec32k) codec_.selected = p.nEncoderID;
}

void RemoteSettings::initVideo() {
  cameras_.clear();
  resolutions_.clear();
  inputs_.clear();
  encoders_.clear();
  if (!video_ || video_->lsVideoParam.empty()) return;
  for (size_t i = 0; i < video_->lsVideoParam.size(); ++i) {
    cameras_.entries.push_back({video_->lsVideoParam[i].szCapDevice, static_cast<int32_t>(i)});
  }
  // Tags are rows of kRemoteResolutions, so onResolutionChange and onApplyBtn can index the table
  // with them.
  for (int32_t row : RemoteResolutionRowsFor(video_->nMaxVideoWidth)) {
    resolutions_.entries.push_back({kRemoteResolutions[static_cast<size_t>(row)].title, row});
  }
  if (!resolutions_.entries.empty()) resolutions_.selected = resolutions_.entries.front().tag;
  encoders_.entries = {{"MPEG4 PRO", 2}, {"H264 PRO", 3}, {"H265 PRO", 9}};
  // Holds only until changeVideoSetForSelectCameraId below selects the camera's own encoder, or
  // none if its id is not 2, 3 or 9.
  encoders_.selected = 2;
  multi_video_ = store_.ReadRoomConfig().bEnableMultiVideo != 0;
  camera_ = 0;
  // The first camera marked as default wins: marks of 0, 1, 1 give position 1, and no mark at all
  // gives position 0.
  for (size_t i = 0; i < video_->lsVideoParam.size(); ++i) {
    if (video_->lsVideoParam[i].param.bDefCamera != 0) {
      camera_ = static_cast<int64_t>(i);
      break;
    }
  }
  cameras_.select(static_cast<int32_t>(camera_));
  changeVideoSetForSelectCameraId(camera_);
}

// Returns a pointer into video_, or null when there is no answer or camera_ is outside its list.
// Fetch it again after video_ is assigned, since the old pointer may no longer be valid.
zvmodels::VideoParamObj* RemoteSettings::shown() {
  if (!video_ || camera_ < 0 || static_cast<size_t>(camera_) >= video_->lsVideoParam.size()) return nullptr;
  return &video_->lsVideoParam[static_cast<size_t>(camera_)].param;
}

const zvmodels::VideoParamObj* RemoteSettings::shownCamera() const {
  // shown() changes nothing itself, so the cast merely reuses its checks, and the caller gets a
  // const pointer back.
  return const_cast<RemoteSettings*>(this)->shown();
}

bool RemoteSettings::edited() const {
  // The optionals compare by value, so an edit taken back counts as none, and a part that was
  // never answered is left out.
  return (audio_ && audio_ != sent_audio_) || (video_ && video_ != sent_video_);
}

// Loads one camera's parameters into the menus and sliders. It does not set camera_, so callers
// set that first to keep shown() on the same camera.
void RemoteSettings::changeVideoSetForSelectCameraId(int64_t position) {
  if (!video_ || position < 0 || static_cast<size_t>(position) >= video_->lsVideoParam.size()) return;
  zvmodels::RemoteVideoParamItemObj& item = video_->lsVideoParam[static_cast<size_t>(position)];
  zvmodels::VideoParamObj& p = item.param;
  if (auto row = RemoteRowCovering(p.nWidth, p.nHeigth); row && resolutions_.hasTag(*row)) resolutions_.selected = *row;
  // Each camera has its own list of inputs, so this menu is rebuilt on every switch.
  inputs_.clear();
  for (size_t i = 0; i < item.lsInput.size(); ++i) inputs_.entries.push_back({item.lsInput[i], static_cast<int32_t>(i)});
  inputs_.select(p.nVideoInput);
  // The one place here that writes to the parameters: a mode outside the known range becomes
  // custom, so that a mode is selected.
  if (p.videoModal < kModeBalanced || p.videoModal > kModeCustom) p.videoModal = kModeCustom;
  select_mode_ = p.videoModal;
  frame_slider_ = p.nFrameRate;
  bitrate_slider_ = p.nBitrate / 1000;
  encoders_.select(p.nEncoderID);
  lock_on_ = p.nEncoderMode == kEncoderModeLocked;
}

// ---- audio edits ----

void RemoteSettings::onCapAudioDeviceChange(int32_t tag) {
  if (!audio_) return;
  audio_->param.nCapDevIndex = tag;
  mic_.select(tag);
  changed();
}

void RemoteSettings::onAudioPlayDeviceChange(int32_t tag) {
  if (!audio_) return;
  audio_->param.nPlayDevIndex = tag;
  speaker_.select(tag);
  changed();
}

void RemoteSettings::onAudioCodeChange(int32_t tag) {
  if (!audio_) return;
  audio_->param.nEncoderID = tag;
  codec_.select(tag);
  changed();
}

void RemoteSettings::onVolumeChange(int32_t value) {
  if (audio_) audio_->param.nPlayVolume = value;
  changed();
}

void RemoteSettings::onMicroVolumeChange(int32_t value) {
  if (audio_) audio_->param.nCapVolume = value;
  changed();
}

bool RemoteSettings::switchOn(AudioSwitch which) const {
  if (!audio_) return false;
  const zvmodels::AudioParamObj& p = audio_->param;
  switch (which) {
    case AudioSwitch::kAutoVolumeAdjust: return p.bCapVolumeAutoAdjust != 0;
    // These four count as on only at exactly 1, so a 2 reads as off, while the volume adjustment
    // above is on for any nonzero value. setSwitch writes just 0 or 1.
    case AudioSwitch::kAEC: return p.nAEC == 1;
    case AudioSwitch::kAGC: return p.nAGC == 1;
    case AudioSwitch::kANS: return p.nANS == 1;
    case AudioSwitch::kVAD: return p.nVAD == 1;
  }
  return false;
}

void RemoteSettings::setSwitch(AudioSwitch which, bool on) {
  if (!audio_) return;
  zvmodels::AudioParamObj& p = audio_->param;
  const int32_t value = on ? 1 : 0;
  switch (which) {
    case AudioSwitch::kAutoVolumeAdjust: p.bCapVolumeAutoAdjust = on ? 1 : 0; break;
    case AudioSwitch::kAEC: p.nAEC = value; break;
    case AudioSwitch::kAGC: p.nAGC = value; break;
    case AudioSwitch::kANS: p.nANS = value; break;
    case AudioSwitch::kVAD: p.nVAD = value; break;
  }
  changed();
}

void RemoteSettings::onAudioResetBtn() {
  if (!default_audio_) return;
  // Copies again, so later edits leave the reset copy intact for another reset. Nothing is sent
  // until onApplyBtn.
  audio_ = default_audio_->copy();
  initAudio();
  changed();
}

// ---- video edits ----

void RemoteSettings::onCapVideoDeviceChange(int32_t tag) {
  if (!videoControlsEnabled() || tag < 0 || static_cast<size_t>(tag) >= video_->lsVideoParam.size()) return;
  // The edits of the camera left behind stay in video_ and are there again when it is chosen
  // later.
  camera_ = tag;
  cameras_.select(tag);
  changeVideoSetForSelectCameraId(camera_);
  changed();
}

void RemoteSettings::onResolutionChange(int32_t tag) {
  zvmodels::VideoParamObj* p = shown();
  if (p == nullptr || tag < 0 || static_cast<size_t>(tag) >= kRemoteResolutions.size()) return;
  resolutions_.select(tag);
  p->nWidth = kRemoteResolutions[static_cast<size_t>(tag)].width;
  p->nHeigth = kRemoteResolutions[static_cast<size_t>(tag)].height;
  // Works out the bit rate and the lock for the size just stored and calls changed(), which is why
  // there is no call here.
  onFrameRateChange(frame_slider_);
}

void RemoteSettings::onEncoderChange(int32_t tag) {
  if (zvmodels::VideoParamObj* p = shown()) {
    p->nEncoderID = tag;
    encoders_.select(tag);
  }
  changed();
}

void RemoteSettings::onCapVideoInputChange(int32_t tag) {
  if (zvmodels::VideoParamObj* p = shown()) {
    p->nVideoInput = tag;
    inputs_.select(tag);
  }
  changed();
}

void RemoteSettings::autoLockVideoBitrate() {
  zvmodels::VideoParamObj* p = shown();
  if (p == nullptr) return;
  // Decided anew on each frame-rate or bit-rate change, replacing whatever onLockVideoBitrateBtn
  // set before.
  lock_on_ = p->nBitrate >= kLockedBitrate;
  p->nEncoderMode = lock_on_ ? kEncoderModeLocked : kEncoderModeFree;
}

void RemoteSettings::onFrameRateChange(int32_t value) {
  zvmodels::VideoParamObj* p = shown();
  if (p == nullptr) return;
  frame_slider_ = value;
  p->nFrameRate = value;
  // A size the formula refuses keeps its bit rate, and the slider and the lock are then derived
  // from that old value.
  if (auto rate = BitrateFor(p->nWidth, p->nHeigth, value)) p->nBitrate = *rate;
  bitrate_slider_ = static_cast<int32_t>(p->nBitrate / 1000.0);
  autoLockVideoBitrate();
  changed();
}

void RemoteSettings::onVideoBitRateChange(int32_t kbps) {
  zvmodels::VideoParamObj* p = shown();
  if (p == nullptr) return;
  bitrate_slider_ = kbps;
  // From kbit/s to bit/s, so 1500 becomes 1,500,000. The 64-bit product is held between 0 and
  // INT32_MAX.
  p->nBitrate = static_cast<int32_t>(std::clamp<int64_t>(int64_t{kbps} * 1000, 0, INT32_MAX));
  autoLockVideoBitrate();
  changed();
}

void RemoteSettings::onSetDefaultCameraBtn(bool on) {
  if (!videoControlsEnabled()) return;
  // Clearing each mark first keeps at most one default camera. Switching it off leaves none, and
  // initVideo then falls back to the first.
  for (auto& item : video_->lsVideoParam) item.param.bDefCamera = 0;
  shown()->bDefCamera = on ? 1 : 0;
  changed();
}

void RemoteSettings::onLockVideoBitrateBtn(bool on) {
  if (zvmodels::VideoParamObj* p = shown()) {
    lock_on_ = on;
    p->nEncoderMode = on ? kEncoderModeLocked : kEncoderModeFree;
  }
  changed();
}

void RemoteSettings::onShowSystemTimeBtn(bool on) {
  if (zvmodels::VideoParamObj* p = shown()) p->bShowSysTime = on ? 1 : 0;
  changed();
}

void RemoteSettings::onVSlipBtn(bool on) {
  if (zvmodels::VideoParamObj* p = shown()) p->bVSlip = on ? 1 : 0;
  changed();
}

void RemoteSettings::onDenoiseBtn(bool on) {
  if (zvmodels::VideoParamObj* p = shown()) p->bDenoise = on ? 1 : 0;
  changed();
}

// Records the mode without touching frame rate or bit rate; onApplyBtn fills in the preset when it
// sends.
void RemoteSettings::onVideoModeBtn(int32_t mode) {
  zvmodels::VideoParamObj* p = shown();
  if (p == nullptr || mode < kModeBalanced || mode > kModeCustom || select_mode_ == mode) return;
  select_mode_ = mode;
  p->videoModal = mode;
  changed();
}

void RemoteSettings::onVideoResetBtn() {
  zvmodels::VideoParamObj server;
  // With the room's flag set, a camera shown and server parameters at hand, only the shown camera
  // is replaced, at 15 frames and with the server's rate times 1000. Otherwise the whole answer is
  // restored, undoing the edits of the other cameras too.
  if (room_.bUserSrvAVSetting != 0 && shown() != nullptr && media_.GetSrvVideoParam(&server)) {
    server.nFrameRate = 15;
    server.nBitrate = static_cast<int32_t>(std::clamp<int64_t>(int64_t{server.nBitrate} * 1000, 0, INT32_MAX));
    ApplyBitrateLock(&server);
    *shown() = server;
  } else if (default_video_) {
    video_ = default_video_->copy();
  }
  // Chooses the camera afresh by its default mark, so the one shown may change after a reset.
  initVideo();
  changed();
}

void RemoteSettings::onApplyBtn() {
  if (audio_) {
    if (audio_->param.nCapDevIndex < 0) audio_->param.nCapDevIndex = 0;
    commands_.SetAudioParam(local_, dst_, audio_->param);
    sent_audio_ = audio_;
  }
  zvmodels::VideoParamObj* shownParam = shown();
  // Audio has already been sent by now; without a usable camera just the video half is skipped.
  if (shownParam == nullptr || !videoControlsEnabled()) {
    changed();
    return;
  }
  zvmodels::VideoParamObj& p = *shownParam;
  if (!multi_video_) p.bDefCamera = 1;
  // The preset has to be in place before SetVideoParam, since choosing a mode or a size did not
  // load it. The lock is then worked out again from the preset's bit rate.
  if (p.videoModal != kModeCustom && resolutions_.selected) {
    const ResolutionRow& row = kRemoteResolutions[static_cast<size_t>(*resolutions_.selected)];
    if (auto preset = PresetFor(row.width, row.height, p.videoModal)) {
      p.nFrameRate = preset->frameRate;
      p.nBitrate = preset->bitrate;
      ApplyBitrateLock(&p);
      lock_on_ = p.nEncoderMode == kEncoderModeLocked;
    }
  }
  commands_.SetVideoParam(local_, dst_, p, video_->bEnableQos != 0);
  // Only the shown camera went: another camera's edits still wait for it.
  const auto at = static_cast<size_t>(camera_);
  // With cameras 0 and 1 both edited and 1 shown, entry 1 now matches what was sent while entry 0
  // still differs, so edited() stays true.
  if (sent_video_ && at < sent_video_->lsVideoParam.size()) sent_video_->lsVideoParam[at] = video_->lsVideoParam[at];
  changed();
}

}  // namespace zvsettings
