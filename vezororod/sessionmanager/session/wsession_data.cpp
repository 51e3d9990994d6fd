// CWSession's data path: sending (sequence numbers, the ack buffer, send
// limits, writing what could not be written at once), data acknowledgements
// in both directions, and the TCP and UDP receive paths that deliver each
// message as a 4100 event and pause or resume reading by the fill of the
// event queue.
#include <algorithm>
#include <cstring>
#include <vector>

#include "baselib/wnet_helpers.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/wsession.h"

using FRAMEWORKSDK::ComPtr;

namespace {

// Whether x lies in the circular range [a, b) of 16-bit sequence numbers;
// empty when a == b.
bool InSeqRange(uint16_t x, uint16_t a, uint16_t b) {
  if (a == b) return false;
  if (a < b) return a <= x && x < b;
  return x >= a || x < b;
}

uint16_t SeqOf(IWBuffer* packet) {
  void* value = nullptr;
  packet->GetUserData(&value);
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(value));
}

uint32_t LengthOf(IWBuffer* packet) {
  uint32_t length = 0;
  packet->GetDataLen(&length);
  return length;
}

// Event-queue fill at which reading a TCP socket pauses and resumes.
uint32_t PauseMark(uint32_t capacity) { return capacity * 6 / 10; }
uint32_t ResumeMark(uint32_t capacity) { return capacity * 2 / 10; }

}  // namespace

// ------------------------------------------------------------------ sending

bool CWSession::SendLimitReachedLocked() const {
  // A KCP session is limited by what its peer has not acknowledged yet.
  if (HasKcp()) return m_dwKcpSendBytes.load() > static_cast<uint32_t>(m_nAckBufferLimit);
  const size_t count = m_vecAckBuffer.size();
  return (m_nAckBufferLen > m_nAckBufferLimit && count > kSendLimitMinPackets) || count >= kMaxAckPackets;
}

bool CWSession::SendBlockedLocked() {
  m_bSendBlocked = SendLimitReachedLocked();
  if (!m_bSendBlocked) return false;
  ++m_dwBlockTimes;
  const uint32_t now = Now();
  if (now - m_dwBlockLogTime > 60000) {
    SESSION_LOG("AckBuffer blocked %d times,sessionid = %d,ack buffer len = %d,count = %d.\n",
                static_cast<int>(m_dwBlockTimes), m_wSessionID, static_cast<int>(m_nAckBufferLen),
                static_cast<int>(m_vecAckBuffer.size()));
    m_dwBlockTimes = 0;
    m_dwBlockLogTime = now;
  }
  return true;
}

HRESULT CWSession::Send(const uint8_t* data, uint32_t length) {
  const int32_t state = m_nState.load();
  if (m_bAppClosed.load() || state == SESSION_STATE_CONNECTING || state == SESSION_STATE_CLOSED) return E_FAIL;
  const bool kcp = m_CurServerItem.wAddrType == SESSION_ADDR_KCP;
  if (kcp && !HasKcp()) return E_OUTOFMEMORY;  // its control block could not be made
  if (kcp && length > kKcpMaxMessage) {
    SESSION_LOG("Max kcp message,datalen = %d,session = %d.\n", static_cast<int>(length), m_wSessionID);
    return E_INVALIDARG;
  }
  if (m_bSessionType == SESSIONTYPE_RELIABLE) {
    if (m_bTcp.load()) {
      WBASELIB::WAutoLock order(&m_SendLock);
      return SendReliable(data, length);
    }
    WBASELIB::WAutoLock hold(&m_AckLock);
    if (SendBlockedLocked()) return SESSION_E_PENDING;
  }
  if (kcp) return KcpSendMessage(data, length);
  return InternalSend(data, length);
}

