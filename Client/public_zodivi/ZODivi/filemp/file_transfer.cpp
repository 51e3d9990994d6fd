#include "Client/public_zodivi/ZODivi/filemp/file_transfer.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wbase_time.h"
#include "baselib/wguid.h"
#include "baselib/wstring_convert.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemp {

CFileTransfer::CFileTransfer() = default;

CFileTransfer::~CFileTransfer() {
  // Derived classes stop in their own destructors; this catches a bare base.
  CFileTransfer::Stop(true);
}

bool CFileTransfer::Init(ISessionManager* sessions, IMemoryAllocator* allocator) {
  if (sessions == nullptr || allocator == nullptr) return false;
  m_pSessions = sessions;
  m_pAllocator = allocator;
  m_Processor.Init(sessions, this, this);
  m_bInited = true;
  return true;
}

HRESULT CFileTransfer::Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code,
                             uint16_t app_id, const char* addr_link, const char* path, const WBASE_NOTIFY* notify) {
  if (addr_link == nullptr || path == nullptr || !m_bInited) return static_cast<HRESULT>(0x80004003u);
  Stop(true);
  m_Guid = guid;
  m_dwFileID = file_id;
  m_dwUserID = user_id;
  m_dwCheckCode = check_code;
  m_wAppID = app_id;
  if (notify != nullptr) m_Notify = *notify;
  m_strServerAddr = addr_link;
  m_strFilePath = path;
  FILEMP_LOG("CFileTransfer::Start %s.\n", path);
  if (m_strFilePath.empty() || m_strFilePath.back() != '/') m_strFilePath += '/';
  char text[64] = {};
  if (WBASELIB::StringFromGUID2(guid, text, sizeof text) > 0) m_strUrl = text;
  m_dwError.store(0);
  m_bStop.store(false);
  StartThread();
  return 0;
}

void CFileTransfer::Stop(bool bye) {
  FILEMP_LOG("CFileTransfer::Stop 0x:%x.\n", m_dwFileID);
  m_bStop.store(true);
  StopThread();
  FILEMP_LOG("CFileTransfer::Stop1 0x:%x.\n", m_dwFileID);
  WBASELIB::WAutoLock hold(&m_Lock);
  for (auto& [id, channel] : m_mapChannel) {
    if (channel->KeepSession() && channel->GetSessionID() != 0) ParkOrClose(channel->GetSessionID());
    channel->Close();
    delete channel;
  }
  m_mapChannel.clear();
  if (m_wSessionID != 0 && bye && m_pSessions != nullptr) {
    FILEMP_LOG("CFileTransfer CloseSessionControled:%d \n", m_wSessionID);
    m_bLogined = false;
    m_Processor.WriteBye(m_wSessionID);
    m_pSessions->CloseSession(m_wSessionID);
    m_wSessionID = 0;
  }
  for (uint16_t& parked : m_wParkedSession) {
    if (parked != 0) {
      FILEMP_LOG("CFileTransfer CloseSessionChannel:%d \n", parked);
      m_pSessions->CloseSession(parked);
    }
    parked = 0;
  }
  ClearMsgQueue();
  FILEMP_LOG("CFileTransfer::Stop2 0x:%x.\n", m_dwFileID);
}

HRESULT CFileTransfer::Restart() {
  Stop(false);
  m_dwError.store(0);
  m_bStop.store(false);
  StartThread();
  return 0;
}

bool CFileTransfer::GetFileUrl(char* buffer, uint32_t size) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (buffer == nullptr || m_strUrl.size() >= size) return false;
  std::memcpy(buffer, m_strUrl.c_str(), m_strUrl.size() + 1);
  return true;
}

uint32_t CFileTransfer::GetSubFileCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_dwSubFileCount;
}

HRESULT CFileTransfer::GetSubFileInfo(uint32_t index, WSUBFILEITEM* info) {
  if (info == nullptr) return static_cast<HRESULT>(0x80004003u);
  WBASELIB::WAutoLock hold(&m_Lock);
  if (index >= m_SubFiles.size()) {
    FILEMP_LOG("CFileTransfer::GetSubFileInfo :%d,%d.\n", index, static_cast<int>(m_SubFiles.size()));
    return static_cast<HRESULT>(0x80070057u);
  }
  const SubFileItem& item = m_SubFiles[index];
  const std::string path = m_strFilePath + item.szName;
  std::memset(info, 0, sizeof *info);
  WBASELIB::ConvertUtf8ToUnicode(path.c_str(), info->szFilePath, WSUBFILE_PATH_CHARS);
  info->szFilePath[WSUBFILE_PATH_CHARS - 1] = L'\0';
  info->dwFileSize = item.dwFileSize;
  info->dwTransferSize = item.dwTransferSize;
  info->bMainFile = item.bMainFile;
  return 0;
}

