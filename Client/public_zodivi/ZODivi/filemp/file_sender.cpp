#include "Client/public_zodivi/ZODivi/filemp/file_sender.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Client/public_zodivi/ZODivi/filemp/file_paths.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wbase_time.h"
#include "baselib/wguid.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemp {

namespace {
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
}  // namespace

CFileSender::~CFileSender() { CFileSender::Stop(true); }

HRESULT CFileSender::Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code,
                           uint16_t app_id, const char* addr_link, uint8_t encrypt, const char* path,
                           const char* main_name, const WBASE_NOTIFY* notify) {
  if (path == nullptr) return static_cast<HRESULT>(0x80004003u);
  std::string folder = path;
  m_strSendFileName.clear();
  struct stat st{};
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
      FILEMP_LOG("CFileSender::Start return E_INVALIDARG.\n");
      return static_cast<HRESULT>(0x80070057u);
    }
    m_strSendFileName = folder.substr(slash + 1);
    folder = folder.substr(0, slash + 1);
  }
  m_strMainFileName = main_name != nullptr ? main_name : "";
  m_bEncryptFlag = encrypt;
  FILEMP_LOG("Start Send File,FileID = %d,UserID = %d.\n", file_id, user_id);
  return CFileTransfer::Start(guid, file_id, user_id, check_code, app_id, addr_link, folder.c_str(), notify);
}

void CFileSender::Stop(bool bye) {
  FILEMP_LOG("CFileSender::Stop m_bFinished:%d.\n", m_bFinished ? 1 : 0);
  CFileTransfer::Stop(bye);
  m_EncryptThread.Stop();
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!m_strPackPath.empty()) {
    // Our own temporary folder: nothing in it is anyone else's.
    std::error_code ignored;
    std::filesystem::remove_all(m_strPackPath, ignored);
    m_strPackPath.clear();
    // Packed copies are gone with the folder: what is still to send is
    // packed again on resume.
    for (SubFileItem& item : m_SubFiles) {
      if (!item.bDone) item.bReady = 0;
    }
  }
  for (SubFileItem& item : m_SubFiles) {
    if (!item.bDone) item.dwChannelID = 0;
  }
  m_nCurSendReqIndex = kNoIndex;
  m_bFinished = false;
}

bool CFileSender::CreateSession() {
  if (m_wSessionID != 0) {
    FILEMP_LOG("The session already exists %d.\n", m_wSessionID);
    if (m_SubFiles.empty() && !MakeSubFileList()) return false;
    if (m_bEncryptFlag != FILE_ENCRYPT_NONE && !StartEncrypt()) return false;
    SendNextFile();
    return true;
  }
  if (m_SubFiles.empty() && !MakeSubFileList()) return false;
  if (!CFileTransfer::CreateSession()) return false;
  FILEMP_LOG("CFileSender::CreateSession %d.\n", m_wSessionID);
  if (m_bEncryptFlag != FILE_ENCRYPT_NONE && !StartEncrypt()) return false;
  return true;
}

bool CFileSender::AddSubFile(const std::string& relative, uint64_t size) {
  const std::string wire = m_strSendFileName.empty() ? Lower(relative) : relative;
  if (wire.size() >= kSubFileNameSize) {
    FILEMP_LOG("CFileSender::MakeSubFileList name too long: %s.\n", relative.c_str());
    m_bTooLarge = true;
    return false;
  }
  if (size > 0xFFFFFFFFull || m_qwTotal + size > 0xFFFFFFFFull) {
    FILEMP_LOG("CFileSender::MakeSubFileList %s: %llu bytes do not fit a 32-bit size.\n", relative.c_str(),
               static_cast<unsigned long long>(size));
    m_bTooLarge = true;
    return false;
  }
  SubFileItem item;
  item.dwFileSize = static_cast<uint32_t>(size);
  item.bPacked = m_bEncryptFlag;
  item.bMainFile = strcasecmp(relative.c_str(), m_strMainFileName.c_str()) == 0 ? 1 : 0;
  std::memcpy(item.szName, wire.c_str(), wire.size() + 1);
  m_SubFiles.push_back(item);
  m_RealNames.push_back(relative);
  m_qwTotal += size;
  return true;
}

