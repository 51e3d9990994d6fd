// Feature switches: key/value settings that the cloud service hands the
// client and that the media and conference cores read from the framework's
// configuration center ("zodivi.audio.sample.48k", ...). Network features
// are plain on/off keys fetched for the user's company; local features hold
// values under conditions about this device (operating system, model) and
// are cached in the user defaults.
//
// ConfigChannelAdapter wraps the core's configuration channel;
// IGetClientPropertyAdaptor answers the center's questions about the
// device; FeatureManager fetches both kinds through the feature model and
// writes them through the adapter.
//
// Threads: the model's completions arrive on its worker threads. Every
// write of fetched features runs on FeatureManager's one serial queue, and a
// new network set replaces the old one key by key (new values first, then
// the keys the new set lacks are removed), so a reader never finds the set
// emptied between a clear and the writes. The adapter's own copy of the
// network set is swapped whole under its lock. The user defaults are
// touched on the main thread only (through Env::postToMain).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/config_objs.h"
#include "app/shell/feature_model.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/config_center.h"

class ConfigChannel;

namespace platform {
class UserDefaults;
}  // namespace platform

namespace zvshell {

// "True" for a value that counts as on (the text "1", the number 1 or
// true), else "False".
const char* FeatureBoolText(const FeatureValue& value);
// A local feature's value as the channel stores it: "True"/"False" for a
// truth value, else its text ("5", "2.5", "abc").
std::string FeatureValueText(const FeatureValue& value);

class IGetClientPropertyAdaptor : public IGetClientProperty {
 public:
  explicit IGetClientPropertyAdaptor(FeatureModel* model) : model_(model) {}
  virtual ~IGetClientPropertyAdaptor() = default;
  // Writes the device property `name` with its terminator into `buffer` of
  // *length bytes and sets *length to the text's length. False for missing
  // arguments, a name the device parameters lack, or a value that does not
  // fit (nothing past *length is written).
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override;

 private:
  FeatureModel* model_;
};

class ConfigChannelAdapter {
 public:
  // The process's adapter; null until InstallInstance.
  static ConfigChannelAdapter* getInstance();
  // Makes `adapter` the process's (not owned; must outlive its use).
  static void InstallInstance(ConfigChannelAdapter* adapter);

  // Over `channel` (borrowed, already initialised); installs its property
  // sink on the channel.
  ConfigChannelAdapter(ConfigChannel* channel, FeatureModel* model);
  ~ConfigChannelAdapter();
  ConfigChannelAdapter(const ConfigChannelAdapter&) = delete;
  ConfigChannelAdapter& operator=(const ConfigChannelAdapter&) = delete;

  bool set(const std::string& key, const std::string& value);
  // Writes every pair with "zodivi.audio.sample.48k" forced off; stops at
  // the first failed write (false).
  bool setConfigDic(const NetworkFeatures& features);
  // Replaces the whole network set: setConfigDic, then removes the keys of
  // the previous set that the new one lacks.
  bool replaceNetworkFeatures(const NetworkFeatures& features);
  std::optional<std::string> get(const std::string& key);
  std::map<std::string, std::string> getConfigDicWithKeys(const std::vector<std::string>& keys);
  // Always false (its callers never relied on an answer).
  bool localFeatureSetWithDic(const LocalFeatureReply& reply);
  // False, and nothing written, when a condition text does not fit its
  // 1,024-byte record (a cut condition would test another value).
  bool localSet(const std::string& key, const std::vector<zvmodels::FeatureConfigCondition>& conditions,
                uint32_t conditionNumber, const std::string& value);
  std::optional<std::string> localGet(const std::string& key);
  bool SetPropInquiryInterface();
  bool remove(const std::string& key) { return false; }
  bool clear();
  // The network set last written, as written ("True"/"False").
  std::map<std::string, std::string> networkSnapshot() const;

  ConfigChannel* config() const { return config_; }
  IGetClientPropertyAdaptor* getClientProperty() const { return getClientProperty_.get(); }

 private:
  ConfigChannel* config_;
  std::unique_ptr<IGetClientPropertyAdaptor> getClientProperty_;
  mutable WBASELIB::WPlainLock lock_;
  std::shared_ptr<const std::map<std::string, std::string>> network_ GUARDED_BY(lock_);
};

class FeatureManager {
 public:
  struct Env {
    ConfigChannelAdapter* adapter = nullptr;  // required
    FeatureModel* model = nullptr;            // required
    platform::UserDefaults* defaults = nullptr;
    std::function<void(std::function<void()>)> postToMain;  // required when defaults are set
    std::function<bool()> isPublicLoginType;
    std::function<std::string(const std::string&)> serverAddressByUrlKey;
    std::function<std::string()> configUrl;
    std::function<std::string(bool)> appKey;
    std::function<std::string()> productVersion;
    std::function<void(const std::string&)> log;
  };

  explicit FeatureManager(Env env);

  // The process's manager, for the login and start-up windows (null until
  // the shell installs one). Main thread.
  static FeatureManager* instance();
  static void Install(FeatureManager* manager);
  // Runs what is queued, then returns; later completions are dropped.
  ~FeatureManager();

  void localFeatureSet();
  void localConfigFeature(const LocalFeatureJSONModel& model);
  void obtainNetworkFeatureWithCompanyID(uint64_t company);
  void networkConfigureFeature(const LocalFeatureJSONModel& model);
  void clearFeature();
  void printFeature();
  // Waits until every write queued so far has run (tests, shutdown).
  void Flush();

 private:
  struct Shared;
  std::string RequestUrl(const std::string& address) const;
  void Log(const std::string& line) const;

  Env env_;
  // The queue and what its tasks read; completions hold it weakly, so one
  // arriving after the manager is gone does nothing.
  std::shared_ptr<Shared> shared_;
};

}  // namespace zvshell
