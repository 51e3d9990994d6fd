/*
 * Keeps one process-wide set of values, built on first use; setting replaces it whole, without
 * locking.
 */
#include "app/ui/controls/strings/shell_values.h"

#include <utility>

namespace zvcontrols {

namespace {

ShellValues& Values() {
  static ShellValues values;
  return values;
}

}  // namespace

void SetShellValues(ShellValues values) { Values() = std::move(values); }

const ShellValues& GetShellValues() { return Values(); }

}  // namespace zvcontrols
