/*
 * Takes audio from the engines' threads to weakly held receivers, either by a direct call or
 * through the main loop. On the second path Offer stores the newest unit of a stream under the
 * lock and posts a task only if that stream had none waiting; Deliver later takes the unit out and
 * calls the receiver. On both paths the receiver is locked into a strong pointer first and called
 * after the lock is released.
 */
#include "app/adaptors/media/audio_data_sinks.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "app/adaptors/media/parked.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace zvadaptors {

// ---- the direct bridge ----

class IAudioDataSinkCppToOc : public IAudioDataSink {
 public:
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t user_value) override {
    // The strong pointer keeps the receiver alive for the whole call, even if SetReceiver replaces
    // it meanwhile. A call already under way can therefore still finish after the adaptor has been
    // destroyed.
    std::shared_ptr<IAudioDataSinkAdaptor> receiver;
    {
      WBASELIB::WAutoLock hold(&lock_);
      receiver = receiver_.lock();
    }
    if (receiver) receiver->onAudioData(data, length, user_value);
  }
  void SetReceiver(const std::weak_ptr<IAudioDataSinkAdaptor>& receiver) {
    WBASELIB::WAutoLock hold(&lock_);
    receiver_ = receiver;
  }

 private:
  WBASELIB::WPlainLock lock_;
  std::weak_ptr<IAudioDataSinkAdaptor> receiver_ GUARDED_BY(lock_);
};

AudioDataSinkAdaptor::AudioDataSinkAdaptor() : iAudioDataSinkCppToOc(Park(std::make_unique<IAudioDataSinkCppToOc>())) {}

AudioDataSinkAdaptor::~AudioDataSinkAdaptor() { iAudioDataSinkCppToOc->SetReceiver({}); }

IAudioDataSink* AudioDataSinkAdaptor::getAudioDataSinkPtr() const { return iAudioDataSinkCppToOc; }

void AudioDataSinkAdaptor::setIAudioDataSinkAdaptor(const std::weak_ptr<IAudioDataSinkAdaptor>& receiver) {
  iAudioDataSinkCppToOc->SetReceiver(receiver);
}

// ---- the main-thread bridge ----

namespace {

using StreamKey = std::tuple<uint8_t, uint8_t, uint32_t>;  // media type, media id, user

// Three units that arrive before the main thread runs leave one entry: the first creates it with
// merged 0, the next two raise it to 2, and only the third one's bytes are delivered.
struct PendingUnit {
  std::vector<uint8_t> bytes;
  uint32_t merged = 0;
};

// What the sink and the posted tasks share; outlives the adaptor while
// tasks are queued.
struct SpeakerState : std::enable_shared_from_this<SpeakerState> {
  explicit SpeakerState(platform::MainRunLoop::Handle loop) : main(std::move(loop)) {}

  void Offer(uint8_t type, uint8_t id, const uint8_t* data, uint32_t length, uint32_t user) {
    const StreamKey key{type, id, user};
    bool post = false;
    {
      WBASELIB::WAutoLock hold(&lock);
      // The destructor sets this flag under the same lock, so no entry or task is added after it.
      if (detached) return;
      auto [it, fresh] = pending.try_emplace(key);
      if (!fresh) ++it->second.merged;
      // A null or empty unit still counts and is delivered with length 0. Clearing the bytes keeps
      // an older unit's audio from being sent in its place.
      if (data != nullptr && length > 0)
        it->second.bytes.assign(data, data + length);
      else
        it->second.bytes.clear();
      post = fresh;
    }
    if (!post) return;
    // The task holds the state weakly, so ownership stays with the sink.
    std::weak_ptr<SpeakerState> weak = weak_from_this();
    const bool queued = main.Post([weak, key] {
      if (auto self = weak.lock()) self->Deliver(key);
    });
    // The entry has to go when the post is refused. If it stayed, later units of this stream would
    // find it, count as merged and never post again.
    if (!queued) {
      WBASELIB::WAutoLock hold(&lock);
      pending.erase(key);
    }
  }

  // Main thread.
  void Deliver(const StreamKey& key) {
    PendingUnit unit;
    std::shared_ptr<IMediaDataSinkAdaptor> to;
    {
      WBASELIB::WAutoLock hold(&lock);
      auto it = pending.find(key);
      // Nothing is left to deliver when the destructor has cleared the map while this task was
      // queued.
      if (it == pending.end()) return;
      unit = std::move(it->second);
      // Removing the entry before the receiver runs lets a unit that arrives during the callback
      // create a new entry and post its own task.
      pending.erase(it);
      to = receiver.lock();
    }
    // Without a receiver the unit is dropped, as it has already left the map. The user data is
    // passed as 0 because the sink discards the transport's value.
    if (to)
      to->OnMediaData(std::get<0>(key), std::get<1>(key), unit.bytes.data(), unit.bytes.size(), std::get<2>(key), 0,
                      unit.merged);
  }

  platform::MainRunLoop::Handle main;
  WBASELIB::WPlainLock lock;
  std::map<StreamKey, PendingUnit> pending GUARDED_BY(lock);
  std::weak_ptr<IMediaDataSinkAdaptor> receiver GUARDED_BY(lock);
  bool detached GUARDED_BY(lock) = false;
};

}  // namespace

class AudioDataSink : public IMediaDataSink {
 public:
  explicit AudioDataSink(std::shared_ptr<SpeakerState> state) : state_(std::move(state)) {}
  void OnMediaData(uint8_t media_type, uint8_t media_id, const uint8_t* data, uint32_t length, uint32_t user_id,
                   uint64_t /*user_value*/) override {
    state_->Offer(media_type, media_id, data, length, user_id);
  }
  SpeakerState& State() { return *state_; }

 private:
  const std::shared_ptr<SpeakerState> state_;
};

SpeakerAudioDataCallBack::SpeakerAudioDataCallBack(platform::MainRunLoop::Handle main)
    : audioDataSink_(Park(std::make_unique<AudioDataSink>(std::make_shared<SpeakerState>(std::move(main))))) {}

// The sink and its state stay in place for the engine, so detaching means changing the shared
// state. All three changes happen under one lock, so Offer sees either the attached state or the
// fully detached one.
SpeakerAudioDataCallBack::~SpeakerAudioDataCallBack() {
  SpeakerState& state = audioDataSink_->State();
  WBASELIB::WAutoLock hold(&state.lock);
  state.detached = true;
  state.receiver.reset();
  state.pending.clear();
}

IMediaDataSink* SpeakerAudioDataCallBack::audioDataSink() const { return audioDataSink_; }

void SpeakerAudioDataCallBack::setReceiver(const std::weak_ptr<IMediaDataSinkAdaptor>& receiver) {
  SpeakerState& state = audioDataSink_->State();
  WBASELIB::WAutoLock hold(&state.lock);
  state.receiver = receiver;
}

size_t SpeakerAudioDataCallBack::pendingStreams() const {
  SpeakerState& state = audioDataSink_->State();
  WBASELIB::WAutoLock hold(&state.lock);
  return state.pending.size();
}

}  // namespace zvadaptors
