/*
 * Turns analytics records into JSON objects and back, in two forms. Write and Read use the stored
 * form, where a field without a value is left out and read back as absent. BatchDictionary builds
 * the upload form, where each text key is present and a missing value becomes empty text. All of
 * them go through the small helpers at the top, which copy text into the document's allocator and
 * check types before reading.
 */
#include "records.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace analytics {

// Copies both key and text into the allocator, so the object does not depend on the caller's
// strings afterwards. The length is passed on, so a zero byte inside the text does not cut it
// short. AddMember does not look for an existing key; callers here start from a fresh object.
void PutText(rapidjson::Value& obj, const char* key, const std::string& v, rapidjson::Document::AllocatorType& a) {
  obj.AddMember(rapidjson::Value(key, a), rapidjson::Value(v.c_str(), static_cast<rapidjson::SizeType>(v.size()), a), a);
}

void PutOpt(rapidjson::Value& obj, const char* key, const OptText& v, rapidjson::Document::AllocatorType& a) {
  if (v) PutText(obj, key, *v, a);
}

OptText GetText(const rapidjson::Value& obj, const char* key) {
  if (!obj.IsObject()) return std::nullopt;
  const rapidjson::Value* v = Member(obj, key);
  if (!v || !v->IsString()) return std::nullopt;
  // Uses the stored length, as PutText does, so text with a zero byte inside comes back whole.
  return std::string(v->GetString(), v->GetStringLength());
}

// RapidJSON treats looking up a member of a non-object, or indexing a missing key, as a
// programming error and asserts. Both checks therefore come before the access.
const rapidjson::Value* Member(const rapidjson::Value& obj, const char* key) {
  return obj.IsObject() && obj.HasMember(key) ? &obj[key] : nullptr;
}

// The result is a single line: the writer adds no line breaks and escapes those inside strings.
// That is the shape RecordStore::Append accepts.
std::string CompactJson(const rapidjson::Value& v) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  v.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

// Spreads objects and arrays over several lines, so a record printed this way would be refused by
// RecordStore::Append.
std::string PrettyJson(const rapidjson::Value& v) {
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  v.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

namespace {
std::string Or(const OptText& v) { return v.value_or(std::string()); }
}  // namespace

void Event::Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  // Drops whatever `out` held before, so the same value can be filled again without duplicate
  // keys.
  out.SetObject();
  PutOpt(out, "event_id", event_id, a);
  PutOpt(out, "time", time, a);
  PutOpt(out, "activity", activity, a);
  PutOpt(out, "label", label, a);
  if (acc) out.AddMember("acc", rapidjson::Value(*acc), a);
  PutOpt(out, "version", version, a);
  PutOpt(out, "deviceId", deviceId, a);
}

Event Event::Read(const rapidjson::Value& in) {
  Event e;
  e.event_id = GetText(in, "event_id");
  e.time = GetText(in, "time");
  e.activity = GetText(in, "activity");
  e.label = GetText(in, "label");
  // A number with a fraction, one outside the 32-bit range, or text leaves acc unset.
  if (const rapidjson::Value* acc = Member(in, "acc"); acc && acc->IsInt()) e.acc = acc->GetInt();
  e.version = GetText(in, "version");
  e.deviceId = GetText(in, "deviceId");
  return e;
}

// The stored event_id goes out as event_code, and a missing acc counts as 1. An event holding only
// the id "a" gives event_code "a", acc 1, the appKey passed in, and empty text for the rest.
void Event::BatchDictionary(const std::string& appKey, rapidjson::Value& out,
                            rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutText(out, "event_code", Or(event_id), a);
  PutText(out, "time", Or(time), a);
  PutText(out, "activity", Or(activity), a);
  PutText(out, "label", Or(label), a);
  out.AddMember("acc", rapidjson::Value(acc.value_or(1)), a);
  PutText(out, "appkey", appKey, a);
  PutText(out, "version", Or(version), a);
  PutText(out, "deviceId", Or(deviceId), a);
}

void ActivityLog::Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutOpt(out, "startMils", startMils, a);
  PutOpt(out, "endMils", endMils, a);
  PutOpt(out, "duration", duration, a);
  PutOpt(out, "activity", activity, a);
  PutOpt(out, "version", version, a);
  PutOpt(out, "deviceId", deviceId, a);
}

