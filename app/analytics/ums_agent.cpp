/*
 * Gathers events, page times, device data and crash records, sends them to a collector and keeps
 * records on disk for later. The agent's sends run as tasks on one worker thread in the order they
 * were queued, so startWithAppKey has to set the key, policy and address first. Three locks divide
 * the shared state: one for the queue, one for page tracking, and one for the crash state file.
 * The server look-ups at the end do not use the agent: they block their caller, or run in the
 * background and report on the main loop.
 */
#include "ums_agent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common_util.h"
#include "device_id.h"
#include "http_post.h"
#include "platform/main_run_loop.h"
#include "platform/background_work.h"

namespace analytics {
namespace fs = std::filesystem;

namespace {

// Works for each record type that has a Write method. The text is also the record's identity:
// RemoveOne and RemoveEach are later given the same string to find the line again.
std::string RecordText(const auto& record) {
  rapidjson::Document d;
  record.Write(d, d.GetAllocator());
  return CompactJson(d);
}

constexpr size_t kMaxNesting = 64;

// Answers are copied and walked recursively later: refuse deep nesting here,
// checked with an explicit stack.
bool NestingAtMost(const rapidjson::Value& root, size_t limit) {
  // Scalars count as a level too: in {"result":[1]} the object is at depth 1, the list at 2 and
  // the number at 3. The stack holds pointers into the tree, so the tree must not change during
  // the walk.
  std::vector<std::pair<const rapidjson::Value*, size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (depth > limit) return false;
    if (v->IsArray())
      for (const auto& e : v->GetArray()) todo.emplace_back(&e, depth + 1);
    else if (v->IsObject())
      for (const auto& m : v->GetObject()) todo.emplace_back(&m.value, depth + 1);
  }
  return true;
}

// Posts `call` to the main run loop; runs it here when there is none.
void PostToMain(std::function<void()> call) {
  // The loop can end between the two checks, so a refused Post also falls through to the direct
  // call. That is why call is not moved into Post.
  platform::MainRunLoop::Handle main = platform::MainRunLoop::Main();
  if (main.IsAlive() && main.Post(call)) return;
  call();
}

}  // namespace

// The stores read env_, since env has already been moved from. Members are initialised in the
// order of their declaration, so worker_ has to be declared after everything that WorkerLoop uses.
UMSAgent::UMSAgent(AgentEnvironment env)
    : env_(std::move(env)),
      events_(env_.data_folder + "/analytics", "eventArray"),
      client_(env_.data_folder + "/analytics", "clientDataArray"),
      activity_(env_.data_folder + "/analytics", "activityLog"),
      errors_(env_.data_folder + "/analytics", "errorLog"),
      worker_([this] { WorkerLoop(); }) {}

// The observers go first, so that no notice starts new work on an agent that is ending. Tasks
// still in the queue are run, not dropped, and the join has to finish before the members they use
// are destroyed.
UMSAgent::~UMSAgent() {
  resign_observer_.Reset();
  active_observer_.Reset();
  {
    std::lock_guard<std::mutex> lock(q_mutex_);
    stop_ = true;
  }
  {
    // The crash task tests stopping_ while it holds this mutex. Setting the flag under the same
    // mutex keeps the wake-up below from falling between that test and the start of the wait.
    std::lock_guard<std::mutex> lock(state_mutex_);
    stopping_ = true;
  }
  q_cv_.notify_all();
  link_cv_.notify_all();
  worker_.join();
}

// Can be called from inside a task too, because the worker does not hold the queue lock while a
// task runs.
void UMSAgent::Enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(q_mutex_);
    queue_.push_back(std::move(task));
  }
  q_cv_.notify_one();
}

void UMSAgent::WorkerLoop() {
  // Quitting does not wait for the network: what is still queued or in
  // flight fails at once as unanswered and is kept for the next start.
  SetThreadCancelFlag(&stopping_);
  std::unique_lock<std::mutex> lock(q_mutex_);
  for (;;) {
    q_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is released. Otherwise WaitIdle could see an empty queue while the last
    // task is still running.
    busy_ = true;
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_cv_.notify_all();
  }
}

