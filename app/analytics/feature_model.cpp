/*
 * Fetches feature settings from a server, keeps them for later use and uploads a description of
 * the machine. A request is signed on the caller's thread; its JSON body is then built and posted
 * on a background thread, and the outcome goes back through PostModelCallToMain. The network
 * features live in memory alone. The local ones reach local_ from an answer, the cache file or
 * setLocalFeatures, and go to disk when saveFeatureToLocal is called. mutex_ guards both sets.
 */
#include "feature_model.h"

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common_util.h"
#include "record_store.h"
#include "records.h"
#include "ums_agent.h"
#include "platform/main_run_loop.h"
#include "platform/background_work.h"

namespace analytics {
namespace {

// If the main loop is gone or refuses the post, the call runs at once on the current thread, so a
// completion may also run on a background thread.
void PostModelCallToMain(std::function<void()> call) {
  platform::MainRunLoop::Handle main = platform::MainRunLoop::Main();
  if (main.IsAlive() && main.Post(call)) return;
  call();
}

std::string ReadLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

using Headers = std::vector<std::pair<std::string, std::string>>;
const Headers kJsonHeaders = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};

}  // namespace

void LocalFeatureJSONModel::getCurrentTime() { timestamp = static_cast<int64_t>(CommonUtil::currentTimeStamp()); }

// The signature covers appkey, version and timestamp, and all three travel in the body beside it.
// Changing one of them after this call leaves sign out of step with what is sent.
void LocalFeatureJSONModel::creatSign() {
  getCurrentTime();
  sign = CommonUtil::creatSignWithAppKey(appkey, version, timestamp);
}

void LocalFeatureJSONModel::getDeviceParamsModel() {
  utsname u{};
  // A failing uname leaves the zeroed struct, so the texts taken from it are empty and the
  // fallbacks below apply.
  uname(&u);
  const std::string machine = u.machine;
  deviceParamsDic.clear();
  // For example "i686" has four characters, starts with 'i' and ends in "86", so it gives "X86";
  // "armv7l" gives "ARM"; "riscv64" matches nothing and gives an empty text.
  deviceParamsDic["cpuModel"] = machine == "x86_64" ? "X86_64"
                                : machine == "aarch64" ? "ARM64"
                                : (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") ? "X86"
                                : machine.rfind("arm", 0) == 0 ? "ARM"
                                : "";
  std::string vendor = ReadLine("/sys/class/dmi/id/sys_vendor");
  deviceParamsDic["manufacturer"] = vendor.empty() ? "Unknown" : vendor;
  deviceParamsDic["os"] = u.sysname;
  deviceParamsDic["deviceName"] = CommonUtil::modelIdentifier();
  deviceParamsDic["deviceId"] = deviceId;
  deviceParamsDic["brand"] = CommonUtil::modelIdentifier();
  deviceParamsDic["deviceModel"] = machine.empty() ? "Unknown Mac" : machine;
  deviceParamsDic["osVersion"] = CommonUtil::osVersionText();
}

FeatureModel::FeatureModel(std::string cache_file) : cache_file_(std::move(cache_file)) { local_.SetNull(); }

void FeatureModel::obtainNetworkFeatureWith(LocalFeatureJSONModel model,
                                            std::function<void(Features, std::optional<FeatureError>)> completion) {
  {
    // Old features are dropped before the request starts, so obtainNetworkFeature returns nothing
    // while it runs and after it fails.
    std::lock_guard<std::mutex> lock(mutex_);
    network_.clear();
  }
  model.creatSign();
  platform::StartBackgroundWork([this, model, completion = std::move(completion)] {
    rapidjson::Document body;
    auto& a = body.GetAllocator();
    body.SetObject();
    PutText(body, "appkey", model.appkey, a);
    PutText(body, "version", model.version, a);
    PutText(body, "sign", model.sign, a);
    body.AddMember("bpartnerId", model.bpartnerId, a);
    body.AddMember("timestamp", rapidjson::Value(static_cast<int64_t>(model.timestamp)), a);
    auto answer = ServerLookup::postWithServerUrl(model.url, body, kJsonHeaders, "");
    std::vector<std::pair<std::string, std::string>> parsed;
    std::optional<FeatureError> error;
    // "transport" means no answer was obtained; "failed" means one came but no features could be
    // parsed from it.
    if (!answer)
      error = FeatureError{"transport", "no answer"};
    else if (!ParseNetworkFeatures(*answer, &parsed))
      error = FeatureError{"failed", "get nothing"};
    Features features(parsed.begin(), parsed.end());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      network_ = features;
    }
    // Runs after network_ is stored and the mutex released. A completion may therefore call
    // obtainNetworkFeature and see this result, even when it runs directly on this thread; with
    // the lock still held that would deadlock.
    PostModelCallToMain([completion, features, error] { completion(features, error); });
  });
}

std::optional<FeatureModel::Features> FeatureModel::obtainNetworkFeature() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty map counts as none, so a pending request, a failed one and an answer without features
  // look the same here.
  if (network_.empty()) return std::nullopt;
  return network_;
}

