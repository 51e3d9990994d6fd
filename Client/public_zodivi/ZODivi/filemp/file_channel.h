// A data channel moves the bytes of one sub-file over one data session: the
// send channel reads a local file and sends it in blocks of kBlockSize, the
// receive channel writes the blocks it receives. The transfer makes one per
// grant of the server, hands it the events of its session and the data
// messages naming its channel id, and hears back only finished (3) or
// failed (1), through its notify (message 201, code, channel id).
//
// Send side: start -> the receiver's seek -> blocks from that offset ->
// send complete -> the receiver's confirmation. A block the session's queue
// refuses (0x8000000A) is held and sent again on the session's event that
// sending is possible again. A seek at any time restarts from its offset.
//
// Receive side: start -> seek to the bytes already held -> blocks written in
// order -> receive complete. A block that is not the next one is not
// written; the channel asks for its position again (once per position).
// With the continue flag the local file is kept and receiving goes on from
// its length; without it the file starts empty.
//
// After its session reconnects a channel starts again (start message and,
// receiving, a seek to what it holds): what was in flight may be lost.
//
// Threads: only the owning transfer's thread calls a channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_msg_processor.h"
#include "baselib/wbase_notify.h"

class ISessionManager;

namespace filemp {

enum ChannelState : uint32_t {
  kChannelClosed = 0,
  kChannelOpened = 1,
  kChannelSendStart = 2,
  kChannelRecvStart = 3,
  kChannelSeek = 4,  // send: waiting for the receiver's seek; receive: write a seek
  kChannelSending = 5,
  kChannelReceiving = 6,
  kChannelSendDone = 7,
  kChannelRecvDone = 8,
  kChannelFinished = 9,
  kChannelFailed = 10,
};

// Codes a channel notifies with.
constexpr uint32_t kChannelNotifyFinished = 3;
constexpr uint32_t kChannelNotifyFailed = 1;

class CFileChannel {
 public:
  virtual ~CFileChannel();

  bool Init(ISessionManager* sessions, CFileMsgProcessor* processor);
  virtual bool Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read, int8_t cont,
                    int8_t keep, uint16_t session, const WBASE_NOTIFY* notify);
  virtual void Close();

  virtual bool OnSeek(uint32_t position, uint16_t session) { return false; }
  virtual bool OnSendOK(uint16_t session) { return false; }
  virtual bool OnRecvOK(uint16_t session) { return false; }
  virtual bool OnFileData(uint32_t offset, const uint8_t* data, uint32_t length, uint16_t session) { return false; }
  virtual bool OnSend(uint16_t session) { return false; }
  virtual bool OnSessionCreated(uint16_t session) = 0;
  virtual bool OnSessionCreateFailed(uint16_t session);
  virtual bool OnSessionReconnecting(uint16_t session) { return false; }
  virtual bool OnSessionReconnected(uint16_t session) { return false; }
  virtual bool OnSessionClosed(uint16_t session);

  uint32_t GetChannelID() const { return m_dwChannelID; }
  uint16_t GetSessionID() const { return m_wSessionID; }
  bool KeepSession() const { return m_bKeep != 0; }
  uint32_t GetState() const { return m_dwState; }
  uint32_t GetPosition() const { return m_dwPosition; }
  uint32_t GetSize() const { return m_dwSize; }
  uint32_t GetErrorCode() const { return m_dwError; }
  const std::string& GetPath() const { return m_strPath; }

 protected:
  void Notify(uint32_t code);
  void Fail(uint32_t error);
  void CloseFile();

  ISessionManager* m_pSessions = nullptr;
  CFileMsgProcessor* m_pProcessor = nullptr;
  uint32_t m_dwChannelID = 0;
  uint32_t m_dwCheck = 0;
  uint32_t m_dwState = kChannelClosed;
  uint32_t m_dwPosition = 0;
  uint32_t m_dwSize = 0;
  std::string m_strPath;
  int8_t m_bRead = 0;
  int8_t m_bContinue = 0;
  int m_nFile = -1;
  WBASE_NOTIFY m_Notify{};
  int8_t m_bKeep = 0;
  uint16_t m_wSessionID = 0;
  uint32_t m_dwError = 0;
};

class CFileSendChannel : public CFileChannel {
 public:
  ~CFileSendChannel() override;
  bool Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read, int8_t cont, int8_t keep,
            uint16_t session, const WBASE_NOTIFY* notify) override;
  void Close() override;
  bool OnSeek(uint32_t position, uint16_t session) override;
  bool OnRecvOK(uint16_t session) override;
  bool OnSend(uint16_t session) override;
  bool OnSessionCreated(uint16_t session) override;
  bool OnSessionReconnecting(uint16_t session) override;
  bool OnSessionReconnected(uint16_t session) override;

 private:
  void RunMachine();
  void SendBlocks();

  std::vector<uint8_t> m_Block;  // the block in hand; kept until the channel closes
  uint32_t m_dwBlockLength = 0;  // 0: no pending block
  uint32_t m_dwBlockOffset = 0;
  bool m_bBlocked = true;
  bool m_bConfirmed = false;  // the receiver confirmed the whole sub-file
};

class CFileRecvChannel : public CFileChannel {
 public:
  ~CFileRecvChannel() override;
  // The local file is opened below `root` (which `path` starts with) without
  // following links; empty: `path` as it is, still without following a link
  // at its last level.
  void SetRoot(const std::string& root) { m_strRoot = root; }
  bool Open(uint32_t channel, uint32_t check, uint32_t size, const char* path, int8_t read, int8_t cont, int8_t keep,
            uint16_t session, const WBASE_NOTIFY* notify) override;
  void Close() override;
  bool OnSendOK(uint16_t session) override;
  bool OnFileData(uint32_t offset, const uint8_t* data, uint32_t length, uint16_t session) override;
  bool OnSend(uint16_t session) override;
  bool OnSessionCreated(uint16_t session) override;
  bool OnSessionReconnected(uint16_t session) override;

 private:
  void RunMachine();
  void AskFrom();

  std::string m_strRoot;
  uint32_t m_dwAskedFrom = UINT32_MAX;   // position of the last seek written
  uint32_t m_dwLastSendOK = UINT32_MAX;  // position at the last send complete
};

}  // namespace filemp