// Must not be called from a task: busy_ stays true until that task returns, so the wait would not
// end.
void UMSAgent::WaitIdle() {
  std::unique_lock<std::mutex> lock(q_mutex_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string UMSAgent::getUMSUUID() { return getUMSUUIDIn(env_.data_folder); }

std::string UMSAgent::getUMSUUIDIn(const std::string& data_folder) {
  return DeviceId::Get(data_folder + "/analytics-device-id");
}

void UMSAgent::startWithAppKey(const std::string& appKey, int32_t policy, const std::string& serverUrl,
                               const std::string& appVersion, bool /*handleException*/) {
  appKey_ = appKey;
  // The policy picks the route. 1 stores events and client data without sending them, other values
  // send them at once. Page times are sent at once for 0 and stored otherwise. processAllLogs
  // sends under any policy.
  policy_ = policy;
  serverUrl_ = serverUrl;
  appVersion_ = appVersion;
  if (serverUrl_.empty()) AnalyticsLog("agent started without a collector address: records are kept, not sent");
  // What earlier runs could not send goes first, so this run's records,
  // when they fail too, are not sent twice in one start.
  if (policy_ != 1 && !serverUrl_.empty()) Enqueue([this] { SendKeptRecords(); });
  // Queued after the kept records because this task may append a client record, which the task
  // before it would then read and post a second time.
  Enqueue([this] { ArchiveClientData(); });
  const platform::NotificationHub::Handle hub = platform::NotificationHub::Default();
  resign_observer_ = hub.AddObserver(platform::kApplicationWillResignActive, [this](const platform::Notice&) {
    resignActive();
  });
  active_observer_ = hub.AddObserver(platform::kApplicationDidBecomeActive, [this](const platform::Notice&) {
    becomeActive();
  });
}

namespace {
// The kept record went through: a 2xx JSON answer with a flag above 0.
bool Acknowledged(const CommonReturn& r) { return r.Confirmed() && r.flag > 0; }
}  // namespace

// Sends client records first and then events; stored page times and errors wait for their own
// calls. The first post without an answer ends the run, since each further one could again wait
// for its full deadline.
void UMSAgent::SendKeptRecords() {
  size_t sent = 0, kept = 0;
  bool reachable = true;
  for (const std::string& text : client_.ReadAll()) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    // Unreadable text is passed over and stays out of both counts.
    if (d.HasParseError() || !d.IsObject()) continue;
    CommonReturn r = UMSDao::postClient(appKey_, ClientData::Read(d), serverUrl_);
    // The record leaves the store after the collector has acknowledged it, and it counts as sent
    // when that removal worked too.
    if (Acknowledged(r) && client_.RemoveOne(text)) {
      ++sent;
    } else {
      ++kept;
    }
    if (r.flag == CommonReturn::kNoAnswer) {
      reachable = false;
      break;
    }
  }
  if (reachable) {
    std::vector<std::string> events = events_.ReadAll();
    const size_t before = events.size();
    // The call erases what it sent from the list, so the sizes give the counts: 5 before and 3
    // after mean 2 sent and 3 kept.
    SendOldEvents(events);
    sent += before - events.size();
    kept += events.size();
  }
  if (sent + kept > 0)
    AnalyticsLog("kept records of earlier runs: " + std::to_string(sent) + " sent, " + std::to_string(kept) +
                 (reachable ? " kept" : " kept (collector out of reach)"));
}

// On return the list holds what was not sent, including unreadable texts and those not reached
// after an unanswered post.
void UMSAgent::SendOldEvents(std::vector<std::string>& events) {
  for (auto it = events.begin(); it != events.end();) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(it->c_str(), it->size());
    if (d.HasParseError() || !d.IsObject()) {
      ++it;
      continue;
    }
    CommonReturn r = UMSDao::postEvent(appKey_, Event::Read(d), serverUrl_);
    // Removed one by one, so an event appended meanwhile by this run stays.
    if (Acknowledged(r) && events_.RemoveOne(*it)) {
      // erase returns the following element, so this branch must not advance the iterator itself.
      // RemoveOne comes first because it still needs the text.
      it = events.erase(it);
    } else {
      ++it;
    }
    if (r.flag == CommonReturn::kNoAnswer) break;
  }
}

void UMSAgent::postOldEventDataInBackGround(std::vector<std::string> events) {
  if (events.empty()) return;
  // The task owns its copy of the list and is mutable because SendOldEvents erases from it.
  Enqueue([this, events = std::move(events)]() mutable { SendOldEvents(events); });
}

