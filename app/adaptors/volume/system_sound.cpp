/*
 * Reads and sets the level and mute of the system's default output and input devices through a
 * mixer, and posts notices when the sound server reports changes. Each operation takes the lock of
 * one process-wide State, looks up the current default device and then acts on it, so no device is
 * remembered between calls except the watched ones. Listener calls only alter State under that
 * lock, then release it and call UpdateWatch, which starts, keeps or stops a PulseWatch thread to
 * match. That thread's callbacks take the same lock, so it must never be held while the thread is
 * being joined.
 */
#include "app/adaptors/volume/system_sound.h"


#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "app/models/models_log.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "platform/audio/pulse_library.h"

namespace zvadaptors {
namespace {

using waudio::IMixer;
using waudio::MixerSide;

// The client library; open once a watcher has started (Start checks).
const waudio::PulseFunctions& P() { return *waudio::Pulse(); }

// The log lines of the two directions.
struct Words {
  // The two tables below fill these fields by position, so the order must match. out_of_range is a
  // format taking two doubles; unknown, mute_unreadable, default_missing and default_unreadable
  // take no argument and are printed through "%s"; the others take the device id.
  const char* unknown;
  const char* out_of_range;
  const char* no_control;
  const char* unreadable;
  const char* no_mute;
  const char* nothing_to_set;
  const char* not_settable;
  const char* not_muted;
  const char* not_set;
  const char* not_unmuted;
  const char* mute_unreadable;
  const char* mute_unchangeable;
  const char* default_missing;
  const char* default_unreadable;
};

constexpr Words kOutput = {
    "Volume Device unknown",
    "Tentative volume (%5.2f) was out of range; reset to %5.2f",
    "No volume control for Volume device 0x%0x",
    "Unable to read volume for Volume device 0x%0x",
    "Should mute Volume device 0x%0x but did not success",
    "The Volume device 0x%0x does not have a volume to set",
    "The volume of device 0x%0x cannot be set",
    "The Volume device 0x%0x was not muted",
    "The Volume device 0x%0x was unable to set volume",
    "Unable to set volume for device 0x%0x",
    "Error while getting Volume mute status",
    "Cannot change mute status of Volume device 0x%0x",
    "Unable to get default Output audio device",
    "Unable to get output audio device",
};
constexpr Words kInput = {
    "Micphone Device unknown",
    "Tentative Input (%5.2f) was out of range; reset to %5.2f",
    "No input control for Micphone device 0x%0x",
    "Unable to read input for Micphone device 0x%0x",
    "Should mute Micphone device 0x%0x but did not success",
    "The Micphone device 0x%0x does not have a volume to set",
    "The Micphone of device 0x%0x cannot be set",
    "The Micphone device 0x%0x was not muted",
    "The Micphone device 0x%0x was unable to set volume",
    "Unable to set Micphone for device 0x%0x",
    "Error while getting micphone mute status",
    "Cannot change mute status of Micphone device 0x%0x",
    "Unable to get default audio input device",
    "Unable to get output audio input device",
};

const Words& WordsOf(MixerSide side) { return side == MixerSide::kOutput ? kOutput : kInput; }

// The volume below which a set mutes instead.
constexpr float kMuteBelow = 0.005f;

class PulseWatch;

// Everything process-wide. `lock` guards the mixer and the remembered
// devices; the watcher's thread takes it only briefly and never waits for
// anything while holding it.
struct State {
  WBASELIB::WPlainLock lock;
  std::string server GUARDED_BY(lock);
  // Null until the first operation needs it, and again after useServer.
  std::unique_ptr<IMixer> mixer GUARDED_BY(lock);
  bool own_mixer GUARDED_BY(lock) = true;  // false: the caller's mixer, no listeners
  platform::NotificationHub::Handle hub GUARDED_BY(lock);
  // Tells a hub that was handed in from none at all; while false, PostNotice asks for the
  // process's hub at each post.
  bool hub_set GUARDED_BY(lock) = false;
  bool device_listening GUARDED_BY(lock) = false;
  // Indexed by Dir(). Holds the server's index plus 1, since the server counts from 0 and 0 here
  // means not watched: sink 0 is stored as 1.
  uint32_t watched[2] GUARDED_BY(lock) = {0, 0};  // output, input

