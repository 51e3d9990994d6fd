// The tools' number parsing: a typo or an out-of-range value is refused
// (the tool then prints its usage) instead of becoming 0 or wrapping.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