void UMSAgent::ArchiveClientData() {
  ClientData d = CommonUtil::getDeviceInfo(appVersion_, getUMSUUID(), env_.language, env_.userid,
                                           env_.screen_width_px, env_.screen_height_px);
  if (policy_ == 1 || serverUrl_.empty()) {
    client_.Append(RecordText(d));
    return;
  }
  CommonReturn r = UMSDao::postClient(appKey_, d, serverUrl_);
  // A negative flag is what sends the record to the store. An answer with flag 0 is not stored
  // here, although for an already kept record 0 is not enough to remove it.
  if (r.flag < 0) client_.Append(RecordText(d));
}

// The event is filled in on the caller's thread, so its time is when it happened and not when the
// worker gets to it. When nothing is to be sent, the record is also written to disk on the
// caller's thread.
void UMSAgent::postEvent(const std::string& eventId, const std::string& label, int32_t acc) {
  Event e;
  e.event_id = eventId;
  e.activity = env_.bundle_id;
  e.label = label;
  e.time = CommonUtil::getCurrentTime();
  e.acc = acc;
  e.deviceId = getUMSUUID();
  e.version = appVersion_;
  if (policy_ == 1 || serverUrl_.empty()) {
    events_.Append(RecordText(e));
    return;
  }
  Enqueue([this, e] {
    CommonReturn r = UMSDao::postEvent(appKey_, e, serverUrl_);
    if (r.flag < 0) events_.Append(RecordText(e));
  });
}

// ------------------------------------------------------------ page tracking

void UMSAgent::startTracPage(const std::string& pageName) {
  WBASELIB::WAutoLock hold(&pages_lock_);
  // Starting a page again before it has ended replaces its start time, so the earlier stretch is
  // not logged.
  page_starts_[pageName] = CommonUtil::Now();
  pageName_ = pageName;
}

// The lock is held in a block of its own and released before EndPage, which takes it again.
void UMSAgent::endTracPage(const std::string& pageName) {
  {
    WBASELIB::WAutoLock hold(&pages_lock_);
    // Otherwise the next activation would start timing a page nobody sees.
    if (pageName_ == pageName) pageName_.clear();
  }
  EndPage(pageName);
}

// Ends the timing but leaves pageName_ set, so that becomeActive can start the same page again. A
// page shown from 10:00, left at 10:05, resumed at 10:20 and ended at 10:30 gives two logs, of 5
// and 10 minutes; the time away is not counted.
void UMSAgent::resignActive() {
  std::string page;
  {
    WBASELIB::WAutoLock hold(&pages_lock_);
    page = pageName_;
  }
  if (!page.empty()) EndPage(page);
  WBASELIB::WAutoLock hold(&pages_lock_);
  sessionStopDate_ = CommonUtil::Now();
}

void UMSAgent::becomeActive() {
  std::string page;
  {
    WBASELIB::WAutoLock hold(&pages_lock_);
    page = pageName_;
  }
  // With no current page there is nothing to time again, and activeSince_ keeps its old value.
  if (page.empty()) return;
  startTracPage(page);
  WBASELIB::WAutoLock hold(&pages_lock_);
  activeSince_ = CommonUtil::Now();
}

std::optional<std::chrono::system_clock::time_point> UMSAgent::sessionStopDate() const {
  WBASELIB::WAutoLock hold(&pages_lock_);
  return sessionStopDate_;
}

// Taking the start time out of the map means that one start gives at most one log. Ending a page
// that was not started, or that resignActive has already closed, does nothing.
void UMSAgent::EndPage(const std::string& pageName) {
  std::chrono::system_clock::time_point start;
  {
    WBASELIB::WAutoLock hold(&pages_lock_);
    auto it = page_starts_.find(pageName);
    if (it == page_starts_.end()) return;
    start = it->second;
    page_starts_.erase(it);
  }
  const auto end = CommonUtil::Now();
  char duration[64];
  // The length is in milliseconds with six decimals, so 1.5 s becomes "1500.000000".
  std::snprintf(duration, sizeof duration, "%f",
                std::chrono::duration<double, std::milli>(end - start).count());
  ActivityLog log;
  log.startMils = CommonUtil::getDateStr(start);
  log.endMils = CommonUtil::getDateStr(end);
  log.duration = duration;
  log.activity = pageName;
  log.version = appVersion_;
  if (policy_ != 0 || serverUrl_.empty()) {
    activity_.Append(RecordText(log));
    return;
  }
  // The fields are optionals; they can be dereferenced here because all five were set above. The
  // log is captured by value, as the local is gone when the task runs.
  Enqueue([this, log] {
    UMSDao::postUsingTime(appKey_, *log.startMils, *log.endMils, *log.duration, *log.activity, *log.version,
                          getUMSUUID(), serverUrl_);
  });
}

