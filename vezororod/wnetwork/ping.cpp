/*
 * Measures round trips by carrying the send time inside each ICMP echo request and subtracting it
 * from the clock when the reply brings it back. Ping files the caller's notify under the address
 * and sends a burst; the reader thread takes datagrams off the socket, and ProcessPacket checks
 * them, updates the address's figures and tells the waiting callers. Both sides meet in m_Items
 * under m_Lock, while the descriptor, identifier and header flag are atomics set before the reader
 * starts. Stop wakes and stops the reader before it closes the descriptor and frees the buffer.
 */
#include "vezororod/wnetwork/ping.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

constexpr int kReadPollMs = 10;

uint32_t PingNowMs32() { return static_cast<uint32_t>(CWNetGlobalConfig::NowMs()); }

uint16_t ProcessIdentifier() { return static_cast<uint16_t>(getpid() & 0xFFFF); }

}  // namespace

void FillIcmpData(uint8_t* buffer, uint32_t length) {
  FillIcmpData(buffer, length, ProcessIdentifier());
}

// Bytes 8 to 11 are not written here: the sender puts its send time there, and has to do so before
// it computes the checksum.
void FillIcmpData(uint8_t* buffer, uint32_t length, uint16_t identifier) {
  if (!buffer || length < kIcmpMinReply) return;
  buffer[0] = 8;  // echo request
  buffer[1] = 0;
  buffer[2] = 0;
  buffer[3] = 0;
  // Copied without a byte swap; ParseEchoReply compares the same two raw bytes, so both ends agree
  // on any byte order.
  std::memcpy(buffer + 4, &identifier, 2);
  buffer[6] = 0;
  buffer[7] = 0;
  std::memset(buffer + kIcmpMinReply, 0x45, length - kIcmpMinReply);
}

// Adds 16-bit words in memory order and returns the result in that order too, so the caller stores
// it without swapping. A 44-byte request is 22 words, far from overflowing the 32-bit sum.
uint16_t checksum(const uint16_t* data, uint32_t length) {
  uint32_t sum = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  while (length > 1) {
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    sum += word;
    bytes += 2;
    length -= 2;
  }
  if (length == 1) {
    uint16_t last = 0;
    std::memcpy(&last, bytes, 1);
    sum += last;
  }
  // Folds the carries back in; the second step takes up the carry the first may produce. A sum of
  // 0x2FFFF becomes 0x10001, then 0x10002, whose low half 0x0002 is inverted to 0xFFFD.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

bool CPing::ParseEchoReply(const uint8_t* data, size_t length, bool withIpHeader,
                           uint16_t identifier, uint32_t* sendTime) {
  if (!data) return false;
  size_t offset = 0;
  if (withIpHeader) {
    if (length < 20 || (data[0] >> 4) != 4) return false;
    // The low four bits count 32-bit words: a first byte of 0x45 means 5 * 4 = 20 header bytes,
    // 0x46 means 24.
    const size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
    // A header shorter than the fixed part or longer than the datagram is
    // no header: reading past it would read past the datagram.
    if (header < 20 || header > length) return false;
    offset = header;
  }
  // The offset is at most the length here, so the unsigned subtraction cannot wrap. A 32-byte
  // datagram with a 20-byte header just passes with 12 left.
  if (length - offset < kIcmpMinReply) return false;
  const uint8_t* icmp = data + offset;
  if (icmp[0] != 0) return false;  // echo reply
  uint16_t reply_id;
  std::memcpy(&reply_id, icmp + 4, 2);
  if (reply_id != identifier) return false;
  if (sendTime) std::memcpy(sendTime, icmp + kIcmpSendTimeOffset, 4);
  return true;
}

CPing::CPing() { m_Items.max_load_factor(1.0f); }

CPing::~CPing() { Stop(); }

bool CPing::Start(SocketKind kind) {
  int fd = -1;
  int error = 0;
  bool raw = false;
  if (kind != SocketKind::kDatagram) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Saved at once, because later calls, logging included, may overwrite errno before it is
    // reported.
    error = errno;
    raw = fd >= 0;
  }
  if (fd < 0 && kind != SocketKind::kRaw) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    error = errno;
  }
  if (fd < 0) {
    NW_LOG("create ping socket failed, error = %d.\n", error);
    NW_LOG("start ping manager failed,error = %d.\n", error);
    Stop();
    return false;
  }
  uint16_t identifier = ProcessIdentifier();
  if (!raw) {
    // The system picks the identifier of a datagram ICMP socket (its
    // "port") and writes it into every request: replies carry that one.
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    socklen_t len = sizeof(local);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      error = errno;
      close(fd);
      NW_LOG("start ping manager failed,error = %d.\n", error);
      Stop();
      return false;
    }
    // Stays in network byte order, as it stands in the packets, so it can be compared with the raw
    // identifier bytes of a reply.
    identifier = local.sin_port;
  }
  return StartOn(fd, raw, identifier);
}

