// The screen recorder component ("ScreenRecorder" of the "WAVRecord"
// module): records a rectangle of the screen and the audio its owner writes
// into one MP4 file, with pause, resume and the elapsed seconds.
//
// Picture stamps follow the audio written so far when the recording has
// audio, else the recorder's clock minus the pauses; while paused nothing
// reaches the file, so a pause leaves no gap in it.
//
// Every 15 s or so the recorder logs the rate pictures arrive at and the
// bit rate of the audio written, timed by its clock.
//
// Threads: StartRecord, StartRecord2, PauseRecord and StopRecord from the
// owner's thread;
// WriteAudioData from the audio thread; GetRecordSeconds from any; pictures
// arrive on the capture's thread. The lock makes every write to the file
// exclusive with the close.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Client/public_zodivi/ZODivi/WRecord/mp4_record.h"
#include "Client/public_zodivi/ZODivi/WRecord/rate_window.h"
#include "Client/public_zodivi/ZODivi/WRecord/screen_capture.h"
#include "Client/public_zodivi/include/zodivi/iscreen_recorder.h"
#include "baselib/wlock.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"

namespace wrecordfile {

class CScreenRecorder : public IScreenRecorder, public IStreamCallback, public FRAMEWORKSDK::CFrameUnknown {
 public:
  using TickSource = std::function<uint32_t()>;  // milliseconds

  CScreenRecorder(IUnknown* outer, IComponentFactory* factory);
  ~CScreenRecorder() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT StartRecord(const ScreenRecordParam* param, const wchar_t* file_name) override;
  HRESULT PauseRecord(int8_t pause) override;
  HRESULT StopRecord() override;
  HRESULT WriteAudioData(const uint8_t* data, uint32_t length) override;
  uint32_t GetRecordSeconds() override;
  HRESULT StartRecord2(const ScreenRecordParam2* param, const wchar_t* file_name) override;

  HRESULT OnStreamCallback(uint32_t, uint16_t, const uint8_t*, uint32_t, uint64_t) override { return 0; }

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);

  // Seams for tests: the clock and how the screen capture starts. Set
  // before StartRecord2.
  void SetTickSource(TickSource ticks) { m_ticks = std::move(ticks); }
  void SetCaptureStarter(CaptureStarter starter) { m_startCapture = std::move(starter); }
  // Recorders alive in the process; the module may unload at 0.
  static int Alive() { return s_alive.load(); }

  // Whether the last recording's file stopped growing (a full disk).
  bool WriteFailed();

  // One picture from the capture (its thread).
  void OnPicture(const uint8_t* pixels, uint32_t length);

 private:
  uint32_t Now() const { return m_ticks(); }
  // 100 ns units recorded, without the pauses (the running one included).
  uint64_t ClockTimeLocked() const REQUIRES(m_lock);

  WBASELIB::WLock m_lock;
  ScreenRecordParam2 m_param GUARDED_BY(m_lock);
  std::unique_ptr<CMp4Record> m_pRecord GUARDED_BY(m_lock);
  std::unique_ptr<IScreenCapture> m_pCapture;  // owner's thread only
  uint64_t m_audioTime GUARDED_BY(m_lock) = 0;
  uint32_t m_audioBytesPerSec GUARDED_BY(m_lock) = 0;
  uint32_t m_startTick GUARDED_BY(m_lock) = 0;
  uint32_t m_pauseTick GUARDED_BY(m_lock) = 0;
  uint32_t m_totalPause GUARDED_BY(m_lock) = 0;
  uint32_t m_pictureSize GUARDED_BY(m_lock) = 0;
  bool m_lastWriteFailed GUARDED_BY(m_lock) = false;
  bool m_started GUARDED_BY(m_lock) = false;
  RateWindow m_pictureRate GUARDED_BY(m_lock);
  RateWindow m_audioRate GUARDED_BY(m_lock);
  std::atomic<bool> m_paused{false};
  bool m_bHoldsCenter = false;
  TickSource m_ticks;
  CaptureStarter m_startCapture;

  static std::atomic<int> s_alive;
};

}  // namespace wrecordfile

extern const ComponentTemplate g_ComponentTemplates_WAVRecord[];
extern const uint32_t g_cComponentTemplates_WAVRecord;
// The module's entry points. Creating a component registers the module's
// logger with the factory's log center; the unload check lets it go once no
// recorder is left.
extern "C" {
HRESULT ZVDll_WAVRecord(ComponentDll* dll);
HRESULT WDllGetInfo_WAVRecord(uint32_t* version, uint32_t* second, uint32_t* third);
HRESULT WDllGetComponentObject_WAVRecord(const ComponentTemplate** table, uint32_t* count);
HRESULT WDllCanUnloadNow_WAVRecord();
HRESULT WDllCreateComponent_WAVRecord(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                      IComponentFactory* factory, void** out);
}
