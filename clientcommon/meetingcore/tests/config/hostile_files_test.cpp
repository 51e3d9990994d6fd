// Hostile and damaged files: the client keeps running with defaults or the
// values it could read, says what happened in the log, and never loses the
// file it found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/priority_device.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

using configtest::Entries;
using configtest::Exists;
using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;

const char kGoodFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><System><Language>7</Language></System>"
    "<Login><LastUserName>carol</LastUserName></Login></Root>\n";

std::string ManyKeys() {
  std::string text = "<Root><System>";
  for (int i = 0; i < 10000; ++i) text += "<Key" + std::to_string(i) + ">v</Key" + std::to_string(i) + ">";
  text += "<Language>9</Language></System>";
  for (int i = 0; i < 2000; ++i) text += "<Group" + std::to_string(i) + "/>";
  return text + "</Root>";
}

std::string Nested(int depth) {
  std::string text = "<Root>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</Root>";
}

std::string ManyAttributes() {
  std::string text = "<Root><System";
  for (int i = 0; i < 20000; ++i) text += " a" + std::to_string(i) + "=\"1\"";
  return text + "/></Root>";
}

struct Outcome {
  bool parsed_as_is;  // the file stays as it was; its readable values count
  int language;       // wLanguage after the load
  const char* log;    // part of an expected log line, or null
};

struct Case {
  const char* name;
  std::string text;
  Outcome want;
};

TEST(HostileUserFile, Table) {
  const std::string good = kGoodFile;
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), {false, 0, ".bad"}},
      {"not XML", "this is not a configuration file\n", {false, 0, ".bad"}},
      {"binary", std::string("\x00\x01\x02\xff\xfe", 5), {false, 0, "NUL"}},
      {"empty", "", {false, 0, ".bad"}},
      {"broken UTF-8", "<Root><System><Language>\xc3\x28</Language></System></Root>", {false, 0, ".bad"}},
      {"wrong root", "<root><System><Language>7</Language></System></root>", {false, 0, "no Root"}},
      {"300-byte texts",
       "<Root><System><Language>5</Language><UpgradeSilentVersion>" + std::string(300, 'v') +
           "</UpgradeSilentVersion></System><Login><LastUserName>" + std::string(300, 'u') +
           "</LastUserName></Login></Root>",
       {true, 5, "UpgradeSilentVersion"}},
      {"10,000 keys", ManyKeys(), {true, 9, nullptr}},
      {"nested 100,000 deep", Nested(100000), {false, 0, "nested too deeply"}},
      {"20,000 attributes", ManyAttributes(), {false, 0, ".bad"}},
      {"value holds elements", "<Root><System><Language><x/>8</Language></System></Root>", {true, 0, nullptr}},
      {"number out of range", "<Root><System><Language>70000</Language></System></Root>", {true, 0, "Language"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    const std::string path = dir.path() + "/configData.xml";
    WriteAll(path, k.text);
    configtest::LogCapture log;
    CConfConfig c;
    c.SetConfigInfo("", dir.path().c_str());
    ASSERT_EQ(c.LoadUserConfig(), 1);
    SysParam sys;
    c.ReadSysParam(sys);
    EXPECT_EQ(sys.wLanguage, k.want.language);
    LoginParam login;
    c.ReadLoginParam(login);
    EXPECT_LE(login.strLastUserName.size(), 255u);
    if (k.want.log) {
      EXPECT_TRUE(log.Contains(k.want.log)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
    if (k.want.parsed_as_is) {
      EXPECT_EQ(ReadAll(path), k.text);
      EXPECT_FALSE(Exists(path + ".bad"));
    } else {
      // The file found is kept beside, byte for byte, and a sound one
      // took its place.
      EXPECT_EQ(ReadAll(path + ".bad"), k.text);
      EXPECT_NE(ReadAll(path).find("<Root"), std::string::npos);
    }
    // The client goes on saving normally.
    sys.wLanguage = 3;
    c.WriteSysParam(sys);
    CConfConfig again;
    again.SetConfigInfo("", dir.path().c_str());
    again.LoadUserConfig();
    again.ReadSysParam(sys);
    EXPECT_EQ(sys.wLanguage, 3);
  }
}

TEST(HostileUserFile, WrongRootKeepsItsContentInTheFile) {
  TempFolder dir;
  const std::string path = dir.path() + "/configData.xml";
  WriteAll(path, "<root><Keep>me</Keep></root>");
  CConfConfig c;
  c.SetConfigInfo("", dir.path().c_str());
  c.LoadUserConfig();
  std::string text = ReadAll(path);
  EXPECT_NE(text.find("<Keep>me</Keep>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Root"), std::string::npos) << text;
}

TEST(HostileUserFile, FolderInThePlaceOfTheFileIsNeverReplaced) {
  TempFolder dir;
  const std::string path = dir.path() + "/configData.xml";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  WriteAll(path + "/inside", "precious");
  configtest::LogCapture log;
  CConfConfig c;
  c.SetConfigInfo("", dir.path().c_str());
  ASSERT_EQ(c.LoadUserConfig(), 1);
  EXPECT_TRUE(log.Contains("not a regular file"));
  SysParam sys;
  c.ReadSysParam(sys);
  EXPECT_EQ(sys.wLanguage, 0);
  sys.wLanguage = 4;
  EXPECT_EQ(c.WriteSysParam(sys), 1);
  c.ReadSysParam(sys);
  EXPECT_EQ(sys.wLanguage, 4);  // kept in memory
  EXPECT_TRUE(log.Contains("is not written"));
  EXPECT_EQ(ReadAll(path + "/inside"), "precious");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"configData.xml"});
}

