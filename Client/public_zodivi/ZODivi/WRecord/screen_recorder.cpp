#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"

#include "Client/public_zodivi/ZODivi/WRecord/record_log.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "baselib/wbase_time.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/config_center.h"
#include "baselib/wbasetype.h"


namespace wrecordfile {

namespace {

constexpr uint64_t kUnitsPerMs = 10000;
constexpr uint64_t kUnitsPerSecond = 10000000;

// Recorders alive that handed their framework's configuration center to the
// module's controller. The last one takes it back: the framework frees the
// center when it is released, whoever still holds a reference.
WBASELIB::WPlainLock g_center_lock;
int g_center_users GUARDED_BY(g_center_lock) = 0;

}  // namespace

std::atomic<int> CScreenRecorder::s_alive{0};

CScreenRecorder::CScreenRecorder(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("RecordFileReader", outer, factory),
      m_ticks([] { return static_cast<uint32_t>(WBASELIB::MonotonicTickMs()); }),
      m_startCapture(StartScreenCapture) {
  ++s_alive;
  if (factory == nullptr) return;
  IConfigCenter* center = nullptr;
  if (factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&center)) < 0 || center == nullptr) {
    RECORD_LOG("CScreenRecorder QueryInterface ConfigCenter Component failed.\n");
    return;
  }
  // The writer asks the module's controller for a hardware encoder slot.
  {
    WBASELIB::WAutoLock hold(&g_center_lock);
    RecordHWAccController().SetConfigCenter(center);
    ++g_center_users;
  }
  m_bHoldsCenter = true;
  center->Release();
}

CScreenRecorder::~CScreenRecorder() {
  StopRecord();
  if (m_bHoldsCenter) {
    WBASELIB::WAutoLock hold(&g_center_lock);
    if (--g_center_users == 0) RecordHWAccController().SetConfigCenter(nullptr);
  }
  --s_alive;
}

HRESULT CScreenRecorder::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IScreenRecorder) return GetComponentInterface(static_cast<IScreenRecorder*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

FRAMEWORKSDK::INonDelegatingUnknown* CScreenRecorder::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                     int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = E_FAIL;
    return nullptr;
  }
  *result = 0;
  return new CScreenRecorder(outer, factory);
}

uint64_t CScreenRecorder::ClockTimeLocked() const {
  if (!m_started) return 0;
  const uint32_t now = m_paused.load() && m_pauseTick != 0 ? m_pauseTick : Now();
  const uint32_t elapsed = now - m_startTick - m_totalPause;
  // Unsigned wrap-around would show as a huge time: a clock that stepped
  // back counts as nothing recorded yet.
  if (static_cast<int32_t>(elapsed) < 0) return 0;
  return elapsed * kUnitsPerMs;
}

HRESULT CScreenRecorder::StartRecord(const ScreenRecordParam* param, const wchar_t* file_name) {
  if (param == nullptr || file_name == nullptr) return E_POINTER;
  ScreenRecordParam2 full;
  full.bVideo = 1;
  full.nProfile = param->nProfile;
  full.bClipUponWnd = param->bClipUponWnd;
  full.hWnd = param->hWnd;
  full.nLeft = param->nLeft;
  full.nTop = param->nTop;
  full.nWidth = param->nWidth;
  full.nHeight = param->nHeight;
  full.nVideoFrameRate = param->nVideoFrameRate;
  full.nVideoBitRate = param->nVideoBitRate;
  full.bAudio = param->bAudio;
  full.nAudioSampleRate = param->nAudioSampleRate;
  full.nAudioChannels = param->nAudioChannels;
  full.nAudioBitsPerSample = param->nAudioBitsPerSample;
  full.nAudioBitRate = param->nAudioBitRate;
  return StartRecord2(&full, file_name);
}

