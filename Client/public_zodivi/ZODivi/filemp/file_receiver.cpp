#include "Client/public_zodivi/ZODivi/filemp/file_receiver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <list>

#include "Client/public_zodivi/ZODivi/filemp/file_paths.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wbase_time.h"
#include "baselib/wguid.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemp {

CFileReceiver::~CFileReceiver() { CFileReceiver::Stop(true); }

HRESULT CFileReceiver::Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code,
                             uint16_t app_id, const char* addr_link, const char* folder, const char* file_name,
                             int8_t check_exist, const WBASE_NOTIFY* notify) {
  if (folder == nullptr) return static_cast<HRESULT>(0x80004003u);
  m_strRecvFileName = file_name != nullptr ? file_name : "";
  m_bCheckExist = check_exist;
  FILEMP_LOG("Start Recv File,FileID = %d,UserID = %d.\n", file_id, user_id);
  return CFileTransfer::Start(guid, file_id, user_id, check_code, app_id, addr_link, folder, notify);
}

void CFileReceiver::Stop(bool bye) {
  FILEMP_LOG("Stop Recv File,FileID = %d.\n", m_dwFileID);
  // The base Stop deletes the channels unread. Stop the thread first and
  // note how far each open channel wrote, so that a resume asks for the
  // rest of its sub-file instead of emptying the file and fetching it whole.
  m_bStop.store(true);
  StopThread();
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    std::vector<uint32_t> ids;
    for (const auto& [id, channel] : m_mapChannel) ids.push_back(id);
    for (uint32_t id : ids) CloseChannelKeepingProgress(id);
  }
  // Unpacking still queued or under way is cut short below, and the packed
  // copy goes with the pack folder: such a sub-file holds no usable bytes
  // and is fetched again after a resume, not counted as received. (With the
  // thread stopped, no task is added meanwhile.)
  const std::list<uint32_t> unpacking = m_DecryptThread.TaskOrder();
  CFileTransfer::Stop(true);
  m_DecryptThread.Stop();
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!m_strPackPath.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_strPackPath, ignored);
    m_strPackPath.clear();
  }
  for (uint32_t index : unpacking) {
    if (index >= m_SubFiles.size() || !Complete(m_SubFiles[index])) continue;
    SubFileItem& item = m_SubFiles[index];
    FILEMP_LOG("CFileReceiver::Stop sub-file %u was not unpacked yet: it is received again.\n", index);
    m_dwDoneSize -= std::min(m_dwDoneSize, item.dwFileSize);
    item.bDone = 0;
    item.dwTransferSize = 0;
  }
  for (SubFileItem& item : m_SubFiles) {
    if (Complete(item)) continue;
    item.dwChannelID = 0;
    item.dwCheckValue = 0;
    item.dwFileSize = 0;
  }
  m_nCurRecvReqIndex = kNoIndex;
  m_bRetryPending = false;
  m_bFinished = false;
}

std::string CFileReceiver::AdjustFileName(const std::string& name) const {
  FILEMP_LOG("CFileReceiver::AdjustFileName inFileName = %s.\n", name.c_str());
  if (name.size() < kMaxLocalName) return name;
  char guid[64] = {};
  WBASELIB::StringFromGUID2(m_Guid, guid, sizeof guid);
  std::string out = guid;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find('/', dot) == std::string::npos &&
      out.size() + (name.size() - dot) < kMaxLocalName) {
    out += name.substr(dot);
  }
  FILEMP_LOG("CFileReceiver::AdjustFileName outFileName = %s.\n", out.c_str());
  return out;
}

bool CFileReceiver::CreateSession() {
  if (m_wSessionID == 0) return CFileTransfer::CreateSession();
  RecvNextFile();
  return true;
}

void CFileReceiver::OnSessionCreated(uint16_t session) {
  m_Processor.WriteRecvLoginReq(m_dwUserID, m_dwCheckCode, m_Guid, m_wSessionID);
}