// ------------------------------------------------------------- batch upload

void UMSAgent::processAllLogs(std::function<void(CommonReturn)> done) {
  // Builds one body with a list for each store that has readable records, and posts it in a single
  // request. done is called on the worker thread, also when there was nothing to send or no
  // address; it then gets the untouched default result.
  Enqueue([this, done = std::move(done)] {
    CommonReturn result;
    struct Part {
      RecordStore* store;
      const char* key;
      // The exact stored texts that went into the body, needed afterwards to remove these records
      // and no others.
      std::vector<std::string> sent;
    };
    Part parts[] = {{&events_, "eventInfo", {}},
                    {&activity_, "activityInfo", {}},
                    {&errors_, "errorInfo", {}},
                    {&client_, "clientData", {}}};
    rapidjson::Document body;
    auto& a = body.GetAllocator();
    body.SetObject();
    PutText(body, "appkey", appKey_, a);
    bool any = false;
    for (Part& part : parts) {
      rapidjson::Value list(rapidjson::kArrayType);
      for (std::string& text : part.store->ReadAll()) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
        // An unreadable record is neither sent nor noted in sent, so it is not removed either.
        if (d.HasParseError() || !d.IsObject()) continue;
        // d lasts for one round of the loop, so the entry is built with the allocator of the body
        // that will hold it.
        rapidjson::Value entry(rapidjson::kObjectType);
        if (part.store == &events_) {
          Event::Read(d).BatchDictionary(appKey_, entry, a);
        } else if (part.store == &activity_) {
          ActivityLog::Read(d).BatchDictionary(appKey_, entry, a);
        } else if (part.store == &errors_) {
          ErrorLog::Read(d).BatchDictionary(entry, a);
        } else {
          ClientData::Read(d).BatchDictionary(appKey_, entry, a);
        }
        list.PushBack(entry, a);
        part.sent.push_back(std::move(text));
      }
      if (list.Empty()) continue;
      // StringRef does not copy the key, which is fine for the literals in parts. AddMember moves
      // the list into the body and leaves list null, so the test for an empty list has to come
      // before it.
      body.AddMember(rapidjson::StringRef(part.key), list, a);
      any = true;
    }
    if (any && !serverUrl_.empty()) {
      result = UMSDao::postAllLogs(body, serverUrl_);
      // Only what went out leaves; records added meanwhile stay.
      if (Acknowledged(result))
        for (Part& part : parts) part.store->RemoveEach(part.sent);
    }
    if (done) done(result);
  });
}

// ------------------------------------------------------------- crash state

std::string UMSAgent::StatePath() const { return env_.data_folder + "/analytics/crash-state.json"; }

// Callers hold state_mutex_. A missing file reads as empty text, which fails to parse and gives an
// empty object without a log line; the message is kept for a file that has content but cannot be
// used.
rapidjson::Document UMSAgent::LoadState() {
  rapidjson::Document d;
  std::ifstream in(StatePath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  d.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (d.HasParseError() || !d.IsObject()) {
    if (!text.empty()) AnalyticsLog("crash state unreadable; starting empty: " + StatePath());
    d.SetObject();
  }
  return d;
}

// Callers hold state_mutex_. The state goes to a second file that is then renamed over the real
// one, so a reader finds either the old state or the new one. The inner block closes the stream
// before the rename.
void UMSAgent::SaveState(const rapidjson::Document& d) {
  std::error_code ec;
  fs::create_directories(env_.data_folder + "/analytics", ec);
  const std::string tmp = StatePath() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << CompactJson(d);
    if (!out) {
      AnalyticsLog("crash state cannot be written: " + tmp);
      return;
    }
  }
  fs::rename(tmp, StatePath(), ec);
  if (ec) AnalyticsLog("crash state cannot be renamed: " + ec.message());
}