HRESULT CWSession::InternalSend(const uint8_t* data, uint32_t length) {
  if (m_pGlobalConfig == nullptr) return E_FAIL;
  if (IsReliableTcp()) {
    WBASELIB::WAutoLock order(&m_SendLock);
    return SendReliable(data, length);
  }
  uint16_t seq;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    seq = m_wSendSeqNum;
  }
  ComPtr<IWBuffer> packet = ComPtr<IWBuffer>::Adopt(m_pGlobalConfig->m_MsgWriter.MakeSessionData(
      m_wDstSessionID, m_bVersion, seq, m_pSecurity, HasSeqHead() ? 0 : 1, data, length));
  if (!packet) {
    SESSION_LOG("Send data failed,out of memory,sessionid = %d,datalen = %d.\n", m_wSessionID,
                static_cast<int>(length));
    return E_OUTOFMEMORY;
  }
  if (LengthOf(packet.Get()) > SESSION_MAX_PACKET_LEN) {
    SESSION_LOG("Max data packet,datalen = %d,session = %d.\n", static_cast<int>(length), m_wSessionID);
    return E_INVALIDARG;
  }
  const uint32_t sock = m_dwSock.load();
  const bool tcp = m_bTcp.load();
  const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteData(packet.Get(), sock, tcp ? TRUE : FALSE,
                                                            m_dwRemoteIP.load(), m_wRemotePort.load());
  if (hr == SESSION_E_PENDING && !tcp && sock != 0 && Network() != nullptr) {
    uint32_t size = 0;
    int len = sizeof size;
    Network()->UDP_GetParam(sock, WNET_PARAM_SEND_QUEUE_SIZE, &size, &len);
    if (size < 0x40000) {
      uint32_t doubled = size * 2;
      SESSION_LOG("Adjust session sock send buffer,sessionid = %d,sock = %d,old size = %d,current size = %d.\n",
                  m_wSessionID, static_cast<int>(sock), static_cast<int>(size), static_cast<int>(doubled));
      len = sizeof doubled;
      Network()->UDP_SetParam(sock, WNET_PARAM_SEND_QUEUE_SIZE, &doubled, &len);
    }
  }
  if (hr == S_OK) {
    m_dwSendPackets.fetch_add(1);
    m_dwSendBytes.fetch_add(length);
    m_dwLastSendTime.store(Now());
  }
  return hr;
}

HRESULT CWSession::SendReliable(const uint8_t* data, uint32_t length) {
  if (m_pGlobalConfig == nullptr) return E_FAIL;
  bool behind;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    if (SendBlockedLocked()) return SESSION_E_PENDING;
    behind = m_nSendFailed > 0;
  }
  CheckUnAckPacketUnlessBusy();
  if (behind) ResendFailedPacketLocked();
  // Only holders of m_SendLock number packets: the number read here is
  // still the next one when the packet is filed below. Framing (and
  // encrypting) happens outside m_AckLock.
  uint16_t seq;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    seq = m_wSendSeqNum;
  }
  ComPtr<IWBuffer> packet = ComPtr<IWBuffer>::Adopt(m_pGlobalConfig->m_MsgWriter.MakeSessionData(
      m_wDstSessionID, m_bVersion, seq, m_pSecurity, 0, data, length));
  if (!packet) {
    SESSION_LOG("Send data failed,out of memory,sessionid = %d,datalen = %d.\n", m_wSessionID,
                static_cast<int>(length));
    return E_OUTOFMEMORY;
  }
  const uint32_t framed = LengthOf(packet.Get());
  if (framed > SESSION_MAX_PACKET_LEN) {
    SESSION_LOG("Max data packet,datalen = %d,session = %d.\n", static_cast<int>(length), m_wSessionID);
    return E_INVALIDARG;
  }
  // Filed before it is written: an ack for it may come back before the
  // write returns. It keeps its own reference for the write below.
  bool write;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    // A new packet must follow the ones still unwritten.
    write = m_nSendFailed == 0;
    m_vecAckBuffer.push_back(packet);
    m_nAckBufferLen += static_cast<int32_t>(framed);
    m_wSendSeqNum = static_cast<uint16_t>(seq + 1);
    if (!write) ++m_nSendFailed;
  }
  if (write) {
    const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteData(packet.Get(), m_dwSock.load(), TRUE, m_dwRemoteIP.load(),
                                                              m_wRemotePort.load());
    m_bSockBufFull = hr == SESSION_E_PENDING;
    if (hr != S_OK) {
      WBASELIB::WAutoLock hold(&m_AckLock);
      SetUnwrittenLocked(1, 0);
    }
  }
  m_dwSendPackets.fetch_add(1);
  m_dwSendBytes.fetch_add(length);
  m_dwLastSendTime.store(Now());
  return S_OK;
}

