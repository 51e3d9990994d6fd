#include "vezororod/sessionmanager/kcp/kcp_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kWndDefault = 32;
constexpr uint32_t kIntervalDefault = 100;
constexpr int32_t kRtoDefault = 200;
constexpr int32_t kRtoMinNormal = 100;
constexpr int32_t kRtoMinQuick = 30;
constexpr uint32_t kThreshInit = 2;
constexpr uint32_t kThreshMin = 2;
constexpr uint32_t kDeadLink = 20;
constexpr uint32_t kProbeInit = 7000;
constexpr uint32_t kProbeLimit = 120000;
constexpr uint32_t kAckBlockInit = 8;
// The largest window a 16-bit `wnd` field can carry.
constexpr uint32_t kWndFieldMax = 0xFFFF;
// ikcp_update and ikcp_check restart their schedule after a clock jump of
// this much either way.
constexpr int32_t kClockJump = 10000;

// Later minus earlier on the 32-bit wheel: positive when `a` lies after `b`.
inline int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// ---- lists --------------------------------------------------------------

inline void ListInit(IKCPLINK* head) { head->prev = head->next = head; }
inline bool ListEmpty(const IKCPLINK* head) { return head->next == head; }

inline void ListInsertAfter(IKCPLINK* node, IKCPLINK* pos) {
  node->prev = pos;
  node->next = pos->next;
  pos->next->prev = node;
  pos->next = node;
}

// Appends at the end of the list `head`.
inline void ListAppend(IKCPLINK* node, IKCPLINK* head) { ListInsertAfter(node, head->prev); }

inline void ListRemove(IKCPLINK* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->prev = node->next = node;
}

inline IKCPSEG* Seg(IKCPLINK* link) { return static_cast<IKCPSEG*>(link); }
inline const IKCPSEG* Seg(const IKCPLINK* link) { return static_cast<const IKCPSEG*>(link); }

// ---- segments -----------------------------------------------------------

// A segment and its `len` data bytes in one block, head zeroed; null when
// memory runs out.
IKCPSEG* SegNew(uint32_t len) {
  void* block = ::operator new(sizeof(IKCPSEG) + len, std::nothrow);
  if (block == nullptr) return nullptr;
  IKCPSEG* seg = new (block) IKCPSEG{};
  seg->prev = seg->next = seg;
  seg->len = len;
  return seg;
}

inline void SegDelete(IKCPSEG* seg) { ::operator delete(seg); }

void ListFree(IKCPLINK* head) {
  while (!ListEmpty(head)) {
    IKCPSEG* seg = Seg(head->next);
    ListRemove(seg);
    SegDelete(seg);
  }
}

// ---- wire ---------------------------------------------------------------

inline uint8_t* PutU8(uint8_t* p, uint32_t v) {
  *p = static_cast<uint8_t>(v);
  return p + 1;
}
inline uint8_t* PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}
inline uint8_t* PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
  return p + 4;
}
inline uint32_t GetU16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint8_t* EncodeHead(uint8_t* p, const IKCPSEG& seg) {
  p = PutU32(p, seg.conv);
  p = PutU8(p, seg.cmd);
  p = PutU8(p, seg.frg);
  p = PutU16(p, seg.wnd);
  p = PutU32(p, seg.ts);
  p = PutU32(p, seg.sn);
  p = PutU32(p, seg.una);
  return PutU32(p, seg.len);
}

// ---- receive window -------------------------------------------------------

// Room the receive queue has beyond `rcv_wnd` for the rest of the message at
// its head. A message may have more fragments than the receive window holds
// (up to 255 against a window of 32 or 128); if the queue stopped at the
// window, that message could never complete, nothing behind it could be
// delivered, and the zero window would stop the peer for good. So while the
// queue holds only the start of such a message it may take the rest of it:
// at most 256 segments, whatever the peer writes into `frg`.
uint32_t OversizeRoom(const IKCPCB* kcp) {
  if (ListEmpty(&kcp->rcv_queue)) return 0;
  const uint32_t need = Seg(kcp->rcv_queue.next)->frg + 1;
  return need > kcp->nrcv_que ? need - kcp->nrcv_que : 0;
}

