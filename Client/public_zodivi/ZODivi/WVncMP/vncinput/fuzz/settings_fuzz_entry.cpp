/*
 * Runs arbitrary bytes through the settings code as if they were a stored user-defaults file. The
 * bytes go into an anonymous memory file, which is opened by path, read into profiles and checked,
 * and then used to load key equivalents that are exercised through one window change and one key
 * press. A failed FUZZ_CHECK marks a broken bound.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/fuzz/settings_fuzz_entry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/key_equivalent.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "baselib/fuzz_check.h"
#include "platform/user_defaults.h"

namespace vncinputfuzz {
namespace {

void Quiet(const char*) {}

bool KnownModifierKeysym(uint32_t keysym) {
  for (uint32_t k : vncinput::kRemoteModifierKeysyms) {
    if (k == keysym) return true;
  }
  return false;
}

void CheckProfile(const vncinput::Profile& p) {
  FUZZ_CHECK(p.numberOfEnabledEncodings() <= vncinput::Profile::kMaxEncodings);
  // The values are not used; the calls check that every index below the count can be read.
  for (int i = 0; i < p.numberOfEnabledEncodings(); ++i) (void)p.encodingAtIndex(i);
  FUZZ_CHECK(KnownModifierKeysym(p.commandKeyCode()) && KnownModifierKeysym(p.altKeyCode()) &&
             KnownModifierKeysym(p.shiftKeyCode()) && KnownModifierKeysym(p.controlKeyCode()));
  FUZZ_CHECK(p.button2EmulationScenario() >= 0 && p.button2EmulationScenario() <= 3);
  FUZZ_CHECK(p.button3EmulationScenario() >= 0 && p.button3EmulationScenario() <= 3);
}

}  // namespace

int FuzzViewerSettings(const uint8_t* data, size_t size) {
  platform::SetUserDefaultsLogSink(Quiet);
  vncmp::SetVncMPLogSink(Quiet);
  int fd = memfd_create("user-defaults", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty input
  // skips it and leaves an empty file.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  {
    // Opening this path anew starts reading at offset 0, although fd itself now stands at the end.
    // The enclosing block destroys every user of the file before fd is closed.
    platform::UserDefaults defaults("/proc/self/fd/" + std::to_string(fd));
    vncinput::PrefController prefs(defaults);
    vncinput::ProfileDataManager store(prefs);
    vncinput::ProfileManager manager(store);
    CheckProfile(manager.defaultProfile());
    for (const std::string& name : store.sortedKeyArray()) CheckProfile(manager.profileNamed(name));

    vncinput::KeyMenuItem menu;
    menu.submenu.push_back(std::make_unique<vncinput::KeyMenuItem>());
    menu.submenu.back()->title = "Close";
    vncinput::KeyEquivalentManager keys(&menu, &defaults, "");
    keys.loadScenarios();
    // Selects a scenario first; without a current one the key press below would return at once.
    keys.rfbViewDidBecomeKey(false);
    (void)keys.performEquivalentWithCharacters(u"w", vncinput::kCommandKeyMask);
    keys.otherWindowDidBecomeKey();
  }
  close(fd);
  return 0;
}

}  // namespace vncinputfuzz
