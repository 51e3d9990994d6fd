// Runs a piece of work in a child process that has a private network
// namespace of its own, whose loopback link delays every packet by a fixed
// time and drops a share of them at random. Both directions cross the one
// loopback link, so a delay of D makes a round trip of 2 D.
//
// The link is the kernel's netem queue ("tc qdisc add dev lo root netem
// delay D loss L%"). Where the kernel has no netem, the packet filter drops
// arriving packets ("iptables -A INPUT ... statistic") and queues the others
// to a delay line in the child ("NFQUEUE"), which lets each one go on after
// D: the packets stay in the kernel, only the moment they go on is decided
// here. The loopback MTU
// is set to 1500, the size of a real path. Needs root (and iproute2, and
// iptables for the fall-back); otherwise the result says Skipped, with the
// reason.
//
// The work runs on the child's main thread and returns whether it passed,
// with a text (what went wrong, or what it measured) that reaches the
// parent; the parent waits up to the deadline and kills a child that hangs.
// Call from a test's or benchmark's main thread while no other thread of the
// process holds a lock (the child is forked).
#pragma once

#include <functional>
#include <string>

namespace sessiontest {

struct IsolatedResult {
  enum Kind { kPassed, kFailed, kSkipped };
  Kind kind = kFailed;
  std::string text;  // the child's text: why it failed or was skipped, or its report
  std::string link;  // how the link was made: "netem" or "nfqueue"
};

IsolatedResult RunOnLossyLink(int delay_ms, int loss_percent, int deadline_ms,
                              const std::function<bool(std::string* text)>& work);

}  // namespace sessiontest
