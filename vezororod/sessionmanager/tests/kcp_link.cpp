/*
 * Carries KCP datagrams between two control blocks over a simulated link and reads or builds
 * segment heads for checks. Output from either block passes through Output into Send, which
 * applies the filter and the random link faults, then queues copies for the other side. Step moves
 * the shared clock, hands due datagrams to ikcp_input and updates both blocks, so nothing travels
 * unless Step runs. Receive then collects the completed messages.
 */
#include "vezororod/sessionmanager/tests/kcp_link.h"

namespace kcptest {
namespace {

// Each byte is widened to unsigned before its shift; a promoted int shifted by 24 could reach the
// sign bit.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ParseDatagram(const uint8_t* data, size_t size, std::vector<SegHead>* heads) {
  heads->clear();
  size_t at = 0;
  while (at < size) {
    if (size - at < IKCP_OVERHEAD) return false;
    const uint8_t* p = data + at;
    SegHead h;
    h.conv = GetU32(p);
    h.cmd = p[4];
    h.frg = p[5];
    h.wnd = uint32_t{p[6]} | (uint32_t{p[7]} << 8);
    h.ts = GetU32(p + 8);
    h.sn = GetU32(p + 12);
    h.una = GetU32(p + 16);
    h.len = GetU32(p + 20);
    // The check above keeps this subtraction from going below zero, and comparing against the
    // remainder avoids overflow that adding a huge len to at could cause.
    if (h.len > size - at - IKCP_OVERHEAD) return false;
    heads->push_back(h);
    at += IKCP_OVERHEAD + h.len;
  }
  return true;
}

// The len field is written as given, not taken from payload, so a caller must set it to match, or
// may differ on purpose.
std::vector<uint8_t> EncodeSegment(const SegHead& head, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  PutU32(&out, head.conv);
  out.push_back(static_cast<uint8_t>(head.cmd));
  out.push_back(static_cast<uint8_t>(head.frg));
  out.push_back(static_cast<uint8_t>(head.wnd));
  out.push_back(static_cast<uint8_t>(head.wnd >> 8));
  PutU32(&out, head.ts);
  PutU32(&out, head.sn);
  PutU32(&out, head.una);
  PutU32(&out, head.len);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void ApplySessionParams(IKCPCB* kcp) {
  ikcp_wndsize(kcp, 128, 128);
  ikcp_nodelay(kcp, 1, 10, 2, 1);
  // These assignments must follow ikcp_nodelay, whose resend argument of 2 would otherwise replace
  // the fastresend of 1.
  kcp->rx_minrto = 30;
  kcp->fastresend = 1;
  kcp->stream = 0;
}

uint32_t QueuedBytes(const IKCPCB* kcp) {
  uint32_t sum = 0;
  for (const IKCPLINK* head : {&kcp->snd_queue, &kcp->snd_buf}) {
    for (const IKCPLINK* p = head->next; p != head; p = p->next) sum += static_cast<const IKCPSEG*>(p)->len;
  }
  return sum;
}

KcpPair::KcpPair(const LinkOptions& options, uint32_t start_ms, bool session_params, uint32_t conv)
    : options_(options), rng_(options.seed), now_(start_ms) {
  ends_[0] = {this, 0};
  ends_[1] = {this, 1};
  a_ = ikcp_create(conv, &ends_[0]);
  b_ = ikcp_create(conv, &ends_[1]);
  for (IKCPCB* k : {a_, b_}) {
    ikcp_setoutput(k, &KcpPair::Output);
    if (session_params) ApplySessionParams(k);
  }
}

KcpPair::~KcpPair() {
  ikcp_release(a_);
  ikcp_release(b_);
}

int KcpPair::Output(const uint8_t* data, int len, IKCPCB*, void* user) {
  auto* end = static_cast<Endpoint*>(user);
  end->pair->Send(end->side, data, len);
  return 0;
}

void KcpPair::Send(int from, const uint8_t* data, int len) {
  ++datagrams_sent;
  bytes_sent += static_cast<uint64_t>(len);
  if (static_cast<uint32_t>(len) > largest_datagram) largest_datagram = static_cast<uint32_t>(len);
  std::vector<uint8_t> bytes(data, data + len);
  // Counters already include datagrams dropped here, and a filtered one draws no random numbers.
  if (filter && !filter(from, bytes, now_)) return;
  if (options_.loss > 0 && chance_(rng_) < options_.loss) return;
  int copies = 1;
  if (options_.duplicate > 0 && chance_(rng_) < options_.duplicate) copies = 2;
  for (int i = 0; i < copies; ++i) {
    uint32_t due = now_ + options_.delay_ms;
    if (options_.reorder > 0 && chance_(rng_) < options_.reorder) {
      // With delay_ms 5 the extra is 1 to 30 ms, so the copy falls due 6 to 35 ms from now.
      due += 1 + static_cast<uint32_t>(rng_() % (4 * options_.delay_ms + 10));
    }
    wire_.push(InFlight{due, order_++, 1 - from, bytes});
  }
}

void KcpPair::Deliver() {
  // The signed difference survives clock wrap: now 2 and due 0xFFFFFFFE give 4, so the datagram is
  // due.
  while (!wire_.empty() && static_cast<int32_t>(now_ - wire_.top().due) >= 0) {
    InFlight item = wire_.top();
    wire_.pop();
    ikcp_input(kcp(item.to), item.data.data(), static_cast<long>(item.data.size()));
  }
}

void KcpPair::Step(uint32_t ms, uint32_t grain_ms) {
  if (!started_) {
    started_ = true;
    ikcp_update(a_, now_);
    ikcp_update(b_, now_);
  }
  // Time moves in whole grains, so ms 5 with grain 2 advances 6; grain_ms must not be zero.
  for (uint32_t done = 0; done < ms; done += grain_ms) {
    now_ += grain_ms;
    Deliver();
    ikcp_update(a_, now_);
    ikcp_update(b_, now_);
  }
}

std::vector<std::vector<uint8_t>> KcpPair::Receive(int side) {
  std::vector<std::vector<uint8_t>> out;
  IKCPCB* k = kcp(side);
  for (;;) {
    const int size = ikcp_peeksize(k);
    if (size < 0) break;
    std::vector<uint8_t> message(static_cast<size_t>(size));
    const int got = ikcp_recv(k, message.data(), size);
    if (got != size) break;
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace kcptest
