// CTcpPacketReader cuts the TCP byte stream of one session back into whole
// session packets, checks each head and hands every packet to the session.
//
// The reader keeps a partial head or a partial packet between data events.
// A head that fails its check, or a packet that cannot be gathered, leaves
// the reader failed: every later Process fails too until Clear (or a data
// event from another socket, which starts afresh), so the session drops the
// connection instead of reading the rest of the stream out of step.
//
// One reader belongs to one session and is called only from that session's
// TCP receive path, never concurrently. The allocator and the callback are
// borrowed and must outlive the reader's use. The callback may call Clear
// (for example when the packet closes the session); the reader then stops
// reading the event and never touches the packet buffer again.
//
// A callback that cannot take a packet now (its owner's queue is full)
// answers TcpPacketAnswer::kHold: the reader keeps that packet and every
// byte behind it, in order, adds the bytes of later data events behind them,
// and cuts nothing more until Resume. Bytes read from the socket are never
// dropped for want of room.
#pragma once

#include <cstdint>
#include <vector>

#include "baselib/wbasetype.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/wnetwork/iwnetwork.h"

// What the callback did with a packet.
enum class TcpPacketAnswer : uint8_t {
  // Handled; the reader goes on cutting.
  kTaken,
  // Not acceptable: the current Process (or Resume) reports failure, yet
  // the stream stays in step and the reader goes on cutting.
  kRefused,
  // Not taken now: the reader keeps it, and everything behind it, for
  // Resume.
  kHold,
};

class ITcpPacketCallback {
 public:
  // One whole packet, head included, exactly as received. The buffer stays
  // the reader's: a callback that keeps it takes its own reference.
  // `user_data` is the own session id given to Process. Process's result is
  // that of the last packet it cut (TRUE for kTaken, FALSE for kRefused)
  // unless a later failure overrides it; kHold leaves the packet with the
  // reader (see above). `event` is null for packets cut by Resume.
  virtual TcpPacketAnswer OnTcpPacket(uint16_t dst_session_id, WNET_EVENT* event, IWBuffer* packet,
                                      uint64_t user_data) = 0;

 protected:
  virtual ~ITcpPacketCallback() = default;
};

class CTcpPacketReader {
 public:
  CTcpPacketReader() = default;
  ~CTcpPacketReader() = default;
  CTcpPacketReader(const CTcpPacketReader&) = delete;
  CTcpPacketReader& operator=(const CTcpPacketReader&) = delete;

  // False when either is null.
  bool Init(IMemoryAllocator* allocator, ITcpPacketCallback* callback);
  // The version every head must carry (the session's, once connected).
  void SetVersion(uint8_t version) { m_bVersion = version; }
  uint8_t GetVersion() const { return m_bVersion; }
  // The session's type: data packets of a type-0 session carry a 7-byte
  // head, so shorter ones are refused at the head check. Other types (and a
  // reader never told) accept data packets from 5 bytes.
  void SetSessionType(uint32_t session_type) {
    m_dwMinDataLen = session_type == SESSIONTYPE_RELIABLE ? SESSION_SEQ_HEAD_LEN : SESSION_HEAD_LEN;
  }
  // Drops the partial packet and head and the failed state.
  void Clear();

  // Consumes the bytes of one TCP data event, calling OnTcpPacket for every
  // packet completed; 1 (or the last callback's result) when the stream is
  // sound, 0 when it is not (the reason is logged).
  BOOL Process(WNET_EVENT* event, uint16_t own_session_id);
  // Offers the held packets again, oldest first, until the callback holds
  // again or none is left; the result as for Process. Nothing held: TRUE.
  BOOL Resume(uint16_t own_session_id);
  // True while packets wait for Resume.
  bool IsHolding() const { return !m_Backlog.empty(); }
  size_t GetHeldBytes() const { return m_Backlog.size(); }

  // True when a head with these fields is acceptable for this session;
  // each refusal is logged.
  bool CheckPacketHead(uint16_t own_session_id, uint16_t dst_session_id, uint16_t packet_size, uint8_t version,
                       uint8_t type);

  // For diagnostics and tests.
  bool IsFailed() const { return m_bFailed; }
  uint32_t GetHeadLen() const { return m_nHeadLen; }
  uint32_t GetSock() const { return m_dwSock; }

 private:
  FRAMEWORKSDK::ComPtr<IWBuffer> m_pPacket;  // the packet being gathered
  uint8_t m_Head[SESSION_HEAD_LEN] = {};
  uint32_t m_nHeadLen = 0;
  uint8_t m_bVersion = SESSION_VERSION;
  uint32_t m_dwMinDataLen = SESSION_HEAD_LEN;
  bool m_bFailed = false;
  // Counts Clear calls, so Process sees one made by its callback.
  uint32_t m_nClearCount = 0;
  IMemoryAllocator* m_pAllocator = nullptr;
  ITcpPacketCallback* m_pCallback = nullptr;
  uint32_t m_dwSock = 0;
  // Received bytes not cut yet because the callback held: the held packet
  // first, then the rest of the stream in order.
  std::vector<uint8_t> m_Backlog;

  // Cuts packets out of `data`; on a hold, the held packet and the bytes
  // after it become the backlog.
  BOOL Consume(const uint8_t* data, uint32_t length, WNET_EVENT* event, uint16_t own_session_id);
};
