// A fixture with the fakes of settings_fakes.h and a user-defaults file in a
// folder of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/settings/tests/settings_fakes.h"
#include "platform/user_defaults.h"

namespace settings_test {

class SettingsFixture : public ::testing::Test {
 protected:
  SettingsFixture() {
    dir_ = MakeFolder("zvsettings");
    defaults_ = std::make_unique<platform::UserDefaults>(dir_ + "/user-defaults.json");
    // Two of each device, so that choosing the second one is a visible change.
    media_.caps = {"Mic A", "Mic B"};
    media_.plays = {"Speaker A", "Speaker B"};
    media_.cams = {"Camera 1", "Camera 2"};
    store_.room.dwVideoWidth = 1280;
    store_.room.dwVideoFrameRate = 30;
    store_.room.dwVideoBitrate = 2048;
  }
  ~SettingsFixture() override {
    // The defaults object goes before its folder, so it never outlives the file it was opened on.
    defaults_.reset();
    std::error_code ec;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(dir_, ec);
  }

  // A new folder under the test's TMPDIR.
  static std::string MakeFolder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + "-XXXXXX";
    // mkdtemp writes the generated name over the X's in place, so pattern then holds the real
    // path; on failure the result is empty.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }

  // A camera's stored parameters.
  static zvmodels::VideoParamObj Stored(int32_t index, int32_t w, int32_t h, int32_t mode, int32_t bitrate) {
    zvmodels::VideoParamObj p;
    p.nCapDevIndex = index;
    p.nWidth = w;
    p.nHeigth = h;
    p.videoModal = mode;
    p.nBitrate = bitrate;
    p.nFrameRate = 15;
    // Fixed for every camera, so tests may count on encoder 3 and 15 frames.
    p.nEncoderID = 3;
    return p;
  }

  std::string dir_;
  // Declared before the fakes, which hold references to it.
  Journal journal_;
  FakeStore store_{journal_};
  FakeMedia media_{journal_};
  FakeHost host_{journal_};
  FakeTile preview_{journal_, "preview"};
  controls_test::FakeClock clock_;
  std::unique_ptr<platform::UserDefaults> defaults_;
};

}  // namespace settings_test
