/*
 * Keeps a list of file transfers for one server session. Requests go out through m_Processor, the
 * bytes move through m_pFileMP, and a FileItem ties together the request, the transfer and the
 * caller's notify. Session events, transfer events and timer ticks are posted as pool records over
 * m_pBridge, and handleMsg works on them in the main thread. A send runs from SendFile through
 * OnSendFileRep and StartTransfer to ProcessFileMPNotify, plus an add request if the server keeps
 * the file. Initialize comes before Login. m_Lock guards the items and session id and must be
 * re-entrant, because ContinuedFile calls SendFile while holding it.
 */
#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/filemgr_log.h"
#include "baselib/wbase_time.h"
#include "baselib/wstring_convert.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemanager {

namespace {

// The standard COM values E_POINTER, E_FAIL and E_UNEXPECTED. As signed numbers they are negative,
// which is what the "hr < 0" tests rely on.
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);
// Message ids of the records handled in handleMsg. The first two come in as nMsgId through
// FileManagerNotify; the tick is made by OnDeadlineTimer alone, and FileManagerNotify refuses it.
constexpr uint32_t kMsgSession = 200;
constexpr uint32_t kMsgTransfer = 201;
constexpr uint32_t kMsgDeadlineTick = 202;
// ReadMainFileInfo does not look for picture dimensions in files above this size.
constexpr uint32_t kMaxPictureBytes = 100000000;

// Four bytes per character cover the longest UTF-8 form, and one more holds the terminator: 3
// characters get 13 bytes. The result ends at the first NUL.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  std::vector<char> out(text.size() * 4 + 1, '\0');
  WBASELIB::ConvertUnicodeToUtf8(text.c_str(), out.data(), static_cast<int>(out.size()));
  return std::string(out.data());
}

// UTF-8 text does not decode to more wide characters than it has bytes, so size() + 1 is enough
// room with the terminator.
std::wstring Wide(const std::string& text) {
  std::vector<wchar_t> out(text.size() + 1, L'\0');
  if (!text.empty()) WBASELIB::ConvertUtf8ToUnicode(text.c_str(), out.data(), static_cast<int>(out.size()));
  return std::wstring(out.data());
}

// chars is the full array size with the terminator and must be at least 1, since chars - 1 would
// wrap at 0. Longer text is cut silently: 300 characters into an array of 256 leave 255 and a
// terminator at index 255.
void CopyWide(wchar_t* target, const std::wstring& text, size_t chars) {
  const size_t n = std::min(text.size(), chars - 1);
  std::wmemcpy(target, text.c_str(), n);
  target[n] = L'\0';
}

}  // namespace

// Folds the server's result codes into the small local set that GetErrorCode and OnLoginResult
// report. A code without a case becomes 1, so a failure cannot turn into 0: 8201, for example,
// gives 1.
uint32_t ProtocolErrorToLocalError(uint16_t result) {
  switch (result) {
    case 0:
      return 0;
    case 4099:
    case 8197:
      return 9;
    case 4101:
      return 11;
    case 4103:
      return 8;
    case 8193:
      return 13;
    case 8198:
      return 7;
    case 8449:
    case 8450:
    case 8451:
    case 8452:
    case 8455:
    case 8456:
    case 8458:
    case 8459:
    case 8460:
    case 8477:
      return 10;
    default:
      return 1;
  }
}

// Finds the dimensions of a JPEG by hopping over its segments, without decoding. Both outputs stay
// 0 when the file cannot be read, does not start with FF D8, is cut short, or shows no frame
// header within 1000 segments.
void GetPictureSize(const std::string& path, uint16_t* width, uint16_t* height) {
  *width = 0;
  *height = 0;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[2] = {};
  if (!in.read(reinterpret_cast<char*>(head), 2) || head[0] != 0xFF || head[1] != 0xD8) return;
  // Walk the markers up to the first start-of-frame.
  for (int guard = 0; guard < 1000; ++guard) {
    // A segment starts with FF, its kind and a big-endian length. FF E0 00 10 gives kind 0xE0 and
    // length 16.
    unsigned char marker[4] = {};
    if (!in.read(reinterpret_cast<char*>(marker), 4) || marker[0] != 0xFF) return;
    const unsigned length = (marker[2] << 8) | marker[3];
    // The length counts its own two bytes. A smaller value is malformed and would make the
    // unsigned length - 2 below wrap to a huge skip.
    if (length < 2) return;
    const unsigned char kind = marker[1];
    // C0 to CF are the start-of-frame markers, except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding conditions), which carry no dimensions.
    const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (frame) {
      // One byte of sample precision, then height and width, both big-endian. 08 04 38 07 80 gives
      // height 0x0438 = 1080 and width 0x0780 = 1920.
      unsigned char sof[5] = {};
      if (!in.read(reinterpret_cast<char*>(sof), 5)) return;
      *height = static_cast<uint16_t>((sof[1] << 8) | sof[2]);
      *width = static_cast<uint16_t>((sof[3] << 8) | sof[4]);
      return;
    }
    // The two length bytes are already read, so a segment of length 16 has 14 bytes left to skip.
    in.seekg(length - 2, std::ios::cur);
  }
}

// The object starts with a bridge and a tick-count clock of its own, so SetMainLoop and SetClock
// are optional.
CFileManager::CFileManager(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("FileManager", outer, factory),
      m_pBridge(std::make_unique<MsgToUIThread>(this)),
      m_Clock([] { return WBASELIB::GetTickCount(); }) {}

CFileManager::~CFileManager() {
  FILEMGR_LOG("CFileManager::~CFileManager.\n");
  // The timer's delivery uses the bridge: it ends first.
  StopDeadlineTimer();
  if (m_pTimers != nullptr) m_pTimers->Release();
  m_pTimers = nullptr;
  // No delivery may reach a half-destroyed receiver.
  m_pBridge.reset();
  // Logout still needs m_pFileMP to stop transfers and m_pSessions to close the session, so both
  // are released only after it. Its own call to StopDeadlineTimer finds the timer id already 0 and
  // does nothing.
  Logout();
  if (m_pFileMP != nullptr) m_pFileMP->Release();
  m_pFileMP = nullptr;
  if (m_pSessions != nullptr) m_pSessions->Release();
  m_pSessions = nullptr;
}

// Entry point used by the component table at the end. Without a result pointer a failure could not
// be reported, so nothing is created; a missing factory is reported as kFail.
FRAMEWORKSDK::INonDelegatingUnknown* CFileManager::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                   int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = kFail;
    return nullptr;
  }
  *result = S_OK;
  return new CFileManager(outer, factory);
}

