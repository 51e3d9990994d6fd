// When the start-up window, rebuilding a lost meeting, tries again and when
// it gives up. An attempt that fails because the server could not be
// reached, went away meanwhile, answered nothing in time, or answered that
// it cannot take the person in just now is tried again after a pause, for
// as long as the server was heard from within the patience: a server that
// comes and goes (restarted again and again) keeps being retried, however
// its restarts fall against the attempts; one that is gone is told once,
// a patience after it was last heard. An answer that will not change by
// asking again (no such room, a wrong password, a full room) ends it at
// once.
//
//   ReconnectRetry retry;
//   retry.Begin(clock.SteadyNow());            // the meeting was lost
//   retry.Heard(clock.SteadyNow());            // the server answered a step
//   if (retry.Failed(kind, code, clock.SteadyNow()) == ReconnectRetry::kTryAgain)
//     ...start again after ReconnectRetry::kPauseSeconds...
//
// Plain values on seconds of a steady clock: on the wall clock, the
// system's clock set forward (NTP as the network comes back) would end the
// patience at once. Not thread-safe (the start-up window's main thread).
#pragma once

#include <cstdint>

namespace zvlogin {

class ReconnectRetry {
 public:
  // Between a failed attempt and the next: a restarted service is usually
  // back within it, and a refused connection costs the server nothing.
  static constexpr double kPauseSeconds = 2.0;
  // How long the server may stay silent before the reconnection gives up:
  // longer than a service takes to start again, short enough that a
  // person whose server is gone is told within half a minute.
  static constexpr double kPatienceSeconds = 20.0;

  // The start-up's results that asking again can change: no reply in
  // time, a room entered without its media, and the server's "not logged
  // in", "admission not valid", "no server for the room" and "cannot admit
  // you now" (a service that restarted between two steps of one attempt
  // answers so).
  static bool Transient(int64_t result);

  enum class Failure { kSessionClosed, kSessionNotCreated, kResult };
  enum Next { kGiveUp, kTryAgain };

  // A lost meeting is being entered again: the server was there until now.
  void Begin(double now);
  // The reconnection is over (the room entered, the person left, or it
  // gave up).
  void End() { active_ = false; }
  bool active() const { return active_; }
  // The server answered a step of the attempt.
  void Heard(double now);
  // An attempt failed: try again, or give up. A session that closed had
  // been answered by the server, so it counts as hearing from it; a
  // session never created does not. Giving up ends the reconnection.
  Next Failed(Failure failure, int64_t result, double now);
  // The attempts that failed since Begin.
  int failures() const { return failures_; }

 private:
  bool active_ = false;
  double lastHeard_ = 0;
  int failures_ = 0;
};

}  // namespace zvlogin