// Keeps the crash in two places: as an error record for upload, and in the state file as the last
// crash. The work is done on the caller's thread without the queue, so it does not wait for a
// running send.
void UMSAgent::setCustomCrashInfo(const std::string& name, const std::string& reason, const std::string& stack) {
  const std::string text = "exception:" + name + "\nreason:" + reason + "\nstacksInfo:" + stack;
  ErrorLog log;
  log.stackTrace = text;
  log.appkey = appKey_;
  log.version = appVersion_;
  log.time = CommonUtil::getCurrentTime();
  log.activity = env_.bundle_id;
  log.osVersion = CommonUtil::osVersionText();
  log.deviceId = getUMSUUID();
  errors_.Append(RecordText(log));
  // Held from load to save, so that a link stored at the same moment by another thread is not
  // overwritten.
  std::lock_guard<std::mutex> lock(state_mutex_);
  rapidjson::Document d = LoadState();
  auto& a = d.GetAllocator();
  // AddMember does not replace an existing name but adds a second one, so the old values are taken
  // out first.
  d.RemoveMember("ZOUMS_LastCrash");
  d.RemoveMember("ZOUMS_LastCrashException");
  PutText(d, "ZOUMS_LastCrash",
          text + "\n" + appKey_ + "\n" + appVersion_ + "\n" + log.time.value_or("") + "\n" + env_.bundle_id, a);
  rapidjson::Value ex(rapidjson::kObjectType);
  PutText(ex, "name", name, a);
  PutText(ex, "reason", reason, a);
  PutText(ex, "callStackSymbols", stack, a);
  d.AddMember("ZOUMS_LastCrashException", ex, a);
  SaveState(d);
}

std::optional<std::string> UMSAgent::lastCrashLog() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  rapidjson::Document d = LoadState();
  return GetText(d, "ZOUMS_LastCrash");
}

// std::nullopt removes the stored link. The new state is saved before the wake-up, because the
// waiting task reads the link from the file.
void UMSAgent::setLastCrashDownLink(const std::optional<std::string>& link) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    rapidjson::Document d = LoadState();
    d.RemoveMember("umslastCrashDownloadURL");
    if (link) PutText(d, "umslastCrashDownloadURL", *link, d.GetAllocator());
    SaveState(d);
  }
  link_cv_.notify_all();
}

// Sends the first stored error record together with the last exception and the archive link. The
// task may hold the worker for up to link_wait, and tasks queued behind it wait as well.
// setLastCrashDownLink does not go through the queue, so the link can still arrive meanwhile.
void UMSAgent::postCrashInfoToAnalyze(std::function<void(CommonReturn)> done, std::chrono::milliseconds link_wait) {
  Enqueue([this, done = std::move(done), link_wait] {
    CommonReturn result;
    auto finish = [&] {
      if (done) done(result);
    };
    std::vector<std::string> stored = errors_.ReadAll();
    CrashException crash;
    std::string link;
    {
      std::unique_lock<std::mutex> lock(state_mutex_);
      rapidjson::Document d = LoadState();
      const rapidjson::Value* ex = Member(d, "ZOUMS_LastCrashException");
      // Without both a stored record and a saved exception there is nothing to post, and done gets
      // the default result.
      if (stored.empty() || !ex || !ex->IsObject()) return finish();
      crash.name = GetText(*ex, "name").value_or("");
      crash.reason = GetText(*ex, "reason").value_or("");
      crash.stack = GetText(*ex, "callStackSymbols").value_or("");
      // The link arrives when the archive upload ends: wait for it on a
      // condition, bounded, never by polling.
      std::optional<std::string> got;
      // The wait releases state_mutex_, which lets setLastCrashDownLink save. The condition is
      // tested before the first wait, so a link already in the file is used at once. Stopping ends
      // the wait too; without a link the task then reports kNoLink and the record stays stored.
      link_cv_.wait_for(lock, link_wait, [&] {
        got = GetText(LoadState(), "umslastCrashDownloadURL");
        return got.has_value() || stopping_.load();
      });
      if (!got) {
        result.flag = CommonReturn::kNoLink;
        result.msg = "no archive link";
        return finish();
      }
      link = *got;
    }
    rapidjson::Document first;
    first.Parse<rapidjson::kParseIterativeFlag>(stored.front().c_str());
    ErrorLog log = ErrorLog::Read(first);
    result = UMSDao::postErrorLogA(appKey_, appVersion_, log, crash, link, serverUrl_);
    // A confirmed answer is enough here; unlike the other uploads, this one does not also ask for
    // a flag above 0.
    if (result.Confirmed()) {
      // Only the record that was sent goes; the rest wait for the next post.
      errors_.RemoveOne(stored.front());
      // The exception and the link are needed by each remaining record, so they go when the last
      // one has gone. The text behind lastCrashLog is left in place.
      if (errors_.ReadAll().empty()) {
        std::lock_guard<std::mutex> lock(state_mutex_);
        rapidjson::Document d = LoadState();
        d.RemoveMember("ZOUMS_LastCrashException");
        d.RemoveMember("umslastCrashDownloadURL");
        SaveState(d);
      }
    }
    finish();
  });
}