void CFileReceiver::OnSessionReconnected(uint16_t session) {
  // What was in flight may be lost with the old connection: ask again.
  if (!m_bLogined) {
    FILEMP_LOG("CFileReceiver::OnSessionReconnected %u: login again.\n", session);
    m_Processor.WriteRecvLoginReq(m_dwUserID, m_dwCheckCode, m_Guid, m_wSessionID);
  } else if (m_nCurRecvReqIndex != kNoIndex && !m_bRetryPending) {
    FILEMP_LOG("CFileReceiver::OnSessionReconnected %u: request %u again.\n", session, m_nCurRecvReqIndex);
    m_Processor.WriteRecvReq(static_cast<uint16_t>(m_nCurRecvReqIndex), m_wSessionID);
  }
}

bool CFileReceiver::WaitingForServer() const {
  return !m_bFinished && m_wSessionID != 0 &&
         (!m_bLogined || m_nCurRecvReqIndex != kNoIndex || !m_mapChannel.empty());
}

void CFileReceiver::OnServerSilent() {
  // What arrived stays on disk; the sub-file continues from it later.
  std::vector<uint32_t> ids;
  for (const auto& [id, channel] : m_mapChannel) ids.push_back(id);
  for (uint32_t id : ids) CloseChannelKeepingProgress(id);
  m_nCurRecvReqIndex = kNoIndex;
  m_bRetryPending = false;
}

uint8_t CFileReceiver::OnRecvLoginRep(uint32_t user_id, uint32_t file_id, uint32_t total, uint16_t result,
                                      uint16_t count, const char* url, uint16_t session) {
  FILEMP_LOG("FileReceiver::On Login Rep,FileID = %d,SessionID = %d,Result = %d.\n", file_id, session, result);
  if (session != m_wSessionID) return 0;
  Heard();
  if (result != 0) {
    Fail(ErrorCodeFromResult(result));
    return 1;
  }
  m_strUrl = url;
  FILEMP_LOG("FileReceiver::On Login Rep, szUrl = %s.\n", url);
  Notify(FILEMP_EVENT_FILEURL, 0);
  m_dwTotalSize = total;
  m_dwSubFileCount = count;
  // Exactly `count` entries, entry i with index i; entries completed before
  // a pause are kept (and not fetched again).
  std::vector<SubFileItem> list(count);
  m_dwDoneSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i < m_SubFiles.size() && Complete(m_SubFiles[i])) {
      list[i] = m_SubFiles[i];
      m_dwDoneSize += list[i].dwFileSize;
    } else if (i < m_SubFiles.size()) {
      list[i].dwTransferSize = m_SubFiles[i].dwTransferSize;  // partial: continue from it
    }
    list[i].dwIndex = i;
  }
  m_SubFiles.swap(list);
  m_Failures.assign(count, 0);
  CreateDir(m_strFilePath);
  m_bLogined = true;
  RecvNextFile();
  return 1;
}

void CFileReceiver::RecvNextFile() {
  if (m_nCurRecvReqIndex != kNoIndex || m_bFinished || !m_mapChannel.empty() || !m_bLogined || m_bRetryPending)
    return;
  const uint32_t count = static_cast<uint32_t>(m_SubFiles.size());
  uint32_t chosen = kNoIndex;
  if (m_dwTransferSubFileIndex < count) {
    const uint32_t at = m_dwTransferSubFileIndex;
    if (!Complete(m_SubFiles[at])) chosen = at;
    for (uint32_t d = 1; d <= m_dwRange && chosen == kNoIndex; ++d) {
      if (at + d < count && !Complete(m_SubFiles[at + d])) {
        chosen = at + d;
      } else if (at >= d && !Complete(m_SubFiles[at - d])) {
        chosen = at - d;
      }
    }
  }
  if (chosen == kNoIndex) {
    m_dwTransferSubFileIndex = kNoIndex;
    for (uint32_t i = 0; i < count && chosen == kNoIndex; ++i) {
      if (!Complete(m_SubFiles[i])) chosen = i;
    }
  }
  if (chosen == kNoIndex) {
    if (m_DecryptThread.GetTaskCount() == 0) {
      m_bFinished = true;
      FILEMP_LOG("File Receiver Finished,FileID = %d.\n", m_dwFileID);
      Notify(FILEMP_EVENT_FINISHED, 0);
    }
    return;
  }
  if (m_dwTransferSubFileIndex == kNoIndex && m_bLimit) return;
  m_nCurRecvReqIndex = chosen;
  SubFileItem& item = m_SubFiles[chosen];
  if (item.dwChannelID == 0) {
    if (m_Processor.WriteRecvReq(static_cast<uint16_t>(chosen), m_wSessionID) < 0) m_nCurRecvReqIndex = kNoIndex;
    return;
  }
  FILEMP_LOG("User Old Channel,FileIndex = %d,ChannelID = %d.\n", chosen, item.dwChannelID);
  SubFileItem reply = item;
  OnRecvRep(m_dwUserID, m_dwFileID, item.dwChannelID, item.dwCheckValue, reply, 0, m_wSessionID);
}