void FeatureModel::obtainLocalFeatureWith(
    LocalFeatureJSONModel model,
    std::function<void(std::optional<rapidjson::Document>, std::optional<FeatureError>)> completion) {
  model.creatSign();
  model.getDeviceParamsModel();
  platform::StartBackgroundWork([this, model, completion = std::move(completion)] {
    rapidjson::Document body;
    auto& a = body.GetAllocator();
    body.SetObject();
    PutText(body, "appkey", model.appkey, a);
    PutText(body, "version", model.version, a);
    body.AddMember("featureVersion", model.featureVersion, a);
    rapidjson::Value params(rapidjson::kObjectType);
    for (const auto& [k, v] : model.deviceParamsDic) PutText(params, k.c_str(), v, a);
    body.AddMember("deviceParams", params, a);
    PutText(body, "sign", model.sign, a);
    body.AddMember("timestamp", rapidjson::Value(static_cast<int64_t>(model.timestamp)), a);
    auto answer = ServerLookup::postWithServerUrl(model.url, body, kJsonHeaders, "");
    // std::function needs a copyable callable, but a rapidjson Document can only be moved. The
    // shared pointer makes the lambda copyable, and the document is moved out when the completion
    // runs.
    auto result = std::make_shared<std::optional<rapidjson::Document>>();
    std::optional<FeatureError> error;
    if (!answer) {
      error = FeatureError{"transport", "no answer"};
    } else if (answer->IsObject() && answer->HasMember("result") && (*answer)["result"].IsObject()) {
      // A deep copy into the result's own allocator, because answer and its memory end with this
      // background call.
      result->emplace();
      (*result)->CopyFrom((*answer)["result"], (*result)->GetAllocator());
      setLocalFeatures((*answer)["result"]);
    } else {
      error = FeatureError{"failed", "get nothing"};
    }
    PostModelCallToMain([completion, result, error] { completion(std::move(*result), error); });
  });
}

void FeatureModel::setLocalFeatures(const rapidjson::Value& features) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_.CopyFrom(features, local_.GetAllocator());
}

std::optional<rapidjson::Document> FeatureModel::obtainLocalFeature() {
  std::ifstream in(cache_file_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rapidjson::Document d;
  // Iterative parsing keeps deeply nested input from using up the stack through recursion.
  d.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("config_Feature") || !d["config_Feature"].IsObject()) {
    AnalyticsLog("feature cache unreadable: " + cache_file_);
    return std::nullopt;
  }
  // Reached only with a valid file, so a missing or unreadable cache leaves the in-memory features
  // as they were.
  setLocalFeatures(d["config_Feature"]);
  rapidjson::Document out;
  out.CopyFrom(d["config_Feature"], out.GetAllocator());
  return out;
}

bool FeatureModel::saveFeatureToLocal() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing to store, an existing cache file is left untouched.
  if (!local_.IsObject() || local_.ObjectEmpty()) return false;
  rapidjson::Document d;
  d.SetObject();
  rapidjson::Value copy;
  // AddMember moves its value, so adding local_ itself would leave the in-memory features null.
  copy.CopyFrom(local_, d.GetAllocator());
  d.AddMember("config_Feature", copy, d.GetAllocator());
  // Written beside the cache and then renamed over it, so a reader finds the old file or the new
  // one, not a half-written one.
  const std::string tmp = cache_file_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << CompactJson(d);
    if (!out) {
      AnalyticsLog("feature cache cannot be written: " + tmp);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, cache_file_, ec);
  return !ec;
}

void FeatureModel::clearFeature() {
  // Memory and file are cleared under one lock, so a save on another thread cannot fall between
  // the two.
  std::lock_guard<std::mutex> lock(mutex_);
  local_.SetNull();
  std::error_code ec;
  std::filesystem::remove(cache_file_, ec);
}

std::string FeatureModel::DeviceEventTime() { return CommonUtil::getCurrentTime(); }

void FeatureModel::uploadDeviceInfosWithModel(LocalFeatureJSONModel model, std::function<void(bool)> done) {
  model.creatSign();
  model.getDeviceParamsModel();
  const std::string when = DeviceEventTime();
  // No this is captured here, unlike in the two feature requests, as the upload stores nothing in
  // the model. The event time was taken before queuing, so it tells when the upload was asked for.
  platform::StartBackgroundWork([model, when, done = std::move(done)] {
    rapidjson::Document body;
    auto& a = body.GetAllocator();
    body.SetObject();
    PutText(body, "appkey", model.appkey, a);
    PutText(body, "version", model.version, a);
    PutText(body, "sign", model.sign, a);
    body.AddMember("timestamp", rapidjson::Value(static_cast<int64_t>(model.timestamp)), a);
    rapidjson::Value device(rapidjson::kObjectType);
    for (const auto& [k, v] : model.deviceParamsDic) PutText(device, k.c_str(), v, a);
    body.AddMember("device", device, a);
    rapidjson::Value event(rapidjson::kObjectType);
    PutText(event, "code", "POST_CLIENT_DATA", a);
    PutText(event, "time", when, a);
    body.AddMember("event", event, a);
    rapidjson::Value meeting(rapidjson::kObjectType);
    PutText(meeting, "meetingStatus", model.meetingStatus, a);
    if (model.meetingBpartnerId) meeting.AddMember("bpartnerId", rapidjson::Value(*model.meetingBpartnerId), a);
    body.AddMember("meeting", meeting, a);
    auto answer = ServerLookup::postWithServerUrl(model.url, body, kJsonHeaders, "");
    AnalyticsLog(answer ? "设备信息上传分析成功" : "设备信息上传分析失败");
    if (done) {
      const bool ok = answer.has_value();
      PostModelCallToMain([done, ok] { done(ok); });
    }
  });
}

}  // namespace analytics
