// The zorvex executable. Until the meeting application exists it starts the
// base services that have been built, reports what it did and exits 0.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"

int main(int argc, char** argv) {
  // A peer that closes a connection must not kill the process.
  signal(SIGPIPE, SIG_IGN);

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zorvex 0.1\n");
      return 0;
    }
  }

  const std::string data = platform::DataFolder();
  if (!platform::EnsureFolder(data)) {
    std::fprintf(stderr, "zorvex: cannot create the data folder %s\n", data.c_str());
    return 1;
  }
  std::printf("zorvex: data folder %s\n", data.c_str());
  std::printf("zorvex: base services started and stopped; the meeting application is not built yet\n");
  return 0;
}
