#include "app/ui/settings/local_audio_settings.h"

#include <cmath>

namespace zvsettings {

LocalAudioSettings::LocalAudioSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                                       platform::OneShotTimers& timers)
    : store_(store), media_(media), host_(host), timers_(timers) {}

LocalAudioSettings::~LocalAudioSettings() {
  alive_.reset();
  if (wait_ != 0) timers_.CancelTimer(wait_);
  // The device work uses the borrowed media and host: it ends first.
  if (device_.joinable()) device_.join();
}

void LocalAudioSettings::runDeviceWorkAway(std::function<void(std::function<void()>)> post) {
  post_ = std::move(post);
}

const zvmodels::AudioParamObj& LocalAudioSettings::audioParam() {
  if (!param_) {
    param_.emplace();
    store_.ReadAudioParam(&*param_);
  }
  return *param_;
}

void LocalAudioSettings::changed() {
  if (onChanged) onChanged();
}

void LocalAudioSettings::open() {
  param_.emplace();
  store_.ReadAudioParam(&*param_);
  addAudioSetItems();
  setAudioUI();
  applied_ = *param_;
  changed();
}

void LocalAudioSettings::initAudio() {
  addAudioSetItems();
  setAudioUI();
  changed();
}

void LocalAudioSettings::addAudioSetItems() {
  mic_.clear();
  speaker_.clear();
  codec_.clear();
  const std::vector<std::string> caps = media_.CaptureDeviceNames();
  for (size_t i = 0; i < caps.size(); ++i) mic_.entries.push_back({caps[i], static_cast<int32_t>(i)});
  const std::vector<std::string> plays = media_.PlaybackDeviceNames();
  for (size_t i = 0; i < plays.size(); ++i) speaker_.entries.push_back({plays[i], static_cast<int32_t>(i)});
  codec_.entries = {{"24k Codec", kCodec24k}, {"32k Codec", kCodec32k}};
  // A freshly filled menu shows its first entry until something is chosen.
  codec_.selected = kCodec24k;
}

namespace {

// The tag of the first entry titled like the default device, if any.
std::optional<int32_t> EntryNamed(const Popup& popup, const std::string& name) {
  for (const PopupEntry& e : popup.entries) {
    if (e.title == name) return e.tag;
  }
  return std::nullopt;
}

}  // namespace

void LocalAudioSettings::setAudioUI() {
  audioParam();
  zvmodels::AudioParamObj& p = *param_;
  if (p.nCapDevIndex == kDefaultAudioDevice) {
    if (auto tag = EntryNamed(mic_, media_.CaptureDeviceName(kDefaultAudioDevice))) p.nCapDevIndex = *tag;
  }
  if (p.nPlayDevIndex == kDefaultAudioDevice) {
    if (auto tag = EntryNamed(speaker_, media_.PlaybackDeviceName(kDefaultAudioDevice))) p.nPlayDevIndex = *tag;
  }
  mic_.select(p.nCapDevIndex);
  speaker_.select(p.nPlayDevIndex);
  if (p.nEncoderID == kCodec24k || p.nEncoderID == kCodec32k) codec_.selected = p.nEncoderID;
}

bool LocalAudioSettings::switchOn(AudioSwitch which) const {
  if (!param_) return false;
  switch (which) {
    case AudioSwitch::kAutoVolumeAdjust: return param_->bCapVolumeAutoAdjust != 0;
    case AudioSwitch::kAEC: return param_->nAEC == 1;
    case AudioSwitch::kAGC: return param_->nAGC == 1;
    case AudioSwitch::kANS: return param_->nANS == 1;
    case AudioSwitch::kVAD: return param_->nVAD == 1;
  }
  return false;
}

void LocalAudioSettings::onCapAudioDeviceChange(int32_t tag) {
  audioParam();
  param_->nCapDevIndex = tag;
  mic_.select(tag);
  changed();
}

void LocalAudioSettings::onAudioPlayDeviceChange(int32_t tag) {
  audioParam();
  param_->nPlayDevIndex = tag;
  speaker_.select(tag);
  changed();
}

void LocalAudioSettings::onAudioCodeChange(int32_t tag) {
  audioParam();
  param_->nEncoderID = tag;
  codec_.select(tag);
  changed();
}

void LocalAudioSettings::setSwitch(AudioSwitch which, bool on) {
  audioParam();
  const int32_t value = on ? 1 : 0;
  switch (which) {
    case AudioSwitch::kAutoVolumeAdjust: param_->bCapVolumeAutoAdjust = on ? 1 : 0; break;
    case AudioSwitch::kAEC: param_->nAEC = value; break;
    case AudioSwitch::kAGC: param_->nAGC = value; break;
    case AudioSwitch::kANS: param_->nANS = value; break;
    case AudioSwitch::kVAD: param_->nVAD = value; break;
  }
  changed();
}

void LocalAudioSettings::onAudioResetBtn() {
  audioParam();
  store_.GetDefaultAudioParam(&*param_);
  setAudioUI();
  changed();
}

