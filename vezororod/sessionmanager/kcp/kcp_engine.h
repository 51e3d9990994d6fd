// The KCP engine: reliable, ordered message delivery over an unreliable
// datagram path (automatic repeat request with send and receive windows,
// time-out and duplicate-acknowledgement resends, window probes).
//
// A session that runs over KCP owns one control block (IKCPCB). The owner
// hands it outgoing messages (ikcp_send) and received datagrams
// (ikcp_input), drives its clock (ikcp_update / ikcp_check, 32-bit ms ticks
// that may wrap) and takes whole messages out (ikcp_recv). Datagrams to the
// peer leave through the `output` function, always from inside ikcp_update
// or ikcp_flush, never more than `mtu` bytes long.
//
// Threads: the engine takes no locks and keeps no global state. All calls
// on one control block must be serialised by the owner (sessions hold their
// KCP lock around every call); different control blocks are independent.
// `output` runs on the calling thread, inside the engine, and must not call
// back into the same control block.
//
// A message may have up to 255 fragments even when the receive window is
// smaller: the receive queue then takes the whole message (at most 256
// segments) and the advertised window stays open for the rest of it.
//
// Everything read from ikcp_input is treated as hostile: lengths are checked
// against the bytes received, every list the network can fill is bounded
// (receive buffer and queue by the windows, pending acknowledgements by
// IKCP_ACK_LIMIT), and round-trip samples cannot overflow the estimator.
#pragma once

#include <cstddef>
#include <cstdint>

// Wire constants. A segment is a 24-byte little-endian head and `len` data
// bytes; a datagram is a run of segments.
constexpr uint32_t IKCP_OVERHEAD = 24;
constexpr uint32_t IKCP_CMD_PUSH = 81;  // data
constexpr uint32_t IKCP_CMD_ACK = 82;   // acknowledgement
constexpr uint32_t IKCP_CMD_WASK = 83;  // window probe: ask for the peer's window
constexpr uint32_t IKCP_CMD_WINS = 84;  // window report: tell my window

// Bits of IKCPCB::probe.
constexpr uint32_t IKCP_ASK_SEND = 1;  // send a window probe at the next flush
constexpr uint32_t IKCP_ASK_TELL = 2;  // send a window report at the next flush

// Log categories for `logmask` and ikcp_log.
constexpr int IKCP_LOG_OUTPUT = 1;
constexpr int IKCP_LOG_INPUT = 2;
constexpr int IKCP_LOG_SEND = 4;
constexpr int IKCP_LOG_RECV = 8;

// Limits of this system.
constexpr uint32_t IKCP_MTU_DEF = 1400;
constexpr uint32_t IKCP_MTU_MIN = 50;
constexpr uint32_t IKCP_MTU_MAX = 65535;     // a datagram travels in one session packet
constexpr uint32_t IKCP_SND_QUEUE_MAX = 2048;  // segments waiting for the send window
constexpr uint32_t IKCP_FRAGMENTS_MAX = 255;  // fragments of one message (frg 254 .. 0)
constexpr uint32_t IKCP_RTO_MAX = 60000;
// Pending acknowledgements kept between two flushes. A flood of in-window or
// stale data segments cannot grow the list past this; the peer resends what
// was not acknowledged.
constexpr uint32_t IKCP_ACK_LIMIT = 8192;

struct IKCPCB;

// Datagram sink: `len` bytes at `data` for the peer. The result is ignored.
using IKCPOutput = int (*)(const uint8_t* data, int len, IKCPCB* kcp, void* user);
// Log sink: one formatted line.
using IKCPWriteLog = void (*)(const char* text, IKCPCB* kcp, void* user);

// Links of the engine's intrusive, circular lists; a list head links to
// itself when empty.
struct IKCPLINK {
  IKCPLINK* prev;
  IKCPLINK* next;
};

