#include "Client/public_zodivi/ZODivi/wmultiavmp/media_unit_counts.h"

#include <atomic>


namespace wmultiavmp {
namespace {

struct Tally {
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};
};

Tally* TallyOf(uint8_t media_type) {
  static Tally audio, video;
  if (media_type == MULTIAV_MEDIATYPE_AUDIO) return &audio;
  if (media_type == MULTIAV_MEDIATYPE_VIDEO) return &video;
  return nullptr;
}

}  // namespace

MediaUnitCounts CountedMediaUnits(uint8_t media_type) {
  MediaUnitCounts counts;
  if (Tally* tally = TallyOf(media_type)) {
    counts.sent = tally->sent.load(std::memory_order_relaxed);
    counts.received = tally->received.load(std::memory_order_relaxed);
  }
  return counts;
}

void CountSentMediaUnit(uint8_t media_type) {
  if (Tally* tally = TallyOf(media_type)) tally->sent.fetch_add(1, std::memory_order_relaxed);
}

void CountReceivedMediaUnit(uint8_t media_type) {
  if (Tally* tally = TallyOf(media_type)) tally->received.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace wmultiavmp