void CWSession::SetUnwrittenLocked(int32_t unwritten, int32_t written) {
  // Nothing was filed meanwhile (m_SendLock), so the packets tried are the
  // newest ones; an ack may have taken packets from the front, even ones
  // never written when the peer acknowledges what it cannot have, and the
  // unwritten count never exceeds what is left.
  const int32_t left = static_cast<int32_t>(m_vecAckBuffer.size());
  m_nSendFailed = std::min(unwritten - written, left);
}

void CWSession::ResendFailedPacket() {
  WBASELIB::WAutoLock order(&m_SendLock);
  ResendFailedPacketLocked();
}

void CWSession::ResendFailedPacketLocked() {
  if (m_pGlobalConfig == nullptr) return;
  std::vector<ComPtr<IWBuffer>> unwritten;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    if (m_nSendFailed < 1) return;
  }
  CheckUnAckPacketUnlessBusy();
  int32_t count;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    if (m_vecAckBuffer.size() < static_cast<size_t>(m_nSendFailed)) {
      SESSION_LOG("Program exception,sendfailed value too big,sendfailed = %d,ackbuffersize = %d.\n",
                  static_cast<int>(m_nSendFailed), static_cast<int>(m_vecAckBuffer.size()));
      m_nSendFailed = static_cast<int32_t>(m_vecAckBuffer.size());
    }
    count = m_nSendFailed;
    unwritten.assign(m_vecAckBuffer.end() - count, m_vecAckBuffer.end());
  }
  const uint32_t sock = m_dwSock.load();
  int32_t written = 0;
  for (const ComPtr<IWBuffer>& packet : unwritten) {
    const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteData(packet.Get(), sock, TRUE, m_dwRemoteIP.load(),
                                                              m_wRemotePort.load());
    if (FAILED(hr)) break;
    m_dwLastSendTime.store(Now());
    ++written;
  }
  if (written == 0) return;
  WBASELIB::WAutoLock hold(&m_AckLock);
  SetUnwrittenLocked(count, written);
}

void CWSession::OnTcpSendComplete() {
  bool full;
  {
    WBASELIB::WAutoLock order(&m_SendLock);
    ResendFailedPacketLocked();
    full = m_bSockBufFull;
  }
  if (full) NotifyExternal(SESSION_EVENT_SEND_RESUMED);
}

void CWSession::CheckBufferBlock() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  if (!m_bSendBlocked || SendLimitReachedLocked()) return;
  m_bSendBlocked = false;
  // Not queued: a later call tries again.
  if (!NotifyExternal(SESSION_EVENT_SEND_RESUMED)) m_bSendBlocked = true;
}

// --------------------------------------------------------- acknowledgements

void CWSession::CheckUnAckPacket() {
  WBASELIB::WAutoLock hold(&m_RecvAckLock);
  CheckUnAckPacketLocked();
}

void CWSession::CheckUnAckPacketUnlessBusy() {
  if (!m_RecvAckLock.TryLock()) return;
  CheckUnAckPacketLocked();
  m_RecvAckLock.UnLock();
}

void CWSession::CheckUnAckPacketLocked() {
  if (m_pGlobalConfig == nullptr) return;
  const uint32_t now = Now();
  if (m_nUnAckRecvCount < kDataAckEvery) {
    if (m_nUnAckRecvCount <= 0 || now - m_dwLastDataAckTime < kDataAckDelay) return;
  }
  const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteSessionDataAck(
      m_wDstSessionID, m_bVersion, m_wLastRecvSeqNum, m_dwSock.load(), m_bTcp.load() ? TRUE : FALSE,
      m_dwRemoteIP.load(), m_wRemotePort.load());
  if (FAILED(hr)) return;
  m_dwLastDataAckTime = now;
  m_nUnAckRecvCount = 0;
}

