// File transfer figures, each against a baseline measured in the same run:
//  - a large upload and download through the loopback file server against a
//    raw TCP socket pair and against the session layer alone carrying the
//    same bytes in the same 49,152-byte messages (bytes/s; CPU per GB as the
//    process CPU time over the bytes);
//  - packing and unpacking against `gzip -1` and `zcat` on the same file;
//  - a 10,000-entry file list pushed (200 frames of 50 entries) and read
//    into list records, against parsing the same frames' XML alone.
// ZORVEX_BENCH_FILE_MB sets the transfer size (default 256).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <tinyxml.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_mgr_msg_processor.h"
#include "Client/public_zodivi/ZODivi/filemp/file_task_thread.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wguid.h"
#include "baselib/wxml_parser.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

// The size is in units of 1,048,576 bytes, so the default of 256 gives 268,435,456. The variable
// must hold a positive whole number, since atoi does no checking of its own.
size_t TransferBytes() {
  const char* mb = std::getenv("ZORVEX_BENCH_FILE_MB");
  return static_cast<size_t>(mb != nullptr ? std::atoi(mb) : 256) * 1024 * 1024;
}

// Adds user and system time over the threads of this process, so work done by reader threads, the
// session layer and the in-process file server is counted along with the caller's. Child processes
// are not. For example, 1.5 s user and 0.25 s system give 1.75.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Binding with port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that the caller can bind the port itself. The result is in
// host byte order.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The component entry is added before the framework is initialised, and the session manager is
// queried from the factory that initialisation returns. Transfers later creates its file component
// from the same factory.
struct World {
  IComponentFactory* factory = nullptr;
  ISessionManager2* sessions = nullptr;
  World() {
    FWAddComponentEntry(ZVDll_FileMP2);
    FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory);
    factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions));
  }
};

// Built on the first call and shared from then on, so the session layer and file transfer
// benchmarks run on one session manager.
World& TheWorld() {
  static World world;
  return world;
}

// Here bytes is the amount for one iteration while cpu is the sum over the whole run, hence the
// multiplication by the iteration count in both figures. With 3 iterations of 268,435,456 bytes
// and 0.4 s of CPU, the counter shows 0.4 / 0.805, about 0.50 s per GB of 10^9 bytes.
void Report(benchmark::State& state, size_t bytes, double cpu) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["cpu_s_per_GB"] = cpu / (static_cast<double>(bytes) * state.iterations() / 1e9);
}

// ---- raw TCP socket pair

void BM_RawTcp(benchmark::State& state) {
  const size_t total = TransferBytes();
  double cpu = 0;
  for (auto _ : state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    // CPU counting starts once the listener is ready. The connect below can complete before the
    // reader reaches accept, because the kernel queues the connection on the listening socket.
    const double start = CpuSeconds();
    std::thread reader([&] {
      const int fd = accept(listener, nullptr, nullptr);
      std::vector<char> buffer(1 << 16);
      size_t got = 0;
      // TCP keeps no message borders, so a read may return any part of a block. The loop therefore
      // counts bytes, and ends early when the peer closes (0) or a read fails (negative).
      while (got < total) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      close(fd);
    });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::vector<char> block(49152, 'x');
    for (size_t sent = 0; sent < total; sent += block.size()) (void)!write(fd, block.data(), block.size());
    // Joining before the CPU reading makes the figure cover receiving as well as sending.
    reader.join();
    close(fd);
    close(listener);
    cpu += CpuSeconds() - start;
  }
  Report(state, total, cpu);
}
// Wall-clock time is used because part of the work runs on the reader thread, which the main
// thread's CPU time would miss.
BENCHMARK(BM_RawTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- the session layer alone: 49,152-byte messages to a counting sink

// Accepted sessions keep the notify they were accepted with, even after the
// application is unregistered, so the sink closes them itself and lives for
// the whole process: a late event on a session it missed must not call into
// a dead stack frame (which crashed or hung the benchmarks run after it).
struct Sink {
  ISessionManager2* sessions = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<uint64_t> bytes{0};
  std::atomic<int> resumed{0};
  std::vector<uint16_t> accepted;  // guarded by mutex
  // The user value carries the Sink pointer set in BM_SessionLayer. One call drains the session's
  // event queue until GetEvent returns null, and hands every event back through FreeEvent,
  // including types it does not act on. Waiters are woken once, after the queue is empty.
  static int OnServer(uint32_t, uint64_t, int64_t session, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Sink*>(user);
    while (SESSION_EVENT* event = self->sessions->GetEvent(static_cast<uint16_t>(session))) {
      if (event->nEventType == SESSION_EVENT_DATA) self->bytes += event->nDataLen;
      if (event->nEventType == SESSION_EVENT_ACCEPTED) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->accepted.push_back(static_cast<uint16_t>(session));
      }
      self->sessions->FreeEvent(static_cast<uint16_t>(session), event);
    }
    self->wake.notify_all();
    return 1;
  }
  // Creation and send resumption raise the same counter. The benchmark first waits for it to leave
  // 0, which means the session exists, and later only looks for a change from a remembered value.
  static int OnClient(uint32_t, uint64_t type, int64_t session, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Sink*>(user);
    while (SESSION_EVENT* event = self->sessions->GetEvent(static_cast<uint16_t>(session))) {
      if (event->nEventType == SESSION_EVENT_SEND_RESUMED || event->nEventType == SESSION_EVENT_CREATED) ++self->resumed;
      self->sessions->FreeEvent(static_cast<uint16_t>(session), event);
    }
    self->wake.notify_all();
    return 1;
  }
};

