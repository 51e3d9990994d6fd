// The feature switches' model over the analytics package's feature
// configuration: the queries, their signatures and the cache file are the
// analytics model's; this class only turns its JSON answers and text maps
// into the switches' values and back.
//
// The analytics model's requests run on detached threads that use the
// model, so one instance must live as long as the process once a query was
// made (the shell keeps one for the process).
//
// Threads: any; completions come on the analytics model's completion thread
// (the main run loop when there is one, else the request's worker).
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "app/analytics/feature_model.h"
#include "app/shell/feature_model.h"

namespace zvshell {

// A reply value of each JSON kind (text, integer, fraction, truth value);
// nothing for null, lists and dictionaries, and for unsigned integers past
// the signed range which a double would round.
std::optional<FeatureValue> FeatureValueFromJson(const rapidjson::Value& value);

// A local-feature answer ("isLatest", "featureVersion", "features": key ->
// list of {"conditions": {property: value}, "value": v}). An entry whose
// value or a condition cannot be read is left out whole: dropping only the
// condition would turn the feature on for devices it was not meant for.
LocalFeatureReply LocalFeatureReplyFromJson(const rapidjson::Value& result);

class AnalyticsFeatureModel : public FeatureModel {
 public:
  // `cacheFile`: where the local features are kept between runs;
  // `deviceId`: the analytics agent's device identifier (may be empty).
  AnalyticsFeatureModel(std::string cacheFile, std::function<std::string()> deviceId);

  LocalFeatureReply obtainLocalFeature() override;
  void setLocalFeatureVersion(int32_t version) override { localFeatureVersion_ = version; }
  void obtainLocalFeatureWith(const LocalFeatureJSONModel& model, LocalDone done) override;
  void saveFeatureToLocal() override;
  void obtainNetworkFeatureWith(const LocalFeatureJSONModel& model, NetworkDone done) override;
  NetworkFeatures obtainNetworkFeature() override;
  void clearFeature() override;
  std::map<std::string, std::string> getDeviceParamsDic() override;

  // Reports this device to `model.url` as being in a meeting of
  // `companyId`; returns at once. `done` (optional) gets whether an answer
  // came; a company id past the service's signed field is refused with false.
  void uploadDeviceInfos(const LocalFeatureJSONModel& model, uint64_t companyId, std::function<void(bool)> done = {});

  analytics::FeatureModel& model() { return model_; }

 private:
  // The request model, or nothing when the company id does not fit the
  // service's field.
  std::optional<analytics::LocalFeatureJSONModel> RequestModel(const LocalFeatureJSONModel& model) const;

  analytics::FeatureModel model_;
  const std::function<std::string()> deviceId_;
  std::atomic<int32_t> localFeatureVersion_{0};
};

}  // namespace zvshell
