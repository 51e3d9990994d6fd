/*
 * Adapts the analytics package's feature model to the interface the shell's switches use. Outgoing
 * queries pass through RequestModel, which checks the company id and adds the stored feature
 * version and the device id, so setLocalFeatureVersion has to come before the query it is meant
 * for. Incoming JSON and text maps are turned into LocalFeatureReply and NetworkFeatures. The
 * getters that answer at once give an empty result when there is no data, while the queries with a
 * callback report failure as nullopt plus a text, which keeps it distinct from an empty answer.
 */
#include "app/shell/analytics_feature_model.h"

#include <limits>
#include <utility>

namespace zvshell {
namespace {

std::string ErrorText(const analytics::FeatureError& error) { return error.domain + ": " + error.errorinfo; }

// A condition's required value as the configuration channel compares it.
std::optional<std::string> ConditionText(const rapidjson::Value& value) {
  // The explicit length keeps text with embedded zero bytes whole. Integers become decimal text,
  // so 7 and "7" state the same requirement; truth values, fractions, null and nested values count
  // as unreadable.
  if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsUint64()) return std::to_string(value.GetUint64());
  return std::nullopt;
}

}  // namespace

// RapidJSON's IsDouble holds only for numbers stored as doubles, so 3 becomes an integer and 3.0 a
// fraction. 9223372036854775808 is stored as an unsigned integer, passes none of the tests and
// gives nothing.
std::optional<FeatureValue> FeatureValueFromJson(const rapidjson::Value& value) {
  if (value.IsString()) return FeatureValue(std::string(value.GetString(), value.GetStringLength()));
  if (value.IsBool()) return FeatureValue(value.GetBool());
  if (value.IsInt64()) return FeatureValue(value.GetInt64());
  if (value.IsDouble()) return FeatureValue(value.GetDouble());
  return std::nullopt;  // null, list, dictionary, or an unsigned past the signed range
}

// Reads as much as it can: a missing or mistyped isLatest counts as false, and a missing or
// mistyped featureVersion keeps the reply's default. Without a features dictionary the reply still
// carries those two fields.
LocalFeatureReply LocalFeatureReplyFromJson(const rapidjson::Value& result) {
  LocalFeatureReply reply;
  if (!result.IsObject()) return reply;
  auto latest = result.FindMember("isLatest");
  reply.isLatest = latest != result.MemberEnd() && latest->value.IsBool() && latest->value.GetBool();
  auto version = result.FindMember("featureVersion");
  if (version != result.MemberEnd() && version->value.IsInt64()) reply.featureVersion = version->value.GetInt64();
  auto features = result.FindMember("features");
  if (features == result.MemberEnd() || !features->value.IsObject()) return reply;
  for (const auto& feature : features->value.GetObject()) {
    if (!feature.value.IsArray()) continue;
    std::vector<LocalFeatureEntry> entries;
    for (const auto& item : feature.value.GetArray()) {
      if (!item.IsObject()) continue;
      auto value = item.FindMember("value");
      if (value == item.MemberEnd()) continue;
      std::optional<FeatureValue> converted = FeatureValueFromJson(value->value);
      if (!converted) continue;
      LocalFeatureEntry entry{{}, std::move(*converted)};
      // A continue inside the condition loop would only go on to the next condition, so this flag
      // carries the rejection of the whole entry out of it.
      bool readable = true;
      auto conditions = item.FindMember("conditions");
      // An entry with no conditions member is kept with an empty condition list. One whose
      // conditions are present but not a dictionary is dropped, since keeping it would lose its
      // restriction.
      if (conditions != item.MemberEnd()) {
        if (!conditions->value.IsObject()) continue;
        for (const auto& condition : conditions->value.GetObject()) {
          std::optional<std::string> required = ConditionText(condition.value);
          if (!required) {
            readable = false;
            break;
          }
          entry.conditions.emplace_back(std::string(condition.name.GetString(), condition.name.GetStringLength()),
                                        std::move(*required));
        }
      }
      if (readable) entries.push_back(std::move(entry));
    }
    // A key whose entries were all dropped is still stored, with an empty list; a key whose value
    // is not a list does not appear at all.
    reply.features[std::string(feature.name.GetString(), feature.name.GetStringLength())] = std::move(entries);
  }
  return reply;
}

