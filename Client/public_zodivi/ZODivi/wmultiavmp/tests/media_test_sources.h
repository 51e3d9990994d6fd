// Synthetic sources and sinks for the media sender and receiver tests:
// encoded audio and video sources that hand out frames with the current
// header at realistic sizes, and an audio device and render manager that
// record what they are given.
//
// Threads: frames are emitted on the caller's thread; the recorders guard
// their lists and raise the change signal for what they record.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/changes.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"

namespace mttest {

using Frame = std::vector<uint8_t>;

// A reference count as COM keeps it (QueryInterface adds one), so tests
// can see that every reference taken was given back.
template <class I>
class Counted : public I {
 public:
  uint32_t AddRef() override { return ++refs; }
  // Reaching 0 deletes nothing: the object belongs to the test that declared it. The count starts
  // at 1 for that owner, so a balanced user leaves it at 1.
  uint32_t Release() override { return --refs; }
  std::atomic<int> refs{1};
};

// Video at `fps` frames/s and `bps` bit/s, a key frame every `key_every`.
inline std::vector<Frame> MakeVideoFrames(int count, int fps = 30, int bps = 500000, int key_every = 60,
                                          uint32_t seed = 7) {
  // A fixed seed gives the same frames on each run, so a failing test can be repeated. `fps`,
  // `key_every` and `bps` must be above zero, since the first two are divisors and the third sets
  // the size.
  std::mt19937 rng(seed);
  std::vector<Frame> out;
  // Bytes per frame: with the defaults 500000 / 8 / 30 = 2083.
  const int mean = bps / 8 / fps;
  for (int i = 0; i < count; ++i) {
    const bool key = i % key_every == 0;
    // A key frame gets four times the mean, 8332 bytes by default. The others spread about a
    // quarter to each side: 2083 - 520 = 1563 plus 0 to 1041, so 1563 to 2604. The header is not
    // counted in these sizes.
    const int size = key ? mean * 4 : mean - mean / 4 + static_cast<int>(rng() % (mean / 2 + 1));
    wmultiavmp::VideoHeader h;
    h.frame_type = key ? 1 : 2;
    h.width = 640;
    h.height = 360;
    // Milliseconds, multiplied before dividing so that rounding does not add up: at 30 frames/s
    // the stamps run 0, 33, 66, 100.
    h.time_stamp = static_cast<uint32_t>(i * 1000 / fps);
    auto word = wmultiavmp::MakeVideoHeader(h);
    Frame f(word.begin(), word.end());
    for (int b = 0; b < size; ++b) f.push_back(static_cast<uint8_t>(rng()));
    // The frame's index in the first payload bytes, to check order.
    f[8] = static_cast<uint8_t>(i);
    // Low byte first, so frame 300 carries 44 and 1. The index repeats after 65536 frames, and the
    // payload needs at least two bytes.
    f[9] = static_cast<uint8_t>(i >> 8);
    out.push_back(std::move(f));
  }
  return out;
}

// Audio at 50 frames/s (codec 2, 20 ms) of 60-200 bytes each, or all of
// `fixed_size` bytes as a constant-rate encoder writes them.
inline std::vector<Frame> MakeAudioFrames(int count, uint32_t seed = 9, int fixed_size = 0) {
  std::mt19937 rng(seed);
  std::vector<Frame> out;
  for (int i = 0; i < count; ++i) {
    wmultiavmp::AudioHeader h;
    h.codec = 2;
    h.duration_idx = 1;
    h.time_stamp = static_cast<uint32_t>(i * 20);
    auto word = wmultiavmp::MakeAudioHeader(h);
    Frame f(word.begin(), word.end());
    // `fixed_size` is the whole frame, so the 6 header bytes come off; it must be at least 8 to
    // leave room for the index below. Otherwise the payload alone is 60 to 200 bytes.
    const int size = fixed_size != 0 ? fixed_size - 6 : 60 + static_cast<int>(rng() % 141);
    for (int b = 0; b < size; ++b) f.push_back(static_cast<uint8_t>(rng()));
    f[6] = static_cast<uint8_t>(i);
    f[7] = static_cast<uint8_t>(i >> 8);
    out.push_back(std::move(f));
  }
  return out;
}

// Holds one sink at a time under `mutex`, while the settings are atomics that tests can read
// without the lock. The mutex is not recursive and Emit holds it during the sink's call, so a sink
// must not add or remove sinks from inside OnVideoData; setting the bit rate there takes no lock.
class TestVideoSource : public Counted<IVideoEncSource> {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IVideoEncSource) return E_NOINTERFACE;
    *out = static_cast<IVideoEncSource*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT AddDataSink(IVideoDataSink* sink, uint64_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    // A second sink replaces the first. `this->` is needed because the parameter has the same
    // name.
    this->sink = sink;
    return S_OK;
  }
  HRESULT RemoveDataSink(IVideoDataSink* s) override {
    std::lock_guard<std::mutex> hold(mutex);
    // Only the current sink is cleared, so a late removal by an earlier sink does not detach its
    // successor.
    if (sink == s) sink = nullptr;
    return S_OK;
  }
  HRESULT GetParam(Video_Param* param) override {
    // Reports back what SetVideoBitRate last stored. Only these two fields are written; the rest
    // of `param` stays as the caller had it.
    param->EncParam.nBitRate = static_cast<int32_t>(bitrate.load());
    param->EncParam.nFrameRate = 30;
    return S_OK;
  }
  HRESULT SetVideoBitRate(uint32_t bps) override {
    bitrate.store(bps);
    return S_OK;
  }
  HRESULT AdjustVideoParamByWndSize(uint16_t w, uint16_t h, const char*, const char*) override {
    // Height goes first, so a test that waits for the new width finds the matching height already
    // stored.
    wnd_h.store(h);
    wnd_w.store(w);
    NoteChange();
    return S_OK;
  }
  HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* cb) override {
    range_callback.store(cb);
    return S_OK;
  }
  void OnNetworkWeak() override { weak.fetch_add(1); }
  // Emits one frame the way an encoder does: its own buffer, lent for the call.
  int Emit(Frame frame, bool key) {
    // Held across the sink's call, so once RemoveDataSink has returned, no frame is still being
    // delivered to the removed sink.
    std::lock_guard<std::mutex> hold(mutex);
    if (sink == nullptr) return -1;
    // The copy reveals a sink that writes into the lent buffer: any difference afterwards is
    // counted in `altered`. The buffer dies when Emit returns, so a sink has to copy what it wants
    // to keep.
    const Frame before = frame;
    const int r = sink->OnVideoData(0, frame.data(), static_cast<uint32_t>(frame.size()), key ? 1 : 0);
    if (frame != before) altered.fetch_add(1);
    return r;
  }
  bool HasSink() {
    std::lock_guard<std::mutex> hold(mutex);
    return sink != nullptr;
  }

  std::mutex mutex;
  IVideoDataSink* sink = nullptr;
  std::atomic<uint32_t> bitrate{500000};  // the encoder's bit rate, bit/s
  std::atomic<IBandwidthAdaptationRangeChange*> range_callback{nullptr};
  std::atomic<int> weak{0};
  std::atomic<int> wnd_w{0}, wnd_h{0}, altered{0};
};