HRESULT CFileTransfer::TransferSubFile(uint32_t index, uint32_t range, int8_t limit) {
  if (!IsStarted()) return 0;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_dwRange = range;
    m_bLimit = limit != 0;
  }
  PostThreadMessage(this, kMsgTransferSubFile, index, 0);
  return 0;
}

bool CFileTransfer::GetProgress(uint32_t* total, uint32_t* done) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (total != nullptr) *total = m_dwTotalSize;
  if (done != nullptr) {
    uint32_t sum = m_dwDoneSize;
    for (const auto& [id, channel] : m_mapChannel) sum += channel->GetPosition();
    *done = sum;
  }
  return true;
}

uint32_t CFileTransfer::ErrorCodeFromResult(uint16_t result) {
  switch (result) {
    case 0:
      return 0;
    case 4099:
      return 9;
    case 4100:
    case 4104:
    case 8194:
    case 8195:
    case 8196:
    case 8197:
      return 12;
    case 4101:
      return 11;
    case 4102:
      return 10;
    case 4103:
      return 8;
    case 8193:
      return 13;
    case 8198:
      return 7;
    default:
      return 1;
  }
}

uint32_t CFileTransfer::DefaultClock() { return WBASELIB::GetTickCount(); }

int CFileTransfer::ThreadProcEx() {
  FILEMP_LOG("CFileTransfer::ThreadProcEx:%x begin.\n", m_dwFileID);
  m_dwLastProgress = Now();
  Heard();
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    if (!CreateSession()) {
      FILEMP_LOG("CFileTransfer::ThreadProcEx:%x CreateSession Fail.\n", m_dwFileID);
      Notify(FILEMP_EVENT_FAILED, 0);
      return -1;
    }
  }
  while (!m_bStop.load()) {
    WBASE_MSG msg{};
    const int got = WaitForThreadMsg(100, &msg);
    if (got == WBASELIB::WTHREAD_WAIT_STOP) break;
    WBASELIB::WAutoLock hold(&m_Lock);
    if (got == WBASELIB::WTHREAD_WAIT_MSG) HandleMessage(msg);
    if (m_bStop.load()) break;
    OnIdle();
    CheckDeadline();
    if (m_bStop.load()) break;
    const uint32_t now = Now();
    if (now - m_dwLastProgress >= 1000 && m_dwError.load() == 0 && m_dwTotalSize != 0 && !m_SubFiles.empty()) {
      Notify(FILEMP_EVENT_PROGRESS, 0);
      m_dwLastProgress = now;
    }
  }
  FILEMP_LOG("CFileTransfer::ThreadProcEx:%x end.\n", m_dwFileID);
  return 0;
}

uint64_t CFileTransfer::ChannelSignature() const {
  uint64_t signature = m_mapChannel.size();
  for (const auto& [id, channel] : m_mapChannel)
    signature = signature * 1000003u + (uint64_t{id} << 32 | channel->GetState()) * 31u + channel->GetPosition();
  return signature;
}

void CFileTransfer::CheckDeadline() {
  const uint64_t signature = ChannelSignature();
  if (signature != m_qwChannelSignature) {
    m_qwChannelSignature = signature;
    Heard();
  }
  // The deadline counts from the moment something is owed.
  if (m_dwError.load() != 0 || !WaitingForServer()) {
    Heard();
    return;
  }
  if (Now() - m_dwLastHeard < kAnswerDeadlineMs) return;
  FILEMP_LOG("CFileTransfer::CheckDeadline FileID = %d: no answer from the server for %u ms.\n", m_dwFileID,
             Now() - m_dwLastHeard);
  OnServerSilent();
  Fail(kErrorNoAnswer);
}

