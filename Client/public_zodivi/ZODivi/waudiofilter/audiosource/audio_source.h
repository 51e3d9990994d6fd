// Audio sources: the inputs of a mixing group. An EncodedAudioSource takes a
// remote participant's packets (each beginning with the 6-byte audio
// header), a RawAudioSource takes PCM. Each queues what is written in a
// source buffer and, when the mixer reads it, decodes or converts queued
// packets into the group's PCM format, applies the volume (80 = unchanged)
// and measures the energy.
//
//   EncodedAudioSource source(id, false, stream_id);
//   source.Start(group_format, &pool);
//   source.Write(packet, length);          // receiving thread
//   source.Read(block, block_bytes);       // mixing thread, every period
//
// A source that is not playing (still buffering, or after an under-run)
// reads as silence. While an encoded source plays and its queue is empty
// because a packet is still on its way (the transport hands packets on in
// order, so a packet being repaired holds back those behind it), the
// decoder's own loss concealment fills the reads for up to kConcealMs; a
// packet that then arrives for time already concealed is played late while
// the delay it adds stays within kLateDelayMs in all, and dropped past that,
// so the delay does not grow with every wait. Past kConcealMs the source runs
// dry and buffers again. Delay late packets added, and a backlog of more
// than a packet above the first start delay (a burst after a stall), are
// given back by skipping quiet packets. Eight empty reads in a row open a "stuck" period;
// stuck periods and decoding rates go to the log as JSON records
// ("audiostuck", "audiodec").
//
// Threads: created, written, read and stopped by its group, which holds its
// lock around every call; the real-time buffer has its own lock as well.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_codec.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiomeasure/audio_clock.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiomeasure/energy_filter.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audioprocess/audio_stat.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/audio_source_buffer.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/audio_wave_format_trans.h"

namespace audio_filter {

enum _AudioSourceType : int {
  kAudioSourceEncoded = 1,
  kAudioSourceRaw = 2,
};

class AudioSource {
 public:
  static constexpr uint32_t kStoreBytes = 192000;
  static constexpr int32_t kDefaultVolume = 80;
  static constexpr int32_t kMixLife = 80;
  static constexpr uint32_t kStuckAfterEmptyReads = 8;

  AudioSource(uint32_t source_id, bool offline, bool has_header, IAudioClock* clock);
  virtual ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  uint32_t source_id() const { return source_id_; }

  // The energy mix's bookkeeping: selected sources stay audible for 80
  // reads after they were last chosen.
  void StartMixLife() {
    mix_life_ = kMixLife;
    in_mix_life_ = true;
  }
  void ReduceMixLife();
  bool IsInMixLife() const { return in_mix_life_; }
  bool IsAlwaysMix() const { return always_mix_; }
  void SetAlwaysMix(bool on) { always_mix_ = on; }
  // The PCM the energy mix read from this source in the current period.
  std::vector<uint8_t>& mix_buffer() { return mix_buffer_; }

  virtual int32_t GetEnergy();
  virtual void EnableCalEnergy(signed char enable);
  virtual int32_t GetVolume() { return volume_; }
  virtual void SetVolume(int32_t volume) { volume_ = volume < 0 ? 0 : volume; }
  // Always fills `length` bytes (silence where nothing is queued).
  virtual uint32_t Read(uint8_t* buffer, uint32_t length);
  virtual bool Write(const uint8_t* data, uint32_t length) = 0;
  virtual bool Start(tWAVEFORMATEX group_format, CAudioBufferPool* pool);
  virtual void SetInputFormat(const tWAVEFORMATEX*) {}
  virtual void SetSyncTime(IPlaySyncTime* clock);
  virtual void Stop() = 0;

  AudioSourceBuffer* source_buffer() { return buffer_.get(); }

 protected:
  // Puts the next packet's PCM into the empty store; false when the queue
  // gave nothing usable.
  virtual bool RefillStore() = 0;
  // Whether a read feeds the energy filter.
  virtual bool MeasuresReads() { return true; }
  // The id and its key in the "audiostuck" record.
  virtual const char* StuckIdKey() const = 0;
  virtual uint32_t StuckId() const = 0;
  virtual bool LogsPlayStop() const { return true; }
  // Whether a read while buffering counts as an empty read.
  virtual bool CountsIdleReads() const { return false; }
  // A read could not be filled and the buffer stopped playing.
  virtual void OnUnderRun() {}

  // Writes the stuck record when it is due (always when stopping).
  void ReportStuck(bool stopping);
  void CountEmptyRead();

  uint32_t StoreFree() const { return kStoreBytes - store_fill_; }
  void EmptyStore() { store_fill_ = store_read_ = 0; }

  const uint32_t source_id_;
  const bool offline_;
  IAudioClock* clock_;
  IPlaySyncTime* play_clock_ = nullptr;
  std::unique_ptr<AudioSourceBuffer> buffer_;
  tWAVEFORMATEX group_format_;
  std::vector<uint8_t> store_;
  uint32_t store_fill_ = 0;
  uint32_t store_read_ = 0;
  int32_t volume_ = kDefaultVolume;
  std::unique_ptr<CEnergyFilter> energy_filter_;

