// What the adaptors' tests start: a folder of their own (removed at the
// end), a product file in it, and a real conference core over a private
// main run loop and bus, with its data container adaptor.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/main_run_loop.h"

namespace adaptortest {

// A product file with the values the tests lean on; `extra` is added
// inside the root element.
inline std::string ProductXml(const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T</ProductID>"
         "<ProductName>Zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
         "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID>"
         "<EnableAudio>1</EnableAudio><EnableVideo>1</EnableVideo><EnableWB>0</EnableWB>" +
         extra + "</root>";
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex_adaptorsXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One core: the loop and bus it posts on, its meeting data and the
// adaptor over them. Nothing is started until Start().
class Core {
 public:
  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The product file (and, when given, a user file) in `folder`, then
  // initDataContainer over the folder.
  bool Start(const std::string& folder, const std::string& product = ProductXml()) {
    WriteWhole(folder + "/config.xml", product);
    adaptor.str_resourceDirPath = folder;
    adaptor.str_localDirPath = folder;
    return adaptor.initDataContainer();
  }
  // Runs the loop until `done` or `limit`; the result of `done`.
  template <typename Done>
  bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
  }

  platform::MainRunLoop loop;
  MsgMgr bus{loop.GetHandle()};
  CConfDataContainer data{&bus};
  zvadaptors::ConfDataContainerAdaptor adaptor{&data};
};

}  // namespace adaptortest
