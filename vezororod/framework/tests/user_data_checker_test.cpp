/*
 * Checks the two halves of the system-information code. CUserDataCheckerAgent passes each query to
 * a registered provider, or fills in defaults when there is none. CSystemDataChecker is such a
 * provider and answers from files shaped like /sys, /proc and /etc plus a uname function, which
 * the fixture replaces with a temporary tree and fixed kernel strings. Tests write their files
 * first, then query the checker and compare the record fields. The parse tests call its static
 * helpers directly, and the last test reads the real machine.
 */
#include "vezororod/framework/user_data_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/system_data_checker.h"

namespace {

using FRAMEWORKSDK::ComPtr;

// A provider that answers with a fixed code and writes nothing.
class SilentProvider : public IUserDataChecker {
 public:
  explicit SilentProvider(HRESULT result) : result_(result) {}
  HRESULT GetDeviceParam(DeviceParam*) override { return Count(); }
  HRESULT GetCpuParam(CpuParam*) override { return Count(); }
  HRESULT GetMemoryParam(MemoryParam*) override { return Count(); }
  HRESULT GetDisplayCardParam(DisplayCardParam*) override { return Count(); }
  HRESULT GetOSParam(OsParam*) override { return Count(); }
  // Goes up by one whichever getter is called, so a test can tell which of two providers the agent
  // asked.
  int calls = 0;

 private:
  HRESULT Count() {
    ++calls;
    return result_;
  }
  HRESULT result_;
};

// Fills a record with 'z' bytes, leaving no zero byte, so that a field the code under test failed
// to write cannot pass for a default or an empty string. T must be a plain record, as it is
// written bytewise.
template <class T>
T Filled() {
  T record;
  std::memset(&record, 'z', sizeof record);
  return record;
}
// Compares the raw bytes with a fresh pattern, so a single changed byte anywhere in the record
// counts as a write.
template <class T>
bool Untouched(const T& record) {
  const T pattern = Filled<T>();
  return std::memcmp(&record, &pattern, sizeof record) == 0;
}

TEST(UserDataCheckerAgentTest, DefaultsWithoutAProvider) {
  CUserDataCheckerAgent agent(nullptr);
  EXPECT_EQ(agent.IsCheckerExist(), FALSE);
  auto device = Filled<DeviceParam>();
  auto cpu = Filled<CpuParam>();
  auto memory = Filled<MemoryParam>();
  auto display = Filled<DisplayCardParam>();
  auto os = Filled<OsParam>();
  // Having no provider is not an error: the agent returns S_OK and writes "N/A" into text fields
  // and 0 into numbers.
  EXPECT_EQ(agent.GetDeviceParam(&device), S_OK);
  EXPECT_EQ(agent.GetCpuParam(&cpu), S_OK);
  EXPECT_EQ(agent.GetMemoryParam(&memory), S_OK);
  EXPECT_EQ(agent.GetDisplayCardParam(&display), S_OK);
  EXPECT_EQ(agent.GetOSParam(&os), S_OK);
  for (const char* text : {device.szManufacturer, device.szModel, cpu.szVendor, cpu.szName, display.szVendor,
                           display.szResolution, display.szName, os.szName, os.szVersion, os.szDetail}) {
    EXPECT_STREQ(text, "N/A");
  }
  EXPECT_EQ(memory.nTotalMB, 0u);
  EXPECT_EQ(memory.nAvailableMB, 0u);
  // A null record is fine and gives 0.
  EXPECT_EQ(agent.GetDeviceParam(nullptr), S_OK);
  EXPECT_EQ(agent.GetCpuParam(nullptr), S_OK);
  EXPECT_EQ(agent.GetMemoryParam(nullptr), S_OK);
  EXPECT_EQ(agent.GetDisplayCardParam(nullptr), S_OK);
  EXPECT_EQ(agent.GetOSParam(nullptr), S_OK);
}

TEST(UserDataCheckerAgentTest, AProviderAnswersUnchanged) {
  CUserDataCheckerAgent agent(nullptr);
  SilentProvider failing(E_FAIL);
  agent.SetUserDataChecker(&failing);
  EXPECT_EQ(agent.IsCheckerExist(), TRUE);
  auto device = Filled<DeviceParam>();
  auto memory = Filled<MemoryParam>();
  auto os = Filled<OsParam>();
  EXPECT_EQ(agent.GetDeviceParam(&device), E_FAIL);
  EXPECT_EQ(agent.GetMemoryParam(&memory), E_FAIL);
  EXPECT_EQ(agent.GetOSParam(&os), E_FAIL);
  // The provider wrote nothing, and the agent must not cover its failure with the "N/A" defaults.
  EXPECT_TRUE(Untouched(device));
  EXPECT_TRUE(Untouched(memory));
  EXPECT_TRUE(Untouched(os));
  EXPECT_EQ(failing.calls, 3);

  SilentProvider other(S_FALSE);
  // Registering replaces the earlier provider without clearing it first. The counts below show
  // that `failing` is no longer asked.
  agent.SetUserDataChecker(&other);
  auto cpu = Filled<CpuParam>();
  // S_FALSE is a success code other than S_OK, so this shows that the agent does not reduce
  // results to plain success or failure.
  EXPECT_EQ(agent.GetCpuParam(&cpu), S_FALSE);
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(failing.calls, 3);

  // Null unregisters the provider and brings the defaults back. It also keeps the agent from
  // holding a pointer to `other`, which is destroyed before the agent is.
  agent.SetUserDataChecker(nullptr);
  EXPECT_EQ(agent.IsCheckerExist(), FALSE);
  EXPECT_EQ(agent.GetCpuParam(&cpu), S_OK);
  EXPECT_STREQ(cpu.szVendor, "N/A");
}

TEST(UserDataCheckerAgentTest, AnswersItsInterface) {
  CUserDataCheckerAgent agent(nullptr);
  // The agent is a local object, so the release made by `face` must not be the last one.
  agent.NonDelegatingAddRef();  // the test's own reference
  ComPtr<IUserDataCheckerAgent> face;
  EXPECT_EQ(agent.NonDelegatingQueryInterface(IID_IUserDataCheckerAgent, face.PutVoid()), S_OK);
  EXPECT_EQ(face.Get(), static_cast<IUserDataCheckerAgent*>(&agent));
}

// A fixture tree standing in for /sys, /proc and /etc.
class SystemDataCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zorvex-sysinfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    roots_.sys = root_ + "/sys";
    roots_.proc = root_ + "/proc";
    // Tried in this order: the copy under /etc first, the one under /usr/lib if that is missing.
    roots_.os_release = {root_ + "/etc/os-release", root_ + "/usr/lib/os-release"};
    // Fixed kernel strings make the expected szDetail the same on whatever machine runs the test.
    roots_.uname = [](utsname* u) {
      std::memset(u, 0, sizeof *u);
      std::strcpy(u->sysname, "Linux");
      std::strcpy(u->release, "6.1.0-18-amd64");
      std::strcpy(u->machine, "x86_64");
      return true;
    };
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given. The temporary stream is closed at the end of the
    // statement, so the file is complete before a checker reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root_;
  CSystemDataChecker::Roots roots_;
};

