/*
 * Records a meeting to a file in two layers. CConfRecorder builds a new CStandardConfRecorder for
 * each start, carries the stream list, the play selection and the last good path from one
 * recording to the next, and passes media units down under its own lock. The inner recording opens
 * the screen recorder and the audio group, then becomes the device's mix sink; the device's blocks
 * go to the file, while the local user's encoded units go to the group alone. Stopping runs the
 * other way: sinks are detached first, without the lock a delivery needs, and components are
 * released after that.
 */
#include "clientcommon/meetingcore/record/conf_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "baselib/wfile_helpers.h"
#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/config/config_channel.h"

using namespace confrecord;

namespace {

// One quality level: the frame rate, and the bit rate for each kPixelsPerRateUnit pixels of the
// recorded area.
struct QualityRow {
  int quality;
  int frame_rate;
  int rate_unit;
};
constexpr QualityRow kQualityTable[] = {{1, 2, 128000}, {2, 6, 500000}, {3, 15, 1500000}};

// A quality outside the table takes the first row, so a bad setting still gives usable numbers:
// quality 7 records at 2 frames with a rate unit of 128000.
const QualityRow& QualityOf(int quality) {
  for (const QualityRow& row : kQualityTable) {
    if (row.quality == quality) return row;
  }
  return kQualityTable[0];
}

// An unknown type yields no extension; UniquePath copes with such names by appending its number at
// the end.
const char* ExtensionOf(int record_type) {
  switch (record_type) {
    case kRecordTypeMP4:
      return ".mp4";
    case kRecordTypeWMV:
      return ".wmv";
    case kRecordTypeWMA:
      return ".wma";
    default:
      return "";
  }
}

// True for a directory as well, and false when stat fails for whatever reason, not just for a
// missing file.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

// UTF-8 never needs fewer bytes than the wide text has characters, so the byte count plus one for
// the terminator is enough room. The result ends at the first null.
std::wstring Wide(const std::string& utf8) {
  std::vector<wchar_t> wide(utf8.size() + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(utf8.c_str(), wide.data(), static_cast<int>(wide.size()));
  return std::wstring(wide.data());
}

}  // namespace

namespace confrecord {

// tm_year counts from 1900 and tm_mon from 0, hence the additions. Numbers are not padded, so
// minute 7 is written as 7, not 07, and the names do not sort by time as text.
std::string MakeRecordFileName(const std::string& folder, const std::tm& when, int record_type) {
  return folder + "/" + std::to_string(when.tm_year + 1900) + "-" + std::to_string(when.tm_mon + 1) + "-" +
         std::to_string(when.tm_mday) + "-" + std::to_string(when.tm_hour) + "-" + std::to_string(when.tm_min) + "-" +
         std::to_string(when.tm_sec) + ExtensionOf(record_type);
}

// Video settings are filled in for MP4 and WMV only, audio settings only when a play format is
// given. The two are independent, so both flags can end up 0; StartLocked refuses that case.
ScreenRecordParam2 MakeScreenRecordParam(const RecordParam& param, int screen_width, int screen_height,
                                         const tWAVEFORMATEX* audio) {
  ScreenRecordParam2 out;
  out.dwSize = sizeof out;
  out.nProfile = param.nRecordProfile;
  out.bClipUponWnd = param.bClipUponWnd;
  const bool video = param.nRecordType == kRecordTypeMP4 || param.nRecordType == kRecordTypeWMV;
  out.bVideo = video ? 1 : 0;
  if (video) {
    // An area is taken as configured, without clamping to the screen. With any other rectangle
    // kind than these two, position and size keep the values the struct was created with.
    if (param.nRecordRect == kRecordRectArea) {
      out.nLeft = param.nRecordLeft;
      out.nTop = param.nRecordTop;
      out.nWidth = param.nRecordWidth;
      out.nHeight = param.nRecordHeight;
    } else if (param.nRecordRect == kRecordRectScreen) {
      out.nWidth = screen_width;
      out.nHeight = screen_height;
    }
    const QualityRow& row = QualityOf(param.nRecordQuality);
    out.nVideoFrameRate = row.frame_rate;
    // In 64 bits: a hostile area must not overflow the product.
    const int64_t units = static_cast<int64_t>(std::max(out.nWidth, 0)) * std::max(out.nHeight, 0) / kPixelsPerRateUnit;
    // The area counts in whole units, with a minimum of two. At quality 2, 1280x720 gives 0 units,
    // raised to 2, so 1000000; 2560x1440 gives 3, so 1500000. The product is formed in 64 bits and
    // capped before it is narrowed.
    out.nVideoBitRate =
        static_cast<int32_t>(std::min<int64_t>(int64_t{row.rate_unit} * std::max<int64_t>(2, units), INT32_MAX));
  }
  if (audio) {
    out.bAudio = 1;
    out.nAudioSampleRate = static_cast<int32_t>(audio->nSamplesPerSec);
    out.nAudioChannels = audio->nChannels;
    out.nAudioBitsPerSample = audio->wBitsPerSample;
    out.nAudioBitRate = kAudioBitRate;
  }
  out.bMP4 = param.nRecordType == kRecordTypeMP4 ? 1 : 0;
  return out;
}

}  // namespace confrecord

// --- CStandardConfRecorder ----------------------------------------------

CStandardConfRecorder::CStandardConfRecorder(IConfRecorderHost* host, Clock clock)
    : m_pHost(host), m_Clock(clock ? std::move(clock) : Clock(&LocalNow)) {}

// The device holds a plain pointer to this object as its sink, so the sink must be removed before
// the members go away.
CStandardConfRecorder::~CStandardConfRecorder() { StopRecord(); }

// The list is borrowed. StartLocked checks it for null and then simply adds no channel sources.
bool CStandardConfRecorder::Init(CRecordStreamMgr* streams) {
  m_pStreams = streams;
  return streams != nullptr;
}

std::string CStandardConfRecorder::UniquePath(const std::string& path) {
  // Two starts within one second would get the same name: the second
  // recording takes a numbered name instead of overwriting the first.
  if (!FileExists(path)) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash, so the dot in a folder such as /a.b/name is not taken
  // for an extension. For /a/x.mp4 the first candidate is /a/x_1.mp4.
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const std::string ext = has_ext ? path.substr(dot) : "";
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = stem + "_" + std::to_string(n) + ext;
    if (!FileExists(candidate)) return candidate;
  }
  return path;
}