// Answers for IFileManager and leaves other ids to the base class. The static_cast picks the right
// base subobject before the pointer loses its type in void**.
HRESULT CFileManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (iid == IID_IFileManager) return GetComponentInterface(static_cast<IFileManager*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// Call this before Login: FileManagerNotify and OnDeadlineTimer read m_pBridge from their own
// threads without a lock, so it must not be swapped while they can run.
void CFileManager::SetMainLoop(platform::MainRunLoop::Handle loop) {
  m_pBridge = std::make_unique<MsgToUIThread>(this, std::move(loop));
}

// An empty function brings back the tick count, so m_Clock is not left uncallable.
void CFileManager::SetClock(Clock clock) {
  m_Clock = clock ? std::move(clock) : Clock([] { return WBASELIB::GetTickCount(); });
}

// Does nothing when a timer already runs, for instance on a new Login after the session closed
// without Logout. The timer service is fetched once and kept until destruction. A failure here
// does not fail Login; requests then simply wait without a limit.
void CFileManager::StartDeadlineTimer() {
  if (m_dwTimerId != 0) return;
  if (m_pTimers == nullptr && GetFactory() != nullptr &&
      GetFactory()->QueryInterface(IID_ITimerAllocator, reinterpret_cast<void**>(&m_pTimers)) < 0)
    m_pTimers = nullptr;
  if (m_pTimers == nullptr) {
    FILEMGR_LOG("CFileManager: no timer service, replies have no deadline.\n");
    return;
  }
  // The callback gets this object as a raw pointer, so the timer must be stopped before the object
  // goes away.
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = ToNotifyCallback(&CFileManager::OnDeadlineTimer);
  notify.nUserData = reinterpret_cast<uint64_t>(this);
  m_dwTimerId = m_pTimers->AllocTimer(kDeadlineTickMs, &notify);
  if (m_dwTimerId == 0) FILEMGR_LOG("CFileManager: no timer slot, replies have no deadline.\n");
}

// Can be called repeatedly, because the id is zeroed. OnDeadlineTimer itself does not take m_Lock;
// if it did, waiting here for a running delivery while holding the lock could deadlock.
void CFileManager::StopDeadlineTimer() {
  // Returns after a delivery in progress has ended: none follows.
  if (m_dwTimerId != 0 && m_pTimers != nullptr) m_pTimers->FreeTimer(m_dwTimerId);
  m_dwTimerId = 0;
}

void CFileManager::OnDeadlineTimer(uint32_t, uint64_t user) {
  // Timer thread: only a nudge to the main thread, at most one queued.
  auto* self = reinterpret_cast<CFileManager*>(user);
  // exchange returns the old value: if a tick is already on its way, this one is dropped, so a
  // busy main thread does not collect a backlog.
  if (self->m_bTickQueued.exchange(true)) return;
  HandlerMsg* record = self->m_MsgPool.Alloc();
  if (record == nullptr) {
    // Without this reset the flag would stay set with nothing queued, and no later tick would get
    // through.
    self->m_bTickQueued = false;
    return;
  }
  record->msgId = kMsgDeadlineTick;
  record->p1 = record->p2 = 0;
  record->p3 = 0;
  // An unposted record still belongs to this method, so it goes back to the pool here; a posted
  // one is freed by handleMsg.
  if (self->m_pBridge == nullptr || !self->m_pBridge->SendMsgToMainThread(record)) {
    self->m_MsgPool.Free(record);
    self->m_bTickQueued = false;
  }
}

// Starts the deadline for a reply. An item waits for one reply at a time, so a further call
// replaces the previous wait. Callers hold m_Lock, which keeps the reply handlers from looking
// before the state is set.
void CFileManager::Await(FileItem* item, AwaitedReply reply) {
  item->awaiting = reply;
  item->dwAskedAt = Now();
}

// Fails items whose request has gone unanswered for kAnswerDeadlineMs. It runs once per tick, so
// the failure may come somewhat later than the exact deadline.
void CFileManager::CheckDeadlines() {
  WBASELIB::WAutoLock hold(&m_Lock);
  const uint32_t now = Now();
  // A notify may stop (free) its own or another item: walk a copy and look
  // each one up again before touching it.
  const std::vector<FileItem*> items(m_Items.begin(), m_Items.end());
  for (FileItem* item : items) {
    if (std::find(m_Items.begin(), m_Items.end(), item) == m_Items.end()) continue;
    // Unsigned subtraction stays right when the 32-bit clock wraps: asked at 0xFFFFFF00 and
    // checked at 0x00000100 gives 0x200, or 512 ms.
    if (item->awaiting == AwaitedReply::kNone || now - item->dwAskedAt < kAnswerDeadlineMs) continue;
    const AwaitedReply reply = item->awaiting;
    FILEMGR_LOG("CFileManager::CheckDeadlines FileID:%u: no reply to request %u for %u ms.\n", item->dwFileID,
                reply == AwaitedReply::kSend ? 8702u : reply == AwaitedReply::kRecv ? 8713u : 8703u,
                now - item->dwAskedAt);
    // Cleared before the notify, for two reasons: the callback may call ContinuedFile, which
    // starts a new wait that must not be wiped, or StopFile, which deletes the item. It also makes
    // ItemAwaiting miss a late reply.
    item->awaiting = AwaitedReply::kNone;
    item->dwError = kErrorNoAnswer;
    // A failed add request of a converted file is reported as conversion state 5, the same way
    // OnAddFileRep reports a refusal.
    if (reply == AwaitedReply::kAdd && item->bNeedConvert) {
      NotifyItem(item, FILEMP_EVENT_CONVERTSTATE, 5);
    } else {
      NotifyItem(item, FILEMP_EVENT_FAILED, 0);
    }
  }
}

// Prepares the session manager and the transfer component; Login returns kUnexpected without the
// former. Both temp folders must be given and not empty.
HRESULT CFileManager::Initialize(ISessionManager2* sessions, const char* send_temp, const char* recv_temp) {
  if (sessions == nullptr || send_temp == nullptr || recv_temp == nullptr) return kPointer;
  if (*send_temp == '\0' || *recv_temp == '\0') return kFail;
  m_strSendTemp = send_temp;
  m_strRecvTemp = recv_temp;
  // A repeated call takes the new temp folders but keeps the session manager and transfer
  // component of the first call. QueryInterface yields a reference of our own, released in the
  // destructor.
  if (m_pSessions == nullptr) {
    const HRESULT hr = sessions->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&m_pSessions));
    if (hr < 0) return hr;
  }
  if (m_pFileMP == nullptr) {
    if (GetFactory() == nullptr) return kPointer;
    const HRESULT hr =
        GetFactory()->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&m_pFileMP));
    // A success code with a null pointer is treated as a failure too, since the next line uses the
    // pointer.
    if (hr < 0 || m_pFileMP == nullptr) return hr < 0 ? hr : kFail;
  }
  return m_pFileMP->Initialize(m_pSessions);
}