TEST_F(SystemDataCheckerTest, ReadsTheFixtureTree) {
  Write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
  Write("sys/class/dmi/id/product_name", "20XW0026GE\n");
  Write("proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
        "model name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n\n"
        "processor\t: 1\nvendor_id\t: OtherVendor\nmodel name\t: Other\n");
  Write("proc/meminfo", "MemTotal:       16314000 kB\nMemFree:         1000000 kB\nMemAvailable:    8192000 kB\n");
  Write("etc/os-release",
        "# comment\nNAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "VERSION_ID=\"12\"\nID=debian\n");
  CSystemDataChecker checker(roots_);

  DeviceParam device;
  ASSERT_EQ(checker.GetDeviceParam(&device), S_OK);
  EXPECT_STREQ(device.szManufacturer, "LENOVO");
  EXPECT_STREQ(device.szModel, "20XW0026GE");

  CpuParam cpu;
  ASSERT_EQ(checker.GetCpuParam(&cpu), S_OK);
  // The second processor block names another vendor, so this also shows that the first match in
  // the file wins.
  EXPECT_STREQ(cpu.szVendor, "GenuineIntel");
  EXPECT_STREQ(cpu.szName, "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");

  MemoryParam memory;
  ASSERT_EQ(checker.GetMemoryParam(&memory), S_OK);
  // 16314000 kB / 1024 is 15931.6, cut to 15931.
  EXPECT_EQ(memory.nTotalMB, 15931u);
  // Comes from MemAvailable, 8192000 / 1024 = 8000. MemFree would have given 976.
  EXPECT_EQ(memory.nAvailableMB, 8000u);

  OsParam os;
  ASSERT_EQ(checker.GetOSParam(&os), S_OK);
  // Taken from ID and not from NAME. PRETTY_NAME goes into szDetail, followed by the kernel's
  // name, release and machine.
  EXPECT_STREQ(os.szName, "debian");
  EXPECT_STREQ(os.szVersion, "12");
  EXPECT_STREQ(os.szDetail, "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 x86_64");

  DisplayCardParam display;
  ASSERT_EQ(checker.GetDisplayCardParam(&display), S_OK);
  EXPECT_STREQ(display.szVendor, "N/A");
  EXPECT_STREQ(display.szResolution, "N/A");
  EXPECT_STREQ(display.szName, "N/A");

  // Through the agent, once registered.
  CUserDataCheckerAgent agent(nullptr);
  agent.SetUserDataChecker(&checker);
  CpuParam via_agent;
  ASSERT_EQ(agent.GetCpuParam(&via_agent), S_OK);
  EXPECT_STREQ(via_agent.szVendor, "GenuineIntel");
  agent.SetUserDataChecker(nullptr);
}

