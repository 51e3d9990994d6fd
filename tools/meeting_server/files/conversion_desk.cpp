#include "tools/meeting_server/files/conversion_desk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/meeting_server/meeting_log.h"

extern char** environ;

namespace meetingserver {

namespace {

// Runs argv under coreutils' timeout; true on exit code 0.
bool Run(std::vector<std::string> args, int limit_seconds) {
  args.insert(args.begin(), {"timeout", "-s", "KILL", std::to_string(limit_seconds)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool StartsWith(const std::string& path, const char* magic) {
  std::ifstream in(path, std::ios::binary);
  std::string head(std::strlen(magic), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in && head == magic;
}

}  // namespace

std::vector<std::string> ConvertToPages(const std::string& input, const std::string& folder, int limit_seconds) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool ok = false;
  if (StartsWith(input, "%PDF")) {
    ok = Run({"pdftoppm", "-png", "-r", "48", input, folder + "/page"}, limit_seconds);
  } else {
    // "convert" reads the picture kinds it knows by their content; the
    // input's policy of ImageMagick still applies.
    ok = Run({"convert", input, "-resize", "1280x1280>", folder + "/page-%d.png"}, limit_seconds);
  }
  std::vector<std::string> pages;
  if (!ok) {
    MeetingLog("files: conversion of %s failed", input.c_str());
    return pages;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".png") pages.push_back(entry.path().string());
  }
  // pdftoppm numbers from 1 (zero-padded to the page count's width),
  // convert from 0: both sort by their number.
  auto number = [](const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const size_t dash = stem.rfind('-');
    return dash == std::string::npos ? 0L : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
  };
  std::sort(pages.begin(), pages.end(), [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
  return pages;
}

}  // namespace meetingserver