inline bool QueueHasRoom(const IKCPCB* kcp) { return kcp->nrcv_que < kcp->rcv_wnd || OversizeRoom(kcp) > 0; }

// The free receive window we advertise: what the queue can still take, and
// while it holds the start of an oversized message, enough for the rest of
// that message. Capped at what the 16-bit field carries, so a window set
// above 65535 is not sent as a small (or zero) number.
uint32_t FreeWindow(const IKCPCB* kcp) {
  uint32_t free = 0;
  if (kcp->nrcv_que < kcp->rcv_wnd) {
    free = kcp->rcv_wnd - kcp->nrcv_que;
  } else {
    free = std::min(kcp->rcv_wnd, OversizeRoom(kcp));
  }
  return std::min(free, kWndFieldMax);
}

// Moves the in-order run at the front of rcv_buf to rcv_queue while the
// queue has room.
void MoveReady(IKCPCB* kcp) {
  while (!ListEmpty(&kcp->rcv_buf)) {
    IKCPSEG* seg = Seg(kcp->rcv_buf.next);
    if (seg->sn != kcp->rcv_nxt || !QueueHasRoom(kcp)) break;
    ListRemove(seg);
    --kcp->nrcv_buf;
    ListAppend(seg, &kcp->rcv_queue);
    ++kcp->nrcv_que;
    ++kcp->rcv_nxt;
  }
}

// Files a received data segment (ownership passes in).
void ParseData(IKCPCB* kcp, IKCPSEG* newseg) {
  const uint32_t sn = newseg->sn;
  if (Diff(sn, kcp->rcv_nxt + kcp->rcv_wnd) >= 0 || Diff(sn, kcp->rcv_nxt) < 0) {
    SegDelete(newseg);
    return;
  }
  // Usually the newest: search from the end.
  IKCPLINK* pos = kcp->rcv_buf.prev;
  for (; pos != &kcp->rcv_buf; pos = pos->prev) {
    const IKCPSEG* seg = Seg(pos);
    if (seg->sn == sn) {
      SegDelete(newseg);
      return;
    }
    if (Diff(sn, seg->sn) > 0) break;
  }
  ListInsertAfter(newseg, pos);
  ++kcp->nrcv_buf;
  MoveReady(kcp);
}

// ---- send side ------------------------------------------------------------

void DropSent(IKCPCB* kcp, IKCPSEG* seg) {
  ListRemove(seg);
  kcp->nsnd_bytes -= seg->len;
  --kcp->nsnd_buf;
  SegDelete(seg);
}

void ShrinkBuf(IKCPCB* kcp) {
  kcp->snd_una = ListEmpty(&kcp->snd_buf) ? kcp->snd_nxt : Seg(kcp->snd_buf.next)->sn;
}

// Everything below `una` has arrived at the peer.
void ParseUna(IKCPCB* kcp, uint32_t una) {
  while (!ListEmpty(&kcp->snd_buf)) {
    IKCPSEG* seg = Seg(kcp->snd_buf.next);
    if (Diff(una, seg->sn) <= 0) break;
    DropSent(kcp, seg);
  }
}

void ParseAck(IKCPCB* kcp, uint32_t sn) {
  if (Diff(sn, kcp->snd_una) < 0 || Diff(sn, kcp->snd_nxt) >= 0) return;
  for (IKCPLINK* p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
    IKCPSEG* seg = Seg(p);
    if (seg->sn == sn) {
      DropSent(kcp, seg);
      return;
    }
    if (Diff(sn, seg->sn) < 0) return;
  }
}

// Segments older than the newest acknowledged one were skipped once more.
void ParseFastack(IKCPCB* kcp, uint32_t sn) {
  if (Diff(sn, kcp->snd_una) < 0 || Diff(sn, kcp->snd_nxt) >= 0) return;
  for (IKCPLINK* p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
    IKCPSEG* seg = Seg(p);
    if (Diff(sn, seg->sn) < 0) break;
    if (sn != seg->sn) ++seg->fastack;
  }
}

