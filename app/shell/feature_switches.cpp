/*
 * Fetches feature values through the model and writes them to the configuration channel in a fixed
 * order. FeatureManager builds a request and gives the model a completion, which posts a task to
 * the serial queue in Shared; the task writes through ConfigChannelAdapter. The adapter turns
 * values into text and remembers the last network set, so that keys missing from the next one can
 * be removed. The channel is also given an object through which it can ask for device properties.
 */
#include "app/shell/feature_switches.h"

#include <cinttypes>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <set>

#include "app/models/params/config_conversions.h"
#include "app/models/params/owned_condition.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "platform/user_defaults.h"

namespace zvshell {

namespace {

// Size of the read buffers in get and localGet. The last byte is kept for the terminator, so at
// most 1,023 bytes of text come back.
constexpr uint32_t kValueBytes = 1024;
constexpr const char* kAudio48k = "zodivi.audio.sample.48k";

std::atomic<ConfigChannelAdapter*> g_adapter{nullptr};

}  // namespace

// Only an exact one counts: the text "true" and the number 2 both give "False". The result is a
// string literal, so the pointer stays valid.
const char* FeatureBoolText(const FeatureValue& value) {
  bool on = false;
  if (const auto* text = std::get_if<std::string>(&value)) {
    on = *text == "1";
  } else if (const auto* number = std::get_if<int64_t>(&value)) {
    on = *number == 1;
  } else if (const auto* real = std::get_if<double>(&value)) {
    on = *real == 1.0;
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    on = *flag;
  }
  return on ? "True" : "False";
}

std::string FeatureValueText(const FeatureValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
  char buffer[64];
  // Only a double is left at this point, so std::get cannot throw. %g keeps six significant
  // digits: 2.5 gives "2.5", 1234567.0 gives "1.23457e+06".
  std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(value));
  return buffer;
}

BOOL IGetClientPropertyAdaptor::GetPropertyValue(const char* name, char* buffer, uint32_t* length) {
  if (name == nullptr || buffer == nullptr || length == nullptr || *length == 0 || model_ == nullptr) return FALSE;
  const std::map<std::string, std::string> params = model_->getDeviceParamsDic();
  auto it = params.find(name);
  if (it == params.end()) return FALSE;
  const std::string& value = it->second;
  // The terminator needs a byte too: with *length at 4, "abc" fits and "abcd" is refused, leaving
  // buffer and *length as they were.
  if (value.size() >= *length) return FALSE;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *length = static_cast<uint32_t>(value.size());
  return TRUE;
}

ConfigChannelAdapter* ConfigChannelAdapter::getInstance() { return g_adapter.load(); }

void ConfigChannelAdapter::InstallInstance(ConfigChannelAdapter* adapter) { g_adapter.store(adapter); }

// The network set starts as an empty map rather than null, so networkSnapshot can dereference it
// before the first write.
ConfigChannelAdapter::ConfigChannelAdapter(ConfigChannel* channel, FeatureModel* model)
    : config_(channel),
      getClientProperty_(std::make_unique<IGetClientPropertyAdaptor>(model)),
      network_(std::make_shared<const std::map<std::string, std::string>>()) {
  SetPropInquiryInterface();
}

ConfigChannelAdapter::~ConfigChannelAdapter() {
  // Detaches the property object from the channel before the members, and that object with them,
  // are destroyed.
  if (config_ != nullptr) config_->SetPropInquiryInterface(nullptr);
  ConfigChannelAdapter* self = this;
  // Clears the global pointer only if it still names this adapter, so one installed later stays in
  // place.
  g_adapter.compare_exchange_strong(self, nullptr);
}

bool ConfigChannelAdapter::SetPropInquiryInterface() {
  return config_ != nullptr && config_->SetPropInquiryInterface(getClientProperty_.get()) != 0;
}

// Only the text "1" turns a key on; other text, "True" included, is stored as "False".
bool ConfigChannelAdapter::set(const std::string& key, const std::string& value) {
  return config_ != nullptr && config_->Set(key.c_str(), value == "1" ? "True" : "False") != 0;
}

