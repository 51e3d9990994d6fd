// The client configuration's cost: saving the user file, and reading a
// record through the accessors.
//
// Baselines: one write() of the same bytes to the same folder (with and
// without fsync, since every save is flushed before it replaces the file),
// and a plain copy of the same record from a member.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "baselib/wfile_helpers.h"
#include "clientcommon/meetingcore/config/conf_config.h"

namespace {

std::string g_folder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A configuration with a user file in the benchmark's folder and a login
// history, so the file has its usual size.
void Prepare(CConfConfig& c) {
  c.SetConfigInfo("", g_folder.c_str());
  c.LoadUserConfig();
  LoginParam login;
  c.ReadLoginParam(login);
  for (int i = 0; i < 10; ++i) {
    login.lsServerAddr.push_back("server" + std::to_string(i) + ".example.com");
    login.lsUserName.push_back("user" + std::to_string(i));
  }
  c.WriteLoginParam(login);
  c.SaveConfig();
}

void BM_SaveConfig_AllGroups(benchmark::State& state) {
  CConfConfig c;
  Prepare(c);
  for (auto _ : state) {
    c.SaveConfig();  // every group, one file replacement
  }
  state.counters["file_bytes"] = static_cast<double>(ReadAll(g_folder + "//configData.xml").size());
}
BENCHMARK(BM_SaveConfig_AllGroups)->Unit(benchmark::kMicrosecond);

// What a save costs when every group replaces the file on its own.
void BM_SaveConfig_GroupByGroup(benchmark::State& state) {
  CConfConfig c;
  Prepare(c);
  SysParam sys;
  LoginParam login;
  AudioParam audio;
  NetworkParam net;
  AVParam av;
  RecordParam record;
  MediaShareParam share;
  MsgNotifyParam notify;
  c.ReadSysParam(sys);
  c.ReadLoginParam(login);
  c.ReadAudioParam(audio);
  c.ReadNetParam(net);
  c.ReadAVParam(av);
  c.ReadRecordParam(record);
  c.ReadMediaShareParam(share);
  c.ReadMsgNotifyParam(notify);
  for (auto _ : state) {
    c.WriteSysParam(sys);
    c.WriteLoginParam(login);
    c.WriteAudioParam(audio);
    c.WriteNetParam(net);
    c.WriteAVParam(av);
    c.WriteRecordParam(record);
    c.WriteMediaShareParam(share);
    c.WriteMsgNotifyParam(notify);
  }
  state.counters["file_replacements"] = 8;
}
BENCHMARK(BM_SaveConfig_GroupByGroup)->Unit(benchmark::kMicrosecond);

void WriteBaseline(benchmark::State& state, bool sync) {
  CConfConfig c;
  Prepare(c);
  const std::string bytes = ReadAll(g_folder + "//configData.xml");
  const std::string path = g_folder + "/baseline.xml";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    if (sync) fsync(fd);
    close(fd);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
void BM_Baseline_OneWrite(benchmark::State& state) { WriteBaseline(state, false); }
void BM_Baseline_OneWriteFsync(benchmark::State& state) { WriteBaseline(state, true); }
BENCHMARK(BM_Baseline_OneWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_OneWriteFsync)->Unit(benchmark::kMicrosecond);

void BM_ReadVideoParam(benchmark::State& state) {
  CConfConfig c;
  VideoParam v;
  for (auto _ : state) {
    c.ReadVideoParam(v, 1);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadVideoParam);

void BM_Baseline_MemberCopyVideoParam(benchmark::State& state) {
  struct Holder {
    VideoParam video[MAX_VIDEOCHANNEL_COUNT];
  } holder;
  VideoParam v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&holder);
    v = holder.video[1];
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_Baseline_MemberCopyVideoParam);

void BM_ReadLoginParam(benchmark::State& state) {
  CConfConfig c;
  Prepare(c);
  LoginParam p;
  for (auto _ : state) {
    c.ReadLoginParam(p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ReadLoginParam);

void BM_Baseline_MemberCopyLoginParam(benchmark::State& state) {
  CConfConfig c;
  Prepare(c);
  LoginParam source;
  c.ReadLoginParam(source);
  LoginParam p;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&source);
    p = source;
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Baseline_MemberCopyLoginParam);

}  // namespace

int main(int argc, char** argv) {
  char name[] = "/tmp/zorvex-config-bench-XXXXXX";
  if (!mkdtemp(name)) return 1;
  g_folder = name;
  // The configuration's module folder is the data folder: keep it here too.
  setenv("ZORVEX_DATA_DIR", name, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  WBASELIB::WRemoveDirectoryEx(name);
  return 0;
}
