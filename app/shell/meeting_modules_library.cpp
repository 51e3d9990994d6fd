// libzorvex_meeting_modules.so: see app/shell/meeting_modules.h.
#include <cstddef>

#include "app/shell/meeting_module_entries.h"

// C linkage keeps the name unmangled, so dlsym() finds it under the text in kMeetingModulesSymbol;
// renaming one means renaming the other.
extern "C" __attribute__((visibility("default"))) int ZorvexMeetingModuleEntries(const ComponentModuleEntry** entries,
                                                                                 size_t* count) {
  // The loader treats a non-zero result as a refusal.
  if (entries == nullptr || count == nullptr) return -1;
  *entries = zvshell::MeetingModuleEntries().data();
  *count = zvshell::MeetingModuleEntries().size();
  return 0;
}
