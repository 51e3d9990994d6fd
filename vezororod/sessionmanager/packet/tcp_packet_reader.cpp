/*
 * Turns the bytes of TCP data events into whole packets with a small state machine that can stop
 * at any byte and carry on with the next event. Process takes new bytes and either cuts them at
 * once through Consume or, while a packet is held, queues them in the backlog; Resume feeds that
 * backlog through the same Consume. Consume gathers the head, checks it, allocates a buffer of the
 * announced size, fills it and calls the callback. Init must have succeeded before Process can
 * read anything.
 */
#include "vezororod/sessionmanager/packet/tcp_packet_reader.h"

#include <algorithm>
#include <utility>

#include "vezororod/sessionmanager/core/session_log.h"

using FRAMEWORKSDK::ComPtr;

bool CTcpPacketReader::Init(IMemoryAllocator* allocator, ITcpPacketCallback* callback) {
  if (allocator == nullptr || callback == nullptr) return false;
  m_pAllocator = allocator;
  m_pCallback = callback;
  return true;
}

// Socket, version and minimum data length stay as they are, so the reader can go on with the same
// session settings.
void CTcpPacketReader::Clear() {
  m_pPacket.Reset();
  // Held bytes were never acknowledged: after a reconnection the peer
  // sends them again.
  m_Backlog.clear();
  m_nHeadLen = 0;
  m_bFailed = false;
  ++m_nClearCount;
}

// Changes no state: Consume is what marks the reader failed on a refusal. The size is checked
// before any buffer is allocated from it.
bool CTcpPacketReader::CheckPacketHead(uint16_t own_session_id, uint16_t dst_session_id, uint16_t packet_size,
                                       uint8_t version, uint8_t type) {
  if (dst_session_id != own_session_id) {
    SESSION_LOG("CheckPacketHead error,wUserSessionID = %d, wDstSessionID = %d.\n", own_session_id, dst_session_id);
    return false;
  }
  if (packet_size < SESSION_HEAD_LEN) {
    SESSION_LOG("CheckPacketHead error,wPacketSize too small. wPacketSize = %d, DstSessionID = %d.\n", packet_size,
                dst_session_id);
    return false;
  }
  if (version != m_bVersion) {
    SESSION_LOG("CheckPacketHead error,bVersion = %d.\n", version);
    return false;
  }
  if (type > SESSION_PACKET_TYPE_MAX) {
    SESSION_LOG("CheckPacketHead error,bPacketType = %d.\n", type);
    return false;
  }
  // A data packet must hold the whole head of its session's data packets;
  // the payload length is the size minus that head.
  if (type == SESSION_PACKET_DATA && packet_size < m_dwMinDataLen) {
    SESSION_LOG("CheckPacketHead error,data packet too small. wPacketSize = %d, DstSessionID = %d, head = %d.\n",
                packet_size, dst_session_id, static_cast<int>(m_dwMinDataLen));
    return false;
  }
  return true;
}

BOOL CTcpPacketReader::Process(WNET_EVENT* event, uint16_t own_session_id) {
  if (m_pAllocator == nullptr || m_pCallback == nullptr || event == nullptr) return FALSE;
  if (event->nSockID != m_dwSock) {
    // A partial packet never continues on another connection.
    Clear();
    m_dwSock = event->nSockID;
  }
  if (m_bFailed) return FALSE;
  // A null pointer with length 0 is accepted: Consume then has nothing to loop over and returns
  // TRUE.
  if (event->pData == nullptr && event->nDataLen != 0) {
    SESSION_LOG("Process TcpPacket error,no data,sock = %d,datalen = %d.\n", static_cast<int>(event->nSockID),
                static_cast<int>(event->nDataLen));
    m_bFailed = true;
    return FALSE;
  }

  if (IsHolding()) {
    // Behind what is already held: the stream stays in order.
    if (event->nDataLen != 0) m_Backlog.insert(m_Backlog.end(), event->pData, event->pData + event->nDataLen);
    return TRUE;
  }
  return Consume(event->pData, event->nDataLen, event, own_session_id);
}

BOOL CTcpPacketReader::Resume(uint16_t own_session_id) {
  if (!IsHolding() || m_pAllocator == nullptr || m_pCallback == nullptr) return TRUE;
  if (m_bFailed) return FALSE;
  std::vector<uint8_t> pending;
  // Emptying the member first lets Consume read from the local copy while a new hold, or a Clear
  // from the callback, changes m_Backlog.
  pending.swap(m_Backlog);
  return Consume(pending.data(), static_cast<uint32_t>(pending.size()), nullptr, own_session_id);
}