// ------------------------------------------------------------------ look-up

std::optional<rapidjson::Document> ServerLookup::postWithServerUrl(
    const std::string& url, const rapidjson::Value& body,
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& prefix,
    std::chrono::milliseconds deadline) {
  // Every failure gives std::nullopt and a log line: no address, no response, text that is not
  // JSON, or nesting that is too deep. A caller cannot tell these apart from the return value.
  if (url.empty()) {
    AnalyticsLog("no address for the request");
    return std::nullopt;
  }
  HttpRequest req;
  req.url = url;
  req.body = prefix + PrettyJson(body);
  req.headers = headers;
  req.deadline = deadline;
  HttpReply reply = HttpPost(req);
  if (!reply.responded) {
    AnalyticsLog("post failed: " + reply.error + " url:" + url);
    return std::nullopt;
  }
  rapidjson::Document d;
  // The iterative parser does not recurse, so deep input cannot exhaust the stack here, before the
  // nesting check has seen it. The encoding flag makes invalid UTF-8 a parse error.
  d.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(reply.body.c_str(), reply.body.size());
  if (d.HasParseError()) {
    AnalyticsLog("answer is not JSON: " + url);
    return std::nullopt;
  }
  if (!NestingAtMost(d, kMaxNesting)) {
    AnalyticsLog("answer nested too deeply: " + url);
    return std::nullopt;
  }
  return d;
}

namespace {
// The attributes are copied into a document of their own, because the answer they come from is
// destroyed when the look-up returns. Missing "attrs" and a null one both end up as null.
std::shared_ptr<ServerAddresses> AddressFrom(const rapidjson::Value& v) {
  auto a = std::make_shared<ServerAddresses>();
  a->url = GetText(v, "url").value_or("");
  a->attrs.SetNull();
  if (const rapidjson::Value* attrs = Member(v, "attrs")) a->attrs.CopyFrom(*attrs, a->attrs.GetAllocator());
  return a;
}

// Parts of the wrong kind become empty instead of failing the look-up: "addresses" that is not a
// list gives no addresses, and entries that are not objects are skipped.
ServerResult ResultFrom(const rapidjson::Value& v) {
  ServerResult r;
  r.type = GetText(v, "type").value_or("");
  if (const rapidjson::Value* list = Member(v, "addresses"); list && list->IsArray())
    for (const auto& e : list->GetArray())
      if (e.IsObject()) r.addresses.push_back(AddressFrom(e));
  return r;
}
}  // namespace

