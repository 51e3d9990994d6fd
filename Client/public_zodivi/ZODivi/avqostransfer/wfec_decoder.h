// The receiving end of the FEC layer for one stream.
//
// WFecDecoder collects FEC frames into groups in a window of 64 groups,
// hands source frames on in order, rebuilds lost source frames from repair
// frames, gives up on a group 600 ms after its last frame, counts losses,
// and asks the sender again for lost source frames (NACK) within limits of
// time and count.
//
//   WFecDecoder dec;
//   dec.SetCallback(&sink);
//   dec.SetFECParam(k, r, maxr, L);
//   dec.Write(frame, L + 2);              // per received FEC frame
//   dec.GetNACKMessages(&items, &count);  // then send them
//   dec.CheckReNACK(rtt);                 // every 8 ms or more
//
// Threads: no lock of its own; the receiving client calls every operation
// under its lock, and OnFrameCallback runs inside Write or CheckReNACK.
// Time comes from the clock given to SetClock.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"

namespace avqos_transfer {

struct wfec_parms;

class IFecDecoderCallback {
 public:
  virtual void OnFrameCallback(const uint8_t* payload, int len, uint16_t group, uint8_t sub_seqnum) = 0;

 protected:
  virtual ~IFecDecoderCallback() = default;
};

inline constexpr int kFecWindowGroups = 64;
inline constexpr uint32_t kFecGiveUpMs = 600;
inline constexpr int kMaxPendingNack = 100;
inline constexpr uint32_t kNackMaxRttMs = 249;

class WFecDecoder {
 public:
  WFecDecoder();
  ~WFecDecoder();
  WFecDecoder(const WFecDecoder&) = delete;
  WFecDecoder& operator=(const WFecDecoder&) = delete;

  void SetCallback(IFecDecoderCallback* callback) { callback_ = callback; }
  void SetStmID(uint32_t stmid) { stmid_ = stmid; }
  void SetClock(IAVQosClock* clock) { clock_ = clock != nullptr ? clock : SystemClock(); }

  // k 1-16, r 0-16, maxr r-16, L 1-1000. Unchanged k, maxr and L change
  // nothing; otherwise the window starts anew from the next frame.
  bool SetFECParam(int k, int r, int maxr, int frame_len);
  // One FEC frame, head included (L + 2 bytes).
  void Write(const uint8_t* frame, int len);
  // Hands out the pending NACK items (and forgets them) when there are any;
  // the array stays valid until the next call.
  void GetNACKMessages(const AVQosNackItem** items, int* count);
  // Repeats NACKs that went unanswered and gives up on old ones.
  void CheckReNACK(uint32_t rtt_ms);
  // Lost source frames, loss before recovery and residual loss (percent)
  // since the last call.
  void GetQosPktLossRate(uint32_t* lost, uint32_t* loss_before, uint32_t* residual);
  void SetNACKParam(int8_t enable, uint32_t margin_ms);
  void SetRTT(uint32_t rtt_ms) { rtt_ = rtt_ms; }
  // How many groups behind the newest a group must lie before the first
  // two frames of a group ask for its losses (1 or 2).
  void SetNACKDelay(int groups) { nack_delay_ = groups; }
  void Destroy();

  int K() const { return k_; }
  int N() const { return n_; }
  int FrameLen() const { return frame_len_; }
  bool NackEnabled() const { return nack_on_; }

 private:
  struct Group {
    uint16_t seq = 0;
    int count = 0;
    int next = 0;
    uint8_t subs[16] = {};
    uint8_t* payload[16] = {};
    bool received[16] = {};
    bool nacked = false;
    bool timed = false;
    uint64_t time = 0;
    uint8_t* storage = nullptr;
    ~Group();
    void Clear(uint16_t label);
  };
  struct GroupNack {
    uint16_t mask;
    uint64_t time;
  };
  struct TimedNack {
    uint16_t group;
    int sent;
    uint64_t last_sent;
  };

  uint64_t Now();
  // Window slot of `group` ahead of the last released one (0 = next).
  int SlotOf(uint16_t group) const;
  Group* EnsureSlot(int slot);
  bool IsValidFrame(uint16_t group, int sub) const;
  bool InsertGroup(Group* group, const uint8_t* frame, int sub, int slot, uint64_t now);
  void HandOnInOrder(Group* group, bool first_frame);
  // Releases from the front while groups are complete or given up.
  void ReleaseReady(bool first_frame, uint64_t now);
  void ReleaseFront();
  void BuildNack(Group* group, uint64_t now);

  IFecDecoderCallback* callback_ = nullptr;
  IAVQosClock* clock_;
  uint32_t stmid_ = 0;
  uint32_t last_clock_ = 0;
  uint64_t now_ = 0;
  bool clock_started_ = false;

  int k_ = 0;
  int n_ = 0;
  int maxr_ = 0;
  int frame_len_ = 0;
  wfec_parms* code_ = nullptr;

  std::unique_ptr<Group> window_[kFecWindowGroups];
  int last_released_ = -1;
  uint64_t expected_ = 0;
  uint64_t lost_ = 0;
  uint64_t rebuilt_ = 0;
  uint64_t released_groups_ = 0;

  bool nack_on_ = false;
  uint32_t margin_ = 5;
  uint32_t rtt_ = 40;
  int nack_delay_ = 2;
  AVQosNackItem pending_[kMaxPendingNack];
  int pending_count_ = 0;
  AVQosNackItem handed_out_[kMaxPendingNack];
  std::map<uint16_t, GroupNack> nack_by_group_;
  std::map<uint64_t, TimedNack> nack_by_time_;
  std::deque<std::pair<uint16_t, uint64_t>> nack_queue_;
  // Groups released while a NACK for them was open, until their number
  // comes round again: their late answers are dropped without a word.
  std::bitset<kFecGroupCount> answered_late_;
};

}  // namespace avqos_transfer