TEST_F(SystemDataCheckerTest, MissingFilesGiveTheDefaults) {
  CSystemDataChecker checker(roots_);
  DeviceParam device;
  CpuParam cpu;
  // Prefilled so that the zeros checked below must have been written by the checker.
  MemoryParam memory = Filled<MemoryParam>();
  OsParam os;
  ASSERT_EQ(checker.GetDeviceParam(&device), S_OK);
  ASSERT_EQ(checker.GetCpuParam(&cpu), S_OK);
  ASSERT_EQ(checker.GetMemoryParam(&memory), S_OK);
  ASSERT_EQ(checker.GetOSParam(&os), S_OK);
  EXPECT_STREQ(device.szManufacturer, "N/A");
  EXPECT_STREQ(device.szModel, "N/A");
  EXPECT_STREQ(cpu.szVendor, "N/A");
  EXPECT_STREQ(cpu.szName, "N/A");
  EXPECT_EQ(memory.nTotalMB, 0u);
  EXPECT_EQ(memory.nAvailableMB, 0u);
  EXPECT_STREQ(os.szName, "Linux");  // the kernel's name stands in
  EXPECT_STREQ(os.szVersion, "N/A");
  // With no os-release the detail is the uname part alone, without a leading separator.
  EXPECT_STREQ(os.szDetail, "Linux 6.1.0-18-amd64 x86_64");

  roots_.uname = [](utsname*) { return false; };
  CSystemDataChecker bare(roots_);
  ASSERT_EQ(bare.GetOSParam(&os), S_OK);
  EXPECT_STREQ(os.szName, "N/A");
  EXPECT_STREQ(os.szDetail, "N/A");

  // Unlike the agent without a provider, which accepts a null record, the checker refuses one with
  // E_POINTER.
  EXPECT_EQ(checker.GetDeviceParam(nullptr), E_POINTER);
  EXPECT_EQ(checker.GetMemoryParam(nullptr), E_POINTER);
  EXPECT_EQ(checker.GetOSParam(nullptr), E_POINTER);
}

TEST_F(SystemDataCheckerTest, OsReleaseFallsBackToTheVendorCopy) {
  Write("usr/lib/os-release", "ID=arch\nNAME='Arch Linux'\n");
  CSystemDataChecker checker(roots_);
  OsParam os;
  ASSERT_EQ(checker.GetOSParam(&os), S_OK);
  EXPECT_STREQ(os.szName, "arch");
  EXPECT_STREQ(os.szVersion, "N/A");
  // This file has no PRETTY_NAME, so NAME takes its place in the detail.
  EXPECT_STREQ(os.szDetail, "Arch Linux; Linux 6.1.0-18-amd64 x86_64");
}