void UpdateRtt(IKCPCB* kcp, int32_t rtt) {
  // The sample comes from a `ts` the peer echoes. A forged one could claim
  // a round trip of up to 2^31 ms and overflow the smoothing below; no
  // sample above the time-out ceiling can change the outcome anyway.
  rtt = std::min<int32_t>(rtt, static_cast<int32_t>(IKCP_RTO_MAX));
  if (kcp->rx_srtt == 0) {
    kcp->rx_srtt = rtt;
    kcp->rx_rttval = rtt / 2;
  } else {
    const int32_t delta = rtt > kcp->rx_srtt ? rtt - kcp->rx_srtt : kcp->rx_srtt - rtt;
    kcp->rx_rttval = (3 * kcp->rx_rttval + delta) / 4;
    kcp->rx_srtt = (7 * kcp->rx_srtt + rtt) / 8;
    if (kcp->rx_srtt < 1) kcp->rx_srtt = 1;
  }
  const int64_t spread = std::max<int64_t>(kcp->interval, int64_t{4} * kcp->rx_rttval);
  const int64_t rto = kcp->rx_srtt + spread;
  kcp->rx_rto = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(kcp->rx_minrto, rto), IKCP_RTO_MAX));
}

// Remembers one acknowledgement to send. False when it cannot be kept (the
// list is at its limit or memory ran out); the peer will resend.
bool AckPush(IKCPCB* kcp, uint32_t sn, uint32_t ts) {
  if (kcp->ackcount >= IKCP_ACK_LIMIT) return false;
  const uint32_t needed = kcp->ackcount + 1;
  if (needed > kcp->ackblock) {
    uint32_t block = kAckBlockInit;
    while (block < needed) block <<= 1;
    uint32_t* list = new (std::nothrow) uint32_t[size_t{block} * 2];
    if (list == nullptr) return false;
    if (kcp->acklist != nullptr) {
      std::memcpy(list, kcp->acklist, size_t{kcp->ackcount} * 2 * sizeof(uint32_t));
      delete[] kcp->acklist;
    }
    kcp->acklist = list;
    kcp->ackblock = block;
  }
  kcp->acklist[kcp->ackcount * 2] = sn;
  kcp->acklist[kcp->ackcount * 2 + 1] = ts;
  ++kcp->ackcount;
  return true;
}

// Window credit in bytes, saturated: a large mtu times a peer's window of up
// to 65535 segments does not fit 32 bits.
inline uint32_t Credit(uint64_t segments, uint32_t mss) {
  return static_cast<uint32_t>(std::min<uint64_t>(segments * mss, 0xFFFFFFFFu));
}

void Output(IKCPCB* kcp, const uint8_t* data, size_t len) {
  if (len == 0 || kcp->output == nullptr) return;
  ikcp_log(kcp, IKCP_LOG_OUTPUT, "output: %zu bytes\n", len);
  kcp->output(data, static_cast<int>(len), kcp, kcp->user);
}

}  // namespace

IKCPCB* ikcp_create(uint32_t conv, void* user) {
  IKCPCB* kcp = new (std::nothrow) IKCPCB{};
  if (kcp == nullptr) return nullptr;
  kcp->buffer_size = (IKCP_MTU_DEF + IKCP_OVERHEAD) * 3;
  kcp->buffer = new (std::nothrow) uint8_t[kcp->buffer_size];
  if (kcp->buffer == nullptr) {
    delete kcp;
    return nullptr;
  }
  kcp->conv = conv;
  kcp->user = user;
  kcp->mtu = IKCP_MTU_DEF;
  kcp->mss = IKCP_MTU_DEF - IKCP_OVERHEAD;
  kcp->ssthresh = kThreshInit;
  kcp->rx_rto = kRtoDefault;
  kcp->rx_minrto = kRtoMinNormal;
  kcp->snd_wnd = kWndDefault;
  kcp->rcv_wnd = kWndDefault;
  kcp->rmt_wnd = kWndDefault;
  kcp->interval = kIntervalDefault;
  kcp->ts_flush = kIntervalDefault;
  kcp->dead_link = kDeadLink;
  ListInit(&kcp->snd_queue);
  ListInit(&kcp->rcv_queue);
  ListInit(&kcp->snd_buf);
  ListInit(&kcp->rcv_buf);
  return kcp;
}

