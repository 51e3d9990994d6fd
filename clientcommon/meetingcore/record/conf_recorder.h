// Local recording of the meeting: the screen (or a part of it) as video and
// what the client plays, mixed with the local user's own audio, into one
// file in the user's record folder.
//
// CConfRecorder is the object the meeting data container owns and the user
// interface drives through IConfRecorder. It keeps the list of received
// streams, makes itself the media transport's data sink for them while a
// recording runs, and forwards everything to the current recording.
// CStandardConfRecorder is one recording from start to stop: it creates the
// screen recorder and an audio mixing group, names the file after the start
// time, and feeds the audio.
//
// Audio path: the audio device hands out its mix of the microphone and what
// it plays (and, marked 255, the played data alone) through the mix-data
// sink. The selected one of the two goes to the screen recorder as it is,
// in pieces that fit its 2048-byte audio buffer, so no block is lost
// however large the device's blocks are; it is not mixed again (the device's
// mix went through its limiter and already holds the local voice). It is
// also written into the mixing group, beside the local user's own streams
// (channel sources).
//
//   CConfRecorder recorder;
//   recorder.Init(&host);
//   if (recorder.StartRecord() == 1) ... recorder.GetRecordFilePath() ...
//   recorder.StopRecord();
//
// Ownership: the host and whatever it returns are borrowed; each recording
// owns its components and releases them at stop.
// Threads: StartRecord, StopRecord, Pause/Restore, OnRecvMedia and the
// getters on the main thread; OnMediaData on media threads and OnAudioData
// on the audio thread. Lock order: CConfRecorder's lock, then the audio
// device's, then the recording's lock, then the stream list's lock. The
// device delivers under its own lock, so the recording adds and removes
// itself as the device's sink only without holding its own lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "baselib/wlock.h"
#include "clientcommon/meetingcore/record/record_host.h"
#include "clientcommon/meetingcore/record/record_stream_mgr.h"
#include "vezororod/framework/com_ptr.h"

namespace confrecord {

constexpr int kRecordIdle = 0;
constexpr int kRecordPaused = 1;
constexpr int kRecording = 2;

constexpr int kStartOk = 1;
constexpr int kStartFailed = 0;
constexpr int kStartRecorderFailed = 255;

constexpr int kRecordTypeMP4 = 2;
constexpr int kRecordTypeWMV = 3;
constexpr int kRecordTypeWMA = 4;

constexpr int kRecordRectScreen = 1;
constexpr int kRecordRectArea = 3;

constexpr uint8_t kMediaTypeAudio = 1;
// The audio device's user value for played (not mixed) data.
constexpr uint64_t kPlayedDataUserValue = 255;
constexpr uint32_t kAudioBufferSize = 2048;
constexpr int kAudioBitRate = 32000;
// Pixels of the area that one bit-rate unit of the quality table covers.
constexpr int kPixelsPerRateUnit = 1036800;

// Audio group source types.
constexpr int kSourceEncoded = 1;
constexpr int kSourceRawPCM = 2;

// The file's path for a start at `when` in `folder` with `record_type`
// (before any collision suffix).
std::string MakeRecordFileName(const std::string& folder, const std::tm& when, int record_type);
// The screen recorder's parameters for `param`, a screen of the given size
// and, when `audio` is set, the audio device's play format.
ScreenRecordParam2 MakeScreenRecordParam(const RecordParam& param, int screen_width, int screen_height,
                                         const tWAVEFORMATEX* audio);

}  // namespace confrecord

class IConfRecorder {
 public:
  virtual int StartRecord() = 0;
  virtual void StopRecord() = 0;
  virtual void PauseRecord() = 0;
  virtual void RestoreRecord() = 0;
  virtual int GetRecordState() = 0;
  virtual void OnWndStateChanged() = 0;
  virtual void OnChatMsg(uint32_t user_id, uint32_t value1, uint32_t value2, const std::string& text) = 0;
  virtual void OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start, uint32_t value) = 0;
  virtual std::string GetRecordFilePath() = 0;
  virtual uint32_t GetRecordSeconds() = 0;
  virtual void SelectPlayDataSource(bool played) = 0;
  virtual ~IConfRecorder() = default;
};

// One recording.
class CConfRecorderInstance {
 public:
  virtual ~CConfRecorderInstance() = default;
  virtual void OnWndStateChanged() = 0;
  virtual void OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start) = 0;
  virtual void OnChatMsg(uint32_t user_id, uint32_t value1, uint32_t value2, const std::string& text) = 0;
  virtual int GetRecordState() = 0;
  virtual void StopRecord() = 0;
  virtual int StartRecord() = 0;
  virtual void PauseRecord() = 0;
  virtual void RestoreRecord() = 0;
  virtual uint32_t GetRecordSeconds() = 0;
  virtual std::string GetRecordFilePath() = 0;
  virtual void SelectPlayDataSource(bool played) = 0;
  virtual void Release() = 0;
  virtual bool Init(CRecordStreamMgr* streams) = 0;
  virtual void OnMediaData(uint8_t media_type, uint8_t channel, const uint8_t* data, uint32_t length, uint32_t user_id,
                           uint64_t user_value) = 0;
};