  // Starting and stopping the watcher; never taken by the watcher's thread.
  WBASELIB::WPlainLock watch_lock;
  std::unique_ptr<PulseWatch> watch GUARDED_BY(watch_lock);
};

State& S() {
  static State* state = new State;  // the watcher may report while the process exits
  return *state;
}

// The index for every per-direction array: State::watched and the watcher's default_ and
// last_volume_.
int Dir(MixerSide side) { return side == MixerSide::kOutput ? 0 : 1; }

// Takes s.lock itself, so callers must have released it. The handle is copied out and the post
// made with the lock free, which keeps the hub's code from running under it.
void PostNotice(const char* name) {
  State& s = S();
  platform::NotificationHub::Handle hub;
  {
    WBASELIB::WAutoLock hold(&s.lock);
    hub = s.hub_set ? s.hub : platform::NotificationHub::Default();
  }
  if (!hub.Post(name)) zvmodels::ModelsLog("SystemSound: no notification hub for %s", name);
}

// The mixer, connected on first use. Caller holds s.lock.
IMixer* Mixer(State& s) REQUIRES(s.lock) {
  // While no mixer could be made, each operation tries again. With a caller's mixer (own_mixer
  // false) none is ever created, so a null one given to useMixer stays null.
  if (!s.mixer && s.own_mixer) s.mixer = waudio::CreatePulseMixer(s.server);
  return s.mixer.get();
}

// Returns 0 both without a mixer and without a default device. A nonzero answer therefore proves
// that the mixer exists for as long as the caller keeps the lock.
uint32_t DefaultDevice(State& s, MixerSide side) REQUIRES(s.lock) {
  IMixer* mixer = Mixer(s);
  if (mixer == nullptr) {
    zvmodels::ModelsLog("%s", WordsOf(side).default_missing);
    return 0;
  }
  const uint32_t device = mixer->DefaultDevice(side);
  if (device == 0) zvmodels::ModelsLog("%s", WordsOf(side).default_unreadable);
  return device;
}

std::optional<float> ReadVolume(MixerSide side) {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  const uint32_t device = DefaultDevice(s, side);
  if (device == 0) return std::nullopt;
  // Not tested for null: the nonzero device above came from this mixer under the same hold of the
  // lock.
  IMixer* mixer = Mixer(s);
  if (!mixer->HasVolume(side, device, 0)) {
    zvmodels::ModelsLog(WordsOf(side).no_control, device);
    return std::nullopt;
  }
  float v = 0;
  if (!mixer->GetVolume(side, device, 0, &v)) {
    zvmodels::ModelsLog(WordsOf(side).unreadable, device);
    return std::nullopt;
  }
  // A NaN would slip through both comparisons below and reach the caller as a level.
  if (std::isnan(v)) return std::nullopt;
  if (v < 0) return 0.0f;
  // PulseAudio allows amplification above 100 %, so a reading of 1.2 is reported as 1.
  return v > 1 ? 1.0f : v;
}

// Clamps the request, then takes one of two paths: a value under kMuteBelow only sets the mute,
// any other sets the volume and clears the mute. The lock is held throughout, so the device found
// at the start is used with the same mixer to the end.
void SetVolume(MixerSide side, float request) {
  const Words& w = WordsOf(side);
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  const uint32_t device = DefaultDevice(s, side);
  if (device == 0) {
    zvmodels::ModelsLog("%s", w.unknown);
    return;
  }
  // Has to come before the clamp: comparisons with NaN are false, so it would pass the clamp and
  // the mute test and be sent to the mixer as a volume.
  if (std::isnan(request)) {
    zvmodels::ModelsLog("SystemSound: a volume that is not a number, refused (device 0x%0x)", device);
    return;
  }
  // Examples: 1.3 becomes 1 and -0.2 becomes 0, both logged; the 0 then falls into the mute path.
  const float value = request > 1 ? 1.0f : (request < 0 ? 0.0f : request);
  if (value != request) zvmodels::ModelsLog(w.out_of_range, static_cast<double>(request), static_cast<double>(value));
  IMixer* mixer = Mixer(s);
  const bool mute_case = value < kMuteBelow;
  bool can_mute = false;
  if (mute_case) {
    if (!mixer->HasMute(side, device, 0)) {
      zvmodels::ModelsLog(w.nothing_to_set, device);
      return;
    }
    can_mute = mixer->MuteSettable(side, device, 0);
    if (!can_mute) {
      zvmodels::ModelsLog(w.no_mute, device);
      zvmodels::ModelsLog(w.not_settable, device);
      return;
    }
    if (!mixer->SetMute(side, device, 0, true)) zvmodels::ModelsLog(w.not_muted, device);
    // Returns without touching the volume, so the device keeps its former level behind the mute.
    return;
  }
  if (!mixer->HasVolume(side, device, 0)) {
    zvmodels::ModelsLog(w.nothing_to_set, device);
    return;
  }
  if (!mixer->VolumeSettable(side, device, 0)) {
    zvmodels::ModelsLog(w.not_settable, device);
    return;
  }
  // A failed set is logged but does not return, so the unmute below is still tried.
  if (!mixer->SetVolume(side, device, 0, value)) zvmodels::ModelsLog(w.not_set, device);
  // A device that has no mute control also ends up in this log line, even when its volume was set.
  if (!mixer->HasMute(side, device, 0) || !mixer->SetMute(side, device, 0, false))
    zvmodels::ModelsLog(w.not_unmuted, device);
}

// Three answers: 1 muted, 0 not muted, -1 unknown. A caller that tests the result as a boolean
// would take -1 for muted.
int32_t IsMuted(MixerSide side) {
  const Words& w = WordsOf(side);
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  const uint32_t device = DefaultDevice(s, side);
  if (device == 0) {
    zvmodels::ModelsLog("%s", w.unknown);
    return -1;
  }
  bool muted = false;
  if (!Mixer(s)->HasMute(side, device, 0) || !Mixer(s)->GetMute(side, device, 0, &muted)) {
    zvmodels::ModelsLog("%s", w.mute_unreadable);
    return -1;
  }
  return muted ? 1 : 0;
}

void ApplyMute(MixerSide side, bool mute) {
  const Words& w = WordsOf(side);
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  const uint32_t device = DefaultDevice(s, side);
  if (device == 0) {
    zvmodels::ModelsLog("%s", w.unknown);
    return;
  }
  IMixer* mixer = Mixer(s);
  // A device without a mute that can be changed is left alone silently; only a change that was
  // tried and failed is logged.
  if (!mixer->HasMute(side, device, 0) || !mixer->MuteSettable(side, device, 0)) return;
  if (!mixer->SetMute(side, device, 0, mute)) zvmodels::ModelsLog(w.mute_unchangeable, device);
}

// ---- the server's events ----

// A PulseAudio connection on a thread of its own that follows the default
// devices and the watched devices' volumes and posts notices. Its callbacks
// run on that thread with the loop's lock held.
class PulseWatch {
 public:
  ~PulseWatch() { Stop(); }

