/*
 * Replaces the room's media, file, whiteboard and screen sharing components with fakes that tests
 * can observe and steer. The fakes write lines such as "Audio.StopPlay" to one shared log and take
 * selected answers from one shared settings record. Register adds the module entry to the
 * framework, which then creates the fakes by class id through the table; Unregister removes it. A
 * test calls Reset, adjusts the settings, runs the container and then reads the log or waits on
 * it. The log is locked because calls may come from several threads. The participant table and the
 * command writer keep their data in memory.
 */
#include "clientcommon/meetingcore/tests/container/fake_components.h"

#include <condition_variable>
#include <cwchar>

#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace fakes {

namespace {

// Guards the log and the energy counter; g_logged waits on it too.
std::mutex g_mutex;
std::condition_variable g_logged;  // told at every line and energy read
std::vector<std::string> g_log;
uint64_t g_energy_reads = 0;  // under g_mutex
Settings g_settings;
// Goes up in each fake's constructor and down in its destructor, so it shows objects that were
// never released.
std::atomic<int> g_alive{0};
LastVideo g_last_video;
std::atomic<uint32_t> g_next_source{100};

// The parameter is unsigned, so a negative number would print as a huge one: -1 becomes
// 18446744073709551615. Values logged with their sign go through std::to_string directly. A bool
// prints as 0 or 1.
std::string Num(uint64_t v) { return std::to_string(v); }

// Energy reads are counted and not logged, so polling adds no lines to the log that tests compare.
// Waiters are notified after the lock is released, so they don't wake up only to block on it.
void CountEnergyRead() {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    ++g_energy_reads;
  }
  g_logged.notify_all();
}

// Joins the framework's object base with one component interface and logs creation and release. A
// derived fake supplies its log name and interface id and then only needs the calls of its
// interface.
template <class I>
class FakeBase : public FRAMEWORKSDK::CFrameUnknown, public I {
 public:
  FakeBase(const char* name, IUnknown* outer, IComponentFactory* factory, const _GUID& iid)
      : CFrameUnknown(name, outer, factory), name_(name), iid_(iid) {
    ++g_alive;
    Rec("Created");
  }
  // Runs after the derived destructor, so whatever a fake gives back there happens before its
  // "Released" line. The name is still valid here, since members are destroyed after this body.
  ~FakeBase() override {
    --g_alive;
    Rec("Released");
  }
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    // Answers only for the interface given at construction; other ids go on to the framework base.
    if (iid == iid_) return GetComponentInterface(static_cast<I*>(this), out);
    return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
  }

 protected:
  // Logs the call and hands the result through, so a method can do both in one return. The line is
  // written even when the result is a failure.
  HRESULT Rec(const std::string& op, HRESULT result = 0) {
    Record(name_ + "." + op);
    return result;
  }
  std::string name_;
  _GUID iid_;
};