// Only opens the session; S_OK does not mean logged in. The login request is written when
// SESSION_EVENT_CREATED arrives, and the outcome reaches the owner through OnLoginResult. With a
// session already open it returns S_OK and ignores the new arguments.
HRESULT CFileManager::Login(uint16_t app_id, const char* addr_link, const char* room_node_id, uint32_t terminal_type,
                            uint32_t room_id, int32_t login_type, const char* user_node_id, const wchar_t* user_name,
                            const char* user_password, const char* room_password, IFileListNotify* notify) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID != 0) return S_OK;
  if (m_pSessions == nullptr) return kUnexpected;
  if (addr_link == nullptr || room_node_id == nullptr || user_node_id == nullptr || user_name == nullptr)
    return kPointer;
  // A room without a file server names none: there is nothing to log in to.
  if (*addr_link == '\0') return kFail;
  m_wAppID = app_id;
  m_strAddrLink = addr_link;
  m_strRoomNodeID = room_node_id;
  m_dwTerminalType = terminal_type;
  m_dwRoomID = room_id;
  m_dwLoginNameType = static_cast<uint32_t>(login_type);
  m_strUserNodeID = user_node_id;
  m_strUserName = user_name;
  // Null and empty passwords are stored alike; ProcessSessionEvent passes both on as null.
  m_strUserPassword = user_password != nullptr ? user_password : "";
  m_strRoomPassword = room_password != nullptr ? room_password : "";
  // A plain pointer without a reference: the owner must stay alive until Logout clears it. It may
  // be null, so it is tested before use.
  m_pOwner = notify;
  FILEMGR_LOG("CFileManager::Login :%p.\n", static_cast<void*>(this));
  // The processor must be ready before the session exists, because the session's events lead
  // straight to it.
  if (!m_Processor.Init(m_pSessions, this)) return kFail;
  FILEMGR_LOG("FileManager:CreateSession.svradd:%s..\n", addr_link);
  WBASE_NOTIFY session_notify{};
  session_notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  session_notify.pCallback = &CFileManager::FileManagerNotify;
  session_notify.nMsgId = kMsgSession;
  session_notify.nUserData = reinterpret_cast<uint64_t>(this);
  // Session id 0 means "no session" throughout this class. A failed creation therefore leaves the
  // state in which Login may be tried again.
  m_wSessionID = m_pSessions->CreateSession(addr_link, 0, app_id, &session_notify);
  if (m_wSessionID == 0) return kFail;
  StartDeadlineTimer();
  return S_OK;
}

// Timer and items go first, so no deadline or transfer is left to report to a caller. The logout
// request must precede CloseSession, which takes away the session it is written to, and the
// processor is released after its last write. Works without a session as well.
HRESULT CFileManager::Logout() {
  StopDeadlineTimer();
  Clear();
  WBASELIB::WAutoLock hold(&m_Lock);
  // File ids start over, so ids handed out before Logout must not be used afterwards: they may
  // soon name other files.
  m_dwNextFileID = 1;
  if (m_wSessionID != 0 && m_pSessions != nullptr) {
    m_Processor.WriteLogoutReq(m_wSessionID);
    m_pSessions->CloseSession(m_wSessionID);
  }
  m_wSessionID = 0;
  m_Processor.Release();
  m_pOwner = nullptr;
  return S_OK;
}

// Takes the list over under the lock and then stops and deletes the items. A lookup made in the
// meantime finds an empty list instead of an item about to be deleted. Callers get no notify for
// files dropped this way.
void CFileManager::Clear() {
  std::list<FileItem*> items;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    items.swap(m_Items);
  }
  for (FileItem* item : items) {
    if (item->dwFileMPID != 0 && m_pFileMP != nullptr) m_pFileMP->StopFile(item->dwFileMPID);
    delete item;
  }
}

// Static callback for both sessions and transfers. It copies the arguments into a pool record and
// posts it, leaving item state alone, as it may run on a foreign thread. Returns 1 when the record
// was posted and 0 when the event was dropped.
int CFileManager::FileManagerNotify(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t value, uint64_t user) {
  auto* self = reinterpret_cast<CFileManager*>(user);
  if (self == nullptr || (msg != kMsgSession && msg != kMsgTransfer)) return 0;
  HandlerMsg* record = self->m_MsgPool.Alloc();
  if (record == nullptr) return 0;
  record->msgId = msg;
  record->p1 = wparam;
  record->p2 = lparam;
  record->p3 = value;
  if (self->m_pBridge == nullptr || !self->m_pBridge->SendMsgToMainThread(record)) {
    self->m_MsgPool.Free(record);
    return 0;
  }
  return 1;
}

// Receiving end of the bridge. It owns the record and returns it to the pool after the work, also
// when no branch matched.
bool CFileManager::handleMsg(HandlerMsg* msg) {
  if (msg == nullptr) {
    FILEMGR_LOG("FileManager:handleMsg pMsg was null.\n");
    return false;
  }
  if (msg->msgId == kMsgDeadlineTick) {
    // Cleared before the check, so a tick that comes while the check runs can be queued again.
    m_bTickQueued = false;
    CheckDeadlines();
  } else if (msg->msgId == kMsgTransfer) {
    // p2 packs two values: the low 16 bits are the transfer id, the high 16 bits the extra
    // parameter. 0x00050003 means transfer 3 with parameter 5; the event itself is in p1.
    const uint32_t param = static_cast<uint32_t>(msg->p2);
    ProcessFileMPNotify(static_cast<uint32_t>(msg->p1), param & 0xFFFF, static_cast<uint16_t>(param >> 16));
  } else if (msg->msgId == kMsgSession && m_pSessions != nullptr) {
    const uint16_t session = static_cast<uint16_t>(msg->p2);
    // Empties the whole queue, so one message may serve several events and a later message may
    // find none. An event belongs to the session manager and must be given back after processing.
    while (SESSION_EVENT* event = m_pSessions->GetEvent(session)) {
      ProcessSessionEvent(event);
      m_pSessions->FreeEvent(session, event);
    }
  }
  m_MsgPool.Free(msg);
  return true;
}

void CFileManager::ProcessSessionEvent(const SESSION_EVENT* event) {
  uint16_t current = 0;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    current = m_wSessionID;
  }
  // Events still queued from an earlier, closed session must not act on the current one.
  if (event->wSessionID != current || current == 0) return;
  switch (event->nEventType) {
    case SESSION_EVENT_CREATED:
      FILEMGR_LOG("FileManager:ProcessSessionEvent SESSION_EVENT_CREATED:%s,%u. .\n", m_strRoomNodeID.c_str(),
                  m_dwRoomID);
      // The login can be sent only now that the session exists. Empty passwords go out as null,
      // meaning none was given.
      m_Processor.WriteLoginReq(m_strRoomNodeID.c_str(), m_dwTerminalType, m_dwRoomID,
                                static_cast<uint8_t>(m_dwLoginNameType), m_strUserNodeID.c_str(), m_strUserName.c_str(),
                                m_strUserPassword.empty() ? nullptr : m_strUserPassword.c_str(),
                                m_strRoomPassword.empty() ? nullptr : m_strRoomPassword.c_str(), current);
      break;
    case SESSION_EVENT_DATA:
      FILEMGR_LOG("FileManager:ProcessSessionEvent SESSION_EVENT_DATA. .\n");
      m_Processor.ProcessMsg(event->pData, event->nDataLen);
      break;
    case SESSION_EVENT_CREATE_FAILED:
    case SESSION_EVENT_CLOSED: {
      const bool failed = event->nEventType == SESSION_EVENT_CREATE_FAILED;
      FILEMGR_LOG(failed ? "FileManager:ProcessSessionEvent SESSION_EVENT_CREATEFAIL. .\n"
                         : "FileManager:ProcessSessionEvent SESSION_EVENT_CLOSED. .\n");
      {
        WBASELIB::WAutoLock hold(&m_Lock);
        // Only the session is dropped here. The items stay listed until Logout, and calls that
        // need a session fail until the next Login.
        m_pSessions->CloseSession(m_wSessionID);
        m_wSessionID = 0;
      }
      // Result 2 means the session could not be created, 3 that it was closed. User id and rights
      // are those of the last accepted login. The lock is released before the owner is called.
      if (m_pOwner != nullptr) m_pOwner->OnLoginResult(m_dwUserID, m_bRight, m_bEnableSaveFile, failed ? 2 : 3);
      break;
    }
    default:
      break;
  }
}