bool CFileSender::MakeSubFileList() {
  FILEMP_LOG("CFileSender::MakeSubFileList.\n");
  if (!m_SubFiles.empty()) {
    SetError(12);
    return false;
  }
  m_qwTotal = 0;
  m_bTooLarge = false;
  m_RealNames.clear();
  if (!m_strSendFileName.empty()) {
    FILEMP_LOG("m_strSendFileName :%s.\n", m_strSendFileName.c_str());
    FILEMP_LOG("m_strFilePath    :%s.\n", m_strFilePath.c_str());
    struct stat st{};
    const std::string full = m_strFilePath + m_strSendFileName;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) AddSubFile(m_strSendFileName, st.st_size);
  } else {
    FindSubFile("");
  }
  if (m_SubFiles.empty() || m_bTooLarge) {
    m_SubFiles.clear();
    m_RealNames.clear();
    SetError(4);
    return false;
  }
  m_dwTotalSize = static_cast<uint32_t>(m_qwTotal);
  m_dwSubFileCount = static_cast<uint32_t>(m_SubFiles.size());
  m_Failures.assign(m_SubFiles.size(), 0);
  int main_index = -1;
  for (size_t i = 0; i < m_SubFiles.size(); ++i) {
    m_SubFiles[i].dwIndex = static_cast<uint32_t>(i);
    if (m_SubFiles[i].bMainFile) main_index = static_cast<int>(i);
  }
  m_strMainFileName = m_SubFiles[main_index < 0 ? 0 : main_index].szName;
  return true;
}

void CFileSender::FindSubFile(const std::string& relative) {
  const std::string folder = m_strFilePath + (relative.empty() ? "" : relative + "/");
  FILEMP_LOG("FindFile path:%s.\n", folder.c_str());
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    FILEMP_LOG("FindFile opendir error!.\n");
    return;
  }
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, uint64_t>> files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (lstat((folder + name).c_str(), &st) != 0) continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(rel);
    } else if (S_ISREG(st.st_mode)) {
      files.emplace_back(rel, static_cast<uint64_t>(st.st_size));
    }
  }
  closedir(dir);
  for (const auto& [rel, size] : files) AddSubFile(rel, size);
  for (const std::string& sub : folders) FindSubFile(sub);
}

bool CFileSender::IsFree(uint32_t index) const {
  return index < m_SubFiles.size() && m_SubFiles[index].dwChannelID == 0 && !m_SubFiles[index].bDone;
}

void CFileSender::SendNextFile() {
  FILEMP_LOG("CFileSender::SendNextFile m_nCurSendReqIndex %d,m_bFinished %d,m_mapChannel %d,m_bLogined %d.\n",
             static_cast<int>(m_nCurSendReqIndex), m_bFinished ? 1 : 0, static_cast<int>(m_mapChannel.size()),
             m_bLogined ? 1 : 0);
  if (m_nCurSendReqIndex != kNoIndex || m_bFinished || m_mapChannel.size() > 1 || !m_bLogined) {
    FILEMP_LOG("CFileSender::SendNextFile return.\n");
    return;
  }
  const uint32_t count = static_cast<uint32_t>(m_SubFiles.size());
  uint32_t chosen = kNoIndex;
  if (m_dwTransferSubFileIndex < count) {
    FILEMP_LOG("CFileSender::SendNextFile m_dwTransferSubFileIndex:%d,dwCount %d.\n", m_dwTransferSubFileIndex, count);
    if (IsFree(m_dwTransferSubFileIndex)) {
      chosen = m_dwTransferSubFileIndex;
    } else {
      for (uint32_t d = 1; d <= m_dwRange && chosen == kNoIndex; ++d) {
        if (m_dwTransferSubFileIndex + d < count && IsFree(m_dwTransferSubFileIndex + d)) {
          chosen = m_dwTransferSubFileIndex + d;
        } else if (m_dwTransferSubFileIndex >= d && IsFree(m_dwTransferSubFileIndex - d)) {
          chosen = m_dwTransferSubFileIndex - d;
        }
      }
    }
  }
  if (chosen == kNoIndex) {
    m_dwTransferSubFileIndex = kNoIndex;
    for (uint32_t i = 0; i < count && chosen == kNoIndex; ++i) {
      if (IsFree(i) && (m_SubFiles[i].bReady || m_bEncryptFlag == FILE_ENCRYPT_NONE)) chosen = i;
    }
    FILEMP_LOG("CFileSender::SendNextFile m_nCurSendReqIndex:%d.\n", static_cast<int>(chosen));
  }
  if (chosen == kNoIndex) {
    bool pending = false;
    for (uint32_t i = 0; i < count; ++i) pending = pending || IsFree(i);
    if (m_mapChannel.empty() && (m_EncryptThread.GetTaskCount() == 0) && !pending) {
      m_bFinished = true;
      FILEMP_LOG("CFileSender::SendNextFile Finished,FileID = %d.\n", m_dwFileID);
      Notify(FILEMP_EVENT_FINISHED, 0);
    }
    return;
  }
  if (m_dwTransferSubFileIndex == kNoIndex && m_bLimit) {
    FILEMP_LOG("CFileSender::SendNextFile m_dwTransferSubFileIndex == -1 FileID = %d.\n", m_dwFileID);
    return;
  }
  if (m_bEncryptFlag != FILE_ENCRYPT_NONE && !m_SubFiles[chosen].bReady) {
    FILEMP_LOG("CFileSender::SendNextFile m_nCurSendReqIndex FileID:%d,m_nCurSendReqIndex=-1.\n", m_dwFileID);
    return;
  }
  m_nCurSendReqIndex = chosen;
  FILEMP_LOG("CFileSender::SendNextFile WriteSendReq FileID:%d,m_nCurSendReqIndex:%d,m_wSessionID:%d.\n", m_dwFileID,
             static_cast<int>(chosen), m_wSessionID);
  if (m_Processor.WriteSendReq(m_SubFiles[chosen], m_wSessionID) < 0) m_nCurSendReqIndex = kNoIndex;
  FILEMP_LOG("CFileSender::SendNextFile end. FileID:%d,m_wSessionID:%d.\n", m_dwFileID, m_wSessionID);
}