// Runs in three steps: stop whatever was running, build everything under the lock in StartLocked,
// then register with the device without the lock. StartLocked may return halfway with components
// already created, and the StopRecord on failure is what releases them.
int CStandardConfRecorder::StartRecord() {
  if (!m_pHost) return kStartFailed;
  StopRecord();
  RecordParam param;
  m_pHost->ReadRecordParam(param);
  int result = kStartFailed;
  IAudioDevice* mix_device = nullptr;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    result = StartLocked(param, &mix_device);
  }
  if (result != kStartOk) {
    StopRecord();
    return result;
  }
  // Outside the lock: the device may hold its own lock while it delivers,
  // and a delivery takes ours.
  if (mix_device && mix_device->AddMixDataSink(this, reinterpret_cast<uint64_t>(this)) >= 0) {
    // Remembered only once the device has accepted the sink, so StopAudioSink never removes one
    // that was not added.
    WBASELIB::WAutoLock hold(&m_Lock);
    m_pMixDevice = mix_device;
  }
  return result;
}

// The order matters: the play format must be known before the recorder's parameters are made, and
// the state becomes kRecording only after the recorder has started and its file exists. Every
// early return relies on the caller to clean up.
int CStandardConfRecorder::StartLocked(const RecordParam& param, IAudioDevice** mix_device) {
  IScreenRecorder* recorder = nullptr;
  if (m_pHost->CreateScreenRecorder(&recorder) < 0 || !recorder) {
    DESKTOP_LOG("Create Screen Recorder Failed.\n");
    return kStartFailed;
  }
  // Adopt takes over the reference that the create call returned, so none is added here and the
  // ComPtr releases it.
  m_pRecorder = FRAMEWORKSDK::ComPtr<IScreenRecorder>::Adopt(recorder);

  const std::string folder = param.strRecordPath.empty() ? GetMacRecordPath() : param.strRecordPath;
  if (!WBASELIB::WCreateDirectoryEx(folder.c_str())) {
    DESKTOP_LOG("Create Record Path %s failed.\n", folder.c_str());
    return kStartFailed;
  }
  m_strFilePath = UniquePath(MakeRecordFileName(folder, m_Clock(), param.nRecordType));

  IAudioDevice* device = m_pHost->GetAudioDevice();
  tWAVEFORMATEX format;
  bool audio = false;
  if (device) {
    if (device->GetPlayDataFormat(&format) >= 0 && format.nChannels > 0 && format.wBitsPerSample > 0) {
      audio = true;
    } else {
      DESKTOP_LOG("Start Screen Recorder,no play data format,recording without audio.\n");
    }
  }
  int width = 0;
  int height = 0;
  m_pHost->GetScreenSize(&width, &height);
  ScreenRecordParam2 record = MakeScreenRecordParam(param, width, height, audio ? &format : nullptr);

  if (audio) {
    IAudioGroup* group = nullptr;
    const HRESULT hr = m_pHost->CreateAudioGroup(&group);
    if (hr < 0 || !group) {
      DESKTOP_LOG("Create Audio Group Component Failed,hr = 0x%08x.\n", static_cast<unsigned>(hr));
      return kStartFailed;
    }
    m_pAudioGroup = FRAMEWORKSDK::ComPtr<IAudioGroup>::Adopt(group);
    const HRESULT created = m_pAudioGroup->Create(&format);
    if (created < 0) {
      DESKTOP_LOG("Start Screen Recorder failed,m_pAudioGroup Create failed,hr = 0x%08x.\n",
                  static_cast<unsigned>(created));
    }
    // A missing block align is computed from the format: 2 channels of 16 bits give 4 bytes.
    m_nBlockAlign = format.nBlockAlign != 0 ? format.nBlockAlign
                                            : static_cast<uint16_t>(format.nChannels * format.wBitsPerSample / 8);
    // OnAudioData divides by this value, so 0 must not remain. Above the buffer size the piece
    // length would be 0 (2048 - 2048 % 3000) and its loop would not advance; 1 avoids both.
    if (m_nBlockAlign == 0 || m_nBlockAlign > kAudioBufferSize) m_nBlockAlign = 1;
  }
  // Reached, for example, by a WMA recording when the device is absent or has no play format.
  if (!record.bAudio && !record.bVideo) {
    DESKTOP_LOG("Start Screen Recorder failed,no audio and video.\n");
    return kStartFailed;
  }

  const std::wstring wide_name = Wide(m_strFilePath);
  if (m_pRecorder->StartRecord2(&record, wide_name.c_str()) < 0) {
    DESKTOP_LOG("Start Screen Recorder failed,StartRecord failed,wszFileName = %s\n", m_strFilePath.c_str());
    return kStartRecorderFailed;
  }
  // A successful start is not enough: the recorder must have created the file by the time it
  // returns.
  if (!FileExists(m_strFilePath)) {
    DESKTOP_LOG("Start Screen Recorder failed,no file,wszFileName = %s\n", m_strFilePath.c_str());
    return kStartRecorderFailed;
  }
  m_nState = kRecording;
  if (audio) {
    m_pAudioBuffer.reset(new uint8_t[kAudioBufferSize]);
    m_dwPlayedSource = m_pAudioGroup->AddSource(kSourceRawPCM, &format);
    m_dwMixedSource = m_pAudioGroup->AddSource(kSourceRawPCM, &format);
    const uint32_t local = m_pHost->GetLocalUserID();
    // Streams that began before this recording are picked up from the list; later ones arrive
    // through OnRecvMedia. Snapshot takes the list's lock while m_Lock is held, so the list must
    // never call back into the recording.
    if (m_pStreams) {
      for (const RecordStream& s : m_pStreams->Snapshot()) {
        if (s.bMediaType == kMediaTypeAudio && s.dwUserID == local) AddChannelSourceLocked(s.bChannel);
      }
    }
    *mix_device = device;
  }
  return kStartOk;
}