// Device lists, start results and energies come from the settings. Starting a device therefore can
// be made to fail while the attempt still shows in the log.
class FakeAudio : public FakeBase<IAudioDevice> {
 public:
  FakeAudio(IUnknown* o, IComponentFactory* f) : FakeBase("Audio", o, f, IID_IAudioDevice) {}
  uint32_t GetStmID() override { return 1; }
  int GetCapDevicesCount() override { return static_cast<int>(g_settings.cap_names.size()); }
  int GetPlayDevicesCount() override { return static_cast<int>(g_settings.play_names.size()); }
  HRESULT GetCapDeviceInfo(int i, wchar_t* name, int length) override { return Name(g_settings.cap_names, i, name, length); }
  HRESULT GetPlayDeviceInfo(int i, wchar_t* name, int length) override { return Name(g_settings.play_names, i, name, length); }
  HRESULT StartCapture(int i) override { return Rec("StartCapture " + Num(i), g_settings.start_capture); }
  HRESULT StopCapture() override { return Rec("StopCapture"); }
  HRESULT StartPlay(int i) override { return Rec("StartPlay " + Num(i), g_settings.start_play); }
  HRESULT StopPlay() override { return Rec("StopPlay"); }
  HRESULT StopAudioDevice() override { return Rec("StopAudioDevice"); }
  HRESULT SetAudioEngine(int v) override { return Rec("SetAudioEngine " + Num(v)); }
  HRESULT SetCapInputType(int v) override { return Rec("SetCapInputType " + Num(v)); }
  HRESULT SetCapVolume(int v) override { return Rec("SetCapVolume " + Num(v)); }
  HRESULT SetPlayVolume(int v) override { return Rec("SetPlayVolume " + Num(v)); }
  HRESULT SetCapMute(bool m) override { return Rec("SetCapMute " + Num(m)); }
  HRESULT SetPlayMute(bool m) override { return Rec("SetPlayMute " + Num(m)); }
  // The size tells how to read the value: one byte for size 1, otherwise an int, so the caller
  // must then supply at least an int. A one-byte value 1 for id 3 is logged as "Audio.SetParam
  // 3=1/1".
  HRESULT SetParam(int id, const void* value, int size) override {
    int v = size == 1 ? *static_cast<const uint8_t*>(value) : *static_cast<const int*>(value);
    return Rec("SetParam " + Num(id) + "=" + std::to_string(v) + "/" + Num(size));
  }
  HRESULT GetCapEnergy(int* e, int*, int*) override {
    *e = g_settings.cap_energy;
    CountEnergyRead();
    return 0;
  }
  HRESULT GetSourceEnergy(uint32_t s, int* e, int*, int*) override {
    // A source without an entry in the settings counts as silent and reports 0, not an error.
    const auto it = g_settings.source_energy.find(s);
    *e = it != g_settings.source_energy.end() ? it->second : 0;
    CountEnergyRead();
    return 0;
  }
  uint32_t AddSource(int type, int format) override {
    // The atomic increment gives each caller its own id. The first source after Reset gets 100,
    // the next 101, and the log line shows the id after the arrow.
    const uint32_t id = g_next_source++;
    Rec("AddSource " + Num(type) + "," + Num(format) + "->" + Num(id));
    return id;
  }
  HRESULT RemoveSource(uint32_t s) override { return Rec("RemoveSource " + Num(s)); }

 private:
  // An index outside the list fails and leaves the buffer untouched. Longer names are cut: with a
  // length of 4, "Microphone" becomes "Mic" and a terminator. The length must be at least 1.
  static HRESULT Name(const std::vector<std::wstring>& names, int i, wchar_t* out, int length) {
    if (i < 0 || i >= static_cast<int>(names.size())) return static_cast<HRESULT>(0x80004005u);
    std::wcsncpy(out, names[i].c_str(), length - 1);
    // Needed because wcsncpy writes no terminator when the name fills the space it was given.
    out[length - 1] = L'\0';
    return 0;
  }
};

// One object offers two interfaces, the capture device and the render manager, so a caller can
// query the second from the first.
class FakeCamera : public FakeBase<IVideoDevice>, public IVideoRenderManager {
 public:
  FakeCamera(IUnknown* o, IComponentFactory* f) : FakeBase("Camera", o, f, IID_IVideoDevice) {}
  // Repeated from the base because the second interface brings its own set of IUnknown methods,
  // which the overrides in FakeBase don't cover.
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    // Handled before the base, which knows only the device interface. The cast picks the right one
    // of the two interface parts within the object.
    if (iid == IID_IVideoRenderManager) return GetComponentInterface(static_cast<IVideoRenderManager*>(this), out);
    return FakeBase::NonDelegatingQueryInterface(iid, out);
  }
  uint32_t GetStmID() override { return 2; }
  int GetCapDevicesCount() override { return static_cast<int>(g_settings.camera_ids.size()); }
  int GetCapDeviceInfo(VideoCapDeviceInfo* infos, int max) override {
    int n = 0;
    // Stops at the caller's limit or the end of the list, whichever comes first, and returns the
    // number filled. Names are read by the same index, so a test must give as many camera names as
    // ids.
    for (; n < max && n < static_cast<int>(g_settings.camera_ids.size()); ++n) {
      // Zeroed first, because the copy below writes no terminator when a name has 255 characters
      // or more.
      infos[n] = VideoCapDeviceInfo{};
      infos[n].dwDeviceID = g_settings.camera_ids[n];
      std::wcsncpy(infos[n].szDisplayName, g_settings.camera_names[n].c_str(), 255);
    }
    return n;
  }
  HRESULT NotifyCapDeviceChange() override { return Rec("NotifyCapDeviceChange"); }
  // Stores the parameters before the configured result is returned, so GetParam gives them back
  // even after a simulated failure.
  HRESULT SetParam(Video_Param* p) override {
    Keep(*p);
    param_ = *p;
    return Rec("SetParam " + Num(p->CapParam.nCapDevIndex), g_settings.video_set_param);
  }
  HRESULT GetParam(Video_Param* p) override {
    *p = param_;
    return 0;
  }
  // Records the values for last_video but leaves param_ alone, so GetParam keeps answering with
  // what SetParam last stored.
  HRESULT StartCapture(Video_Param* p) override {
    Keep(*p);
    return Rec("StartCapture " + Num(p->CapParam.nCapDevIndex), g_settings.video_start);
  }
  HRESULT StopCapture() override { return Rec("StopCapture"); }
  HRESULT Enable(bool on) override { return Rec("Enable " + Num(on)); }

 private:
  // Keeps the capture and encoder values that tests look at. The list is positional and must
  // follow the order of the fields in LastVideo.
  static void Keep(const Video_Param& p) {
    g_last_video = {p.CapParam.nWidth,          p.CapParam.nHeight,     p.CapParam.nFrameRate,
                    p.EncParam.nFrameRate,      p.EncParam.nKeyFrameInterval, p.EncParam.nBitRate,
                    p.EncParam.nEncoderMode};
  }
  Video_Param param_{};
};