// Follows the locking of the video source: one sink, and the lock held while a frame is delivered.
class TestAudioSource : public Counted<IAudioEncSource> {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IAudioEncSource) return E_NOINTERFACE;
    *out = static_cast<IAudioEncSource*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT AddDataSink(IAudioDataSink* s, uint64_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    sink = s;
    return S_OK;
  }
  HRESULT RemoveDataSink(IAudioDataSink* s) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (sink == s) sink = nullptr;
    return S_OK;
  }
  // Parameter 4117: the encoder bit rate.
  HRESULT SetParam(int id, void* data, int size) override {
    // The size check comes before the pointer is used as a uint32_t, so a value of another width
    // is refused and not misread.
    if (id != AUDIO_ENC_PARAM_BITRATE || size != 4) return E_FAIL;
    bitrate.store(*static_cast<uint32_t*>(data));
    // Raised after the rate is stored, so a test that sees the new count also sees the new rate.
    // Writing the same rate again counts too.
    writes.fetch_add(1);
    return S_OK;
  }
  HRESULT GetParam(int id, void* data, int size) override {
    if (id != AUDIO_ENC_PARAM_BITRATE || size != 4) return E_FAIL;
    *static_cast<uint32_t*>(data) = bitrate.load();
    return S_OK;
  }
  int Emit(Frame frame) {
    std::lock_guard<std::mutex> hold(mutex);
    if (sink == nullptr) return -1;
    const Frame before = frame;
    sink->OnAudioData(frame.data(), static_cast<uint32_t>(frame.size()), 0);
    if (frame != before) altered.fetch_add(1);
    // The result of OnAudioData is not used; the frame's size stands for "delivered", and -1 means
    // there was no sink.
    return static_cast<int>(frame.size());
  }
  bool HasSink() {
    std::lock_guard<std::mutex> hold(mutex);
    return sink != nullptr;
  }

  std::mutex mutex;
  IAudioDataSink* sink = nullptr;
  std::atomic<uint32_t> bitrate{24000};
  std::atomic<int> writes{0};
  std::atomic<int> altered{0};
};