bool ConfigChannelAdapter::setConfigDic(const NetworkFeatures& features) {
  if (config_ == nullptr) return false;
  NetworkFeatures copy = features;
  // Set in the copy, so the key is written as off even when the reply lacks it.
  copy[kAudio48k] = std::string("0");
  // Collects just the pairs the channel accepted. If the second of three writes fails, the
  // snapshot holds the first alone. It is filled outside the lock, which then covers only the
  // swap.
  auto written = std::make_shared<std::map<std::string, std::string>>();
  bool ok = true;
  for (const auto& [key, value] : copy) {
    const char* text = FeatureBoolText(value);
    if (config_->Set(key.c_str(), text) == 0) {
      ok = false;
      break;
    }
    (*written)[key] = text;
  }
  WBASELIB::WAutoLock hold(&lock_);
  network_ = std::move(written);
  return ok;
}

bool ConfigChannelAdapter::replaceNetworkFeatures(const NetworkFeatures& features) {
  std::shared_ptr<const std::map<std::string, std::string>> previous;
  {
    WBASELIB::WAutoLock hold(&lock_);
    // Must be read before setConfigDic swaps the pointer; the shared reference keeps the old map
    // alive for the loop below.
    previous = network_;
  }
  const bool ok = setConfigDic(features);
  std::map<std::string, std::string> now = networkSnapshot();
  for (const auto& [key, value] : *previous) {
    // Testing `features` as well spares a key whose new write failed or was never reached, so it
    // keeps its old value. From {a, b} to {a}, b is removed; from {a, b} to {a, b} with a failed
    // write of a, b stays. With a null config_ the previous set is empty, so nothing is called on
    // it.
    if (now.count(key) == 0 && features.count(key) == 0) config_->Remove(key.c_str());
  }
  return ok;
}

std::map<std::string, std::string> ConfigChannelAdapter::networkSnapshot() const {
  WBASELIB::WAutoLock hold(&lock_);
  return *network_;
}

std::optional<std::string> ConfigChannelAdapter::get(const std::string& key) {
  if (config_ == nullptr) return std::nullopt;
  char buffer[kValueBytes] = {};
  uint32_t size = kValueBytes;
  if (config_->Get(key.c_str(), buffer, &size) == 0) return std::nullopt;
  buffer[kValueBytes - 1] = '\0';
  return std::string(buffer);
}

std::map<std::string, std::string> ConfigChannelAdapter::getConfigDicWithKeys(const std::vector<std::string>& keys) {
  std::map<std::string, std::string> found;
  for (const std::string& key : keys) {
    // Keys the channel cannot answer are left out, so the result may be smaller than the request.
    if (std::optional<std::string> value = get(key)) found[key] = *value;
  }
  return found;
}

bool ConfigChannelAdapter::localFeatureSetWithDic(const LocalFeatureReply& reply) {
  for (const auto& [key, entries] : reply.features) {
    for (const LocalFeatureEntry& entry : entries) {
      std::vector<zvmodels::FeatureConfigCondition> conditions;
      for (const auto& [property, value] : entry.conditions) conditions.push_back({property, value});
      // Each entry is a write of its own under the same key, in the reply's order. A failed one
      // does not stop those after it.
      localSet(key, conditions, static_cast<uint32_t>(conditions.size()), FeatureValueText(entry.value));
    }
  }
  return false;
}

bool ConfigChannelAdapter::localSet(const std::string& key,
                                    const std::vector<zvmodels::FeatureConfigCondition>& conditions,
                                    uint32_t conditionNumber, const std::string& value) {
  if (config_ == nullptr) return false;
  // A conditionNumber beyond the vector is cut to its size: 5 with two conditions uses two.
  const size_t count = std::min<size_t>(conditionNumber, conditions.size());
  // Sized in full at once, so no element moves after its record is taken, and alive until LocalSet
  // has returned.
  std::vector<zvmodels::OwnedCondition> held(count);
  std::vector<Condition> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // All conditions are converted before the channel is called, so a failure here leaves it
    // untouched.
    if (!zvmodels::conditionFromObj(&conditions[i], &held[i])) return false;
    records.push_back(held[i].record());
  }
  return config_->LocalSet(key.c_str(), records.data(), static_cast<uint32_t>(records.size()), value.c_str()) != 0;
}