void BM_SessionLayer(benchmark::State& state) {
  World& world = TheWorld();
  static Sink sink;
  sink.sessions = world.sessions;
  WBASE_NOTIFY server{};
  server.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  server.pCallback = &Sink::OnServer;
  server.nUserData = reinterpret_cast<uint64_t>(&sink);
  // The number 77 ties the calls together: the application is registered, named in CreateSession
  // and unregistered under it.
  world.sessions->RegisterApplication(77, &server, 0);
  const uint16_t port = FreePort();
  const uint32_t listen = world.sessions->AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE);
  const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  const size_t total = TransferBytes();
  std::vector<uint8_t> block(49152, 'x');
  double cpu = 0;
  for (auto _ : state) {
    // Both counters must be cleared before CreateSession. Its creation event may arrive at once,
    // and clearing afterwards could wipe it out and leave the wait below without its signal.
    sink.bytes = 0;
    sink.resumed = 0;
    WBASE_NOTIFY client{};
    client.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    client.pCallback = &Sink::OnClient;
    client.nUserData = reinterpret_cast<uint64_t>(&sink);
    const double start = CpuSeconds();
    const uint16_t session = world.sessions->CreateSession(link.c_str(), 0, 77, &client);
    {
      std::unique_lock<std::mutex> hold(sink.mutex);
      sink.wake.wait(hold, [&] { return sink.resumed.load() > 0; });
    }
    for (size_t sent = 0; sent < total;) {
      // The counter is read before Send so that a resumption arriving between a refused Send and
      // the wait is not lost. If before is 1 and the event has already raised resumed to 2, the
      // predicate holds and the wait returns at once.
      const int before = sink.resumed.load();
      const HRESULT hr = world.sessions->Send(session, block.data(), static_cast<uint32_t>(block.size()));
      // This result means the block was not taken, so sent stays unchanged and the same block is
      // offered again. The 50 ms limit bounds the pause, since resumed is changed without holding
      // the mutex. Any other negative result ends the sending.
      if (hr == static_cast<HRESULT>(0x8000000Au)) {
        std::unique_lock<std::mutex> hold(sink.mutex);
        sink.wake.wait_for(hold, std::chrono::milliseconds(50), [&] { return sink.resumed.load() != before; });
        continue;
      }
      if (hr < 0) break;
      // Blocks are sent whole, so the sum can pass total: 268,435,456 bytes take 5,462 blocks, or
      // 268,468,224 bytes. That is why the wait below tests for at least total, not for equality.
      sent += block.size();
    }
    {
      std::unique_lock<std::mutex> hold(sink.mutex);
      // A successful Send does not show that the data has arrived, so the run waits for the sink
      // to count it, for at most 60 seconds.
      sink.wake.wait_for(hold, std::chrono::seconds(60), [&] { return sink.bytes.load() >= total; });
    }
    world.sessions->CloseSession(session);
    std::vector<uint16_t> accepted;
    {
      std::lock_guard<std::mutex> hold(sink.mutex);
      // Swapping takes the ids out under the lock and leaves the list empty for the next
      // iteration. The sessions are then closed without the mutex held, so a callback that needs
      // it is not blocked by this thread.
      accepted.swap(sink.accepted);
    }
    for (uint16_t id : accepted) world.sessions->CloseSession(id);
    cpu += CpuSeconds() - start;
  }
  world.sessions->RemoveTcpListen(listen);
  world.sessions->UnRegisterApplication(77);
  Report(state, total, cpu);
}
BENCHMARK(BM_SessionLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- upload and download through the loopback file server

struct Transfers {
  // The directories are declared before the server and so are destroyed after it, which keeps its
  // store in place until the destructor has stopped it.
  filetest::TempDir store, work, src, dst;
  meetingserver::FileServer server;
  IFileMP2* files = nullptr;
  std::string source;
  _GUID guid{};
  Transfers() {
    World& world = TheWorld();
    meetingserver::FileServerOptions options;
    options.port = FreePort();
    options.store = store.path();
    server.Start(options, "127.0.0.1", 0, world.sessions);
    world.factory->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&files));
    files->Initialize(world.sessions);
    source = src / "big.bin";
    filetest::WriteRandom(source, TransferBytes(), 3);
  }
  // The client component is released before the server it talks to is stopped.
  ~Transfers() {
    files->Release();
    server.Stop();
  }
  // Each upload gets a new id, kept in guid for Download to ask for. An id of 0 from StartSendFile
  // counts as failure and skips the wait. StopFile comes before the local recorder goes out of
  // scope, because the transfer was given its notify. The path is widened character by character,
  // which suits ASCII paths.
  bool Upload() {
    WBASELIB::CoCreateGuid(&guid);
    filetest::EventRecorder events;
    const std::wstring path(source.begin(), source.end());
    const uint32_t id = files->StartSendFile(&guid, 1, 1, 36, server.Link().c_str(), 0, path.c_str(), nullptr,
                                             work.path().c_str(), events.notify());
    const bool ok = id != 0 && events.WaitEnd(std::chrono::minutes(10));
    files->StopFile(id);
    return ok;
  }
  // Fetches the file last sent by Upload, so an upload must come first in the same process;
  // BM_FileUpload is registered earlier for that. The previous copy is removed so that each run
  // writes the file anew, and removing a missing file is no error.
  bool Download() {
    filetest::EventRecorder events;
    std::filesystem::remove(dst / "big.bin");
    const std::wstring folder(dst.path().begin(), dst.path().end());
    const uint32_t id = files->StartRecvFile(&guid, 2, 1, 36, server.Link().c_str(), folder.c_str(), nullptr, 0,
                                             work.path().c_str(), events.notify());
    const bool ok = id != 0 && events.WaitEnd(std::chrono::minutes(10));
    files->StopFile(id);
    return ok;
  }
};

