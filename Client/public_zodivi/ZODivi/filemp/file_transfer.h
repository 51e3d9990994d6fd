// CFileTransfer: the common base of one upload (CFileSender) or download
// (CFileReceiver) of a file or folder. A transfer runs a thread of its own
// that owns everything that happens to it: the control session to the file
// transfer server, the data channels (one data session each), the sub-file
// list with sizes and progress, the error code and the events it tells its
// owner (FILEMP_EVENT_*, lParam = detail << 16 | file id & 0xFFFF).
//
// Thread messages: 200 a session has events (event, session id), 201 a
// channel finished (3) or failed (1) (code, channel id), 202 move a sub-file
// first (index), 203 a packing task ended (0 done / 1 failed, index).
//
// Data sessions of closed channels are parked (two slots) and reused by the
// next channel. Stop(false) pauses (channels close, the control session and
// login stay; Restart goes on), Stop(true) also says bye and closes the
// control session.
//
// Error codes (GetErrorCode, set before FILEMP_EVENT_FAILED): 0 none, 1 an
// unlisted server result, 2 control session not created, 3 control session
// closed or bye before the end, 4 nothing to send / local file not opened,
// 5 packing or unpacking failed, 6 local file not written, 7..13 server
// results (ErrorCodeFromResult), 12 also a session or channel that could not
// be set up or a reply naming an unknown sub-file, 14 the server left a
// request unanswered for kAnswerDeadlineMs.
//
// Deadline: while the transfer waits for the server (the session to come
// up, a login or request reply, a channel's seek, data or confirmation),
// kAnswerDeadlineMs of silence ends it: its channels close (a partial
// download stays on disk and counts for a later resume) and it fails with
// error 14. Malformed or foreign messages are dropped and do not count as
// an answer; a data channel's progress in either direction does. After a
// session reconnects, what was in flight on it is sent again.
//
// Threads: the owner calls Start, Stop, Restart and the getters (which take
// the transfer's lock); the transfer's thread handles every message while
// holding the same lock, so the getters never see a half-made change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_channel.h"
#include "Client/public_zodivi/ZODivi/filemp/file_msg_processor.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"

class ISessionManager;
class IMemoryAllocator;
struct SESSION_EVENT;

namespace filemp {

constexpr uint32_t kMsgSession = 200;
constexpr uint32_t kMsgChannel = 201;
constexpr uint32_t kMsgTransferSubFile = 202;
constexpr uint32_t kMsgTask = 203;

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Silence the transfer bears while it waits for the server's answer.
constexpr uint32_t kAnswerDeadlineMs = 30000;
constexpr uint32_t kErrorNoAnswer = 14;

class CFileTransfer : public CFileControlMsgReader, public CFileDataMsgReader, public WBASELIB::WThread {
 public:
  CFileTransfer();
  ~CFileTransfer() override;

  // Milliseconds of a monotonic clock (wrapping at 2^32).
  using Clock = std::function<uint32_t()>;

  bool Init(ISessionManager* sessions, IMemoryAllocator* allocator);
  // Before Start: the clock of the transfer's timing (deadline, progress
  // events, retries); the tick count by default. Tests give their own.
  void SetClock(Clock clock) { m_Clock = clock ? std::move(clock) : Clock(&DefaultClock); }
  HRESULT Start(const _GUID& guid, uint32_t file_id, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                const char* addr_link, const char* path, const WBASE_NOTIFY* notify);
  virtual void Stop(bool bye);
  virtual HRESULT Restart();
  void SetWorkPath(const std::string& path) { m_strWorkPath = path; }

  bool GetFileUrl(char* buffer, uint32_t size);
  uint32_t GetSubFileCount();
  HRESULT GetSubFileInfo(uint32_t index, WSUBFILEITEM* info);
  HRESULT TransferSubFile(uint32_t index, uint32_t range, int8_t limit);
  uint32_t GetErrorCode() const { return m_dwError.load(); }
  bool GetProgress(uint32_t* total, uint32_t* done);

  static uint32_t ErrorCodeFromResult(uint16_t result);

