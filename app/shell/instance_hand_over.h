// The later start's half of "one client per user" (SingleInstance has the
// whole scheme and the wire format): check the user's instance folder, take
// the start lock, and hand an encoded message to the instance that listens
// there. Plain system calls only, no Qt and nothing that needs the
// program's static objects, so a start that only hands a link over does it
// first thing and exits before it pays for a user interface.
//
//   int lock = -1;
//   std::string error;
//   switch (HandOverToInstance(folder, message.Encode(), "link", 1000, &lock, &error)) {
//     case HandOverOutcome::kHandedOver: return 0;       // the running one has it
//     case HandOverOutcome::kNoInstance: ...             // listen, then close(lock)
//     case HandOverOutcome::kFailed: ...                 // error says why
//   }
//
// Threads: any thread; it blocks for at most about `timeout_ms`.
#pragma once

#include <string>

namespace zvshell {

// The messages a start hands over: "link\n" and the link, or "reopen\n"
// (no link: the running one comes to the front).
inline constexpr char kInstanceLinkTag[] = "link\n";
inline constexpr char kInstanceReopenTag[] = "reopen\n";

// How long a later start waits for the running instance to take its message.
inline constexpr int kInstanceHandOverMs = 1000;

// "$XDG_RUNTIME_DIR/zorvex", else "/tmp/zorvex-<uid>".
std::string DefaultInstanceFolder();

// The socket the instance listens on, and the lock file next to it.
std::string InstanceSocketPath(const std::string& folder);
std::string InstanceLockPath(const std::string& folder);

enum class HandOverOutcome {
  kHandedOver,  // the running instance answered that it took the message
  kNoInstance,  // nobody listens: the caller holds the start lock
  kFailed,      // the folder cannot be used, or nobody took the message in time
};

// Makes the folder (this user's only), takes the start lock within
// `timeout_ms` and hands `body` over, framed as the instance reads it, to
// the instance listening in `folder`, within `timeout_ms` from the call.
// kNoInstance leaves the lock's descriptor in *lock_fd (the caller closes
// it once it listens or gives up); otherwise *lock_fd is -1. `what` names
// the message in the error ("link", "start").
HandOverOutcome HandOverToInstance(const std::string& folder, const std::string& body, const char* what,
                                   int timeout_ms, int* lock_fd, std::string* error);

}  // namespace zvshell