void CWSession::OnDataAck(uint16_t ack) {
  int32_t pending;
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    if (!m_vecAckBuffer.empty()) {
      const uint16_t start = SeqOf(m_vecAckBuffer.front().Get());
      const size_t count = m_vecAckBuffer.size();
      const uint16_t end = static_cast<uint16_t>(start + count);
      if (count < static_cast<size_t>(m_nSendFailed)) {
        SESSION_LOG("Program exception:  session : %d AckBuffserSize : %d, SendFailed : %d.\n", m_wSessionID,
                    static_cast<int>(count), static_cast<int>(m_nSendFailed));
      } else {
        const uint16_t sent_end = static_cast<uint16_t>(start + count - static_cast<size_t>(m_nSendFailed));
        if (InSeqRange(ack, static_cast<uint16_t>(start + kRepeatAckWindow), start)) {
          SESSION_LOG(
              "session : %d receive repeat ack seq num : %d, start seq num : %d,  AckBuffserSize : %d, "
              "\t\t\t\tSendFailed : %d.\n",
              m_wSessionID, ack, start, static_cast<int>(count), static_cast<int>(m_nSendFailed));
        } else if (!InSeqRange(ack, start, sent_end)) {
          SESSION_LOG(
              "session : %d Invalid ack seq num : %d, start seq num : %d,  AckBuffserSize : %d, SendFailed : "
              "\t\t\t\t\t%d.\n",
              m_wSessionID, ack, start, static_cast<int>(count), static_cast<int>(m_nSendFailed));
        }
      }
      while (!m_vecAckBuffer.empty() && InSeqRange(ack, SeqOf(m_vecAckBuffer.front().Get()), end)) {
        m_nAckBufferLen -= static_cast<int32_t>(LengthOf(m_vecAckBuffer.front().Get()));
        m_vecAckBuffer.pop_front();
      }
      // An ack that reached into packets never written took them too: the
      // unwritten count cannot exceed what is left.
      if (static_cast<size_t>(m_nSendFailed) > m_vecAckBuffer.size()) {
        m_nSendFailed = static_cast<int32_t>(m_vecAckBuffer.size());
      }
    }
    pending = m_nAckBufferLen;
  }
  CheckBufferBlock();
  if (m_bAppClosed.load() && pending == 0 && m_nState.load() != SESSION_STATE_CLOSED) {
    SESSION_LOG("Session recv last data ack packet, so close connection, sessionid = %d.\n", m_wSessionID);
    ForceClose();
    // Closing stopped the check timer, yet only a check lets the manager
    // take a finished lingering session out of its table: one more, soon.
    StartTimer(m_pCheckTimer, ZO_TIMER_ONCE, kLingerEndCheckDelay);
  }
}

void CWSession::ClearAckBuffer() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  m_vecAckBuffer.clear();
}

// ------------------------------------------------------------- decryption

bool CWSession::NeedsDecrypt() const { return m_bSecurityType != SESSION_SECURITY_NONE && m_pSecurity != nullptr; }

bool CWSession::DecryptPayload(const SessionDataView& view, bool tcp, uint32_t sock, ComPtr<IWBuffer>* plain) {
  const char* path = tcp ? "tcp" : "udp";
  // The plain text is never longer than the cipher text, so a buffer the
  // size of the whole packet holds it.
  const uint32_t packet_len = (HasSeqHead() ? SESSION_SEQ_HEAD_LEN : SESSION_HEAD_LEN) + view.dwPayloadLen;
  ComPtr<IWBuffer> out;
  if (m_pGlobalConfig->m_pMemoryAllocator != nullptr) m_pGlobalConfig->m_pMemoryAllocator->Alloc(packet_len, out.Put());
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
  if (!out || FAILED(out->GetBuffer(&bytes)) || FAILED(out->GetBufferSize(&capacity))) {
    SESSION_LOG("Process %s data packet failed,alloc decrypt buffer failed,sessionid = %d,sock = %d,datalen = %d.\n",
                path, m_wSessionID, static_cast<int>(sock), static_cast<int>(view.dwPayloadLen));
    return false;
  }
  uint32_t consumed = 0;
  uint32_t used = 0;
  if (!m_pSecurity->Decrypt(view.pPayload, view.dwPayloadLen, consumed, bytes, capacity, used) || used > capacity) {
    SESSION_LOG("Process %s data packet failed,decrypt data failed,sessionid = %d,sock = %d,datalen = %d.\n", path,
                m_wSessionID, static_cast<int>(sock), static_cast<int>(view.dwPayloadLen));
    return false;
  }
  out->SetDataLen(used);
  *plain = std::move(out);
  return true;
}

void CWSession::AttachPayload(SESSION_EVENT2* event, ComPtr<IWBuffer>&& plain) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  plain->GetBuffer(&bytes);
  plain->GetDataLen(&length);
  event->pData = bytes;
  event->nDataLen = length;
  event->pBuffer = plain.Detach();
}

