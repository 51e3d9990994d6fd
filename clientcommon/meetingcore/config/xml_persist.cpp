#include "clientcommon/meetingcore/config/xml_persist.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baselib/wxml_guard.h"
#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/config_log.h"
#include "clientcommon/meetingcore/config/config_writer.h"

using meetingcore::ConfigLog;

namespace {

// What a key/value file may hold: a declaration, comments, any number of
// top-level elements (a file without "Root" keeps its other elements), a
// few levels of nesting for the keys and values, and no more.
constexpr WBASELIB::XmlShapeOptions kPersistShape = {.max_depth = 32,
                                                     .max_attributes = 32,
                                                     .allow_declaration = true,
                                                     .allow_unknown_nodes = true,
                                                     .single_root = false};

bool NameOk(const char* name) { return name && *name && std::strlen(name) <= CXmlPersist::kMaxText; }

// Parses `text` into `doc`; on failure `reason` says why.
bool ParseDocument(std::string text, TiXmlDocument* doc, std::string* reason) {
  if (text.find('\0') != std::string::npos) {
    *reason = "holds a NUL byte";
    return false;
  }
  if (const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), kPersistShape)) {
    *reason = problem;
    return false;
  }
  text.append(WBASELIB::kXmlParsePadding, '\0');
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc->Error()) {
    *reason = std::string("is not well-formed XML (") + doc->ErrorDesc() + ")";
    return false;
  }
  return true;
}

// The parser folds runs of white space into one space and trims the ends of
// plain text, which would change a password like " a  b". Such values are
// written as CDATA, which the parser keeps as it is; CDATA cannot hold
// "]]>", so a value holding it stays plain.
bool NeedsCdata(const char* text) {
  size_t n = std::strlen(text);
  if (n == 0 || std::strstr(text, "]]>")) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (space(text[0]) || space(text[n - 1])) return true;
  for (size_t i = 0; i < n; ++i) {
    if (space(text[i]) && (text[i] != ' ' || space(text[i + 1]))) return true;
  }
  return false;
}

void StartDocument(TiXmlDocument* doc) {
  doc->Clear();
  doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
}

}  // namespace

CXmlPersist::~CXmlPersist() { Release(); }

bool CXmlPersist::Init(const char* path) {
  Release();
  if (!path || !*path) return false;
  path_ = path;
  std::string text, reason;
  bool write_now = false;
  bool parsed = false;
  switch (meetingcore::ReadConfigFile(path_, kMaxFileBytes, &text, &reason)) {
    case meetingcore::FileReadResult::kOk:
      parsed = ParseDocument(text, &doc_, &reason);
      if (!parsed) {
        ConfigLog("CXmlPersist::Init %s %s; kept as %s.bad, starting empty.\n", path, reason.c_str(),
                  path);
        if (!meetingcore::KeepBadFile(path_, text)) {
          // Without a backup the file must not be replaced.
          ConfigLog("CXmlPersist::Init cannot keep %s.bad; the file is left alone.\n", path);
          blocked_ = true;
        }
        StartDocument(&doc_);
        write_now = true;
      }
      break;
    case meetingcore::FileReadResult::kMissing:
      StartDocument(&doc_);
      write_now = true;
      break;
    case meetingcore::FileReadResult::kUnreadable:
      ConfigLog("CXmlPersist::Init %s %s; kept as %s.bad, starting empty.\n", path, reason.c_str(),
                path);
      if (!meetingcore::KeepBadFile(path_, text)) {
        ConfigLog("CXmlPersist::Init cannot keep %s.bad; the file is left alone.\n", path);
        blocked_ = true;
      }
      StartDocument(&doc_);
      write_now = true;
      break;
    case meetingcore::FileReadResult::kNotRegular:
      ConfigLog("CXmlPersist::Init %s %s; values are kept in memory only.\n", path, reason.c_str());
      blocked_ = true;
      StartDocument(&doc_);
      break;
  }
  root_ = doc_.FirstChildElement("Root");
  if (!root_) {
    if (parsed) {
      // The other top-level elements stay in the document; the file as it
      // was is kept beside all the same.
      ConfigLog("CXmlPersist::Init %s has no Root element; one is added.\n", path);
      if (!meetingcore::KeepBadFile(path_, text)) blocked_ = true;
    }
    root_ = doc_.LinkEndChild(new TiXmlElement("Root"))->ToElement();
    write_now = true;
  }
  changed_ = changed_ || write_now;
  if (write_now && !blocked_ && Save()) changed_ = false;
  return root_ != nullptr;
}

