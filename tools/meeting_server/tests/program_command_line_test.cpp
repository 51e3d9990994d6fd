// The programs' command lines as a user meets them: --help tells what the
// program is, each option with a line of its own and an example, on
// standard output with exit 0; an unknown option or a bad value is named
// on standard error with exit 2, and the program does not start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/process_harness.h"

namespace {

struct Program {
  const char* exe;
  const char* name;
  std::vector<std::string> options;  // each must have its own help line
  std::vector<std::string> in_help;  // further texts the help must hold
  // Texts a user must not meet in the help: the desktop program's switches
  // for its tests are environment variables nobody else should set.
  std::vector<std::string> not_in_help = {};
};

const Program kPrograms[] = {
    {ZORVEX_APP_EXE, "zorvex", {"--once", "--version", "--help"}, {"meeting client", "Examples:"}, {"ZORVEX_TEST_", "For tests"}},
    {ZORVEX_MEETING_SERVER_EXE,
     "zorvex_meeting_server",
     {"--entrance PORT", "--front PORT", "--room PORT", "--media PORT", "--media-udp PORT", "--files PORT",
      "--demo FILE", "--bind IPV4", "--update PORT", "--loss PERCENT", "--update-mode MODE", "--file-short"},
     {"loopback meeting service", "Test switches", "Examples:"}},
    {ZORVEX_CORE_CLIENT_EXE,
     "zorvex_core_client",
     {"--front LINK", "--user NAME", "--room ID", "--download NAME DIR", "--download-wait MS", "--upload PATH",
      "--share", "--record 1", "--reply-timeout MS"},
     {"TCP:127.0.0.1:", "Examples:"}},
};

// Runs the program to its end: its exit status and what it printed.
int RunToEnd(const std::string& exe, const std::vector<std::string>& args, bool with_errors, std::string* output) {
  toolstest::ChildProcess child;
  if (!child.Start(exe, args, "", toolstest::ChildProcess::kStartLimitMs, with_errors)) return -1;
  const int status = child.WaitExit(toolstest::ChildProcess::kStartLimitMs);
  *output = child.output();
  return status;
}

TEST(ProgramCommandLineTest, HelpTellsEveryOptionWithADescriptionAndExitsZero) {
  for (const Program& program : kPrograms) {
    std::string help;
    ASSERT_EQ(RunToEnd(program.exe, {"--help"}, false, &help), 0) << program.name << "\n" << help;
    EXPECT_EQ(help.rfind(std::string("usage: ") + program.name, 0), 0u) << help;
    for (const std::string& option : program.options) {
      // "  --front LINK   the front server's ..." : the option, then words.
      const size_t at = help.find("  " + option + " ");
      ASSERT_NE(at, std::string::npos) << program.name << " has no help line for " << option << "\n" << help;
      const size_t end = help.find('\n', at);
      const std::string line = help.substr(at, end - at);
      EXPECT_GT(line.find_first_not_of(' ', 2 + option.size()), 2 + option.size()) << line;
      EXPECT_GT(line.size(), option.size() + 12) << program.name << ": " << option << " has no description";
    }
    for (const std::string& text : program.in_help)
      EXPECT_NE(help.find(text), std::string::npos) << program.name << " lacks \"" << text << "\"\n" << help;
    for (const std::string& text : program.not_in_help)
      EXPECT_EQ(help.find(text), std::string::npos) << program.name << " shows \"" << text << "\"\n" << help;
  }
}

TEST(ProgramCommandLineTest, AnUnknownOptionOrABadValueIsNamedAndExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  for (const Program& program : kPrograms) {
    std::vector<Case> cases;
    // The desktop application names an unknown option and carries on (a
    // launcher may hand it options it does not know); its own tests hold it
    // to that. The tools refuse one.
    if (std::string(program.name) != "zorvex") cases.push_back({{"--bogus"}, "unknown option --bogus"});
    if (std::string(program.name) == "zorvex_core_client") {
      cases.push_back({{"--front", "TCP:127.0.0.1:1;", "--user", "a", "--room", "x1"}, "--room: \"x1\" is not"});
      cases.push_back({{"--user", "a", "--room", "1"}, "missing --front"});
      cases.push_back({{"--front", "TCP:127.0.0.1:1;", "--user", "a", "--room", "1", "--download", "n"}, "--download"});
      // A size off the encoder's range, and a size for nobody asked and watched.
      cases.push_back({{"--front", "TCP:127.0.0.1:1;", "--user", "a", "--room", "1", "--set-video-size", "70000x-1"},
                       "--set-video-size"});
      cases.push_back({{"--front", "TCP:127.0.0.1:1;", "--user", "a", "--room", "1", "--request-video-param", "2",
                        "--set-video-size", "352x288"},
                       "--set-video-size needs"});
    }
    if (std::string(program.name) == "zorvex_meeting_server") {
      cases.push_back({{"--front", "70000"}, "--front: \"70000\" is not a valid PORT"});
      cases.push_back({{"--demo", "x.xml"}, "nothing to run"});
      // The test switch that lands a room login elsewhere: two different
      // rooms, both of the demo data, or the service does not start.
      cases.push_back({{"--front", "65000", "--redirect-room", "101:101"}, "--redirect-room: \"101:101\""});
      cases.push_back({{"--front", "65000", "--redirect-room", "101"}, "--redirect-room"});
      cases.push_back({{"--front", "65000", "--redirect-room", "101:999"}, "names a room the demo file lacks"});
      // A member's right: any 32-bit number, for everybody or one user id.
      for (const char* bad : {"x", "1002:", ":5", "0:5", "1002:2147483648", "1002:-7x"})
        cases.push_back({{"--front", "65000", "--member-right", bad}, "--member-right"});
    }
    for (const Case& c : cases) {
      std::string said;
      EXPECT_EQ(RunToEnd(program.exe, c.args, true, &said), 2) << program.name << " " << c.args[0] << "\n" << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << program.name << "\n" << said;
      // Refused before it starts anything.
      EXPECT_EQ(said.find("ready"), std::string::npos) << said;
      EXPECT_EQ(said.find("running"), std::string::npos) << said;
    }
  }
}

}  // namespace
