// The pacer shared by every paced UDP socket of a UDP manager: it decides,
// datagram by datagram, whether sending now keeps the combined traffic at
// the configured bit rate.
//
// Two rules must both allow a datagram. The window rule looks at short
// windows of 2000 us: a datagram is granted while the bytes granted so far in
// the window do not exceed what the rate allows for the time elapsed, so a
// window grants at most its allowance plus one datagram, and the window's
// count is forgotten when the window ends. Because of the "plus one", the
// window rule alone sends a datagram per window whatever the rate (1200-byte
// datagrams at 1 Mbit/s would leave at almost 5 Mbit/s). A window ends at
// the first request past its length; the next one starts when what the old
// one granted would have taken at the rate (at most one window back, at the
// latest now), so time that no send pass reached is not lost. The budget
// rule
// therefore keeps a running byte credit that grows at the rate, holds at most
// one window's allowance plus one datagram, and must not be negative when a
// datagram is granted. Over any longer stretch the paced traffic thus stays
// at the rate.
//
// The UDP manager owns the pacer; its paced send threads call getPacket and
// addSendPacket inside a socket's send lock, the owner's thread calls
// setBitrate. Every operation takes the pacer's lock, the innermost lock of
// the paced path (paced send thread, then socket send lock, then this).
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"
#include "baselib/wlock.h"

namespace WNET_NETWORK {

// Window length before and after the first setBitrate (microseconds).
constexpr uint64_t kPacedInitialWindowUs = 5000;
constexpr uint64_t kPacedWindowUs = 2000;
// The largest datagram a socket sends, relay header included: the budget
// always has room for one.
constexpr uint32_t kPacedMaxDatagram = 1440;

class PacedSender {
 public:
  // Microseconds on a clock that never goes back; tests pass their own.
  using NowUsFn = uint64_t (*)();

  // Pacing off, rate 0xFFFFFFFF, window 5000 us, window start 0. A null
  // clock reads the monotonic clock.
  explicit PacedSender(NowUsFn clock = nullptr);
  virtual ~PacedSender();
  PacedSender(const PacedSender&) = delete;
  PacedSender& operator=(const PacedSender&) = delete;

  // Switches pacing and sets the rate (bits per second) and a window of
  // 2000 us; the current window goes on. Prints and logs the settings,
  // also when nothing changed.
  void setBitrate(BOOL bPacedCtr, uint32_t bitrate);
  // TRUE when a datagram of `length` bytes may go now; it then counts as
  // granted. With pacing off everything is granted and nothing counted.
  BOOL getPacket(uint32_t length);
  // Gives back the grant of a datagram that was not sent after all.
  void addSendPacket(uint32_t length);

  // The state, for diagnostics and tests.
  bool IsPaced();
  uint64_t GetBitrate();
  uint64_t GetCheckInterval();
  uint64_t GetGrantedBytes();
  uint64_t GetWindowStart();

 private:
  uint64_t Now() const;
  // Adds the credit earned since it was last brought up to date (lock
  // held). Credit is kept in bytes times 8,000,000 so that no fraction of a
  // byte is lost between calls.
  void RefillLocked(uint64_t now);
  __int128 DepthLocked() const;

  const NowUsFn m_pClock;
  uint64_t m_dwCheckInterval = kPacedInitialWindowUs;
  uint64_t m_u64WindowStart = 0;
  uint64_t m_u64GrantedBytes = 0;
  uint64_t m_dwBitrate = 0xFFFFFFFFull;
  bool bPacedCtr = false;
  // The budget rule: credit (scaled), when it was last brought up to date,
  // and whether it has been started (the first paced request fills it).
  __int128 m_Credit = 0;
  uint64_t m_u64CreditTime = 0;
  bool m_bCreditStarted = false;
  WBASELIB::WLock m_Lock;
};

}  // namespace WNET_NETWORK
