#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/opus_codec.h"

#include <opus/opus.h>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_filter_log.h"

namespace audio_filter {

namespace {
constexpr uint32_t kVoiceMaxBitRate = 24000;
}  // namespace

COpusFixedEncoder::~COpusFixedEncoder() { Close(); }

bool COpusFixedEncoder::Open(const AudioCodecInfo* info) {
  Close();
  if (info == nullptr) return false;
  m_nBitRate = static_cast<int>(info->nBitRate);
  m_nChannels = static_cast<int>(info->nChannels);
  const int application = info->nBitRate > kVoiceMaxBitRate ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP;
  int error = OPUS_OK;
  m_pEncoder = opus_encoder_create(static_cast<opus_int32>(info->nSampleRate), m_nChannels, application, &error);
  if (error != OPUS_OK || m_pEncoder == nullptr) {
    AUDIO_FILTER_LOG("Opus Create failed. \n");
    if (m_pEncoder != nullptr) opus_encoder_destroy(m_pEncoder);
    m_pEncoder = nullptr;
    return false;
  }
  const int bitrate_result = opus_encoder_ctl(m_pEncoder, OPUS_SET_BITRATE(m_nBitRate));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_MAX_BANDWIDTH(m_nMaxBandwidth));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_VBR(m_nVbr));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_VBR_CONSTRAINT(m_nVbrConstraint));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_COMPLEXITY(m_nComplexity));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_INBAND_FEC(m_nInbandFec));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_FORCE_CHANNELS(m_nForceChannels));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_DTX(m_nDtx));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_PACKET_LOSS_PERC(m_nPacketLossPerc));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_LSB_DEPTH(16));
  opus_encoder_ctl(m_pEncoder, OPUS_SET_EXPERT_FRAME_DURATION(m_nFrameDuration));
  if (bitrate_result != OPUS_OK) {
    AUDIO_FILTER_LOG("Failed to set bitrate: %s\n", opus_strerror(bitrate_result));
    AUDIO_FILTER_LOG("Init Opus failed. \n");
    Close();
    return false;
  }
  return true;
}

bool COpusFixedEncoder::Encode(AudioStreamPacket* packet) {
  if (m_pEncoder == nullptr || packet == nullptr || packet->pInputData == nullptr ||
      packet->pOutputBuffer == nullptr || m_nChannels <= 0) {
    return false;
  }
  const int frame_samples = static_cast<int>(packet->nInputLen / 2 / static_cast<uint32_t>(m_nChannels));
  const opus_int32 capacity =
      packet->nOutputCapacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<opus_int32>(packet->nOutputCapacity);
  // The PCM is 16-bit little-endian, the host's own order here.
  const opus_int32 result = opus_encode(m_pEncoder, reinterpret_cast<const opus_int16*>(packet->pInputData),
                                        frame_samples, packet->pOutputBuffer, capacity);
  // A negative result is a libopus error, not a length: the frame fails.
  if (result < 0) return false;
  packet->nConsumedLen = packet->nInputLen;
  packet->nOutputLen = result;
  return true;
}

void COpusFixedEncoder::Close() {
  if (m_pEncoder != nullptr) opus_encoder_destroy(m_pEncoder);
  m_pEncoder = nullptr;
}

int COpusFixedEncoder::GetApplication() const {
  if (m_pEncoder == nullptr) return -1;
  opus_int32 application = -1;
  opus_encoder_ctl(m_pEncoder, OPUS_GET_APPLICATION(&application));
  return application;
}

COpusFixedDecoder::~COpusFixedDecoder() { Close(); }

bool COpusFixedDecoder::Open(const AudioCodecInfo* info) {
  Close();
  if (info == nullptr) return false;
  m_nChannels = static_cast<int>(info->nChannels);
  m_nSampleRate = static_cast<int>(info->nSampleRate);
  m_nLastSamples = 0;
  int error = OPUS_OK;
  m_pDecoder = opus_decoder_create(static_cast<opus_int32>(info->nSampleRate), m_nChannels, &error);
  if (error != OPUS_OK || m_pDecoder == nullptr) {
    if (m_pDecoder != nullptr) opus_decoder_destroy(m_pDecoder);
    m_pDecoder = nullptr;
    return false;
  }
  return true;
}

bool COpusFixedDecoder::Decode(AudioStreamPacket* packet, int frame_lost) {
  if (m_pDecoder == nullptr || packet == nullptr || packet->pOutputBuffer == nullptr) return false;
  if (packet->nInputLen > 0x7FFFFFFFu) return false;
  const uint32_t sample_bytes = static_cast<uint32_t>(m_nChannels) * 2;
  const int max_samples = static_cast<int>(packet->nOutputCapacity / sample_bytes);
  int samples;
  if (frame_lost != 0) {
    // libopus sizes its concealment by the frame size asked for; it must
    // fit the output like a decoded frame.
    const int want = m_nLastSamples > 0 ? m_nLastSamples : m_nSampleRate / 50;
    if (want > max_samples) return false;
    samples = opus_decode(m_pDecoder, nullptr, 0, reinterpret_cast<opus_int16*>(packet->pOutputBuffer), want, 0);
  } else {
    samples = opus_decode(m_pDecoder, packet->pInputData, static_cast<opus_int32>(packet->nInputLen),
                          reinterpret_cast<opus_int16*>(packet->pOutputBuffer), max_samples, 0);
  }
  if (samples < 0) return false;
  if (static_cast<uint64_t>(samples) * static_cast<uint64_t>(m_nChannels) > packet->nOutputCapacity / 2) {
    return false;
  }
  if (frame_lost == 0) m_nLastSamples = samples;
  packet->nConsumedLen = frame_lost != 0 ? 0 : packet->nInputLen;
  packet->nOutputLen = samples * m_nChannels * 2;
  return true;
}

void COpusFixedDecoder::Close() {
  if (m_pDecoder != nullptr) opus_decoder_destroy(m_pDecoder);
  m_pDecoder = nullptr;
}

}  // namespace audio_filter