void ikcp_release(IKCPCB* kcp) {
  if (kcp == nullptr) return;
  ListFree(&kcp->snd_queue);
  ListFree(&kcp->rcv_queue);
  ListFree(&kcp->snd_buf);
  ListFree(&kcp->rcv_buf);
  delete[] kcp->acklist;
  delete[] kcp->buffer;
  delete kcp;
}

void ikcp_setoutput(IKCPCB* kcp, IKCPOutput output) {
  if (kcp != nullptr) kcp->output = output;
}

int ikcp_send(IKCPCB* kcp, const uint8_t* buffer, int len) {
  if (kcp == nullptr || len < 0) return -1;
  if (kcp->nsnd_que >= IKCP_SND_QUEUE_MAX) {
    ikcp_log(kcp, IKCP_LOG_SEND, "send data: nsnd_que=%lu,snd_wnd=%lu,kcp = %p\n",
             static_cast<unsigned long>(kcp->nsnd_que), static_cast<unsigned long>(kcp->snd_wnd),
             static_cast<void*>(kcp));
    return -1;
  }
  const uint32_t mss = kcp->mss;
  uint32_t left = static_cast<uint32_t>(len);

  // Stream mode tops up the last waiting segment first.
  IKCPSEG* old = nullptr;
  uint32_t extend = 0;
  if (kcp->stream != 0 && !ListEmpty(&kcp->snd_queue)) {
    IKCPSEG* last = Seg(kcp->snd_queue.prev);
    if (last->len < mss) {
      old = last;
      extend = std::min(left, mss - last->len);
      left -= extend;
    }
  }

  uint32_t count = 0;
  if (old == nullptr || left > 0) count = left <= mss ? 1 : (left + mss - 1) / mss;
  if (count > IKCP_FRAGMENTS_MAX) return -2;

  // Build everything before touching the queue, so that a refusal (memory)
  // leaves it as it was.
  IKCPSEG* merged = nullptr;
  if (old != nullptr) {
    merged = SegNew(old->len + extend);
    if (merged == nullptr) return -2;
    std::memcpy(merged->data(), old->data(), old->len);
    // Zero bytes, not whatever the heap held, when there is nothing to copy.
    if (buffer != nullptr) {
      std::memcpy(merged->data() + old->len, buffer, extend);
      buffer += extend;
    } else {
      std::memset(merged->data() + old->len, 0, extend);
    }
  }
  IKCPLINK fresh;
  ListInit(&fresh);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = std::min(left, mss);
    IKCPSEG* seg = SegNew(size);
    if (seg == nullptr) {
      ListFree(&fresh);
      if (merged != nullptr) SegDelete(merged);
      return -2;
    }
    if (buffer != nullptr) {
      if (size != 0) std::memcpy(seg->data(), buffer, size);
      buffer += size;
    } else if (size != 0) {
      std::memset(seg->data(), 0, size);
    }
    seg->frg = kcp->stream == 0 ? count - i - 1 : 0;
    ListAppend(seg, &fresh);
    left -= size;
  }

  if (merged != nullptr) {
    ListInsertAfter(merged, old);
    ListRemove(old);
    SegDelete(old);
    kcp->nsnd_bytes += extend;
  }
  while (!ListEmpty(&fresh)) {
    IKCPSEG* seg = Seg(fresh.next);
    ListRemove(seg);
    ListAppend(seg, &kcp->snd_queue);
    ++kcp->nsnd_que;
    kcp->nsnd_bytes += seg->len;
  }
  return 0;
}

