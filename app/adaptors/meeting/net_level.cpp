/*
 * Maps session, transport and loss figures to one level, testing the session first so its absence
 * outranks a missing transport.
 */
#include "app/adaptors/meeting/net_level.h"

#include <algorithm>

namespace zvadaptors {

int64_t NetLevel(const NetFigures& figures) {
  if (!figures.sessionEstablished) return 0;
  if (!figures.hasTransport) return 1;
  constexpr uint32_t kWorst = 8;
  const uint32_t loss = std::min(std::max(figures.upMaxLoss, figures.downMinLoss), kWorst);
  return 5 - (static_cast<int64_t>(loss) + 1) / 2;
}

}  // namespace zvadaptors
