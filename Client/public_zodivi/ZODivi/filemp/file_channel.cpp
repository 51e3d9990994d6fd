#include "Client/public_zodivi/ZODivi/filemp/file_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Client/public_zodivi/ZODivi/filemp/file_paths.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wbase_time.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemp {

namespace {
constexpr HRESULT kQueueFull = static_cast<HRESULT>(0x8000000Au);
}

// ---- base

CFileChannel::~CFileChannel() { CloseFile(); }

bool CFileChannel::Init(ISessionManager* sessions, CFileMsgProcessor* processor) {
  if (sessions == nullptr || processor == nullptr) return false;
  m_pSessions = sessions;
  m_pProcessor = processor;
  return true;
}

bool CFileChannel::Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read, int8_t cont,
                        int8_t keep, uint16_t session, const WBASE_NOTIFY* notify) {
  if (path == nullptr) return false;
  m_dwChannelID = channel;
  m_dwCheck = check;
  m_dwSize = size;
  m_strPath = path;
  m_bRead = read;
  m_bContinue = cont;
  m_bKeep = keep;
  m_wSessionID = session;
  if (notify != nullptr) m_Notify = *notify;
  m_dwPosition = 0;
  m_dwError = 0;
  return true;
}

void CFileChannel::Close() {
  if (m_wSessionID != 0 && m_bKeep == 0 && m_pSessions != nullptr) m_pSessions->CloseSession(m_wSessionID);
  CloseFile();
  m_bKeep = 0;
  m_wSessionID = 0;
  m_dwChannelID = 0;
  m_dwCheck = 0;
  m_dwSize = 0;
  m_bRead = 0;
  m_bContinue = 0;
  m_strPath.clear();
  std::memset(&m_Notify, 0, sizeof m_Notify);
  m_dwState = kChannelClosed;
}

void CFileChannel::CloseFile() {
  if (m_nFile >= 0) {
    FILEMP_LOG("CFileChannel::CloseFile:path:%s.\n", m_strPath.c_str());
    close(m_nFile);
    m_nFile = -1;
  }
}

void CFileChannel::Notify(uint32_t code) {
  if (m_Notify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK) WBASELIB::DeliverNotify(&m_Notify, code, m_dwChannelID);
}

void CFileChannel::Fail(uint32_t error) {
  m_dwError = error;
  m_dwState = kChannelFailed;
  Notify(kChannelNotifyFailed);
}

bool CFileChannel::OnSessionCreateFailed(uint16_t session) {
  if (session != m_wSessionID) return false;
  FILEMP_LOG("CFileChannel::OnSessionCreateFailed,Channel = %d,SessionID = %d.\n", m_dwChannelID, session);
  Fail(2);
  return true;
}

bool CFileChannel::OnSessionClosed(uint16_t session) {
  FILEMP_LOG("FileChannel::Session Closed,Channel = %d,SessionID = %d,m_wSessionID = %d.\n", m_dwChannelID, session,
             m_wSessionID);
  if (session != m_wSessionID) return false;
  m_pSessions->CloseSession(session);
  m_wSessionID = 0;
  if (m_dwState != kChannelFinished) Fail(3);
  return true;
}

// ---- send channel

CFileSendChannel::~CFileSendChannel() { CFileSendChannel::Close(); }

bool CFileSendChannel::Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read,
                            int8_t cont, int8_t keep, uint16_t session, const WBASE_NOTIFY* notify) {
  if (read == 0 || !CFileChannel::Open(channel, check, size, path, read, cont, keep, session, notify)) return false;
  m_dwState = kChannelOpened;
  FILEMP_LOG("Open File Send Channel,ChannelID = %d,KeepAlive = %d,SessionID = %d,StartTime = %u.\n", channel, keep,
             session, WBASELIB::GetTickCount());
  return true;
}

void CFileSendChannel::Close() {
  if (m_dwChannelID != 0) FILEMP_LOG("Close Send Channel,ChannelID = %d.\n", m_dwChannelID);
  m_Block.clear();
  m_Block.shrink_to_fit();
  m_dwBlockLength = 0;
  m_bBlocked = true;
  m_bConfirmed = false;
  CFileChannel::Close();
}

bool CFileSendChannel::OnSessionCreated(uint16_t session) {
  if (session != m_wSessionID) return false;
  if (m_nFile < 0) m_nFile = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_nFile < 0) {
    FILEMP_LOG("CFileSendChannel::OnSessionCreated openfile faild\n");
    Fail(4);
    return false;
  }
  m_bBlocked = false;
  m_dwState = kChannelSendStart;
  RunMachine();
  return true;
}