  // Connects and waits until the server is ready, blocking the caller meanwhile. Any failure
  // returns with loop_ and context_ as far as they got; the destructor's Stop frees them, so a
  // failed object is simply dropped.
  bool Start(const std::string& server) {
    if (waudio::Pulse() == nullptr) return false;  // reported once by the loader
    loop_ = P().pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = P().pa_context_new(P().pa_threaded_mainloop_get_api(loop_), "zorvex system sound");
    if (context_ == nullptr) return false;
    P().pa_context_set_state_callback(context_, &PulseWatch::OnState, this);
    // A null server name lets the library choose its default, and the flag keeps the connection
    // attempt from launching a sound server when none runs.
    if (P().pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0)
      return false;
    // Locked before the thread starts, so no state change can slip in between reading the state
    // and waiting for the next one; the wait gives the lock up while it sleeps.
    P().pa_threaded_mainloop_lock(loop_);
    if (P().pa_threaded_mainloop_start(loop_) < 0) {
      P().pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    started_ = true;
    for (;;) {
      const pa_context_state_t state = P().pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        // Unlocked before returning because Stop will join the thread, which needs this lock to
        // finish.
        P().pa_threaded_mainloop_unlock(loop_);
        return false;
      }
      // Woken by OnState at each state change; the loop then reads the state again.
      P().pa_threaded_mainloop_wait(loop_);
    }
    P().pa_context_set_subscribe_callback(context_, &PulseWatch::OnEvent, this);
    const auto mask =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                            PA_SUBSCRIPTION_MASK_SOURCE);
    // Dropping the operation's handle does not cancel the request. Subscribing comes before the
    // defaults are asked for, so a change made after that answer still raises an event.
    if (pa_operation* op = P().pa_context_subscribe(context_, mask, nullptr, nullptr)) P().pa_operation_unref(op);
    // The defaults as they are now: later changes are compared with them.
    if (pa_operation* op = P().pa_context_get_server_info(context_, &PulseWatch::OnPrimeServer, this))
      P().pa_operation_unref(op);
    P().pa_threaded_mainloop_unlock(loop_);
    return true;
  }