// The first call starts the server and writes the source file. Both benchmarks make that call
// ahead of their timed loop, so this setup stays out of the figures.
Transfers& TheTransfers() {
  static Transfers transfers;
  return transfers;
}

void BM_FileUpload(benchmark::State& state) {
  Transfers& transfers = TheTransfers();
  double cpu = 0;
  for (auto _ : state) {
    // Client and server share this process, so the CPU figure holds the cost of both ends, as in
    // the two baselines.
    const double start = CpuSeconds();
    if (!transfers.Upload()) state.SkipWithError("upload failed");
    cpu += CpuSeconds() - start;
  }
  Report(state, TransferBytes(), cpu);
}
BENCHMARK(BM_FileUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FileDownload(benchmark::State& state) {
  Transfers& transfers = TheTransfers();
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    if (!transfers.Download()) state.SkipWithError("download failed");
    cpu += CpuSeconds() - start;
  }
  Report(state, TransferBytes(), cpu);
}
BENCHMARK(BM_FileDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- packing against gzip -1 and zcat

struct PackFiles {
  // The generator has a fixed seed, so every run packs the same text. Lines are 38 to 42 bytes
  // long, which makes about 63 MB. The stream closes at the end of the constructor, so the file is
  // complete before its size is asked for.
  filetest::TempDir dir;
  std::string input;
  PackFiles() {
    input = dir / "text";
    std::ofstream out(input, std::ios::binary);
    std::mt19937 random(1);
    for (int i = 0; i < 1500000; ++i) out << "entry " << random() % 100000 << " of the meeting's shared notes\n";
  }
};
PackFiles& ThePackFiles() {
  static PackFiles files;
  return files;
}
// This is the unpacked size, and the unpacking benchmarks use it too, so all four rates count the
// same bytes.
size_t PackSize() { return std::filesystem::file_size(ThePackFiles().input); }

void BM_PackOurs(benchmark::State& state) {
  PackFiles& files = ThePackFiles();
  for (auto _ : state) filemp::CFileEncryptThread::EncryptFile(files.input, files.dir / "ours.gz", nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(PackSize()) * state.iterations());
}
BENCHMARK(BM_PackOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PackGzipTool(benchmark::State& state) {
  PackFiles& files = ThePackFiles();
  // With -c gzip writes to standard output and leaves the input in place for the next iteration.
  // The time includes starting a shell and the tool.
  const std::string command = "gzip -1 -c '" + files.input + "' > '" + (files.dir / "tool.gz") + "'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(PackSize()) * state.iterations());
}
BENCHMARK(BM_PackGzipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnpackOurs(benchmark::State& state) {
  PackFiles& files = ThePackFiles();
  // The packed file is made here, outside the loop, so this benchmark also works when run without
  // BM_PackOurs.
  filemp::CFileEncryptThread::EncryptFile(files.input, files.dir / "ours.gz", nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    // Each round unpacks a fresh copy, leaving ours.gz itself untouched by the call, and the pause
    // keeps the copying out of the time.
    std::filesystem::copy_file(files.dir / "ours.gz", files.dir / "unpack", std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    filemp::CFileDecryptThread::DecryptFileEx(files.dir / "aside", files.dir / "unpack");
  }
  state.SetBytesProcessed(static_cast<int64_t>(PackSize()) * state.iterations());
}
BENCHMARK(BM_UnpackOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnpackZcat(benchmark::State& state) {
  PackFiles& files = ThePackFiles();
  filemp::CFileEncryptThread::EncryptFile(files.input, files.dir / "ours.gz", nullptr);
  const std::string command = "zcat '" + (files.dir / "ours.gz") + "' > '" + (files.dir / "zcat.out") + "'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(PackSize()) * state.iterations());
}
BENCHMARK(BM_UnpackZcat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- a 10,000-entry list

struct ListFrames {
  // The two lists run in step: frames[n] is one zero byte followed by the XML in texts[n].
  // ProcessMsg is fed the former and the plain parser the latter, so both work on the same XML.
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> texts;
  ListFrames() {
    XmlMsgCodec codec;
    codec.InitReceiveOnly();
    for (int f = 0; f < 200; ++f) {
      TiXmlElement cmd("cmd");
      WXmlParser_SetCommand(&cmd, 8804);
      for (int i = 0; i < 50; ++i) {
        WFILELISTITEM item;
        // Clearing the record first leaves the fields not set below at zero.
        std::memset(&item, 0, sizeof item);
        WBASELIB::CoCreateGuid(&item.guidItem);
        // Names number the entries across frames: frame 3, entry 7 is Document 157, and the last
        // one, frame 199, entry 49, is Document 9999.
        std::swprintf(item.szDisplayName, WFILE_NAME_CHARS, L"Document %d.pdf", f * 50 + i);
        std::swprintf(item.szFileName, WFILE_NAME_CHARS, L"Document %d", f * 50 + i);
        std::wcscpy(item.szFileExName, L"PDF");
        item.dwFileSize = 100000u + static_cast<uint32_t>(i);
        std::strcpy(item.szServerAddrLink, "TCP:127.0.0.1:7013;");
        TiXmlElement file("File");
        filemanager::CFileMgrMsgProcessor::AddEntryFields(&file, item);
        cmd.InsertEndChild(file);
      }
      TiXmlPrinter printer;
      // Stream printing leaves out indentation and line breaks, which keeps the frames compact.
      printer.SetStreamPrinting();
      cmd.Accept(&printer);
      texts.push_back(printer.CStr());
      std::vector<uint8_t> frame(1, 0);
      frame.insert(frame.end(), texts.back().begin(), texts.back().end());
      frames.push_back(std::move(frame));
    }
  }
};
ListFrames& TheList() {
  static ListFrames list;
  return list;
}

struct Store : filemanager::IFileMgrMsgReader {
  // A record is about 11 KB of fixed-size wide-character fields, so keeping
  // 10,000 of them touches some 110 MB: kept apart so the figure shows what the
  // reader costs and what holding the records costs.
  bool keep = true;
  // Counted whether or not records are kept, so the check for lost entries works in both modes.
  size_t seen = 0;
  std::vector<WFILELISTITEM> items;
  bool OnLoginRep(uint32_t, uint16_t, uint8_t, int8_t) override { return true; }
  bool OnSendFileRep(const _GUID&, uint16_t, uint32_t, uint16_t, const char*) override { return true; }
  bool OnAddFileRep(const _GUID&, uint16_t) override { return true; }
  bool OnAddFile(const WFILELISTITEM& item) override {
    ++seen;
    if (keep) items.push_back(item);
    return true;
  }
  bool OnDelFileRep(const _GUID&, uint16_t) override { return true; }
  bool OnDelFile(const _GUID&) override { return true; }
  bool OnAddDir(const WFILELISTITEM&) override { return true; }
  bool OnDelDir(const _GUID&) override { return true; }
  bool OnAddDirRep(const _GUID&, uint16_t) override { return true; }
  bool OnDelDirRep(const _GUID&, uint16_t) override { return true; }
  bool OnRenameRep(const _GUID&, const wchar_t*, uint16_t) override { return true; }
  bool OnMoveFileRep(const _GUID&, const _GUID&, uint16_t) override { return true; }
  bool OnConvertFile(const FileConvertInfo&) override { return true; }
  bool OnRecvFileRep(const _GUID&, uint16_t, uint32_t, uint16_t, const char*) override { return true; }
};

void BM_ListApplied(benchmark::State& state) {
  ListFrames& list = TheList();
  for (auto _ : state) {
    Store store;
    store.keep = state.range(0) != 0;
    // Reserving up front avoids moving these large records as the vector grows. The store is local
    // to the iteration, so allocating and freeing them is part of the measured time.
    if (store.keep) store.items.reserve(10000);
    filemanager::CFileMgrMsgProcessor processor;
    processor.InitReceiveOnly(&store);
    for (const auto& frame : list.frames) processor.ProcessMsg(frame.data(), static_cast<uint32_t>(frame.size()));
    // Results of ProcessMsg are not looked at; a frame that was dropped or cut short shows up here
    // as a count other than 200 x 50.
    if (store.seen != 10000) state.SkipWithError("entries lost");
  }
  state.SetItemsProcessed(10000 * state.iterations());
}
// Argument 1 keeps every record as the file manager does; 0 reads them only.
BENCHMARK(BM_ListApplied)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

// Builds and frees a document tree per text without filling any record. Set against BM_ListApplied
// with argument 0, the gap shows what reading the fields into records adds.
void BM_ListXmlParseOnly(benchmark::State& state) {
  ListFrames& list = TheList();
  for (auto _ : state) {
    for (const std::string& text : list.texts) {
      TiXmlDocument doc;
      doc.Parse(text.c_str());
      benchmark::DoNotOptimize(doc.RootElement());
    }
  }
  state.SetItemsProcessed(10000 * state.iterations());
}
BENCHMARK(BM_ListXmlParseOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