class CStandardConfRecorder : public CConfRecorderInstance, public IAudioDataSink {
 public:
  using Clock = std::function<std::tm()>;

  // `clock` empty: the local time now.
  explicit CStandardConfRecorder(IConfRecorderHost* host, Clock clock = {});
  ~CStandardConfRecorder() override;

  bool Init(CRecordStreamMgr* streams) override;
  // 1 recording; 0 on a failure before the screen recorder was asked (the
  // recording is then idle and released); 255 when the screen recorder
  // refused or made no file.
  int StartRecord() override;
  void StopRecord() override;
  void PauseRecord() override;
  void RestoreRecord() override;
  int GetRecordState() override;
  uint32_t GetRecordSeconds() override;
  std::string GetRecordFilePath() override;
  void SelectPlayDataSource(bool played) override;
  void Release() override;
  void OnChatMsg(uint32_t, uint32_t, uint32_t, const std::string&) override {}
  void OnWndStateChanged() override {}
  void OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start) override;
  void OnMediaData(uint8_t media_type, uint8_t channel, const uint8_t* data, uint32_t length, uint32_t user_id,
                   uint64_t user_value) override;
  // The audio device's mix-data sink; audio thread.
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t user_value) override;

 private:
  // On success `mix_device` is the device to become the mix sink of.
  int StartLocked(const RecordParam& param, IAudioDevice** mix_device) REQUIRES(m_Lock);
  void StopAudioSink();
  void ReleaseLocked() REQUIRES(m_Lock);
  void AddChannelSourceLocked(uint8_t channel) REQUIRES(m_Lock);
  std::string UniquePath(const std::string& path);

  IConfRecorderHost* m_pHost;
  Clock m_Clock;
  CRecordStreamMgr* m_pStreams = nullptr;
  // Guards everything below; the audio and media threads take it.
  WBASELIB::WPlainLock m_Lock;
  FRAMEWORKSDK::ComPtr<IScreenRecorder> m_pRecorder GUARDED_BY(m_Lock);
  FRAMEWORKSDK::ComPtr<IAudioGroup> m_pAudioGroup GUARDED_BY(m_Lock);
  IAudioDevice* m_pMixDevice GUARDED_BY(m_Lock) = nullptr;  // the device this object is the mix sink of
  int m_nState GUARDED_BY(m_Lock) = confrecord::kRecordIdle;
  uint32_t m_dwChannelSource[256] = {};
  uint32_t m_dwPlayedSource GUARDED_BY(m_Lock) = 0;
  uint32_t m_dwMixedSource GUARDED_BY(m_Lock) = 0;
  int m_nChannelSources GUARDED_BY(m_Lock) = 0;
  bool m_bSelectPlay GUARDED_BY(m_Lock) = false;
  uint16_t m_nBlockAlign GUARDED_BY(m_Lock) = 1;
  std::unique_ptr<uint8_t[]> m_pAudioBuffer GUARDED_BY(m_Lock);  // kAudioBufferSize while recording with audio
  std::string m_strFilePath GUARDED_BY(m_Lock);
};

class CConfRecorder : public IConfRecorder, public IMediaDataSink {
 public:
  CConfRecorder() = default;
  ~CConfRecorder() override;

  // Takes the host; false for null.
  bool Init(IConfRecorderHost* host);
  // Stops and forgets the host.
  void Release();
  // Tests set the start time of the next recordings.
  void SetClock(CStandardConfRecorder::Clock clock) { m_Clock = std::move(clock); }

  int StartRecord() override;
  void StopRecord() override;
  void PauseRecord() override;
  void RestoreRecord() override;
  int GetRecordState() override;
  void OnWndStateChanged() override;
  void OnChatMsg(uint32_t user_id, uint32_t value1, uint32_t value2, const std::string& text) override;
  void OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start, uint32_t value) override;
  std::string GetRecordFilePath() override;
  uint32_t GetRecordSeconds() override;
  void SelectPlayDataSource(bool played) override;
  // The media transport's copy of every unit of a registered stream; media
  // threads.
  void OnMediaData(uint8_t media_type, uint8_t media_id, const uint8_t* data, uint32_t length, uint32_t user_id,
                   uint64_t user_value) override;

 private:
  void StopLocked() REQUIRES(m_Lock);

  IConfRecorderHost* m_pHost = nullptr;
  CStandardConfRecorder::Clock m_Clock;
  WBASELIB::WPlainLock m_Lock;  // guards m_pInstance
  CRecordStreamMgr m_Streams;
  std::unique_ptr<CConfRecorderInstance> m_pInstance GUARDED_BY(m_Lock);
  bool m_bSelectPlay = false;
  std::string m_strFilePath;  // of the last successful start
};