void CFileTransfer::HandleMessage(const WBASE_MSG& msg) {
  switch (msg.message) {
    case kMsgSession: {
      const uint16_t session = static_cast<uint16_t>(msg.lParam);
      while (!m_bStop.load()) {
        SESSION_EVENT* event = m_pSessions->GetEvent(session);
        if (event == nullptr) break;
        ProcessSessionEvent(event);
        m_pSessions->FreeEvent(session, event);
      }
      break;
    }
    case kMsgChannel:
      if (msg.wParam == kChannelNotifyFinished) {
        OnChannelFinished(static_cast<uint32_t>(msg.lParam));
      } else {
        OnChannelError(static_cast<uint32_t>(msg.lParam));
      }
      break;
    case kMsgTransferSubFile:
      InternalTransferSubFile(static_cast<uint32_t>(msg.wParam));
      break;
    case kMsgTask:
      if (msg.wParam == 0) {
        OnFileTaskComplete(static_cast<uint32_t>(msg.lParam));
      } else {
        OnFileTaskFailed(static_cast<uint32_t>(msg.lParam));
      }
      break;
    default:
      break;
  }
}

bool CFileTransfer::CreateSession() {
  m_wSessionID = NewSession(m_dwFileID, m_dwUserID);
  if (m_wSessionID == 0) {
    SetError(12);
    return false;
  }
  return true;
}

uint16_t CFileTransfer::NewSession(uint64_t user1, uint64_t user2) {
  WBASE_NOTIFY notify{};
  GetThreadMsgNotify(notify, kMsgSession);
  const uint16_t session = m_pSessions->CreateSession(m_strServerAddr.c_str(), 0, m_wAppID, &notify);
  if (session != 0) m_pSessions->SetUserData(session, user1, user2);
  return session;
}

void CFileTransfer::DropControlSession() {
  if (m_wSessionID != 0) m_pSessions->CloseSession(m_wSessionID);
  m_wSessionID = 0;
  m_bLogined = false;
}

void CFileTransfer::ProcessSessionEvent(const SESSION_EVENT* event) {
  const uint16_t session = event->wSessionID;
  if (event->nEventType == SESSION_EVENT_DATA) {
    m_Processor.ProcessMsg(event->u64UserData1, event->u64UserData2, event->pData, event->nDataLen, session);
    return;
  }
  bool taken = false;
  const uint32_t type = event->nEventType;
  if (session == m_wSessionID) {
    taken = true;
    switch (type) {
      case SESSION_EVENT_CREATED:
        OnSessionCreated(session);
        break;
      case SESSION_EVENT_CREATE_FAILED:
        OnSessionCreateFailed(session);
        break;
      case SESSION_EVENT_CLOSED:
        OnSessionClosed(session);
        break;
      case SESSION_EVENT_RECONNECTING:
        OnSessionReconnecting(session);
        break;
      case SESSION_EVENT_RECONNECTED:
        OnSessionReconnected(session);
        break;
      case SESSION_EVENT_SEND_RESUMED:
        OnSend(session);
        break;
      default:
        taken = false;
        break;
    }
  }
  // A channel's handler may close channels; walk a copy of the ids.
  std::vector<uint32_t> ids;
  for (const auto& [id, channel] : m_mapChannel) {
    if (channel->GetSessionID() == session) ids.push_back(id);
  }
  for (uint32_t id : ids) {
    CFileChannel* channel = FindChannel(id);
    if (channel == nullptr) continue;
    taken = true;
    switch (type) {
      case SESSION_EVENT_CREATED:
        channel->OnSessionCreated(session);
        break;
      case SESSION_EVENT_CREATE_FAILED:
        channel->OnSessionCreateFailed(session);
        break;
      case SESSION_EVENT_CLOSED:
        channel->OnSessionClosed(session);
        break;
      case SESSION_EVENT_RECONNECTING:
        channel->OnSessionReconnecting(session);
        break;
      case SESSION_EVENT_RECONNECTED:
        channel->OnSessionReconnected(session);
        break;
      case SESSION_EVENT_SEND_RESUMED:
        channel->OnSend(session);
        break;
      default:
        break;
    }
  }
  if (taken && (type == SESSION_EVENT_CREATED || type == SESSION_EVENT_RECONNECTED)) Heard();
  if (!taken && !ProcessAliveSession(event) && session != m_wSessionID) m_pSessions->CloseSession(session);
}

bool CFileTransfer::ProcessAliveSession(const SESSION_EVENT* event) {
  for (uint16_t& parked : m_wParkedSession) {
    if (parked == 0 || parked != event->wSessionID) continue;
    if (event->nEventType == SESSION_EVENT_CREATE_FAILED || event->nEventType == SESSION_EVENT_CLOSED) {
      m_pSessions->CloseSession(parked);
      parked = 0;
    }
    return true;
  }
  return false;
}