  // Data reader: the channel that the message names.
  uint8_t OnSendOK(uint32_t channel, uint16_t session) override;
  uint8_t OnRecvOK(uint32_t channel, uint16_t session) override;
  uint8_t OnSeek(uint32_t channel, uint32_t position, uint16_t session) override;
  uint8_t OnFileData(uint32_t channel, uint32_t offset, const uint8_t* data, uint32_t length,
                     uint16_t session) override;

 protected:
  int ThreadProcEx() override;
  virtual bool CreateSession();
  void ProcessSessionEvent(const SESSION_EVENT* event);
  bool ProcessAliveSession(const SESSION_EVENT* event);
  void Notify(uint32_t event, uint16_t hiword);
  bool InitChannel(CFileChannel* channel, uint32_t channel_id, uint32_t check, uint32_t size, const char* path,
                   int8_t read, int8_t cont);
  void CloseChannel(uint32_t channel_id);
  CFileChannel* FindChannel(uint32_t channel_id);
  void SetError(uint32_t error) { m_dwError.store(error); }
  void Fail(uint32_t error) {
    SetError(error);
    Notify(FILEMP_EVENT_FAILED, 0);
  }
  // Called each turn of the thread's loop (at most every 100 ms).
  virtual void OnIdle() {}
  // Whether the server owes the transfer something now (the deadline runs).
  virtual bool WaitingForServer() const { return false; }
  // The deadline passed: close the channels keeping what they moved; the
  // base then fails the transfer with kErrorNoAnswer.
  virtual void OnServerSilent() {}
  // The server answered: the deadline starts again.
  void Heard() { m_dwLastHeard = Now(); }
  uint32_t Now() const { return m_Clock(); }

  virtual void OnSessionCreated(uint16_t session) {}
  virtual void OnSessionClosed(uint16_t session) {}
  virtual void OnSessionCreateFailed(uint16_t session) {}
  virtual void OnSessionReconnected(uint16_t session) {}
  virtual void OnSessionReconnecting(uint16_t session) {}
  virtual void OnSend(uint16_t session) {}
  virtual void OnChannelFinished(uint32_t channel_id) {}
  virtual void OnChannelError(uint32_t channel_id) {}
  virtual void OnFileTaskComplete(uint32_t index) {}
  virtual void OnFileTaskFailed(uint32_t index) {}
  virtual void InternalTransferSubFile(uint32_t index) {}

  uint16_t NewSession(uint64_t user1, uint64_t user2);
  // The control session is gone (closed or never made): close it here too
  // and forget it and the login.
  void DropControlSession();
  void ParkOrClose(uint16_t session);

  CFileMsgProcessor m_Processor;
  ISessionManager* m_pSessions = nullptr;
  IMemoryAllocator* m_pAllocator = nullptr;
  WBASE_NOTIFY m_Notify{};
  std::map<uint32_t, CFileChannel*> m_mapChannel;
  bool m_bLogined = false;
  std::atomic<bool> m_bStop{true};
  _GUID m_Guid{};
  uint32_t m_dwUserID = 0;
  uint32_t m_dwFileID = 0;
  uint32_t m_dwCheckCode = 0;
  uint16_t m_wAppID = 4;
  uint16_t m_wSessionID = 0;
  uint32_t m_dwTotalSize = 0;
  uint32_t m_dwDoneSize = 0;
  std::atomic<uint32_t> m_dwError{0};
  std::string m_strUrl;
  std::string m_strFilePath;  // always ends in "/"
  std::string m_strServerAddr;
  std::string m_strWorkPath;
  uint32_t m_dwSubFileCount = 0;
  uint32_t m_dwTransferSubFileIndex = kNoIndex;
  uint32_t m_dwRange = 2;
  bool m_bLimit = false;
  std::vector<SubFileItem> m_SubFiles;
  bool m_bKeepSession = true;
  uint16_t m_wParkedSession[2] = {0, 0};
  bool m_bInited = false;
  WBASELIB::WLock m_Lock;  // held by the thread around each message; by the getters

 private:
  static uint32_t DefaultClock();
  void HandleMessage(const WBASE_MSG& msg);
  void CheckDeadline();
  // Changes whenever a channel moves data or changes state.
  uint64_t ChannelSignature() const;
  uint32_t m_dwLastProgress = 0;
  Clock m_Clock{&DefaultClock};
  uint32_t m_dwLastHeard = 0;
  uint64_t m_qwChannelSignature = 0;
};

}  // namespace filemp
