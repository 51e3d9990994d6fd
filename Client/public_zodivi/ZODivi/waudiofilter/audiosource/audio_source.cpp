#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/audio_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_filter_log.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audioprocess/audio_header.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"

namespace audio_filter {
namespace {

constexpr uint32_t kStuckLogAfterCloseMs = 5000;
constexpr uint32_t kStuckLogIdleMs = 60000;
constexpr uint32_t kStuckLogMinMs = 100;

std::unique_ptr<AudioSourceBuffer> MakeBuffer(bool offline, bool has_header, IAudioClock* clock) {
  if (offline) return std::make_unique<OfflineAudioSourceBuffer>(has_header);
  return std::make_unique<RealTimeAudioSourceBuffer>(has_header, clock);
}

// a − b between two 27-bit header stamps, wrapping.
int32_t StampDiff(uint32_t a, uint32_t b) {
  return static_cast<int32_t>((a - b) << 5) >> 5;
}

// Scales by volume / 80, truncated toward zero; loud settings saturate
// instead of wrapping around.
void ApplyVolume(uint8_t* buffer, uint32_t length, int32_t volume) {
  const double scale = volume / 80.0;
  auto* samples = reinterpret_cast<int16_t*>(buffer);
  for (uint32_t i = 0; i < length / 2; ++i) {
    const double v = samples[i] * scale;
    samples[i] = v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : static_cast<int16_t>(v);
  }
}

}  // namespace

bool AudioFrameBytesValid(uint8_t codec_id, uint32_t frame_bytes) {
  switch (codec_id) {
    case kAudioCodecG7221:
      return frame_bytes == 20 || frame_bytes == 30 || frame_bytes == 60 || frame_bytes == 80;
    case kAudioCodecOpus:
      return frame_bytes >= 1 && frame_bytes <= 1275;
    default:
      return frame_bytes > 0;
  }
}

AudioSource::AudioSource(uint32_t source_id, bool offline, bool has_header, IAudioClock* clock)
    : source_id_(source_id),
      offline_(offline),
      clock_(clock ? clock : TickAudioClock()),
      buffer_(MakeBuffer(offline, has_header, clock_)),
      store_(kStoreBytes) {
  AudioInitWaveFormat(&group_format_, 16000, 1);
  last_stuck_log_ = clock_->NowMs();
}

AudioSource::~AudioSource() = default;

void AudioSource::ReduceMixLife() {
  if (mix_life_ > 0) --mix_life_;
  if (mix_life_ == 0) in_mix_life_ = false;
}

bool AudioSource::Start(tWAVEFORMATEX group_format, CAudioBufferPool* pool) {
  group_format_ = group_format;
  buffer_->SetAllocator(pool);
  last_stuck_log_ = clock_->NowMs();
  return true;
}

void AudioSource::SetSyncTime(IPlaySyncTime* clock) {
  play_clock_ = clock;
  buffer_->SetSyncTime(clock);
}

int32_t AudioSource::GetEnergy() {
  EnsureEnergyFilter(&energy_filter_, clock_);
  return energy_filter_->GetEnergy();
}

void AudioSource::EnableCalEnergy(signed char enable) {
  if (enable) {
    EnsureEnergyFilter(&energy_filter_, clock_);
  } else {
    energy_filter_.reset();
  }
}

uint32_t AudioSource::Read(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  if (!buffer_->IsPlay()) {
    std::memset(buffer, 0, length);
    if (CountsIdleReads()) CountEmptyRead();
    return length;
  }
  uint32_t filled = 0;
  while (filled < length) {
    if (store_read_ == store_fill_) {
      EmptyStore();
      if (!RefillStore() || store_fill_ == 0) break;
      continue;
    }
    const uint32_t n = std::min(length - filled, store_fill_ - store_read_);
    std::memcpy(buffer + filled, store_.data() + store_read_, n);
    store_read_ += n;
    filled += n;
  }
  if (filled == length) {
    empty_reads_ = 0;
    ReportStuck(false);
  } else {
    buffer_->SetStopPlay();
    OnUnderRun();
    std::memset(buffer + filled, 0, length - filled);
    CountEmptyRead();
    if (LogsPlayStop()) AUDIO_FILTER_LOG("Play Stop\n");
  }
  if (filled > 0 && volume_ != kDefaultVolume) ApplyVolume(buffer, length, volume_);
  if (energy_filter_ && MeasuresReads()) energy_filter_->Process(buffer, length);
  return length;
}

void AudioSource::CountEmptyRead() {
  ++empty_reads_;
  if (empty_reads_ >= kStuckAfterEmptyReads && !stuck_open_) {
    stuck_open_ = true;
    // The period began with the first of the empty reads (10 ms each).
    stuck_start_ = clock_->NowMs() - 80;
  }
}

void AudioSource::ReportStuck(bool stopping) {
  const uint32_t now = clock_->NowMs();
  bool closed = false;
  if (stuck_open_) {
    stuck_open_ = false;
    ++stuck_count_;
    stuck_time_ += now - stuck_start_;
    closed = true;
  }
  const uint32_t since = now - last_stuck_log_;
  if (!stopping && since < (closed ? kStuckLogAfterCloseMs : kStuckLogIdleMs)) return;
  if (since < kStuckLogMinMs) return;
  char line[200];
  std::snprintf(line, sizeof(line),
                "{\"title\":\"audiostuck\",\"%s\":%u,\"stuckcount\":%u,\"stucktime\":%u,\"duration\":%u}",
                StuckIdKey(), StuckId(), stuck_count_, stuck_time_, since);
  AUDIO_FILTER_LOG("%s", line);
  last_stuck_log_ = now;
  stuck_count_ = 0;
  stuck_time_ = 0;
}

// Encoded source.

EncodedAudioSource::EncodedAudioSource(uint32_t source_id, bool offline, uint32_t stream_id, IAudioClock* clock)
    : AudioSource(source_id, offline, true, clock), stream_id_(stream_id) {}

EncodedAudioSource::~EncodedAudioSource() { Stop(); }

int32_t EncodedAudioSource::GetEnergy() {
  if (header_energy_flag_ != 0) return header_energy_average_;
  return AudioSource::GetEnergy();
}

bool EncodedAudioSource::Write(const uint8_t* packet, uint32_t length) {
  AudioHeader h;
  if (packet == nullptr || length < kAudioHeaderBytes + 1 || !ReadAudioHeader(packet, length, &h)) return false;
  // A header extension that leaves no payload would underflow the payload
  // length when the packet is decoded.
  if (kAudioHeaderBytes + h.extension_length >= length) return false;
  header_energy_flag_ = h.energy_flags;
  if (h.energy_flags != 0) {
    header_energy_[header_energy_index_++] = h.energy;
    if (header_energy_index_ == 2) {
      header_energy_average_ = (header_energy_[0] + header_energy_[1]) / 2;
      header_energy_index_ = 0;
    }
  }
  buffer_->Write(packet, length, h.time_stamp, AudioDurationOfCode(h.duration_code));
  return true;
}

bool EncodedAudioSource::RefillStore() {
  // A packet that cannot be decoded costs only itself: go on with the next.
  while (CAudioBuffer* packet = buffer_->Read()) {
    if (Concealed(packet)) {
      AUDIO_FILTER_LOG("EncodedAudioSource drop concealed packet, stamp:%u, duration:%u, played to:%u.\n",
                       packet->time_stamp, packet->duration, next_stamp_);
      ++late_dropped_;
      buffer_->Free(packet);
      continue;
    }
    const uint32_t duration = packet->duration;
    const bool decoded = DecodePacket(packet);
    buffer_->Free(packet);
    if (decoded && SkipsQuiet(duration)) {
      ++quiet_skipped_;
      EmptyStore();
      continue;
    }
    if (decoded) return true;
  }
  // Nothing queued while playing: the next packet is late, most likely held
  // back behind one being repaired. Conceal rather than stop and buffer the
  // whole start delay again; a stream that really paused runs dry after
  // kConcealMs.
  if (!offline_ && stamp_known_ && concealed_ms_ + kConcealFrameMs <= kConcealMs && ConcealFrame()) {
    concealed_ms_ += kConcealFrameMs;
    next_stamp_ = (next_stamp_ + kConcealFrameMs) & kAudioTimeStampMask;
    ++concealed_frames_;
    return true;
  }
  return false;
}

void EncodedAudioSource::OnUnderRun() {
  // Playing starts again from the start delay: whatever arrives next is
  // played, however late.
  stamp_known_ = false;
  concealed_ms_ = 0;
  added_delay_ms_ = 0;
}

bool EncodedAudioSource::Concealed(const CAudioBuffer* packet) {
  if (!stamp_known_ || concealed_ms_ == 0) return false;
  // How far the played time is past the packet's start. Only within the
  // span just concealed: a stamp far behind is a restarted stream, not a
  // late packet.
  const int32_t behind = StampDiff(next_stamp_, packet->time_stamp);
  if (behind > static_cast<int32_t>(concealed_ms_ + packet->duration)) return false;
  if (behind <= 0) {
    // Starts after what was played: the stream skips ahead by as much.
    added_delay_ms_ -= std::min(added_delay_ms_, static_cast<uint32_t>(-behind));
    return false;
  }
  // Playing it anyway delays the stream by `behind` for good (the buffer
  // drains only far above its start delay), which also lets the next wait
  // pass unnoticed; up to kLateDelayMs of such delay is taken, past that
  // the packet is dropped.
  if (added_delay_ms_ + static_cast<uint32_t>(behind) > kLateDelayMs) return true;
  added_delay_ms_ += static_cast<uint32_t>(behind);
  return false;
}

bool EncodedAudioSource::SkipsQuiet(uint32_t duration) {
  if (offline_) return false;
  const uint32_t queued = static_cast<RealTimeAudioSourceBuffer*>(buffer_.get())->buffered_delay();
  // Delay late packets added: given back only while the queue behind still
  // holds the first start delay, so skipping cannot run it dry.
  const bool late = added_delay_ms_ >= duration && queued >= CJitterEstimation::kBaseDelayMs;
  // A backlog: packets that came in a burst after a stall, or a restart
  // that found more queued than it waited for. The buffer's own trim takes
  // one packet every two seconds, and only far above the start delay, so
  // such a delay would stay for the rest of the call; it is given back until
  // less than a packet more than the first start delay stays queued (the
  // level a steady stream plays at, below which skipping never reaches).
  const bool backlog = queued >= CJitterEstimation::kBaseDelayMs + duration;
  if (!late && !backlog) return false;
  // Judged on the decoded PCM: the header's energy lags the sound.
  const auto* pcm = reinterpret_cast<const int16_t*>(store_.data());
  for (uint32_t i = 0; i < store_fill_ / 2; ++i) {
    if (std::abs(static_cast<int>(pcm[i])) > kQuietPeak) return false;
  }
  added_delay_ms_ -= std::min(added_delay_ms_, duration);
  return true;
}

bool EncodedAudioSource::ConcealFrame() {
  if (decoder_ == nullptr || last_frame_.empty() || StoreFree() < min_store_space_) return false;
  const bool convert = trans_.IsOpened();
  uint8_t* out = convert ? decoded_.data() : store_.data() + store_fill_;
  const uint32_t capacity = convert ? static_cast<uint32_t>(decoded_.size()) : StoreFree();
  uint32_t produced = min_store_space_;
  if (codec_id_ == kAudioCodecOpus || codec_id_ == kAudioCodecAMRWB) {
    // These decoders conceal from their own state; AMR-WB still reads the
    // frame type of the input, so it gets the last frame.
    AudioStreamPacket frame{last_frame_.data(), static_cast<uint32_t>(last_frame_.size()), 0, out, capacity, 0};
    if (!AudioDec_Decode(decoder_, &frame, 1) || frame.nOutputLen <= 0) return false;
    produced = static_cast<uint32_t>(frame.nOutputLen);
  } else {
    // No concealment in the codec: a frame of silence holds the place.
    std::memset(out, 0, produced);
  }
  return StoreFrame(produced);
}

bool EncodedAudioSource::StoreFrame(uint32_t produced) {
  if (trans_.IsOpened()) {
    uint32_t room = StoreFree();
    if (trans_.GetDestDataLen(produced) > room) return false;
    if (!trans_.Trans(decoded_.data(), produced, store_.data() + store_fill_, &room)) return false;
    produced = room;
  }
  store_fill_ += produced;
  return produced > 0;
}

bool EncodedAudioSource::DecodePacket(CAudioBuffer* packet) {
  if (StoreFree() < min_store_space_) return false;
  AudioHeader h;
  const uint32_t length = packet->GetLen();
  if (!ReadAudioHeader(packet->GetPtr(), length, &h)) return false;
  const uint32_t offset = kAudioHeaderBytes + h.extension_length;
  if (offset >= length) return false;
  const uint32_t payload = length - offset;
  const uint32_t duration = AudioDurationOfCode(h.duration_code);
  uint32_t frame_bytes = payload;
  if (duration == 40 || duration == 60) {
    frame_bytes = payload / (duration / 20);
  } else if (duration == 10) {
    frame_bytes = payload * 2;
  }
  if (!AudioFrameBytesValid(h.codec_id, frame_bytes)) return false;
  if (decoder_ == nullptr || h.codec_id != codec_id_ || frame_bytes != frame_bytes_) {
    if (!CreateDecoder(h.codec_id, h.rate_code, h.stereo, frame_bytes)) {
      AUDIO_FILTER_LOG("ERR:create audio decoder[%d] fail!\n", h.codec_id);
      return false;
    }
  }
  if (payload % frame_bytes != 0) return false;

  uint32_t decoded_bytes = 0;
  const uint8_t* data = packet->GetPtr() + offset;
  for (uint32_t off = 0; off < payload && StoreFree() >= min_store_space_; off += frame_bytes) {
    const bool convert = trans_.IsOpened();
    uint8_t* out = convert ? decoded_.data() : store_.data() + store_fill_;
    const uint32_t capacity = convert ? static_cast<uint32_t>(decoded_.size()) : StoreFree();
    AudioStreamPacket frame{data + off, frame_bytes, 0, out, capacity, 0};
    if (!AudioDec_Decode(decoder_, &frame, 0) || frame.nOutputLen <= 0) {
      AUDIO_FILTER_LOG("Decode audio data failed,codeid = %d,inlen = %d,outsize = %d.\n", codec_id_, frame_bytes,
                       capacity);
      continue;
    }
    uint32_t produced = static_cast<uint32_t>(frame.nOutputLen);
    if (convert) {
      uint32_t room = StoreFree();
      if (trans_.GetDestDataLen(produced) > room) break;
      if (!trans_.Trans(out, produced, store_.data() + store_fill_, &room)) continue;
      produced = room;
    }
    store_fill_ += produced;
    decoded_bytes += produced;
    last_frame_.assign(data + off, data + off + frame_bytes);
  }
  decode_stat_.Add(clock_->NowMs(), codec_id_, h.energy, decoded_bytes);
  if (decoded_bytes == 0) return false;
  stamp_known_ = true;
  next_stamp_ = (h.time_stamp + duration) & kAudioTimeStampMask;
  concealed_ms_ = 0;
  return true;
}

bool EncodedAudioSource::CreateDecoder(uint8_t codec_id, uint8_t rate_code, bool stereo, uint32_t frame_bytes) {
  const uint32_t rate = AudioRateOfCode(rate_code);
  const uint32_t channels = stereo ? 2 : 1;
  AUDIO_FILTER_LOG("EncodedAudioSource CreateAudioACM codecid:%d, sample:%d, bitspersample:%d, channels:%d, "
                   "duration:%d \n",
                   codec_id, rate, 16, channels, 20);
  CloseDecoder();
  // The PCM of the old stream is not played after the switch.
  EmptyStore();
  last_frame_.clear();
  decoder_ = AudioDec_Create(codec_id, frame_bytes * 1000 / 20 * 8, rate, 16, channels);
  if (decoder_ == nullptr) return false;
  codec_id_ = codec_id;
  frame_bytes_ = frame_bytes;
  min_store_space_ = rate * 16 * channels / 8 * 20 / 1000;
  decoded_.resize(min_store_space_);
  if (rate != group_format_.nSamplesPerSec || channels != group_format_.nChannels) {
    tWAVEFORMATEX decoder_format;
    AudioInitWaveFormat(&decoder_format, rate, static_cast<uint16_t>(channels));
    trans_.Open(decoder_format, group_format_);
  } else {
    trans_.Close();
  }
  return true;
}

void EncodedAudioSource::CloseDecoder() {
  AudioEnc_Close(decoder_);
  decoder_ = nullptr;
  codec_id_ = 255;
  frame_bytes_ = 0;
}

void EncodedAudioSource::Stop() {
  CloseDecoder();
  OnUnderRun();
  trans_.Close();
  EnableCalEnergy(0);
  buffer_->Close();
  ReportStuck(true);
}

// Raw source.

RawAudioSource::RawAudioSource(uint32_t source_id, bool offline, IAudioClock* clock)
    : AudioSource(source_id, offline, false, clock) {
  AudioInitWaveFormat(&input_format_, 16000, 1);
}

RawAudioSource::~RawAudioSource() { Stop(); }

void RawAudioSource::SetInputFormat(const tWAVEFORMATEX* format) {
  if (format == nullptr) return;
  input_format_ = *format;
  AudioNormalizeWaveFormat(&input_format_);
}

bool RawAudioSource::Start(tWAVEFORMATEX group_format, CAudioBufferPool* pool) {
  if (input_format_.nChannels < 1 || input_format_.nChannels > 2 || input_format_.nSamplesPerSec < 8000 ||
      input_format_.nSamplesPerSec > 48000) {
    return false;
  }
  AudioSource::Start(group_format, pool);
  if (input_format_.nSamplesPerSec != group_format_.nSamplesPerSec ||
      input_format_.nChannels != group_format_.nChannels) {
    return trans_.Open(input_format_, group_format_);
  }
  trans_.Close();
  return true;
}

bool RawAudioSource::Write(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return false;
  if (frame_duration_ == 0) {
    frame_duration_ = length * 8 / input_format_.wBitsPerSample * 1000 / input_format_.nSamplesPerSec /
                      input_format_.nChannels;
  }
  return buffer_->Write(data, length, clock_->NowMs(), frame_duration_);
}

bool RawAudioSource::RefillStore() {
  CAudioBuffer* packet = buffer_->Read();
  if (packet == nullptr) return false;
  const uint32_t length = packet->GetLen();
  if (!trans_.IsOpened()) {
    if (length > StoreFree()) {
      AUDIO_FILTER_LOG("Buffer size is too small.\n");
    } else {
      std::memcpy(store_.data() + store_fill_, packet->GetPtr(), length);
      store_fill_ += length;
    }
  } else {
    uint32_t room = StoreFree();
    if (trans_.GetDestDataLen(length) > room || !trans_.Trans(packet->GetPtr(), length, store_.data() + store_fill_, &room)) {
      AUDIO_FILTER_LOG("Buffer Trans Failed.\n");
    } else {
      store_fill_ += room;
    }
  }
  buffer_->Free(packet);
  return true;
}

void RawAudioSource::Stop() {
  EnableCalEnergy(0);
  frame_duration_ = 0;
  buffer_->Close();
}

}  // namespace audio_filter