AnalyticsFeatureModel::AnalyticsFeatureModel(std::string cacheFile, std::function<std::string()> deviceId)
    : model_(std::move(cacheFile)), deviceId_(std::move(deviceId)) {}

std::optional<analytics::LocalFeatureJSONModel> AnalyticsFeatureModel::RequestModel(
    const LocalFeatureJSONModel& model) const {
  // The target field is signed 32-bit: 2147483647 passes and 2147483648 is refused, where the cast
  // below would make it negative.
  if (model.bpartnerId > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  analytics::LocalFeatureJSONModel request;
  request.url = model.url;
  request.appkey = model.appkey;
  request.version = model.version;
  request.bpartnerId = static_cast<int32_t>(model.bpartnerId);
  request.featureVersion = localFeatureVersion_;
  // Asked anew for each request, so an id that becomes available later is picked up. The test
  // matters because calling an empty std::function throws.
  request.deviceId = deviceId_ ? deviceId_() : "";
  return request;
}

LocalFeatureReply AnalyticsFeatureModel::obtainLocalFeature() {
  std::optional<rapidjson::Document> cached = model_.obtainLocalFeature();
  return cached ? LocalFeatureReplyFromJson(*cached) : LocalFeatureReply{};
}

void AnalyticsFeatureModel::obtainLocalFeatureWith(const LocalFeatureJSONModel& model, LocalDone done) {
  std::optional<analytics::LocalFeatureJSONModel> request = RequestModel(model);
  // On refusal done runs inside this call, on the caller's thread, before the function returns. A
  // callback must cope with that as well as with a later completion.
  if (!request) {
    if (done) done(std::nullopt, "company id out of range");
    return;
  }
  model_.obtainLocalFeatureWith(
      std::move(*request),
      [done = std::move(done)](std::optional<rapidjson::Document> result, std::optional<analytics::FeatureError> error) {
        if (!done) return;
        // A result wins over an error: the error's text is used only when there is no result, with
        // a fixed text when neither came.
        if (!result) {
          done(std::nullopt, error ? ErrorText(*error) : "no result");
          return;
        }
        done(LocalFeatureReplyFromJson(*result), "");
      });
}

void AnalyticsFeatureModel::saveFeatureToLocal() { model_.saveFeatureToLocal(); }

void AnalyticsFeatureModel::obtainNetworkFeatureWith(const LocalFeatureJSONModel& model, NetworkDone done) {
  std::optional<analytics::LocalFeatureJSONModel> request = RequestModel(model);
  if (!request) {
    if (done) done(std::nullopt, "company id out of range");
    return;
  }
  model_.obtainNetworkFeatureWith(std::move(*request), [done = std::move(done)](analytics::FeatureModel::Features features,
                                                                               std::optional<analytics::FeatureError> error) {
    if (!done) return;
    // A failed query keeps the switches as they are rather than emptying them.
    if (error) {
      done(std::nullopt, ErrorText(*error));
      return;
    }
    done(NetworkFeatures(features.begin(), features.end()), "");
  });
}

NetworkFeatures AnalyticsFeatureModel::obtainNetworkFeature() {
  std::optional<analytics::FeatureModel::Features> features = model_.obtainNetworkFeature();
  return features ? NetworkFeatures(features->begin(), features->end()) : NetworkFeatures{};
}

void AnalyticsFeatureModel::clearFeature() { model_.clearFeature(); }

void AnalyticsFeatureModel::uploadDeviceInfos(const LocalFeatureJSONModel& model, uint64_t companyId,
                                              std::function<void(bool)> done) {
  std::optional<analytics::LocalFeatureJSONModel> request = RequestModel(model);
  // The two ids have different limits: the model's own must fit 32 signed bits, checked in
  // RequestModel, while the meeting's company id must fit 64.
  if (!request || companyId > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    if (done) done(false);
    return;
  }
  request->meetingStatus = "in";
  request->meetingBpartnerId = static_cast<int64_t>(companyId);
  model_.uploadDeviceInfosWithModel(std::move(*request), std::move(done));
}

std::map<std::string, std::string> AnalyticsFeatureModel::getDeviceParamsDic() {
  analytics::LocalFeatureJSONModel request;
  request.deviceId = deviceId_ ? deviceId_() : "";
  return request.getDeviceParamsDic();
}

}  // namespace zvshell
