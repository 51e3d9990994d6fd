// Feature configuration and device information.
//
// FeatureModel asks the configuration service for the network features
// (code -> value text) and the local features (cached under
// "config_Feature" in the feature cache file), and uploads the device
// information. Every request runs off the calling thread with a 3-s total
// deadline, and its completion is posted to the main run loop. The model
// must outlive its requests (the application keeps one for the process).
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace analytics {

class LocalFeatureJSONModel {
 public:
  std::string url, appkey, version, sign;
  int32_t featureVersion = 0;
  int64_t timestamp = 0;
  int32_t bpartnerId = 0;
  std::map<std::string, std::string> deviceParamsDic;
  std::string meetingStatus;
  std::optional<int64_t> meetingBpartnerId;
  std::string deviceId;  // the agent's device identifier

  void getCurrentTime();
  void creatSign();  // sets timestamp, then the signature
  void getDeviceParamsModel();
  const std::map<std::string, std::string>& getDeviceParamsDic() {
    getDeviceParamsModel();
    return deviceParamsDic;
  }
};

struct FeatureError {
  std::string domain;  // "failed" or "transport"
  std::string errorinfo;
};

class FeatureModel {
 public:
  using Features = std::map<std::string, std::string>;

  // `cache_file`: where "config_Feature" is kept between runs.
  explicit FeatureModel(std::string cache_file);

  void obtainNetworkFeatureWith(LocalFeatureJSONModel model,
                                std::function<void(Features, std::optional<FeatureError>)> completion);
  std::optional<Features> obtainNetworkFeature() const;

  // `completion` gets the answer's "result" (a JSON object) or an error.
  void obtainLocalFeatureWith(LocalFeatureJSONModel model,
                              std::function<void(std::optional<rapidjson::Document>, std::optional<FeatureError>)>
                                  completion);
  // The cached features (also loaded into memory), or nothing.
  std::optional<rapidjson::Document> obtainLocalFeature();
  // Stores the in-memory local features; false when there are none.
  bool saveFeatureToLocal();
  void clearFeature();
  // Replaces the in-memory local features (what an answer's "result" held).
  void setLocalFeatures(const rapidjson::Value& features);

  // The device upload; `done` (optional) gets whether a JSON answer came.
  void uploadDeviceInfosWithModel(LocalFeatureJSONModel model, std::function<void(bool)> done = {});
  // The event time of the device upload: calendar year.
  static std::string DeviceEventTime();

 private:
  std::string cache_file_;
  mutable std::mutex mutex_;
  Features network_;
  rapidjson::Document local_;  // null when none
};

}  // namespace analytics