// Records what a receiver plays.
class RecordingAudioDevice : public Counted<IAudioDevice> {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IAudioDevice) return E_NOINTERFACE;
    *out = static_cast<IAudioDevice*>(this);
    this->AddRef();
    return S_OK;
  }
  uint32_t GetStmID() override { return 11; }
  // The device reports no hardware: the counts are 0 and the info and energy queries fail, while
  // the control calls succeed without doing anything.
  int GetCapDevicesCount() override { return 0; }
  int GetPlayDevicesCount() override { return 0; }
  HRESULT GetCapDeviceInfo(int, wchar_t*, int) override { return E_FAIL; }
  HRESULT GetPlayDeviceInfo(int, wchar_t*, int) override { return E_FAIL; }
  HRESULT StartCapture(int) override { return S_OK; }
  HRESULT StopCapture() override { return S_OK; }
  HRESULT StartPlay(int) override { return S_OK; }
  HRESULT StopPlay() override { return S_OK; }
  HRESULT StopAudioDevice() override { return S_OK; }
  HRESULT SetAudioEngine(int) override { return S_OK; }
  HRESULT SetCapInputType(int) override { return S_OK; }
  HRESULT SetCapVolume(int) override { return S_OK; }
  HRESULT SetPlayVolume(int) override { return S_OK; }
  HRESULT SetCapMute(bool) override { return S_OK; }
  HRESULT SetPlayMute(bool) override { return S_OK; }
  HRESULT SetParam(int, const void*, int) override { return S_OK; }
  HRESULT GetCapEnergy(int*, int*, int*) override { return E_FAIL; }
  HRESULT GetSourceEnergy(uint32_t, int*, int*, int*) override { return E_FAIL; }
  // The same id for each source, so GetRemoteStmID gives 1001 for it. The render manager adds
  // 2000, which keeps audio and video ids apart.
  uint32_t AddSource(int, int) override { return 1; }
  HRESULT RemoveSource(uint32_t) override { return S_OK; }
  uint32_t GetRemoteStmID(uint32_t render_id) override { return render_id + 1000; }
  HRESULT WriteSource(uint32_t id, const uint8_t* data, uint32_t length) override {
    {
      // The inner block ends the lock before NoteChange, so a woken test can call Frames() at
      // once. Frame and id are added under one lock, so `ids[i]` belongs to `frames[i]`.
      std::lock_guard<std::mutex> hold(mutex);
      frames.emplace_back(data, data + length);
      ids.push_back(id);
    }
    NoteChange();
    return S_OK;
  }
  HRESULT SetSyncTime(uint32_t id, IPlaySyncTime* clock) override {
    std::lock_guard<std::mutex> hold(mutex);
    // The bare pointer is kept and no reference is taken, so it is usable only while its owner
    // lives.
    clocks.push_back({id, clock});
    return S_OK;
  }
  // Returns a copy made under the lock, so a test can look through it while more frames arrive.
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(mutex);
    return frames;
  }

  std::mutex mutex;
  std::vector<Frame> frames;
  std::vector<uint32_t> ids;
  std::vector<std::pair<uint32_t, IPlaySyncTime*>> clocks;
};

// Write drops the stream id, so frames of several streams share one list in order of arrival.
class RecordingRenderManager : public Counted<IVideoRenderManager> {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IVideoRenderManager) return E_NOINTERFACE;
    *out = static_cast<IVideoRenderManager*>(this);
    return S_OK;
  }
  uint32_t GetRenderStmID(uint32_t render_id) override { return render_id + 2000; }
  HRESULT SetSyncTime(uint32_t id, IPlaySyncTime* clock) override {
    std::lock_guard<std::mutex> hold(mutex);
    clocks.push_back({id, clock});
    return S_OK;
  }
  HRESULT Write(uint32_t, const uint8_t* data, uint32_t length) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      frames.emplace_back(data, data + length);
    }
    NoteChange();
    return S_OK;
  }
  HRESULT GetRenderWinPos(uint32_t, RenderWinRect* rect) override {
    std::lock_guard<std::mutex> hold(mutex);
    *rect = window;
    return S_OK;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(mutex);
    return frames;
  }

  std::mutex mutex;
  std::vector<Frame> frames;
  std::vector<std::pair<uint32_t, IPlaySyncTime*>> clocks;
  // Copied out under `mutex` by GetRenderWinPos, so a test that changes it while other threads may
  // ask has to hold that mutex.
  RenderWinRect window{0, 0, 1280, 720};
};

}  // namespace mttest
