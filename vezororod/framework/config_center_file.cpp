// The configuration center's test file: a JSON document that pins the net and
// local properties of a process for a test. Whole-line comments ("#") and
// blank lines are dropped, the remaining lines joined without separator, and
// the text parsed as standard JSON:
//
//   {"net":   {"key": "value", ...},
//    "local": {"key": [{"conditions": {"prop": "value", ...}, "value": "v"}, ...]}}
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kConfigCenterFileLog = "configcenter";

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

enum class ReadResult { kOk, kReadError, kTooLarge };

// Appends the lines of `file` that count to `text`, each without its line
// feed. Reads in blocks; a line may span many blocks.
ReadResult ReadValidLines(FILE* file, std::string* text) {
  std::string line;
  char block[64 * 1024];
  size_t total = 0;
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, file);
    total += n;
    if (total > CConfigCenter::kMaxTestFileBytes) return ReadResult::kTooLarge;
    const char* start = block;
    const char* const end = block + n;
    while (const void* found = std::memchr(start, '\n', static_cast<size_t>(end - start))) {
      const char* feed = static_cast<const char*>(found);
      line.append(start, feed);
      if (CConfigCenter::IsValidLine(line)) text->append(line);
      line.clear();
      start = feed + 1;
    }
    line.append(start, end);
    if (n < sizeof block) break;
  }
  if (std::ferror(file)) return ReadResult::kReadError;
  if (CConfigCenter::IsValidLine(line)) text->append(line);
  return ReadResult::kOk;
}

}  // namespace

bool CConfigCenter::IsValidLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;  // empty or only blanks
  return line[first] != '#';
}

void CConfigCenter::LoadTestFile(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return;  // no test file: the normal case

  std::string text;
  switch (ReadValidLines(file.get(), &text)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kReadError:
      FW_LOG(Zorvex::LogLevelWarning, kConfigCenterFileLog, "Config test file %s could not be read, ignored", path.c_str());
      return;
    case ReadResult::kTooLarge:
      FW_LOG(Zorvex::LogLevelWarning, kConfigCenterFileLog, "Config test file %s is larger than %zu bytes, ignored",
             path.c_str(), kMaxTestFileBytes);
      return;
  }
  // JSON text holds no raw NUL; the parser would take one for the end of the
  // document and quietly ignore whatever follows it.
  if (std::memchr(text.data(), 0, text.size()) != nullptr) {
    FW_LOG(Zorvex::LogLevelWarning, kConfigCenterFileLog, "Config test file %s holds a NUL byte, ignored", path.c_str());
    return;
  }

  // Iterative parsing: a deeply nested document must not exhaust the stack.
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError()) {
    FW_LOG(Zorvex::LogLevelWarning, kConfigCenterFileLog, "Config test file %s is not valid JSON (%s at offset %zu), ignored",
           path.c_str(), rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
    return;
  }

  if (document.IsObject()) {
    // HasMember rather than comparing with MemberEnd(): the library's
    // iterator comparison is ambiguous under C++20's reversed operators.
    if (document.HasMember("net") && document["net"].IsObject()) AddNetProperty(&document["net"]);
    if (document.HasMember("local") && document["local"].IsObject()) AddLocalProperty(&document["local"]);
  }
  test_file_loaded_.store(1, std::memory_order_release);
  FW_LOG(Zorvex::LogLevelTrace, kConfigCenterFileLog, "Config test file %s loaded, %u net and %u local keys, changes ignored",
         path.c_str(), Size(), LocalSize());
}

void CConfigCenter::AddNetProperty(const void* net_object) {
  const auto& net = *static_cast<const rapidjson::Value*>(net_object);
  for (auto member = net.MemberBegin(); member != net.MemberEnd(); ++member) {
    if (!member->value.IsString()) continue;
    Set(member->name.GetString(), member->value.GetString());
  }
}

void CConfigCenter::AddLocalProperty(const void* local_object) {
  const auto& local = *static_cast<const rapidjson::Value*>(local_object);
  std::vector<Condition> conditions;
  conditions.reserve(kMaxTestFileConditions);
  for (auto member = local.MemberBegin(); member != local.MemberEnd(); ++member) {
    if (!member->value.IsArray()) continue;
    for (const rapidjson::Value& variant : member->value.GetArray()) {
      if (!variant.IsObject()) continue;
      auto found_conditions = variant.FindMember("conditions");
      auto found_value = variant.FindMember("value");
      if (found_conditions == variant.MemberEnd() || found_value == variant.MemberEnd()) continue;
      if (!found_conditions->value.IsObject() || !found_value->value.IsString()) continue;

      conditions.clear();
      const rapidjson::Value& list = found_conditions->value;
      for (auto c = list.MemberBegin(); c != list.MemberEnd() && conditions.size() < kMaxTestFileConditions; ++c) {
        if (!c->value.IsString()) continue;
        conditions.push_back(Condition{c->name.GetString(), c->value.GetString()});
      }
      LocalSet(member->name.GetString(), conditions.empty() ? nullptr : conditions.data(),
               static_cast<uint32_t>(conditions.size()), found_value->value.GetString());
    }
  }
}
