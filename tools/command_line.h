// The tools' command lines: "--name VALUE" options read from a table, and
// their values. A number's whole text must be a number within [low, high]
// (an address a dotted IPv4 address): trailing characters, an empty text or
// a value out of range are refused, so a typo stops the tool with a line
// naming the option instead of silently becoming 0 or wrapping around.
// Each option of the table carries its value's name and a one-line
// description, from which --help is written.
//
//   std::string error;
//   switch (zorvextools::ParseCommandLine(argc, argv, {
//       {"--tcp", zorvextools::Number(1, 65535, &o->tcp_port), "PORT", "the port to listen on"},
//       {"--bind", zorvextools::IPv4(&o->bind), "IPV4", "the address to listen on"},
//   }, nullptr, &error)) {
//     case zorvextools::ParseResult::kHelp: ...print HelpText(...) to stdout, exit 0
//     case zorvextools::ParseResult::kRefused: ...print error to stderr, exit 2
//     case zorvextools::ParseResult::kOk: break;
//   }
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zorvextools {

template <typename T>
bool ParseNumber(const char* text, long low, long high, T* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < low || value > high) return false;
  *out = static_cast<T>(value);
  return true;
}

// A listening address for --bind.
inline bool ParseIPv4(const char* text, std::string* out) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text, &parsed) != 1) return false;
  *out = text;
  return true;
}

// Reads one option's value; false when it is not valid.
using TakeValue = std::function<bool(const char* value)>;

struct Option {
  Option(const char* option_name, TakeValue take_value, std::string value_name = "VALUE",
         std::string help_line = "")
      : name(option_name), take(std::move(take_value)), value(std::move(value_name)), help(std::move(help_line)) {}

  const char* name;  // "--tcp"
  TakeValue take;
  std::string value;  // its value's name in the help: "PORT"
  std::string help;   // one line for the help
};

// A help line for a switch the table does not hold (a flag, or one that
// takes several values): "--download NAME DIR" and its description.
struct HelpLine {
  std::string usage;
  std::string help;
};

template <typename T>
TakeValue Number(long low, long high, T* out) {
  return [=](const char* value) { return ParseNumber(value, low, high, out); };
}
inline TakeValue IPv4(std::string* out) {
  return [=](const char* value) { return ParseIPv4(value, out); };
}
// Any text; `allow_empty` false refuses "".
inline TakeValue Text(std::string* out, bool allow_empty = true) {
  return [=](const char* value) {
    *out = value;
    return allow_empty || *value != '\0';
  };
}

// A switch that is no "--name VALUE" pair (a flag, or one that takes more
// arguments): given the index of an argument, how many arguments it took
// from there (0: not one of its switches, -1: refused).
using SpecialSwitch = std::function<int(int argc, char** argv, int index)>;

enum class ParseResult {
  kOk,       // every argument taken
  kHelp,     // --help (or -h) asked for the help: nothing else is read
  kRefused,  // `error` says which argument and why
};

// Reads argv[1..] as options of `options` (or `special` switches). Refuses
// an unknown option, a missing value or one its option refused, with a line
// naming the argument in `error` (when given).
inline ParseResult ParseCommandLine(int argc, char** argv, const std::vector<Option>& options,
                                    const SpecialSwitch& special, std::string* error) {
  auto refuse = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return ParseResult::kRefused;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
    const int taken = special ? special(argc, argv, i) : 0;
    if (taken < 0) return refuse(arg + ": a value is missing or not valid");
    if (taken > 0) {
      i += taken - 1;
      continue;
    }
    const Option* option = nullptr;
    for (const Option& candidate : options)
      if (arg == candidate.name) option = &candidate;
    if (option == nullptr) {
      return refuse(arg.rfind("-", 0) == 0 ? "unknown option " + arg
                                            : "\"" + arg + "\" is no option (a value without its option?)");
    }
    if (i + 1 >= argc) return refuse(arg + " needs a value (" + option->value + ")");
    if (!option->take(argv[i + 1]))
      return refuse(arg + ": \"" + argv[i + 1] + "\" is not a valid " + option->value);
    ++i;
  }
  return ParseResult::kOk;
}

// As ParseCommandLine, true when every argument was taken (--help too is
// refused here).
inline bool ParseOptions(int argc, char** argv, const std::vector<Option>& options,
                         const SpecialSwitch& special = nullptr) {
  return ParseCommandLine(argc, argv, options, special, nullptr) == ParseResult::kOk;
}

// One group of the help: a title and its lines.
struct HelpSection {
  std::string title;  // "Options", "Test switches"
  std::vector<HelpLine> lines;
};

// The lines of a table's options, for a help section.
inline std::vector<HelpLine> HelpLines(const std::vector<Option>& options) {
  std::vector<HelpLine> lines;
  for (const Option& option : options)
    lines.push_back({std::string(option.name) + " " + option.value, option.help});
  return lines;
}

// The text --help prints: the usage line, what the program is, each
// section's options with their descriptions (aligned), then the examples.
inline std::string HelpText(const std::string& usage, const std::string& what,
                            const std::vector<HelpSection>& sections, const std::vector<std::string>& examples) {
  std::string out = "usage: " + usage + "\n\n" + what + "\n";
  size_t width = 0;
  for (const HelpSection& section : sections)
    for (const HelpLine& line : section.lines) width = std::max(width, line.usage.size());
  for (const HelpSection& section : sections) {
    out += "\n" + section.title + ":\n";
    for (const HelpLine& line : section.lines)
      out += "  " + line.usage + std::string(width - line.usage.size() + 2, ' ') + line.help + "\n";
  }
  if (!examples.empty()) {
    out += "\nExample" + std::string(examples.size() > 1 ? "s" : "") + ":\n";
    for (const std::string& example : examples) out += "  " + example + "\n";
  }
  return out;
}

}  // namespace zorvextools