// Logs only its creation and release, as it adds no calls of its own.
class FakeRender : public FakeBase<IVideoRenderManager> {
 public:
  FakeRender(IUnknown* o, IComponentFactory* f) : FakeBase("Render", o, f, IID_IVideoRenderManager) {}
};

// Logs the calls that tests compare. The variants that just return 0 leave no trace, so a change
// to one of them in the container would show up as a missing line.
class FakeAVMP : public FakeBase<IMultiAVMP> {
 public:
  FakeAVMP(IUnknown* o, IComponentFactory* f) : FakeBase("AVMP", o, f, IID_IMultiAVMP) {}
  // Writes which parts were handed over, with a dash for a null one: "AVMP.Initialize
  // audio,-,sessions" means the render part was missing.
  HRESULT Initialize(IUnknown* a, IUnknown* r, IUnknown* s) override {
    return Rec(std::string("Initialize ") + (a ? "audio" : "-") + "," + (r ? "render" : "-") + "," +
                   (s ? "sessions" : "-"),
               g_settings.avmp_init);
  }
  HRESULT Initialize2(IUnknown*, IUnknown*, IUnknown*, IConfigCenter*) override { return 0; }
  HRESULT Initialize3(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IConfigCenter*) override { return 0; }
  HRESULT Login(const _GUID&, uint32_t user, uint32_t check, uint16_t app, const char* link, WBASE_NOTIFY*) override {
    return Rec("Login " + Num(user) + "," + Num(check) + "," + Num(app) + "," + link, g_settings.avmp_login);
  }
  HRESULT Login2(const _GUID&, uint32_t, uint32_t, uint16_t, const char*, WBASE_NOTIFY*, int8_t) override { return 0; }
  HRESULT Logout() override { return Rec("Logout"); }
  HRESULT AddSource(uint8_t type, uint8_t id, IUnknown*) override { return Rec("AddSource " + Num(type) + "," + Num(id)); }
  HRESULT AddSource2(uint8_t, uint8_t, IUnknown*, CHANNELTYPE) override { return 0; }
  HRESULT RemoveSource(uint8_t type, uint8_t id) override { return Rec("RemoveSource " + Num(type) + "," + Num(id)); }
  HRESULT RemoveAllSource() override { return Rec("RemoveAllSource"); }
  HRESULT EnableWinSizeAdaptive(uint8_t type, uint8_t id, int8_t on) override {
    return Rec("EnableWinSizeAdaptive " + Num(type) + "," + Num(id) + "," + Num(on));
  }
  // Puts the limits in one readable text, for example "AVMP.SetVideoSourceMaxParam 0
  // 1280x720@15/512". The pointer is followed unchecked and must not be null.
  HRESULT SetVideoSourceMaxParam(uint8_t id, const VideoMaxParam* p) override {
    return Rec("SetVideoSourceMaxParam " + Num(id) + " " + Num(p->dwWidth) + "x" + Num(p->dwHeight) + "@" +
               Num(p->dwFrameRate) + "/" + Num(p->dwBitRate));
  }
  HRESULT EnableSend(uint8_t, uint8_t, int8_t) override { return 0; }
  HRESULT StartRecvMedia(uint32_t user, uint8_t type, uint8_t id, uint32_t render) override {
    return Rec("StartRecvMedia " + Num(user) + "," + Num(type) + "," + Num(id) + "," + Num(render));
  }
  HRESULT StartRecvMedia2(uint32_t, uint8_t, uint8_t, uint32_t, CHANNELTYPE) override { return 0; }
  HRESULT StopRecvMedia(uint32_t user, uint8_t type, uint8_t id) override {
    return Rec("StopRecvMedia " + Num(user) + "," + Num(type) + "," + Num(id));
  }
  HRESULT PauseRecvMedia(uint32_t, uint8_t, uint8_t, int8_t) override { return 0; }
  HRESULT SetDataSink(uint32_t, uint64_t, uint8_t, uint8_t, IMediaDataSink*) override { return 0; }
  HRESULT GetMixerUserID(uint32_t& user) override {
    user = g_settings.mixer_user;
    return 0;
  }
  // Clears the whole state first, so the fields other than the three configured losses read as 0.
  HRESULT GetQosState(MULTIAV_QOSSTATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = MULTIAV_QOSSTATE{};
    state->dwUpMaxLoss = settings().up_max_loss;
    state->dwDownMinLoss = settings().down_min_loss;
    state->dwDownMaxLoss = settings().down_max_loss;
    return 0;
  }
  HRESULT EnableReuseUdpPort(int8_t on) override { return Rec("EnableReuseUdpPort " + Num(on)); }
  HRESULT WriteMediaSample(uint32_t, uint8_t, uint8_t, const uint8_t*, uint32_t) override { return 0; }
  HRESULT SimulationLogin(uint32_t, uint8_t, uint8_t) override { return 0; }
};