HRESULT CScreenRecorder::StartRecord2(const ScreenRecordParam2* param, const wchar_t* file_name) {
  if (param == nullptr || file_name == nullptr) return E_POINTER;
  if (param->dwSize != sizeof(ScreenRecordParam2)) return E_INVALIDARG;
  RECORD_LOG(
      "Starting screen recorder,left = %d,right = %d,width = %d,height = %d,hasaudio = %d,hasvideo = %d,hwnd = "
      "%p,framerate = %d,video bitrate = %d,audio bitrate = %d.\n",
      param->nLeft, param->nTop, param->nWidth, param->nHeight, param->bAudio, param->bVideo, param->hWnd,
      param->nVideoFrameRate, param->nVideoBitRate, param->nAudioBitRate);
  if (param->bVideo && m_pCapture) {
    RECORD_LOG("Recording..., Failed to start screen recorder stop and try again.\n");
    StopRecord();
    return E_FAIL;
  }
  StopRecord();

  STREAM_ENCODER_PARAM encoder;
  bool ok = true;
  if (param->bAudio) {
    encoder.bHasAudio = 1;
    encoder.wfAudio.wFormatTag = 1;
    encoder.wfAudio.nChannels = static_cast<uint16_t>(param->nAudioChannels);
    encoder.wfAudio.nSamplesPerSec = static_cast<uint32_t>(param->nAudioSampleRate);
    encoder.wfAudio.wBitsPerSample = static_cast<uint16_t>(param->nAudioBitsPerSample);
    encoder.wfAudio.nBlockAlign = static_cast<uint16_t>(param->nAudioChannels * param->nAudioBitsPerSample / 8);
    const uint32_t bytes = encoder.wfAudio.nBlockAlign * encoder.wfAudio.nSamplesPerSec;
    encoder.wfAudio.nAvgBytesPerSec = bytes != 0 ? bytes : 32000;
    encoder.dwAudioBitRate = static_cast<uint32_t>(param->nAudioBitRate);
    // The file takes 16-bit samples only; anything else would be noise.
    if (param->nAudioBitsPerSample != 16) {
      RECORD_LOG("Failed to start screen recorder, %d-bit audio is not supported.\n", param->nAudioBitsPerSample);
      ok = false;
    }
  }
  if (param->bVideo) {
    if (param->nWidth <= 0 || param->nHeight <= 0 || param->nWidth > 0xffff || param->nHeight > 0xffff ||
        param->nVideoFrameRate <= 0 || param->nVideoFrameRate > 0xffff) {
      RECORD_LOG("Failed to start screen recorder, bad rectangle or frame rate.\n");
      ok = false;
    }
    encoder.bHasVideo = 1;
    encoder.wVideoWidth = static_cast<uint16_t>(param->nWidth);
    encoder.wVideoHeight = static_cast<uint16_t>(param->nHeight);
    encoder.wFrameRate = static_cast<uint16_t>(param->nVideoFrameRate);
    encoder.wBitCount = 32;
    encoder.dwCompression = 0;
    encoder.dwEncoder = 2;
    encoder.dwVideoBitRate = static_cast<uint32_t>(param->nVideoBitRate);
  }
  {
    WBASELIB::WAutoLock hold(&m_lock);
    m_param = *param;
    m_startTick = Now();
    m_started = true;
    m_pauseTick = 0;
    m_totalPause = 0;
    m_audioTime = 0;
    m_audioBytesPerSec = param->bAudio ? encoder.wfAudio.nAvgBytesPerSec : 0;
    m_pictureSize = param->bVideo ? static_cast<uint32_t>(param->nWidth) * static_cast<uint32_t>(param->nHeight) * 4 : 0;
    m_lastWriteFailed = false;
    // The statistics describe this recording only.
    m_pictureRate.Reset();
    m_audioRate.Reset();
    if (ok) {
      m_pRecord = std::make_unique<CMp4Record>();
      if (m_pRecord->SetOutputFileName(file_name) != 0) {
        RECORD_LOG("Failed to start screen recorder,SetOutputFileName failed.\n");
        ok = false;
      } else if (m_pRecord->OpenRaw(&encoder, this, reinterpret_cast<uintptr_t>(this)) != 0) {
        RECORD_LOG("Failed to start screen recorder,OpenRaw failed.\n");
        ok = false;
      }
    }
  }
  if (ok && param->bVideo) {
    const CaptureRect rect{param->nLeft, param->nTop, param->nWidth, param->nHeight};
    m_pCapture = m_startCapture(rect, param->nVideoFrameRate,
                                [this](const uint8_t* pixels, uint32_t length) { OnPicture(pixels, length); });
    if (!m_pCapture) {
      RECORD_LOG("Failed to start screen recorder.\n");
      ok = false;
    }
  }
  if (!ok) {
    StopRecord();
    return E_FAIL;
  }
  m_paused = false;
  RECORD_LOG(
      "Succeed to start screen recorder,video width = %d,height = %d,framerate = %d,bitrate = %d,encoder = "
      "%d,Audio Samplerate = %d,channels = %d,bits = %d,bytesrate = %d,bitrate = %d.\n",
      encoder.wVideoWidth, encoder.wVideoHeight, encoder.wFrameRate, encoder.dwVideoBitRate, encoder.dwEncoder,
      encoder.wfAudio.nSamplesPerSec, encoder.wfAudio.nChannels, encoder.wfAudio.wBitsPerSample,
      encoder.wfAudio.nAvgBytesPerSec, encoder.dwAudioBitRate);
  return 0;
}

void CScreenRecorder::OnPicture(const uint8_t* pixels, uint32_t length) {
  WBASELIB::WAutoLock hold(&m_lock);
  const uint64_t stamp = m_param.bAudio ? m_audioTime : ClockTimeLocked();
  if (!m_paused.load() && m_pRecord && length == m_pictureSize) {
    m_pRecord->WriteStreamSample(kStreamVideo, stamp, pixels, length);
  }
  // Every picture the capture delivers counts, written or not: the line
  // tells how fast the screen arrives.
  uint64_t pictures = 0;
  uint32_t elapsed = 0;
  if (m_pictureRate.Add(1, Now(), &pictures, &elapsed)) {
    RECORD_LOG("ScreenCapDataCallBack FrameRate: %d fps,TimeStamp = %llu.\n", static_cast<int>(pictures * 1000 / elapsed),
               static_cast<unsigned long long>(stamp));
  }
}

