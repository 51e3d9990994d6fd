#include "tools/meeting_server/media/media_impairment.h"

#include <algorithm>
#include <string>

#include "tools/command_line.h"

namespace meetingserver {

UnitImpairer::UnitImpairer(const StreamImpairment& impairment, uint32_t seed)
    : impairment_(impairment), rng_(seed) {
  impairment_.loss = std::clamp(impairment_.loss, 0.0, 1.0);
  impairment_.burst = std::max<uint32_t>(impairment_.burst, 1);
  // A run of b lost units follows a start with probability q; the share lost
  // is q·b / (1 + q·(b − 1)) = loss, so q = loss / (b − loss·(b − 1)).
  const double b = impairment_.burst;
  const double p = impairment_.loss;
  start_ = p >= 1.0 ? 1.0 : p / (b - p * (b - 1.0));
}

bool UnitImpairer::DrawLoss() {
  if (run_left_ > 0) {
    --run_left_;
    return true;
  }
  if (start_ <= 0.0) return false;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (u(rng_) >= start_) return false;
  run_left_ = impairment_.burst - 1;
  return true;
}

UnitImpairer::Verdict UnitImpairer::OnUnit(uint32_t bytes, uint64_t now_us) {
  if (DrawLoss()) return Verdict::kLost;
  if (impairment_.cap_kbps == 0) return Verdict::kPass;
  const double rate = impairment_.cap_kbps * 1000.0 / 8.0 / 1e6;  // bytes per microsecond
  // A bucket of 100 ms at the cap (at least a few full units) absorbs the
  // bursts of a key frame the way a router's queue does.
  const double depth = std::max(rate * 100000.0, 4000.0);
  if (last_us_ == 0) {
    tokens_ = depth;
  } else {
    tokens_ = std::min(depth, tokens_ + static_cast<double>(now_us - last_us_) * rate);
  }
  last_us_ = now_us;
  if (tokens_ < bytes) return Verdict::kOverflow;
  tokens_ -= bytes;
  return Verdict::kPass;
}

bool UnitImpairer::DropQos() { return impairment_.qos_too && DrawLoss(); }

void LegStats::OnPublisherUnit(uint16_t seq) {
  if (!seen_) {
    seen_ = true;
    last_ = seq;
    counted_ = 1;
    return;
  }
  const uint16_t d = static_cast<uint16_t>(seq - last_);
  if (d == 0) return;  // a repeat
  if (d >= 0x8000) {
    // A late unit fills one of the gaps counted before.
    if (lost_ > 0) --lost_;
    return;
  }
  if (d > 255) {
    // The publisher started over; not a loss.
    ++counted_;
  } else {
    lost_ += d - 1u;
    longest_gap_ = std::max<uint32_t>(longest_gap_, d - 1u);
    counted_ += d;
  }
  last_ = seq;
}

void LegStats::OnOffered(uint32_t bytes, bool overflow) {
  offered_bytes_ += bytes;
  ++offered_units_;
  if (overflow) {
    overflow_bytes_ += bytes;
    ++overflow_units_;
  }
}

void LegStats::FillState(uint8_t* state) {
  auto percent = [](uint64_t part, uint64_t whole) -> uint8_t {
    if (whole == 0) return 0;
    return static_cast<uint8_t>(std::min<uint64_t>(100, (part * 100 + whole - 1) / whole));
  };
  state[4] = percent(overflow_bytes_, offered_bytes_);              // bovr
  state[5] = percent(lost_, counted_);                              // bplr
  state[6] = static_cast<uint8_t>(std::min<uint32_t>(longest_gap_, 255));  // bpld
  state[7] = percent(overflow_units_, offered_units_);              // bfplr
  state[8] = 0;                                                     // bc
  state[9] = 0;
  counted_ = lost_ = longest_gap_ = 0;
  offered_bytes_ = overflow_bytes_ = 0;
  offered_units_ = overflow_units_ = 0;
}

int ParseImpairmentSwitch(int argc, char** argv, int i, StreamImpairment* impairment, uint32_t* seed) {
  const std::string arg = argv[i];
  if (arg == "--qos-loss") {
    impairment->qos_too = true;
    return 1;
  }
  if (arg != "--loss" && arg != "--burst" && arg != "--delay" && arg != "--cap" && arg != "--seed") return 0;
  if (i + 1 >= argc) return -1;
  const char* value = argv[i + 1];
  long number = 0;
  bool ok = false;
  if (arg == "--loss" && (ok = zorvextools::ParseNumber(value, 0, 100, &number))) {
    impairment->loss = static_cast<double>(number) / 100.0;
  } else if (arg == "--burst" && (ok = zorvextools::ParseNumber(value, 1, 1000, &number))) {
    impairment->burst = static_cast<uint32_t>(number);
  } else if (arg == "--delay" && (ok = zorvextools::ParseNumber(value, 0, 10000, &number))) {
    impairment->delay_ms = static_cast<uint32_t>(number);
  } else if (arg == "--cap" && (ok = zorvextools::ParseNumber(value, 0, 10000000, &number))) {
    impairment->cap_kbps = static_cast<uint32_t>(number);
  } else if (arg == "--seed" && (ok = zorvextools::ParseNumber(value, 0, 2147483647, &number))) {
    *seed = static_cast<uint32_t>(number);
  }
  return ok ? 2 : -1;
}

}  // namespace meetingserver