  // Joins the thread; the caller holds no lock the callbacks take.
  void Stop() {
    // The thread is joined first, so no callback runs beside the teardown below. Only a thread
    // that was really started may be stopped, hence started_.
    if (loop_ != nullptr && started_) P().pa_threaded_mainloop_stop(loop_);
    started_ = false;
    if (context_ != nullptr) {
      // Disconnecting can still call OnState, which uses loop_, and the context works through the
      // loop's API; the loop is therefore freed last.
      P().pa_context_disconnect(context_);
      P().pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      P().pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  // Reads the device's volume now, so that only a change is reported.
  void Prime(MixerSide side, uint32_t device) {
    // 0 means this direction is not watched. Other ids are the server's index plus 1, so device 5
    // queries index 4.
    if (device == 0) return;
    P().pa_threaded_mainloop_lock(loop_);
    Query(side, device - 1, /*report=*/false);
    P().pa_threaded_mainloop_unlock(loop_);
  }

 private:
  // Wakes the wait in Start; the state itself is read there.
  static void OnState(pa_context*, void* user) {
    P().pa_threaded_mainloop_signal(static_cast<PulseWatch*>(user)->loop_, 0);
  }

  // The answers carry no allocation of ours: a request still pending when
  // the connection closes is simply never answered.
  template <MixerSide kSide, bool kReport, class Info>
  static void OnInfo(pa_context*, const Info* info, int eol, void* user) {
    // The library calls once per entry with eol 0, then once more with a nonzero eol and no entry
    // for the end or an error.
    if (eol == 0 && info != nullptr)
      static_cast<PulseWatch*>(user)->Volume(kSide, info->index, P().pa_cvolume_avg(&info->volume), kReport);
  }
  template <MixerSide kSide, class Info>
  static void OnMoved(pa_context*, const Info* info, int eol, void* user) {
    // The default is announced by name only; this answer supplies the index that goes with it.
    if (eol == 0 && info != nullptr)
      static_cast<PulseWatch*>(user)->Moved(kSide, info->index, P().pa_cvolume_avg(&info->volume));
  }

  // Asks for one device's volume; the answer arrives later in OnInfo on the loop's thread. Needs
  // the loop's lock, which Prime takes and the callbacks already have. Side and report flag are
  // baked into the callback as template arguments, because the user pointer is taken up by `this`.
  void Query(MixerSide side, uint32_t index, bool report) {
    pa_operation* op = nullptr;
    if (side == MixerSide::kOutput)
      op = P().pa_context_get_sink_info_by_index(
          context_, index, report ? &OnInfo<MixerSide::kOutput, true, pa_sink_info>
                                  : &OnInfo<MixerSide::kOutput, false, pa_sink_info>,
          this);
    else
      op = P().pa_context_get_source_info_by_index(
          context_, index, report ? &OnInfo<MixerSide::kInput, true, pa_source_info>
                                  : &OnInfo<MixerSide::kInput, false, pa_source_info>,
          this);
    if (op != nullptr) P().pa_operation_unref(op);
  }

  // Remembers the average over the device's channels and posts only when it differs from the last
  // one. A change event that leaves the average alone, such as a mute being toggled, posts
  // nothing. A device not seen before counts as changed, which is why Prime records it first with
  // report false.
  void Volume(MixerSide side, uint32_t index, pa_volume_t volume, bool report) {
    auto& last = last_volume_[Dir(side)];
    auto it = last.find(index);
    const bool changed = it == last.end() || it->second != volume;
    last[index] = volume;
    if (!report || !changed) return;
    {
      // The watch may have moved or ended between the query and its answer. The block ends the
      // hold before PostNotice, which takes the same lock.
      State& s = S();
      WBASELIB::WAutoLock hold(&s.lock);
      if (s.watched[Dir(side)] != index + 1) return;  // no longer watched
    }
    PostNotice(side == MixerSide::kOutput ? SystemSound::kOutputVolumeChange : SystemSound::kInputVolumeChange);
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* user) {
    auto* self = static_cast<PulseWatch*>(user);
    // The event type packs two values: which kind of object it concerns and what happened to it.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A server event does not say what changed, so the defaults are fetched again and OnServerInfo
    // compares them with the known ones.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      if (pa_operation* op = P().pa_context_get_server_info(self->context_, &PulseWatch::OnServerInfo, self))
        P().pa_operation_unref(op);
      return;
    }
    if (kind != PA_SUBSCRIPTION_EVENT_CHANGE) return;
    // Provisional: everything but a sink counts as input here, and the next line drops whatever is
    // not a source either.
    const MixerSide side = facility == PA_SUBSCRIPTION_EVENT_SINK ? MixerSide::kOutput : MixerSide::kInput;
    if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    {
      State& s = S();
      WBASELIB::WAutoLock hold(&s.lock);
      // Events come for every sink and source on the server; only the watched one is worth a
      // query.
      if (s.watched[Dir(side)] != index + 1) return;
    }
    self->Query(side, index, /*report=*/true);
  }

  // Stores the starting names without posting. A missing name is kept as an empty string, so a
  // default that appears later counts as a change.
  static void OnPrimeServer(pa_context*, const pa_server_info* info, void* user) {
    auto* self = static_cast<PulseWatch*>(user);
    if (info == nullptr) return;
    self->default_[0] = info->default_sink_name ? info->default_sink_name : "";
    self->default_[1] = info->default_source_name ? info->default_source_name : "";
  }

  static void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* self = static_cast<PulseWatch*>(user);
    if (info == nullptr) return;
    const std::string now[2] = {info->default_sink_name ? info->default_sink_name : "",
                                info->default_source_name ? info->default_source_name : ""};
    // Output first, then input.
    for (int d = 0; d < 2; ++d) {
      // Other server changes raise the same event; an unchanged name ends the work for this
      // direction.
      if (now[d] == self->default_[d]) continue;
      // Stored even when nobody listens for devices, so a listener added later is not told of an
      // old change.
      self->default_[d] = now[d];
      bool listening = false, volume_watched = false;
      {
        State& s = S();
        WBASELIB::WAutoLock hold(&s.lock);
        listening = s.device_listening;
        volume_watched = s.watched[d] != 0;
        // The volume listener moves with the default: until the new
        // device is found, nothing is watched.
        if (listening && volume_watched) s.watched[d] = 0;
      }
      if (!listening) continue;
      std::fprintf(stderr, "AOPropertyListenerProc: default %s device changed\n", d == 0 ? "Output" : "input");
      PostNotice(d == 0 ? SystemSound::kOutputDeviceChange : SystemSound::kInputDeviceChange);
      // An empty name means there is no default to look up, so watched stays 0.
      if (volume_watched && !now[d].empty()) {
        pa_operation* op =
            d == 0 ? P().pa_context_get_sink_info_by_name(self->context_, now[d].c_str(),
                                                      &OnMoved<MixerSide::kOutput, pa_sink_info>, self)
                   : P().pa_context_get_source_info_by_name(self->context_, now[d].c_str(),
                                                        &OnMoved<MixerSide::kInput, pa_source_info>, self);
        if (op != nullptr) P().pa_operation_unref(op);
      }
    }
  }

