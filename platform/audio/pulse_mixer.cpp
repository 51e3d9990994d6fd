// The system volume through a PulseAudio server (PipeWire's pulse server
// answers the same protocol). One private main loop per mixer, driven
// synchronously: each request runs the loop until its answer arrives or a
// deadline passes, so a server that stops answering costs a bounded wait.
//
// Mixer ids are the server's sink or source index plus 1, so that 0 stays
// "the default device". PulseAudio has no exclusive owner of a device: no
// process ever holds one ("not hogged"). The whole-device volume and mute
// are the master element; per-channel elements are not offered.
#include <poll.h>

#include <chrono>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audio_log.h"
#include "platform/audio/pulse_library.h"
#include "platform/audio/volume_control.h"

namespace waudio {
namespace {

// The client library; open once a mixer exists (CreatePulseMixer checks).
const PulseFunctions& P() { return *Pulse(); }

constexpr auto kRequestDeadline = std::chrono::seconds(3);

struct DeviceState {
  bool found = false;
  uint32_t index = 0;
  uint16_t channels = 0;
  pa_cvolume volume{};
  bool mute = false;
  std::string name;
  std::string description;
};

class PulseMixer : public IMixer {
 public:
  ~PulseMixer() override {
    if (context_ != nullptr) {
      P().pa_context_disconnect(context_);
      P().pa_context_unref(context_);
    }
    if (loop_ != nullptr) P().pa_mainloop_free(loop_);
  }

  bool Connect(const std::string& server) {
    loop_ = P().pa_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = P().pa_context_new(P().pa_mainloop_get_api(loop_), "zorvex volume");
    if (context_ == nullptr) return false;
    if (P().pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    return RunUntil([this] {
      pa_context_state_t state = P().pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && P().pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  uint32_t DefaultDevice(MixerSide side) override {
    std::string name;
    pa_operation* op = P().pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* out = static_cast<std::pair<std::string, std::string>*>(user);
          if (info != nullptr) {
            out->first = info->default_sink_name != nullptr ? info->default_sink_name : "";
            out->second = info->default_source_name != nullptr ? info->default_source_name : "";
          }
        },
        &names_);
    if (!Wait(op)) return 0;
    name = side == MixerSide::kOutput ? names_.first : names_.second;
    if (name.empty()) return 0;
    DeviceState state;
    if (!Query(side, 0, name, &state) || !state.found) return 0;
    return state.index + 1;
  }

  uint32_t FindDevice(MixerSide side, const std::string& name) override {
    std::vector<DeviceState> all;
    if (!List(side, &all)) return 0;
    for (const DeviceState& d : all)
      if (d.name == name || d.description == name) return d.index + 1;
    return 0;
  }

  bool HogProcess(MixerSide side, uint32_t device, int* pid) override {
    DeviceState state;
    if (!Query(side, device, std::string(), &state) || !state.found) return false;
    *pid = -1;
    return true;
  }

  bool Channels(MixerSide side, uint32_t device, uint16_t* channels) override {
    DeviceState state;
    if (!Query(side, device, std::string(), &state) || !state.found) return false;
    *channels = state.channels;
    return true;
  }

  bool HasVolume(MixerSide, uint32_t, int element) override { return element == 0; }
  bool VolumeSettable(MixerSide, uint32_t, int element) override { return element == 0; }
  bool HasMute(MixerSide, uint32_t, int element) override { return element == 0; }
  bool MuteSettable(MixerSide, uint32_t, int element) override { return element == 0; }

  bool GetVolume(MixerSide side, uint32_t device, int, float* scalar) override {
    DeviceState state;
    if (!Query(side, device, std::string(), &state) || !state.found) return false;
    const pa_volume_t now = P().pa_cvolume_avg(&state.volume);
    // The server keeps volumes in steps of 1/65536: report the value this
    // mixer set while the server still holds it, so that a volume reads
    // back as it was set.
    auto it = last_set_.find(Key(side, device));
    if (it != last_set_.end() && it->second.first == now) {
      *scalar = it->second.second;
      return true;
    }
    *scalar = static_cast<float>(now) / static_cast<float>(PA_VOLUME_NORM);
    return true;
  }

  bool SetVolume(MixerSide side, uint32_t device, int, float scalar) override {
    DeviceState state;
    if (!Query(side, device, std::string(), &state) || !state.found) return false;
    pa_cvolume volume;
    const auto value = static_cast<pa_volume_t>(scalar * PA_VOLUME_NORM + 0.5f);
    P().pa_cvolume_set(&volume, state.channels, value);
    last_set_[Key(side, device)] = {value, scalar};
    pa_operation* op = side == MixerSide::kOutput
                           ? P().pa_context_set_sink_volume_by_index(context_, device - 1, &volume, OnSuccess, &success_)
                           : P().pa_context_set_source_volume_by_index(context_, device - 1, &volume, OnSuccess, &success_);
    success_ = false;
    return Wait(op) && success_;
  }

  bool GetMute(MixerSide side, uint32_t device, int, bool* muted) override {
    DeviceState state;
    if (!Query(side, device, std::string(), &state) || !state.found) return false;
    *muted = state.mute;
    return true;
  }

  bool SetMute(MixerSide side, uint32_t device, int, bool muted) override {
    pa_operation* op = side == MixerSide::kOutput
                           ? P().pa_context_set_sink_mute_by_index(context_, device - 1, muted, OnSuccess, &success_)
                           : P().pa_context_set_source_mute_by_index(context_, device - 1, muted, OnSuccess, &success_);
    success_ = false;
    return Wait(op) && success_;
  }

 private:
  static void OnSuccess(pa_context*, int success, void* user) { *static_cast<bool*>(user) = success != 0; }

  template <typename Info>
  static void Fill(const Info* info, DeviceState* out) {
    out->found = true;
    out->index = info->index;
    out->channels = info->channel_map.channels;
    out->volume = info->volume;
    out->mute = info->mute != 0;
    out->name = info->name != nullptr ? info->name : "";
    out->description = info->description != nullptr ? info->description : "";
  }

  // One device by mixer id (device != 0) or by server name.
  bool Query(MixerSide side, uint32_t device, const std::string& name, DeviceState* state) {
    pa_operation* op = nullptr;
    if (side == MixerSide::kOutput) {
      auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol == 0 && info != nullptr) Fill(info, static_cast<DeviceState*>(user));
      };
      op = device != 0 ? P().pa_context_get_sink_info_by_index(context_, device - 1, cb, state)
                       : P().pa_context_get_sink_info_by_name(context_, name.c_str(), cb, state);
    } else {
      auto cb = [](pa_context*, const pa_source_info* info, int eol, void* user) {
        if (eol == 0 && info != nullptr) Fill(info, static_cast<DeviceState*>(user));
      };
      op = device != 0 ? P().pa_context_get_source_info_by_index(context_, device - 1, cb, state)
                       : P().pa_context_get_source_info_by_name(context_, name.c_str(), cb, state);
    }
    return Wait(op);
  }

