// RosTimer<T>: a hashed timing wheel of 10 ms ticks over a fixed table of
// 20,000 timer slots, the engine of the framework's timer service.
//
// A slot is taken (AllocSlot, or a run of slots as a group), armed with a
// mode (one-shot or periodic), an interval and a payload T, and fires when
// Poll finds the wheel has passed its bucket: the expiry function receives
// the slot's group, its index and a copy of its payload. The wheel owns every
// table; the owner of a slot owns only the right to arm and free it.
//
// Threads: every operation may be called from any thread and takes the lock
// given to Init (a recursive lock) for its whole run. Poll runs on the
// owner's timer thread and calls the expiry function with that lock held, so
// an expiry handler may arm, disarm or free any slot (its own included) on
// the same thread, and a thread that disarms or frees a slot returns only
// after any firing of that slot in progress has finished. Init must be
// called before any other operation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// The lock the wheel takes around every operation; recursive.
class RosLock {
 public:
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  virtual ~RosLock() = default;
};

template <class T>
class RosTimer {
 public:
  // Called for every expiry, on the polling thread with the lock held:
  // (context, group, member index or slot number, copy of the payload).
  using ExpiryFunction = void (*)(void* context, uint8_t group, uint32_t index, T* notify);

  static constexpr uint32_t kBucketBits = 18;
  static constexpr uint32_t kBucketCount = 1u << kBucketBits;
  static constexpr uint32_t kBucketMask = kBucketCount - 1;
  static constexpr int32_t kSlotCount = 20000;
  static constexpr uint32_t kGroupCount = 200;
  static constexpr uint8_t kSingleGroup = 255;
  static constexpr uint32_t kTickMs = 10;
  // 2^18 - 1 ticks: a longer interval would wrap onto its own bucket.
  static constexpr uint32_t kMaxIntervalMs = (kBucketCount - 1) * kTickMs;
  // A clock step beyond this many ticks between two polls is absorbed.
  static constexpr uint32_t kMaxStepTicks = 200;
  static constexpr uint32_t kMaxGroupMembers = 60000;
  static constexpr uint32_t kDumpBuckets = 18000;

  static constexpr uint8_t kStateFree = 0;
  static constexpr uint8_t kStateAllocated = 1;
  static constexpr uint8_t kStateArmed = 2;
  static constexpr uint32_t kModeOneShot = 0;
  static constexpr uint32_t kModePeriodic = 1;

  RosTimer()
      : buckets_(new int32_t[kListCount]), slots_(new Slot[kSlotCount]()), groups_(new Group[kGroupCount]) {
    // Every list starts empty (-1, all bits set). One fill and plain
    // pointers: the framework is made at each start, and an unoptimised
    // build would otherwise spend most of a start on these 280,000 entries.
    std::memset(buckets_.get(), 0xFF, kListCount * sizeof(int32_t));
    // Not named `slots`: Qt defines that word as a macro, and this header
    // is compiled after Qt's in the batches of Qt programs.
    Slot* table = slots_.get();
    for (int32_t s = 0; s < kSlotCount; ++s) {
      table[s].prev = s - 1;
      table[s].next = s + 1 < kSlotCount ? s + 1 : -1;
      table[s].bprev = -1;
      table[s].bnext = -1;
      table[s].group = kSingleGroup;
    }
  }
  virtual ~RosTimer() = default;
  RosTimer(const RosTimer&) = delete;
  RosTimer& operator=(const RosTimer&) = delete;

  // Stores the lock and the expiry function and puts the wheel on the
  // clock's current bucket. Before any other operation; not under the lock.
  void Init(RosLock* lock, ExpiryFunction expiry, void* context) {
    lock_ = lock;
    expiry_ = expiry;
    expiry_context_ = context;
    position_ = static_cast<uint32_t>((timeGetTime() / kTickMs) & kBucketMask);
    offset_ = 0;
  }

  // The wheel's clock in milliseconds; the owner decides which clock.
  virtual uint64_t timeGetTime() = 0;
  // An arming outside a poll comes due before the poller's planned wait
  // ends (see PlanNextPoll); called with the lock held, at most once per
  // plan. The poller's owner wakes it.
  virtual void OnEarlierArming() {}