bool CFileReceiver::LocalName(const SubFileItem& item, std::string* relative) const {
  const bool single = !m_strRecvFileName.empty() && m_SubFiles.size() == 1;
  *relative = AdjustFileName(single ? m_strRecvFileName : std::string(item.szName));
  return IsSafeRelativeName(*relative);
}

uint8_t CFileReceiver::OnRecvRep(uint32_t user_id, uint32_t file_id, uint32_t channel, uint32_t check,
                                 const SubFileItem& reply, uint16_t result, uint16_t session) {
  FILEMP_LOG("FileReceiver::OnRecvRep,FileID=%d,SessionID=%d,ChannelID=%d,FileIndex=%d,ReqIndex=%d,Result=%d.\n",
             file_id, session, channel, reply.dwIndex, static_cast<int>(m_nCurRecvReqIndex), result);
  if (session != m_wSessionID) return 0;
  if (result == 0 && channel == 0) {
    // Channel id 0 means "no channel" in the sub-file list: not a grant.
    FILEMP_LOG("CFileReceiver::OnRecvRep refused channel id 0 for sub-file %u.\n", reply.dwIndex);
    return 0;
  }
  Heard();
  if (result != 0 && result != kResultNotReady) {
    m_nCurRecvReqIndex = kNoIndex;
    Fail(ErrorCodeFromResult(result));
    return 0;
  }
  if (reply.dwIndex >= m_SubFiles.size()) {
    Fail(12);
    return 0;
  }
  SubFileItem& item = m_SubFiles[reply.dwIndex];
  if (result == 0) {
    // A reply kept for later carries the values already stored.
    if (&item != &reply) {
      item.dwChannelID = channel;
      item.dwCheckValue = check;
      item.bPacked = reply.bPacked;
      item.bMainFile = reply.bMainFile;
      item.dwFileSize = reply.dwFileSize;
      std::memcpy(item.szName, reply.szName, sizeof item.szName);
    }
  }
  if (reply.dwIndex != m_nCurRecvReqIndex) {
    RecvNextFile();
    return 1;
  }
  if (result == kResultNotReady) {
    // Not ready on the server yet: ask again a little later, from the loop,
    // never by blocking the transfer's thread.
    if (++m_dwBusyRetries > kMaxBusyRetries) {
      FILEMP_LOG("CFileReceiver::OnRecvRep sub-file %u still not ready after %u retries.\n", reply.dwIndex,
                 kMaxBusyRetries);
      m_nCurRecvReqIndex = kNoIndex;
      Fail(ErrorCodeFromResult(result));
      return 0;
    }
    m_bRetryPending = true;
    m_dwRetryAt = Now() + kBusyRetryMs;
    return 1;
  }
  m_dwBusyRetries = 0;
  m_nCurRecvReqIndex = kNoIndex;
  std::string relative;
  if (!LocalName(item, &relative)) {
    FILEMP_LOG("CFileReceiver::OnRecvRep refused the name of sub-file %u: %s.\n", reply.dwIndex, item.szName);
    item.dwChannelID = 0;
    m_bFinished = true;
    Fail(12);
    return 0;
  }
  const std::string path = m_strFilePath + relative;
  FILEMP_LOG("CFileReceiver::OnRecvRep strRecvFilePath = %s.\n", path.c_str());
  if (m_bCheckExist) {
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= item.dwFileSize) {
      item.dwTransferSize = item.dwFileSize;
      item.bDone = 1;
      item.dwChannelID = 0;
      m_dwDoneSize += item.dwFileSize;
      Notify(FILEMP_EVENT_SUBFILE, static_cast<uint16_t>(item.dwIndex));
      RecvNextFile();
      return 1;
    }
  }
  if (item.bPacked) {
    if (m_strPackPath.empty()) {
      char guid[64] = {};
      WBASELIB::StringFromGUID2(m_Guid, guid, sizeof guid);
      std::string work = m_strWorkPath.empty() ? std::string("/tmp") : m_strWorkPath;
      while (work.size() > 1 && work.back() == '/') work.pop_back();
      m_strPackPath = work + "/Recv-" + guid + "-[" + std::to_string(WBASELIB::GetTickCount()) + "]/";
      CreateDir(m_strPackPath);
    }
    if (!m_DecryptThread.IsStarted()) m_DecryptThread.Start(this, kMsgTask);
  }
  auto* recv = new CFileRecvChannel();
  recv->SetRoot(m_strFilePath);
  const int8_t cont = (m_bCheckExist || item.dwTransferSize > 0) ? 1 : 0;
  if (!InitChannel(recv, item.dwChannelID, item.dwCheckValue, item.dwFileSize, path.c_str(), 0, cont)) {
    delete recv;
    Fail(12);
    return 0;
  }
  RecvNextFile();
  return 1;
}