HRESULT CScreenRecorder::WriteAudioData(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return 0;
  WBASELIB::WAutoLock hold(&m_lock);
  if (!m_paused.load() && m_pRecord && m_param.bAudio && m_audioBytesPerSec != 0) {
    m_audioTime += static_cast<uint64_t>(length) * kUnitsPerSecond / m_audioBytesPerSec;
    m_pRecord->WriteStreamSample(kStreamAudio, m_audioTime, data, length);
  }
  // The bytes offered count, written or not: the line tells what the audio
  // thread delivers.
  uint64_t bytes = 0;
  uint32_t elapsed = 0;
  if (m_audioRate.Add(length, Now(), &bytes, &elapsed)) {
    RECORD_LOG("WriteAudioData br[%d kbps] ts[%llu].\n", static_cast<int>(bytes * 8 / elapsed),
               static_cast<unsigned long long>(m_audioTime));
  }
  return 0;
}

uint32_t CScreenRecorder::GetRecordSeconds() {
  WBASELIB::WAutoLock hold(&m_lock);
  const uint64_t units = m_param.bAudio ? m_audioTime : ClockTimeLocked();
  return static_cast<uint32_t>(units / kUnitsPerSecond);
}

HRESULT CScreenRecorder::PauseRecord(int8_t pause) {
  const bool want = pause != 0;
  if (want == m_paused.load()) return 0;
  uint32_t total = 0;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    const uint32_t now = Now();
    if (want) {
      m_pauseTick = now;
    } else {
      if (m_pauseTick != 0 && static_cast<int32_t>(now - m_pauseTick) > 0) m_totalPause += now - m_pauseTick;
      m_pauseTick = 0;
      if (m_pRecord) m_pRecord->SetPausedTime(m_totalPause);
    }
    m_paused = want;
    total = m_totalPause;
  }
  if (m_pCapture) want ? m_pCapture->Pause() : m_pCapture->Resume();
  RECORD_LOG("PauseRecord,Pause = %d,TotalPauseTime = %u.\n", want ? 1 : 0, total);
  return 0;
}

HRESULT CScreenRecorder::StopRecord() {
  m_paused = true;
  // The capture's thread may be waiting for the lock in OnPicture: it is
  // stopped (and joined) without holding it.
  m_pCapture.reset();
  WBASELIB::WAutoLock hold(&m_lock);
  if (m_pRecord) {
    // The clock stops with the recording.
    if (m_pauseTick == 0) m_pauseTick = Now();
    m_pRecord->Close();
    m_lastWriteFailed = m_pRecord->WriteFailed();
    if (m_lastWriteFailed) RECORD_LOG("ERR:screen recorder, the file could not be written completely.\n");
    m_pRecord.reset();
  }
  return 0;
}

bool CScreenRecorder::WriteFailed() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_lastWriteFailed || (m_pRecord && m_pRecord->WriteFailed());
}

}  // namespace wrecordfile

const ComponentTemplate g_ComponentTemplates_WAVRecord[] = {
    {"ScreenRecorder", &CLSID_ScreenRecorder, nullptr, &wrecordfile::CScreenRecorder::CreateInstance},
};
const uint32_t g_cComponentTemplates_WAVRecord =
    sizeof(g_ComponentTemplates_WAVRecord) / sizeof(g_ComponentTemplates_WAVRecord[0]);

extern "C" HRESULT WDllGetInfo_WAVRecord(uint32_t* version, uint32_t* second, uint32_t* third) {
  return FRAMEWORKSDK::FillModuleInfo(version, second, third);
}

extern "C" HRESULT WDllGetComponentObject_WAVRecord(const ComponentTemplate** table, uint32_t* count) {
  return FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_WAVRecord, g_cComponentTemplates_WAVRecord, table,
                                          count);
}

extern "C" HRESULT WDllCanUnloadNow_WAVRecord() {
  // The module's objects are its recorders. The framework asks before its
  // log center goes, so the logger never outlives the center it writes to.
  if (wrecordfile::CScreenRecorder::Alive() > 0) return S_FALSE;
  wrecordfile::DetachRecordLogger();
  return S_OK;
}

extern "C" HRESULT WDllCreateComponent_WAVRecord(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                 IComponentFactory* factory, void** out) {
  // A factory without a log center leaves the lines to a test's sink.
  if (factory != nullptr) wrecordfile::AttachRecordLogger(factory);
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_WAVRecord,
                               static_cast<int32_t>(g_cComponentTemplates_WAVRecord));
}

extern "C" HRESULT ZVDll_WAVRecord(ComponentDll* dll) {
  return FRAMEWORKSDK::FillComponentDll(dll, kComponentDllSize, WDllGetInfo_WAVRecord, WDllGetComponentObject_WAVRecord,
                                        WDllCanUnloadNow_WAVRecord, WDllCreateComponent_WAVRecord);
}