void CFileSendChannel::RunMachine() {
  if (m_bBlocked) return;
  switch (m_dwState) {
    case kChannelSendStart:
      if (m_pProcessor->WriteSendStart(m_dwChannelID, m_bKeep, m_dwCheck, m_wSessionID) >= 0) m_dwState = kChannelSeek;
      break;
    case kChannelSending:
      SendBlocks();
      break;
    case kChannelSendDone:
      if (m_pProcessor->WriteSendOK(m_dwChannelID, m_wSessionID) >= 0) m_dwState = kChannelFinished;
      break;
    default:
      break;
  }
}

bool CFileSendChannel::OnSeek(uint32_t position, uint16_t session) {
  if (session != m_wSessionID) return false;
  FILEMP_LOG("CFileSendChannel::OnSeek m_wSessionID %d, %d.\n", session, position);
  if (position > m_dwSize || m_nFile < 0) {
    Fail(5);
    return false;
  }
  m_dwPosition = position;
  m_dwBlockLength = 0;
  m_dwState = kChannelSending;
  SendBlocks();
  return true;
}

void CFileSendChannel::SendBlocks() {
  if (m_bBlocked || m_dwState != kChannelSending) return;
  if (m_Block.empty()) m_Block.resize(kBlockSize);
  for (;;) {
    bool short_read = false;
    if (m_dwBlockLength == 0 && m_dwPosition < m_dwSize) {
      const uint32_t want = std::min<uint32_t>(kBlockSize, m_dwSize - m_dwPosition);
      const ssize_t got = pread(m_nFile, m_Block.data(), want, m_dwPosition);
      if (got < 0) {
        Fail(5);
        return;
      }
      m_dwBlockOffset = m_dwPosition;
      m_dwBlockLength = static_cast<uint32_t>(got);
      m_dwPosition += m_dwBlockLength;
      short_read = static_cast<uint32_t>(got) < want;
    }
    if (m_dwBlockLength > 0) {
      const HRESULT hr =
          m_pProcessor->WriteFileData(m_dwChannelID, m_dwBlockOffset, m_Block.data(), m_dwBlockLength, m_wSessionID);
      if (hr == kQueueFull) return;  // held; sent again on OnSend
      if (hr < 0) {
        Fail(3);
        return;
      }
      m_dwBlockLength = 0;
    }
    if (short_read) {
      // The file ended before the size announced for it.
      Fail(5);
      return;
    }
    if (m_dwPosition >= m_dwSize) {
      m_dwState = kChannelSendDone;
      RunMachine();
      return;
    }
  }
}

bool CFileSendChannel::OnSend(uint16_t session) {
  if (session != m_wSessionID) return false;
  RunMachine();
  return true;
}

bool CFileSendChannel::OnRecvOK(uint16_t session) {
  if (session != m_wSessionID) return false;
  FILEMP_LOG("CFileSendChannel::OnRecvOK m_wSessionID %d, %d.\n", session, m_dwChannelID);
  if (m_bKeep == 0) {
    m_pSessions->CloseSession(m_wSessionID);
    m_wSessionID = 0;
  }
  m_dwState = kChannelFinished;
  m_bConfirmed = true;
  Notify(kChannelNotifyFinished);
  return true;
}

bool CFileSendChannel::OnSessionReconnecting(uint16_t session) {
  if (session != m_wSessionID) return false;
  m_bBlocked = true;
  return true;
}

bool CFileSendChannel::OnSessionReconnected(uint16_t session) {
  if (session != m_wSessionID) return false;
  m_bBlocked = false;
  // The start, blocks or the send complete may be lost with the old
  // connection: start again; the receiver's seek names what it holds.
  if (!m_bConfirmed && m_dwState >= kChannelSeek && m_dwState <= kChannelFinished) {
    FILEMP_LOG("CFileSendChannel::OnSessionReconnected,Channel = %d: start again.\n", m_dwChannelID);
    m_dwBlockLength = 0;
    m_dwState = kChannelSendStart;
  }
  RunMachine();
  return true;
}

// ---- receive channel

CFileRecvChannel::~CFileRecvChannel() { CFileRecvChannel::Close(); }

bool CFileRecvChannel::Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read,
                            int8_t cont, int8_t keep, uint16_t session, const WBASE_NOTIFY* notify) {
  if (path == nullptr || read != 0 || std::strchr(path, '/') == nullptr) return false;
  if (std::strlen(path) >= kMaxPath) return false;
  FILEMP_LOG("CFileRecvChannel::Open:%s\n", path);
  if (!CFileChannel::Open(channel, check, size, path, 0, cont, keep, session, notify)) return false;
  m_dwState = kChannelOpened;
  m_dwAskedFrom = UINT32_MAX;
  m_dwLastSendOK = UINT32_MAX;
  return true;
}

void CFileRecvChannel::Close() { CFileChannel::Close(); }