  // Takes a free slot (allocated, not armed, group 255) and records `kind`,
  // which FreeSlot must name again. -1 when none is free.
  int32_t AllocSlot(uint8_t kind) {
    Hold hold(lock_);
    if (free_count_ == 0) return -1;
    const int32_t s = free_head_;
    UnlinkFree(s);
    Slot& slot = slots_[s];
    slot.group = kSingleGroup;
    slot.member = 0;
    slot.kind = kind;
    slot.state = kStateAllocated;
    PushUsed(s);
    --free_count_;
    return s;
  }

  // Arms a single slot, replacing any earlier arming. Refused for a slot out
  // of range, free or in a group, a mode other than 0 or 1, an interval
  // below 0 or above kMaxIntervalMs, a periodic interval under one tick, or a
  // null payload.
  bool ArmSlot(int32_t s, uint32_t mode, int32_t interval_ms, const T* notify) {
    if (!ValidSlot(s) || !ValidArming(mode, interval_ms) || notify == nullptr) return false;
    Hold hold(lock_);
    Slot& slot = slots_[s];
    if (slot.state == kStateFree || slot.group != kSingleGroup) return false;
    Arm(s, mode, interval_ms, *notify);
    return true;
  }

  // True when the slot was armed and is now only allocated.
  bool DisarmSlot(int32_t s) {
    if (!ValidSlot(s)) return false;
    Hold hold(lock_);
    if (slots_[s].state != kStateArmed) return false;
    Disarm(s);
    return true;
  }

  bool IsSlotArmed(int32_t s) {
    if (!ValidSlot(s)) return false;
    Hold hold(lock_);
    return slots_[s].state == kStateArmed;
  }

  // Disarms and frees a single slot taken with the same `kind`. False for a
  // free slot, a group member or another kind: a stale or foreign id must
  // not free a slot that someone else holds.
  bool FreeSlot(int32_t s, uint8_t kind) {
    if (!ValidSlot(s)) return false;
    Hold hold(lock_);
    Slot& slot = slots_[s];
    if (slot.state == kStateFree || slot.group != kSingleGroup || slot.kind != kind) return false;
    if (slot.state == kStateArmed) Disarm(s);
    ReturnToFree(s);
    return true;
  }