// On refusal the session is closed and its id zeroed; otherwise the next Login would take the dead
// session for a live one and return S_OK. On success the user id is kept as creator id for later
// entries, and the save flag decides whether StartSendFile2 may run.
bool CFileManager::OnLoginRep(uint32_t user_id, uint16_t result, uint8_t right, int8_t enable_save) {
  FILEMGR_LOG("OnLoginRep UserID:%u,resuld:%u.\n", user_id, result);
  if (result != 0) {
    {
      WBASELIB::WAutoLock hold(&m_Lock);
      m_pSessions->CloseSession(m_wSessionID);
      m_wSessionID = 0;
    }
    if (m_pOwner != nullptr) m_pOwner->OnLoginResult(user_id, right, enable_save, ProtocolErrorToLocalError(result));
    return false;
  }
  m_dwUserID = user_id;
  m_bRight = right;
  m_bEnableSaveFile = enable_save;
  if (m_pOwner != nullptr) m_pOwner->OnLoginResult(user_id, right, enable_save, 0);
  return true;
}

// This and the next five handlers hand server-side list changes to the owner. m_Items is not
// touched, since it tracks transfers started here and not the server's list.
bool CFileManager::OnAddFile(const WFILELISTITEM& item) {
  FILEMGR_LOG("FileManager::OnAddFile.\n");
  if (m_pOwner != nullptr) m_pOwner->OnAddFile(&item);
  return true;
}
bool CFileManager::OnDelFile(const _GUID& guid) {
  if (m_pOwner != nullptr) m_pOwner->OnDelFile(&guid);
  return true;
}
bool CFileManager::OnAddDir(const WFILELISTITEM& item) {
  if (m_pOwner != nullptr) m_pOwner->OnAddDir(&item);
  return true;
}
bool CFileManager::OnDelDir(const _GUID& guid) {
  if (m_pOwner != nullptr) m_pOwner->OnDelDir(&guid);
  return true;
}
// The server's result is passed on as it came, not mapped through ProtocolErrorToLocalError as the
// login result is.
bool CFileManager::OnRenameRep(const _GUID& guid, const wchar_t* name, uint16_t result) {
  if (m_pOwner != nullptr) m_pOwner->OnRenameRep(guid, name, result);
  return true;
}
bool CFileManager::OnMoveFileRep(const _GUID& guid, const _GUID& parent, uint16_t result) {
  if (m_pOwner != nullptr) m_pOwner->OnMoveFileRep(guid, parent, result);
  return true;
}

// ---- list operations

HRESULT CFileManager::AddDir(_GUID* guid, const _GUID& parent, const wchar_t* name) {
  // A null argument does nothing and still returns S_OK. S_OK otherwise means only that the
  // request was written, not that the server accepted it.
  if (guid == nullptr || name == nullptr) return S_OK;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  WFILELISTITEM item;
  // Fields not set below reach the request as zero.
  std::memset(&item, 0, sizeof item);
  item.guidItem = *guid;
  item.guidParent = parent;
  CopyWide(item.szDisplayName, name, WFILE_NAME_CHARS);
  item.dwCreatorID = m_dwUserID;
  item.wFileType = 0;
  item.wServerAppID = m_wAppID;
  m_Processor.WriteAddDirReq(item, m_wSessionID);
  return S_OK;
}

HRESULT CFileManager::DeleteDir(_GUID* guid) {
  if (guid == nullptr) return S_OK;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  m_Processor.WriteDelDirReq(*guid, m_wSessionID);
  return S_OK;
}

HRESULT CFileManager::DeleteFile(_GUID* guid) {
  if (guid == nullptr) return kPointer;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  // A local transfer of the same file, in either direction, is stopped first. The delete request
  // goes out whether or not such an item exists.
  if (FileItem* item = ItemByGuid(*guid, false, false)) RemoveItem(item);
  m_Processor.WriteDelFileReq(*guid, m_wSessionID);
  return S_OK;
}

// Changes no local item; the server's answer comes back through OnRenameRep.
HRESULT CFileManager::Rename(_GUID* guid, const wchar_t* name) {
  if (guid == nullptr) return kPointer;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  m_Processor.WriteRenameReq(*guid, name, m_wSessionID);
  return S_OK;
}

HRESULT CFileManager::MoveFile(_GUID* guid, _GUID* parent) {
  if (guid == nullptr || parent == nullptr) return kPointer;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  m_Processor.WriteMoveReq(*guid, *parent, m_wSessionID);
  return S_OK;
}

HRESULT CFileManager::Refresh() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  m_Processor.WriteRefreshReq(m_wSessionID);
  return S_OK;
}

// The flag from the last accepted login; Logout does not reset it.
int8_t CFileManager::EnableSaveFileInServer() { return m_bEnableSaveFile; }

// ---- items

FileItem* CFileManager::ItemById(uint32_t file_id) {
  // The lookups return pointers into m_Items, valid only while the caller holds m_Lock and the
  // item is not removed.
  for (FileItem* item : m_Items) {
    if (item->dwFileID == file_id) return item;
  }
  return nullptr;
}

// With both flags false either direction matches. The same guid may be listed more than once, for
// example sent and received at once; the first match in list order wins.
FileItem* CFileManager::ItemByGuid(const _GUID& guid, bool sending_only, bool receiving_only) {
  for (FileItem* item : m_Items) {
    if (item->entry.guidItem != guid) continue;
    if (sending_only && !item->bSend) continue;
    if (receiving_only && item->bSend) continue;
    return item;
  }
  return nullptr;
}

// Matches a reply by guid and by the kind awaited, so a send and a receive of the same file each
// get their own answer, and an unexpected reply finds nothing.
FileItem* CFileManager::ItemAwaiting(const _GUID& guid, AwaitedReply reply) {
  for (FileItem* item : m_Items) {
    if (item->entry.guidItem == guid && item->awaiting == reply) return item;
  }
  return nullptr;
}

// Id 0 marks an item without a transfer. Several items can have it at once, so it must not match.
FileItem* CFileManager::ItemByTransfer(uint32_t transfer_id) {
  for (FileItem* item : m_Items) {
    if (item->dwFileMPID == transfer_id && transfer_id != 0) return item;
  }
  return nullptr;
}