void CFileTransfer::ParkOrClose(uint16_t session) {
  if (m_bKeepSession) {
    for (uint16_t& parked : m_wParkedSession) {
      if (parked == 0) {
        parked = session;
        return;
      }
    }
  }
  m_pSessions->CloseSession(session);
}

void CFileTransfer::Notify(uint32_t event, uint16_t hiword) {
  const uint32_t param = (static_cast<uint32_t>(hiword) << 16) | (m_dwFileID & 0xFFFF);
  if (event != FILEMP_EVENT_PROGRESS) {
    FILEMP_LOG("CFileTransfer::Notify nEvent:%u,wHiwordParam:%u,m_dwFileID:%d,lParam:%u.\n", event, hiword,
               m_dwFileID, param);
  }
  if (m_Notify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK && m_Notify.pCallback != nullptr)
    m_Notify.pCallback(m_Notify.nMsgId, event, param, 0, m_Notify.nUserData);
}

bool CFileTransfer::InitChannel(CFileChannel* channel, uint32_t channel_id, uint32_t check, uint32_t size,
                                const char* path, int8_t read, int8_t cont) {
  if (channel == nullptr || path == nullptr) {
    FILEMP_LOG("CFileTransfer::InitChannel Fail!\n");
    return false;
  }
  uint16_t session = 0;
  bool parked = false;
  for (uint16_t& slot : m_wParkedSession) {
    if (slot != 0) {
      session = slot;
      slot = 0;
      parked = true;
      break;
    }
  }
  if (session == 0) {
    FILEMP_LOG("CFileTransfer::InitChannel CreateSession success!\n");
    session = NewSession(channel_id, 0);
    if (session == 0) {
      FILEMP_LOG("CFileTransfer::InitChannel create faild!\n");
      return false;
    }
  } else {
    m_pSessions->SetUserData(session, channel_id, 0);
  }
  channel->Init(m_pSessions, &m_Processor);
  WBASE_NOTIFY notify{};
  GetThreadMsgNotify(notify, kMsgChannel);
  if (!channel->Open(channel_id, check, size, path, read, cont, m_bKeepSession ? 1 : 0, session, &notify)) {
    FILEMP_LOG("pChannel->Open faild!\n");
    channel->Close();
    ParkOrClose(session);
    return false;
  }
  m_mapChannel[channel_id] = channel;
  if (parked && !channel->OnSessionCreated(session)) {
    // The channel stays in the map: it reported its failure and the
    // transfer's handler closes it like any failed channel.
    return true;
  }
  return true;
}

void CFileTransfer::CloseChannel(uint32_t channel_id) {
  auto found = m_mapChannel.find(channel_id);
  if (found == m_mapChannel.end()) return;
  CFileChannel* channel = found->second;
  if (channel->KeepSession() && channel->GetSessionID() != 0) ParkOrClose(channel->GetSessionID());
  // Closing must not close the session just parked.
  channel->Close();
  delete channel;
  m_mapChannel.erase(found);
}

CFileChannel* CFileTransfer::FindChannel(uint32_t channel_id) {
  auto found = m_mapChannel.find(channel_id);
  return found == m_mapChannel.end() ? nullptr : found->second;
}

uint8_t CFileTransfer::OnSendOK(uint32_t channel, uint16_t session) {
  CFileChannel* found = FindChannel(channel);
  return found != nullptr && found->OnSendOK(session) ? 1 : 0;
}

uint8_t CFileTransfer::OnRecvOK(uint32_t channel, uint16_t session) {
  CFileChannel* found = FindChannel(channel);
  return found != nullptr && found->OnRecvOK(session) ? 1 : 0;
}

uint8_t CFileTransfer::OnSeek(uint32_t channel, uint32_t position, uint16_t session) {
  CFileChannel* found = FindChannel(channel);
  return found != nullptr && found->OnSeek(position, session) ? 1 : 0;
}

uint8_t CFileTransfer::OnFileData(uint32_t channel, uint32_t offset, const uint8_t* data, uint32_t length,
                                  uint16_t session) {
  CFileChannel* found = FindChannel(channel);
  return found != nullptr && found->OnFileData(offset, data, length, session) ? 1 : 0;
}

}  // namespace filemp