TEST_F(SystemDataCheckerTest, OddAndHostileFiles) {
  // Long values are cut to their fields; a value past the first 64 KiB of a
  // file is not seen; binary junk is only text.
  Write("sys/class/dmi/id/sys_vendor", "A Vendor Name Much Longer Than Sixteen\n");
  // 0xC3 opens a two-byte UTF-8 character that is never completed. The check below asks only that
  // the result is terminated within its field.
  Write("sys/class/dmi/id/product_name", std::string(100, '\xC3') + "\n");
  // 70 KiB of filler pushes the MemTotal line past the part of the file that is read, so the total
  // stays 0.
  Write("proc/meminfo", std::string(70 * 1024, 'x') + "\nMemTotal: 1024 kB\n");
  std::string junk(5000, '\0');
  // 37 is odd, so the pattern runs through all 256 byte values, including NUL and newline.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 37);
  Write("proc/cpuinfo", junk);
  Write("etc/os-release", "ID=\"unterminated\nVERSION_ID=\"1234567890123456789\"\n");
  CSystemDataChecker checker(roots_);

  DeviceParam device;
  ASSERT_EQ(checker.GetDeviceParam(&device), S_OK);
  // Fifteen characters and the terminator fill the 16-byte field.
  EXPECT_STREQ(device.szManufacturer, "A Vendor Name M");
  EXPECT_LT(std::strlen(device.szModel), sizeof device.szModel);
  MemoryParam memory;
  ASSERT_EQ(checker.GetMemoryParam(&memory), S_OK);
  EXPECT_EQ(memory.nTotalMB, 0u);
  CpuParam cpu;
  ASSERT_EQ(checker.GetCpuParam(&cpu), S_OK);
  EXPECT_LT(std::strlen(cpu.szVendor), sizeof cpu.szVendor);
  OsParam os;
  ASSERT_EQ(checker.GetOSParam(&os), S_OK);
  // A missing closing quote is tolerated: the opening one is dropped and the value ends with its
  // line.
  EXPECT_STREQ(os.szName, "unterminated");
  EXPECT_STREQ(os.szVersion, "123456789012345");
}

TEST(SystemDataCheckerParseTest, OsReleaseValues) {
  // A commented, empty or absent key gives an empty string in each case, so the caller cannot tell
  // them apart. CopyField later turns an empty value into "N/A".
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"ID=debian\n", "ID", "debian"},
      {"ID_LIKE=debian\nID=ubuntu\n", "ID", "ubuntu"},  // not a prefix match
      {"NAME=\"Fedora Linux\"\n", "NAME", "Fedora Linux"},
      {"NAME='Single quoted'\n", "NAME", "Single quoted"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ ok\"\n", "PRETTY_NAME", "Say \"hi\" \\ ok"},
      {"  VERSION_ID=12  \r\n", "VERSION_ID", "12"},
      {"# ID=commented\n", "ID", ""},
      {"ID=\n", "ID", ""},
      {"", "ID", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSystemDataChecker::OsReleaseValue(c.text, c.key), c.value) << c.text;
  }
}

TEST(SystemDataCheckerParseTest, CopyFieldCutsAtACharacterBoundary) {
  // `size` includes the terminator, so "abcd" in 4 bytes keeps "abc". "ab" plus a two-byte
  // character would have to be cut inside that character, so it is dropped whole and "ab" remains.
  // A size of 1 has room for the terminator alone.
  struct Case {
    std::string value;
    size_t size;
    std::string expected;
  } cases[] = {
      {"", 16, "N/A"},
      {"abc", 4, "abc"},
      {"abcd", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},          // é would be cut in half
      {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"},  // € fits whole
      {"x", 1, ""},
  };
  for (const Case& c : cases) {
    // Larger than any size in the table, so field[c.size] is a guard byte inside the array that
    // must keep its 'q'.
    char field[32];
    std::memset(field, 'q', sizeof field);
    CSystemDataChecker::CopyField(field, c.size, c.value);
    EXPECT_EQ(std::string(field), c.expected) << c.value;
    EXPECT_EQ(field[c.size], 'q');  // nothing written past the field
  }
}

TEST(SystemDataCheckerMachineTest, ReadsThisMachine) {
  CSystemDataChecker checker;
  MemoryParam memory;
  ASSERT_EQ(checker.GetMemoryParam(&memory), S_OK);
  // Real values differ between machines, so only relations that hold on any of them are checked.
  EXPECT_GT(memory.nTotalMB, 0u);
  EXPECT_LE(memory.nAvailableMB, memory.nTotalMB);
  OsParam os;
  ASSERT_EQ(checker.GetOSParam(&os), S_OK);
  // Holds even without an os-release file, because the kernel's name is used instead.
  EXPECT_STRNE(os.szName, "N/A");
}

}  // namespace
