// The feature model as the feature switches use it: cached and fetched
// local features (whose values depend on conditions about this device),
// network features for the user's company, and the device's properties.
// The model itself (queries to the cloud service, the cache in the user
// defaults) is built with the analytics package; until it is handed in,
// NullFeatureModel answers nothing: no cache, no features, and queries that
// complete at once without a reply.
//
// Threads: the query completions run on the model's worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zvshell {

// A value of a reply: text, number or truth value.
using FeatureValue = std::variant<std::string, int64_t, double, bool>;

struct LocalFeatureEntry {
  std::vector<std::pair<std::string, std::string>> conditions;  // property, required value
  FeatureValue value;
};

struct LocalFeatureReply {
  bool isLatest = false;
  int64_t featureVersion = 0;
  std::map<std::string, std::vector<LocalFeatureEntry>> features;
};

using NetworkFeatures = std::map<std::string, FeatureValue>;

struct LocalFeatureJSONModel {
  std::string appkey;
  std::string url;
  std::string version;
  uint64_t bpartnerId = 0;
};

class FeatureModel {
 public:
  using LocalDone = std::function<void(std::optional<LocalFeatureReply> reply, const std::string& error)>;
  using NetworkDone = std::function<void(std::optional<NetworkFeatures> reply, const std::string& error)>;

  virtual ~FeatureModel() = default;
  virtual LocalFeatureReply obtainLocalFeature() = 0;
  virtual void setLocalFeatureVersion(int32_t version) = 0;
  virtual void obtainLocalFeatureWith(const LocalFeatureJSONModel& model, LocalDone done) = 0;
  virtual void saveFeatureToLocal() = 0;
  virtual void obtainNetworkFeatureWith(const LocalFeatureJSONModel& model, NetworkDone done) = 0;
  virtual NetworkFeatures obtainNetworkFeature() = 0;
  virtual void clearFeature() = 0;
  // "cpuModel", "manufacturer", "os", "deviceName", "deviceId", "brand",
  // "deviceModel", "osVersion". Any thread.
  virtual std::map<std::string, std::string> getDeviceParamsDic() = 0;
};

class NullFeatureModel : public FeatureModel {
 public:
  LocalFeatureReply obtainLocalFeature() override { return {}; }
  void setLocalFeatureVersion(int32_t) override {}
  void obtainLocalFeatureWith(const LocalFeatureJSONModel&, LocalDone done) override {
    if (done) done(std::nullopt, "no feature model");
  }
  void saveFeatureToLocal() override {}
  void obtainNetworkFeatureWith(const LocalFeatureJSONModel&, NetworkDone done) override {
    if (done) done(std::nullopt, "no feature model");
  }
  NetworkFeatures obtainNetworkFeature() override { return {}; }
  void clearFeature() override {}
  std::map<std::string, std::string> getDeviceParamsDic() override { return {}; }
};

}  // namespace zvshell