// An id of 0 marks a channel without a source. A repeated start therefore adds nothing, and a
// refused AddSource leaves the entry free for another try. The uint8_t channel cannot index
// outside the 256 entries.
void CStandardConfRecorder::AddChannelSourceLocked(uint8_t channel) {
  if (!m_pAudioGroup || m_dwChannelSource[channel] != 0) return;
  const uint32_t id = m_pAudioGroup->AddSource(kSourceEncoded, nullptr);
  if (id == 0) return;
  m_dwChannelSource[channel] = id;
  ++m_nChannelSources;
}

void CStandardConfRecorder::StopAudioSink() {
  // Outside the lock: the device may wait for a delivery in progress, and
  // that delivery waits for the lock.
  IAudioDevice* device = nullptr;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    // Taking the pointer out under the lock means a second stop finds null and does not remove the
    // sink again.
    device = std::exchange(m_pMixDevice, nullptr);
  }
  if (device) device->RemoveMixDataSink(this);
}

// Works on a recording that is idle or half built, since it resets every field whatever was
// reached. The source ids belong to the group and must be cleared with it. m_strFilePath is kept,
// so the path can still be read after the stop.
void CStandardConfRecorder::ReleaseLocked() {
  m_pAudioGroup = nullptr;
  std::memset(m_dwChannelSource, 0, sizeof m_dwChannelSource);
  m_nChannelSources = 0;
  m_dwPlayedSource = 0;
  m_dwMixedSource = 0;
  if (m_pRecorder) {
    m_pRecorder->StopRecord();
    m_pRecorder = nullptr;
  }
  m_pAudioBuffer.reset();
  m_nState = kRecordIdle;
}

