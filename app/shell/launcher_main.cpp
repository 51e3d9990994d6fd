// zorvex-launch: the program the desktop entry starts, for a click in the
// menu or on a link. While this user's client runs, it hands the link (or,
// without one, "come to the front") to it over the local socket and exits.
// It links none of the client's libraries (no Qt, no X, no codecs), so a
// clicked link costs about what starting any small program costs, not the
// loading of the client's fifty-odd shared libraries. Otherwise it becomes
// the client: it executes zorvex from its own folder with the same
// arguments, in the same process (a session manager's signals reach the
// client), and the client decides again under the start lock, so two
// launches at the same moment still give one client. A client that runs
// but takes nothing in time is not started twice: the launch gives up with
// a message.
#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/command_line.h"
#include "app/shell/instance_hand_over.h"

namespace {

// The client's path: zorvex in the folder this program lives in.
std::string ClientPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zorvex";  // found on PATH
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "zorvex";
}

}  // namespace

int main(int argc, char** argv) {
  const zvshell::ShellCommandLine line = zvshell::ParseShellCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Only a plain start hands over; the client answers the other options.
  if (!line.once && !line.help && !line.version) {
    const bool link = !line.link.empty();
    const std::string body = link ? zvshell::kInstanceLinkTag + line.link : zvshell::kInstanceReopenTag;
    int lock = -1;
    std::string error;
    const zvshell::HandOverOutcome outcome =
        zvshell::HandOverToInstance(zvshell::DefaultInstanceFolder(), body, link ? "link" : "start",
                                    zvshell::kInstanceHandOverMs, &lock, &error);
    if (outcome == zvshell::HandOverOutcome::kHandedOver) {
      std::printf("zorvex: handed %s to the running instance\n", link ? "the link" : "the start");
      return 0;
    }
    if (outcome == zvshell::HandOverOutcome::kNotTaken) {
      // The client would only wait as long again: a program runs or starts.
      std::fprintf(stderr, "zorvex-launch: %s; not starting a second program beside the running one\n",
                   error.c_str());
      return 1;
    }
    // The client takes the lock again (and says why a hand-over failed).
    if (lock >= 0) ::close(lock);
  }
  std::fflush(stdout);
  const std::string client = ClientPath();
  argv[0] = const_cast<char*>(client.c_str());
  if (client.find('/') != std::string::npos) {
    ::execv(client.c_str(), argv);
  } else {
    ::execvp(client.c_str(), argv);
  }
  std::fprintf(stderr, "zorvex-launch: cannot start %s: %s\n", client.c_str(), std::strerror(errno));
  return 127;
}
