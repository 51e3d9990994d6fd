// The configuration center's read paths: typed and text gets of net
// properties, and conditional lookups that must try 1, 5 or 20 name lists
// before one fits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vezororod/framework/config_center.h"

namespace {

// Answers from a fixed table, as an application's inquiry reading its own
// state would.
class TableInquiry final : public IGetClientProperty {
 public:
  std::map<std::string, std::string, std::less<>> answers;
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override {
    auto it = answers.find(std::string_view(name));
    if (it == answers.end() || it->second.size() >= *length) return FALSE;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return TRUE;
  }
};

std::unique_ptr<CConfigCenter> MakeCenter() {
  auto center = std::make_unique<CConfigCenter>(nullptr, "/nonexistent-zorvex-folder/__configcentertest.json");
  // A realistic store: a few hundred keys beside the ones read.
  for (int i = 0; i < 300; ++i) {
    const std::string key = "zodivi.filler." + std::to_string(i);
    center->Set(key.c_str(), "1");
  }
  center->Set("zodivi.trans.qos.nack", "true");
  center->Set("zodivi.video.max.bitrate", "2048000");
  center->Set("vezororod.net.server.name", "media-gateway.example.internal");
  return center;
}

void BM_GetBool(benchmark::State& state) {
  auto center = MakeCenter();
  BOOL value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(center->GetBool("zodivi.trans.qos.nack", &value));
  }
}
BENCHMARK(BM_GetBool);

void BM_GetInt64(benchmark::State& state) {
  auto center = MakeCenter();
  int64_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(center->GetInt64("zodivi.video.max.bitrate", &value));
  }
}
BENCHMARK(BM_GetInt64);

void BM_GetText(benchmark::State& state) {
  auto center = MakeCenter();
  char buffer[256];
  for (auto _ : state) {
    uint32_t length = sizeof buffer;
    benchmark::DoNotOptimize(center->Get("vezororod.net.server.name", buffer, &length));
  }
}
BENCHMARK(BM_GetText);

// `lists` name lists of two names each under one key; only the last list
// tried (the least specific) fits, so every lookup asks the inquiry
// 2 * lists times and builds `lists` condition keys.
void BM_LocalGet(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  auto center = MakeCenter();
  TableInquiry inquiry;
  inquiry.answers["os"] = "linux";
  auto feature = [](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "feature.%02d", i);
    return std::string(name);
  };
  for (int i = 0; i < lists; ++i) inquiry.answers[feature(i)] = "on";
  center->SetPropInquiryInterface(&inquiry);
  for (int i = 0; i < lists; ++i) {
    const std::string name = feature(i);
    // Lists sort by name; the highest index is tried last and is the one
    // that fits.
    const bool fits = i == lists - 1;
    const Condition conditions[] = {{name.c_str(), fits ? "on" : "off"}, {"os", "linux"}};
    center->LocalSet("zodivi.audio.sample.48k", conditions, 2, fits ? "true" : "false");
  }
  char buffer[64];
  for (auto _ : state) {
    uint32_t length = sizeof buffer;
    if (!center->LocalGet("zodivi.audio.sample.48k", buffer, &length)) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  state.counters["lists"] = lists;
}
BENCHMARK(BM_LocalGet)->Arg(1)->Arg(5)->Arg(20);

void BM_LocalGetBool(benchmark::State& state) {
  auto center = MakeCenter();
  TableInquiry inquiry;
  inquiry.answers["os"] = "linux";
  center->SetPropInquiryInterface(&inquiry);
  const Condition conditions[] = {{"os", "linux"}};
  center->LocalSet("zodivi.audio.aec", conditions, 1, "true");
  BOOL value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(center->LocalGetBool("zodivi.audio.aec", &value));
  }
}
BENCHMARK(BM_LocalGetBool);

}  // namespace

BENCHMARK_MAIN();