// Detaching comes first, because RemoveMixDataSink must run without m_Lock. A delivery that gets
// the lock after ReleaseLocked finds no components and returns.
void CStandardConfRecorder::StopRecord() {
  StopAudioSink();
  WBASELIB::WAutoLock hold(&m_Lock);
  ReleaseLocked();
}

// Acts only on a running recording, so a second pause does not reach the recorder; RestoreRecord
// likewise acts only on a paused one.
void CStandardConfRecorder::PauseRecord() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_nState != kRecording || !m_pRecorder) return;
  m_nState = kRecordPaused;
  m_pRecorder->PauseRecord(1);
}

void CStandardConfRecorder::RestoreRecord() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_nState != kRecordPaused || !m_pRecorder) return;
  m_nState = kRecording;
  m_pRecorder->PauseRecord(0);
}

int CStandardConfRecorder::GetRecordState() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_nState;
}

uint32_t CStandardConfRecorder::GetRecordSeconds() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_pRecorder ? m_pRecorder->GetRecordSeconds() : 0;
}

std::string CStandardConfRecorder::GetRecordFilePath() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_strFilePath;
}

void CStandardConfRecorder::SelectPlayDataSource(bool played) {
  WBASELIB::WAutoLock hold(&m_Lock);
  m_bSelectPlay = played;
}

void CStandardConfRecorder::Release() {
  StopRecord();
  m_pStreams = nullptr;
}

