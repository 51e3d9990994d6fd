#include "vezororod/wnetwork/paced_sender.h"

#include <cstdio>

#include "baselib/wbase_time.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

// Bits per second times microseconds, divided by this, gives bytes.
constexpr uint64_t kBitUsPerByte = 8000000;

}  // namespace

PacedSender::PacedSender(NowUsFn clock) : m_pClock(clock) {}

PacedSender::~PacedSender() = default;

uint64_t PacedSender::Now() const { return m_pClock ? m_pClock() : WBASELIB::timeGetTimeUs(); }

__int128 PacedSender::DepthLocked() const {
  // One window's allowance plus one datagram: never less than the window
  // rule itself grants in a window.
  return static_cast<__int128>(m_dwBitrate) * m_dwCheckInterval +
         static_cast<__int128>(kPacedMaxDatagram) * kBitUsPerByte;
}

void PacedSender::RefillLocked(uint64_t now) {
  const __int128 depth = DepthLocked();
  if (!m_bCreditStarted) {
    m_bCreditStarted = true;
    m_Credit = depth;
    m_u64CreditTime = now;
    return;
  }
  if (now > m_u64CreditTime) {
    m_Credit += static_cast<__int128>(now - m_u64CreditTime) * m_dwBitrate;
    m_u64CreditTime = now;
  }
  if (m_Credit > depth) m_Credit = depth;
}

void PacedSender::setBitrate(BOOL paced, uint32_t bitrate) {
  uint64_t interval;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_dwCheckInterval = kPacedWindowUs;
    m_dwBitrate = bitrate;
    bPacedCtr = paced != FALSE;
    if (m_Credit > DepthLocked()) m_Credit = DepthLocked();
    interval = m_dwCheckInterval;
  }
#ifndef NDEBUG
  // On the console too in debug builds only: a release program's standard
  // output is its own (the line is in the socket layer's log either way).
  std::printf("setBitrate bPacedCtr = %d,m_dwBitrate = %llu,m_dwCheckInterval = %llu\n",
              paced != FALSE ? 1 : 0, static_cast<unsigned long long>(bitrate),
              static_cast<unsigned long long>(interval));
  std::fflush(stdout);
#endif
  NW_LOG("setBitrate bPacedCtr = %d,m_dwBitrate = %llu,m_dwCheckInterval = %llu\n",
         paced != FALSE ? 1 : 0, static_cast<unsigned long long>(bitrate),
         static_cast<unsigned long long>(interval));
}

BOOL PacedSender::getPacket(uint32_t length) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!bPacedCtr) return TRUE;
  const uint64_t now = Now();
  // An unsigned difference: a window start ahead of the clock (a test clock
  // set back) reads as a very old window, which is granted and restarted.
  const uint64_t elapsed = now - m_u64WindowStart;
  const unsigned __int128 allowance =
      static_cast<unsigned __int128>(elapsed) * m_dwBitrate / kBitUsPerByte;
  bool grant = allowance >= m_u64GrantedBytes;
  // A rate of 0 has no budget to keep; the window rule alone then lets one
  // datagram per window through.
  if (m_dwBitrate != 0) {
    RefillLocked(now);
    if (m_Credit < 0) grant = false;
  }
  if (grant) {
    m_u64GrantedBytes += length;
    if (m_dwBitrate != 0) m_Credit -= static_cast<__int128>(length) * kBitUsPerByte;
  }
  // The reset follows the decision: the datagram that finds the window over
  // is still judged against it. The next window starts when the bytes the
  // old one granted would have taken at the rate: a window whose tail no
  // request reached (send passes rarely fall on its end) hands that time on
  // instead of losing it, which would cost up to a pass of allowance per
  // window (15% at 100 Mbit/s with 300 us passes). The start is never more
  // than one window back and never later than now.
  if (elapsed >= m_dwCheckInterval) {
    uint64_t start = now;
    if (m_dwBitrate != 0) {
      const unsigned __int128 cost =
          static_cast<unsigned __int128>(m_u64GrantedBytes) * kBitUsPerByte / m_dwBitrate;
      const uint64_t earliest = now > m_dwCheckInterval ? now - m_dwCheckInterval : 0;
      const unsigned __int128 paid = m_u64WindowStart + cost;
      start = paid < earliest ? earliest : (paid > now ? now : static_cast<uint64_t>(paid));
    }
    m_u64GrantedBytes = 0;
    m_u64WindowStart = start;
  }
  return grant ? TRUE : FALSE;
}

void PacedSender::addSendPacket(uint32_t length) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (length < m_u64GrantedBytes) m_u64GrantedBytes -= length;
  if (bPacedCtr && m_bCreditStarted && m_dwBitrate != 0) {
    m_Credit += static_cast<__int128>(length) * kBitUsPerByte;
    if (m_Credit > DepthLocked()) m_Credit = DepthLocked();
  }
}

bool PacedSender::IsPaced() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return bPacedCtr;
}

uint64_t PacedSender::GetBitrate() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_dwBitrate;
}

uint64_t PacedSender::GetCheckInterval() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_dwCheckInterval;
}

uint64_t PacedSender::GetGrantedBytes() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_u64GrantedBytes;
}

uint64_t PacedSender::GetWindowStart() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_u64WindowStart;
}

}  // namespace WNET_NETWORK