void CFileSender::OnSessionCreated(uint16_t session) {
  FILEMP_LOG("CFileSender::OnSessionCreated:%d.\n", session);
  m_Processor.WriteSendLoginReq(m_dwUserID, m_dwCheckCode, m_Guid, m_dwTotalSize,
                                static_cast<uint16_t>(m_dwSubFileCount), m_strMainFileName.c_str(), m_wSessionID);
}

void CFileSender::OnSessionReconnected(uint16_t session) {
  // What was in flight may be lost with the old connection: ask again.
  if (!m_bLogined) {
    FILEMP_LOG("CFileSender::OnSessionReconnected %u: login again.\n", session);
    OnSessionCreated(session);
  } else if (m_nCurSendReqIndex != kNoIndex && m_nCurSendReqIndex < m_SubFiles.size()) {
    FILEMP_LOG("CFileSender::OnSessionReconnected %u: request %u again.\n", session, m_nCurSendReqIndex);
    m_Processor.WriteSendReq(m_SubFiles[m_nCurSendReqIndex], m_wSessionID);
  }
}

bool CFileSender::WaitingForServer() const {
  return !m_bFinished && m_wSessionID != 0 &&
         (!m_bLogined || m_nCurSendReqIndex != kNoIndex || !m_mapChannel.empty());
}

void CFileSender::OnServerSilent() {
  // The server keeps what it stored; a resumed upload asks it for its length.
  std::vector<uint32_t> ids;
  for (const auto& [id, channel] : m_mapChannel) ids.push_back(id);
  for (uint32_t id : ids) {
    CloseChannel(id);
    if (SubFileItem* item = ItemOfChannel(id)) item->dwChannelID = 0;
  }
  m_nCurSendReqIndex = kNoIndex;
}

uint8_t CFileSender::OnSendLoginRep(uint32_t user_id, uint32_t file_id, uint16_t result, const char* url,
                                    uint16_t session) {
  FILEMP_LOG("CFileSender::OnSendLoginRep dwUserID %d,dwFileID %d,wResult %d,wSessionID %d.\n", user_id, file_id,
             result, session);
  if (session != m_wSessionID) return 0;
  Heard();
  if (result != 0) {
    Fail(ErrorCodeFromResult(result));
    return 1;
  }
  m_strUrl = url;
  Notify(FILEMP_EVENT_FILEURL, 0);
  m_bLogined = true;
  FILEMP_LOG("CFileSender::OnSendLoginRep.\n");
  SendNextFile();
  return 1;
}