ActivityLog ActivityLog::Read(const rapidjson::Value& in) {
  ActivityLog l;
  l.startMils = GetText(in, "startMils");
  l.endMils = GetText(in, "endMils");
  l.duration = GetText(in, "duration");
  l.activity = GetText(in, "activity");
  l.version = GetText(in, "version");
  l.deviceId = GetText(in, "deviceId");
  return l;
}

// Three keys differ from the stored form: startMils becomes start_millis, endMils becomes
// end_millis and activity becomes activities. The key of the application comes from the caller,
// since the record does not hold it.
void ActivityLog::BatchDictionary(const std::string& appKey, rapidjson::Value& out,
                                  rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutText(out, "start_millis", Or(startMils), a);
  PutText(out, "end_millis", Or(endMils), a);
  PutText(out, "duration", Or(duration), a);
  PutText(out, "activities", Or(activity), a);
  PutText(out, "appkey", appKey, a);
  PutText(out, "version", Or(version), a);
}

void ErrorLog::Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutOpt(out, "stackTrace", stackTrace, a);
  PutOpt(out, "time", time, a);
  PutOpt(out, "activity", activity, a);
  PutOpt(out, "appkey", appkey, a);
  PutOpt(out, "osVersion", osVersion, a);
  PutOpt(out, "deviceId", deviceId, a);
  PutOpt(out, "version", version, a);
}

ErrorLog ErrorLog::Read(const rapidjson::Value& in) {
  ErrorLog l;
  l.stackTrace = GetText(in, "stackTrace");
  l.time = GetText(in, "time");
  l.activity = GetText(in, "activity");
  l.appkey = GetText(in, "appkey");
  l.osVersion = GetText(in, "osVersion");
  l.deviceId = GetText(in, "deviceId");
  l.version = GetText(in, "version");
  return l;
}

// Takes no appKey argument: the record carries its own, so an error goes out under the key it was
// stored with.
void ErrorLog::BatchDictionary(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutText(out, "time", Or(time), a);
  PutText(out, "stacktrace", Or(stackTrace), a);
  PutText(out, "version", Or(version), a);
  PutText(out, "os_version", Or(osVersion), a);
  PutText(out, "deviceId", Or(deviceId), a);
  PutText(out, "appkey", Or(appkey), a);
  PutText(out, "activity", Or(activity), a);
}

// One list drives Write, Read and BatchDictionary, so the three cannot drift apart. Each name
// serves as both struct member and JSON key, so a name added here needs a member of the same name
// in ClientData, and renaming one changes the stored form.
#define ZV_CLIENT_FIELDS(X)                                                                                     \
  X(platform) X(os_version) X(language) X(resolution) X(deviceId) X(mccmnc) X(version) X(network) X(devicename) \
      X(modulename) X(time) X(userid) X(latitude) X(longitude)

void ClientData::Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
// For the entry `time` this expands to PutOpt(out, "time", time, a). X is undefined after each use
// because the next method gives it another meaning.
#define X(f) PutOpt(out, #f, f, a);
  ZV_CLIENT_FIELDS(X)
#undef X
}

ClientData ClientData::Read(const rapidjson::Value& in) {
  ClientData d;
#define X(f) d.f = GetText(in, #f);
  ZV_CLIENT_FIELDS(X)
#undef X
  return d;
}

void ClientData::BatchDictionary(const std::string& appKey, rapidjson::Value& out,
                                 rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
// Unlike Write, this puts in every listed field; one without a value goes out as empty text.
#define X(f) PutText(out, #f, Or(f), a);
  ZV_CLIENT_FIELDS(X)
#undef X
  PutText(out, "appkey", appKey, a);
}

void Location::Write(rapidjson::Value& out, rapidjson::Document::AllocatorType& a) const {
  out.SetObject();
  PutOpt(out, "ums_latitude", ums_latitude, a);
  PutOpt(out, "ums_longitude", ums_longitude, a);
}

// Starts from an empty Location, so a key that is missing or holds no text leaves its field unset.
Location Location::Read(const rapidjson::Value& in) {
  Location l;
  l.ums_latitude = GetText(in, "ums_latitude");
  l.ums_longitude = GetText(in, "ums_longitude");
  return l;
}

}  // namespace analytics
