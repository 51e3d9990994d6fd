// The settings fixture for tests that hold a real meeting in this process:
// the media and sound-device components registered for the test program,
// and the product file the meeting core starts from (video as asked).
#pragma once

#include <string>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/ui/settings/tests/meeting_audio.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace settings_test {

template <bool kVideo>
class MeetingFixture : public SettingsFixture {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    FWAddComponentEntry(ZVDll_WAVDevice);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_WAVDevice);
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  std::string Product() { return settings_meeting::WriteProduct(dir_, kVideo); }
};

}  // namespace settings_test
