/*
 * Adapts the meeting data container to the narrow host interfaces that the recorder, the update
 * check and the file-list fan-out ask for, and ties those services to it. The hosts borrow the
 * container and ask it again for the engine, factory or configuration on each call, so a component
 * created or released later is noticed without handing out a new host. The constructor gives the
 * update check and the fan-out their hosts; the recorder gets its own only in InitRecorder.
 */
#include "clientcommon/meetingcore/container/meeting_services.h"

#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/screen_info.h"

// The media transport's data sink, as the recorder registers itself.
class MeetingServices::RecorderHost : public IConfRecorderHost, public IRecordMediaTransport {
 public:
  // `local` points at the owning MeetingServices' m_dwLocalUserID, which is declared before this
  // host and therefore outlives it.
  RecorderHost(CConfDataContainer* data, const std::atomic<uint32_t>* local) : m_pData(data), m_pLocal(local) {}
  bool ReadRecordParam(RecordParam& param) override {
    return m_pData->GetConfConfig() != nullptr && m_pData->GetConfConfig()->ReadRecordParam(param) >= 0;
  }
  IAudioDevice* GetAudioDevice() override { return m_pData->GetAudioDevice(); }
  // This object stands in for the transport and forwards SetDataSink; null means there is no media
  // component at the moment.
  IRecordMediaTransport* GetMediaTransport() override { return m_pData->GetMultiAVMP() ? this : nullptr; }
  uint32_t GetLocalUserID() override { return m_pLocal->load(); }
  HRESULT CreateScreenRecorder(IScreenRecorder** out) override {
    return Create(CLSID_ScreenRecorder, IID_IScreenRecorder, reinterpret_cast<void**>(out));
  }
  HRESULT CreateAudioGroup(IAudioGroup** out) override {
    return Create(CLSID_AudioGroup, IID_IAudioGroup, reinterpret_cast<void**>(out));
  }
  void GetScreenSize(int* width, int* height) override {
    const platform::ScreenSize size = platform::MainScreenSize();
    *width = size.width;
    *height = size.height;
  }
  int SetDataSink(uint32_t user_id, uint64_t user_value, uint8_t media_type, uint8_t media_id,
                  IMediaDataSink* sink) override {
    // Fetched again because the component may have gone since GetMediaTransport answered; the sink
    // is then refused with -1.
    IMultiAVMP* avmp = m_pData->GetMultiAVMP();
    return avmp ? avmp->SetDataSink(user_id, user_value, media_type, media_id, sink) : -1;
  }

 private:
  // Clears `out` first, so the caller finds null when there is no factory and the call ends in
  // E_FAIL (0x80004005).
  HRESULT Create(const _GUID& clsid, const _GUID& iid, void** out) {
    *out = nullptr;
    IComponentFactory* factory = m_pData->GetComponentFactory();
    if (factory == nullptr) return static_cast<HRESULT>(0x80004005u);
    return factory->CreateComponent(clsid, iid, nullptr, out);
  }
  CConfDataContainer* m_pData;
  const std::atomic<uint32_t>* m_pLocal;
};

class MeetingServices::UpdateHost : public IClientUpdateHost {
 public:
  explicit UpdateHost(CConfDataContainer* data) : m_pData(data) {}
  IWNetwork* GetNetwork() override { return m_pData->GetNetwork(); }
  ISessionManager2* GetSessionManager() override { return m_pData->GetSessionManager(); }
  LoginLinkMaker CaptureLoginLinkMaker(const LoginParam& login, const NetworkParam& network) override {
    // The link is built on the check thread from copies taken now.
    CConfDataContainer::LoginLinkInputs inputs = m_pData->CaptureLoginLinkInputs();
    // The caller's login and network replace whatever the container captured for these two.
    inputs.login = login;
    inputs.network = network;
    // Mutable because the finished link is read back out of the lambda's own `inputs`. An empty
    // link counts as failure even when MakeLoginDomainFrom succeeds.
    return [inputs](std::string& link) mutable {
      if (!CConfDataContainer::MakeLoginDomainFrom(inputs, nullptr)) return false;
      link = inputs.login.strLoginAddrLink;
      return !link.empty();
    };
  }
  bool ReadClientConfig(ClientConfig& config) override {
    return m_pData->GetConfConfig() != nullptr && m_pData->GetConfConfig()->ReadClientConfig(config) >= 0;
  }

 private:
  CConfDataContainer* m_pData;
};

class MeetingServices::FileStore : public IRoomFileStore {
 public:
  explicit FileStore(CConfDataContainer* data) : m_pData(data) {}
  void AddRoomFile(const WFILELISTITEM* item) override { m_pData->AddRoomFile(item); }
  void DelRoomFile(const _GUID* id) override { m_pData->DelRoomFile(id); }
  void RenameRoomFile(const _GUID& id, const wchar_t* name) override { m_pData->RenameRoomFile(id, name); }
  void MoveFile(const _GUID& id, const _GUID& parent) override { m_pData->MoveFile(id, parent); }

 private:
  CConfDataContainer* m_pData;
};

// Members are built in the header's order, not this list's, so a host must stay declared above the
// service that takes its pointer. The hosts merely store `data` here.
MeetingServices::MeetingServices(CConfDataContainer* data, MsgMgr* bus)
    : m_pRecorderHost(std::make_unique<RecorderHost>(data, &m_dwLocalUserID)),
      m_pUpdateHost(std::make_unique<UpdateHost>(data)),
      m_pFileStore(std::make_unique<FileStore>(data)),
      m_pFileNotify(std::make_unique<FileNotifyDispatcher>(m_pFileStore.get(), bus)),
      m_pUpdate(std::make_unique<ClientUpdate>(m_pUpdateHost.get(), bus)) {}

// Both services are shut down while every host is still alive. Members then go in reverse order of
// declaration, hosts after the services that use them.
MeetingServices::~MeetingServices() {
  m_pUpdate->Stop();
  m_Recorder.Release();
}

bool MeetingServices::InitRecorder() { return m_Recorder.Init(m_pRecorderHost.get()); }
