/*
 * Implements the start-up, room and shutdown paths of a process-wide container that drives a
 * COM-style component framework. PreInit loads configuration, Init brings up the framework and its
 * session manager, and the room methods then build on each other: audio and video come before the
 * media transport, the file manager before the whiteboard and document conversion. These steps
 * share raw interface pointers, where null means absent, and a new component takes its slot
 * through ReleaseMember. ExitRoom sends the logouts while the sessions are still open and then
 * tears the components down. Release runs ExitRoom first and dismantles the framework afterwards.
 */
#include "clientcommon/meetingcore/container/conf_data_container.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "baselib/wnet_helpers.h"
#include "clientcommon/meetingcore/actions/entrance_config_action.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/config/video_param_util.h"
#include "clientcommon/meetingcore/container/text_bounds.h"
#include "clientcommon/meetingcore/release/pointer_release_util.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

constexpr size_t kWidePathChars = 256;

// Clears the member before calling Release, so code that runs during the release and looks at the
// member finds null, not a dying object. A null member is a no-op, which lets callers use this on
// slots that were never filled.
template <class T>
void ReleaseMember(T*& member) {
  if (T* p = member) {
    member = nullptr;
    p->Release();
  }
}

// Takes over the one reference the caller held. QueryInterface adds a second, so there are two
// releases: a count of 1 goes to 2, back to 1 after the viewer's release and to 0 after the
// object's. If the query fails, the object is still released, just without StopView.
void StopAndReleaseViewer(IUnknown* object) {
  IVncViewMP* viewer = nullptr;
  if (object->QueryInterface(IID_IVncViewMP, reinterpret_cast<void**>(&viewer)) >= 0 && viewer != nullptr) {
    viewer->StopView();
    viewer->Release();
  }
  object->Release();
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

CConfDataContainer* CConfDataContainer::getInstance() {
  // Built on the first call, with thread-safe initialisation guaranteed by the language, and
  // destroyed at process exit, where the destructor runs Release if nobody did before.
  static CConfDataContainer instance;
  return &instance;
}

// Both AV accessors return members of the singleton container, not objects of their own, so the
// first call to either one constructs the whole container.
CAvDataContainer* CAvDataContainer::GetInstance() { return &CConfDataContainer::getInstance()->AvData(); }
CAvDeviceManager* CAvDeviceManager::GetInstance() { return &CConfDataContainer::getInstance()->AvManager(); }

// m_AvManager receives the address of m_AvData, which works because the class declares m_AvData
// first and members are built in declaration order. The state controller is made in the body,
// after the event processors whose pointer it is given.
CConfDataContainer::CConfDataContainer(MsgMgr* bus)
    : m_pBus(bus),
      m_pConfig(std::make_unique<CConfConfig>()),
      m_pAudioEnergy(std::make_unique<AudioEnergy>()),
      m_AvData(this),
      m_AvManager(&m_AvData, this) {
  m_pEventProcessors = std::make_unique<EventProcessorMgr>(this);
  m_pStateController = std::make_unique<ConfStateController>(bus, nullptr, m_pEventProcessors.get());
}

CConfDataContainer::~CConfDataContainer() {
  Release();
  // The controller was given a plain pointer to the event processors, so it goes while they still
  // exist.
  m_pStateController.reset();
}

// Must run before Init, because InitData fills the login and network caches from the configuration
// loaded here. Only a null path or an unreadable client configuration makes it fail; the results
// of loading the user configuration and the device priority list are not looked at.
bool CConfDataContainer::PreInit(const char* product_file, const char* data_folder) {
  if (product_file == nullptr || data_folder == nullptr) return false;
  m_pConfig->SetConfigInfo(product_file, data_folder);
  if (!m_pConfig->LoadClientConfig()) return false;
  m_pConfig->LoadUserConfig();
  const std::string list = std::string(data_folder) + "/DevPriorlist.xml";
  m_pPriorityDevice = std::make_unique<PriorityDevice>();
  m_pPriorityDevice->LoadFromFile(list.c_str());
  return true;
}

bool CConfDataContainer::Init(const char* search_path, const char* log_folder) {
  // A null path is treated as an empty one, since std::string must not be built from a null
  // pointer.
  const std::wstring search = meetingcore::Utf8ToWide(search_path ? search_path : "", kWidePathChars);
  const std::wstring logs = meetingcore::Utf8ToWide(log_folder ? log_folder : "", kWidePathChars);
  IComponentFactory* factory = nullptr;
  if (FWInitFrameWorkFromPath(FALSE, search.c_str(), logs.c_str(), &factory) < 0 || factory == nullptr) return false;
  m_Framework.m_pFactory = factory;
  // Set as soon as the framework is up, before the steps below can fail. Release does nothing
  // without this flag, so after a false return from one of those steps it can still take down what
  // was started.
  m_Framework.m_bFrameworkStarted = true;
  // An existing process-wide logger is kept and not owned. Only a logger created here is also
  // stored in m_pOwnDesktopLog, which tells Release that it has to give it back. Failing to get
  // one does not stop Init.
  if (g_pDesktopLog == nullptr) {
    IWLog* log = nullptr;
    if (FWInitExLogger(m_Framework.m_pFactory, L"RAVodeDad", 3, 2, &log) >= 0 && log != nullptr) {
      g_pDesktopLog = log;
      m_Framework.m_pOwnDesktopLog = log;
    }
  }
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  // The literal is split before "ClientVision" because a hex escape takes in every hex digit that
  // follows it, and the C would otherwise become part of the last escape.
  DESKTOP_LOG("CConfDataContainer::Init\xEF\xBC\x8C" "ClientVision: %s,ClientProductID: %s,lsDefServer:%d. \n",
              config.strClientVersion.c_str(), config.strProductID.c_str(),
              static_cast<int>(config.lsDefServer.size()));
  HRESULT hr = m_Framework.m_pFactory->QueryInterface(IID_IWNetwork, reinterpret_cast<void**>(&m_Framework.m_pNetwork));
  if (hr < 0 || m_Framework.m_pNetwork == nullptr) {
    DESKTOP_LOG("QueryInterface IID_IWNetwork failed,hr = %08x.\n", static_cast<unsigned>(hr));
    m_Framework.m_pNetwork = nullptr;
    return false;
  }
  hr = m_Framework.m_pFactory->QueryInterface(IID_ISessionManager2,
                                              reinterpret_cast<void**>(&m_Framework.m_pSessionManager));
  if (hr < 0 || m_Framework.m_pSessionManager == nullptr) {
    DESKTOP_LOG("CreateComponent CLSID_SessionManager2 failed,hr = %08x.\n", static_cast<unsigned>(hr));
    m_Framework.m_pSessionManager = nullptr;
    return false;
  }
  // Marks the manager as ours to stop and release; one set through UseSessionManager is only
  // borrowed.
  m_Framework.m_bOwnSessionManager = true;
  InitWebRequestComponent();
  InitData();
  return true;
}

meetingcore::EntranceConfig& CConfDataContainer::GetEntranceConfig() {
  // Created on first use. After Release has destroyed it, another call makes a new one, so
  // shutdown code should use PeekEntranceConfig instead.
  if (!m_pEntranceConfig) m_pEntranceConfig = std::make_unique<meetingcore::EntranceConfig>(this);
  return *m_pEntranceConfig;
}

void CConfDataContainer::InitWebRequestComponent() {
  // A null result is accepted, and Init carries on without the component.
  m_Components.m_pWebRequest = CreateByClass<IUnknown>(CLSID_WebRequest, IID_IWebRequest);
  if (m_Components.m_pWebRequest != nullptr) DESKTOP_LOG("Init WebRequest Component Success.\n");
}

// Needs the session manager in place, so Init calls it last. The command writer and the event
// processors get the same step collector, so what both report lands in one place. The session
// handler is given the state controller because events are routed by the current state.
void CConfDataContainer::InitData() {
  m_Records.m_nDeviceErrorCode = 0;
  m_MsgWriter.Init(m_Framework.m_pSessionManager);
  m_MsgWriter.SetStepResultCollect(&m_StepCollect);
  m_pEventProcessors->SetStepResultCollect(&m_StepCollect);
  m_pSessionHandler = std::make_unique<SessionMsgHandler>(m_pEventProcessors.get(), this, m_pBus);
  m_pSessionHandler->SetConfStateController(m_pStateController.get());
  m_pMsgHandler = std::make_unique<CommonMsgHandler>(this, m_pBus);
  m_pConfig->ReadLoginParam(m_Caches.m_LoginCache);
  m_pConfig->ReadNetParam(m_Caches.m_NetCache);
}

void CConfDataContainer::UseSessionManager(ISessionManager2* sessions) {
  // The owned manager is released before the pointer is overwritten, or its reference would be
  // lost. The writer is then pointed at the replacement, as it would otherwise keep using the old
  // one.
  if (m_Framework.m_bOwnSessionManager && m_Framework.m_pSessionManager != nullptr)
    m_Framework.m_pSessionManager->Release();
  m_Framework.m_bOwnSessionManager = false;
  m_Framework.m_pSessionManager = sessions;
  m_MsgWriter.Init(sessions);
}

void CConfDataContainer::Release() {
  // Makes a second call, or a call without a started framework, do nothing; the destructor relies
  // on this after an explicit Release.
  if (!m_Framework.m_bFrameworkStarted) return;
  // Comes first because the logout requests need the session manager and open sessions.
  ExitRoom();
  // ExitRoom handed the sharing viewer to the release worker. Its stop joins
  // the viewer thread, which may still hold a session event, and closes the
  // viewer's session; both belong to the session manager, whose stop frees
  // every event pool and session. So the worker finishes first.
  PointerReleaseUtil::GetInstance()->Release();
  m_pEntranceConfig.reset();  // closes its session while the manager is there
  // A borrowed manager is left running. An owned one is stopped here but released only in
  // ReleaseFrameworkServices, after the command writer has let go of it.
  if (m_Framework.m_pSessionManager != nullptr && m_Framework.m_bOwnSessionManager)
    m_Framework.m_pSessionManager->Stop();
  ReleaseMember(m_Components.m_pWebRequest);
  m_MsgWriter.Release();
  ReleaseFrameworkServices();
  // The global pointer is cleared only if it still refers to our logger, so a logger installed by
  // someone else stays in use.
  if (m_Framework.m_pOwnDesktopLog != nullptr) {
    // The logger came from FWInitExLogger, so it goes back the same way.
    if (g_pDesktopLog == m_Framework.m_pOwnDesktopLog) g_pDesktopLog = nullptr;
    FWReleaseExLogger(m_Framework.m_pOwnDesktopLog);
    m_Framework.m_pOwnDesktopLog = nullptr;
  }
  // The factory reference goes after the components and services obtained through it, and before
  // the framework itself is shut down.
  if (m_Framework.m_pFactory != nullptr) ReleaseMember(m_Framework.m_pFactory);
  FWReleaseFrameWork();
  m_Framework.m_bFrameworkStarted = false;
  m_pAudioEnergy->Stop();
  m_pAudioEnergy->ClearUser();
  // The handlers outlive the session manager's stop because the notify records given to sessions
  // lead into them.
  m_pMsgHandler.reset();
  m_pSessionHandler.reset();
}

void CConfDataContainer::ReleaseFrameworkServices() {
  // The configuration center goes with the framework.
  m_ConfigChannel.Release();
  // An owned manager is released and a borrowed one merely forgotten; the assignment below clears
  // the pointer in the borrowed case.
  if (m_Framework.m_bOwnSessionManager) ReleaseMember(m_Framework.m_pSessionManager);
  m_Framework.m_pSessionManager = nullptr;
  m_Framework.m_bOwnSessionManager = false;
  ReleaseMember(m_Framework.m_pNetwork);
}

// Returns an object whose single reference belongs to the caller, or null. An object handed out
// together with a failure code is released here, so callers need to test only for null.
template <class T>
T* CConfDataContainer::CreateByClass(const _GUID& clsid, const _GUID& iid) {
  if (m_Framework.m_pFactory == nullptr) return nullptr;
  T* object = nullptr;
  const HRESULT hr = m_Framework.m_pFactory->CreateComponent(clsid, iid, nullptr, reinterpret_cast<void**>(&object));
  if (hr < 0) {
    if (object != nullptr) object->Release();
    return nullptr;
  }
  return object;
}

std::string CConfDataContainer::DataFolder() {
  std::string folder;
  m_pConfig->GetConfigDataFolder(folder);
  // Guarantees a trailing slash so callers can append names directly: "/data" becomes "/data/",
  // while "/data/" is unchanged. An empty folder stays empty, as adding a slash would turn
  // relative names into paths under the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// ---------------------------------------------------------------- room components

bool CConfDataContainer::CreateComponent() {
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  // The order matters: CreateAVMPComponent passes the audio device and the remote render manager
  // to the transport's Initialize, so both have to be created before it. Failures in these steps
  // do not change the result, which is true in every case.
  m_AvManager.CreateAudioComponent();
  CreateVideoComponent(config);
  CreateAVMPComponent(config);
  SysParam sys;
  m_pConfig->ReadSysParam(sys);
  if (m_pUsers != nullptr) m_pUsers->SetShowUserTree(sys.bShowDept != 0);
  if (m_pMainRoomUsers != nullptr) m_pMainRoomUsers->SetShowUserTree(sys.bShowDept != 0);
  DESKTOP_LOG("Finished to create component.\n");
  return true;
}

HRESULT CConfDataContainer::CreateVideoComponent(const ClientConfig& config) {
  DESKTOP_LOG("Creating video device.\n");
  // Video switched off in the configuration counts as success, not as an error.
  if (!config.config.bEnableVideo) return 0;
  m_AvManager.CreateVideoComponent();
  IVideoRenderManager* render = nullptr;
  // A missing factory is turned into E_FAIL, so it takes the same failure path as a refused
  // creation.
  const HRESULT hr = m_Framework.m_pFactory != nullptr
                         ? m_Framework.m_pFactory->CreateComponent(CLSID_VideoRenderManager, IID_IVideoRenderManager,
                                                                   nullptr, reinterpret_cast<void**>(&render))
                         : static_cast<HRESULT>(0x80004005u);
  if (hr < 0) {
    DESKTOP_LOG("Create Remote VideoRenderManager Failed.\n");
    if (render != nullptr) render->Release();
    return hr;
  }
  // The old render manager is given up only now that its replacement exists; a failed creation
  // leaves the previous one in use.
  ReleaseMember(m_Components.m_pRemoteRender);
  m_Components.m_pRemoteRender = render;
  return hr;
}

void CConfDataContainer::CreateAVMPComponent(const ClientConfig& config) {
  DESKTOP_LOG("Initializing multiavmp component.\n");
  // The transport is skipped only when audio and video are both off and the terminal type is not
  // 6. With both off and type 6 it is still created.
  if (!config.config.bEnableAudio && !config.config.bEnableVideo && config.TerminalType != 6) return;
  IMultiAVMP* transport = CreateByClass<IMultiAVMP>(CLSID_MultiAVMP, IID_IMultiAVMP);
  if (transport == nullptr) {
    DESKTOP_LOG("Create videomp component failed.\n");
    return;
  }
  // Initialised before it is stored, so a transport that fails here never reaches m_pAVMP, and an
  // earlier one stays in place.
  if (transport->Initialize(m_AvData.GetAudioDevice(), m_Components.m_pRemoteRender, m_Framework.m_pSessionManager) <
      0) {
    DESKTOP_LOG("Initialize videomp failed.\n");
    transport->Release();
    return;
  }
  ReleaseMember(m_Components.m_pAVMP);
  m_Components.m_pAVMP = transport;
}

// True means the login was accepted for processing and its outcome is to arrive through the
// notify; false means no outcome will follow.
bool CConfDataContainer::LoginMediaAVMP(WBASE_NOTIFY* notify) {
  if (m_Components.m_pAVMP == nullptr) return false;
  const MeetingServerEntry& media = m_Records.m_CurrentServers.media;
  // A login refused at once sends no notify: report it now, or the caller
  // would wait for a reply that never comes.
  const HRESULT hr = m_Components.m_pAVMP->Login(media.guidServer, m_Records.m_CurrentRoom.dwRoomUserID,
                                                 media.dwCheckCode, media.wAppID, media.strAddrLink.c_str(), notify);
  if (hr < 0) {
    DESKTOP_LOG("media transport login refused at once (0x%08x).\n", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

bool CConfDataContainer::InitAudioSource() {
  m_AvManager.AddVideoSource();
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  // Audio is optional: without a device, without a transport or with audio disabled, the step is
  // skipped and the method still succeeds. Only a refused AddSource returns false, and the
  // recorder is then not initialised.
  if (IAudioDevice* audio = m_AvData.GetAudioDevice();
      audio != nullptr && config.config.bEnableAudio && m_Components.m_pAVMP) {
    if (m_Components.m_pAVMP->AddSource(MULTIAV_MEDIATYPE_AUDIO, 0, audio) < 0) {
      DESKTOP_LOG("add audio device failed.\n");
      return false;
    }
  }
  DESKTOP_LOG("Initializing record component.\n");
  // The recorder's user id is set ahead of InitRecorder. It comes from the room's own user
  // manager, m_pRoomUsers, not from m_pUsers, which the login and sharing code reads.
  if (m_pRoomUsers != nullptr) m_pServices->SetLocalUserID(m_pRoomUsers->GetLocalUserID());
  m_pServices->InitRecorder();
  return true;
}

bool CConfDataContainer::InitFileComponent() {
  DESKTOP_LOG("CConfDataContainer::InitFileComponent.\n");
  IFileManager* files = CreateByClass<IFileManager>(CLSID_FileManager2, IID_IFileManager);
  if (files == nullptr) {
    DESKTOP_LOG("CConfDataContainer::InitFileComponent failed2.\n");
    return false;
  }
  // The new manager is stored before it is initialised because LoginFileSvr works on the member.
  // DestroyComponent logs it out and releases it.
  ReleaseMember(m_Components.m_pFileManager);
  m_Components.m_pFileManager = files;
  const std::string folder = DataFolder() + "~zvf.tmp/";
  if (m_Components.m_pFileManager->Initialize(m_Framework.m_pSessionManager, folder.c_str(), folder.c_str()) < 0) {
    DESKTOP_LOG("CConfDataContainer::InitFileComponent failed.\n");
    return false;
  }
  return LoginFileSvr();
}

bool CConfDataContainer::LoginFileSvr() {
  DESKTOP_LOG("CConfDataContainer::LoginFileSvr.\n");
  if (m_Components.m_pFileManager == nullptr || m_pUsers == nullptr) return false;
  const uint32_t local = m_pUsers->GetLocalUserID();
  // The file server login carries the local user's id, so it is refused until the user list has
  // been filled with that user.
  if (local == 0 || !m_pUsers->IsKnownUser(local)) return false;
  const LoginParam& login = m_Caches.m_LoginCache;
  // Logging out first lets this method be called again for a fresh login on the same file manager.
  m_Components.m_pFileManager->Logout();
  // An unregistered login is sent as type 0 with the nickname. A registered one keeps its
  // configured type and user name, so nUserLoginType 1 is sent as 1 when registered and as 0 when
  // not.
  const int type = login.bLoginWithUnRegister ? 0 : login.nUserLoginType;
  const std::wstring name =
      meetingcore::Utf8ToWide(login.bLoginWithUnRegister ? login.strLastNickName : login.strLastUserName, 255);
  // A notify set through SetFileListNotify receives the file events; without one they go to the
  // dispatcher in the meeting services.
  const HRESULT hr = m_Components.m_pFileManager->Login(
      m_Records.m_CurrentServers.wFileAppID, m_Records.m_CurrentServers.strFileAddrLink.c_str(),
      m_Records.m_CurrentRoom.strRoomNodeID.c_str(), local, m_Records.m_CurrentRoom.dwRoomID, type,
      m_Records.m_strFrontLocalNodeID.c_str(), name.c_str(), login.strUserPassword.c_str(),
      login.strRoomPassword.c_str(), m_pFileNotify != nullptr ? m_pFileNotify : &m_pServices->FileNotify());
  DESKTOP_LOG("CConfDataContainer::LoginFileSvr return:%d.\n", static_cast<int>(hr));
  return hr >= 0;
}

bool CConfDataContainer::InitWBComponent() {
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  // Having no whiteboard to set up is not a failure: with the feature disabled, or without a file
  // manager, the result is true. InitFileComponent therefore has to run first if a whiteboard is
  // wanted.
  if (m_Framework.m_pFactory == nullptr || m_Components.m_pFileManager == nullptr || !config.config.bEnableWB)
    return true;
  IWMultiWhiteBoard* board = CreateByClass<IWMultiWhiteBoard>(CLSID_WMultiWhiteBoard, IID_IWMultiWhiteBoard);
  if (board == nullptr) {
    DESKTOP_LOG("Create MultiWhiteBoard Component Failed.\n");
    return false;
  }
  DESKTOP_LOG("Create MultiWhiteBoard Component success.\n");
  ReleaseMember(m_Components.m_pWhiteBoard);
  m_Components.m_pWhiteBoard = board;
  return LoadWBComponent(DataFolder());
}

bool CConfDataContainer::LoadWBComponent(const std::string& folder) {
  if (m_Components.m_pWhiteBoard == nullptr) return false;
  // The folder is joined without a separator, so it must be empty or end in a slash, as DataFolder
  // ensures: "/data/" gives "/data/~zvwb.tmp/".
  const std::string wb_folder = folder + "~zvwb.tmp/";
  m_Components.m_pWhiteBoard->SetWBFolder(wb_folder.c_str());
  if (m_Components.m_pWhiteBoard->Initialize(m_Framework.m_pSessionManager, m_Components.m_pFileManager) < 0) {
    DESKTOP_LOG("Initialize MultiWhiteBoard Failed.\n");
    return false;
  }
  IMultiWBGraphicsHelper* helper =
      CreateByClass<IMultiWBGraphicsHelper>(CLSID_MultiWBGraphicsHelper, IID_IMultiWBGraphicsHelper);
  if (helper == nullptr) {
    DESKTOP_LOG("Create MultiWBGraphicsHelper Component Failed.\n");
    return false;
  }
  // A helper from an earlier load is released, not leaked.
  ReleaseMember(m_Components.m_pWBHelper);
  m_Components.m_pWBHelper = helper;
  // The helper is bound to the board only after the board's own Initialize has succeeded.
  m_Components.m_pWBHelper->Initialize(m_Components.m_pWhiteBoard);
  DocShareParam doc;
  m_pConfig->ReadDocShareParam(doc);
  m_Components.m_pWhiteBoard->SetDefaultConvertDocOutType(doc.nOutType);
  return true;
}

IWMultiWhiteBoard* CConfDataContainer::CreateWhiteBoard(IMultiWhiteBoardNotify* notify) {
  // With a null notify this is a plain getter. In either case the container keeps ownership, and
  // the caller must not release the result.
  if (notify == nullptr || m_Components.m_pWhiteBoard == nullptr) return m_Components.m_pWhiteBoard;
  const uint32_t local = m_pUsers != nullptr ? m_pUsers->GetLocalUserID() : 0;
  // The same component serves one board after another, so the previous board is destroyed before a
  // new one is created.
  m_Components.m_pWhiteBoard->Destroy();
  const MeetingServerEntry& doc = m_Records.m_CurrentServers.wbDoc;
  const std::string folder = DataFolder();
  if (m_Components.m_pWhiteBoard->Create(2, &doc.guidServer, local, doc.dwCheckCode, doc.wAppID,
                                         doc.strAddrLink.c_str(), folder.c_str(), notify) < 0) {
    DESKTOP_LOG("Create WhiteBoard Failed.\n");
    return nullptr;
  }
  // Gives the new board the access mode that fits the user's present data state, without waiting
  // for a change of state.
  UpdateWBAccessMode();
  return m_Components.m_pWhiteBoard;
}

void CConfDataContainer::UpdateWBAccessMode() {
  if (m_Components.m_pWhiteBoard == nullptr) return;
  // Only data state 2 gives full access: 2 sets 0xFFFF, while 0, 1 or a missing user manager sets
  // 0. The state is read at the time of the call, so a later change takes effect only when this
  // runs again.
  const bool presenter = m_pUsers != nullptr && m_pUsers->GetLocalDataState() == 2;
  m_Components.m_pWhiteBoard->SetAccessMode(presenter ? 0xFFFF : 0);
}

void CConfDataContainer::InitRemoteFileConvertComponent() {
  DESKTOP_LOG("CConfDataContainer::InitRemoteFileConvertComponent.\n");
  // Conversion works through the file manager, so InitFileComponent has to come first; without it
  // the method returns quietly and the room has no conversion.
  if (m_Framework.m_pFactory == nullptr || m_Components.m_pFileManager == nullptr) return;
  IRemoteFileConvert* convert = CreateByClass<IRemoteFileConvert>(CLSID_RemoteFileConvert, IID_IRemoteFileConvert);
  if (convert == nullptr) {
    DESKTOP_LOG("Create RemoteFileConvert Component Failed.\n");
    return;
  }
  DESKTOP_LOG("Create RemoteFileConvert Component success.\n");
  ReleaseMember(m_Components.m_pFileConvert);
  m_Components.m_pFileConvert = convert;
  if (m_Components.m_pFileConvert->Initialize(m_Components.m_pFileManager) < 0)
    DESKTOP_LOG("Initialize RemoteFileConvert Failed.\n");
}

IRemoteFileConvert* CConfDataContainer::CreateRemoteFileConvert(IRemoteFileConvertNotify* notify) {
  // Follows the same convention as CreateWhiteBoard: a null notify only fetches the component, and
  // the pointer stays owned by the container.
  if (notify == nullptr || m_Components.m_pFileConvert == nullptr) return m_Components.m_pFileConvert;
  if (m_Components.m_pFileConvert->Create(notify) < 0) {
    DESKTOP_LOG("Create RemoteFileConvert Failed.\n");
    return nullptr;
  }
  return m_Components.m_pFileConvert;
}

IVncHostMP* CConfDataContainer::StartVncHost(const VNCHostConfig& config) {
  // One host at a time; a running one is stopped and released before its slot is reused.
  StopVncHost();
  IVncHostMP* host = CreateByClass<IVncHostMP>(CLSID_VncHostMP, IID_IVncHostMP);
  if (host == nullptr) {
    DESKTOP_LOG("Create VncHostMP Component Failed.\n");
    return nullptr;
  }
  m_Components.m_pVncHost = host;
  // The record stays zeroed when there is no message handler, which is the case before InitData
  // and after Release.
  WBASE_NOTIFY notify{};
  if (m_pMsgHandler) m_pMsgHandler->GetVNCHostNotify(&notify);
  m_Components.m_pVncHost->Initialize(m_Framework.m_pSessionManager, &notify, m_Components.m_pAVMP,
                                      m_AvData.GetAudioDevice());
  const MeetingServerEntry& vnc = m_Records.m_CurrentServers.vnc;
  const uint32_t local = m_pUsers != nullptr ? m_pUsers->GetLocalUserID() : 0;
  m_Components.m_pVncHost->StartHost(&vnc.guidServer, local, vnc.dwCheckCode, vnc.wAppID, vnc.strAddrLink.c_str(),
                                     &config);
  return m_Components.m_pVncHost;
}

void CConfDataContainer::StopVncHost() {
  if (m_Components.m_pVncHost == nullptr) return;
  // Sharing is stopped while the reference is still held, and then the slot is emptied.
  m_Components.m_pVncHost->StopHost();
  ReleaseMember(m_Components.m_pVncHost);
}

IVncViewMP* CConfDataContainer::StartVncView(uint32_t user, uint8_t audio_channel, const VNCViewConfig_S& config) {
  return StartVncViewWith(user, audio_channel, config, nullptr);
}

IVncViewMP* CConfDataContainer::StartVncViewEx(uint32_t user, const VNCViewConfig_S& config,
                                               const WBASE_NOTIFY* notify) {
  // No sound here: the window that shows the shared desktop starts its
  // sound itself (and stops it with the tab); a receiver asked for here too
  // would take the channel first and the window's own start be refused as
  // a duplicate.
  return StartVncViewWith(user, 0, config, notify);
}

// Common path of both start methods. It replaces a running viewer, and the returned pointer is
// borrowed: StopVncView later takes it away, so callers must not keep it past that.
IVncViewMP* CConfDataContainer::StartVncViewWith(uint32_t user, uint8_t audio_channel, const VNCViewConfig_S& config,
                                                 const WBASE_NOTIFY* caller_notify) {
  DESKTOP_LOG("CConfDataContainer::StartVncView user:%d,audio:%d.\n", static_cast<int>(user), audio_channel);
  StopVncView();
  IVncViewMP* viewer = CreateByClass<IVncViewMP>(CLSID_VncViewMP, IID_IVncViewMP);
  if (viewer == nullptr) {
    DESKTOP_LOG("Create VncViewMP Component Failed.\n");
    return nullptr;
  }
  WBASE_NOTIFY notify{};
  // The caller's record wins over the core handler's. It is copied into a local, so this method
  // leaves the caller's own record untouched.
  if (caller_notify != nullptr) {
    notify = *caller_notify;
  } else if (m_pMsgHandler) {
    m_pMsgHandler->GetVNCViewNotify(&notify);
  }
  // Checked before the viewer is stored, so a viewer that failed to initialise is never seen by
  // StopVncView or GetVncView.
  if (viewer->Initialize(m_Framework.m_pSessionManager, &notify) < 0) {
    DESKTOP_LOG("Initialize VncViewMP Failed.\n");
    viewer->Release();
    return nullptr;
  }
  m_Components.m_pVncView = viewer;
  const MeetingServerEntry& vnc = m_Records.m_CurrentServers.vnc;
  const uint32_t local = m_pUsers != nullptr ? m_pUsers->GetLocalUserID() : 0;
  m_Components.m_pVncView->StartView(&vnc.guidServer, local, user, vnc.dwCheckCode, vnc.wAppID, vnc.strAddrLink.c_str(),
                                     &config);
  IAudioDevice* audio = m_AvData.GetAudioDevice();
  // Channel 0 means no sound. The user id is remembered because StopVncView has no parameters and
  // needs to know whose audio to stop; the id returned by AddSource tells the transport where the
  // received sound goes.
  if (audio_channel != 0 && audio != nullptr && m_Components.m_pAVMP != nullptr) {
    m_Components.m_dwVncAudioUserID = user;
    const uint32_t source = audio->AddSource(1, 0);
    m_Components.m_pAVMP->StartRecvMedia(user, MULTIAV_MEDIATYPE_AUDIO, audio_channel, source);
  }
  return m_Components.m_pVncView;
}

void CConfDataContainer::StopVncView() {
  DESKTOP_LOG("CConfDataContainer::StopVncView\n");
  if (m_Components.m_pVncView == nullptr) return;
  // Sound is stopped first, while the transport still exists. A remembered id of 0 means this
  // viewer never started any.
  if (m_Components.m_dwVncAudioUserID != 0 && m_Components.m_pAVMP != nullptr)
    m_Components.m_pAVMP->StopRecvMedia(m_Components.m_dwVncAudioUserID, MULTIAV_MEDIATYPE_AUDIO, 253);
  m_Components.m_dwVncAudioUserID = 0;
  VNCViewConfig_S config{};
  // Reads the current settings and clears only the rectangle, so the other fields are written back
  // as they were.
  m_Components.m_pVncView->GetConfig(&config);
  config.nLeft = config.nTop = config.nRight = config.nBottom = 0;
  m_Components.m_pVncView->SetConfig(&config);
  IVncViewMP* viewer = m_Components.m_pVncView;
  // The slot is emptied before the hand-over, so a new viewer can be started while the old one is
  // still shutting down.
  m_Components.m_pVncView = nullptr;
  PointerReleaseUtil* releaser = PointerReleaseUtil::GetInstance();
  // Exactly one side ends up releasing the viewer: the release worker if it accepts the pointer,
  // otherwise this thread, which then waits for the stop itself.
  if (!releaser->Check() || !releaser->ReleaseComoponentPointerLater(viewer, &StopAndReleaseViewer))
    StopAndReleaseViewer(viewer);
}

void CConfDataContainer::OnVNCViewChangeNotify(uint32_t user, uint32_t config, uint16_t code) {
  // Only the bad-data code is acted on, by restarting the viewer; other codes are ignored.
  if (code != VNCVIEW_NOTIFY_BAD_DATA || m_Components.m_pVncView == nullptr) return;
  (void)config;
  VNCViewConfig_S copy{};
  // The settings are copied before StopVncView, which zeroes the rectangle in the viewer's
  // configuration and drops the viewer. A view with nRight 800 would otherwise come back with
  // nRight 0.
  m_Components.m_pVncView->GetConfig(&copy);
  StopVncView();
  StartVncView(user, 253, copy);
}

bool CConfDataContainer::StartRecvVideo(uint32_t user, uint32_t render_id, uint8_t channel) {
  // Returns false both without a transport and when the transport refuses, so true means it
  // accepted the request.
  return m_Components.m_pAVMP != nullptr &&
         m_Components.m_pAVMP->StartRecvMedia(user, MULTIAV_MEDIATYPE_VIDEO, channel, render_id) >= 0;
}

void CConfDataContainer::StopRecvVideo(uint32_t user, uint8_t channel) {
  if (m_Components.m_pAVMP != nullptr) m_Components.m_pAVMP->StopRecvMedia(user, MULTIAV_MEDIATYPE_VIDEO, channel);
}

uint32_t CConfDataContainer::StartRecvUserAudio(uint32_t user) {
  // Start and stop pass the same m_dwMixedSourceID; ExitRoom sets it back to 0 for the next room.
  return m_AvManager.StartRecvUserAudio(user, m_Components.m_dwMixedSourceID);
}

uint32_t CConfDataContainer::StopRecvUserAudio(uint32_t user) {
  return m_AvManager.StopRecvUserAudio(user, m_Components.m_dwMixedSourceID);
}

void CConfDataContainer::ExitRoom() {
  DESKTOP_LOG("Start to exit room.\n");
  // Media goes first, ahead of the signalling logouts below.
  if (m_Components.m_pAVMP != nullptr) m_Components.m_pAVMP->Logout();
  if (m_Records.m_wLoginSessionID != 0) {
    // The writer sends on whichever session was set last, so the id is set right before the
    // requests. They have to be written before CloseLoginSession; a session id of 0 means there is
    // none to log out.
    m_MsgWriter.SetSessionID(m_Records.m_wLoginSessionID);
    m_MsgWriter.WriteFrontRoomLoginOutReq(m_Records.m_CurrentRoom.strRoomNodeID.c_str(),
                                          m_Records.m_CurrentRoom.dwRoomID);
    m_MsgWriter.WriteFrontUserLogoutReq();
    CloseLoginSession();
  }
  if (m_Records.m_wMainSessionID != 0) {
    // The logout needs the borrowed room writer, but the session is closed even without one.
    if (m_pRoomWriter != nullptr) {
      m_pRoomWriter->SetSessionID(m_Records.m_wMainSessionID);
      m_pRoomWriter->WriteLogoutReq(m_Records.m_CurrentRoom.dwRoomUserID, m_Records.m_CurrentRoom.dwRoomID,
                                    m_Records.m_CurrentRoom.strRoomSrvNodeID.c_str());
    }
    CloseMainSession();
  }
  // In a group room two room sessions are open. With main session 7 for the group room and kept
  // session 5 for the parked main room, the block above logs out of 7, and this one logs out of 5
  // with the user, room and server ids saved when the main room was parked.
  if (m_Records.m_wKeptMainSessionID != 0) {
    if (m_pRoomWriter != nullptr) {
      m_pRoomWriter->SetSessionID(m_Records.m_wKeptMainSessionID);
      m_pRoomWriter->WriteLogoutReq(m_Records.m_dwKeptRoomUserID, m_Records.m_dwKeptRoomID,
                                    m_Records.m_strKeptRoomSrvNodeID.c_str());
    }
    CloseMainRoomSessionID();
  }
  DestroyComponent();
  // Reset after the components are gone, so the next room does not start with a source id from
  // this one.
  m_Components.m_dwMixedSourceID = 0;
  m_Records.m_bInGroupRoom = false;
  m_Records.m_vecRoomFiles.clear();
  // The user managers are borrowed, so their contents are cleared and the objects left alone.
  if (m_pUsers != nullptr) m_pUsers->Clear();
  if (m_pMainRoomUsers != nullptr) m_pMainRoomUsers->Clear();
  DESKTOP_LOG("Finished to exit room.\n");
}

void CConfDataContainer::DestroyComponent() {
  // The recorder, host and viewer go before the transport: the host was initialised with it, and
  // StopVncView uses it to stop the sound.
  m_pServices->Recorder().Release();
  StopVncHost();
  StopVncView();
  m_AvManager.ReleaseAudioComponent();
  if (m_Components.m_pAVMP != nullptr) {
    // Sources are detached and the login ended before the reference is dropped. ExitRoom has
    // already logged out, but this method can also be called by itself.
    m_Components.m_pAVMP->RemoveAllSource();
    m_Components.m_pAVMP->Logout();
    ReleaseMember(m_Components.m_pAVMP);
  }
  // Released after the transport, which was given this render manager in its Initialize.
  ReleaseMember(m_Components.m_pRemoteRender);
  m_AvManager.ReleaseVideoComponent();
  // The converter was initialised with the file manager, so it is released ahead of it.
  ReleaseMember(m_Components.m_pFileConvert);
  if (m_Components.m_pFileManager != nullptr) {
    m_Components.m_pFileManager->Logout();
    ReleaseMember(m_Components.m_pFileManager);
  }
  // The graphics helper is bound to the board and therefore goes before it.
  ReleaseMember(m_Components.m_pWBHelper);
  if (m_Components.m_pWhiteBoard != nullptr) {
    m_Components.m_pWhiteBoard->Destroy();
    ReleaseMember(m_Components.m_pWhiteBoard);
  }
}

// ---------------------------------------------------------------- AV devices

bool CConfDataContainer::UpdateAudioDevice() {
  // The device is initialised before the default speaker and microphone are chosen, and only that
  // choice decides the result.
  m_AvManager.InitAudioDevice();
  return m_AvManager.SetDefaultSpeakerAndMic();
}

bool CConfDataContainer::StartAudioCapture() {
  DESKTOP_LOG("StartAudioCapture.\n");
  return m_AvManager.StartAudioCapture();
}

bool CConfDataContainer::StartAudioPlayer() {
  DESKTOP_LOG("StartAudioPlayer.\n");
  return m_AvManager.StartAudioPlayer();
}

bool CConfDataContainer::UpdateAudioDeviceParam() {
  AudioParam param;
  // Reads the stored settings again, so a change has to be in the configuration before this is
  // called.
  m_pConfig->ReadAudioParam(param);
  m_AvData.SetAudioParam(param, true);
  return true;
}

bool CConfDataContainer::ApplyVideoParam(VideoParam& param, uint32_t user) {
  ClientConfig config;
  // The camera orientation is read from the configuration on each call and worked into the
  // parameters before the device manager sees them. ApplyRemoteVideoParam prepares its parameters
  // the same way.
  m_pConfig->ReadClientConfig(config);
  VideoParamUtil::ReBuildVideoParam(param, config.bCameraVerticalMode != 0);
  return m_AvManager.ApplyVideoParam(param, user);
}

bool CConfDataContainer::ApplyRemoteVideoParam(VideoParam& param, uint32_t user) {
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  VideoParamUtil::ReBuildVideoParam(param, config.bCameraVerticalMode != 0);
  return m_AvManager.ApplyRemoteVideoParam(param, user);
}

int CConfDataContainer::FindOnePriorityDevice(int type) {
  // A type of none gives -1 straight away, without consulting the priority list.
  if (type == PriorityDevice::kNone) return -1;
  return meetingcore::FindOnePriorityDevice(m_pPriorityDevice.get(), static_cast<PriorityDevice::Type>(type), m_AvData);
}
