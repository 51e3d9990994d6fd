// The network quality level the meeting window shows, from 0 (no
// connection) to 5 (best), from what the room session and the media
// transport report.
//
// A room session that is not established gives 0; without a media
// transport, 1. Otherwise the loss figure m is the larger of the sending
// streams' highest loss and the receiving streams' lowest loss (a single
// bad receiving stream does not mark the whole network down), held to 0..8,
// and the level is 5 - (m + 1) / 2: 0 → 5, 1–2 → 4, 3–4 → 3, 5–6 → 2, 7+ → 1.
// The transport's figures are unsigned; one above 2^31 (a counter gone
// wrong) counts as the worst loss, never as a level above 5.
//
// Threads: any; no state.
#pragma once

#include <cstdint>

namespace zvadaptors {

struct NetFigures {
  bool sessionEstablished = false;
  bool hasTransport = false;
  uint32_t upMaxLoss = 0;
  uint32_t downMinLoss = 0;
};

int64_t NetLevel(const NetFigures& figures);

}  // namespace zvadaptors