// One segment in memory; its `len` data bytes follow it in the same heap
// block (see data()).
struct IKCPSEG : IKCPLINK {
  uint32_t conv;
  uint32_t cmd;
  uint32_t frg;
  uint32_t wnd;
  uint32_t ts;
  uint32_t sn;
  uint32_t una;
  uint32_t len;
  uint32_t resendts;  // time of the next resend
  uint32_t rto;       // this segment's own time-out
  uint32_t fastack;   // how often later acknowledgements skipped it
  uint32_t xmit;      // transmissions so far
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// The control block. Sequence numbers and times are unsigned and compared by
// signed 32-bit difference, so both may wrap. The owner may set the tuning
// fields (`rx_minrto`, `fastresend`, `nocwnd`, `stream`, `dead_link`,
// `logmask`) directly between calls; everything else belongs to the engine.
struct IKCPCB {
  uint32_t conv;
  uint32_t mtu;
  uint32_t mss;
  uint32_t state;  // all ones once a segment reached `dead_link` transmissions
  uint32_t snd_una;
  uint32_t snd_nxt;
  uint32_t rcv_nxt;
  uint32_t ssthresh;
  int32_t rx_rttval;
  int32_t rx_srtt;
  int32_t rx_rto;
  int32_t rx_minrto;
  uint32_t snd_wnd;
  uint32_t rcv_wnd;
  uint32_t rmt_wnd;
  uint32_t cwnd;
  uint32_t probe;
  uint32_t current;
  uint32_t interval;
  uint32_t ts_flush;
  uint32_t xmit;
  uint32_t nrcv_buf;
  uint32_t nsnd_buf;
  uint32_t nrcv_que;
  uint32_t nsnd_que;
  uint32_t nodelay;
  uint32_t updated;
  uint32_t ts_probe;
  uint32_t probe_wait;
  uint32_t dead_link;
  uint32_t incr;
  // Bytes given to ikcp_send and not yet acknowledged: the sum of `len` over
  // snd_queue and snd_buf. Sessions block their senders on it.
  uint32_t nsnd_bytes;
  IKCPLINK snd_queue;  // waiting for the send window
  IKCPLINK rcv_queue;  // received in order, ready for ikcp_recv
  IKCPLINK snd_buf;    // sent, not yet acknowledged, in sn order
  IKCPLINK rcv_buf;    // received out of order, in sn order
  uint32_t* acklist;   // pending acknowledgements: (sn, ts) pairs
  uint32_t ackcount;
  uint32_t ackblock;  // capacity of acklist in pairs
  void* user;
  uint8_t* buffer;  // datagram assembly area, buffer_size bytes
  uint32_t buffer_size;
  int32_t fastresend;  // duplicate-acknowledgement count that resends; 0 off
  int32_t nocwnd;      // nonzero: the congestion window does not limit sending
  int32_t stream;      // nonzero: stream mode (frg always 0)
  int32_t logmask;
  IKCPOutput output;
  IKCPWriteLog writelog;
};

// New control block with the defaults (mtu 1400, windows 32, interval 100 ms,
// minimum time-out 100 ms), or null when memory runs out. `user` is handed
// to `output` and `writelog`.
IKCPCB* ikcp_create(uint32_t conv, void* user);

// Frees the block, its four lists, the pending acknowledgements and the
// assembly area. Null does nothing.
void ikcp_release(IKCPCB* kcp);

void ikcp_setoutput(IKCPCB* kcp, IKCPOutput output);

// Queues one message of `len` bytes (a null buffer queues zero bytes of that
// size). Returns 0; -1 for a negative `len` or when IKCP_SND_QUEUE_MAX or
// more segments already wait; -2 when the message needs more than
// IKCP_FRAGMENTS_MAX fragments (over 255 x mss bytes) or memory runs out. A
// refused message queues nothing.
int ikcp_send(IKCPCB* kcp, const uint8_t* buffer, int len);

// Copies the next whole message into `buffer` and returns its size. A
// negative `len` peeks: it copies up to -len bytes and leaves the message
// queued. A null buffer takes (or peeks) the message without copying.
// Returns -1 when nothing is queued, -2 when the next message is not
// complete yet, -3 when it is larger than |len| (it stays queued and holds
// back every later message; ikcp_peeksize tells the room needed).
int ikcp_recv(IKCPCB* kcp, uint8_t* buffer, int len);

// Size of the next whole message, or -1 if there is none yet.
int ikcp_peeksize(const IKCPCB* kcp);

// Takes in one received datagram. Returns 0; -1 for a null pointer, fewer
// than 24 bytes or a foreign `conv`; -2 when a segment's `len` runs past the
// end of the datagram; -3 for a command other than 81 to 84. On a failure
// the segments before the faulty one keep their full effect (fast-resend
// counts and congestion window included) and the rest of the datagram is
// dropped. Trailing bytes too short for a head are ignored.
int ikcp_input(IKCPCB* kcp, const uint8_t* data, long size);

// Sets the clock to `current` and flushes when a flush is due. The first
// call starts the engine; nothing is sent before it.
void ikcp_update(IKCPCB* kcp, uint32_t current);

// When ikcp_update must next be called: `current` if now, else a time at
// most `interval` ahead. Lets an owner of many blocks skip idle ones.
uint32_t ikcp_check(const IKCPCB* kcp, uint32_t current);

// Sends pending acknowledgements, window probes and reports, new data the
// windows allow and due resends, at the time of the last ikcp_update.
void ikcp_flush(IKCPCB* kcp);

// Changes the largest datagram. Returns 0; -1 outside IKCP_MTU_MIN ..
// IKCP_MTU_MAX; -2 when memory runs out (the old mtu stays). Segments
// already queued keep their size.
int ikcp_setmtu(IKCPCB* kcp, int mtu);

// Send and receive windows in segments; each is taken only if positive.
int ikcp_wndsize(IKCPCB* kcp, int sndwnd, int rcvwnd);

// Quick mode (also sets the minimum time-out to 30 ms, else 100 ms), flush
// interval (clamped to 10..5000 ms), fast-resend count (0 off) and "no
// congestion window". A negative argument leaves its field alone.
int ikcp_nodelay(IKCPCB* kcp, int nodelay, int interval, int resend, int nc);

// Segments not yet acknowledged: waiting plus in flight.
int ikcp_waitsnd(const IKCPCB* kcp);

// Formats one line (at most 1023 characters) and hands it to `writelog`,
// only if `mask` & `logmask` is nonzero and `writelog` is set.
void ikcp_log(IKCPCB* kcp, int mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