class FakeFiles : public FakeBase<IFileManager> {
 public:
  FakeFiles(IUnknown* o, IComponentFactory* f) : FakeBase("Files", o, f, IID_IFileManager) {}
  // The test folder has a different path in each run, so a path with the expected ending is logged
  // by that ending alone. Any other path is logged in full, which makes a mismatch visible.
  HRESULT Initialize(ISessionManager2*, const char* temp, const char*) override {
    return Rec(std::string("Initialize ") + (std::string(temp).ends_with("/~zvf.tmp/") ? "~zvf.tmp/" : temp));
  }
  // Logs the wide user name only by its length, so "Alpha" appears as 5. The link, node and name
  // must not be null.
  HRESULT Login(uint16_t app, const char* link, const char* node, uint32_t user, uint32_t room, int32_t type,
                const char*, const wchar_t* name, const char*, const char*, IFileListNotify*) override {
    return Rec("Login " + Num(app) + "," + link + "," + node + "," + Num(user) + "," + Num(room) + "," +
               std::to_string(type) + "," + std::to_string(std::wcslen(name)));
  }
  HRESULT Logout() override { return Rec("Logout"); }
};

class FakeBoard : public FakeBase<IWMultiWhiteBoard> {
 public:
  FakeBoard(IUnknown* o, IComponentFactory* f) : FakeBase("Board", o, f, IID_IWMultiWhiteBoard) {}
  // Shortens the path in the same way as the file manager fake, so expected lines don't depend on
  // the temporary folder.
  HRESULT SetWBFolder(const char* path) override {
    return Rec(std::string("SetWBFolder ") + (std::string(path).ends_with("/~zvwb.tmp/") ? "~zvwb.tmp/" : path));
  }
  // The word "files" or a dash shows whether the file manager already existed when the board was
  // set up.
  HRESULT Initialize(ISessionManager2*, IFileManager* files) override {
    return Rec(std::string("Initialize ") + (files ? "files" : "-"));
  }
  HRESULT Create(int32_t type, const _GUID*, uint32_t user, uint32_t, uint16_t, const char*, const char*,
                 IMultiWhiteBoardNotify*) override {
    return Rec("Create " + std::to_string(type) + "," + Num(user));
  }
  HRESULT Destroy() override { return Rec("Destroy"); }
  HRESULT SetAccessMode(uint16_t mask) override { return Rec("SetAccessMode " + Num(mask)); }
  HRESULT SetDefaultConvertDocOutType(int32_t t) override { return Rec("SetDefaultConvertDocOutType " + std::to_string(t)); }
};