// ------------------------------------------------------ control packets

void CWSession::OnControlPacket(uint8_t type) {
  switch (type) {
    case SESSION_PACKET_BYE:
      SESSION_LOG("Receive Session Bye,sessionid = %d,dstsessionid = %d.\n", m_wSessionID, m_wDstSessionID);
      OnSessionClosed();
      break;
    case SESSION_PACKET_HEARTBEAT:
      OnSessionHeartbeat();
      break;
    case SESSION_PACKET_HEARTBEATACK:
      OnSessionHeartbeatAck();
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------- TCP receive

void CWSession::OnTcpRecvComplete(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  if (free_flag != nullptr) *free_flag = TRUE;
  if (event == nullptr) return;
  bool own = sock != 0 && sock == m_dwSock.load() && m_bTcp.load();
  // A re-request on another connection is answered in every state: even a
  // closed session's refusal frees the peer and its connection at once.
  SessionPacketHead head{};
  const bool has_head = ParseSessionHead(event->pData, event->nDataLen, &head);
  if (!own && has_head && head.bPacketType == SESSION_PACKET_REREQ) {
    OnReconnnectReq(sock, event, true);
    return;
  }
  if (m_nState.load() == SESSION_STATE_CLOSED) {
    SESSION_LOG("OnTcpRecvComplete failed,session is closed,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(sock));
    return;
  }
  // Only a connection whose re-request this session accepted carries its
  // id; whatever the peer sends first on it (a data ack may lead its data)
  // shows that the peer has taken it over.
  if (!own && sock != 0 && has_head && m_nState.load() == SESSION_STATE_WAIT_PEER) {
    OnPeerReconnected(sock, event, true);
    own = sock == m_dwSock.load() && m_bTcp.load();
  }
  if (!own) {
    SESSION_LOG("OnTcpRecvComplete failed,invalid sock,sessionid = %d,sock = %d,tcp = %d,param sock = %d.\n",
                m_wSessionID, static_cast<int>(m_dwSock.load()), m_bTcp.load() ? 1 : 0, static_cast<int>(sock));
    return;
  }
  m_dwLocalIP.store(event->dwLocalIP);
  m_wLocalPort.store(event->wLocalPort);
  WBASELIB::WAutoLock hold(&m_RecvLock);
  DropStaleReaderLocked();
  if (!m_TcpPacketReader.Process(event, m_wSessionID)) {
    SESSION_LOG("Process tcp packet failed,sessionid = %d,sock = %d.\n", m_wSessionID, static_cast<int>(sock));
    OnDisconnect();
  }
}

void CWSession::ResumeHeldData() {
  WBASELIB::WAutoLock hold(&m_RecvLock);
  // Cleared first: a message held again below sets it again under the flow
  // lock, so the next drain below the resume mark comes back here.
  m_bRecvHeld.store(false);
  DropStaleReaderLocked();
  if (HasKcp()) {
    bool wake;
    {
      WBASELIB::WAutoLock kcp(&m_KcpLock);
      KcpDeliverLocked(m_dwSock.load());
      // Taking messages may reopen the window: the engine then tells the
      // peer at its next flush.
      wake = KcpWakeNeededLocked() && !KcpIdleLocked();
    }
    if (wake) KcpWakeFlushThread();
    CheckBufferBlock();
  }
  if (m_TcpPacketReader.IsHolding() && !m_TcpPacketReader.Resume(m_wSessionID)) {
    SESSION_LOG("Process tcp packet failed,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(m_dwSock.load()));
    OnDisconnect();
  }
}

bool CWSession::HoldReceive(SessionEventQueue* queue) {
  const uint32_t capacity = queue->GetCapacity();
  WBASELIB::WAutoLock hold(m_pGlobalConfig->GetFlowLock(m_wSessionID));
  // Drained meanwhile: no GetEvent may come to resume, so take it now.
  if (queue->GetMsgCount() < ResumeMark(capacity)) return false;
  m_bRecvHeld.store(true);
  IWNetwork* network = Network();
  const uint32_t sock = m_dwSock.load();
  if (queue->GetOwnerValue() == 0 && network != nullptr && sock != 0 && m_bTcp.load()) {
    network->TCP_PauseRead(sock, TRUE);
    queue->SetOwnerValue(1);
    SESSION_LOG("Pause sock read,sock = %d,sessionid = %d.\n", static_cast<int>(sock), m_wSessionID);
  }
  return true;
}

TcpPacketAnswer CWSession::OnTcpPacket(uint16_t /*dst_session_id*/, WNET_EVENT* /*event*/, IWBuffer* packet,
                            uint64_t /*user_data*/) {
  if (packet == nullptr) return TcpPacketAnswer::kRefused;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  packet->GetBuffer(&bytes);
  packet->GetDataLen(&length);
  SessionPacketHead head{};
  if (!ParseWholeSessionPacket(bytes, length, &head)) {
    SESSION_LOG(
        "Process tcp packet failed,invalid packet size,sessionid = %d,sock = %d,packet size = %d,datalen = %d.\n",
        m_wSessionID, static_cast<int>(m_dwSock.load()), static_cast<int>(head.wPacketSize),
        static_cast<int>(length));
    return TcpPacketAnswer::kRefused;
  }
  switch (head.bPacketType) {
    case SESSION_PACKET_DATA:
      InnerHeartbeatAckProc();
      // Not taken: the reader keeps it and counts it when it is.
      if (!ProcessTcpDataPacket(packet)) return TcpPacketAnswer::kHold;
      break;
    case SESSION_PACKET_DATAACK: {
      InnerHeartbeatAckProc();
      uint16_t seq = 0;
      if (ParseSessionDataAck(bytes, length, &seq)) {
        {
          // A take-over reads it on another thread to resend what is left.
          WBASELIB::WAutoLock hold(&m_AckLock);
          m_wLastAckSeqNum = seq;
        }
        OnDataAck(seq);
      }
      break;
    }
    default:
      OnControlPacket(head.bPacketType);
      break;
  }
  m_dwRecvPackets.fetch_add(1);
  m_dwRecvBytes.fetch_add(length);
  return TcpPacketAnswer::kTaken;
}

bool CWSession::ProcessTcpDataPacket(IWBuffer* packet) {
  const uint32_t sock = m_dwSock.load();
  if (m_nState.load() != SESSION_STATE_CONNECTED || packet == nullptr || m_pGlobalConfig == nullptr) {
    SESSION_LOG("Process tcp data packet failed,session isn't created,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(sock));
    return true;
  }
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  packet->GetBuffer(&bytes);
  packet->GetDataLen(&length);
  SessionDataView view{};
  if (!ParseSessionData(bytes, length, HasSeqHead(), &view)) {
    // A numbered session's data packet without its number: nothing to
    // deliver.
    SESSION_LOG("Process tcp data packet failed,packet shorter than its head,sessionid = %d,sock = %d,datalen = %d.\n",
                m_wSessionID, static_cast<int>(sock), static_cast<int>(length));
    return true;
  }

  // A full queue holds the packet back before anything about it is taken
  // as received: it is neither numbered nor acknowledged until queued.
  SessionEventQueue* queue = m_pEventQueue;
  const bool deliver = !m_bAppClosed.load() && queue != nullptr;
  if (deliver && queue->GetMsgCount() >= ReceiveLimit(queue->GetCapacity()) && HoldReceive(queue)) return false;

  // The packet counts as received: numbered and, in batches, acknowledged.
  auto account = [&] {
    const bool again = m_bHeldPacketAcked.exchange(false);
    if (!HasSeqHead()) return;
    const uint16_t seq = view.wSeqNum;
    // Not the send lock: an owner's Send holds that while it writes.
    WBASELIB::WAutoLock hold(&m_RecvAckLock);
    if (again && seq == m_wLastRecvSeqNum) return;
    if (m_bDataReceived.load() && seq != static_cast<uint16_t>(m_wLastRecvSeqNum + 1)) {
      SESSION_LOG("Lost packet,sessionid = %d,last recvseqnum = %d,current seqnum = %d.\n", m_wSessionID,
                  m_wLastRecvSeqNum, seq);
    }
    m_wLastRecvSeqNum = seq;
    ++m_nUnAckRecvCount;
    CheckUnAckPacketLocked();
  };

  SessionEventPtr event;
  if (!m_bAppClosed.load()) {
    event = m_pGlobalConfig->MakeEvent();
    if (!event) {
      SESSION_LOG("Process tcp data packet failed,alloca event failed,sessionid = %d,sock = %d.\n", m_wSessionID,
                  static_cast<int>(sock));
      return true;
    }
  }
  // A lingering session acknowledges data but delivers none.
  if (!event) {
    account();
    return true;
  }

  event->dwSock = sock;
  event->bTcp = 1;
  event->wSessionID = m_wSessionID;
  ComPtr<IWBuffer> plain;
  if (NeedsDecrypt()) {
    // A packet that cannot be read is still taken as received: the peer
    // must not send it again.
    if (!DecryptPayload(view, true, sock, &plain)) {
      account();
      return true;
    }
    AttachPayload(event.get(), std::move(plain));
  } else {
    event->pBuffer = ComPtr<IWBuffer>(packet).Detach();
    event->pData = const_cast<uint8_t*>(view.pPayload);
    event->nDataLen = view.dwPayloadLen;
  }
  GetUserData(&event->u64UserData1, &event->u64UserData2);
  event->nEventType = SESSION_EVENT_DATA;

  if (queue == nullptr) {
    SESSION_LOG("Failed to push event to null queue,sessionid = %d,event = %d.\n", m_wSessionID,
                static_cast<int>(SESSION_EVENT_DATA));
    account();
    return true;
  }
  // Admitted: acknowledged before it is queued, so that an answer the
  // owner sends to it can never reach the peer ahead of the data ack.
  account();
  uint32_t count = 0;
  // Another thread's event may take the last slot between the check above
  // and the push: then hold, unless the owner has drained meanwhile.
  while (!queue->PushMsg(event.get(), &count)) {
    if (queue->IsStopped() || HoldReceive(queue)) {
      event.reset();
      if (queue->IsStopped()) return true;
      m_bHeldPacketAcked.store(true);
      return false;
    }
  }
  // Queued: the record is the owner's now.
  (void)event.release();
  if (count == 1 || !m_pGlobalConfig->m_bServerMode) SessionNotify(m_SessionNotify, m_wSessionID, SESSION_EVENT_DATA);
  ReadFlowControl(count);
  if (!m_bDataReceived.load()) {
    SESSION_LOG("Received first data packet,sessionid = %d,sock = %d.\n", m_wSessionID, static_cast<int>(sock));
    m_bDataReceived.store(true);
  }
  return true;
}

void CWSession::ReadFlowControl(uint32_t count) {
  SessionEventQueue* queue = m_pEventQueue;
  IWNetwork* network = Network();
  const uint32_t sock = m_dwSock.load();
  if (queue == nullptr || network == nullptr || sock == 0) return;
  const uint32_t capacity = queue->GetCapacity();
  // The flag changes only under the flow lock, which GetEvent holds while it
  // takes events and resumes: the fill is read again under it, so a pause
  // can never follow a drain that GetEvent has already finished.
  if (count >= PauseMark(capacity)) {
    WBASELIB::WAutoLock hold(m_pGlobalConfig->GetFlowLock(m_wSessionID));
    if (queue->GetOwnerValue() == 0 && queue->GetMsgCount() >= PauseMark(capacity)) {
      network->TCP_PauseRead(sock, TRUE);
      queue->SetOwnerValue(1);
      SESSION_LOG("Pause sock read,sock = %d,sessionid = %d.\n", static_cast<int>(sock), m_wSessionID);
    }
  } else if (count < ResumeMark(capacity) && queue->GetOwnerValue() != 0) {
    WBASELIB::WAutoLock hold(m_pGlobalConfig->GetFlowLock(m_wSessionID));
    if (queue->GetOwnerValue() != 0 && queue->GetMsgCount() < ResumeMark(capacity)) {
      network->TCP_PauseRead(sock, FALSE);
      queue->SetOwnerValue(0);
      SESSION_LOG("Restore sock read,sock = %d,sessionid = %d.\n", static_cast<int>(sock), m_wSessionID);
    }
  }
}

// ------------------------------------------------------------- UDP receive

void CWSession::OnUdpRecvComplete(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  if (free_flag != nullptr) *free_flag = TRUE;
  int32_t state = m_nState.load();
  if (state == SESSION_STATE_CLOSED || event == nullptr || m_pGlobalConfig == nullptr) return;
  const uint8_t* data = event->pData;
  const uint32_t length = event->nDataLen;
  SessionPacketHead head;
  if (data == nullptr || !ParseSessionHead(data, length, &head)) return;
  const uint8_t type = head.bPacketType;
  // A session ack outside state 1 belongs to the thread connecting or
  // reconnecting the session. On a socket of its own that thread reads it
  // itself; on the shared UDP socket only this path sees it, so it is handed
  // over, and the thread frees it.
  if (type == SESSION_PACKET_ACK && state != SESSION_STATE_CONNECTED) {
    if (free_flag != nullptr && ForwardToThread(state, event)) *free_flag = FALSE;
    return;
  }
  if (type == SESSION_PACKET_REREQ) {
    OnReconnnectReq(sock, event, false);
    return;
  }
  if (state == SESSION_STATE_WAIT_PEER && !m_bTcp.load() &&
      (type == SESSION_PACKET_DATA || type == SESSION_PACKET_HEARTBEAT)) {
    OnPeerReconnected(sock, event, false);
    state = m_nState.load();
  }
  if (sock == 0 || sock != m_dwSock.load() || m_bTcp.load()) return;

  const uint32_t old_ip = m_dwRemoteIP.load();
  const uint16_t old_port = m_wRemotePort.load();
  if (event->dwRemoteIP != old_ip || event->wRemotePort != old_port) {
    char old_text[16] = {};
    char new_text[16] = {};
    WBASELIB::IPToString(old_ip, old_text);
    WBASELIB::IPToString(event->dwRemoteIP, new_text);
    SESSION_LOG("Session Remote Addr Changed,sessionid = %d,Old IP = %s,Port = %d,New IP = %s,Port = %d.\n",
                m_wSessionID, old_text, old_port, new_text, event->wRemotePort);
    if (m_bAccepted) {
      m_dwRemoteIP.store(event->dwRemoteIP);
      m_wRemotePort.store(event->wRemotePort);
    }
  }
  m_dwLocalIP.store(event->dwLocalIP);
  m_wLocalPort.store(event->wLocalPort);

  switch (type) {
    case SESSION_PACKET_DATA: {
      if (state != SESSION_STATE_CONNECTED) break;
      SessionDataView view{};
      if (!ParseSessionData(data, length, HasSeqHead(), &view)) {
        SESSION_LOG("Process udp data packet failed,packet shorter than its head,sessionid = %d,sock = %d,datalen = %d.\n",
                    m_wSessionID, static_cast<int>(sock), static_cast<int>(length));
        break;
      }
      ComPtr<IWBuffer> plain;
      if (NeedsDecrypt() && !DecryptPayload(view, false, sock, &plain)) return;
      if (HasKcp()) {
        if (plain) {
          uint8_t* bytes = nullptr;
          uint32_t plain_len = 0;
          plain->GetBuffer(&bytes);
          plain->GetDataLen(&plain_len);
          KcpInput(bytes, plain_len, sock);
        } else {
          KcpInput(view.pPayload, view.dwPayloadLen, sock);
        }
        break;
      }
      SessionEventPtr out = m_pGlobalConfig->MakeEvent();
      if (!out) {
        SESSION_LOG("Process udp data packet failed,alloca event failed,sessionid = %d,sock = %d.\n", m_wSessionID,
                    static_cast<int>(sock));
        break;
      }
      out->nEventType = SESSION_EVENT_DATA;
      out->wSessionID = m_wSessionID;
      out->dwSock = sock;
      out->bTcp = 0;
      GetUserData(&out->u64UserData1, &out->u64UserData2);
      if (plain) {
        AttachPayload(out.get(), std::move(plain));
      } else {
        // The event keeps the datagram itself; it goes back to the socket
        // layer when the event is freed (also when the push fails).
        out->pRawEvent = event;
        out->pData = const_cast<uint8_t*>(view.pPayload);
        out->nDataLen = view.dwPayloadLen;
        if (free_flag != nullptr) *free_flag = FALSE;
      }
      PushEvent(std::move(out));
      m_bDataReceived.store(true);
      break;
    }
    default:
      OnControlPacket(type);
      break;
  }
  if (m_bVersion < SESSION_VERSION) InnerHeartbeatAckProc();
  m_dwRecvPackets.fetch_add(1);
  m_dwRecvBytes.fetch_add(length);
}