bool LocalAudioSettings::apply() {
  const zvmodels::AudioParamObj p = audioParam();
  store_.WriteAudioParam(p);
  applied_ = p;
  DeviceWork work;
  work.kind = DeviceWork::kApply;
  work.param = p;
  // Only what the lists offer (or the default) is opened ahead: an index
  // without a device is left to the core, which keeps the old one.
  work.openPlay = p.nPlayDevIndex == kDefaultAudioDevice || speaker_.hasTag(p.nPlayDevIndex);
  work.openCapture = p.nCapDevIndex == kDefaultAudioDevice || mic_.hasTag(p.nCapDevIndex);
  pending_.push_back(work);
  if (!running_) runNextDeviceWork();
  return host_.productType() != kProductAudioOnly;
}

void LocalAudioSettings::finishApply(const zvmodels::AudioParamObj& p) {
  // The devices chosen run already: the core's apply and the starts below
  // find them on their devices and leave them running.
  media_.ApplyAudioParam(p);
  media_.SetCapMute(p.nCapVolume == 0);
  media_.SetPlayMute(p.nPlayVolume == 0);
  host_.OnSetAudioParam(p);
  if (host_.productType() != kProductAudioOnly) {
    media_.StartAudioPlayer();
    media_.StartAudioCapture();
  }
  running_ = false;
  changed();
  runNextDeviceWork();
}

void LocalAudioSettings::queueDeviceChange(bool input) {
  DeviceWork work;
  work.kind = input ? DeviceWork::kInputChange : DeviceWork::kOutputChange;
  pending_.push_back(work);
  if (!running_) runNextDeviceWork();
}

void LocalAudioSettings::runNextDeviceWork() {
  if (pending_.empty()) return;
  DeviceWork next = std::move(pending_.front());
  pending_.pop_front();
  running_ = true;
  SettingsMedia& media = media_;
  SettingsHost& host = host_;
  // What runs on the device thread: the engine's calls that open, close or
  // re-list devices (each open 100-250 ms, a re-listing up to seconds).
  std::function<void()> work;
  // What then runs on the main thread.
  std::function<void()> end;
  if (next.kind == DeviceWork::kApply) {
    // Playback, then capture, as the starts of Apply order them; a device
    // already running on its index goes on, so only what changed restarts.
    work = [&media, p = next.param, play = next.openPlay, capture = next.openCapture] {
      if (play) media.StartPlay(p.nPlayDevIndex);
      if (capture) media.StartCapture(p.nCapDevIndex);
    };
    end = [this, p = next.param] { finishApply(p); };
  } else {
    const bool input = next.kind == DeviceWork::kInputChange;
    // The panel's parameters change here, on the main thread, in order.
    audioParam();
    if (input) {
      param_->nCapDevIndex = kDefaultAudioDevice;
    } else {
      param_->nPlayDevIndex = kDefaultAudioDevice;
    }
    auto levels = std::make_shared<zvmodels::AudioParamObj>();
    store_.ReadAudioParam(levels.get());
    // The stream of the changed direction is closed before the engine
    // re-lists its devices (which would otherwise reopen it on its old
    // device) and opened once on the new default afterwards: one restart,
    // and the silence lasts the re-listing and one open.
    work = [&media, &host, levels, input] {
      levels->nCapVolume = static_cast<int32_t>(std::trunc(host.systemMicphone() * 100));
      levels->nPlayVolume = static_cast<int32_t>(std::trunc(host.systemVolume() * 100));
      levels->nCapDevIndex = kDefaultAudioDevice;
      levels->nPlayDevIndex = kDefaultAudioDevice;
      if (input) {
        media.StopCapture();
      } else {
        media.StopPlay();
      }
      media.AudioDeviceChanged();
      if (input) {
        media.StartCapture(kDefaultAudioDevice);
      } else {
        media.StartPlay(kDefaultAudioDevice);
      }
    };
    // The system levels with both devices on the default, applied (not
    // stored) through the core, on the main thread like every core call;
    // the stream just opened on the default is left running.
    end = [this, levels] {
      media_.ApplyAudioParam(*levels);
      waitForEngine();
    };
  }
  if (!post_) {
    work();
    end();
    return;
  }
  // One at a time: the previous work has ended (its end was posted back
  // before this one could start).
  if (device_.joinable()) device_.join();
  std::weak_ptr<bool> alive = alive_;
  device_ = std::thread([work = std::move(work), end = std::move(end), post = post_, alive]() mutable {
    work();
    post([end = std::move(end), alive] {
      if (!alive.expired()) end();
    });
  });
}

void LocalAudioSettings::waitForEngine() {
  wait_ = timers_.StartTimer(kDeviceRestartWait, [this] {
    wait_ = 0;
    finishDeviceChange();
  });
}

void LocalAudioSettings::finishDeviceChange() {
  host_.resetVolumeSlider();
  initAudio();
  store_.WriteAudioParam(*param_);
  applied_ = *param_;
  changed();
  running_ = false;
  runNextDeviceWork();
}

}  // namespace zvsettings
