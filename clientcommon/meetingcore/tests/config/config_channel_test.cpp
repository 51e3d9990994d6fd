/*
 * Checks the configuration channel against a running framework, without a center and with a
 * factory that refuses it, then the platform's path and screen helpers. The fixture starts the
 * framework and keeps the factory that the channel needs in Init before it forwards anything.
 * Values then go in through Set or LocalSet and come back through Get or LocalGet into a caller's
 * buffer. The later tests need no framework: they use an uninitialized channel, a stub factory, or
 * environment variables changed for one scope.
 */
#include "clientcommon/meetingcore/config/config_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "clientcommon/meetingcore/tests/config/config_test_support.h"
#include "platform/paths.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using configtest::TempFolder;
using configtest::WriteAll;

// The framework started for real, its configuration center reached through
// the channel.
class ChannelWithFramework : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), 0); }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and the factory may then still be
    // null.
    if (factory_) factory_->Release();
    FWReleaseFrameWork();
  }
  IComponentFactory* factory_ = nullptr;
};

TEST_F(ChannelWithFramework, ForwardsToTheCenter) {
  ConfigChannel channel;
  EXPECT_FALSE(channel.Init(nullptr));
  ASSERT_TRUE(channel.Init(factory_));
  EXPECT_TRUE(channel.Init(factory_));

  // Capturing starts after Init, so the count of zero below covers just the three rejected Set
  // calls.
  configtest::LogCapture log;
  EXPECT_EQ(channel.Set("", "v"), 0);
  EXPECT_EQ(channel.Set(nullptr, "v"), 0);
  EXPECT_EQ(channel.Set("k", nullptr), 0);
  EXPECT_EQ(log.Lines().size(), 0u);
  EXPECT_EQ(channel.Set("zodivi.trans.qos.nack", "1"), 1);
  EXPECT_TRUE(log.Contains("ConfigChannel::Set zodivi.trans.qos.nack,1."));

  char buffer[16] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(channel.Get("zodivi.trans.qos.nack", buffer, &size), 1);
  EXPECT_STREQ(buffer, "1");
  EXPECT_EQ(channel.Get("", buffer, &size), 0);
  EXPECT_EQ(channel.Get("zodivi.trans.qos.nack", nullptr, &size), 0);

  EXPECT_EQ(channel.LocalSet("local.key", nullptr, 0, "v"), 1);
  // The size is passed by pointer and earlier calls may have changed it, so it is set back to the
  // full 16 bytes.
  size = sizeof buffer;
  EXPECT_EQ(channel.LocalGet("local.key", buffer, &size), 1);
  EXPECT_STREQ(buffer, "v");
  EXPECT_EQ(channel.LocalSet("", nullptr, 0, "v"), 0);
  EXPECT_EQ(channel.SetPropInquiryInterface(nullptr), 0);

  EXPECT_EQ(channel.Clear(), 1);
  EXPECT_TRUE(log.Contains("ConfigChannel::Clear."));
  // With the full buffer size given again, the 0 from Get comes from the cleared key and not from
  // a short buffer.
  size = sizeof buffer;
  EXPECT_EQ(channel.Get("zodivi.trans.qos.nack", buffer, &size), 0);
}

TEST(ConfigChannel, WithoutCenterNothingIsForwarded) {
  ConfigChannel channel;
  char buffer[8];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(channel.Clear(), 0);
  EXPECT_EQ(channel.Set("k", "v"), 0);
  EXPECT_EQ(channel.Get("k", buffer, &size), 0);
  EXPECT_EQ(channel.LocalSet("k", nullptr, 0, "v"), 0);
  EXPECT_EQ(channel.LocalGet("k", buffer, &size), 0);
  EXPECT_FALSE(channel.IsInitialized());
}

// A factory that knows no configuration center.
class EmptyFactory : public IComponentFactory {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out) *out = nullptr;
    // This code differs from the one in CreateComponent, so the "hr = 80004002" expected in the
    // log shows that the failure came from this call.
    return static_cast<HRESULT>(0x80004002);
  }
  // The object lives on the test's stack, so references are not counted and Release never deletes
  // it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void**) override {
    return static_cast<HRESULT>(0x80004005);
  }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return 0; }
};

TEST(ConfigChannel, InitFailureIsLogged) {
  EmptyFactory factory;
  configtest::LogCapture log;
  ConfigChannel channel;
  EXPECT_FALSE(channel.Init(&factory));
  EXPECT_TRUE(log.Contains("ConfigChannel::Init failed,hr = 80004002."));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. An unset
    // variable leaves old_ empty, which keeps it distinct from one set to an empty string.
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformHelpers, FilesRecordFolderAndScreen) {
  TempFolder dir;
  WriteAll(dir.File("f"), "x");
  EXPECT_FALSE(IsFfileExistsAtPath(nullptr));
  EXPECT_TRUE(IsFfileExistsAtPath(dir.File("f").c_str()));
  EXPECT_TRUE(IsFfileExistsAtPath(dir.path().c_str()));
  EXPECT_FALSE(IsFfileExistsAtPath(dir.File("missing").c_str()));

  // Recordings go to "Zorvex Record" in the XDG Documents folder.
  WriteAll(dir.File("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  {
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(GetMacRecordPath(), "/home/someone/Papers/Zorvex Record");
  }

  ScopedEnv display("DISPLAY", nullptr);
  EXPECT_EQ(GetScreenWidth(), 0);
  EXPECT_EQ(GetScreenHeight(), 0);
  // Destruction runs in reverse: this object restores the unset state it found, then the one above
  // restores the original DISPLAY.
  ScopedEnv bad_display("DISPLAY", ":987");
  EXPECT_EQ(GetScreenWidth(), 0);
}

}  // namespace