class FakeHelper : public FakeBase<IMultiWBGraphicsHelper> {
 public:
  FakeHelper(IUnknown* o, IComponentFactory* f) : FakeBase("Helper", o, f, IID_IMultiWBGraphicsHelper) {}
  HRESULT Initialize(IWMultiWhiteBoard*) override { return Rec("Initialize"); }
};

class FakeConvert : public FakeBase<IRemoteFileConvert> {
 public:
  FakeConvert(IUnknown* o, IComponentFactory* f) : FakeBase("Convert", o, f, IID_IRemoteFileConvert) {}
  HRESULT Initialize(IFileManager*) override { return Rec("Initialize"); }
  HRESULT Create(IRemoteFileConvertNotify*) override { return Rec("Create"); }
};

// Logs only the name of each call. GetConfig and GetAudioVolume report success without writing to
// their output, so callers see whatever they put there before.
class FakeHost : public FakeBase<IVncHostMP> {
 public:
  FakeHost(IUnknown* o, IComponentFactory* f) : FakeBase("Host", o, f, IID_IVncHostMP) {}
  HRESULT Initialize(ISessionManager2*, WBASE_NOTIFY*, IMultiAVMP*, IAudioDevice*) override { return Rec("Initialize"); }
  HRESULT StartHost(const _GUID*, uint32_t, uint32_t, uint16_t, const char*, const VNCHostConfig*) override {
    return Rec("StartHost");
  }
  HRESULT StopHost() override { return Rec("StopHost"); }
  HRESULT StartHostZosp(const VNCHostConfig*) override { return Rec("StartHostZosp"); }
  HRESULT SetConfig(const VNCHostConfig*) override { return Rec("SetConfig"); }
  HRESULT GetConfig(VNCHostConfig*) override { return Rec("GetConfig"); }
  HRESULT SetAudioVolume(int32_t) override { return Rec("SetAudioVolume"); }
  HRESULT GetAudioVolume(int32_t*) override { return Rec("GetAudioVolume"); }
  HRESULT WriteRawH264(const uint8_t*, uint32_t) override { return Rec("WriteRawH264"); }
  HRESULT WriteRawPcm(const uint8_t*, uint32_t) override { return Rec("WriteRawPcm"); }
};

// Keeps the last configuration for GetConfig and, unlike the other fakes, holds a reference to the
// session manager it is given.
class FakeView : public FakeBase<IVncViewMP> {
 public:
  FakeView(IUnknown* o, IComponentFactory* f) : FakeBase("View", o, f, IID_IVncViewMP) {}
  // Gives back the one reference taken in Initialize.
  ~FakeView() override {
    if (sessions_ != nullptr) sessions_->Release();
  }
  // Holds the session manager as the real viewer does.
  HRESULT Initialize(ISessionManager2* sessions, WBASE_NOTIFY*) override {
    // Only the first session manager is kept, so repeated calls to Initialize still leave a single
    // reference for the destructor to release.
    if (sessions != nullptr && sessions_ == nullptr) {
      sessions_ = sessions;
      sessions_->AddRef();
    }
    return Rec("Initialize");
  }
  HRESULT StartView(const _GUID*, uint32_t, uint32_t viewed, uint32_t, uint16_t, const char*,
                    const VNCViewConfig_S* c) override {
    config_ = *c;
    return Rec("StartView " + Num(viewed));
  }
  HRESULT GetConfig(VNCViewConfig_S* c) override {
    *c = config_;
    return 0;
  }
  HRESULT SetConfig(const VNCViewConfig_S* c) override {
    config_ = *c;
    // Logs just the width of the view: left 10 and right 650 give "View.SetConfig 640".
    return Rec("SetConfig " + std::to_string(c->nRight - c->nLeft));
  }
  // The real viewer's stop still takes and gives back session events and
  // closes its session: it records whether the session layer is still
  // running then (a session can be made only while it runs).
  HRESULT StopView() override {
    if (sessions_ == nullptr) return Rec("StopView");
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = [](uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; };
    // Serves as a probe: an id of 0 means that the session layer no longer makes sessions. No
    // connection has to succeed for this, and a session that was made is closed at once. The order
    // in which the container shuts down thus shows in the log.
    const uint16_t id = sessions_->CreateSession("TCP:127.0.0.1:1;", 0, 0, &notify);
    if (id != 0) sessions_->CloseSession(id);
    return Rec(id != 0 ? "StopView sessions running" : "StopView sessions stopped");
  }