  // The last step of a default change: the volume is stored first, so that the next event is
  // compared with it, then the device becomes the watched one. A sink with index 4 is stored as 5.
  // If device listening has ended meanwhile, nothing is taken up.
  void Moved(MixerSide side, uint32_t index, pa_volume_t volume) {
    last_volume_[Dir(side)][index] = volume;
    State& s = S();
    WBASELIB::WAutoLock hold(&s.lock);
    if (s.device_listening) s.watched[Dir(side)] = index + 1;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // True while there is a thread to join.
  bool started_ = false;
  // The watcher's thread only (or its starter before the thread runs).
  std::string default_[2];
  // Average volume last seen for each device index, per direction.
  std::map<uint32_t, pa_volume_t> last_volume_[2];
};

// Starts the watcher when something is watched, stops it when nothing is.
// Never called with s.lock held.
void UpdateWatch() {
  State& s = S();
  bool wanted = false;
  std::string server;
  uint32_t watched[2] = {0, 0};
  {
    WBASELIB::WAutoLock hold(&s.lock);
    // A mixer of the caller's has no server connection to follow, so own_mixer false means no
    // watcher whatever is listened to.
    wanted = s.own_mixer && (s.device_listening || s.watched[0] != 0 || s.watched[1] != 0);
    server = s.server;
    watched[0] = s.watched[0];
    watched[1] = s.watched[1];
  }
  // s.lock has been released by now and only the copies are used: reset() joins a thread whose
  // callbacks may be waiting for s.lock, and holding it here would deadlock.
  WBASELIB::WAutoLock control(&s.watch_lock);
  if (!wanted) {
    s.watch.reset();  // joins its thread
    return;
  }
  // A running watcher is kept and not reconnected; the server name matters only at the start,
  // which is why useServer stops the watcher first.
  if (!s.watch) {
    auto watch = std::make_unique<PulseWatch>();
    if (!watch->Start(server)) {
      zvmodels::ModelsLog("SystemSound: cannot follow the sound server's changes");
      // The listening flags in State stay set, so the next listener call tries to start the
      // watcher again.
      return;
    }
    s.watch = std::move(watch);
  }
  // Both directions are read anew on every update, also when only one listener was added.
  s.watch->Prime(MixerSide::kOutput, watched[0]);
  s.watch->Prime(MixerSide::kInput, watched[1]);
}

void AddVolumeListener(MixerSide side) {
  State& s = S();
  {
    WBASELIB::WAutoLock hold(&s.lock);
    s.watched[Dir(side)] = 0;
    // Adding a listener twice just replaces the watched device. With no default device the 0
    // leaves this direction unwatched.
    s.watched[Dir(side)] = DefaultDevice(s, side);
  }
  UpdateWatch();
}

void RemoveVolumeListener(MixerSide side) {
  State& s = S();
  {
    WBASELIB::WAutoLock hold(&s.lock);
    s.watched[Dir(side)] = 0;
  }
  UpdateWatch();
}

// When this returns, the watcher's thread has been joined, so no callback of the old connection is
// still running.
void ResetAll() {
  State& s = S();
  {
    WBASELIB::WAutoLock hold(&s.lock);
    s.device_listening = false;
    s.watched[0] = s.watched[1] = 0;
  }
  UpdateWatch();
}

}  // namespace

void SystemSound::useServer(const std::string& server) {
  // Called before the lock is taken, since it locks s.lock itself and joins the watcher.
  ResetAll();
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  s.server = server;
  s.mixer.reset();
  // Undoes an earlier useMixer: the next operation connects by itself again.
  s.own_mixer = true;
}

void SystemSound::useMixer(std::unique_ptr<waudio::IMixer> mixer) {
  ResetAll();
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  s.mixer = std::move(mixer);
  // Stops Mixer() from connecting and UpdateWatch from starting a watcher until useServer is
  // called.
  s.own_mixer = false;
}

void SystemSound::useNotificationHub(platform::NotificationHub::Handle hub) {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  s.hub = std::move(hub);
  // Set whatever handle was given, so from here on PostNotice no longer falls back to the
  // process's hub.
  s.hub_set = true;
}

uint32_t SystemSound::defaultOutputDevice() {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  return DefaultDevice(s, MixerSide::kOutput);
}
uint32_t SystemSound::defaultInputDevice() {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  return DefaultDevice(s, MixerSide::kInput);
}
float SystemSound::systemVolume() { return ReadVolume(MixerSide::kOutput).value_or(0.0f); }
float SystemSound::systemMicphone() { return ReadVolume(MixerSide::kInput).value_or(0.0f); }
std::optional<float> SystemSound::readSystemVolume() { return ReadVolume(MixerSide::kOutput); }
std::optional<float> SystemSound::readSystemMicphone() { return ReadVolume(MixerSide::kInput); }
void SystemSound::setSystemVolume(float volume) { SetVolume(MixerSide::kOutput, volume); }
void SystemSound::setSystemMicphone(float volume) { SetVolume(MixerSide::kInput, volume); }
// The four relative changes add to the clamped reading and go through SetVolume, so its rules
// apply: 0.9 plus 0.25 asks for 1.15 and sets 1, while 0.2 minus 0.3 is clamped to 0 and mutes.
// Any result from 0.005 up also clears a mute.
void SystemSound::increaseSystemVolumeBy(float amount) { setSystemVolume(systemVolume() + amount); }
void SystemSound::decreaseSystemVolumeBy(float amount) { setSystemVolume(systemVolume() - amount); }
void SystemSound::increaseSystemMicphoneBy(float amount) { setSystemMicphone(systemMicphone() + amount); }
void SystemSound::decreaseSystemMicphoneBy(float amount) { setSystemMicphone(systemMicphone() - amount); }
int32_t SystemSound::isDefautVolumeMute() { return IsMuted(MixerSide::kOutput); }
int32_t SystemSound::isDefautMicphoneMute() { return IsMuted(MixerSide::kInput); }
void SystemSound::applyMuteForVolume(bool mute) { ApplyMute(MixerSide::kOutput, mute); }
void SystemSound::applyMuteForMicphone(bool mute) { ApplyMute(MixerSide::kInput, mute); }

void SystemSound::addAudioDeviceListener() {
  {
    State& s = S();
    WBASELIB::WAutoLock hold(&s.lock);
    s.device_listening = true;
  }
  // Outside the block on purpose: UpdateWatch takes s.lock itself.
  UpdateWatch();
}
void SystemSound::removeAudioDeviceListener() {
  {
    State& s = S();
    WBASELIB::WAutoLock hold(&s.lock);
    s.device_listening = false;
  }
  // The watcher keeps running if a volume listener remains, but that listener no longer follows a
  // change of default.
  UpdateWatch();
}
void SystemSound::addAudioInputVolumeListener() { AddVolumeListener(MixerSide::kInput); }
void SystemSound::addAudioOutputVolumeListener() { AddVolumeListener(MixerSide::kOutput); }
void SystemSound::removeAudioInputVolumeListener() { RemoveVolumeListener(MixerSide::kInput); }
void SystemSound::removeAudioOutputVolumeListener() { RemoveVolumeListener(MixerSide::kOutput); }

uint32_t SystemSound::watchedOutputDevice() {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  // Can also be 0 for a moment after the default changed, until the new device's index is known.
  return s.watched[0];
}
uint32_t SystemSound::watchedInputDevice() {
  State& s = S();
  WBASELIB::WAutoLock hold(&s.lock);
  return s.watched[1];
}

}  // namespace zvadaptors