// Everything the reader uses is stored before the thread starts. If the start fails, Stop finds
// the descriptor in m_hSock and closes it, so the caller must not close it again.
bool CPing::StartOn(int fd, bool withIpHeader, uint16_t identifier) {
  if (fd < 0) return false;
  // 1000 ms splits into 1 s and 0 us. The limit matters because Ping sends while holding the table
  // lock: a send that blocked for good would hold up the reader and every other caller.
  timeval timeout{kPingSendTimeoutMs / 1000, (kPingSendTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  m_bWithIpHeader.store(withIpHeader);
  m_wIdentifier.store(identifier);
  m_pBuffer.reset(new uint8_t[kPingBufferSize]);
  m_nBufferSize = kPingBufferSize;
  m_hSock.store(fd);
  if (!StartThread()) {
    const int error = errno;
    NW_LOG("start ping thread failed.\n");
    NW_LOG("start ping manager failed,error = %d.\n", error);
    Stop();
    return false;
  }
  return true;
}

void CPing::Stop() {
  NW_LOG("Stoping ping.\n");
  const int fd = m_hSock.load();
  // The reader polls without a time limit, so the shutdown has to come before StopThread. The
  // close comes after it: a descriptor closed earlier could be reused by the process while the
  // reader still polls that number.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  StopThread();
  if (fd >= 0) {
    m_hSock.store(-1);
    close(fd);
  }
  m_pBuffer.reset();
  m_nBufferSize = 0;
  {
    // Waiting callers are dropped without an announcement.
    WBASELIB::WAutoLock hold(&m_Lock);
    m_Items.clear();
  }
  NW_LOG("Ping Stoped.\n");
}

int CPing::ThreadProcEx() {
  NW_LOG("Ping thread running.\n");
  while (!IsStopRequested()) {
    if (!ReadPacket()) break;
  }
  NW_LOG("Ping thread quit.\n");
  return 0;
}

// True tells ThreadProcEx to call again unless a stop was requested; false ends the reader thread.
bool CPing::ReadPacket() {
  const int fd = m_hSock.load();
  while (!IsStopRequested()) {
    pollfd p{fd, POLLIN, 0};
    // No time limit: Stop shuts the socket down first, which ends the wait
    // (the system wakes pollers of any datagram socket it shuts down).
    const int ready = poll(&p, 1, -1);
    if (ready <= 0) continue;
    sockaddr_in from;
    std::memset(&from, 0, sizeof(from));
    socklen_t from_len = sizeof(from);
    // Readiness can be gone by the time of the read, for instance when a datagram is dropped;
    // without MSG_DONTWAIT the reader would then block here and not look at the stop request.
    const ssize_t n = recvfrom(fd, m_pBuffer.get(), m_nBufferSize, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINTR) {
        return true;
      }
      // Only a socket that is gone ends the reader. Anything else (an ICMP
      // error reported on a datagram ICMP socket, a passing shortage)
      // concerns one datagram; stopping here would leave every later reply
      // unread while requests still go out.
      if (error == EBADF || error == ENOTSOCK || error == EINVAL) {
        NW_LOG("Ping recv failed,error = %d.\n", error);
        return false;
      }
      const uint32_t now = PingNowMs32();
      // Limits this line to one a minute; the unsigned difference stays right when the 32-bit
      // millisecond clock wraps.
      if (now - m_nLastErrorLog.load() >= 60000) {
        m_nLastErrorLog.store(now);
        NW_LOG("Ping recv failed,error = %d.\n", error);
      }
      // A short pause keeps a failure that repeats from spinning the loop.
      poll(nullptr, 0, kReadPollMs);
      continue;
    }
    if (n == 0) {
      // Nothing more will come on a shut-down socket.
      poll(nullptr, 0, kReadPollMs);
      continue;
    }
    ProcessPacket(m_pBuffer.get(), static_cast<uint32_t>(n), from.sin_addr.s_addr);
    // Counts whatever ProcessPacket answered, so datagrams that were no matching reply are
    // included.
    m_nReceived.fetch_add(1);
  }
  return true;
}

bool CPing::ProcessPacket(const uint8_t* data, uint32_t length, uint32_t source) {
  uint32_t send_time = 0;
  if (!ParseEchoReply(data, length, m_bWithIpHeader.load(), m_wIdentifier.load(), &send_time)) {
    return false;
  }
  const uint32_t now = PingNowMs32();
  // A send time after now was never ours.
  if (static_cast<int32_t>(now - send_time) < 0) return false;
  // The difference also holds across the clock's wrap: sent at 0xFFFFFFFB and received at 5 gives
  // 10 ms. Sent at 1005 and read at 1000 gives -5 as a signed number and was rejected above.
  const uint32_t rtt = now - send_time;
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Items.find(source);
  if (it == m_Items.end()) return true;
  PingItem& item = it->second;
  ++item.dwReplyCount;
  item.dwRttSum += rtt;
  // The first reply of a burst replaces the old figures, later ones refine them: 10, 20 and 15 ms
  // end as minimum 10, maximum 20 and average 45 / 3 = 15.
  if (item.dwReplyCount < 2) {
    item.dwMinRtt = item.dwMaxRtt = item.dwAvgRtt = rtt;
  } else {
    if (rtt < item.dwMinRtt) item.dwMinRtt = rtt;
    if (rtt > item.dwMaxRtt) item.dwMaxRtt = rtt;
    item.dwAvgRtt = item.dwRttSum / item.dwReplyCount;
  }
  // Both fields must be set before the callers are told. A callback that pings the same host again
  // then gets the stored result, instead of adding to the waiting list while the loop below walks
  // it.
  item.dwLastReplyTime = now;
  item.bAnswered = true;
  for (const WBASE_NOTIFY& notify : item.waiting) WNET_Notify(source, WNET_EVENT_PING_RESULT, &notify);
  item.waiting.clear();
  return true;
}

uint32_t CPing::Ping(uint32_t ip, const WBASE_NOTIFY* notify) {
  if (!notify) return WNET_INVALID_ARG;
  if (m_hSock.load() < 0) return WNET_NOT_INITIALIZED;
  const uint32_t now = PingNowMs32();
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Items.find(ip);
  if (it != m_Items.end()) {
    PingItem& item = it->second;
    // A result 14,999 ms old is announced from the table, one 15,000 ms old starts a new burst.
    // Without an earlier reply the request is sent whatever the times say.
    if (item.bAnswered && now - item.dwLastReplyTime < kPingCacheMs) {
      WNET_Notify(ip, WNET_EVENT_PING_RESULT, notify);
      return WNET_OK;
    }
    // The old values stand until the new burst's first reply.
    item.dwReplyCount = 0;
    item.dwRttSum = 0;
    item.waiting.push_back(*notify);
  } else {
    PingItem item;
    item.dwIP = ip;
    item.waiting.push_back(*notify);
    m_Items.emplace(ip, std::move(item));
  }
  // Sent after the caller is filed and with the lock still held, so even an immediate reply finds
  // the caller in the list.
  Ping(ip);
  return WNET_OK;
}

void CPing::Ping(uint32_t ip) {
  const int fd = m_hSock.load();
  if (fd < 0) return;
  uint8_t request[kPingRequestSize];
  FillIcmpData(request, sizeof(request), m_wIdentifier.load());
  sockaddr_in to;
  std::memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  for (uint16_t seq = 0; seq < kPingRequestsPerBurst; ++seq) {
    // The checksum is computed over a zero checksum field; the value left by the previous request
    // would spoil the sum.
    request[2] = 0;
    request[3] = 0;
    // Read anew for each request, so time spent sending the earlier ones does not count towards
    // this round trip.
    const uint32_t now = PingNowMs32();
    std::memcpy(request + kIcmpSendTimeOffset, &now, 4);
    std::memcpy(request + 6, &seq, 2);
    const uint16_t sum = checksum(reinterpret_cast<const uint16_t*>(request), sizeof(request));
    std::memcpy(request + 2, &sum, 2);
    m_nSent.fetch_add(1);
    ssize_t sent;
    do {
      sent = sendto(fd, request, sizeof(request), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                    sizeof(to));
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) NW_LOG("Ping sendto failed,DestIP = %u.\n", ip);
  }
}

// For an address that was pinged but has not yet replied, the three values are the initial 15,000
// ms and the result is still WNET_OK.
uint32_t CPing::GetPingResult(uint32_t ip, uint32_t* pMin, uint32_t* pMax, uint32_t* pAvg) {
  if (m_hSock.load() < 0) return WNET_NOT_INITIALIZED;
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Items.find(ip);
  if (it == m_Items.end()) return WNET_FAILED;
  if (pMin) *pMin = it->second.dwMinRtt;
  if (pMax) *pMax = it->second.dwMaxRtt;
  if (pAvg) *pAvg = it->second.dwAvgRtt;
  return WNET_OK;
}

// Takes out one entry per call, so a caller that queued the same record twice must remove it
// twice. The host's item and its figures stay in the table.
uint32_t CPing::RemovePing(uint32_t ip, const WBASE_NOTIFY* notify) {
  if (!notify) return WNET_INVALID_ARG;
  if (m_hSock.load() < 0) return WNET_NOT_INITIALIZED;
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Items.find(ip);
  if (it == m_Items.end()) return WNET_OK;
  std::list<WBASE_NOTIFY>& waiting = it->second.waiting;
  for (auto entry = waiting.begin(); entry != waiting.end(); ++entry) {
    if (std::memcmp(&*entry, notify, sizeof(WBASE_NOTIFY)) == 0) {
      waiting.erase(entry);
      break;
    }
  }
  return WNET_OK;
}

uint32_t CPing::GetWaitingCount(uint32_t ip) {
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Items.find(ip);
  return it == m_Items.end() ? 0 : static_cast<uint32_t>(it->second.waiting.size());
}

}  // namespace WNET_NETWORK
