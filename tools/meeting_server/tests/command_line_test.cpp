// The tools' command lines: a typo, an unknown option, a missing or an
// out-of-range value is refused (the tool then prints its usage) instead of
// becoming 0 or wrapping.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(CommandLineTest, OnlyAWholeNumberInRangeIsTaken) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"101", true, 101},         {"1", true, 1},          {"4294967295", true, 4294967295u},
      {"0", false, 0},            {"4294967296", false, 0}, {"-1", false, 0},
      {"12x", false, 0},          {"", false, 0},           {" ", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(zorvextools::ParseNumber(c.text, 1, 0xFFFFFFFFL, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;  // untouched when refused
  }
}

TEST(CommandLineTest, OptionsComeFromTheTableAndSpecialSwitchesTakeTheirOwnArguments) {
  struct Parsed {
    int port = 0;
    std::string bind = "127.0.0.1";
    bool flag = false;
    int pair_sum = 0;
  };
  // "--flag" takes itself alone, "--pair A B" three arguments.
  auto parse = [](std::vector<std::string> args, Parsed* out) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    auto special = [out](int argc, char** v, int i) {
      const std::string arg = v[i];
      if (arg == "--flag") return out->flag = true, 1;
      if (arg != "--pair") return 0;
      if (i + 2 >= argc) return -1;
      out->pair_sum = std::atoi(v[i + 1]) + std::atoi(v[i + 2]);
      return 3;
    };
    return zorvextools::ParseOptions(static_cast<int>(argv.size()), argv.data(),
                                     {{"--port", zorvextools::Number(1, 65535, &out->port)},
                                      {"--bind", zorvextools::IPv4(&out->bind)}},
                                     special);
  };
  Parsed p;
  ASSERT_TRUE(parse({"--port", "7", "--flag", "--pair", "2", "3", "--bind", "10.0.0.1"}, &p));
  EXPECT_EQ(p.port, 7);
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.pair_sum, 5);
  EXPECT_EQ(p.bind, "10.0.0.1");
  const std::vector<std::vector<std::string>> refused = {
      {"--port"},                 // no value
      {"--port", "0"},            // out of range
      {"--bind", "10.0.0"},       // not an address
      {"--other", "1"},           // unknown
      {"--pair", "1"},            // the special switch refused it
      {"--port", "7", "stray"},   // a value without an option
  };
  for (const auto& args : refused) {
    Parsed q;
    EXPECT_FALSE(parse(args, &q)) << args[0] << " " << args.size();
  }
}

// A refusal names the argument and what is wrong with it; --help stops
// the reading wherever it stands.
TEST(CommandLineTest, ARefusalNamesTheArgumentAndHelpIsAskedForAnywhere) {
  struct Case {
    std::vector<std::string> args;
    zorvextools::ParseResult result;
    const char* error;
  };
  const Case cases[] = {
      {{"--port", "7"}, zorvextools::ParseResult::kOk, ""},
      {{"--bogus", "1"}, zorvextools::ParseResult::kRefused, "unknown option --bogus"},
      {{"--port"}, zorvextools::ParseResult::kRefused, "--port needs a value (PORT)"},
      {{"--port", "0"}, zorvextools::ParseResult::kRefused, "--port: \"0\" is not a valid PORT"},
      {{"stray"}, zorvextools::ParseResult::kRefused, "\"stray\" is no option (a value without its option?)"},
      {{"--pair", "1"}, zorvextools::ParseResult::kRefused, "--pair: a value is missing or not valid"},
      {{"--port", "7", "--help", "--bogus"}, zorvextools::ParseResult::kHelp, ""},
      {{"-h"}, zorvextools::ParseResult::kHelp, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int port = 0;
    auto pair = [](int argc, char** v, int i) {
      if (std::string(v[i]) != "--pair") return 0;
      return i + 2 < argc ? 3 : -1;
    };
    std::string error;
    EXPECT_EQ(zorvextools::ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                            {{"--port", zorvextools::Number(1, 65535, &port), "PORT", "the port"}},
                                            pair, &error),
              c.result)
        << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

TEST(CommandLineTest, HelpTextAlignsEachOptionWithItsDescription) {
  int port = 0;
  std::string bind;
  const std::vector<zorvextools::Option> table = {
      {"--tcp", zorvextools::Number(1, 65535, &port), "PORT", "the port to listen on"},
      {"--bind", zorvextools::IPv4(&bind), "IPV4", "the address to listen on"},
  };
  std::vector<zorvextools::HelpLine> lines = zorvextools::HelpLines(table);
  lines.push_back({"--verbose", "say more"});
  const std::string help = zorvextools::HelpText("tool [OPTIONS]", "A tool.", {{"Options", lines}}, {"tool --tcp 7"});
  EXPECT_EQ(help,
            "usage: tool [OPTIONS]\n\nA tool.\n\nOptions:\n"
            "  --tcp PORT   the port to listen on\n"
            "  --bind IPV4  the address to listen on\n"
            "  --verbose    say more\n"
            "\nExample:\n  tool --tcp 7\n");
}

}  // namespace
