#include "app/ui/login/reconnect_rules.h"

namespace zvlogin {

namespace {
// The core's own results (no reply in time; in the room without media).
constexpr int64_t kReplyTimedOut = 4100;
constexpr int64_t kInRoomWithoutMedia = 4098;
}  // namespace

bool ReconnectRetry::Transient(int64_t result) {
  switch (result) {
    case kReplyTimedOut:
    case kInRoomWithoutMedia:
    case 8451:  // not logged in
    case 8452:  // admission not valid
    case 8454:  // no server for the room
    case 8471:  // cannot admit you now
      return true;
    default:
      return false;
  }
}

void ReconnectRetry::Begin(double now) {
  active_ = true;
  lastHeard_ = now;
  failures_ = 0;
}

void ReconnectRetry::Heard(double now) {
  if (active_ && now > lastHeard_) lastHeard_ = now;
}

ReconnectRetry::Next ReconnectRetry::Failed(Failure failure, int64_t result, double now) {
  if (!active_) return kGiveUp;
  ++failures_;
  if (failure == Failure::kSessionClosed) Heard(now);
  const bool worthAnother = failure != Failure::kResult || Transient(result);
  // A clock that went back all the same (a caller on the wall clock)
  // starts the patience again from now, rather than stretching it by the
  // step.
  if (now < lastHeard_) lastHeard_ = now;
  if (worthAnother && now - lastHeard_ < kPatienceSeconds) return kTryAgain;
  active_ = false;
  return kGiveUp;
}

}  // namespace zvlogin