 private:
  ISessionManager2* sessions_ = nullptr;
  VNCViewConfig_S config_{};
};

// Gives each fake a creation function with the signature the table asks for. The constructors have
// no failure path, so the result is always 0; simulated failures are decided earlier, in
// WDllCreateComponent_FakeRoom.
template <class T>
FRAMEWORKSDK::INonDelegatingUnknown* Make(IUnknown* outer, IComponentFactory* factory, int32_t* result) {
  *result = 0;
  return new T(outer, factory);
}

// The names match the log prefixes of the fakes and are also the keys for fail_create, so a failed
// "Audio" is logged as "Audio.CreateFailed". A new fake needs a row here to be created by its
// class id.
const ComponentTemplate kTable[] = {
    {"Audio", &CLSID_AudioDevice, nullptr, &Make<FakeAudio>},
    {"Camera", &CLSID_VideoDevice, nullptr, &Make<FakeCamera>},
    {"Render", &CLSID_VideoRenderManager, nullptr, &Make<FakeRender>},
    {"AVMP", &CLSID_MultiAVMP, nullptr, &Make<FakeAVMP>},
    {"Files", &CLSID_FileManager2, nullptr, &Make<FakeFiles>},
    {"Board", &CLSID_WMultiWhiteBoard, nullptr, &Make<FakeBoard>},
    {"Helper", &CLSID_MultiWBGraphicsHelper, nullptr, &Make<FakeHelper>},
    {"Convert", &CLSID_RemoteFileConvert, nullptr, &Make<FakeConvert>},
    {"Host", &CLSID_VncHostMP, nullptr, &Make<FakeHost>},
    {"View", &CLSID_VncViewMP, nullptr, &Make<FakeView>},
};

}  // namespace

// Hands out the live record, so a change applies from the next call of a fake that is already
// running.
Settings& settings() { return g_settings; }

// Restores the settings, the log, the last video values and the source ids. The count of living
// objects and the count of energy reads carry on across tests.
void Reset() {
  g_settings = Settings{};
  ClearLog();
  g_last_video = LastVideo{};
  g_next_source = 100;
}

// Notifies after the lock is released, so a waiter can take the mutex at once and scan the new
// line.
void Record(const std::string& line) {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_log.push_back(line);
  }
  g_logged.notify_all();
}

// Lines already in the log count as well, so a line written before the wait isn't missed. To wait
// for a new occurrence, clear the log first. Returns false when the limit passes without a match.
bool WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(g_mutex);
  return g_logged.wait_for(hold, limit, [&] {
    for (const std::string& line : g_log)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

uint64_t EnergyReads() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_energy_reads;
}

// The count is a running total that Reset doesn't set back. To wait for three more reads, take
// EnergyReads() first and pass that value plus 3.
bool WaitForEnergyReads(uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(g_mutex);
  return g_logged.wait_for(hold, limit, [&] { return g_energy_reads >= count; });
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// logging.
std::vector<std::string> Log() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_log;
}

// Compares only the beginning of a line: "Host.StartHost" also finds "Host.StartHostZosp". The
// order of the calls is kept.
std::vector<std::string> LogOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Log())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

void ClearLog() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_log.clear();
}

int Alive() { return g_alive.load(); }
LastVideo& last_video() { return g_last_video; }

}  // namespace fakes

const ComponentTemplate* g_ComponentTemplates_FakeRoom = fakes::kTable;
// Computed from the table itself, so it stays right when a row is added.
const uint32_t g_cComponentTemplates_FakeRoom = sizeof(fakes::kTable) / sizeof(fakes::kTable[0]);

ZV_DEFINE_COMPONENT_MODULE(FakeRoom)