int CXmlPersist::Release() {
  if (key_ && changed_) Save();
  // A file written in the background is on disk before the document is
  // forgotten: before Init reads it again, and when the owner ends at quit.
  if (!path_.empty()) meetingcore::FlushFile(path_);
  doc_.Clear();
  root_ = nullptr;
  key_ = nullptr;
  changed_ = false;
  blocked_ = false;
  batch_depth_ = 0;
  return 0;
}

bool CXmlPersist::Save() {
  if (blocked_) {
    ConfigLog("CXmlPersist: %s is not written: what was found there is left alone.\n", path_.c_str());
    return false;
  }
  TiXmlPrinter printer;
  doc_.Accept(&printer);
  // A file with a writer thread (config_writer.h) is written there: the
  // snapshot is handed over and the save is done; a failed write is logged
  // by the writer and the next save carries the whole document again.
  if (meetingcore::SubmitToWriter(path_, printer.Str())) return true;
  std::string reason;
  if (!meetingcore::ReplaceFileAtomically(path_, printer.Str(), &reason)) {
    ConfigLog("CXmlPersist: %s is not written: %s.\n", path_.c_str(), reason.c_str());
    return false;
  }
  ++write_count_;
  return true;
}

int CXmlPersist::CloseOpenKey() {
  if (!key_) return 0;
  key_ = nullptr;
  if (!changed_ || batch_depth_ > 0) return 0;
  if (!Save()) return 0;
  changed_ = false;
  return 1;
}

int CXmlPersist::CloseKey() { return CloseOpenKey(); }

bool CXmlPersist::OpenOrCreate(const char* name, bool create) {
  if (!root_ || !NameOk(name)) return false;
  CloseOpenKey();
  key_ = root_->FirstChildElement(name);
  if (!key_ && create) {
    key_ = root_->LinkEndChild(new TiXmlElement(name))->ToElement();
    changed_ = true;
  }
  return key_ != nullptr;
}

bool CXmlPersist::CreateKey(const char* name) { return OpenOrCreate(name, true); }
bool CXmlPersist::OpenKey(const char* name) { return OpenOrCreate(name, false); }

void CXmlPersist::BeginBatch() { ++batch_depth_; }

int CXmlPersist::EndBatch() {
  if (batch_depth_ == 0) return 0;
  if (--batch_depth_ > 0 || !changed_ || !root_) return 0;
  if (!Save()) return 0;
  changed_ = false;
  return 1;
}

const char* CXmlPersist::ValueText(const char* name, bool* found) {
  *found = false;
  if (!key_ || !NameOk(name)) return nullptr;
  const TiXmlElement* value = key_->FirstChildElement(name);
  if (!value) return nullptr;
  if (const char* text = value->GetText()) {
    *found = true;
    return text;
  }
  // An empty element is an empty text; one holding something else is not
  // a value this store wrote.
  if (value->NoChildren()) {
    *found = true;
    return "";
  }
  return nullptr;
}