// Runs `body` as an unprivileged user when the test runs as root, so that
// folder permissions apply; the files given are handed to that user first.
template <typename Body>
void AsUnprivileged(const std::vector<std::string>& paths, Body body) {
  const uid_t nobody = 65534;
  bool root = geteuid() == 0;
  if (root) {
    for (const std::string& p : paths) ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0) << p;
    ASSERT_EQ(setegid(nobody), 0);
    ASSERT_EQ(seteuid(nobody), 0);
  }
  body();
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
  }
}

TEST(HostileUserFile, ReadOnlyFolder) {
  TempFolder dir;
  const std::string path = dir.path() + "/configData.xml";
  WriteAll(path, kGoodFile);
  chmod(path.c_str(), 0600);
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  AsUnprivileged({dir.path(), path}, [&] {
    configtest::LogCapture log;
    CConfConfig c;
    c.SetConfigInfo("", dir.path().c_str());
    ASSERT_EQ(c.LoadUserConfig(), 1);
    SysParam sys;
    c.ReadSysParam(sys);
    EXPECT_EQ(sys.wLanguage, 7);
    sys.wLanguage = 1;
    EXPECT_EQ(c.WriteSysParam(sys), 1);
    EXPECT_TRUE(log.Contains("is not written"));
  });
  EXPECT_EQ(ReadAll(path), kGoodFile);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"configData.xml"});

  // Without a file in a read-only folder: defaults, nothing created.
  TempFolder empty;
  ASSERT_EQ(chmod(empty.path().c_str(), 0500), 0);
  AsUnprivileged({empty.path()}, [&] {
    configtest::LogCapture log;
    CConfConfig c;
    c.SetConfigInfo("", empty.path().c_str());
    ASSERT_EQ(c.LoadUserConfig(), 1);
    EXPECT_TRUE(log.Contains("is not written"));
  });
  EXPECT_TRUE(Entries(empty.path()).empty());
}

TEST(HostileUserFile, UnreadableFileIsKeptAside) {
  TempFolder dir;
  const std::string path = dir.path() + "/configData.xml";
  WriteAll(path, kGoodFile);
  ASSERT_EQ(chmod(path.c_str(), 0000), 0);
  AsUnprivileged({dir.path(), path}, [&] {
    configtest::LogCapture log;
    CConfConfig c;
    c.SetConfigInfo("", dir.path().c_str());
    ASSERT_EQ(c.LoadUserConfig(), 1);
    EXPECT_TRUE(log.Contains(".bad"));
  });
  chmod((path + ".bad").c_str(), 0600);
  EXPECT_EQ(ReadAll(path + ".bad"), kGoodFile);
  EXPECT_NE(ReadAll(path).find("<Root"), std::string::npos);
}

// A full save that fails at any step of the file replacement leaves the
// user file as it was, whole; the next save writes everything.
TEST(InterruptedSave, FullSaveIsAllOrNothing) {
  using meetingcore::FileWriteStep;
  for (FileWriteStep step :
       {FileWriteStep::kOpen, FileWriteStep::kWrite, FileWriteStep::kSync, FileWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder dir;
    const std::string path = dir.path() + "//configData.xml";
    CConfConfig c;
    c.SetConfigInfo("", dir.path().c_str());
    c.LoadUserConfig();
    c.SaveConfig();
    const std::string before = ReadAll(path);
    SysParam sys;
    c.ReadSysParam(sys);
    sys.wLanguage = 2;
    LoginParam login;
    c.ReadLoginParam(login);
    login.strLastUserName = "dave";
    meetingcore::SetFileWriteFaultForTest(step);
    c.WriteSysParam(sys);
    c.WriteLoginParam(login);
    c.SaveConfig();
    meetingcore::SetFileWriteFaultForTest(FileWriteStep::kNone);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"configData.xml"});
    c.SaveConfig();
    CConfConfig fresh;
    fresh.SetConfigInfo("", dir.path().c_str());
    fresh.LoadUserConfig();
    fresh.ReadSysParam(sys);
    fresh.ReadLoginParam(login);
    EXPECT_EQ(sys.wLanguage, 2);
    EXPECT_EQ(login.strLastUserName, "dave");
  }
}

TEST(HostilePriorityList, GarbageGivesAnEmptyListAndIsKept) {
  TempFolder dir;
  const std::string path = dir.File("DevPriorlist.xml");
  const std::string garbage = "<Root><PriorityItem><Camera_0>x</Camera_0>";
  WriteAll(path, garbage);
  PriorityDevice list;
  ASSERT_TRUE(list.LoadFromFile(path.c_str()));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(ReadAll(path + ".bad"), garbage);

  WriteAll(path, "<Root><PriorityItem><Microphone_0>" + std::string(300, 'm') +
                     "</Microphone_0></PriorityItem></Root>");
  PriorityDevice long_names;
  ASSERT_TRUE(long_names.LoadFromFile(path.c_str()));
  EXPECT_EQ(long_names.GetCount(), 0);
}

}  // namespace
