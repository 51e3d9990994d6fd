/*
 * Turns arriving source and repair frames into callbacks in sequence order, rebuilding lost
 * sources where enough frames came in. Write places each frame in a window of groups that begins
 * just after last_released_, then releases groups from the front as they complete or time out.
 * Gaps seen behind newer groups become resend requests, which GetNACKMessages hands out and
 * CheckReNACK repeats until it gives up on the group. SetFECParam must succeed before Write
 * accepts anything, and a change of shape discards the window and the pending requests.
 */
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"

namespace avqos_transfer {
namespace {

constexpr int kGroupMod = kFecGroupCount;
// A frame further ahead than this jumps the window; one less far behind is
// stale.
constexpr int kMaxAhead = kGroupMod - 1 - kFecWindowGroups;  // 959
// A slot of 126 slides the window by 126 - 63 = 63 groups, so one old position survives. From 127
// on all 64 would go, and Write restarts the window at the new group instead.
constexpr int kSlideLimit = 2 * kFecWindowGroups - 2;        // 126
constexpr int kRetransmitReach = 128;
// The first request counts as one send, so CheckReNACK can add at most 49 repeats.
constexpr int kMaxNackSends = 50;
constexpr int kNackMaskBits = 16;

// The remainder of a negative number is negative in C++, so the modulus is added back: Mod(-1)
// gives 1023.
int Mod(int v) { return ((v % kGroupMod) + kGroupMod) % kGroupMod; }

// Rounds up, so a small loss never shows as zero: 1 of 300 gives (100 + 299) / 300 = 1. The whole
// must not be 0.
uint32_t CeilPercent(uint64_t part, uint64_t whole) {
  return static_cast<uint32_t>((part * 100 + whole - 1) / whole);
}

}  // namespace

// The payload pointers all lie within this one malloc block, so a single free releases them.
WFecDecoder::Group::~Group() { std::free(storage); }

// Storage and payload pointers are kept for the next group in this slot. Sorting may have permuted
// the pointers, but they still name k different buffers.
void WFecDecoder::Group::Clear(uint16_t label) {
  seq = label;
  count = 0;
  next = 0;
  std::memset(received, 0, sizeof received);
  nacked = false;
  timed = false;
  time = 0;
}

WFecDecoder::WFecDecoder() : clock_(SystemClock()) {}

WFecDecoder::~WFecDecoder() { Destroy(); }

uint64_t WFecDecoder::Now() {
  const uint32_t now = clock_->NowMs();
  if (!clock_started_) {
    clock_started_ = true;
    now_ = 1u << 20;  // any start; times only matter by difference
  } else {
    // Extend to 64 bits; a clock that steps back stays put.
    const int32_t step = static_cast<int32_t>(now - last_clock_);
    if (step > 0) now_ += static_cast<uint64_t>(step);
  }
  last_clock_ = now;
  return now_;
}

void WFecDecoder::Destroy() {
  wfec_free(code_);
  code_ = nullptr;
  // The groups must go because their storage was sized for the old k and frame length.
  for (auto& slot : window_) slot.reset();
  // With k_ at 0, Write refuses frames until SetFECParam succeeds again.
  k_ = n_ = maxr_ = frame_len_ = 0;
  last_released_ = -1;
  released_groups_ = 0;
  pending_count_ = 0;
  nack_by_group_.clear();
  nack_by_time_.clear();
  nack_queue_.clear();
  answered_late_.reset();
}

bool WFecDecoder::SetFECParam(int k, int r, int maxr, int frame_len) {
  if (r < 0 || r > 16 || k < 1 || k > 16 || maxr < 0 || maxr > 16 || maxr < r || frame_len < 1 ||
      frame_len > kFecMaxPayload) {
    AVQOS_LOG("ERR:WFecDecoder::SetFECParam stmid[%d],invalid param,k[%d] r[%d] maxr[%d] framelen[%d].\n",
              static_cast<int>(stmid_), k, r, maxr, frame_len);
    return false;
  }
  // The size of the code depends on maxr and not on r, so a change of r alone keeps the window and
  // its frames.
  if (frame_len == frame_len_ && k == k_ && maxr == maxr_) return true;
  Destroy();
  // Without repair frames code_ stays null, and ReleaseFront then skips decoding.
  if (maxr > 0) {
    code_ = wfec_new(k, k + maxr);
    if (code_ == nullptr) {
      AVQOS_LOG("ERR:WFecDecoder::SetFECParam stmid[%d],wfec_new failed,k[%d] r[%d].\n", static_cast<int>(stmid_), k,
                r);
      return false;
    }
  }
  expected_ = lost_ = rebuilt_ = 0;
  k_ = k;
  n_ = k + maxr;
  maxr_ = maxr;
  frame_len_ = frame_len;
  AVQOS_LOG("INF:WFecDecoder::SetFECParam stmid[%d] k[%d] r[%d] maxr[%d] framelen[%d].\n", static_cast<int>(stmid_), k,
            r, maxr, frame_len);
  return true;
}

void WFecDecoder::SetNACKParam(int8_t enable, uint32_t margin_ms) {
  nack_on_ = enable != 0;
  margin_ = margin_ms;
}

// Slot 0 is the group right after the last released one, across the wrap too: with 1023 released,
// group 2 lands in slot 2. The last released group itself maps to 1023, far outside the window.
int WFecDecoder::SlotOf(uint16_t group) const { return Mod(group - last_released_ - 1); }

WFecDecoder::Group* WFecDecoder::EnsureSlot(int slot) {
  // Fills every slot up to the wanted one, because ReleaseReady stops at an empty slot and would
  // never reach a group behind a hole. The caller keeps slot below the window size.
  for (int i = 0; i <= slot; ++i) {
    if (!window_[i]) {
      window_[i] = std::make_unique<Group>();
      window_[i]->Clear(static_cast<uint16_t>(Mod(last_released_ + 1 + i)));
    }
  }
  return window_[slot].get();
}

bool WFecDecoder::IsValidFrame(uint16_t group, int sub) const {
  if (sub >= n_) {
    AVQOS_LOG("ERR:WFecDecoder::IsValidFrame stmid[%d] Invalid subseqnum[%d>%d].\n", static_cast<int>(stmid_), sub,
              n_ - 1);
    return false;
  }
  if (last_released_ < 0) return true;
  const int g = group, l = last_released_;
  // Group numbers wrap, so a smaller one may be newer. With 1000 released, group 5 is 995 lower
  // and counts as ahead, while group 940 is 60 lower and is stale. The last released group itself
  // is refused.
  const bool ahead = g > l ? g - l < kMaxAhead : (g < l && l - g > kFecWindowGroups);
  return ahead;
}

void WFecDecoder::Write(const uint8_t* frame, int len) {
  // The length must match exactly, since InsertGroup copies frame_len_ bytes without another
  // check.
  if (frame == nullptr || k_ == 0 || len != frame_len_ + kFecHeadLen) {
    AVQOS_LOG("INF:WFecDecoder::Write stmid[%d] args[%p %d %d] error!\n", static_cast<int>(stmid_),
              static_cast<const void*>(frame), len, frame_len_);
    return;
  }
  const uint64_t now = Now();
  const uint16_t g = WFECFrame_GetSeqnum(frame);
  const int sub = WFECFrame_GetSubSeqnum(frame);

  // A source frame of a group we asked for again counts as the answer.
  bool retransmitted = false;
  if (nack_on_ && sub < k_ && last_released_ >= 0) {
    const int distance = Mod(g - last_released_);
    if (distance <= kRetransmitReach || distance >= kGroupMod - kRetransmitReach) {
      auto it = nack_by_group_.find(g);
      if (it != nack_by_group_.end()) {
        // Clears the bit even when the frame is dropped further down. Once the mask is 0,
        // CheckReNACK stops repeating the request.
        if (sub < kNackMaskBits) it->second.mask = static_cast<uint16_t>(it->second.mask & ~(1u << sub));
        retransmitted = true;
      }
    }
  }
  if (!IsValidFrame(g, sub)) {
    // Repair frames of a group already complete are normal; answers to a
    // NACK that come too late are expected too.
    if (sub < k_ && !retransmitted && !answered_late_.test(g)) {
      AVQOS_LOG("WAR:WFecDecoder::IsValidFrame stmid[%d] stale group[%d] last released[%d], dropped.\n",
                static_cast<int>(stmid_), g, last_released_);
    }
    return;
  }

  bool first_frame = false;
  int slot;
  if (last_released_ < 0) {
    if (retransmitted) return;
    first_frame = true;
    // Pretending that the group before this one was released puts the first group in slot 0. For
    // group 0 that is 1023.
    last_released_ = Mod(g - 1);
    slot = 0;
  } else {
    slot = SlotOf(g);
    if (slot >= kFecWindowGroups || !window_[slot] || window_[slot]->seq != g) {
      if (retransmitted) return;  // its group is gone
      if (slot >= kFecWindowGroups && slot <= kSlideLimit) {
        // Slides just far enough to make the new group the last slot: slot 70 needs 70 - 63 = 7
        // releases.
        for (int i = slot - (kFecWindowGroups - 1); i > 0; --i) ReleaseFront();
        slot = kFecWindowGroups - 1;
      } else if (slot > kSlideLimit) {
        // Far ahead: give up the whole window and count every group in
        // between as lost.
        for (int i = 0; i < kFecWindowGroups; ++i) ReleaseFront();
        // Counts the groups between the old window and the new one. With 100 released and group
        // 300 arriving, the loop above ends at 164, which leaves 135 skipped groups, 165 to 299.
        const int skipped = Mod(g - 1 - last_released_);
        expected_ += static_cast<uint64_t>(skipped) * k_;
        if (released_groups_ > 0) lost_ += static_cast<uint64_t>(skipped) * k_;
        last_released_ = Mod(g - 1);
        for (int i = 0; i < kFecWindowGroups; ++i) {
          // The emptied groups carry labels that follow the old position, so they are renumbered
          // from g.
          if (window_[i]) window_[i]->Clear(static_cast<uint16_t>(Mod(g + i)));
          answered_late_.reset(Mod(g + i));
        }
        slot = 0;
      }
    }
  }
  Group* group = EnsureSlot(slot);
  if (!InsertGroup(group, frame, sub, slot, now)) return;
  ReleaseReady(first_frame, now);

  if (nack_on_ && !retransmitted && rtt_ <= kNackMaxRttMs) {
    // The slot is computed again because ReleaseReady may have moved the window. If g itself was
    // released, the result lies outside and no request is made.
    const int j = SlotOf(g);
    if (j < kFecWindowGroups) {
      // The newest group is never asked about, as its frames may still be on the way. For its
      // first two frames nack_delay_ can hold back requests for more of the groups before it.
      const int e = std::max(1, sub <= 1 ? nack_delay_ : 1);
      for (int i = 0; i <= j - e; ++i) {
        if (window_[i] && !window_[i]->nacked) BuildNack(window_[i].get(), now);
      }
    }
  }
}

bool WFecDecoder::InsertGroup(Group* group, const uint8_t* frame, int sub, int slot, uint64_t now) {
  for (int i = 0; i < group->count; ++i) {
    if (group->subs[i] == sub) {
      AVQOS_LOG("ERR:WFecDecoder::InsertGroup stmid[%d] repeat subseqnum[%d].\n", static_cast<int>(stmid_), sub);
      return false;
    }
  }
  // Any k different frames are enough to decode, so further ones are not stored.
  if (group->count >= k_) return false;
  if (group->storage == nullptr) {
    group->storage = static_cast<uint8_t*>(
        wfec_detail::Allocate(static_cast<size_t>(k_) * frame_len_, "fec decoder group"));
    if (group->storage == nullptr) {
      AVQOS_LOG("ERR:WFecDecoder::InsertGroup stmid[%d] no memory, frame dropped.\n", static_cast<int>(stmid_));
      return false;
    }
    for (int i = 0; i < k_; ++i) group->payload[i] = group->storage + static_cast<size_t>(i) * frame_len_;
  }
  int at = group->count;
  while (at > 0 && group->subs[at - 1] > sub) --at;
  // The unused buffer is taken before the shift overwrites its pointer. With frames {0, 3} held
  // and 1 arriving, the third buffer becomes entry 1 and only pointers move.
  uint8_t* free_buffer = group->payload[group->count];
  for (int i = group->count; i > at; --i) {
    group->subs[i] = group->subs[i - 1];
    group->payload[i] = group->payload[i - 1];
  }
  group->subs[at] = static_cast<uint8_t>(sub);
  group->payload[at] = free_buffer;
  std::memcpy(free_buffer, frame + kFecHeadLen, frame_len_);
  if (sub < k_) group->received[sub] = true;
  const bool first_of_group = group->count == 0;
  ++group->count;
  group->timed = true;
  group->time = now;
  if (first_of_group) {
    // An older group that has received nothing has no time yet. Starting it here lets a group
    // whose frames are all lost run into the timeout instead of blocking the window.
    for (int i = 0; i < slot; ++i) {
      if (window_[i] && !window_[i]->timed) {
        window_[i]->timed = true;
        window_[i]->time = now;
      }
    }
  }
  return true;
}

void WFecDecoder::HandOnInOrder(Group* group, bool first_frame) {
  for (int i = 0; i < group->count; ++i) {
    const int sub = group->subs[i];
    // Frames are sorted by number, so the first repair ends the sources.
    if (sub >= k_) break;
    // The very first frame may come from the middle of a group, so a gap before it is accepted.
    // Later a gap stops delivery until the missing frame arrives or the group is released.
    if (first_frame ? sub >= group->next : sub == group->next) {
      if (callback_ != nullptr) callback_->OnFrameCallback(group->payload[i], frame_len_, group->seq, sub);
      group->next = sub + 1;
    }
  }
}

void WFecDecoder::ReleaseReady(bool first_frame, uint64_t now) {
  while (window_[0]) {
    Group* group = window_[0].get();
    HandOnInOrder(group, first_frame);
    first_frame = false;
    if (group->next < k_) {
      if (!group->timed) return;
      // Each stored frame renews the time, so the wait runs from the latest one. A group holding k
      // frames is released at once, since it can be decoded.
      if (group->count < k_ && now - group->time < kFecGiveUpMs) return;
    }
    ReleaseFront();
  }
}

// Releases the group at the front: decodes it when it holds k frames, hands
// on what is left in order, counts, and moves the window on by one.
void WFecDecoder::ReleaseFront() {
  std::unique_ptr<Group> front = std::move(window_[0]);
  if (front) {
    Group* group = front.get();
    HandOnInOrder(group, false);
    if (group->next < k_ && group->count == k_ && code_ != nullptr) {
      int index[16];
      bool was_repair[16];
      for (int i = 0; i < k_; ++i) {
        index[i] = group->subs[i];
        was_repair[i] = false;
      }
      if (wfec_decode(code_, group->payload, index, frame_len_) == 0) {
        for (int i = 0; i < k_; ++i) {
          // The decoder leaves the repair number in index wherever it rebuilt a source, which
          // tells rebuilt frames from received ones.
          was_repair[i] = index[i] >= k_;
          group->subs[i] = static_cast<uint8_t>(i);
        }
        for (int i = 0; i < k_; ++i) {
          if (was_repair[i]) ++rebuilt_;
          group->received[i] = true;
        }
      } else {
        // Decoding failed (no memory): the group goes on without FEC. The
        // frames may have been reordered; sort them again.
        for (int i = 0; i < k_; ++i) group->subs[i] = static_cast<uint8_t>(index[i]);
        for (int i = 1; i < k_; ++i) {
          for (int j = i; j > 0 && group->subs[j - 1] > group->subs[j]; --j) {
            std::swap(group->subs[j - 1], group->subs[j]);
            std::swap(group->payload[j - 1], group->payload[j]);
          }
        }
        AVQOS_LOG("ERR:WFecDecoder::PushGroup stmid[%d] decode group[%d] failed.\n", static_cast<int>(stmid_),
                  group->seq);
      }
    }
    // Whatever is left at or after the next number goes on, gaps skipped.
    for (int i = 0; i < group->count; ++i) {
      const int sub = group->subs[i];
      if (sub >= k_) break;
      // Sources handed on before decoding are not repeated. With k 4 and frames {0, 2, 3, 5},
      // source 0 went out earlier, and 1, 2 and 3 follow now.
      if (sub >= group->next) {
        if (callback_ != nullptr) callback_->OnFrameCallback(group->payload[i], frame_len_, group->seq, sub);
        group->next = sub + 1;
      }
    }
    int missing = 0;
    for (int i = 0; i < k_; ++i) missing += !group->received[i];
    expected_ += k_;
    // Losses in the first released group are left out, as reception may have begun in its middle.
    // The counter is raised only further down.
    if (released_groups_ > 0) lost_ += missing;
  } else {
    AVQOS_LOG("ERR:WFecDecoder::PushGroup stmid[%d] group lost!\n", static_cast<int>(stmid_));
    expected_ += k_;
    if (released_groups_ > 0) lost_ += k_;
  }
  const uint16_t released = static_cast<uint16_t>(Mod(last_released_ + 1));
  for (int i = 0; i + 1 < kFecWindowGroups; ++i) window_[i] = std::move(window_[i + 1]);
  // The group object moves to the far end with its storage. After releasing 10, the last slot
  // stands for 10 + 64 = 74.
  if (front) front->Clear(static_cast<uint16_t>(Mod(released + kFecWindowGroups)));
  window_[kFecWindowGroups - 1] = std::move(front);
  last_released_ = released;
  ++released_groups_;
  // Remembers whether this group had a request on record, so that Write does not warn about an
  // answer that comes after the release.
  answered_late_.set(released, nack_by_group_.erase(released) > 0);
  answered_late_.reset(Mod(released + kFecWindowGroups));
}

void WFecDecoder::BuildNack(Group* group, uint64_t now) {
  if (released_groups_ == 0 || pending_count_ >= kMaxPendingNack) return;
  uint16_t mask = 0;
  for (int i = 0; i < std::min(k_, kNackMaskBits); ++i) {
    if (!group->received[i]) mask = static_cast<uint16_t>(mask | (1u << i));
  }
  if (mask == 0) return;
  pending_[pending_count_++] = AVQosNackItem{group->seq, mask};
  while (!nack_queue_.empty() && now - nack_queue_.front().second > kFecGiveUpMs) {
    auto it = nack_by_group_.find(nack_queue_.front().first);
    // The times are compared because the same group number may have a newer record, which must
    // stay.
    if (it != nack_by_group_.end() && it->second.time == nack_queue_.front().second) nack_by_group_.erase(it);
    nack_queue_.pop_front();
  }
  if (nack_by_group_.try_emplace(group->seq, GroupNack{mask, now}).second) nack_queue_.emplace_back(group->seq, now);
  // Keys in the map must be unique, so requests made in the same millisecond take the following
  // ones: 5000, 5001, 5002.
  uint64_t key = now;
  while (nack_by_time_.count(key)) ++key;
  nack_by_time_.emplace(key, TimedNack{group->seq, 1, now});
  group->nacked = true;
}

void WFecDecoder::GetNACKMessages(const AVQosNackItem** items, int* count) {
  // With nothing pending the outputs stay untouched, so the caller has to set the count to 0
  // beforehand.
  if (pending_count_ == 0 || items == nullptr || count == nullptr) return;
  // The copy lets pending_ fill again while the caller reads. The returned pointer holds its
  // contents until the next call that finds items.
  std::copy(pending_, pending_ + pending_count_, handed_out_);
  *items = handed_out_;
  *count = pending_count_;
  pending_count_ = 0;
}

void WFecDecoder::CheckReNACK(uint32_t rtt_ms) {
  if (k_ == 0) return;
  const uint64_t now = Now();
  bool gave_up = false;
  for (auto it = nack_by_time_.begin(); it != nack_by_time_.end();) {
    // A key moved up for uniqueness may lie ahead of now, so the minimum keeps the age at 0
    // instead of wrapping.
    const uint64_t age = now - std::min(now, it->first);
    if (age > kFecGiveUpMs) {
      // Give up on the group: release up to it so later frames flow.
      const uint16_t g = it->second.group;
      // Ends once g is released, because its slot then falls outside the window. ReleaseFront
      // leaves nack_by_time_ alone, so the iterator stays valid.
      while (last_released_ >= 0 && SlotOf(g) < kFecWindowGroups) {
        ReleaseFront();
        gave_up = true;
      }
      it = nack_by_time_.erase(it);
      continue;
    }
    // Waits one and a half round trips before looking again, which is 150 ms for an rtt_ms of 100.
    if (age * 2 < static_cast<uint64_t>(rtt_ms) * 3) {
      ++it;
      continue;
    }
    auto record = nack_by_group_.find(it->second.group);
    if (record == nack_by_group_.end() || record->second.mask == 0) {
      it = nack_by_time_.erase(it);
      continue;
    }
    if (now - it->second.last_sent > static_cast<uint64_t>(rtt_ms) + margin_ && it->second.sent < kMaxNackSends &&
        pending_count_ < kMaxPendingNack) {
      pending_[pending_count_++] = AVQosNackItem{it->second.group, record->second.mask};
      it->second.last_sent = now;
      ++it->second.sent;
    }
    ++it;
  }
  // Groups behind the ones given up on may be complete by now.
  if (gave_up) ReleaseReady(false, now);
}

void WFecDecoder::GetQosPktLossRate(uint32_t* lost, uint32_t* loss_before, uint32_t* residual) {
  uint32_t l = 0, before = 0, after = 0;
  if (expected_ > 0) {
    l = static_cast<uint32_t>(lost_);
    // Rebuilt frames count as lost on the way but not in the residual rate. With 200 expected, 1
    // lost and 3 rebuilt, the rates are 2 and 1 percent after rounding up.
    before = CeilPercent(lost_ + rebuilt_, expected_);
    after = CeilPercent(lost_, expected_);
  }
  if (lost != nullptr) *lost = l;
  if (loss_before != nullptr) *loss_before = before;
  if (residual != nullptr) *residual = after;
  // Each call starts a new measuring period, so two readers would take counts from each other.
  expected_ = lost_ = rebuilt_ = 0;
}

}  // namespace avqos_transfer