uint8_t CFileSender::OnSendRep(uint32_t user_id, uint32_t file_id, uint32_t channel, uint32_t check, uint16_t index,
                               uint16_t result, uint16_t session) {
  FILEMP_LOG("CFileSender::OnSendRep dwFileID %d,dwChannelID %d,wResult %d.\n", file_id, channel, result);
  if (session != m_wSessionID || index != m_nCurSendReqIndex) {
    FILEMP_LOG("CFileSender::OnSendRep Fail 1 %d,%d,%d,%d.\n", session, m_wSessionID, index,
               static_cast<int>(m_nCurSendReqIndex));
    return 0;
  }
  if (result == 0 && channel == 0) {
    // Channel id 0 means "no channel" in the sub-file list: not a grant.
    FILEMP_LOG("CFileSender::OnSendRep refused channel id 0 for sub-file %u.\n", index);
    return 0;
  }
  Heard();
  if (result != 0) {
    m_nCurSendReqIndex = kNoIndex;
    Fail(ErrorCodeFromResult(result));
    return 1;
  }
  if (index >= m_SubFiles.size()) {
    FILEMP_LOG("CFileSender::OnSendRep Fail 2.\n");
    Fail(12);
    return 1;
  }
  SubFileItem& item = m_SubFiles[index];
  const std::string path =
      (m_bEncryptFlag != FILE_ENCRYPT_NONE ? m_strPackPath : m_strFilePath) + m_RealNames[index];
  auto* send = new CFileSendChannel();
  if (!InitChannel(send, channel, check, item.dwFileSize, path.c_str(), 1, 0)) {
    FILEMP_LOG("CFileSender::OnSendRep Fail 4.\n");
    delete send;
    m_nCurSendReqIndex = kNoIndex;
    Fail(12);
    return 1;
  }
  item.dwChannelID = channel;
  item.dwCheckValue = check;
  m_nCurSendReqIndex = kNoIndex;
  FILEMP_LOG("CFileSender::OnSendRep.\n");
  SendNextFile();
  return 1;
}

SubFileItem* CFileSender::ItemOfChannel(uint32_t channel_id) {
  for (SubFileItem& item : m_SubFiles) {
    if (item.dwChannelID == channel_id) return &item;
  }
  return nullptr;
}

void CFileSender::OnChannelFinished(uint32_t channel_id) {
  FILEMP_LOG("CFileSender::OnChannelFinished,%d.\n", channel_id);
  CloseChannel(channel_id);
  if (SubFileItem* item = ItemOfChannel(channel_id)) {
    item->dwChannelID = 0;
    item->dwTransferSize = item->dwFileSize;
    item->bDone = 1;
    m_dwDoneSize += item->dwFileSize;
    m_Failures[item->dwIndex] = 0;
    Notify(FILEMP_EVENT_SUBFILE, static_cast<uint16_t>(item->dwIndex));
  }
  FILEMP_LOG("CFileSender::OnChannelFinished.\n");
  SendNextFile();
}

void CFileSender::OnChannelError(uint32_t channel_id) {
  FILEMP_LOG("CFileSender::OnChannelError %d.\n", channel_id);
  CFileChannel* channel = FindChannel(channel_id);
  if (channel == nullptr) return;
  if (channel->GetState() == kChannelFinished && channel->GetPosition() >= channel->GetSize()) {
    OnChannelFinished(channel_id);
    return;
  }
  const uint32_t error = channel->GetErrorCode();
  CloseChannel(channel_id);
  if (SubFileItem* item = ItemOfChannel(channel_id)) {
    item->dwChannelID = 0;
    // A file that cannot be read fails again and again: give up after a few.
    if (error != 0 && ++m_Failures[item->dwIndex] >= kMaxSubFileRetries) {
      FILEMP_LOG("CFileSender::OnChannelError sub-file %u failed %u times.\n", item->dwIndex, kMaxSubFileRetries);
      m_bFinished = true;
      Fail(error == 5 ? 4 : error);
      return;
    }
  }
  FILEMP_LOG("CFileSender::OnChannelError.\n");
  SendNextFile();
}

uint8_t CFileSender::OnBye(uint32_t user_id, uint32_t file_id, uint16_t session) {
  FILEMP_LOG("CFileSender::OnBye dwUserID %d,dwFileID %d,wSessionID %d.\n", user_id, file_id, session);
  if (!m_bFinished) Fail(3);
  return 1;
}

void CFileSender::OnSessionClosed(uint16_t session) {
  FILEMP_LOG("CFileSender::OnSessionClosed,m_bFinished:%d,wSessionID:%d,%d.\n", m_bFinished ? 1 : 0, session,
             m_wSessionID);
  DropControlSession();
  if (!m_bFinished) Fail(3);
}