// Needs m_Lock held; the pointer is dead afterwards. The transfer is stopped while its id is still
// known, and events of it still queued find no item in ItemByTransfer.
void CFileManager::RemoveItem(FileItem* item) {
  if (item->dwFileMPID != 0 && m_pFileMP != nullptr) m_pFileMP->StopFile(item->dwFileMPID);
  m_Items.remove(item);
  delete item;
}

// Calls the caller's callback directly, and does nothing for other notify modes. The parameter has
// the same layout as in the transfer events: file id 7 with hiword 5 gives 0x00050007. Only the
// low 16 bits of the file id fit.
void CFileManager::NotifyItem(FileItem* item, uint32_t event, uint16_t hiword) {
  const WBASE_NOTIFY& notify = item->notify;
  if (notify.nNotifyMode != WBASE_NOTIFYMODE_CALLBACK || notify.pCallback == nullptr) return;
  const uint32_t param = (static_cast<uint32_t>(hiword) << 16) | (item->dwFileID & 0xFFFF);
  notify.pCallback(notify.nMsgId, event, param, 0, notify.nUserData);
}

// Shares the callback with the session; the message id is what lets handleMsg tell the two apart.
WBASE_NOTIFY CFileManager::TransferNotify() {
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &CFileManager::FileManagerNotify;
  notify.nMsgId = kMsgTransfer;
  notify.nUserData = reinterpret_cast<uint64_t>(this);
  return notify;
}

// Fills the entry from the file on disk. Name, extension and dimensions already given by the
// caller are kept, while the size is overwritten. False means the file cannot be sent as
// described.
bool CFileManager::ReadMainFileInfo(FileItem* item, const std::string& path) {
  struct stat st{};
  if (item == nullptr || path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
    // The list's size field is 32-bit: such a file cannot be described.
    FILEMGR_LOG("CFileManager::StartSendFile %s is too large (%llu bytes).\n", path.c_str(),
                static_cast<unsigned long long>(st.st_size));
    return false;
  }
  item->entry.dwFileSize = static_cast<uint32_t>(st.st_size);
  if (st.st_size <= kMaxPictureBytes && item->entry.wFileWidth == 0 && item->entry.wFileHeight == 0)
    GetPictureSize(path, &item->entry.wFileWidth, &item->entry.wFileHeight);
  // The path must contain a folder part; a bare file name is refused.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string name = path.substr(slash + 1);
  // Splits at the last dot: "/tmp/report.final.pdf" gives the name "report.final" and the
  // extension "PDF". Without a dot the extension is empty and the whole name is kept.
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // The cast matters: toupper is undefined for negative values, which bytes of UTF-8 text can be
  // where char is signed.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (item->entry.szFileExName[0] == L'\0') {
    CopyWide(item->entry.szFileExName, Wide(ext), WFILE_EXT_CHARS);
    item->strExt = ext;
  }
  if (item->entry.szFileName[0] == L'\0')
    CopyWide(item->entry.szFileName, Wide(dot == std::string::npos ? name : name.substr(0, dot)), WFILE_NAME_CHARS);
  return true;
}

// Shared by the three send starts and ContinuedFile. With existing_id 0 the item gets an id and
// joins m_Items, which then owns it; otherwise it is already listed and the request is merely
// repeated. A return of 0 means no request was written, and a new item still belongs to the
// caller, who deletes it.
uint32_t CFileManager::SendFile(FileItem* item, const wchar_t* path, const wchar_t* main_file,
                                const WBASE_NOTIFY* notify, uint32_t existing_id) {
  // A null path, as ContinuedFile passes, means "use the stored one"; an empty path is accepted
  // only if one is stored.
  if (path != nullptr && *path == L'\0' && item->strPath.empty()) return 0;
  if (path != nullptr && *path != L'\0') item->strPath = path;
  if (main_file != nullptr) item->strMainFile = main_file;
  const std::string local = Utf8(item->strPath);
  FILEMGR_LOG("CFileManager::StartSendFile [%s].\n", local.c_str());
  item->entry.dwCreatorID = m_dwUserID;
  item->bSend = 1;
  if (notify != nullptr) item->notify = *notify;
  struct stat st{};
  bool described = false;
  // A single file must be regular and not empty. A folder can be sent only with a main file, whose
  // name, size and dimensions then describe the whole set.
  if (stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    FILEMGR_LOG("CFileManager::StartSendFile [S_ISREG].\n");
    described = ReadMainFileInfo(item, local);
  } else if (stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !item->strMainFile.empty()) {
    FILEMGR_LOG("CFileManager::StartSendFile [S_ISDIR].\n");
    // Adds a slash only if needed: "/a/set" or "/a/set/" with "index.htm" both give
    // "/a/set/index.htm".
    const std::string main_path = local + (local.back() == '/' ? "" : "/") + Utf8(item->strMainFile);
    described = ReadMainFileInfo(item, main_path);
  }
  FILEMGR_LOG("CFileManager::StartSendFile [%d].\n", described ? 1 : 0);
  if (!described) return 0;
  if (item->entry.szDisplayName[0] == L'\0')
    std::wmemcpy(item->entry.szDisplayName, item->entry.szFileName, WFILE_NAME_CHARS);
  // All ones means that no sub-file request is parked for StartTransfer.
  item->dwPendingIndex = 0xFFFFFFFFu;
  // New sends do their disk reads before taking the lock. The session may have closed since the
  // caller's check, hence the second test.
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return 0;
  uint32_t file_id = existing_id;
  if (file_id == 0) {
    file_id = m_dwNextFileID++;
    item->dwFileID = file_id;
    m_Items.push_back(item);
  }
  m_Processor.WriteSendFileReq(item->entry.guidItem, item->entry.szFileExName, item->entry.dwFileSize,
                               item->bSaveInServer, item->bNeedConvert, item->strConvertFormat.c_str(),
                               item->wDpiQuality, m_wSessionID);
  // The wait is set after the write, yet the reply cannot slip in between: OnSendFileRep needs the
  // lock held here.
  Await(item, AwaitedReply::kSend);
  return file_id;
}

uint32_t CFileManager::StartSendFile(_GUID* guid, const wchar_t* path, const wchar_t* main_file,
                                     WBASE_NOTIFY* notify) {
  {
    // The lock covers just this check and is released before SendFile reads the disk.
    WBASELIB::WAutoLock hold(&m_Lock);
    if (guid == nullptr || m_wSessionID == 0) return 0;
  }
  auto* item = new FileItem();
  item->entry.guidItem = *guid;
  const uint32_t id = SendFile(item, path, main_file, notify, 0);
  if (id == 0) delete item;
  return id;
}

// Sends a file that the server is to keep, so it also needs the save right from the login. The
// caller's entry is copied whole; SendFile then fills its gaps and overwrites size and creator.
uint32_t CFileManager::StartSendFile2(WFILELISTITEM* entry, const wchar_t* path, const wchar_t* main_file,
                                      WBASE_NOTIFY* notify) {
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    if (entry == nullptr || m_wSessionID == 0 || !m_bEnableSaveFile) return 0;
  }
  auto* item = new FileItem();
  item->entry = *entry;
  item->bSaveInServer = 1;
  item->wSubFileCount = entry->wSubFileCount;
  const uint32_t id = SendFile(item, path, main_file, notify, 0);
  if (id == 0) delete item;
  return id;
}