bool CXmlPersist::ReadStringValueA(const char* name, char* buffer, uint32_t& length) {
  bool found = false;
  const char* text = ValueText(name, &found);
  if (!found || !buffer) return false;
  if (length == 0) return true;
  size_t n = std::min<size_t>(std::strlen(text), length - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return true;
}

bool CXmlPersist::ReadStringValueA(const char* name, std::string& value) {
  bool found = false;
  const char* text = ValueText(name, &found);
  if (!found) return false;
  size_t n = std::strlen(text);
  if (n > kMaxText) {
    ConfigLog("CXmlPersist: value %s of %s is %zu bytes long (at most %zu); ignored.\n", name,
              key_->Value(), n, kMaxText);
    return false;
  }
  value.assign(text, n);
  return true;
}

int CXmlPersist::WriteStringValueA(const char* name, const char* text) {
  if (!key_ || !NameOk(name) || !text) return 0;
  TiXmlElement* value = key_->FirstChildElement(name);
  if (!value) value = key_->LinkEndChild(new TiXmlElement(name))->ToElement();
  TiXmlNode* first = value->FirstChild();
  if (first && first->ToText() && first == value->LastChild() && *text) {
    first->SetValue(text);
    first->ToText()->SetCDATA(NeedsCdata(text));
  } else {
    value->Clear();
    if (*text) {
      TiXmlText* node = new TiXmlText(text);
      node->SetCDATA(NeedsCdata(text));
      value->LinkEndChild(node);
    }
  }
  changed_ = true;
  return 0;
}

bool CXmlPersist::ReadWhole(const char* name, long long min, long long max, long long* out) {
  bool found = false;
  const char* text = ValueText(name, &found);
  if (!found) return false;
  // Blanks around the number are tolerated; anything else is not a number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  bool digits = end != text;
  while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
  if (!digits || *end != '\0' || errno == ERANGE || v < min || v > max) {
    ConfigLog("CXmlPersist: value %s of %s is \"%.64s\", not a number from %lld to %lld; ignored.\n",
              name, key_->Value(), text, min, max);
    return false;
  }
  *out = v;
  return true;
}

bool CXmlPersist::ReadValue(const char* name, int8_t& value) {
  long long v;
  if (!ReadWhole(name, -128, 255, &v)) return false;
  value = static_cast<int8_t>(v);
  return true;
}
bool CXmlPersist::ReadValue(const char* name, uint8_t& value) {
  long long v;
  if (!ReadWhole(name, -128, 255, &v)) return false;
  value = static_cast<uint8_t>(v);
  return true;
}
bool CXmlPersist::ReadValue(const char* name, int16_t& value) {
  long long v;
  if (!ReadWhole(name, -32768, 65535, &v)) return false;
  value = static_cast<int16_t>(v);
  return true;
}
bool CXmlPersist::ReadValue(const char* name, uint16_t& value) {
  long long v;
  if (!ReadWhole(name, -32768, 65535, &v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}
bool CXmlPersist::ReadValue(const char* name, int32_t& value) {
  long long v;
  if (!ReadWhole(name, INT32_MIN, UINT32_MAX, &v)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}
bool CXmlPersist::ReadValue(const char* name, uint32_t& value) {
  long long v;
  if (!ReadWhole(name, INT32_MIN, UINT32_MAX, &v)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int CXmlPersist::WriteNumber(const char* name, long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  return WriteStringValueA(name, text);
}

int CXmlPersist::WriteValue(const char* name, int8_t value) { return WriteNumber(name, value); }
int CXmlPersist::WriteValue(const char* name, uint8_t value) {
  return WriteNumber(name, static_cast<int8_t>(value));
}
int CXmlPersist::WriteValue(const char* name, int16_t value) {
  return WriteNumber(name, static_cast<uint16_t>(value));
}
int CXmlPersist::WriteValue(const char* name, uint16_t value) { return WriteNumber(name, value); }
int CXmlPersist::WriteValue(const char* name, int32_t value) { return WriteNumber(name, value); }
int CXmlPersist::WriteValue(const char* name, uint32_t value) {
  return WriteNumber(name, static_cast<int32_t>(value));
}
