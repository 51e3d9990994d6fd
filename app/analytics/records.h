// The analytics records and their stored form.
//
// Each record writes every field that has a value under its coding key into
// a JSON object and reads it back under the same key; a field never set is
// absent in the object and absent again after reading. Values of the wrong
// type in a stored object are read as absent (a damaged store never crashes
// the reader). Batch dictionaries are the upload form of stored records.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

namespace analytics {

using OptText = std::optional<std::string>;

struct Event {
  OptText event_id, time, activity, label;
  std::optional<int32_t> acc;
  OptText version, deviceId;

  void Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  static Event Read(const rapidjson::Value& in);
  // "event_code", "time", "activity", "label", "acc", "appkey", "version", "deviceId".
  void BatchDictionary(const std::string& appKey, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  bool operator==(const Event&) const = default;
};

struct ActivityLog {
  OptText startMils, endMils, duration, activity, version, deviceId;

  void Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  static ActivityLog Read(const rapidjson::Value& in);
  void BatchDictionary(const std::string& appKey, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  bool operator==(const ActivityLog&) const = default;
};

struct ErrorLog {
  OptText stackTrace, time, activity, appkey, osVersion, deviceId, version;

  void Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  static ErrorLog Read(const rapidjson::Value& in);
  void BatchDictionary(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  bool operator==(const ErrorLog&) const = default;
};

struct ClientData {
  OptText platform, os_version, language, resolution, deviceId, mccmnc, version, network, devicename, modulename, time,
      userid, latitude, longitude;

  void Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  static ClientData Read(const rapidjson::Value& in);
  void BatchDictionary(const std::string& appKey, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  bool operator==(const ClientData&) const = default;
};

struct Location {
  OptText ums_latitude, ums_longitude;

  void Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const;
  static Location Read(const rapidjson::Value& in);
  bool operator==(const Location&) const = default;
};

// JSON helpers shared by the requests.
void PutText(rapidjson::Value& obj, const char* key, const std::string& v, rapidjson::Document::AllocatorType& a);
void PutOpt(rapidjson::Value& obj, const char* key, const OptText& v, rapidjson::Document::AllocatorType& a);
OptText GetText(const rapidjson::Value& obj, const char* key);
// The member `key` of an object, or null (also when `obj` is no object).
const rapidjson::Value* Member(const rapidjson::Value& obj, const char* key);
std::string CompactJson(const rapidjson::Value& v);
std::string PrettyJson(const rapidjson::Value& v);

}  // namespace analytics
