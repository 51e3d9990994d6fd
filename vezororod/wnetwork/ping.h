// The ping service: round trips to IPv4 hosts measured with ICMP echo
// requests.
//
// A caller asks for a host with a WBASE_NOTIFY; the service sends a burst
// of three echo requests, its reader thread files every matching echo reply
// under the replying host, keeps the minimum, maximum and average round
// trip of the current burst, and tells every waiting caller
// (WNET_EVENT_PING_RESULT with the host's address in the socket-id place)
// when the first reply arrives. A result younger than 15 s is announced at
// once without pinging again. There is no reply time-out: a caller that is
// not told decides itself when to give up (and takes its record back with
// RemovePing).
//
// The service opens a raw ICMP socket where the process may, otherwise an
// unprivileged datagram ICMP socket (where the system rewrites the echo
// identifier and delivers replies without their IPv4 header); without
// either it answers 17.
//
// Threads: Ping, GetPingResult and RemovePing from any thread; the reader
// thread reads and announces. One recursive lock guards the table;
// requests are sent and callers told while it is held, so a notify
// callback may call GetPingResult or Ping but must only hand the notice on
// otherwise. Start and Stop only from the thread that starts and stops the
// library.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"

namespace WNET_NETWORK {

// Round trip reported before the first reply (ms).
constexpr uint32_t kPingNoReplyRtt = 15000;
// A result younger than this is served from the table (ms).
constexpr uint32_t kPingCacheMs = 15000;
constexpr uint32_t kPingRequestSize = 44;
constexpr uint32_t kPingRequestsPerBurst = 3;
constexpr uint32_t kPingBufferSize = 8192;
constexpr uint32_t kPingSendTimeoutMs = 1000;
// Offset of the send time in an echo message, and the least an echo reply
// must hold to carry it.
constexpr uint32_t kIcmpSendTimeOffset = 8;
constexpr uint32_t kIcmpMinReply = 12;

struct PingItem {
  uint32_t dwIP = 0;  // network byte order
  uint32_t dwMinRtt = kPingNoReplyRtt;
  uint32_t dwMaxRtt = kPingNoReplyRtt;
  uint32_t dwAvgRtt = kPingNoReplyRtt;
  uint32_t dwRttSum = 0;
  uint32_t dwReplyCount = 0;
  uint32_t dwLastReplyTime = 0;  // ms, monotonic
  bool bAnswered = false;        // a reply was ever counted
  std::list<WBASE_NOTIFY> waiting;
};

// Writes an echo request: type 8, code 0, checksum 0, the identifier (the
// low 16 bits of the process id unless given), sequence 0, and 0x45 in
// every byte from 12 on. Buffers shorter than 12 bytes are left alone.
void FillIcmpData(uint8_t* buffer, uint32_t length);
void FillIcmpData(uint8_t* buffer, uint32_t length, uint16_t identifier);
// The Internet checksum (RFC 1071) of `length` bytes, ready to be stored as
// a 16-bit word.
uint16_t checksum(const uint16_t* data, uint32_t length);

class CPing : public WBASELIB::WThread {
 public:
  enum class SocketKind { kAny, kRaw, kDatagram };

  CPing();
  // Stops first.
  ~CPing() override;

  // Opens the socket (a raw one where permitted, else a datagram one; or
  // only the kind asked for) and starts the reader; false, and nothing
  // runs, when either fails.
  bool Start(SocketKind kind = SocketKind::kAny);
  // Runs the service over a socket the caller opened: replies arrive with
  // or without an IPv4 header in front and carry `identifier`. The service
  // owns the descriptor from now on. For tests, which feed it crafted
  // replies.
  bool StartOn(int fd, bool withIpHeader, uint16_t identifier);
  void Stop();

  // 0; 5 null notify; 17 no socket.
  uint32_t Ping(uint32_t ip, const WBASE_NOTIFY* notify);
  // Sends one burst of three requests (lock held by the caller or not).
  void Ping(uint32_t ip);
  // 0 with the values written to the non-null outputs; 1 for an address
  // never pinged; 17 no socket.
  uint32_t GetPingResult(uint32_t ip, uint32_t* pMin, uint32_t* pMax, uint32_t* pAvg);
  // Drops the first waiting entry equal to `notify` byte for byte; 0 (also
  // when none matched); 5 null notify; 17 no socket.
  uint32_t RemovePing(uint32_t ip, const WBASE_NOTIFY* notify);

  // Waits up to 10 ms at a time and handles what arrives until asked to
  // stop; false only when the socket is unusable.
  bool ReadPacket();
  // Files one received datagram; true when it was a matching echo reply.
  bool ProcessPacket(const uint8_t* data, uint32_t length, uint32_t source);
  int ThreadProcEx() override;

  // Whether `data` is an echo reply with identifier `identifier` that
  // holds a send time (written to *sendTime). With `withIpHeader` the
  // datagram starts with an IPv4 header whose length must be valid.
  static bool ParseEchoReply(const uint8_t* data, size_t length, bool withIpHeader,
                             uint16_t identifier, uint32_t* sendTime);

  // Diagnostics.
  bool IsOpen() const { return m_hSock.load() >= 0; }
  bool IsRawSocket() const { return m_bWithIpHeader.load(); }
  uint16_t GetIdentifier() const { return m_wIdentifier.load(); }
  // Requests handed to the system (or tried) since the object was made.
  uint32_t GetSentCount() const { return m_nSent.load(); }
  // Datagrams the reader has read and handled.
  uint32_t GetReceivedCount() const { return m_nReceived.load(); }
  uint32_t GetWaitingCount(uint32_t ip);

 private:
  bool StartReader();

  std::atomic<int> m_hSock{-1};
  std::atomic<bool> m_bWithIpHeader{true};
  std::atomic<uint16_t> m_wIdentifier{0};
  std::unique_ptr<uint8_t[]> m_pBuffer;  // the reader thread's
  uint32_t m_nBufferSize = 0;
  WBASELIB::WLock m_Lock;
  std::unordered_map<uint32_t, PingItem> m_Items GUARDED_BY(m_Lock);
  std::atomic<uint32_t> m_nSent{0};
  std::atomic<uint32_t> m_nReceived{0};
  std::atomic<uint32_t> m_nLastErrorLog{0};
};

}  // namespace WNET_NETWORK