void CFileReceiver::OnIdle() {
  if (!m_bRetryPending || static_cast<int32_t>(Now() - m_dwRetryAt) < 0) return;
  m_bRetryPending = false;
  if (m_nCurRecvReqIndex != kNoIndex && m_wSessionID != 0)
    m_Processor.WriteRecvReq(static_cast<uint16_t>(m_nCurRecvReqIndex), m_wSessionID);
}

void CFileReceiver::CloseChannelKeepingProgress(uint32_t channel_id) {
  CFileChannel* channel = FindChannel(channel_id);
  if (channel == nullptr) return;
  const uint32_t position = channel->GetPosition();
  CloseChannel(channel_id);
  if (SubFileItem* item = ItemOfChannel(channel_id)) {
    item->dwChannelID = 0;
    item->dwCheckValue = 0;
    item->dwTransferSize = position;
  }
}

SubFileItem* CFileReceiver::ItemOfChannel(uint32_t channel_id) {
  for (SubFileItem& item : m_SubFiles) {
    if (item.dwChannelID == channel_id) return &item;
  }
  return nullptr;
}

void CFileReceiver::OnChannelFinished(uint32_t channel_id) {
  FILEMP_LOG("CFileReceiver::OnChannelFinished dwChannelID:%u.\n", channel_id);
  CFileChannel* channel = FindChannel(channel_id);
  const std::string destination = channel != nullptr ? channel->GetPath() : std::string();
  CloseChannel(channel_id);
  SubFileItem* item = ItemOfChannel(channel_id);
  if (item == nullptr) {
    RecvNextFile();
    return;
  }
  item->dwChannelID = 0;
  item->dwCheckValue = 0;
  item->dwTransferSize = item->dwFileSize;
  item->bDone = 1;
  m_dwDoneSize += item->dwFileSize;
  if (item->bPacked) {
    // The copy aside goes into our own temporary folder under a flat name.
    const std::string source = m_strPackPath + "sub-" + std::to_string(item->dwIndex) + ".gz";
    FILEMP_LOG("m_DecryptThread.AddTask:%s.:%s\n", source.c_str(), destination.c_str());
    m_DecryptThread.AddTask(item->dwIndex, source, destination, -1);
  } else {
    Notify(FILEMP_EVENT_SUBFILE, static_cast<uint16_t>(item->dwIndex));
  }
  RecvNextFile();
}