// Keeps the group's sources in step with the local user's audio streams during a recording. The
// host is asked before the lock is taken; other users and other media types are ignored.
void CStandardConfRecorder::OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start) {
  if (media_type != kMediaTypeAudio || !m_pHost || !m_pHost->GetAudioDevice()) return;
  if (user_id != m_pHost->GetLocalUserID()) return;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!m_pRecorder || !m_pAudioGroup) return;
  if (start) {
    AddChannelSourceLocked(channel);
  } else if (m_dwChannelSource[channel] != 0) {
    m_pAudioGroup->RemoveSource(m_dwChannelSource[channel]);
    m_dwChannelSource[channel] = 0;
    --m_nChannelSources;
  }
}

// Writes the local user's encoded units into the group, not into the file. With played data
// selected they are dropped, and so are units of a channel whose source is not yet added or
// already removed.
void CStandardConfRecorder::OnMediaData(uint8_t media_type, uint8_t channel, const uint8_t* data, uint32_t length,
                                        uint32_t user_id, uint64_t) {
  if (media_type != kMediaTypeAudio || !data || length == 0 || !m_pHost) return;
  if (user_id != m_pHost->GetLocalUserID()) return;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_bSelectPlay || !m_pAudioGroup || m_dwChannelSource[channel] == 0) return;
  m_pAudioGroup->WriteSource(m_dwChannelSource[channel], data, length);
}

void CStandardConfRecorder::OnAudioData(const uint8_t* data, uint32_t length, uint64_t user_value) {
  if (!data || length == 0) return;
  WBASELIB::WAutoLock hold(&m_Lock);
  // A paused recording passes this check; only an idle or released one returns here.
  if (!m_pRecorder || !m_pAudioGroup || !m_pAudioBuffer || m_nState == kRecordIdle) return;
  // The selected kind of data drives the file: the played data (marked 255)
  // or the device's mix; the other kind is not recorded.
  const bool played = user_value == kPlayedDataUserValue;
  if (played != m_bSelectPlay) return;
  const uint32_t source = played ? m_dwPlayedSource : m_dwMixedSource;
  if (source != 0) m_pAudioGroup->WriteSource(source, data, length);
  // The file takes the device's data as it is: the device's mix already
  // holds this user's microphone and what is played, through the device's
  // limiter. Mixed again with the local channels it would count this
  // user's voice twice and drive the sum into the limiter's ceiling.
  // The recorder takes at most one buffer at a time: a larger block goes in
  // whole sample frames, piece by piece, so nothing of it is dropped.
  const uint32_t piece_max = kAudioBufferSize - kAudioBufferSize % m_nBlockAlign;
  // With a block align of 6 the longest piece is 2046 bytes, so a block of 4998 goes in as 2046,
  // 2046 and 906, each a whole number of frames.
  for (uint32_t at = 0; at < length;) {
    const uint32_t piece = std::min(piece_max, length - at);
    std::memcpy(m_pAudioBuffer.get(), data + at, piece);
    m_pRecorder->WriteAudioData(m_pAudioBuffer.get(), piece);
    at += piece;
  }
}

// --- CConfRecorder ------------------------------------------------------

CConfRecorder::~CConfRecorder() { Release(); }

bool CConfRecorder::Init(IConfRecorderHost* host) {
  m_pHost = host;
  return host != nullptr;
}

// The host is dropped last, because StopRecord returns at once without one and would leave the
// sinks and the instance in place.
void CConfRecorder::Release() {
  StopRecord();
  m_pHost = nullptr;
}