// Sends a file for conversion. The limit of 1000 on dpi_quality also makes the 16-bit cast below
// lossless. The list entry is not added when the upload ends but when OnConvertFile reports
// success.
uint32_t CFileManager::StartSendFile3(_GUID* guid, const _GUID* parent, const wchar_t* path,
                                      const wchar_t* display_name, uint8_t save_in_server, const char* convert_format,
                                      uint32_t dpi_quality, WBASE_NOTIFY* notify) {
  if (guid == nullptr || path == nullptr || display_name == nullptr || convert_format == nullptr ||
      *convert_format == '\0' || dpi_quality > 1000)
    return 0;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    if (m_wSessionID == 0) return 0;
  }
  auto* item = new FileItem();
  item->entry.guidItem = *guid;
  if (parent != nullptr) item->entry.guidParent = *parent;
  item->bSaveInServer = save_in_server;
  item->bNeedConvert = 1;
  item->strConvertFormat = convert_format;
  item->wDpiQuality = static_cast<uint16_t>(dpi_quality);
  CopyWide(item->entry.szDisplayName, display_name, WFILE_NAME_CHARS - 1);
  FILEMGR_LOG("CFileManager::StartSendFile3 wszFileDisplayName=%s.\n", Utf8(display_name).c_str());
  const uint32_t id = SendFile(item, path, nullptr, notify, 0);
  if (id == 0) delete item;
  return id;
}

// Starts moving the bytes once the server has granted the file; check code, server app id and
// address in the entry must already be those of the reply. Called with m_Lock held.
void CFileManager::StartTransfer(FileItem* item) {
  WBASE_NOTIFY notify = TransferNotify();
  const std::string link = item->entry.szServerAddrLink;
  if (item->bSend) {
    item->dwFileMPID = m_pFileMP->StartSendFile(&item->entry.guidItem, m_dwUserID, item->entry.dwCheckCode,
                                                item->entry.wServerAppID, link.c_str(), FILE_ENCRYPT_NONE,
                                                item->strPath.c_str(), item->strMainFile.c_str(),
                                                m_strSendTemp.c_str(), &notify);
  } else {
    item->dwFileMPID = m_pFileMP->StartRecvFile(
        &item->entry.guidItem, m_dwUserID, item->entry.dwCheckCode, item->entry.wServerAppID, link.c_str(),
        item->strPath.c_str(), item->strFileName.empty() ? nullptr : item->strFileName.c_str(), item->bCheckExist,
        m_strRecvTemp.c_str(), &notify);
  }
  // Besides 0, values with the top bit set are failures: an error HRESULT such as 0x80004005 read
  // as unsigned lands there. The id is reset so that no later call takes it for a running
  // transfer.
  if (item->dwFileMPID == 0 || item->dwFileMPID >= 0x80000000u) {
    FILEMGR_LOG("CFileManager::OnSendFileRep 0 == pItem->dwFileMPID.\n");
    item->dwFileMPID = 0;
    item->dwError = 12;
    NotifyItem(item, FILEMP_EVENT_FAILED, 0);
    return;
  }
  // Replays a TransferSubFile call that came before the transfer existed, then clears the mark so
  // it is not repeated.
  if (item->dwPendingIndex != 0xFFFFFFFFu) {
    m_pFileMP->TransferSubFile(item->dwFileMPID, item->dwPendingIndex, item->dwPendingRange, item->bPendingLimit);
    item->dwPendingIndex = 0xFFFFFFFFu;
  }
}

bool CFileManager::OnSendFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                                 const char* addr_link) {
  FILEMGR_LOG("CFileManager::OnSendFileRep\n");
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemAwaiting(guid, AwaitedReply::kSend);
  if (item == nullptr) {
    // Late (after the deadline), repeated or for a file never asked for: a
    // second transfer or a success must not follow from it.
    FILEMGR_LOG("CFileManager::OnSendFileRep no file waits for this reply, dropped.\n");
    return false;
  }
  item->awaiting = AwaitedReply::kNone;
  // 8200 also counts as accepted, but with nothing to transfer: further down it finishes the item
  // at once.
  if (result != 0 && result != 8200) {
    FILEMGR_LOG("CFileManager::OnSendFileRep %u.\n", result);
    item->dwError = ProtocolErrorToLocalError(result);
    // These three codes have no case in ProtocolErrorToLocalError, so GetErrorCode gives 1 for
    // each. The hiword is what tells them apart for the caller.
    const uint16_t hiword = result == 8468 ? 2 : result == 8202 ? 4 : result == 8201 ? 3 : 0;
    NotifyItem(item, FILEMP_EVENT_FAILED, hiword);
    return true;
  }
  item->entry.dwCheckCode = check_code;
  item->entry.wServerAppID = app_id;
  if (addr_link != nullptr) {
    // strncpy writes no terminator when the source fills the limit, so the last byte is set by
    // hand.
    std::strncpy(item->entry.szServerAddrLink, addr_link, WFILE_ADDR_BYTES - 1);
    item->entry.szServerAddrLink[WFILE_ADDR_BYTES - 1] = '\0';
  }
  // Sent after the entry is filled, so that GetFileSrvInfo called from the callback already
  // returns the server's values.
  NotifyItem(item, FILEMP_EVENT_SRVINFO, 0);
  if (result == 8200) {
    item->bDone = 1;
    NotifyItem(item, FILEMP_EVENT_FINISHED, 0);
    return true;
  }
  StartTransfer(item);
  return true;
}

// Failure shows in two ways: bad arguments give an error code of 0x80000000 or more, such as
// 0x80004003, and a missing session gives 0. A caller must test for both before using the result
// as a file id.
uint32_t CFileManager::StartRecvFile(_GUID* guid, uint32_t check_code, uint16_t app_id, const char* addr_link,
                                     const wchar_t* folder, const wchar_t* file_name, int8_t check_exist,
                                     WBASE_NOTIFY* notify) {
  if (guid == nullptr || addr_link == nullptr || folder == nullptr || notify == nullptr)
    return static_cast<uint32_t>(kPointer);
  if (m_pFileMP == nullptr) return static_cast<uint32_t>(kUnexpected);
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return 0;
  auto* item = new FileItem();
  item->entry.guidItem = *guid;
  item->notify = *notify;
  item->strPath = folder;
  if (file_name != nullptr) item->strFileName = file_name;
  item->bCheckExist = check_exist;
  // Kept for asking again (ContinuedFile) when this request goes unanswered;
  // the reply sets them as the server has them.
  item->entry.dwCheckCode = check_code;
  item->entry.wServerAppID = app_id;
  std::strncpy(item->entry.szServerAddrLink, addr_link, WFILE_ADDR_BYTES - 1);
  item->entry.szServerAddrLink[WFILE_ADDR_BYTES - 1] = '\0';
  item->dwFileID = m_dwNextFileID++;
  m_Items.push_back(item);
  m_Processor.WriteRecvFileReq(*guid, check_code, app_id, addr_link, m_wSessionID);
  Await(item, AwaitedReply::kRecv);
  return item->dwFileID;
}

