// The participant list as the windows get it: N user records converted into
// user objects and sorted (BM_UserObjectsSorted/N), against the baseline in
// the same run, copying the same N records and std::sort of the copies with
// the same order (BM_StdSortUserRecords/N). Both start from the same
// unsorted vector; the users carry realistic texts (names with CJK
// characters, addresses, mail) and one or two video channels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/models/room/room_conversions.h"

namespace {

std::vector<RoomUserInfo> Users(int count) {
  std::mt19937 rng(7);
  std::vector<RoomUserInfo> users;
  users.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    RoomUserInfo u;
    u.dwUserID = 1000 + static_cast<uint32_t>(rng() % 1000000);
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

template <typename User>
bool ListOrder(const User& a, const User& b) {
  return std::tie(b.bUserRight, a.nSeatList, a.strNickName, a.dwUserID) <
         std::tie(a.bUserRight, b.nSeatList, b.strNickName, b.dwUserID);
}

void BM_UserObjectsSorted(benchmark::State& state) {
  const std::vector<RoomUserInfo> users = Users(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<zvmodels::RoomUserInfoObj> objects;
    zvmodels::roomUserListToArray(&users, &objects);
    std::sort(objects.begin(), objects.end(), ListOrder<zvmodels::RoomUserInfoObj>);
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UserObjectsSorted)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_StdSortUserRecords(benchmark::State& state) {
  const std::vector<RoomUserInfo> users = Users(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<RoomUserInfo> copies = users;
    std::sort(copies.begin(), copies.end(), ListOrder<RoomUserInfo>);
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortUserRecords)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