int ikcp_peeksize(const IKCPCB* kcp) {
  if (kcp == nullptr || ListEmpty(&kcp->rcv_queue)) return -1;
  const IKCPSEG* first = Seg(kcp->rcv_queue.next);
  if (first->frg == 0) return static_cast<int>(first->len);
  if (kcp->nrcv_que < first->frg + 1) return -1;
  int length = 0;
  for (const IKCPLINK* p = kcp->rcv_queue.next; p != &kcp->rcv_queue; p = p->next) {
    const IKCPSEG* seg = Seg(p);
    length += static_cast<int>(seg->len);
    if (seg->frg == 0) break;
  }
  return length;
}

int ikcp_recv(IKCPCB* kcp, uint8_t* buffer, int len) {
  if (kcp == nullptr || ListEmpty(&kcp->rcv_queue)) return -1;
  const bool peek = len < 0;
  const int64_t capacity = peek ? -int64_t{len} : int64_t{len};
  const int size = ikcp_peeksize(kcp);
  if (size < 0) return -2;
  if (size > capacity) return -3;

  const bool was_full = kcp->nrcv_que >= kcp->rcv_wnd;
  int copied = 0;
  for (IKCPLINK* p = kcp->rcv_queue.next; p != &kcp->rcv_queue;) {
    IKCPSEG* seg = Seg(p);
    p = p->next;
    if (buffer != nullptr && seg->len != 0) std::memcpy(buffer + copied, seg->data(), seg->len);
    copied += static_cast<int>(seg->len);
    const uint32_t frg = seg->frg;
    if (!peek) {
      ListRemove(seg);
      SegDelete(seg);
      --kcp->nrcv_que;
    }
    if (frg == 0) break;
  }
  ikcp_log(kcp, IKCP_LOG_RECV, "recv: %d bytes\n", copied);

  MoveReady(kcp);
  // The peer saw a closed window; tell it at once that it opened.
  if (was_full && kcp->nrcv_que < kcp->rcv_wnd) kcp->probe |= IKCP_ASK_TELL;
  return copied;
}