 private:
  std::vector<uint8_t> mix_buffer_;
  int32_t mix_life_ = 0;
  bool in_mix_life_ = false;
  bool always_mix_ = false;
  // Stuck statistics.
  uint32_t empty_reads_ = 0;
  bool stuck_open_ = false;
  uint32_t stuck_start_ = 0;
  uint32_t stuck_time_ = 0;
  uint32_t stuck_count_ = 0;
  uint32_t last_stuck_log_ = 0;
};

class EncodedAudioSource : public AudioSource {
 public:
  // The longest wait the concealment covers: a packet rebuilt from the next
  // FEC group's repair frames comes back within a group of four 40 ms
  // packets, or a group more when the first repair frame is lost too.
  static constexpr uint32_t kConcealMs = 320;
  static constexpr uint32_t kConcealFrameMs = 20;
  // How much later than it began the stream may play to keep late packets
  // instead of dropping them. The delay taken is given back by skipping
  // quiet packets (decoded peak at most kQuietPeak, about -54 dBFS) while
  // the queue behind them holds the first start delay (80 ms); a queue
  // more than a packet longer than that is likewise skipped down.
  static constexpr uint32_t kLateDelayMs = 160;
  static constexpr int kQuietPeak = 64;

  EncodedAudioSource(uint32_t source_id, bool offline, uint32_t stream_id, IAudioClock* clock = nullptr);
  ~EncodedAudioSource() override;

  int32_t GetEnergy() override;
  bool Write(const uint8_t* packet, uint32_t length) override;
  void Stop() override;

  uint8_t codec_id() const { return codec_id_; }
  uint32_t frame_bytes() const { return frame_bytes_; }
  // Frames the decoder concealed, and packets dropped because their time
  // was concealed already, since the source was created.
  uint32_t concealed_frames() const { return concealed_frames_; }
  uint32_t late_dropped() const { return late_dropped_; }
  uint32_t quiet_skipped() const { return quiet_skipped_; }

 protected:
  bool RefillStore() override;
  void OnUnderRun() override;
  bool MeasuresReads() override { return header_energy_flag_ == 0; }
  const char* StuckIdKey() const override { return "stmid"; }
  uint32_t StuckId() const override { return stream_id_; }
  bool CountsIdleReads() const override { return true; }

 private:
  // Decodes one queued packet into the store; true when PCM was added.
  bool DecodePacket(CAudioBuffer* packet);
  bool CreateDecoder(uint8_t codec_id, uint8_t rate_code, bool stereo, uint32_t frame_bytes);
  void CloseDecoder();
  // One frame of the decoder's concealment into the store.
  bool ConcealFrame();
  // Whether a late packet's time was concealed already and it is dropped.
  bool Concealed(const CAudioBuffer* packet);
  // Whether the packet just decoded into the empty store is quiet and
  // skipped to give back delay late packets added.
  bool SkipsQuiet(uint32_t duration);
  // Adds a decoder frame's PCM to the store, converted to the group format.
  bool StoreFrame(uint32_t produced);

  // Stream time (the header's 27-bit stamp) right after the PCM put in the
  // store, decoded or concealed; known from the first packet decoded after
  // playing started.
  bool stamp_known_ = false;
  uint32_t next_stamp_ = 0;
  uint32_t concealed_ms_ = 0;        // concealed since the last decoded packet
  uint32_t added_delay_ms_ = 0;      // late packets played after concealment
  std::vector<uint8_t> last_frame_;  // the last frame decoded
  uint32_t concealed_frames_ = 0;
  uint32_t late_dropped_ = 0;
  uint32_t quiet_skipped_ = 0;

  uint8_t codec_id_ = 255;
  IAudioDecoder* decoder_ = nullptr;
  uint32_t frame_bytes_ = 0;
  uint32_t min_store_space_ = 0;
  AudioWaveFormatTrans trans_;
  std::vector<uint8_t> decoded_;  // one frame before conversion
  uint32_t header_energy_flag_ = 0;
  int32_t header_energy_average_ = 0;
  int32_t header_energy_[2] = {0, 0};
  uint32_t header_energy_index_ = 0;
  const uint32_t stream_id_;
  AudioCoderStat decode_stat_{"audiodec", "decbr"};
};

class RawAudioSource : public AudioSource {
 public:
  RawAudioSource(uint32_t source_id, bool offline, IAudioClock* clock = nullptr);
  ~RawAudioSource() override;

  bool Write(const uint8_t* data, uint32_t length) override;
  bool Start(tWAVEFORMATEX group_format, CAudioBufferPool* pool) override;
  void SetInputFormat(const tWAVEFORMATEX* format) override;
  void Stop() override;

 protected:
  bool RefillStore() override;
  const char* StuckIdKey() const override { return "scid"; }
  uint32_t StuckId() const override { return source_id_; }
  bool LogsPlayStop() const override { return !offline_; }

 private:
  uint32_t frame_duration_ = 0;
  tWAVEFORMATEX input_format_;
  AudioWaveFormatTrans trans_;
};

// Whether an encoded frame of this length is one the codec can carry:
// G.722.1 frames of 20, 30, 60 or 80 bytes, Opus frames of 1 to 1275
// bytes, anything non-empty for other codecs.
bool AudioFrameBytesValid(uint8_t codec_id, uint32_t frame_bytes);

}  // namespace audio_filter