bool CFileManager::OnRecvFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                                 const char* addr_link) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemAwaiting(guid, AwaitedReply::kRecv);
  // An item that already has a transfer must not start a second one, which would overwrite the id
  // of the first.
  if (item == nullptr || item->bSend || item->dwFileMPID != 0) {
    FILEMGR_LOG("CFileManager::OnRecvFileRep no file waits for this reply, dropped.\n");
    return false;
  }
  item->awaiting = AwaitedReply::kNone;
  if (result != 0) {
    item->dwError = ProtocolErrorToLocalError(result);
    NotifyItem(item, FILEMP_EVENT_FAILED, 0);
    return true;
  }
  item->entry.dwCheckCode = check_code;
  item->entry.wServerAppID = app_id;
  // Without an address in the reply, the one given to StartRecvFile stays in use.
  if (addr_link != nullptr) {
    std::strncpy(item->entry.szServerAddrLink, addr_link, WFILE_ADDR_BYTES - 1);
    item->entry.szServerAddrLink[WFILE_ADDR_BYTES - 1] = '\0';
  }
  StartTransfer(item);
  return true;
}

// Last step of a send that the server keeps: only now is the file done for the caller. A converted
// file reports conversion state 2 for success or 5 for failure, a plain one FINISHED or FAILED.
bool CFileManager::OnAddFileRep(const _GUID& guid, uint16_t result) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemAwaiting(guid, AwaitedReply::kAdd);
  if (item == nullptr) {
    FILEMGR_LOG("CFileManager::OnAddFileRep no file waits for this reply, dropped.\n");
    return false;
  }
  item->awaiting = AwaitedReply::kNone;
  if (result != 0) {
    FILEMGR_LOG("FileManager::Add File Reponse,FileID:%d,Result = %d.\n", item->dwFileID, result);
    item->dwError = ProtocolErrorToLocalError(result);
    if (item->bNeedConvert) {
      NotifyItem(item, FILEMP_EVENT_CONVERTSTATE, 5);
    } else {
      NotifyItem(item, FILEMP_EVENT_FAILED, 0);
    }
    return true;
  }
  item->bDone = 1;
  NotifyItem(item, item->bNeedConvert ? FILEMP_EVENT_CONVERTSTATE : FILEMP_EVENT_FINISHED,
             item->bNeedConvert ? 2 : 0);
  return true;
}

// Translates events of a transfer into notifies under the item's own file id. Events other than
// FINISHED pass straight through; FINISHED depends on what still has to follow the transfer.
void CFileManager::ProcessFileMPNotify(uint32_t event, uint32_t transfer_id, uint16_t hiword) {
  FILEMGR_LOG("CFileManager::ProcessFileMPNotify dwEvent:%u,wHiwordParam:%u,dwFileMPID:%d.\n", event, hiword,
              transfer_id);
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemByTransfer(transfer_id);
  if (item == nullptr) return;
  if (event != FILEMP_EVENT_FINISHED) {
    NotifyItem(item, event, hiword);
    return;
  }
  // The bytes are there but the file is not yet in the server's list. The entry is completed and
  // an add request sent; OnAddFileRep reports the end to the caller.
  if (item->bSend && item->bSaveInServer && !item->bNeedConvert) {
    FILEMGR_LOG("CFileManager::ProcessFileMPNotify FILEMP_EVENT_FINISHED 1 dwFileID:%d.\n", item->dwFileID);
    std::vector<wchar_t> url(256, L'\0');
    if (m_pFileMP->GetFileUrl(transfer_id, url.data(), 256) >= 0) CopyWide(item->entry.szFileUrl, url.data(), WFILE_URL_CHARS);
    // A count given by the caller in StartSendFile2 wins; 0 means take the transfer's own count.
    item->entry.wSubFileCount = item->wSubFileCount != 0 ? item->wSubFileCount
                                                         : static_cast<uint16_t>(m_pFileMP->GetSubFileCount(transfer_id));
    uint32_t total = 0;
    // The transfer's total replaces the size that was read from the main file.
    if (m_pFileMP->GetProgress(transfer_id, &total, nullptr) >= 0) item->entry.dwFileSize = total;
    if (m_wSessionID != 0) {
      m_Processor.WriteAddFileReq(item->entry, m_wSessionID);
      Await(item, AwaitedReply::kAdd);
    }
    return;
  }
  // The upload is over but the conversion is not. The transfer is released, while the item stays
  // listed so that OnConvertFile can find it. FINISHED here means uploaded; bDone is left unset.
  if (item->bNeedConvert) {
    FILEMGR_LOG("CFileManager::ProcessFileMPNotify FILEMP_EVENT_FINISHED 2 dwFileID:%d.\n", item->dwFileID);
    m_pFileMP->StopFile(item->dwFileMPID);
    item->dwFileMPID = 0;
    NotifyItem(item, FILEMP_EVENT_FINISHED, 0);
    return;
  }
  item->bDone = 1;
  NotifyItem(item, FILEMP_EVENT_FINISHED, 0);
}

bool CFileManager::OnConvertFile(const FileConvertInfo& info) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemByGuid(info.guid, false, false);
  if (item == nullptr) return false;
  // Each report is queued before its notify, so the callback can fetch it with GetFileConvertInfo.
  item->converts.push_back(info);
  // Only a successful conversion that is to be saved goes into the list. The entry takes
  // dimensions, check code and address from the report, so it describes the converted file, not
  // the uploaded one.
  if (info.dwConvertStatus == CONVERT_STATE_SUCCESS && item->bNeedConvert && item->bSaveInServer) {
    FILEMGR_LOG("FileManager:OnConvertFile WriteAddFileReq :%d.\n", item->dwFileID);
    item->entry.wFileWidth = static_cast<uint16_t>(info.dwFileWidth);
    item->entry.wFileHeight = static_cast<uint16_t>(info.dwFileHeight);
    item->entry.dwCheckCode = info.dwCheckCode;
    // Bounded both ways and always terminated: the report's field need not be.
    const size_t url = strnlen(info.szFileUrl, sizeof info.szFileUrl);
    const size_t n = std::min(url, sizeof item->entry.szServerAddrLink - 1);
    std::memcpy(item->entry.szServerAddrLink, info.szFileUrl, n);
    item->entry.szServerAddrLink[n] = '\0';
    if (m_wSessionID != 0) {
      m_Processor.WriteAddFileReq(item->entry, m_wSessionID);
      Await(item, AwaitedReply::kAdd);
    }
  }
  // State 1 tells the caller that a report is waiting; states 2 and 5 come later with the outcome
  // of the add request.
  NotifyItem(item, FILEMP_EVENT_CONVERTSTATE, 1);
  return true;
}

