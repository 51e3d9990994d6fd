// The later start's half of "one client per user" (SingleInstance has the
// whole scheme and the wire format): check the user's instance folder and
// hand an encoded message to the instance that listens there, or take the
// start lock when none does. Plain system calls only, no Qt and nothing
// that needs the program's static objects, so a start that only hands a
// link over does it first thing and exits before it pays for a user
// interface.
//
//   int lock = -1;
//   std::string error;
//   switch (HandOverToInstance(folder, message.Encode(), "link", kInstanceHandOverMs, &lock, &error)) {
//     case HandOverOutcome::kHandedOver: return 0;       // the running one has it
//     case HandOverOutcome::kNoInstance: ...             // listen, then close(lock)
//     case HandOverOutcome::kNotTaken: return 1;         // give up; error says why
//     case HandOverOutcome::kFailed: ...                 // no check possible; error says why
//   }
//
// A start keeps trying for the whole of its time: while another start holds
// the lock on its way to listening, while the instance's queue of
// connections is full, and when the instance closed without an answer (it
// is ending; a start after it becomes the instance). Only a start that
// finds nobody listening and takes the lock becomes the instance, so a
// burst of starts, however fast, gives one instance and hands every message
// to it.
//
// Threads: any thread; it blocks for at most about `timeout_ms`.
#pragma once

#include <cstddef>
#include <string>

namespace zvshell {

// The messages a start hands over: "link\n" and the link, or "reopen\n"
// (no link: the running one comes to the front).
inline constexpr char kInstanceLinkTag[] = "link\n";
inline constexpr char kInstanceReopenTag[] = "reopen\n";

// How long a later start keeps trying to hand its message over before it
// gives up (the running instance may be starting, busy or ending).
inline constexpr int kInstanceHandOverMs = 20000;

// The largest message the instance takes.
inline constexpr size_t kMaxInstanceMessageBytes = 512 * 1024;

// "$XDG_RUNTIME_DIR/zorvex", else "/tmp/zorvex-<uid>".
std::string DefaultInstanceFolder();

// The socket the instance listens on, and the lock file next to it.
std::string InstanceSocketPath(const std::string& folder);
std::string InstanceLockPath(const std::string& folder);

enum class HandOverOutcome {
  kHandedOver,  // the running instance answered that it took the message
  kNoInstance,  // nobody listens: the caller holds the start lock
  kNotTaken,    // an instance runs or starts, but did not take the message in time
  kFailed,      // the folder cannot be used, or this process cannot make a socket: no check possible
};

// Makes the folder (this user's only) and hands `body` over, framed as the
// instance reads it, to the instance listening in `folder`, trying again
// until `timeout_ms` from the call have passed; or, when nobody listens
// there and the start lock is free, takes the lock. kNoInstance leaves the
// lock's descriptor in *lock_fd (the caller closes it once it listens or
// gives up); otherwise *lock_fd is -1. `what` names the message in the
// error ("link", "start").
HandOverOutcome HandOverToInstance(const std::string& folder, const std::string& body, const char* what,
                                   int timeout_ms, int* lock_fd, std::string* error);

// Tests: called on the start's thread after each try that did not hand
// the message over, with why ("another start held ..." while a start on
// its way to listening holds the lock), so a test knows that state was
// reached instead of pausing for it. Null (the default) for none.
using HandOverRetryObserver = void (*)(const std::string& why);
void SetHandOverRetryObserverForTesting(HandOverRetryObserver observer);

}  // namespace zvshell