std::optional<std::string> ConfigChannelAdapter::localGet(const std::string& key) {
  if (config_ == nullptr) return std::nullopt;
  char buffer[kValueBytes] = {};
  uint32_t size = kValueBytes;
  if (config_->LocalGet(key.c_str(), buffer, &size) == 0) return std::nullopt;
  buffer[kValueBytes - 1] = '\0';
  return std::string(buffer);
}

bool ConfigChannelAdapter::clear() {
  if (config_ == nullptr) return false;
  {
    WBASELIB::WAutoLock hold(&lock_);
    // After this the next replaceNetworkFeatures finds no earlier keys to remove. The lock is
    // released before the channel is called.
    network_ = std::make_shared<const std::map<std::string, std::string>>();
  }
  return config_->Clear() != 0;
}

namespace {

// One worker thread running tasks in the order they came. The destructor
// runs what is queued, then joins.
class SerialQueue {
 public:
  SerialQueue() : thread_([this] { Run(); }) {}
  ~SerialQueue() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set under the lock, so the worker cannot miss it between testing its condition and going
      // to sleep.
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Async(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  // Runs `task` after everything queued before it, and waits for it.
  void Sync(std::function<void()> task) {
    std::mutex done_lock;
    std::condition_variable done_wake;
    bool done = false;
    // Capturing locals by reference works because Sync does not return before the task has run.
    // Called from a task on this same queue, it would wait for itself forever.
    Async([&] {
      task();
      std::lock_guard<std::mutex> hold(done_lock);
      done = true;
      // Notifying while done_lock is held keeps the waiter from returning and destroying done_wake
      // during the call.
      done_wake.notify_one();
    });
    std::unique_lock<std::mutex> hold(done_lock);
    done_wake.wait(hold, [&] { return done; });
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing left
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs without the lock, so other threads, and the task itself, can queue more work
      // meanwhile.
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

// What queued tasks use: a copy of the manager's Env and the queue itself. Members are destroyed
// in reverse order, so the queue drains and joins while env still exists.
struct FeatureManager::Shared {
  explicit Shared(const Env& env) : env(env) {}
  // Queues `task` unless the manager is gone.
  static void Post(const std::weak_ptr<Shared>& weak, std::function<void(Shared&)> task) {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    // The task captures a plain pointer on purpose. If it held a shared reference, the last one
    // could be dropped on the worker thread, which would then try to join itself. The pointer
    // stays good because the queue's destructor finishes every task before Shared is gone.
    Shared* raw = shared.get();
    raw->queue.Async([raw, task = std::move(task)] { task(*raw); });
  }
  const Env env;
  SerialQueue queue;  // last: its destructor runs the queued tasks first
};

namespace {
FeatureManager* g_feature_manager = nullptr;
}  // namespace

FeatureManager* FeatureManager::instance() { return g_feature_manager; }

void FeatureManager::Install(FeatureManager* manager) { g_feature_manager = manager; }

FeatureManager::FeatureManager(Env env) : env_(std::move(env)), shared_(std::make_shared<Shared>(env_)) {}

FeatureManager::~FeatureManager() { shared_.reset(); }

void FeatureManager::Log(const std::string& line) const {
  if (env_.log) env_.log(line);
}

void FeatureManager::Flush() {
  // An empty task is queued behind the others and waited for. This must not be called from a
  // queued task.
  shared_->queue.Sync([] {});
}

std::string FeatureManager::RequestUrl(const std::string& address) const {
  const bool is_public = env_.isPublicLoginType && env_.isPublicLoginType();
  if (is_public) return address;
  // The two parts are joined without a separator, so one of them has to bring the slash. For the
  // public login type the address is already complete.
  return (env_.configUrl ? env_.configUrl() : "") + address;
}

void FeatureManager::localFeatureSet() {
  const bool is_public = env_.isPublicLoginType && env_.isPublicLoginType();
  const std::string key = is_public ? "CONFIG_QUERY_LOCALFEATURES" : "PRIVATE_CONFIG_LOCALFEATURES";
  const std::string address = env_.serverAddressByUrlKey ? env_.serverAddressByUrlKey(key) : "";
  if (address.empty()) {
    // Without an address no request is made and the cached features are used. The cache is read on
    // the calling thread; the write still goes through the queue, in order with other writes.
    LocalFeatureReply cached = env_.model->obtainLocalFeature();
    Shared::Post(shared_, [cached = std::move(cached)](Shared& s) { s.env.adapter->localFeatureSetWithDic(cached); });
    return;
  }
  LocalFeatureJSONModel model;
  model.appkey = env_.appKey ? env_.appKey(false) : "";
  model.url = RequestUrl(address);
  model.version = env_.productVersion ? env_.productVersion() : "";
  localConfigFeature(model);
}

void FeatureManager::localConfigFeature(const LocalFeatureJSONModel& model) {
  const int64_t version = env_.defaults != nullptr ? env_.defaults->IntegerForKey("localFeatureVersion") : 0;
  // The model is told the stored version before the request starts; without defaults it is 0.
  env_.model->setLocalFeatureVersion(static_cast<int32_t>(version));
  std::weak_ptr<Shared> weak = shared_;
  // Runs on the model's thread, so it only posts. The weak reference keeps a late reply from
  // extending the manager's life.
  env_.model->obtainLocalFeatureWith(model, [weak](std::optional<LocalFeatureReply> reply, const std::string& error) {
    Shared::Post(weak, [reply = std::move(reply), error](Shared& s) {
      const Env& env = s.env;
      if (!reply) {
        // A failed query falls back on the cache and leaves the stored version alone.
        env.adapter->localFeatureSetWithDic(env.model->obtainLocalFeature());
        if (env.log) env.log("local features: " + error);
        return;
      }
      if (env.defaults != nullptr && env.postToMain) {
        platform::UserDefaults* defaults = env.defaults;
        const int64_t version = reply->featureVersion;
        // Captures the pointer and the number, not `s`, which may be gone when the main thread
        // gets to this. The defaults must outlive the posted call.
        env.postToMain([defaults, version] {
          defaults->SetInteger("localFeatureVersion", version);
          defaults->Synchronize();
        });
      }
      // When the reply says the version is current, the cached features are applied instead of the
      // reply's. Otherwise the reply is applied first and the model is then told to save.
      if (reply->isLatest) {
        env.adapter->localFeatureSetWithDic(env.model->obtainLocalFeature());
      } else {
        env.adapter->localFeatureSetWithDic(*reply);
        env.model->saveFeatureToLocal();
      }
    });
  });
}

void FeatureManager::obtainNetworkFeatureWithCompanyID(uint64_t company) {
  const bool is_public = env_.isPublicLoginType && env_.isPublicLoginType();
  const std::string key = is_public ? "CONFIG_QUERY_NETFEATURES" : "PRIVATE_CONFIG_NETFEATURES";
  LocalFeatureJSONModel model;
  model.appkey = env_.appKey ? env_.appKey(false) : "";
  model.version = env_.productVersion ? env_.productVersion() : "";
  model.bpartnerId = company;
  model.url = RequestUrl(env_.serverAddressByUrlKey ? env_.serverAddressByUrlKey(key) : "");
  networkConfigureFeature(model);
}

void FeatureManager::networkConfigureFeature(const LocalFeatureJSONModel& model) {
  std::weak_ptr<Shared> weak = shared_;
  env_.model->obtainNetworkFeatureWith(model, [weak](std::optional<NetworkFeatures> reply, const std::string&) {
    // A failed query leaves the present network set in force.
    if (!reply) return;
    Shared::Post(weak, [reply = std::move(*reply)](Shared& s) { s.env.adapter->replaceNetworkFeatures(reply); });
  });
}

// Goes to the model alone; the adapter's clear() and its snapshot are not involved.
void FeatureManager::clearFeature() { env_.model->clearFeature(); }

void FeatureManager::printFeature() {
  std::vector<std::string> keys;
  // The keys come from the model but the values from the channel, so the log shows what is in
  // effect. Keys the channel lacks are not printed, and writes still queued may not show yet.
  for (const auto& [key, value] : env_.model->obtainNetworkFeature()) keys.push_back(key);
  const std::map<std::string, std::string> found = env_.adapter->getConfigDicWithKeys(keys);
  Log("networkFeatureParam:");
  for (const auto& [key, value] : found) Log("key = " + key + " and value = " + value);
}

}  // namespace zvshell