void CFileReceiver::OnChannelError(uint32_t channel_id) {
  FILEMP_LOG("CFileReceiver::OnChannelError %d.\n", channel_id);
  CFileChannel* channel = FindChannel(channel_id);
  if (channel == nullptr) return;
  const uint32_t error = channel->GetErrorCode();
  FILEMP_LOG("FileReceiver::Channel Error,FileID = %d,ChannelID = %d,ErrorCode = %d.\n", m_dwFileID, channel_id, error);
  if (channel->GetState() == kChannelFinished) {
    OnChannelFinished(channel_id);
    return;
  }
  const uint32_t position = channel->GetPosition();
  CloseChannel(channel_id);
  bool give_up = false;
  if (SubFileItem* item = ItemOfChannel(channel_id)) {
    item->dwChannelID = 0;
    item->dwCheckValue = 0;
    // Progress since the last failure resets the count: a cut session is
    // resumed as often as it makes headway.
    if (position > item->dwTransferSize) m_Failures[item->dwIndex] = 0;
    give_up = item->dwIndex < m_Failures.size() && ++m_Failures[item->dwIndex] >= kMaxChannelFailures;
    item->dwTransferSize = position;
  }
  if (error == 4 || error == 6 || give_up) {
    m_bFinished = true;
    Fail(error);
    return;
  }
  RecvNextFile();
}

void CFileReceiver::InternalTransferSubFile(uint32_t index) {
  if (index == m_dwTransferSubFileIndex) return;
  m_dwTransferSubFileIndex = index;
  FILEMP_LOG("Set Transfer SubFile = %d.\n", index);
  if (index >= m_SubFiles.size()) return;
  if (m_bLogined && !Complete(m_SubFiles[index])) {
    if (m_nCurRecvReqIndex != kNoIndex && m_nCurRecvReqIndex != index) {
      FILEMP_LOG("Set Transfer SubFile = %d,Reset Recv ReqIndex %d.\n", index, m_nCurRecvReqIndex);
      m_nCurRecvReqIndex = kNoIndex;
      m_bRetryPending = false;
    }
    std::vector<uint32_t> ids;
    for (const auto& [id, channel] : m_mapChannel) {
      if (m_SubFiles[index].dwChannelID != id) ids.push_back(id);
    }
    for (uint32_t id : ids) {
      FILEMP_LOG("Set Transfer SubFile = %d,Close Current Recv Channel %d.\n", index, id);
      CloseChannelKeepingProgress(id);
    }
  }
  RecvNextFile();
}

void CFileReceiver::OnFileTaskComplete(uint32_t index) {
  FILEMP_LOG("FileReceiver FileID = %d,OnFileTaskComplete,FileIndex = %d.\n", m_dwFileID, index);
  if (index >= m_SubFiles.size()) return;
  Notify(FILEMP_EVENT_SUBFILE, static_cast<uint16_t>(index));
  RecvNextFile();
}

void CFileReceiver::OnFileTaskFailed(uint32_t index) {
  FILEMP_LOG("CFileReceiver::OnFileTaskFailed %u.\n", index);
  Fail(5);
}

uint8_t CFileReceiver::OnBye(uint32_t user_id, uint32_t file_id, uint16_t session) {
  FILEMP_LOG("FileReceiver::OnBye,FileID = %d,SessionID = %d.\n", file_id, session);
  if (!m_bFinished) Fail(3);
  return 1;
}

void CFileReceiver::OnSessionClosed(uint16_t session) {
  FILEMP_LOG("CFileReceiver::OnSessionClosed m_bFinished:%d,%u.\n", m_bFinished ? 1 : 0, session);
  DropControlSession();
  if (!m_bFinished) Fail(3);
}

void CFileReceiver::OnSessionCreateFailed(uint16_t session) {
  FILEMP_LOG("CFileReceiver::OnSessionCreateFailed %u.\n", session);
  DropControlSession();
  Fail(2);
}

}  // namespace filemp
