// The conference core's XML command frame: pack + send and receive + unpack
// + parse of 1 KB, 16 KB and 60 KB commands, against zlib compress /
// uncompress and a TinyXML parse of the same text alone, in the same run.
//
// The send goes to a session manager stand-in that only copies the frame
// (the session layer has its own benchmarks); the receive side parses into a
// "cmd" element as the command reader does.
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <malloc.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

// A room-list-like command of about `size` bytes of text, compressible as
// real commands are.
std::string Command(size_t size) {
  std::string text = R"(<cmd id="30003"><Result val="0" /><RoomNodeID val="room-node-1" /><IsTopNode val="1" />)";
  int i = 0;
  while (text.size() + 200 < size) {
    text += "<RoomInfo><Name val=\"Room number " + std::to_string(i) + "\" /><RoomAppID val=\"11\" /><MaxUserCount val=\"" +
            std::to_string(50 + i % 7) + "\" /><CurUserCount val=\"" + std::to_string(i % 13) + "\" /><RoomID val=\"" +
            std::to_string(1000 + i) + "\" /></RoomInfo>";
    ++i;
  }
  text += "</cmd>";
  return text;
}

class CopySessions : public meetingtest::RecordingSessions {
 public:
  HRESULT Send(uint16_t, const uint8_t* data, uint32_t length) override {
    last.assign(data, data + length);
    return 0;
  }
  std::vector<uint8_t> last;
};

TiXmlElement Parsed(const std::string& text) {
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  return *doc.RootElement();
}

void BM_CodecPackSend(benchmark::State& state) {
  const std::string text = Command(static_cast<size_t>(state.range(0)));
  const TiXmlElement cmd = Parsed(text);
  CopySessions sessions;
  XmlMsgCodec codec;
  codec.Init(&sessions, 1);
  TiXmlElement element = cmd;
  for (auto _ : state) benchmark::DoNotOptimize(codec.SendXml(&element, 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["frame_bytes"] = static_cast<double>(sessions.last.size());
}

void BM_CodecReceiveParse(benchmark::State& state) {
  const std::string text = Command(static_cast<size_t>(state.range(0)));
  CopySessions sessions;
  XmlMsgCodec codec;
  codec.Init(&sessions, 1);
  TiXmlElement element = Parsed(text);
  codec.SendXml(&element, 1);
  const std::vector<uint8_t> frame = sessions.last;
  for (auto _ : state) {
    TiXmlElement cmd("cmd");
    benchmark::DoNotOptimize(codec.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &cmd));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Baseline of the send side: print the same element, then zlib compress.
void BM_BaselinePrintCompress(benchmark::State& state) {
  const std::string text = Command(static_cast<size_t>(state.range(0)));
  const TiXmlElement cmd = Parsed(text);
  std::vector<uint8_t> out(compressBound(65535) + 1);
  for (auto _ : state) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    cmd.Accept(&printer);
    uLongf size = out.size();
    benchmark::DoNotOptimize(
        compress(out.data(), &size, reinterpret_cast<const Bytef*>(printer.CStr()), printer.Size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Baseline of the send side without printing: zlib compress alone.
void BM_BaselineCompress(benchmark::State& state) {
  const std::string text = Command(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(compressBound(65535) + 1);
  for (auto _ : state) {
    uLongf size = out.size();
    benchmark::DoNotOptimize(compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Baseline of the receive side: zlib uncompress, then a TinyXML parse.
void BM_BaselineUncompressParse(benchmark::State& state) {
  const std::string text = Command(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  std::vector<char> out(65536);
  for (auto _ : state) {
    uLongf size = out.size() - 1;
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size, packed.data(), packed_size);
    out[size] = '\0';
    TiXmlDocument doc;
    doc.Parse(out.data());
    benchmark::DoNotOptimize(doc.RootElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_CodecPackSend)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
BENCHMARK(BM_BaselinePrintCompress)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
BENCHMARK(BM_BaselineCompress)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
BENCHMARK(BM_CodecReceiveParse)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
BENCHMARK(BM_BaselineUncompressParse)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);

}  // namespace

// zlib's one-shot compress() allocates its ~270 KB state per call; with
// glibc's default trim threshold that memory goes back to the system and is
// faulted in again on the next call, depending on the heap's layout at the
// time. Keeping it makes the baselines measure zlib, not the page faults.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
