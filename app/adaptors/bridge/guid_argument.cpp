#include "app/adaptors/bridge/guid_argument.h"

#include <cstdint>
#include <string>

#include "app/models/models_log.h"

namespace zvadaptors {

namespace {

bool HexField(std::string_view field, int digits, uint64_t* value) {
  if (field.empty() || field.size() > static_cast<size_t>(digits)) return false;
  uint64_t v = 0;
  for (char c : field) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

bool GuidFromArgument(std::string_view text, _GUID* guid) {
  if (guid == nullptr) return false;
  *guid = _GUID{};
  _GUID read{};
  size_t index = 0;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t comma = text.find(',', begin);
    const size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view field = text.substr(begin, end - begin);
    uint64_t value = 0;
    const int digits = index == 0 ? 8 : index < 3 ? 4 : 2;
    if (index >= 11 || !HexField(field, digits, &value)) {
      zvmodels::ModelsLog("GUID text \"%.64s\" is not eleven hexadecimal fields, refused", std::string(text).c_str());
      return false;
    }
    if (index == 0) {
      read.Data1 = static_cast<uint32_t>(value);
    } else if (index == 1) {
      read.Data2 = static_cast<uint16_t>(value);
    } else if (index == 2) {
      read.Data3 = static_cast<uint16_t>(value);
    } else {
      read.Data4[index - 3] = static_cast<uint8_t>(value);
    }
    ++index;
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  *guid = read;
  return true;
}

}  // namespace zvadaptors
