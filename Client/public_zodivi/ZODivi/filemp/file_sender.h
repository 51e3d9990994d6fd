// CFileSender: uploads one local file, or a folder with everything below it,
// as sub-files (one per regular file, symbolic links and devices skipped):
// logs in with the total size and count, asks for one sub-file at a time
// and sends each granted one on a send channel, at most two at once. A
// caller may move a sub-file (and its neighbours within the range) first.
// With packing on, every sub-file is gzip-packed into a temporary folder of
// the transfer's own first and the packed file is sent.
//
// Folder sub-files travel under their lower-cased relative names while the
// local files are read under their names as found. Files of 4 GiB or more
// (and totals as large) cannot be described by the protocol's 32-bit sizes
// and are refused at the start (error 4), as are names longer than a
// sub-file name holds. A sub-file whose channel fails kMaxSubFileRetries
// times in a row ends the transfer with the channel's error.
//
// Threads: as CFileTransfer.
#pragma once

#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_task_thread.h"
#include "Client/public_zodivi/ZODivi/filemp/file_transfer.h"

namespace filemp {

constexpr uint32_t kMaxSubFileRetries = 5;

class CFileSender : public CFileTransfer {
 public:
  ~CFileSender() override;
  HRESULT Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                const char* addr_link, uint8_t encrypt, const char* path, const char* main_name,
                const WBASE_NOTIFY* notify);
  void Stop(bool bye) override;

  uint8_t OnBye(uint32_t user_id, uint32_t file_id, uint16_t session) override;
  uint8_t OnSendLoginRep(uint32_t user_id, uint32_t file_id, uint16_t result, const char* url,
                         uint16_t session) override;
  uint8_t OnSendRep(uint32_t user_id, uint32_t file_id, uint32_t channel, uint32_t check, uint16_t index,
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
  void OnSessionReconnected(uint16_t session) override;
  bool WaitingForServer() const override;
  void OnServerSilent() override;

 private:
  bool MakeSubFileList();
  bool AddSubFile(const std::string& relative, uint64_t size);
  void FindSubFile(const std::string& relative);
  void SendNextFile();
  bool StartEncrypt();
  void AdjustTransferEncryptPriority();
  bool IsFree(uint32_t index) const;
  SubFileItem* ItemOfChannel(uint32_t channel_id);

  bool m_bFinished = false;
  uint8_t m_bEncryptFlag = FILE_ENCRYPT_NONE;
  std::string m_strSendFileName;
  std::string m_strMainFileName;
  uint32_t m_nCurSendReqIndex = kNoIndex;
  std::string m_strPackPath;
  std::vector<std::string> m_RealNames;  // by index: the local relative name
  std::vector<uint32_t> m_Failures;      // by index: channel failures in a row
  uint64_t m_qwTotal = 0;
  bool m_bTooLarge = false;
  CFileEncryptThread m_EncryptThread;
};

}  // namespace filemp
