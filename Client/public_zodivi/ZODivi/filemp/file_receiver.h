// CFileReceiver: downloads one stored file or folder into a local folder:
// logs in, learns the count and total size, then asks for one sub-file at a
// time and receives it on one receive channel; packed sub-files are unpacked
// into place afterwards. A caller may move a sub-file first and limit the
// download to it and its neighbours.
//
// Every name the server sends is a relative path that must stay inside the
// local folder: "..", ".", empty components, absolute names, backslashes and
// invalid UTF-8 are refused (error 12, nothing written), and the file and
// its folders are opened without following symbolic links.
//
// A sub-file the server has not ready yet (result 8199) is asked for again
// after kBusyRetryMs, at most kMaxBusyRetries times. A paused and resumed
// download keeps its completed sub-files and continues partial ones from
// their local length.
//
// Threads: as CFileTransfer.
#pragma once

#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_task_thread.h"
#include "Client/public_zodivi/ZODivi/filemp/file_transfer.h"

namespace filemp {

constexpr uint16_t kResultNotReady = 8199;
constexpr uint32_t kBusyRetryMs = 200;
constexpr uint32_t kMaxBusyRetries = 50;
// A sub-file whose channel fails this many times in a row ends the download.
constexpr uint32_t kMaxChannelFailures = 5;
// AdjustFileName's limit: a name of this many bytes or more is replaced.
constexpr size_t kMaxLocalName = 256;

class CFileReceiver : public CFileTransfer {
 public:
  ~CFileReceiver() override;
  HRESULT Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                const char* addr_link, const char* folder, const char* file_name, int8_t check_exist,
                const WBASE_NOTIFY* notify);
  void Stop(bool bye) override;

  // A name shorter than kMaxLocalName bytes as it is; a longer one becomes
  // the file GUID's text followed by the name's extension (dropped when it
  // would not fit either).
  std::string AdjustFileName(const std::string& name) const;

  uint8_t OnBye(uint32_t user_id, uint32_t file_id, uint16_t session) override;
  uint8_t OnRecvLoginRep(uint32_t user_id, uint32_t file_id, uint32_t total, uint16_t result, uint16_t count,
                         const char* url, uint16_t session) override;
  uint8_t OnRecvRep(uint32_t user_id, uint32_t file_id, uint32_t channel, uint32_t check, const SubFileItem& reply,
                    uint16_t result, uint16_t session) override;

 protected:
  bool CreateSession() override;
  void OnSessionCreated(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnSessionCreateFailed(uint16_t session) override;
  void OnChannelFinished(uint32_t channel_id) override;
  void OnChannelError(uint32_t channel_id) override;
  void OnFileTaskComplete(uint32_t index) override;
  void OnFileTaskFailed(uint32_t index) override;
  void InternalTransferSubFile(uint32_t index) override;
  void OnIdle() override;
  void OnSessionReconnected(uint16_t session) override;
  bool WaitingForServer() const override;
  void OnServerSilent() override;

 private:
  void RecvNextFile();
  bool LocalName(const SubFileItem& item, std::string* relative) const;
  SubFileItem* ItemOfChannel(uint32_t channel_id);
  // Closes the channel; its sub-file keeps the bytes the channel wrote as
  // its bytes done, which the next channel for it continues from.
  void CloseChannelKeepingProgress(uint32_t channel_id);
  bool Complete(const SubFileItem& item) const { return item.bDone != 0; }

  bool m_bFinished = false;
  int8_t m_bCheckExist = 0;
  std::string m_strRecvFileName;
  std::string m_strPackPath;
  uint32_t m_nCurRecvReqIndex = kNoIndex;
  uint32_t m_dwBusyRetries = 0;
  uint32_t m_dwRetryAt = 0;      // tick of the next 8199 retry
  bool m_bRetryPending = false;
  std::vector<uint32_t> m_Failures;  // by index: channel failures in a row
  CFileDecryptThread m_DecryptThread;
};

}  // namespace filemp