extern "C" HRESULT WDllCreateComponent_FakeRoom(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                               IComponentFactory* factory, void** out) {
  // Looks for a simulated failure before the real creation. A component listed in fail_create is
  // logged and refused without being constructed, so no "Created" line appears and out isn't
  // written. Class ids without a match fall through to the framework's helper below.
  for (const ComponentTemplate& entry : fakes::kTable) {
    if (!(*entry.clsid == clsid)) continue;
    if (fakes::settings().fail_create.count(entry.name) != 0) {
      fakes::Record(std::string(entry.name) + ".CreateFailed");
      return static_cast<HRESULT>(0x80004005u);
    }
  }
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, fakes::kTable,
                               static_cast<int32_t>(g_cComponentTemplates_FakeRoom));
}

namespace fakes {

// Both calls use the same module entry, so each Register needs its Unregister; the fixture pairs
// them in Start and TearDown.
void Register() { FWAddComponentEntry(ZVDll_FakeRoom); }
void Unregister() { FWRemoveComponentEntry(ZVDll_FakeRoom); }

// An unknown user returns false and leaves the caller's channel as it was.
bool Users::GetAudioChannel(uint32_t user, MeetingAudioChannel* channel) {
  auto it = users.find(user);
  if (it == users.end()) return false;
  *channel = it->second.audio;
  return true;
}

// Changes existing users only and never adds one, so a write for somebody who isn't in the table
// is reported as false.
bool Users::SetAudioChannel(uint32_t user, const MeetingAudioChannel& channel) {
  auto it = users.find(user);
  if (it == users.end()) return false;
  it->second.audio = channel;
  return true;
}

// Fails in the same way for an unknown user and for a known user without that channel.
bool Users::GetVideoChannel(uint32_t user, uint8_t id, MeetingVideoChannel* channel) {
  auto it = users.find(user);
  if (it == users.end()) return false;
  auto ch = it->second.video.find(id);
  if (ch == it->second.video.end()) return false;
  *channel = ch->second;
  return true;
}

// Erasing first lets a channel change its id: replacing 0 with a channel whose bID is 2 removes
// entry 0 and writes entry 2, over any channel already there. A missing old id is no error; only
// an unknown user is.
bool Users::ReplaceVideoChannel(uint32_t user, uint8_t old_id, const MeetingVideoChannel& channel) {
  auto it = users.find(user);
  if (it == users.end()) return false;
  it->second.video.erase(old_id);
  it->second.video[channel.bID] = channel;
  return true;
}

// Keeps the line twice: bare in sent, for tests of the commands alone, and prefixed with "Writer."
// in the shared log, where its order among the component calls can be seen.
int RoomWriter::Add(const std::string& line) {
  sent.push_back(line);
  Record("Writer." + line);
  return 0;
}

// Includes the writer's current session, so a test can tell over which session the logout would
// go. With session 5 the line reads "6505 Logout s5 7,5,N1" for user 7, room 5 and node N1.
int RoomWriter::WriteLogoutReq(uint32_t user, uint32_t room, const char* node) {
  return Add("6505 Logout s" + std::to_string(session) + " " + Num(user) + "," + Num(room) + "," + node);
}
// The device index and the operation are printed with their sign, so an index of -1 appears as
// "dev-1".
int RoomWriter::WriteUserAudioInfo(uint32_t user, const MeetingAudioChannel& c) {
  return Add("6508 AudioInfo " + Num(user) + " has" + Num(c.bHasAudio) + " dev" + std::to_string(c.nCapDevIndex) +
             " op" + std::to_string(c.nOperation));
}
int RoomWriter::WriteUserVideoInfo(uint32_t user, const MeetingVideoChannel& c) {
  return Add("6508 VideoInfo " + Num(user) + " id" + Num(c.bID) + " op" + std::to_string(c.nOperation) + " " +
             c.strName);
}
// Carries only the id and the new state, whereas WriteUserVideoInfo logs the operation and the
// channel name.
int RoomWriter::WriteUserVideoState(uint32_t user, uint8_t id, uint8_t state) {
  return Add("6509 VideoState " + Num(user) + " id" + Num(id) + " state" + Num(state));
}
int RoomWriter::WriteUserMediaShare(uint32_t user, uint8_t a, uint8_t v, uint8_t state) {
  return Add("6509 MediaShare " + Num(user) + " " + Num(a) + "," + Num(v) + "," + Num(state));
}

}  // namespace fakes