  // Reserves group `g` with `count` members taken from the free list in
  // order. False when the count is 0, above kMaxGroupMembers or the free
  // count, `g` is out of range or already reserved, or memory runs out.
  bool AllocGroup(uint32_t g, uint32_t count) {
    Hold hold(lock_);
    if (count == 0 || count > kMaxGroupMembers || count > free_count_ || g >= kGroupCount ||
        groups_[g].members) {
      return false;
    }
    std::unique_ptr<uint32_t[]> members(new (std::nothrow) uint32_t[count]);
    if (!members) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t s = free_head_;
      UnlinkFree(s);
      Slot& slot = slots_[s];
      slot.group = static_cast<uint8_t>(g);
      slot.member = static_cast<uint16_t>(i);
      slot.kind = 0;
      slot.state = kStateAllocated;
      PushUsed(s);
      members[i] = static_cast<uint32_t>(s);
    }
    free_count_ -= count;
    groups_[g].count = count;
    groups_[g].members = std::move(members);
    return true;
  }

  bool ArmGroupMember(uint32_t g, uint32_t index, uint32_t mode, int32_t interval_ms, const T* notify) {
    if (g >= kGroupCount || !ValidArming(mode, interval_ms) || notify == nullptr) return false;
    Hold hold(lock_);
    const int32_t s = MemberSlot(g, index);
    if (s < 0) return false;
    Arm(s, mode, interval_ms, *notify);
    return true;
  }

  bool DisarmGroupMember(uint32_t g, uint32_t index) {
    if (g >= kGroupCount) return false;
    Hold hold(lock_);
    const int32_t s = MemberSlot(g, index);
    if (s < 0 || slots_[s].state != kStateArmed) return false;
    Disarm(s);
    return true;
  }

  bool IsGroupMemberArmed(uint32_t g, uint32_t index) {
    if (g >= kGroupCount) return false;
    Hold hold(lock_);
    const int32_t s = MemberSlot(g, index);
    return s >= 0 && slots_[s].state == kStateArmed;
  }

  // Disarms every member, gives the run back to the free list (first member
  // at its head, in member order) and makes the number reservable again.
  bool FreeGroup(uint32_t g) {
    if (g >= kGroupCount) return false;
    Hold hold(lock_);
    Group& group = groups_[g];
    if (!group.members) return false;
    for (uint32_t i = 0; i < group.count; ++i) {
      if (slots_[group.members[i]].state == kStateFree) return false;
    }
    for (uint32_t i = group.count; i-- > 0;) {
      const int32_t s = static_cast<int32_t>(group.members[i]);
      if (slots_[s].state == kStateArmed) Disarm(s);
      ReturnToFree(s);
    }
    group.members.reset();
    group.count = 0;
    return true;
  }

  // Moves the wheel to the clock and fires every bucket it passes, the one
  // it stood on included. A step of more than kMaxStepTicks, or backwards,
  // is taken as a clock jump: the wheel stays where it is and later polls
  // count from there. A periodic slot re-arms from its previous bucket, so
  // one that fell behind fires once per period missed. A slot armed into a
  // bucket while that bucket fires waits for the next poll: a handler that
  // keeps re-arming a zero-tick timer cannot hold the poll forever (nor
  // fire twice in it). Calls made from inside an expiry handler return at
  // once.
  void Poll() {
    Hold hold(lock_);
    if (polling_) return;
    polling_ = true;
    const uint32_t now_tick = static_cast<uint32_t>((timeGetTime() / kTickMs) & kBucketMask);
    uint32_t target = (now_tick + offset_) & kBucketMask;
    const uint32_t distance = (target - position_) & kBucketMask;
    if (distance > kMaxStepTicks) {
      offset_ = (position_ - now_tick) & kBucketMask;
      target = position_;
    }
    const uint32_t from = position_;
    position_ = target;
    for (uint32_t b = from;; b = (b + 1) & kBucketMask) {
      FireBucket(b);
      if (b == target) break;
    }
    // Zero-tick armings made by the handlers join the bucket the wheel now
    // stands on, which the next poll fires first.
    while (buckets_[kDeferredList] >= 0) {
      const int32_t s = buckets_[kDeferredList];
      Unlink(s);
      Append(position_, s);
    }
    polling_ = false;
  }

  // The poller's plan for its next wait, in ms: until the first armed bucket
  // within `idle_ms` comes due (at once when it is due already), `repoll_ms`
  // when the bucket the wheel stands on holds slots armed during the last
  // poll (they fire at the next one), `idle_ms` when nothing is armed that
  // soon. An arming that comes due before the plan calls OnEarlierArming
  // once, so the poller never sleeps past it. `idle_ms` must stay below
  // kMaxStepTicks ticks, or a long wait would be taken for a clock jump.
  uint32_t PlanNextPoll(uint32_t idle_ms, uint32_t repoll_ms) {
    Hold hold(lock_);
    const uint32_t horizon = idle_ms / kTickMs;
    uint32_t d = 0;
    while (d <= horizon && buckets_[(position_ + d) & kBucketMask] < 0) ++d;
    planned_ticks_ = d;
    earlier_told_ = false;
    if (d > horizon) return idle_ms;
    if (d == 0) return repoll_ms;
    const uint64_t now = timeGetTime();
    // Ticks the wheel would advance if polled now.
    const uint32_t advance = (static_cast<uint32_t>(now / kTickMs) + offset_ - position_) & kBucketMask;
    if (advance >= d) return 0;
    return (d - advance) * kTickMs - static_cast<uint32_t>(now % kTickMs);
  }

  // Prints the free count to standard output; 1.
  int DumpFreeSlots() {
    Hold hold(lock_);
    std::printf("\r\nFree Timer node num = %d--------------\r\n", static_cast<int>(free_count_));
    return 1;
  }

  // Prints every armed slot in the next kDumpBuckets buckets; 1.
  int DumpArmedSlots() {
    Hold hold(lock_);
    std::printf("\r\n  trackid  grpnum  grp-idx  timerid  len(ms)\r\n");
    for (uint32_t i = 0; i < kDumpBuckets; ++i) {
      const uint32_t b = (position_ + i) & kBucketMask;
      const int32_t head = buckets_[b];
      if (head < 0) continue;
      int32_t s = head;
      do {
        const Slot& slot = slots_[s];
        std::printf("  %7d  %6d  %7d  %7d  %7d\r\n", static_cast<int>(b), slot.group, slot.member, s,
                    slot.ticks * static_cast<int>(kTickMs));
        s = slot.bnext;
      } while (s != head);
    }
    return 1;
  }

  // Diagnostics and tests.
  uint32_t GetFreeCount() {
    Hold hold(lock_);
    return free_count_;
  }
  uint32_t GetPosition() {
    Hold hold(lock_);
    return position_;
  }
  // The slot behind member `index` of group `g`, -1 when there is none.
  int32_t GetGroupMemberSlot(uint32_t g, uint32_t index) {
    if (g >= kGroupCount) return -1;
    Hold hold(lock_);
    return MemberSlot(g, index);
  }

 private:
  // Plain data, so the table is made zeroed in one go; the constructor sets
  // what starts other than zero (the links, the group).
  struct Slot {
    int32_t prev;    // free or used list
    int32_t next;
    int32_t bprev;   // circular list of the bucket the slot is in, -1 when in none
    int32_t bnext;
    uint8_t state;   // kStateFree at first
    uint8_t mode;    // kModeOneShot at first
    uint8_t group;   // kSingleGroup at first
    uint8_t kind;
    uint16_t member;
    int32_t ticks;
    // The bucket the slot is in or was last in; kFiringList while its bucket
    // is being fired, kDeferredList while it waits for the end of a poll.
    uint32_t bucket;
    T notify;
  };
  static_assert(kStateFree == 0 && kModeOneShot == 0, "a zeroed slot is free and one-shot");
  struct Group {
    uint32_t count = 0;
    std::unique_ptr<uint32_t[]> members;
  };

  // Two lists beside the buckets: the bucket being fired (taken off its
  // bucket first, so a slot landing there meanwhile stays for the next
  // poll), and the zero-tick armings made during a poll.
  static constexpr uint32_t kFiringList = kBucketCount;
  static constexpr uint32_t kDeferredList = kBucketCount + 1;
  static constexpr uint32_t kListCount = kBucketCount + 2;

  class Hold {
   public:
    explicit Hold(RosLock* lock) : lock_(lock) { lock_->Lock(); }
    ~Hold() { lock_->UnLock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    RosLock* lock_;
  };

  static bool ValidSlot(int32_t s) { return s >= 0 && s < kSlotCount; }
  static bool ValidArming(uint32_t mode, int32_t interval_ms) {
    if (mode != kModeOneShot && mode != kModePeriodic) return false;
    if (interval_ms < 0 || static_cast<uint32_t>(interval_ms) > kMaxIntervalMs) return false;
    return !(mode == kModePeriodic && interval_ms < static_cast<int32_t>(kTickMs));
  }

  int32_t MemberSlot(uint32_t g, uint32_t index) const {
    const Group& group = groups_[g];
    if (!group.members || index >= group.count) return -1;
    return static_cast<int32_t>(group.members[index]);
  }

  void Arm(int32_t s, uint32_t mode, int32_t interval_ms, const T& notify) {
    Slot& slot = slots_[s];
    if (slot.state == kStateArmed) Unlink(s);
    slot.mode = static_cast<uint8_t>(mode);
    slot.ticks = interval_ms / static_cast<int32_t>(kTickMs);
    slot.notify = notify;
    if (polling_ && slot.ticks == 0) {
      Append(kDeferredList, s);
    } else {
      Append((position_ + static_cast<uint32_t>(slot.ticks)) & kBucketMask, s);
    }
    slot.state = kStateArmed;
    // During a poll the poller plans again afterwards and sees the slot.
    if (!polling_ && !earlier_told_ && static_cast<uint32_t>(slot.ticks) < planned_ticks_) {
      earlier_told_ = true;
      OnEarlierArming();
    }
  }

  void Disarm(int32_t s) {
    Unlink(s);
    slots_[s].state = kStateAllocated;
  }

  // Appends `s` to bucket (or firing list) `b`.
  void Append(uint32_t b, int32_t s) {
    Slot& slot = slots_[s];
    slot.bucket = b;
    const int32_t head = buckets_[b];
    if (head < 0) {
      buckets_[b] = s;
      slot.bprev = slot.bnext = s;
      return;
    }
    const int32_t tail = slots_[head].bprev;
    slot.bprev = tail;
    slot.bnext = head;
    slots_[tail].bnext = s;
    slots_[head].bprev = s;
  }

  // Takes `s` out of the list it is in.
  void Unlink(int32_t s) {
    Slot& slot = slots_[s];
    int32_t& head = buckets_[slot.bucket];
    if (slot.bnext == s) {
      head = -1;
    } else {
      slots_[slot.bprev].bnext = slot.bnext;
      slots_[slot.bnext].bprev = slot.bprev;
      if (head == s) head = slot.bnext;
    }
    slot.bprev = slot.bnext = -1;
  }

  void FireBucket(uint32_t b) {
    const int32_t head = buckets_[b];
    if (head < 0) return;
    buckets_[b] = -1;
    buckets_[kFiringList] = head;
    int32_t s = head;
    do {
      slots_[s].bucket = kFiringList;
      s = slots_[s].bnext;
    } while (s != head);
    while ((s = buckets_[kFiringList]) >= 0) {
      Unlink(s);
      slots_[s].bucket = b;
      Fire(s);
    }
  }

  void Fire(int32_t s) {
    Slot& slot = slots_[s];
    const uint32_t index = slot.group != kSingleGroup ? slot.member : static_cast<uint32_t>(s);
    const uint8_t group = slot.group;
    T copy = slot.notify;
    if (slot.mode == kModePeriodic) {
      Append((slot.bucket + static_cast<uint32_t>(slot.ticks)) & kBucketMask, s);
    } else {
      slot.state = kStateAllocated;
    }
    // The handler may free or re-arm this slot; nothing of it is read after.
    if (expiry_) expiry_(expiry_context_, group, index, &copy);
  }

  void UnlinkFree(int32_t s) {
    Slot& slot = slots_[s];
    if (slot.prev >= 0) slots_[slot.prev].next = slot.next; else free_head_ = slot.next;
    if (slot.next >= 0) slots_[slot.next].prev = slot.prev;
    slot.prev = slot.next = -1;
  }
  void PushUsed(int32_t s) {
    Slot& slot = slots_[s];
    slot.prev = -1;
    slot.next = used_head_;
    if (used_head_ >= 0) slots_[used_head_].prev = s;
    used_head_ = s;
  }
  // From the used list to the head of the free list.
  void ReturnToFree(int32_t s) {
    Slot& slot = slots_[s];
    if (slot.prev >= 0) slots_[slot.prev].next = slot.next; else used_head_ = slot.next;
    if (slot.next >= 0) slots_[slot.next].prev = slot.prev;
    slot.prev = -1;
    slot.next = free_head_;
    if (free_head_ >= 0) slots_[free_head_].prev = s;
    free_head_ = s;
    slot.state = kStateFree;
    slot.group = kSingleGroup;
    slot.kind = 0;
    ++free_count_;
  }

  // List heads (slot numbers, -1 for none): the buckets, then the two lists.
  std::unique_ptr<int32_t[]> buckets_;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Group[]> groups_;
  int32_t free_head_ = 0;
  int32_t used_head_ = -1;
  uint32_t position_ = 0;
  uint32_t free_count_ = kSlotCount;
  uint32_t offset_ = 0;
  bool polling_ = false;  // under the lock; stops a nested Poll
  // The poller's planned wait in ticks from position_ (see PlanNextPoll);
  // until the first plan, every arming is earlier.
  uint32_t planned_ticks_ = kBucketCount;
  bool earlier_told_ = false;
  ExpiryFunction expiry_ = nullptr;
  void* expiry_context_ = nullptr;
  RosLock* lock_ = nullptr;
};