  bool List(MixerSide side, std::vector<DeviceState>* all) {
    pa_operation* op = nullptr;
    if (side == MixerSide::kOutput) {
      op = P().pa_context_get_sink_info_list(
          context_,
          [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            if (eol != 0 || info == nullptr) return;
            auto* list = static_cast<std::vector<DeviceState>*>(user);
            list->emplace_back();
            Fill(info, &list->back());
          },
          all);
    } else {
      op = P().pa_context_get_source_info_list(
          context_,
          [](pa_context*, const pa_source_info* info, int eol, void* user) {
            if (eol != 0 || info == nullptr) return;
            auto* list = static_cast<std::vector<DeviceState>*>(user);
            list->emplace_back();
            Fill(info, &list->back());
          },
          all);
    }
    return Wait(op);
  }

  bool Wait(pa_operation* op) {
    if (op == nullptr) return false;
    bool done = RunUntil([op] { return P().pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) P().pa_operation_cancel(op);
    const bool ok = done && P().pa_operation_get_state(op) == PA_OPERATION_DONE;
    P().pa_operation_unref(op);
    return ok;
  }

  // Runs the loop until `ready` or the deadline (false), or until the
  // connection fails.
  template <typename Ready>
  bool RunUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
    while (!ready()) {
      if (!PA_CONTEXT_IS_GOOD(P().pa_context_get_state(context_))) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (P().pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
      if (P().pa_mainloop_poll(loop_) < 0) return false;
      if (P().pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  static uint64_t Key(MixerSide side, uint32_t device) {
    return (static_cast<uint64_t>(side == MixerSide::kInput) << 32) | device;
  }

  std::map<uint64_t, std::pair<pa_volume_t, float>> last_set_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::pair<std::string, std::string> names_;
  bool success_ = false;
};

}  // namespace

std::unique_ptr<IMixer> CreatePulseMixer(const std::string& server) {
  if (Pulse() == nullptr) return nullptr;  // reported once by the loader
  auto mixer = std::make_unique<PulseMixer>();
  if (!mixer->Connect(server)) {
    PLATFORM_AUDIO_LOG("WAR:no PulseAudio server answers for the system volume\n");
    return nullptr;
  }
  return mixer;
}

}  // namespace waudio
