// The room list with 10,000 rooms: handing the list to the table model
// (append and sort by people present), and the same then shown in the room
// list's table and drawn once, against sorting a plain vector of the same
// rooms (the baseline). Qt runs on its offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/ui/login/room_list_model.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench_login_rooms";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

std::vector<zvmodels::RoomInfoObj> Rooms(size_t count) {
  std::mt19937 random(7);
  std::vector<zvmodels::RoomInfoObj> rooms(count);
  for (size_t i = 0; i < count; ++i) {
    rooms[i].dwRoomID = 100000 + i;
    rooms[i].strRoomName = "Room " + std::to_string(i) + " of the meeting service";
    rooms[i].dwCurUserCount = random() % 500;
    rooms[i].dwMaxUserCount = 500;
  }
  return rooms;
}

void BM_SortPlainVector(benchmark::State& state) {
  const auto rooms = Rooms(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = rooms;
    std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
      return a.dwCurUserCount > b.dwCurUserCount;
    });
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_LoadRoomList(benchmark::State& state) {
  App();
  const auto rooms = Rooms(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    zvlogin::RoomListModel model;
    model.LoadRoomList(rooms);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

void BM_LoadAndShowRoomList(benchmark::State& state) {
  App();
  const auto rooms = Rooms(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    zvlogin::RoomListModel model;
    QTableView table;
    table.resize(460, 360);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(32);
    table.setModel(&model);
    table.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    model.LoadRoomList(rooms);
    table.selectRow(0);
    benchmark::DoNotOptimize(table.grab().size());
  }
}

BENCHMARK(BM_SortPlainVector)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRoomList)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndShowRoomList)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