// Each start gets a new instance, set up with the stream list and the current selection before it
// runs. Transport sinks are set only after success; a failure goes through StopRecord, which
// discards the instance.
int CConfRecorder::StartRecord() {
  if (!m_pHost) return kStartFailed;
  StopRecord();
  int result = kStartFailed;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    auto instance = std::make_unique<CStandardConfRecorder>(m_pHost, m_Clock);
    instance->Init(&m_Streams);
    instance->SelectPlayDataSource(m_bSelectPlay);
    m_pInstance = std::move(instance);
    result = m_pInstance->StartRecord();
    // Copied because the instance is gone after a stop. A failed start leaves the previous path
    // readable.
    if (result == kStartOk) m_strFilePath = m_pInstance->GetRecordFilePath();
  }
  if (result != kStartOk) {
    StopRecord();
    return result;
  }
  // From a copy, so the list's lock is not held across the call: the
  // transport delivers into OnMediaData under its sink lock, OnMediaData
  // takes m_Lock, and the list's lock is taken under m_Lock.
  if (IRecordMediaTransport* transport = m_pHost->GetMediaTransport()) {
    for (const RecordStream& s : m_Streams.Snapshot())
      transport->SetDataSink(s.dwUserID, s.dwValue, s.bMediaType, s.bChannel, this);
  }
  return kStartOk;
}

// Can be called with nothing running: the transport's sinks are cleared again and no instance is
// found.
void CConfRecorder::StopRecord() {
  if (!m_pHost) return;
  // Before the lock: the transport may wait for a unit being delivered,
  // and that delivery waits for the lock.
  if (IRecordMediaTransport* transport = m_pHost->GetMediaTransport()) transport->SetDataSink(0, 0, 0, 0, nullptr);
  std::unique_ptr<CConfRecorderInstance> instance;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    // Moved out under the lock that OnMediaData holds for its whole call, so no unit can still be
    // inside the instance when it is released.
    instance = std::move(m_pInstance);
  }
  // Media threads no longer reach it: stopped outside the lock.
  if (instance) instance->Release();
}

void CConfRecorder::PauseRecord() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->PauseRecord();
}

void CConfRecorder::RestoreRecord() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->RestoreRecord();
}

int CConfRecorder::GetRecordState() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_pInstance ? m_pInstance->GetRecordState() : kRecordIdle;
}

uint32_t CConfRecorder::GetRecordSeconds() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_pInstance ? m_pInstance->GetRecordSeconds() : 0;
}

std::string CConfRecorder::GetRecordFilePath() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_strFilePath;
}

// Kept here as well as passed on, so a choice made while nothing is recording applies to the next
// start.
void CConfRecorder::SelectPlayDataSource(bool played) {
  WBASELIB::WAutoLock hold(&m_Lock);
  m_bSelectPlay = played;
  if (m_pInstance) m_pInstance->SelectPlayDataSource(played);
}

void CConfRecorder::OnWndStateChanged() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->OnWndStateChanged();
}

void CConfRecorder::OnChatMsg(uint32_t user_id, uint32_t value1, uint32_t value2, const std::string& text) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->OnChatMsg(user_id, value1, value2, text);
}

// The list is updated even when nothing is recording, which is how a later StartRecord knows the
// streams already open. A report that changes nothing ends here, so the transport and the instance
// see each start or stop once.
void CConfRecorder::OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start, uint32_t value) {
  if (!m_Streams.OnRecvMedia(user_id, media_type, channel, start, value)) return;
  bool running = false;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    running = m_pInstance != nullptr;
  }
  if (!running || !m_pHost) return;
  if (IRecordMediaTransport* transport = m_pHost->GetMediaTransport()) {
    transport->SetDataSink(user_id, value, media_type, channel, start ? this : nullptr);
  }
  // The lock was released for the transport call, which must not run under it, so the instance is
  // checked again.
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->OnRecvMedia(user_id, media_type, channel, start);
}

// Media threads enter here. Holding the lock throughout keeps the instance alive during the call,
// and a unit that arrives after the stop finds none and is dropped.
void CConfRecorder::OnMediaData(uint8_t media_type, uint8_t media_id, const uint8_t* data, uint32_t length,
                                uint32_t user_id, uint64_t user_value) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pInstance) m_pInstance->OnMediaData(media_type, media_id, data, length, user_id, user_value);
}