bool CFileRecvChannel::OnSessionCreated(uint16_t session) {
  if (session != m_wSessionID) return false;
  if (m_nFile < 0) {
    // Continuing keeps what was received; a fresh start empties the file.
    const int flags = O_RDWR | O_CREAT | (m_bContinue ? 0 : O_TRUNC);
    if (!m_strRoot.empty() && m_strPath.compare(0, m_strRoot.size(), m_strRoot) == 0) {
      m_nFile = OpenBelow(m_strRoot, m_strPath.substr(m_strRoot.size()), flags, true);
    } else {
      m_nFile = open(m_strPath.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
  }
  struct stat st{};
  if (m_nFile < 0 || fstat(m_nFile, &st) != 0 || !S_ISREG(st.st_mode)) {
    FILEMP_LOG("CFileRecvChannel::OnSessionCreated,Channel = %d,SessionID = %d.\n", m_dwChannelID, session);
    CloseFile();
    Fail(4);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > m_dwSize) {
    // Longer than the sub-file: not a part of it.
    FILEMP_LOG("CFileRecvChannel::OnSessionCreated,Channel = %d: local file of %lld bytes is longer than %u, "
               "received again from 0.\n",
               m_dwChannelID, static_cast<long long>(st.st_size), m_dwSize);
    if (ftruncate(m_nFile, 0) != 0) {
      Fail(6);
      return false;
    }
    st.st_size = 0;
  }
  m_dwPosition = static_cast<uint32_t>(st.st_size);
  m_dwState = kChannelRecvStart;
  RunMachine();
  return true;
}

void CFileRecvChannel::RunMachine() {
  if (m_dwState == kChannelRecvStart) {
    if (m_pProcessor->WriteRecvStart(m_dwChannelID, m_bKeep, m_dwCheck, m_wSessionID) < 0) return;
    m_dwState = kChannelSeek;
  }
  if (m_dwState == kChannelSeek) {
    if (m_pProcessor->WriteFileSeek(m_dwChannelID, m_dwPosition, m_wSessionID) < 0) return;
    m_dwAskedFrom = m_dwPosition;
    m_dwState = kChannelReceiving;
  }
  if (m_dwState == kChannelReceiving && m_dwPosition >= m_dwSize) m_dwState = kChannelRecvDone;
  if (m_dwState == kChannelRecvDone) {
    if (m_pProcessor->WriteRecvOK(m_dwChannelID, m_wSessionID) < 0) return;
    m_dwState = kChannelFinished;
    CloseFile();
    Notify(kChannelNotifyFinished);
  }
}

void CFileRecvChannel::AskFrom() {
  // Blocks already in flight behind an out-of-order one would each ask
  // again; one seek per position is enough.
  if (m_dwAskedFrom == m_dwPosition) return;
  m_dwState = kChannelSeek;
  RunMachine();
}

bool CFileRecvChannel::OnFileData(uint32_t offset, const uint8_t* data, uint32_t length, uint16_t session) {
  if (session != m_wSessionID || m_dwState != kChannelReceiving) return false;
  if (static_cast<uint64_t>(offset) + length > m_dwSize) return false;
  if (offset != m_dwPosition) {
    AskFrom();
    return true;
  }
  if (length > 0) {
    const ssize_t put = pwrite(m_nFile, data, length, offset);
    if (put != static_cast<ssize_t>(length)) {
      Fail(6);
      return false;
    }
  }
  m_dwPosition += length;
  if (m_dwPosition >= m_dwSize) {
    m_dwState = kChannelRecvDone;
    RunMachine();
  }
  return true;
}

bool CFileRecvChannel::OnSendOK(uint16_t session) {
  if (session != m_wSessionID) return false;
  if (m_dwState == kChannelReceiving && m_dwPosition < m_dwSize) {
    if (m_dwLastSendOK == m_dwPosition) {
      // Asked again and still nothing more: the server's file is shorter
      // than the size it announced.
      FILEMP_LOG("CFileRecvChannel::OnSendOK,Channel = %d ended short at %u of %u.\n", m_dwChannelID, m_dwPosition,
                 m_dwSize);
      Fail(5);
      return true;
    }
    m_dwLastSendOK = m_dwPosition;
    m_dwAskedFrom = UINT32_MAX;  // the sender finished short of our position: ask again
    AskFrom();
  }
  return true;
}

bool CFileRecvChannel::OnSessionReconnected(uint16_t session) {
  if (session != m_wSessionID) return false;
  // The start or the seek may be lost with the old connection, and the
  // sender then waits for ever: start again from what is written.
  if (m_dwState == kChannelSeek || m_dwState == kChannelReceiving) {
    FILEMP_LOG("CFileRecvChannel::OnSessionReconnected,Channel = %d: ask again from %u.\n", m_dwChannelID,
               m_dwPosition);
    m_dwAskedFrom = UINT32_MAX;
    m_dwState = kChannelRecvStart;
  }
  RunMachine();
  return true;
}

bool CFileRecvChannel::OnSend(uint16_t session) {
  if (session != m_wSessionID) return false;
  RunMachine();
  return true;
}

}  // namespace filemp
