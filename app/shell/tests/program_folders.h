// A person's own folders for the zorvex program in a test: a home,
// configuration, data, share and runtime folder in a fresh temporary
// folder, removed with the object, and the environment that points the
// program at them and at the test's display. Two of them are two people;
// starting the program again with the same one is the same person's next
// start.
//
//   shelltest::ProgramFolders home(session->display_name(), "zvprog");
//   ASSERT_TRUE(home.Ok());
//   run.Start(ZORVEX_BINARY, {}, home.Env());
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace shelltest {

// A file's whole content ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The runtime folder is this user's only, as the desktop makes it.
class ProgramFolders {
 public:
  // `prefix` names the folder made in the temporary folder.
  ProgramFolders(std::string display, const std::string& prefix) : display_(std::move(display)) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return;  // Ok() says so; nothing made elsewhere
    root_ = pattern;
    for (const char* sub : {"home", "runtime", "config", "share", "data"})
      std::filesystem::create_directories(root_ + "/" + sub);
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  ~ProgramFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ProgramFolders(const ProgramFolders&) = delete;
  ProgramFolders& operator=(const ProgramFolders&) = delete;

  bool Ok() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  // Variables added to (or replacing) the program's environment; an empty
  // value unsets one.
  void SetEnv(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {{"HOME", root_ + "/home"},
                                              {"XDG_RUNTIME_DIR", root_ + "/runtime"},
                                              {"XDG_CONFIG_HOME", root_ + "/config"},
                                              {"XDG_DATA_HOME", root_ + "/share"},
                                              {"ZORVEX_DATA_DIR", root_ + "/data"},
                                              {"DISPLAY", display_},
                                              {"QT_QPA_PLATFORM", ""}};
    for (const auto& [name, value] : extra_env_) env[name] = value;
    return env;
  }

 private:
  std::string display_;
  std::string root_;
  std::map<std::string, std::string> extra_env_;
};

}  // namespace shelltest