void CFileSender::OnSessionCreateFailed(uint16_t session) {
  FILEMP_LOG("CFileSender::OnSessionCreateFailed %u.\n", session);
  DropControlSession();
  Fail(2);
}

void CFileSender::InternalTransferSubFile(uint32_t index) {
  if (index >= m_SubFiles.size() || index == m_dwTransferSubFileIndex) return;
  m_dwTransferSubFileIndex = index;
  if (m_bLogined && IsFree(index)) {
    std::vector<uint32_t> ids;
    for (const auto& [id, channel] : m_mapChannel) ids.push_back(id);
    for (uint32_t id : ids) {
      CloseChannel(id);
      if (SubFileItem* item = ItemOfChannel(id)) item->dwChannelID = 0;
    }
  }
  AdjustTransferEncryptPriority();
  FILEMP_LOG("CFileSender::InternalTransferSubFile.\n");
  SendNextFile();
}

bool CFileSender::StartEncrypt() {
  FILEMP_LOG("m_bEncryptFlag != FILE_ENCRYPT_NONE.\n");
  char guid[64] = {};
  WBASELIB::StringFromGUID2(m_Guid, guid, sizeof guid);
  std::string work = m_strWorkPath.empty() ? std::string("/tmp") : m_strWorkPath;
  while (work.size() > 1 && work.back() == '/') work.pop_back();
  m_strPackPath = work + "/Send-" + guid + "-[" + std::to_string(WBASELIB::GetTickCount()) + "]/";
  if (CreateDir(m_strPackPath) != 0) {
    SetError(5);
    return false;
  }
  m_EncryptThread.Start(this, kMsgTask);
  for (size_t i = 0; i < m_SubFiles.size(); ++i) {
    if (m_bStop.load()) return false;
    const std::string& name = m_RealNames[i];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) CreateDir(m_strPackPath + name.substr(0, slash));
    if (!m_SubFiles[i].bReady)
      m_EncryptThread.AddTask(static_cast<uint32_t>(i), m_strFilePath + name, m_strPackPath + name, -1);
  }
  AdjustTransferEncryptPriority();
  return true;
}

void CFileSender::AdjustTransferEncryptPriority() {
  if (m_EncryptThread.GetTaskCount() == 0 || m_dwTransferSubFileIndex >= m_SubFiles.size()) return;
  const uint32_t at = m_dwTransferSubFileIndex;
  if (!m_SubFiles[at].bReady) m_EncryptThread.SetTaskPriority(at, 100);
  for (uint32_t d = 1; d <= m_dwRange; ++d) {
    if (at + d < m_SubFiles.size() && !m_SubFiles[at + d].bReady)
      m_EncryptThread.SetTaskPriority(at + d, 100 - static_cast<int32_t>(d));
    if (at >= d && !m_SubFiles[at - d].bReady) m_EncryptThread.SetTaskPriority(at - d, 100 - static_cast<int32_t>(d));
  }
}

void CFileSender::OnFileTaskComplete(uint32_t index) {
  FILEMP_LOG("CFileSender::OnFileTaskComplete:dwFileIndex %d, %d.\n", index, static_cast<int>(m_SubFiles.size()));
  if (index >= m_SubFiles.size()) return;
  const std::string packed = m_strPackPath + m_RealNames[index];
  FILEMP_LOG("CFileSender::OnFileTaskComplete: %s.\n", packed.c_str());
  struct stat st{};
  if (lstat(packed.c_str(), &st) != 0 || st.st_size > 0xFFFFFFFFll) {
    OnFileTaskFailed(index);
    return;
  }
  SubFileItem& item = m_SubFiles[index];
  m_dwTotalSize = m_dwTotalSize - item.dwFileSize + static_cast<uint32_t>(st.st_size);
  item.dwFileSize = static_cast<uint32_t>(st.st_size);
  item.bReady = 1;
  FILEMP_LOG("CFileSender::OnFileTaskComplete %s, %d.\n", packed.c_str(), static_cast<int>(st.st_size));
  SendNextFile();
}

void CFileSender::OnFileTaskFailed(uint32_t index) {
  FILEMP_LOG("CFileSender::OnFileTaskFailed:dwFileIndex %d.\n", index);
  Fail(5);
  m_bStop.store(true);
}

}  // namespace filemp