// Hands out the reports oldest first and removes each as it is read. kFail on an empty queue lets
// a caller loop until nothing is left.
HRESULT CFileManager::GetFileConvertInfo(uint32_t file_id, FileConvertInfo* info) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr || info == nullptr || item->converts.empty()) return kFail;
  *info = item->converts.front();
  item->converts.pop_front();
  return S_OK;
}

// Looks at sending items only. The cancel request goes to the server even without a local item;
// the return value says only whether there was one.
HRESULT CFileManager::StopConvertFile(const _GUID& guid) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemByGuid(guid, true, false);
  if (item != nullptr) RemoveItem(item);
  if (m_wSessionID != 0) m_Processor.WriteCancelConvertReq(guid, m_wSessionID);
  return item != nullptr ? S_OK : kFail;
}

// Resumes a transfer in place where possible, otherwise asks the server again. An unknown id
// returns S_OK, and a failed restart is reported by notify, not by the return value.
HRESULT CFileManager::ContinuedFile(uint32_t file_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  FileItem* item = ItemById(file_id);
  if (item == nullptr) return S_OK;
  const uint32_t error = item->dwFileMPID != 0 ? m_pFileMP->GetErrorCode(item->dwFileMPID) : item->dwError;
  // After these errors, or with no transfer at all, the old transfer cannot simply go on. Its id,
  // error and parked sub-file request are cleared so the repeated request starts fresh.
  if (error == 2 || error == 3 || error == 9 || item->dwFileMPID == 0) {
    // The server must grant the file again.
    if (item->dwFileMPID != 0) m_pFileMP->StopFile(item->dwFileMPID);
    item->dwFileMPID = 0;
    item->dwError = 0;
    item->dwPendingIndex = 0xFFFFFFFFu;
    if (!item->bSend) {
      m_Processor.WriteRecvFileReq(item->entry.guidItem, item->entry.dwCheckCode, item->entry.wServerAppID,
                                   item->entry.szServerAddrLink, m_wSessionID);
      // For a send, the null arguments keep the stored path, main file and notify, and passing the
      // id prevents a second list entry. The file is read again, so a changed size is picked up.
      Await(item, AwaitedReply::kRecv);
    } else if (SendFile(item, nullptr, nullptr, nullptr, item->dwFileID) == 0) {
      item->dwError = 12;
      NotifyItem(item, FILEMP_EVENT_FAILED, 0);
    }
    return S_OK;
  }
  if (m_pFileMP->ContinuedFile(item->dwFileMPID) < 0) {
    item->dwError = 12;
    NotifyItem(item, FILEMP_EVENT_FAILED, 0);
  }
  return S_OK;
}

HRESULT CFileManager::PauseFile(uint32_t file_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_wSessionID == 0) return kFail;
  FileItem* item = ItemById(file_id);
  // An item still waiting for the server's grant has nothing to pause, and the call returns S_OK
  // all the same.
  if (item != nullptr && item->dwFileMPID != 0) m_pFileMP->PauseFile(item->dwFileMPID);
  return S_OK;
}

// Works without a session too, since it only drops the local transfer and item and writes no
// request.
HRESULT CFileManager::StopFile(uint32_t file_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr) return kFail;
  RemoveItem(item);
  return S_OK;
}

HRESULT CFileManager::GetProgress(uint32_t file_id, uint32_t* total, uint32_t* done) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  // Fails before the transfer starts, and again once the upload of a file to be converted has
  // ended and its transfer was released.
  if (item == nullptr || item->dwFileMPID == 0) return kFail;
  return m_pFileMP->GetProgress(item->dwFileMPID, total, done);
}

HRESULT CFileManager::GetFileUrl(uint32_t file_id, wchar_t* url, uint32_t size) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr || item->dwFileMPID == 0) return kFail;
  return m_pFileMP->GetFileUrl(item->dwFileMPID, url, size);
}

uint32_t CFileManager::GetSubFileCount(uint32_t file_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  return item == nullptr ? 0 : m_pFileMP->GetSubFileCount(item->dwFileMPID);
}

HRESULT CFileManager::GetSubFileInfo(uint32_t file_id, uint32_t index, WSUBFILEITEM* info) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  return item == nullptr ? kFail : m_pFileMP->GetSubFileInfo(item->dwFileMPID, index, info);
}

HRESULT CFileManager::TransferSubFile(uint32_t file_id, uint32_t index, uint32_t range, int8_t limit) {
  FILEMGR_LOG("FileManager::TransferSubFile..\n");
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr) return kFail;
  if (item->dwFileMPID != 0) return m_pFileMP->TransferSubFile(item->dwFileMPID, index, range, limit);
  // No transfer yet: the request is parked for StartTransfer, and a later call replaces it. kFail
  // here means "not started", although the request is remembered.
  item->dwPendingIndex = index;
  item->dwPendingRange = range;
  item->bPendingLimit = limit;
  return kFail;
}

// Output pointers may be null and are then skipped. Before the server has replied, the values are
// those the item was created with.
HRESULT CFileManager::GetFileSrvInfo(uint32_t file_id, uint32_t* check_code, uint16_t* app_id, char* addr_link,
                                     uint32_t size) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr) return kFail;
  if (check_code != nullptr) *check_code = item->entry.dwCheckCode;
  if (app_id != nullptr) *app_id = item->entry.wServerAppID;
  // Copied only if the terminator fits as well: an address of 40 characters needs a size of 41.
  // Otherwise the buffer stays untouched, and the call still returns S_OK.
  if (addr_link != nullptr && std::strlen(item->entry.szServerAddrLink) < size)
    std::strcpy(addr_link, item->entry.szServerAddrLink);
  return S_OK;
}

uint32_t CFileManager::GetErrorCode(uint32_t file_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  FileItem* item = ItemById(file_id);
  if (item == nullptr) return static_cast<uint32_t>(kFail);
  // An error of the running transfer takes precedence; dwError holds failures of requests and of
  // starting the transfer. An unknown id gives 0x80004005, which is not one of the small local
  // codes.
  if (item->dwFileMPID != 0) {
    const uint32_t code = m_pFileMP->GetErrorCode(item->dwFileMPID);
    if (code != 0) return code;
  }
  return item->dwError;
}

}  // namespace filemanager

// Maps the class id to CreateInstance. A further component needs a row here and a higher count
// below.
const ComponentTemplate g_ComponentTemplates_FileManager2[] = {
    {"FileManager2", &CLSID_FileManager2, nullptr, &filemanager::CFileManager::CreateInstance},
};
// Must equal the number of rows above, as it is passed on as the table's length.
const uint32_t g_cComponentTemplates_FileManager2 = 1;

ZV_DEFINE_COMPONENT_MODULE(FileManager2)

extern "C" HRESULT WDllCreateComponent_FileManager2(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                    IComponentFactory* factory, void** out) {
  // Set up before the component is created, so that the new object can log from the start.
  FWInitLogger(factory, L"filemanager", 3, 3);
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_FileManager2,
                               static_cast<int32_t>(g_cComponentTemplates_FileManager2));
}
