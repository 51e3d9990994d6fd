// zorvex_log_unscramble: prints scrambled client log files as plain text.
//
//   zorvex_log_unscramble FILE...   each file in turn to standard output
//   zorvex_log_unscramble           standard input to standard output
//
// Scrambling is its own inverse, so the same run also scrambles a plain file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/log_writer.h"

namespace {

bool Copy(FILE* in, const char* name) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    Zorvex::ScrambleLogBytes(buffer, buffer, n);
    if (std::fwrite(buffer, 1, n, stdout) != n) {
      std::fprintf(stderr, "zorvex_log_unscramble: writing: %s\n", std::strerror(errno));
      return false;
    }
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "zorvex_log_unscramble: reading %s: %s\n", name, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Copy(stdin, "standard input") ? 0 : 1;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    FILE* in = std::fopen(argv[i], "rb");
    if (!in) {
      std::fprintf(stderr, "zorvex_log_unscramble: %s: %s\n", argv[i], std::strerror(errno));
      status = 1;
      continue;
    }
    if (!Copy(in, argv[i])) status = 1;
    std::fclose(in);
  }
  return std::fflush(stdout) == 0 ? status : 1;
}