int ikcp_input(IKCPCB* kcp, const uint8_t* data, long size) {
  if (kcp == nullptr || data == nullptr || size < static_cast<long>(IKCP_OVERHEAD)) return -1;
  const uint32_t prev_una = kcp->snd_una;
  bool acked = false;
  uint32_t maxack = 0;
  int result = 0;
  const uint8_t* p = data;
  size_t left = static_cast<size_t>(size);

  while (left >= IKCP_OVERHEAD) {
    const uint32_t conv = GetU32(p);
    const uint32_t cmd = p[4];
    const uint32_t frg = p[5];
    const uint32_t wnd = GetU16(p + 6);
    const uint32_t ts = GetU32(p + 8);
    const uint32_t sn = GetU32(p + 12);
    const uint32_t una = GetU32(p + 16);
    const uint32_t len = GetU32(p + 20);
    if (conv != kcp->conv) {
      result = -1;
      break;
    }
    if (len > left - IKCP_OVERHEAD) {
      result = -2;
      break;
    }
    if (cmd < IKCP_CMD_PUSH || cmd > IKCP_CMD_WINS) {
      result = -3;
      break;
    }
    const uint8_t* payload = p + IKCP_OVERHEAD;

    kcp->rmt_wnd = wnd;
    ParseUna(kcp, una);
    ShrinkBuf(kcp);

    if (cmd == IKCP_CMD_ACK) {
      if (Diff(kcp->current, ts) >= 0) UpdateRtt(kcp, Diff(kcp->current, ts));
      ParseAck(kcp, sn);
      ShrinkBuf(kcp);
      if (!acked || Diff(sn, maxack) > 0) maxack = sn;
      acked = true;
    } else if (cmd == IKCP_CMD_PUSH) {
      if (Diff(sn, kcp->rcv_nxt + kcp->rcv_wnd) < 0) {
        if (Diff(sn, kcp->rcv_nxt) >= 0) {
          // Acknowledge only what is kept: a segment that cannot be stored
          // must be sent again.
          IKCPSEG* seg = SegNew(len);
          if (seg != nullptr) {
            AckPush(kcp, sn, ts);
            seg->conv = conv;
            seg->cmd = cmd;
            seg->frg = frg;
            seg->wnd = wnd;
            seg->ts = ts;
            seg->sn = sn;
            seg->una = una;
            if (len != 0) std::memcpy(seg->data(), payload, len);
            ParseData(kcp, seg);
          }
        } else {
          // Already delivered: our earlier acknowledgement was lost.
          AckPush(kcp, sn, ts);
        }
      }
    } else if (cmd == IKCP_CMD_WASK) {
      kcp->probe |= IKCP_ASK_TELL;
    }
    p += IKCP_OVERHEAD + len;
    left -= IKCP_OVERHEAD + len;
  }

  // What was taken in before a faulty segment keeps its full effect.
  if (acked) ParseFastack(kcp, maxack);
  if (Diff(kcp->snd_una, prev_una) > 0 && kcp->cwnd < kcp->rmt_wnd) {
    const uint32_t mss = kcp->mss;
    if (kcp->cwnd < kcp->ssthresh) {
      ++kcp->cwnd;
      kcp->incr += mss;
    } else {
      if (kcp->incr < mss) kcp->incr = mss;
      kcp->incr = Credit(uint64_t{kcp->incr} + (uint64_t{mss} * mss) / kcp->incr + mss / 16, 1);
      if (static_cast<uint64_t>(kcp->cwnd + 1) * mss <= kcp->incr) ++kcp->cwnd;
    }
    if (kcp->cwnd > kcp->rmt_wnd) {
      kcp->cwnd = kcp->rmt_wnd;
      kcp->incr = Credit(kcp->rmt_wnd, mss);
    }
  }
  if (result != 0) {
    ikcp_log(kcp, IKCP_LOG_INPUT, "input refused: result=%d,offset=%ld,size=%ld,kcp = %p\n", result,
             static_cast<long>(p - data), size, static_cast<void*>(kcp));
  }
  return result;
}