LookupResult ServerLookup::obtainServerAddressWithServerUrl(const std::string& url, const std::string& appKey,
                                                            const std::string& version,
                                                            const std::string& productId,
                                                            const std::optional<std::string>& type) {
  LookupResult out;
  rapidjson::Document body;
  auto& a = body.GetAllocator();
  body.SetObject();
  // Read once, so that the sign and the "timestamp" field are made from the same value.
  const int64_t ts = static_cast<int64_t>(CommonUtil::currentTimeStamp());
  PutText(body, "appkey", appKey, a);
  PutText(body, "version", version, a);
  PutText(body, "productId", productId, a);
  // An empty type still counts as present here, so the request is signed; below, the same empty
  // type asks for all entries.
  if (type) {
    PutText(body, "type", *type, a);
    PutText(body, "sign", CommonUtil::creatSignWithAppKey(appKey, version, ts), a);
    body.AddMember("timestamp", rapidjson::Value(static_cast<int64_t>(ts)), a);
  }
  auto answer = postWithServerUrl(url, body, {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, "");
  if (!answer || !answer->IsObject()) return out;
  const rapidjson::Value* result = Member(*answer, "result");
  if (!result) return out;
  if (result->IsNull()) {
    AnalyticsLog("server addresses is null");
    out.null_result = true;
    return out;
  }
  if (!result->IsArray()) {
    AnalyticsLog("server addresses: \"result\" is not a list");
    return out;
  }
  // This decides which half of the result is filled: results with one item per object entry, or
  // addresses from the last object entry. The entry's type is not compared with the requested one.
  const bool all = !type || type->empty();
  for (const auto& e : result->GetArray()) {
    if (!e.IsObject()) continue;
    ServerResult r = ResultFrom(e);
    if (all)
      out.results.push_back(std::move(r));
    else
      out.addresses = std::move(r.addresses);
  }
  return out;
}

std::optional<rapidjson::Document> ServerLookup::updateInformationWithServerUrl(
    const std::string& url, const std::string& appKey, const std::string& curVersion, uint64_t bpartnerId,
    const std::optional<std::string>& language, const std::string& productId, bool bSendPureJson) {
  rapidjson::Document body;
  auto& a = body.GetAllocator();
  body.SetObject();
  PutText(body, "appkey", appKey, a);
  PutText(body, "curversion", curVersion, a);
  body.AddMember("bpartnerId", rapidjson::Value(static_cast<uint64_t>(bpartnerId)), a);
  // The product id travels with the language: without a language neither field is sent.
  if (language) {
    PutText(body, "lang", *language, a);
    PutText(body, "productid", productId, a);
  }
  if (bSendPureJson)
    return postWithServerUrl(url, body, {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, "");
  // Form mode puts "content=" before the JSON and sets no Content-Type of its own.
  return postWithServerUrl(url, body, {{"Accept", "application/json"}}, "content=");
}

void ServerLookup::obtainServerAddressAsync(std::string url, std::string appKey, std::string version,
                                            std::string productId, std::optional<std::string> type,
                                            std::function<void(LookupResult)> done) {
  // The arguments are captured by value, since the caller's variables may be gone when the work
  // runs. done runs on the main loop, or on the background thread when no loop takes it.
  platform::StartBackgroundWork([=, done = std::move(done)]() mutable {
    auto r = std::make_shared<LookupResult>(obtainServerAddressWithServerUrl(url, appKey, version, productId, type));
    PostToMain([r, done] { done(std::move(*r)); });
  });
}

void ServerLookup::updateInformationAsync(std::string url, std::string appKey, std::string curVersion,
                                          uint64_t bpartnerId, std::optional<std::string> language,
                                          std::string productId, bool bSendPureJson,
                                          std::function<void(std::optional<rapidjson::Document>)> done) {
  platform::StartBackgroundWork([=, done = std::move(done)]() mutable {
    // A rapidjson document can be moved but not copied, while std::function needs a copyable
    // callable. The shared pointer bridges the two, and the single call can then move the document
    // out.
    auto r = std::make_shared<std::optional<rapidjson::Document>>(
        updateInformationWithServerUrl(url, appKey, curVersion, bpartnerId, language, productId, bSendPureJson));
    PostToMain([r, done] { done(std::move(*r)); });
  });
}

// Turns each usable entry into a pair of code and text. A list that is not empty gives true even
// when every entry is skipped, so {"result":[{"code":3}]} returns true with out empty.
bool ParseNetworkFeatures(const rapidjson::Value& answer, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  if (!answer.IsObject()) return false;
  const rapidjson::Value* result = Member(answer, "result");
  if (!result || !result->IsArray() || result->Empty()) return false;
  for (const auto& e : result->GetArray()) {
    auto code = GetText(e, "code");
    if (!code || !e.IsObject()) continue;
    const rapidjson::Value* v = Member(e, "value");
    if (!v) continue;
    // The value becomes text by kind: 1 gives "1", true gives "1" and false "0". The integer tests
    // come before IsNumber, which leaves fractions to the JSON writer. Null, lists and objects
    // skip the entry.
    std::string text;
    if (v->IsString())
      text = v->GetString();
    else if (v->IsInt64())
      text = std::to_string(v->GetInt64());
    else if (v->IsUint64())
      text = std::to_string(v->GetUint64());
    else if (v->IsBool())
      text = v->GetBool() ? "1" : "0";
    else if (v->IsNumber())
      text = CompactJson(*v);
    else
      continue;
    out->emplace_back(*code, text);
  }
  return true;
}

}  // namespace analytics
