#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"

#include "baselib/wbase_time.h"

namespace avqos_transfer {
namespace {

class MonotonicClock final : public IAVQosClock {
 public:
  uint32_t NowMs() override { return static_cast<uint32_t>(WBASELIB::MonotonicTickMs()); }
};

}  // namespace

IAVQosClock* SystemClock() {
  static MonotonicClock clock;
  return &clock;
}

}  // namespace avqos_transfer