void ikcp_flush(IKCPCB* kcp) {
  if (kcp == nullptr || kcp->updated == 0) return;
  const uint32_t current = kcp->current;
  uint8_t* const buffer = kcp->buffer;
  uint8_t* p = buffer;
  // Sends what was collected if `need` more bytes would not fit in one
  // datagram.
  auto make_room = [&](uint32_t need) {
    if (static_cast<size_t>(p - buffer) + need > kcp->mtu) {
      Output(kcp, buffer, static_cast<size_t>(p - buffer));
      p = buffer;
    }
  };

  IKCPSEG head{};
  head.conv = kcp->conv;
  head.cmd = IKCP_CMD_ACK;
  head.wnd = FreeWindow(kcp);
  head.una = kcp->rcv_nxt;

  for (uint32_t i = 0; i < kcp->ackcount; ++i) {
    make_room(IKCP_OVERHEAD);
    head.sn = kcp->acklist[i * 2];
    head.ts = kcp->acklist[i * 2 + 1];
    p = EncodeHead(p, head);
  }
  kcp->ackcount = 0;

  // A closed peer window is probed, less often each time.
  if (kcp->rmt_wnd == 0) {
    if (kcp->probe_wait == 0) {
      kcp->probe_wait = kProbeInit;
      kcp->ts_probe = current + kcp->probe_wait;
    } else if (Diff(current, kcp->ts_probe) >= 0) {
      if (kcp->probe_wait < kProbeInit) kcp->probe_wait = kProbeInit;
      kcp->probe_wait += kcp->probe_wait / 2;
      if (kcp->probe_wait > kProbeLimit) kcp->probe_wait = kProbeLimit;
      kcp->ts_probe = current + kcp->probe_wait;
      kcp->probe |= IKCP_ASK_SEND;
    }
  } else {
    kcp->ts_probe = 0;
    kcp->probe_wait = 0;
  }

  // Probes and reports carry no sn or ts.
  head.sn = 0;
  head.ts = 0;
  if ((kcp->probe & IKCP_ASK_SEND) != 0) {
    head.cmd = IKCP_CMD_WASK;
    make_room(IKCP_OVERHEAD);
    p = EncodeHead(p, head);
  }
  if ((kcp->probe & IKCP_ASK_TELL) != 0) {
    head.cmd = IKCP_CMD_WINS;
    make_room(IKCP_OVERHEAD);
    p = EncodeHead(p, head);
  }
  kcp->probe = 0;

  uint32_t window = std::min(kcp->snd_wnd, kcp->rmt_wnd);
  if (kcp->nocwnd == 0) window = std::min(kcp->cwnd, window);

  while (Diff(kcp->snd_nxt, kcp->snd_una + window) < 0 && !ListEmpty(&kcp->snd_queue)) {
    IKCPSEG* seg = Seg(kcp->snd_queue.next);
    ListRemove(seg);
    ListAppend(seg, &kcp->snd_buf);
    --kcp->nsnd_que;
    ++kcp->nsnd_buf;
    seg->conv = kcp->conv;
    seg->cmd = IKCP_CMD_PUSH;
    seg->wnd = head.wnd;
    seg->ts = current;
    seg->sn = kcp->snd_nxt++;
    seg->una = kcp->rcv_nxt;
    seg->resendts = current;
    seg->rto = static_cast<uint32_t>(kcp->rx_rto);
    seg->fastack = 0;
    seg->xmit = 0;
  }

  const uint32_t resent = kcp->fastresend > 0 ? static_cast<uint32_t>(kcp->fastresend) : 0xFFFFFFFFu;
  const uint32_t rtomin = kcp->nodelay == 0 ? static_cast<uint32_t>(kcp->rx_rto >> 3) : 0;
  bool lost = false;
  bool changed = false;

  for (IKCPLINK* link = kcp->snd_buf.next; link != &kcp->snd_buf; link = link->next) {
    IKCPSEG* seg = Seg(link);
    bool send = false;
    if (seg->xmit == 0) {
      send = true;
      seg->xmit = 1;
      seg->rto = static_cast<uint32_t>(kcp->rx_rto);
      seg->resendts = current + seg->rto + rtomin;
    } else if (Diff(current, seg->resendts) >= 0) {
      send = true;
      ++seg->xmit;
      ++kcp->xmit;
      seg->rto += kcp->nodelay == 0 ? static_cast<uint32_t>(kcp->rx_rto) : static_cast<uint32_t>(kcp->rx_rto / 2);
      seg->resendts = current + seg->rto;
      lost = true;
    } else if (seg->fastack >= resent) {
      send = true;
      ++seg->xmit;
      seg->fastack = 0;
      seg->resendts = current + seg->rto;
      changed = true;
    }
    if (!send) continue;
    seg->ts = current;
    seg->wnd = head.wnd;
    seg->una = kcp->rcv_nxt;
    // The assembly area never shrinks (ikcp_setmtu), so a segment cut for a
    // larger earlier mtu still fits after the flush that makes room.
    make_room(IKCP_OVERHEAD + seg->len);
    p = EncodeHead(p, *seg);
    if (seg->len != 0) {
      std::memcpy(p, seg->data(), seg->len);
      p += seg->len;
    }
    if (seg->xmit >= kcp->dead_link) kcp->state = 0xFFFFFFFFu;
  }

  Output(kcp, buffer, static_cast<size_t>(p - buffer));

  if (changed) {
    const uint32_t inflight = kcp->snd_nxt - kcp->snd_una;
    kcp->ssthresh = std::max(inflight / 2, kThreshMin);
    kcp->cwnd = kcp->ssthresh + resent;
    kcp->incr = Credit(kcp->cwnd, kcp->mss);
  }
  if (lost) {
    kcp->ssthresh = std::max(window / 2, kThreshMin);
    kcp->cwnd = 1;
    kcp->incr = kcp->mss;
  }
  if (kcp->cwnd < 1) {
    kcp->cwnd = 1;
    kcp->incr = kcp->mss;
  }
}

