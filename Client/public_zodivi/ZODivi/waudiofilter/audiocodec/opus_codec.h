// Opus (libopus) behind the codec interface: constant bit rate, so a 20 ms
// frame always encodes to bit rate / 400 bytes, which the capture chain
// checks; 16000 or 48000 Hz, mono or stereo.
//
// One owner at a time; see audio_codec.h.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_codec.h"

struct OpusEncoder;
struct OpusDecoder;

namespace audio_filter {

class COpusFixedEncoder : public IAudioEncoder {
 public:
  COpusFixedEncoder() = default;
  ~COpusFixedEncoder() override;
  COpusFixedEncoder(const COpusFixedEncoder&) = delete;
  COpusFixedEncoder& operator=(const COpusFixedEncoder&) = delete;

  // Above 24000 bit/s the encoder is tuned for general audio, at or below
  // for voice.
  bool Open(const AudioCodecInfo* info) override;
  // One frame of input bytes / 2 / channels samples per channel. A libopus
  // error fails the frame.
  bool Encode(AudioStreamPacket* packet) override;
  void Close() override;

  // The application libopus reports (OPUS_APPLICATION_*), -1 when closed.
  int GetApplication() const;

 private:
  OpusEncoder* m_pEncoder = nullptr;
  int m_nVbrConstraint = 1;
  int m_nVbr = 0;
  int m_nComplexity = 10;
  int m_nInbandFec = 0;
  int m_nForceChannels = -1000;  // OPUS_AUTO
  int m_nDtx = 0;
  int m_nPacketLossPerc = 0;
  int m_nBitRate = 32000;
  int m_nMaxBandwidth = 1105;   // OPUS_BANDWIDTH_FULLBAND
  int m_nFrameDuration = 5000;  // OPUS_FRAMESIZE_ARG: the call's length decides
  int m_nChannels = 0;
};

class COpusFixedDecoder : public IAudioDecoder {
 public:
  COpusFixedDecoder() = default;
  ~COpusFixedDecoder() override;
  COpusFixedDecoder(const COpusFixedDecoder&) = delete;
  COpusFixedDecoder& operator=(const COpusFixedDecoder&) = delete;

  bool Open(const AudioCodecInfo* info) override;
  // Decodes as many samples as the packet holds, at most what the output
  // capacity takes; a packet that does not fit, or a libopus error, fails.
  // With the frame-lost flag set the input is ignored and libopus conceals
  // one frame as long as the last one decoded (20 ms before any).
  bool Decode(AudioStreamPacket* packet, int frame_lost) override;
  void Close() override;

 private:
  OpusDecoder* m_pDecoder = nullptr;
  int m_nSampleRate = 16000;
  int m_nLastSamples = 0;
  int m_nChannels = 1;
};

}  // namespace audio_filter
