// The whiteboard core: loading a document of 10,000 shapes (against
// TinyXML parsing the same text alone), node messages applied per second
// (against unframing them alone), the frame's cost (against zlib alone),
// and the stroke latency from one client's AddObject to another client's
// notify through the loopback document server (against the bare round trip
// of a document request on the same session).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <zlib.h>

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_xml_util.h"
#include "baselib/wstring_convert.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/wbdoc/wbdoc_role.h"
#include "tools/meeting_server/wbdoc/wbdoc_host.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

using namespace multiwhiteboard;

namespace {

// Builds a shape from i alone, so equal arguments give equal input in each run and in each
// benchmark. The type value runs 1 to 10 and wraps: i = 2 gives 3 and i = 12 gives 3 again. The
// caller owns the result.
std::unique_ptr<WBGraphicsObj> Shape(int i) {
  auto type = static_cast<WBObjectType>(1 + i % 10);
  std::unique_ptr<WBGraphicsObj> obj(WBDataHelper::AllocWBGraphicsObj(type));
  // The cast is unchecked, so each type value from 1 to 10 has to allocate a class derived from
  // WBPointGraphics.
  auto* p = static_cast<WBPointGraphics*>(obj.get());
  if (type == WB_OBJ_HAND) {
    p->m_point = {{i, i}};
  } else if (type == WB_OBJ_RECT || type == WB_OBJ_ROUNDRECT || type == WB_OBJ_ELLIPSE || type == WB_OBJ_TEXT ||
             type == WB_OBJ_PICTURE) {
    // The box is 100 wide and 50 high with its corner at (i, i); i = 5 gives 5, 5, 105, 55.
    WBDataHelper::MakeRectToPointObj(p, tagRECT{i, i, i + 100, i + 50});
    // The cast doubles as the type test: the other boxed shapes give null here and keep their text
    // untouched.
    if (auto* t = As<WBTextGraphics>(obj.get())) t->m_text = "note " + std::to_string(i);
  } else {
    // A falling diagonal of 16 points. For i = 2 it runs from (2, 4) to (17, -11), so coordinates
    // may be negative.
    for (int k = 0; k < 16; ++k) p->m_point.push_back({i + k, i * 2 - k});
  }
  return obj;
}

// Gets the document text by adding the shapes to board 1 as local edits and printing the whole
// set, so the loaders read what the container code itself writes.
std::string DocumentOf(int shapes) {
  WBContainerSet set;
  auto* wb = static_cast<WBContainer*>(set.AllocWBContainer(1));
  wb->OnLocalOpenEmpty("bench", 10);
  // Page and shape type both come from i % 10, so a page holds one type: shapes 2, 12 and 22 all
  // land on page 3 with type value 3. After release() nothing here frees the shape.
  for (int i = 0; i < shapes; ++i) wb->OnLocalAddObject(1 + i % 10, Shape(i).release());
  return set.PrintDocument();
}

void BM_LoadDocument10k(benchmark::State& state) {
  // Static, so the 10,000 shapes are built once even when the framework calls this function
  // several times while it settles the iteration count.
  static const std::string text = DocumentOf(10000);
  for (auto _ : state) {
    // A new set and parser for each pass, so that a load starts from an empty set. Building and
    // destroying them is inside the timed loop and counts in the figure.
    WBContainerSet set;
    XMLDocMsgParser parser;
    parser.Init(&set);
    parser.OnGetDocRep(text.c_str(), static_cast<uint32_t>(text.size()));
    benchmark::DoNotOptimize(set.All().size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadDocument10k)->Unit(benchmark::kMillisecond);

// The baseline for BM_LoadDocument10k: the same text from the same call, parsed into a bare
// TinyXML tree. Freeing that tree is timed too, as freeing the set is there.
void BM_LoadDocument10k_TinyXmlParseOnly(benchmark::State& state) {
  static const std::string text = DocumentOf(10000);
  for (auto _ : state) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    benchmark::DoNotOptimize(doc.RootElement());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadDocument10k_TinyXmlParseOnly)->Unit(benchmark::kMillisecond);

// Framed insert messages of one shape each, as a peer sends them.
std::vector<std::vector<uint8_t>> InsertFrames(int n) {
  // Takes the place of a connection: what the processor writes is framed and stored in order
  // instead of being sent.
  struct Capture : XMLDocMsgWriter {
    std::vector<std::vector<uint8_t>> frames;
    bool Send(uint16_t, const uint8_t* body, uint32_t length) override {
      std::vector<uint8_t> frame;
      PackWBFrame(body, length, &frame);
      frames.push_back(frame);
      return true;
    }
  } writer;
  writer.SetLogin(true);
  XMLDocMsgProcessor processor(&writer);
  for (int i = 0; i < n; ++i) {
    auto s = Shape(i);
    // Ids count from 1 and differ for each shape, so no two inserts name the same object.
    s->m_id = static_cast<uint32_t>(i + 1);
    // The shape is lent, not handed over: s still owns it and frees it at the end of this turn,
    // when the frame has already been captured.
    processor.OnAddObject(1, 1 + i % 10, s.get());
  }
  return writer.frames;
}

// Measures the handler and parser applying the 1,000 frames to an open board. The clock runs for
// the message loop, while the set-up before it and the freeing of the set after it are paused out.
void BM_NodeMessagesApplied(benchmark::State& state) {
  static const auto frames = InsertFrames(1000);
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<WBContainerSet>();
    // The frames address board 1 and pages 1 to 10, so that board is opened with the same id
    // before the first frame is applied.
    static_cast<WBContainer*>(set->AllocWBContainer(1))->OnLocalOpenEmpty("b", 10);
    XMLDocMsgParser parser;
    parser.Init(set.get());
    XMLDocMsgHandler handler(&parser);
    state.ResumeTiming();
    for (const auto& f : frames) handler.ProcessMsg(f.data(), static_cast<uint32_t>(f.size()));
    state.PauseTiming();
    // Freed by hand while the clock is paused; left to the end of the scope, tearing down 1,000
    // objects would be timed.
    set.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
}
BENCHMARK(BM_NodeMessagesApplied)->Unit(benchmark::kMillisecond);

void BM_NodeMessagesUnframeOnly(benchmark::State& state) {
  static const auto frames = InsertFrames(1000);
  // One buffer serves all frames, so its storage can be reused and the loop measures the unframing
  // more than the allocator.
  std::vector<uint8_t> body;
  for (auto _ : state) {
    for (const auto& f : frames) UnpackWBFrame(f.data(), static_cast<uint32_t>(f.size()), &body);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
}
BENCHMARK(BM_NodeMessagesUnframeOnly)->Unit(benchmark::kMillisecond);

// Pack and unpack of a 4 KiB node body: the frame against zlib's own
// compress and uncompress of the same bytes.
std::vector<uint8_t> Body4k() {
  // substr takes at most 4096 bytes, so a shorter document would give a shorter body. The cut may
  // fall inside an element, which does no harm because the body is only packed and unpacked, not
  // parsed.
  std::string doc = DocumentOf(20).substr(0, 4096);
  return std::vector<uint8_t>(doc.begin(), doc.end());
}

void BM_Frame4k(benchmark::State& state) {
  const auto body = Body4k();
  std::vector<uint8_t> frame, back;
  for (auto _ : state) {
    PackWBFrame(body.data(), static_cast<uint32_t>(body.size()), &frame);
    UnpackWBFrame(frame.data(), static_cast<uint32_t>(frame.size()), &back);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_Frame4k);

void BM_Frame4k_ZlibOnly(benchmark::State& state) {
  const auto body = Body4k();
  // compressBound gives the worst-case packed size, so compress2 has room for any body of this
  // length; 65536 bytes are ample for the 4096 at most that come back.
  std::vector<uint8_t> packed(compressBound(body.size())), back(65536);
  for (auto _ : state) {
    // zlib reads this as the room available and overwrites it with the packed size, so it must be
    // set again for each pass. The same holds for m below.
    uLongf n = packed.size();
    compress2(packed.data(), &n, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
    uLongf m = back.size();
    uncompress(back.data(), &m, packed.data(), n);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_Frame4k_ZlibOnly);

// The document service's own work for one stroke (apply it to the room's
// document and name the peers to relay it to), on a page that grows to
// 2,000 strokes as in BM_StrokeLatencyAToB; no I/O, so the figure is
// processor time and moves little with the machine's load.
void BM_ServiceAppliesStroke(benchmark::State& state) {
  // Keeps the bodies without a frame, because they go straight to the role's OnMessage and not
  // over a session.
  struct Capture : XMLDocMsgWriter {
    std::vector<std::vector<uint8_t>> bodies;
    bool Send(uint16_t, const uint8_t* b, uint32_t n) override {
      bodies.emplace_back(b, b + n);
      return true;
    }
  } writer;
  writer.SetLogin(true);
  // The login has to be the first thing written: the loop below relies on opening[0] being the
  // login request.
  writer.WriteLoginReq(7, meetingserver::WBDocRole::kCheckCode, _GUID{5, meetingserver::WBDocRole::kAppId, 0, {0}});
  WBContainerSet set;
  auto* wb = static_cast<WBContainer*>(set.AllocWBContainer(1));
  wb->OnLocalOpenEmpty("bench", 10);
  XMLDocMsgProcessor processor(&writer);
  processor.OnDocOpened(1, 0, wb->GetWBData());
  // What has been written so far, the login and the opening of the board, is split off here, so
  // that the strokes can be captured apart and timed alone.
  const std::vector<std::vector<uint8_t>> opening = std::move(writer.bodies);
  // A moved-from vector has an unspecified content; clear() makes it surely empty before the
  // strokes are collected.
  writer.bodies.clear();
  for (int i = 0; i < 2000; ++i) {
    auto stroke = Shape(2);
    stroke->m_id = static_cast<uint32_t>(i + 1);
    processor.OnAddObject(1, 1, stroke.get());
  }
  const std::vector<std::vector<uint8_t>> strokes = std::move(writer.bodies);
  size_t relayed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new role for each pass, so the page starts empty and grows through the same 2,000 strokes;
    // a kept role would see the same ids again.
    auto role = std::make_unique<meetingserver::WBDocRole>();
    // Both sessions log in (the first body); the first opens the board.
    role->OnMessage(2, opening[0].data(), static_cast<uint32_t>(opening[0].size()));
    for (const auto& b : opening) role->OnMessage(1, b.data(), static_cast<uint32_t>(b.size()));
    state.ResumeTiming();
    // OnMessage returns the peers to relay to. With sessions 1 and 2 logged in, a stroke from 1
    // should name one peer, so a pass adds 2,000.
    for (const auto& b : strokes) relayed += role->OnMessage(1, b.data(), static_cast<uint32_t>(b.size())).size();
    state.PauseTiming();
    role.reset();
    state.ResumeTiming();
  }
  // Checks the total over all passes: three passes must give 6,000. It guards against timing
  // strokes that the role turned away.
  if (relayed != strokes.size() * state.iterations()) state.SkipWithError("a stroke was not relayed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(strokes.size()));
}
BENCHMARK(BM_ServiceAppliesStroke)->Unit(benchmark::kMillisecond);

// ---- stroke latency through the loopback document server ----

class Waiter : public IMultiWBNotify {
 public:
  void OnDocumentReady() override { Bump(ready_); }
  void OnWBOpened(uint32_t) override { Bump(opened_); }
  void OnWBObjectAdded(uint32_t, int32_t, const WBGraphicsObj*) override { Bump(added_); }
  // Waits up to 10 seconds for the counter to reach n and tells whether it did. The counter must
  // be one of this object's own, since m_ guards them. A count already reached returns at once, so
  // a notify that came before the call is not lost.
  bool Wait(int& counter, int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= n; });
  }
  // Running totals that are not reset; callers wait for a total, not for a change.
  int ready_ = 0, opened_ = 0, added_ = 0;

 private:
  void Bump(int& c) {
    std::lock_guard<std::mutex> lock(m_);
    ++c;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
};

// Brings up the whole chain in one process: framework, session manager, document host, listener,
// and two clients on the same document. A failed step returns early and leaves ok false, which the
// benchmarks check, and the destructor tests the pointers that may still be null.
struct Loopback {
  Loopback() {
    // Writing to a socket whose peer has closed would otherwise raise SIGPIPE and end the process.
    signal(SIGPIPE, SIG_IGN);
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zorvex_wb_benchXXXXXX";
    if (!mkdtemp(dir)) return;
    folder = dir;
    // A UTF-8 text has no more wide characters than bytes, so its byte length plus one for the
    // terminator is enough.
    std::vector<wchar_t> wide(folder.size() + 1, L'\0');
    WBASELIB::ConvertUtf8ToUnicode(folder.c_str(), wide.data(), static_cast<int>(wide.size()));
    if (FWInitFrameWorkFromPath(FALSE, nullptr, wide.data(), &factory) < 0) return;
    if (factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)) < 0) return;
    host = std::make_unique<meetingserver::WBDocHost>(sessions);
    if (!host->Start(meetingserver::WBDocRole::kAppId, 0)) return;
    const uint16_t port = meetingserver::FreeTcpPort();
    listen = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port, TRUE);
    entry.app_id = meetingserver::WBDocRole::kAppId;
    // The link must carry the port just listened on, and the entry the app id the host was started
    // with, since both clients connect by this entry.
    entry.link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    entry.check_code = meetingserver::WBDocRole::kCheckCode;
    entry.doc_id.Data1 = 1;
    entry.doc_id.Data2 = meetingserver::WBDocRole::kAppId;
    if (!a.Create(sessions, entry) || !b.Create(sessions, entry)) return;
    // Both clients must have the document before a opens the board; ok then depends on b hearing
    // of it, which proves the relay works from end to end.
    if (!na.Wait(na.ready_, 1) || !nb.Wait(nb.ready_, 1)) return;
    wb = a.Open("bench", 1);
    ok = nb.Wait(nb.opened_, 1);
  }
  // Takes things down in reverse order of use. The clients are destroyed here by hand because the
  // members themselves outlive this body, and by then the session manager would be released. The
  // host object goes before the session manager it was given.
  ~Loopback() {
    a.Destroy();
    b.Destroy();
    if (host) host->Stop();
    if (listen) sessions->RemoveTcpListen(listen);
    host.reset();
    if (sessions) sessions->Release();
    if (factory) factory->Release();
    FWReleaseFrameWork();
    std::error_code ignored;
    // The overload with an error code does not report file errors by throwing, which would end the
    // process from a destructor.
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  IComponentFactory* factory = nullptr;
  ISessionManager2* sessions = nullptr;
  std::unique_ptr<meetingserver::WBDocHost> host;
  uint32_t listen = 0;
  WBServerEntry entry;
  // Declared before a and b, which hold their addresses, so they are built first and destroyed
  // last.
  Waiter na, nb;
  MultiWBContainer a{&na};
  MultiWBContainer b{&nb};
  uint32_t wb = 0;
  bool ok = false;
};

Loopback& TheLoopback() {
  // Built on the first call and shared by both latency benchmarks, so they measure the same
  // server. A failed start is not tried again.
  static Loopback loop;
  return loop;
}

// The whole process's processor time (every thread: both clients, the
// service's role and the session layer), in microseconds.
double ProcessCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Sorts the caller's samples in place and picks percentiles by index: with 2,000 samples p50, p90
// and p99 are entries 1000, 1800 and 1980. The processor time is a mean per sample, not a
// percentile.
void Report(benchmark::State& state, std::vector<double>& us, double cpu_us) {
  if (us.empty()) return;
  state.counters["process_cpu_us"] = cpu_us / static_cast<double>(us.size());
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[std::min(us.size() - 1, us.size() * 90 / 100)];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_StrokeLatencyAToB(benchmark::State& state) {
  Loopback& loop = TheLoopback();
  if (!loop.ok) {
    state.SkipWithError("the loopback document server did not start");
    return;
  }
  std::vector<double> us;
  // Read after the loopback is up, so starting the server and the clients is not charged to the
  // strokes.
  const double cpu0 = ProcessCpuUs();
  for (auto _ : state) {
    auto stroke = Shape(2);  // a 16-point pen stroke
    // The target is taken before the stroke is sent, so a notify that arrives before Wait begins
    // still counts. One stroke is in flight at a time, so one more is exactly this one.
    int want = loop.nb.added_ + 1;
    auto t0 = std::chrono::steady_clock::now();
    loop.a.AddObject(loop.wb, 1, stroke.release());
    if (!loop.nb.Wait(loop.nb.added_, want)) {
      state.SkipWithError("a stroke did not arrive");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Report(state, us, ProcessCpuUs() - cpu0);
}
// The count is fixed because strokes stay on the page: a free choice of iterations would change
// how full the page gets, and with it the figure.
BENCHMARK(BM_StrokeLatencyAToB)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// One request and its reply on a bare session to the same server: a
// get-document request on a new room whose document is empty but for the
// selection; the reply is a single fragment.
struct BareWaiter {
  std::mutex m;
  std::condition_variable cv;
  int replies = 0;
  // A static function, as the session layer takes a plain callback; the waiter's address travels
  // in the user value. It counts notices of any kind, and the events themselves are fetched later
  // by drain.
  static int OnNotify(uint32_t, uint64_t, int64_t, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<BareWaiter*>(user);
    std::lock_guard<std::mutex> lock(self->m);
    ++self->replies;
    self->cv.notify_all();
    return 1;
  }
};

void BM_BareSessionRoundTrip(benchmark::State& state) {
  Loopback& loop = TheLoopback();
  if (!loop.ok) {
    state.SkipWithError("the loopback document server did not start");
    return;
  }
  BareWaiter waiter;
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &BareWaiter::OnNotify;
  notify.nUserData = reinterpret_cast<uint64_t>(&waiter);
  uint16_t session = loop.sessions->CreateSession(loop.entry.link.c_str(), 0, loop.entry.app_id, &notify);
  // Empties the session's queue and frees each event. It sets the flag but does not clear it, so
  // callers start with false.
  auto drain = [&](bool* got_data) {
    while (SESSION_EVENT* e = loop.sessions->GetEvent(session)) {
      if (e->nEventType == SESSION_EVENT_DATA) *got_data = true;
      loop.sessions->FreeEvent(session, e);
    }
  };
  // Waits until a drain finds data or 10 seconds have passed. A notice for another kind of event
  // just leads to one more turn. Several data events in one drain count as one, so this fits a
  // reply of a single fragment.
  auto wait_data = [&]() {
    bool got = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The count is read before draining, so a notice that comes after
      // the drain is never missed.
      int seen;
      {
        std::lock_guard<std::mutex> lock(waiter.m);
        seen = waiter.replies;
      }
      drain(&got);
      if (got) return true;
      std::unique_lock<std::mutex> lock(waiter.m);
      waiter.cv.wait_until(lock, deadline, [&] { return waiter.replies > seen; });
    }
    return got;
  };
  // Connect, then log in.
  bool got = false;
  {
    std::unique_lock<std::mutex> lock(waiter.m);
    waiter.cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiter.replies > 0; });
  }
  // Clears the connection's events so that the wait for the login reply starts with an empty
  // queue.
  drain(&got);
  // Holds the latest body only, so each request must be framed before the next one is written.
  struct Sender : XMLDocMsgWriter {
    std::vector<uint8_t> body;
    bool Send(uint16_t, const uint8_t* b, uint32_t n) override {
      body.assign(b, b + n);
      return true;
    }
  } sender;
  _GUID doc = loop.entry.doc_id;
  // The strokes of the other benchmark are in room 1; in a separate room they cannot swell the
  // reply measured here.
  doc.Data1 = 999;  // its own room
  sender.WriteLoginReq(1, loop.entry.check_code, doc);
  std::vector<uint8_t> frame;
  PackWBFrame(sender.body.data(), static_cast<uint32_t>(sender.body.size()), &frame);
  loop.sessions->Send(session, frame.data(), static_cast<uint32_t>(frame.size()));
  if (!wait_data()) {
    state.SkipWithError("no login reply");
    return;
  }
  sender.SetLogin(true);
  // A selection so that the document is never empty.
  sender.WriteModifyDocNode("WBSel", "<WBSel Sel=\"0\"/>");
  PackWBFrame(sender.body.data(), static_cast<uint32_t>(sender.body.size()), &frame);
  loop.sessions->Send(session, frame.data(), static_cast<uint32_t>(frame.size()));
  sender.WriteGetDocReq();
  // Framed once and sent unchanged on each pass, so building the request is not part of the round
  // trip.
  std::vector<uint8_t> get;
  PackWBFrame(sender.body.data(), static_cast<uint32_t>(sender.body.size()), &get);
  std::vector<double> us;
  const double cpu0 = ProcessCpuUs();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    loop.sessions->Send(session, get.data(), static_cast<uint32_t>(get.size()));
    if (!wait_data()) {
      state.SkipWithError("no document reply");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  // Read before the session is closed, so that closing it is not counted.
  const double cpu = ProcessCpuUs() - cpu0;
  loop.sessions->CloseSession(session);
  Report(state, us, cpu);
}
BENCHMARK(BM_BareSessionRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
