// The adaptors' figures, each with its baseline in the same run:
// - BM_UserListForTheWindows/N: N participants listed by the user list
//   adaptor (the core's selection and order, then one user object each),
//   against BM_StdSortUserRecords/N, copying the same N records and
//   std::sort of the copies in the same order.
// - BM_ConfigGroupWrite: one settings group written through the
//   configuration adaptor (read, lay over, store: "configData.xml" replaced
//   whole and flushed), against BM_WriteFsyncSameBytes, write() and fsync()
//   of the file's bytes.
// - BM_InitVideoParam: the six local video sets and the user-and-room mark
//   prepared for a new room, against BM_OneSave (one group stored, one file
//   replacement) and BM_SixSaves (the same sets stored one save each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "platform/main_run_loop.h"

namespace {

std::vector<RoomUserInfo> Users(int count) {
  std::mt19937 rng(7);
  std::vector<RoomUserInfo> users;
  users.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    RoomUserInfo u;
    u.dwUserID = 1000 + static_cast<uint32_t>(i);
    u.bUserRight = rng() % 10 == 0 ? 3 : 2;
    u.bUserLevel = static_cast<uint8_t>(rng() % 3);
    u.nSeatList = rng() % 5 == 0 ? static_cast<int>(rng() % 50) : 0;
    u.strNickName = (rng() % 3 == 0 ? "\xE7\x94\xA8\xE6\x88\xB7 " : "User ") + std::to_string(rng() % 100000);
    u.strUserName = "u" + std::to_string(i);
    u.strUserIP = "10.0." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256);
    u.strDeptID = "dept-" + std::to_string(rng() % 40);
    u.strNodeID = "node-" + std::to_string(i);
    u.strEMail = u.strUserName + "@example.org";
    u.audioChannel.strName = "Built-in Microphone";
    for (uint8_t c = 0; c < 1 + rng() % 2; ++c) {
      VideoChannel channel;
      channel.bID = c;
      channel.strName = "Camera " + std::to_string(c);
      u.vclMgr.AddChannel(channel);
    }
    users.push_back(std::move(u));
  }
  return users;
}

void BM_UserListForTheWindows(benchmark::State& state) {
  CUserManager users;
  users.SetLocalUserID(1000);
  for (RoomUserInfo& user : Users(static_cast<int>(state.range(0)))) users.AddUser(user);
  zvadaptors::UserMgrAdaptor adaptor(&users);
  for (auto _ : state) {
    std::vector<zvmodels::RoomUserInfoObj> list;
    adaptor.getUserList(&list);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_UserListForTheWindows)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_StdSortUserRecords(benchmark::State& state) {
  const std::vector<RoomUserInfo> users = Users(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<RoomUserInfo> copy = users;
    std::sort(copy.begin(), copy.end(), [](const RoomUserInfo& a, const RoomUserInfo& b) {
      return CUserManager::CompareRecords(a, b, 1000) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StdSortUserRecords)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A folder with a product file, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex_adaptors_benchXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    std::ofstream(path_ + "/config.xml") << "<?xml version=\"1.0\"?><root><Version>1.0.0.0</Version>"
                                            "<RoomAppID>11</RoomAppID></root>";
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void LoadConfig(CConfConfig& config, const Folder& folder) {
  config.SetConfigInfo((folder.path() + "/config.xml").c_str(), folder.path().c_str());
  config.LoadClientConfig();
  config.LoadUserConfig();
  config.SaveConfig();  // a file of every group, as after the first start
}

void BM_ConfigGroupWrite(benchmark::State& state) {
  Folder folder;
  CConfConfig config;
  LoadConfig(config, folder);
  zvadaptors::ConfConfigAdaptor adaptor(&config);
  zvmodels::SysParamObj sys;
  uint16_t language = 0;
  for (auto _ : state) {
    sys.wLanguage = ++language % 3;  // a change each time: the file is written
    if (!adaptor.WriteSysParam(&sys)) state.SkipWithError("not stored");
  }
}
BENCHMARK(BM_ConfigGroupWrite)->Unit(benchmark::kMicrosecond);

void BM_WriteFsyncSameBytes(benchmark::State& state) {
  Folder folder;
  CConfConfig config;
  LoadConfig(config, folder);
  std::ifstream in(folder.path() + "/configData.xml", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = folder.path() + "/plain.xml";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
      state.SkipWithError("write failed");
    if (fd >= 0) close(fd);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteFsyncSameBytes)->Unit(benchmark::kMicrosecond);

// A core's meeting data over a folder (the framework is not started:
// preparing the sets needs only the configuration and the room records).
struct PreparedCore {
  explicit PreparedCore(const Folder& folder) {
    data.PreInit((folder.path() + "/config.xml").c_str(), folder.path().c_str());
    config().SaveConfig();
    data.CurrentRoom().dwRoomID = 101;
    data.CurrentRoom().bUserSrvAVSetting = 1;
    data.RoomVideoParam().nWidth = 1280;
    data.RoomVideoParam().nHeigth = 720;
    data.RoomVideoParam().nBitrate = 300;
  }
  CConfConfig& config() { return *static_cast<CConfConfig*>(data.GetConfConfig()); }

  platform::MainRunLoop loop;
  MsgMgr bus{loop.GetHandle()};
  CConfDataContainer data{&bus};
  zvadaptors::ConfDataContainerAdaptor adaptor{&data};
};

void BM_InitVideoParam(benchmark::State& state) {
  Folder folder;
  PreparedCore core(folder);
  uint32_t room = 100;
  for (auto _ : state) {
    core.data.CurrentRoom().dwRoomID = ++room;  // a new room each time: all six sets again
    core.adaptor.initVideoParam();
  }
}
BENCHMARK(BM_InitVideoParam)->Unit(benchmark::kMicrosecond);

void BM_OneSave(benchmark::State& state) {
  Folder folder;
  PreparedCore core(folder);
  tagUserLastConfigInfo last;
  for (auto _ : state) {
    ++last.dwRoomID;
    core.config().WriteUserLastConfigInfo(last);
  }
}
BENCHMARK(BM_OneSave)->Unit(benchmark::kMicrosecond);

void BM_SixSaves(benchmark::State& state) {
  Folder folder;
  PreparedCore core(folder);
  VideoParam set;
  core.config().GetDefaultVideoParam(set);
  for (auto _ : state) {
    ++set.nBitrate;
    for (uint8_t i = 0; i < 6; ++i) core.config().WriteVideoParam(set, i);
    tagUserLastConfigInfo last;
    last.dwRoomID = set.nBitrate;
    core.config().WriteUserLastConfigInfo(last);
  }
}
BENCHMARK(BM_SixSaves)->Unit(benchmark::kMicrosecond);

}  // namespace


BENCHMARK_MAIN();
