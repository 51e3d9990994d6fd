/*
 * Turns a _GUID into comma-separated hexadecimal text and reads that text back. Writing goes
 * through one snprintf pattern; reading splits at the commas, then checks and parses field by
 * field into a local value. The reader is looser than the writer: it also takes upper-case digits
 * and fields shorter than their full width.
 */
#include "app/models/guid_text.h"

#include <cstdio>
#include <vector>

namespace zvmodels {

void appendGuidString(const _GUID& guid, std::string& text) {
  // The output is 32 digits and 10 commas plus the terminator, 43 bytes, so 48 is enough.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  text += buffer;
}

std::string guidString(const _GUID& guid) {
  std::string text;
  appendGuidString(guid, text);
  return text;
}

namespace {

// One field of at most `digits` hexadecimal digits (at least one).
bool Hex(const std::string& field, size_t digits, uint32_t* value) {
  // The digit cap, 8 at most in the calls below, keeps the shift from pushing bits out of 32; "1F"
  // gives 1 << 4 | 15 = 31.
  if (field.empty() || field.size() > digits) return false;
  uint32_t v = 0;
  for (char c : field) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v << 4 | d;
  }
  *value = v;
  return true;
}

}  // namespace

bool guidFromString(const std::string& text, _GUID* guid) {
  if (guid == nullptr) return false;
  std::vector<std::string> fields;
  size_t start = 0;
  // A trailing comma yields an empty last field, so ten fields and a comma pass the count but fail
  // in Hex.
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 11) return false;
  _GUID out{};
  uint32_t v = 0;
  if (!Hex(fields[0], 8, &v)) return false;
  out.Data1 = v;
  if (!Hex(fields[1], 4, &v)) return false;
  out.Data2 = static_cast<uint16_t>(v);
  if (!Hex(fields[2], 4, &v)) return false;
  out.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    if (!Hex(fields[3 + i], 2, &v)) return false;
    out.Data4[i] = static_cast<uint8_t>(v);
  }
  *guid = out;
  return true;
}

}  // namespace zvmodels