void ikcp_update(IKCPCB* kcp, uint32_t current) {
  if (kcp == nullptr) return;
  kcp->current = current;
  if (kcp->updated == 0) {
    kcp->updated = 1;
    kcp->ts_flush = current;
  }
  int32_t slap = Diff(current, kcp->ts_flush);
  if (slap >= kClockJump || slap < -kClockJump) {
    kcp->ts_flush = current;
    slap = 0;
  }
  if (slap >= 0) {
    kcp->ts_flush += kcp->interval;
    if (Diff(current, kcp->ts_flush) >= 0) kcp->ts_flush = current + kcp->interval;
    ikcp_flush(kcp);
  }
}

uint32_t ikcp_check(const IKCPCB* kcp, uint32_t current) {
  if (kcp == nullptr || kcp->updated == 0) return current;
  uint32_t ts_flush = kcp->ts_flush;
  if (Diff(current, ts_flush) >= kClockJump || Diff(current, ts_flush) < -kClockJump) ts_flush = current;
  if (Diff(current, ts_flush) >= 0) return current;

  const int32_t tm_flush = Diff(ts_flush, current);
  int32_t tm_packet = 0x7FFFFFFF;
  for (const IKCPLINK* p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
    const int32_t diff = Diff(Seg(p)->resendts, current);
    if (diff <= 0) return current;
    tm_packet = std::min(tm_packet, diff);
  }
  uint32_t minimal = static_cast<uint32_t>(std::min(tm_packet, tm_flush));
  if (minimal >= kcp->interval) minimal = kcp->interval;
  return current + minimal;
}

int ikcp_setmtu(IKCPCB* kcp, int mtu) {
  if (kcp == nullptr || mtu < static_cast<int>(IKCP_MTU_MIN) || mtu > static_cast<int>(IKCP_MTU_MAX)) return -1;
  const uint32_t needed = (static_cast<uint32_t>(mtu) + IKCP_OVERHEAD) * 3;
  if (needed > kcp->buffer_size) {
    uint8_t* buffer = new (std::nothrow) uint8_t[needed];
    if (buffer == nullptr) return -2;
    delete[] kcp->buffer;
    kcp->buffer = buffer;
    kcp->buffer_size = needed;
  }
  kcp->mtu = static_cast<uint32_t>(mtu);
  kcp->mss = kcp->mtu - IKCP_OVERHEAD;
  return 0;
}

int ikcp_wndsize(IKCPCB* kcp, int sndwnd, int rcvwnd) {
  if (kcp == nullptr) return -1;
  if (sndwnd > 0) kcp->snd_wnd = static_cast<uint32_t>(sndwnd);
  if (rcvwnd > 0) kcp->rcv_wnd = static_cast<uint32_t>(rcvwnd);
  return 0;
}

int ikcp_nodelay(IKCPCB* kcp, int nodelay, int interval, int resend, int nc) {
  if (kcp == nullptr) return -1;
  if (nodelay >= 0) {
    kcp->nodelay = static_cast<uint32_t>(nodelay);
    kcp->rx_minrto = nodelay != 0 ? kRtoMinQuick : kRtoMinNormal;
  }
  if (interval >= 0) kcp->interval = static_cast<uint32_t>(std::clamp(interval, 10, 5000));
  if (resend >= 0) kcp->fastresend = resend;
  if (nc >= 0) kcp->nocwnd = nc;
  return 0;
}

int ikcp_waitsnd(const IKCPCB* kcp) {
  if (kcp == nullptr) return 0;
  return static_cast<int>(kcp->nsnd_buf + kcp->nsnd_que);
}

void ikcp_log(IKCPCB* kcp, int mask, const char* format, ...) {
  if (kcp == nullptr || (mask & kcp->logmask) == 0 || kcp->writelog == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  kcp->writelog(text, kcp, kcp->user);
}
