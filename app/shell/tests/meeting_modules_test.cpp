// The meeting modules' library as the program finds and loads it: its
// class list against the modules' own tables, where it is looked for, and
// the refusals of what cannot be loaded.
#include "app/shell/meeting_modules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/meeting_module_entries.h"

namespace {

namespace fs = std::filesystem;
using zvshell::LoadMeetingModules;
using zvshell::MeetingModuleClasses;
using zvshell::MeetingModulePaths;

// A class the list misses would never bring the library in (its component
// would silently not exist); a class it has too many would load the
// library for nothing.
TEST(MeetingModulesTest, ClassListIsExactlyWhatTheModulesOffer) {
  std::vector<_GUID> offered;
  for (ComponentModuleEntry entry : zvshell::MeetingModuleEntries()) {
    std::unique_ptr<FRAMEWORKSDK::ComponentModule> module;
    ASSERT_EQ(FRAMEWORKSDK::ComponentModule::Load(entry, &module), 0);
    for (const FRAMEWORKSDK::CompnentGuid& c : module->classes()) offered.push_back(c.clsid);
  }
  const std::vector<_GUID>& listed = MeetingModuleClasses();
  for (const _GUID& clsid : offered)
    EXPECT_NE(std::find(listed.begin(), listed.end(), clsid), listed.end()) << "a module's class is not listed";
  for (const _GUID& clsid : listed)
    EXPECT_NE(std::find(offered.begin(), offered.end(), clsid), offered.end()) << "a listed class no module offers";
  EXPECT_EQ(listed.size(), offered.size()) << "a class listed twice";
}

TEST(MeetingModulesTest, LookedForBesideTheProgramThenInItsLibFolderOrWhereTheVariableSays) {
  ::unsetenv(zvshell::kMeetingModulesVariable);
  EXPECT_EQ(MeetingModulePaths("/opt/zv/bin"),
            (std::vector<std::string>{"/opt/zv/bin/libzorvex_meeting_modules.so",
                                      "/opt/zv/bin/../lib/zorvex/libzorvex_meeting_modules.so"}));
  ::setenv(zvshell::kMeetingModulesVariable, "/elsewhere/mods.so", 1);
  EXPECT_EQ(MeetingModulePaths("/opt/zv/bin"), std::vector<std::string>{"/elsewhere/mods.so"});
  ::setenv(zvshell::kMeetingModulesVariable, "", 1);
  EXPECT_EQ(MeetingModulePaths("/opt/zv/bin").size(), 2u) << "an empty variable counts as unset";
  ::unsetenv(zvshell::kMeetingModulesVariable);
}

// Each refusal says why, never loads anything half, never crashes.
TEST(MeetingModulesTest, WhatCannotBeLoadedIsRefusedWithItsReason) {
  const fs::path folder = fs::temp_directory_path() / ("zvmods-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string garbage = (folder / "garbage.so").string();
  std::ofstream(garbage) << "not a shared object";
  const std::string empty = (folder / "empty.so").string();
  std::ofstream{empty};
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> reason;  // every piece is in the error
  };
  const std::string missing = (folder / "missing.so").string();
  const Case cases[] = {
      {"nothing there", {missing, (folder / "also-missing.so").string()},
       {"no libzorvex_meeting_modules.so", missing, "also-missing.so"}},
      {"no paths at all", {}, {"no libzorvex_meeting_modules.so"}},
      {"a file that is no library", {garbage}, {garbage}},
      {"an empty file", {empty}, {empty}},
      // A real library without the entry point.
      {"a library without the entry", {"/lib/x86_64-linux-gnu/libz.so.1"},
       {"/lib/x86_64-linux-gnu/libz.so.1", "no module entries", "ZorvexMeetingModuleEntries"}},
      // The first existing path is the one tried; later ones are not.
      {"the first existing path wins", {missing, garbage, "/lib/x86_64-linux-gnu/libz.so.1"}, {garbage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ComponentModuleEntry> entries = {nullptr};
    std::string error;
    EXPECT_FALSE(LoadMeetingModules(c.paths, &entries, &error));
    EXPECT_TRUE(entries.empty());
    for (const std::string& piece : c.reason) EXPECT_NE(error.find(piece), std::string::npos) << error;
  }
  fs::remove_all(folder);
}

}  // namespace