BOOL CTcpPacketReader::Consume(const uint8_t* data, uint32_t length, WNET_EVENT* event, uint16_t own_session_id) {
  const uint32_t total = length;
  uint32_t remain = length;
  BOOL result = TRUE;
  while (remain > 0) {
    if (m_nHeadLen < SESSION_HEAD_LEN) {
      const uint32_t take = std::min(remain, SESSION_HEAD_LEN - m_nHeadLen);
      std::copy_n(data, take, m_Head + m_nHeadLen);
      m_nHeadLen += take;
      data += take;
      remain -= take;
      if (m_nHeadLen < SESSION_HEAD_LEN) break;
    }

    SessionPacketHead head;
    ParseSessionHead(m_Head, SESSION_HEAD_LEN, &head);
    // A null m_pPacket means the head has just been completed. For a packet continued from an
    // earlier event the head in m_Head is parsed again for its size, but not checked or allocated
    // again.
    if (!m_pPacket) {
      if (!CheckPacketHead(own_session_id, head.wDstSessionID, head.wPacketSize, head.bVersion, head.bPacketType)) {
        m_bFailed = true;
        return FALSE;
      }
      m_pAllocator->Alloc(head.wPacketSize, m_pPacket.Put());
      if (!m_pPacket || FAILED(m_pPacket->SetData(m_Head, SESSION_HEAD_LEN))) {
        SESSION_LOG("Process TcpPacket error,out of memory,wPacketSize = %d, DstSessionID = %d.\n", head.wPacketSize,
                    head.wDstSessionID);
        m_pPacket.Reset();
        m_bFailed = true;
        return FALSE;
      }
    }

    uint32_t have = 0;
    m_pPacket->GetDataLen(&have);
    // For a packet of 12 bytes arriving as 8 and then 4, the first pass has 5, misses 7 and
    // appends 3; the next event finds 8 held and misses 4.
    const uint32_t missing = head.wPacketSize - have;  // the head check made the size at least 5
    if (remain < missing) {
      if (FAILED(m_pPacket->AppendData(data, remain))) {
        SESSION_LOG(
            "Process TcpPacket error,Append data OUTOFMEMORY,wPacketSize = %d, DstSessionID = %d, total datalen = %d, "
            "remainLen = %d, revcLength = %d..\n",
            head.wPacketSize, head.wDstSessionID, static_cast<int>(total), static_cast<int>(remain),
            static_cast<int>(have));
        m_bFailed = true;
        return FALSE;
      }
      break;
    }
    // A packet that is only a head, size 5, misses nothing and goes straight to the callback.
    if (missing != 0 && FAILED(m_pPacket->AppendData(data, missing))) {
      SESSION_LOG(
          "Process TcpPacket error,Append data OUTOFMEMORY,wPacketSize = %d, DstSessionID = %d, total datalen = %d, "
          "remainLen = %d, revcLength = %d.\n",
          head.wPacketSize, head.wDstSessionID, static_cast<int>(total), static_cast<int>(remain),
          static_cast<int>(have));
      m_bFailed = true;
      return FALSE;
    }
    data += missing;
    remain -= missing;

    // The packet leaves the reader before the callback runs, so a Clear
    // made by the callback cannot release it a second time.
    ComPtr<IWBuffer> packet = std::move(m_pPacket);
    m_nHeadLen = 0;
    // The head count and packet are already reset here, so only the counter can show that the
    // callback called Clear.
    const uint32_t clears = m_nClearCount;
    const TcpPacketAnswer answer = m_pCallback->OnTcpPacket(head.wDstSessionID, event, packet.Get(), own_session_id);
    const BOOL answer_result = answer == TcpPacketAnswer::kRefused ? FALSE : TRUE;
    // The session reset the stream: the rest is not ours to read.
    if (m_nClearCount != clears) return answer_result;
    // The backlog is empty at this point, so the held packet lands at its front. If the second of
    // three 10-byte packets is held, 20 bytes are kept, and Resume cuts that packet again from its
    // head. The result returned is that of the packets before it.
    if (answer == TcpPacketAnswer::kHold) {
      uint8_t* bytes = nullptr;
      uint32_t size = 0;
      packet->GetBuffer(&bytes);
      packet->GetDataLen(&size);
      m_Backlog.reserve(size + remain);
      m_Backlog.insert(m_Backlog.end(), bytes, bytes + size);
      m_Backlog.insert(m_Backlog.end(), data, data + remain);
      return result;
    }
    result = answer_result;
  }
  return result;
}
