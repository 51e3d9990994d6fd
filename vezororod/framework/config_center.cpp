#include "vezororod/framework/config_center.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "baselib/wstring_convert.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kConfigCenterLog = "configcenter";

const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the integer part "0|[1-9][0-9]*" at the start of `text`; 0 when
// there is none. A single 0 must not be followed by another digit.
size_t MatchIntegerPart(std::string_view text) {
  if (text.empty() || !IsDigit(text[0])) return 0;
  if (text[0] == '0') return 1;
  size_t i = 1;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// Appends `text` to a condition key. The separators of the key (':' and ',')
// and the escape character itself are escaped, so that a property value
// holding "1,B:2" cannot make the key of one condition look like the key of
// two.
void AppendKeyPart(std::string* key, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == ':' || c == ',') key->push_back('\\');
    key->push_back(c);
  }
}

void AppendCondition(std::string* key, std::string_view property, std::string_view value) {
  AppendKeyPart(key, property);
  key->push_back(':');
  AppendKeyPart(key, value);
  key->push_back(',');
}

// The process's test file path, settable for tests.
std::mutex& TestFilePathLock() {
  static std::mutex lock;
  return lock;
}
std::string& TestFilePathValue() {
  static std::string path = CConfigCenter::kDefaultTestFile;
  return path;
}

// Copies a stored value under the caller's lock by the shared length rules.
BOOL CopyValue(const std::string& value, char* buffer, uint32_t* length) {
  const size_t n = value.size();
  const uint32_t reported = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  if (n < *length) {
    std::memcpy(buffer, value.c_str(), n + 1);
    *length = reported;
    return TRUE;
  }
  *length = reported;
  return FALSE;
}

}  // namespace

bool RelyPropCmp::operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
  if (a.size() != b.size()) return a.size() > b.size();
  // std::string compares bytes as unsigned values; a proper prefix is smaller.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

CConfigCenter::CConfigCenter(IUnknown* outer, const char* test_file)
    : FRAMEWORKSDK::CFrameUnknown("ConfigCenter", outer, nullptr) {
  SetPropInquiryInterface(static_cast<IGetClientProperty*>(this));
  test_file_loaded_.store(0, std::memory_order_release);
  LoadTestFile(test_file != nullptr ? std::string(test_file) : TestFilePath());
}

CConfigCenter::~CConfigCenter() = default;

void CConfigCenter::SetTestFilePath(const char* path) {
  std::lock_guard<std::mutex> hold(TestFilePathLock());
  TestFilePathValue() = path != nullptr ? path : kDefaultTestFile;
}

std::string CConfigCenter::TestFilePath() {
  std::lock_guard<std::mutex> hold(TestFilePathLock());
  return TestFilePathValue();
}

// ---- Net properties ----

BOOL CConfigCenter::Set(const char* key, const char* value) {
  if (IsTestMode()) return TRUE;
  if (key == nullptr || value == nullptr) return TRUE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it != net_properties_.end()) {
    it->second.assign(value);
  } else {
    net_properties_.emplace(key, value);
    net_count_.store(static_cast<uint32_t>(net_properties_.size()), std::memory_order_relaxed);
  }
  return TRUE;
}

BOOL CConfigCenter::Get(const char* key, char* buffer, uint32_t* length) {
  if (key == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it == net_properties_.end()) return FALSE;
  return CopyValue(it->second, buffer, length);
}

BOOL CConfigCenter::Remove(const char* key) {
  if (IsTestMode()) return TRUE;
  if (key == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it == net_properties_.end()) return FALSE;
  net_properties_.erase(it);
  net_count_.store(static_cast<uint32_t>(net_properties_.size()), std::memory_order_relaxed);
  return TRUE;
}

BOOL CConfigCenter::Clear() {
  if (IsTestMode()) return TRUE;
  WBASELIB::WAutoLock hold(&net_lock_);
  net_properties_.clear();
  net_count_.store(0, std::memory_order_relaxed);
  return TRUE;
}

uint32_t CConfigCenter::Size() { return net_count_.load(std::memory_order_relaxed); }

BOOL CConfigCenter::GetBool(const char* key, BOOL* out) {
  if (key == nullptr || out == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it == net_properties_.end()) return FALSE;
  return ConvertBool(it->second, out) ? TRUE : FALSE;
}

BOOL CConfigCenter::GetInt64(const char* key, int64_t* out) {
  if (key == nullptr || out == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it == net_properties_.end()) return FALSE;
  return ConvertInt64(it->second, out) ? TRUE : FALSE;
}

BOOL CConfigCenter::GetDouble(const char* key, double* out) {
  if (key == nullptr || out == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&net_lock_);
  auto it = net_properties_.find(std::string_view(key));
  if (it == net_properties_.end()) return FALSE;
  return ConvertDouble(it->second, out) ? TRUE : FALSE;
}

// ---- Local (conditional) properties ----

BOOL CConfigCenter::LocalSet(const char* key, const Condition* conditions, uint32_t count, const char* value) {
  if (IsTestMode()) return TRUE;
  FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "LocalSet key = %s,val = %s", Printable(key), Printable(value));
  if (key == nullptr || value == nullptr || (conditions == nullptr && count != 0)) return FALSE;

  std::string condition_key;
  NameList names;
  names.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Condition& c = conditions[i];
    FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "LocalSet listCond[%d],Property = %s,val = %s", static_cast<int>(i),
           Printable(c.property), Printable(c.value));
    // A condition without a name or value cannot be matched; refuse the
    // variant rather than store a key nobody can reach.
    if (c.property == nullptr || c.value == nullptr) return FALSE;
    AppendCondition(&condition_key, c.property, c.value);
    names.emplace_back(c.property);
  }
  if (count == 0) condition_key.assign(1, ',');

  WBASELIB::WAutoLock hold(&local_lock_);
  auto values = local_values_.find(std::string_view(key));
  if (values == local_values_.end()) values = local_values_.emplace(key, TextMap()).first;
  values->second.insert_or_assign(std::move(condition_key), value);
  auto lists = name_lists_.find(std::string_view(key));
  if (lists == name_lists_.end()) lists = name_lists_.emplace(key, NameListSet()).first;
  lists->second.insert(std::move(names));
  local_count_.store(static_cast<uint32_t>(local_values_.size()), std::memory_order_relaxed);
  return TRUE;
}

BOOL CConfigCenter::LocalGet(const char* key, char* buffer, uint32_t* length) {
  if (key == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&local_lock_);
  // Read once under the lock: SetPropInquiryInterface waits for this lock
  // after replacing the pointer, so the inquiry used here stays alive until
  // the lookup ends.
  IGetClientProperty* inquiry = property_inquiry_.load(std::memory_order_acquire);
  if (inquiry == nullptr) return FALSE;

  auto values = local_values_.find(std::string_view(key));
  auto lists = name_lists_.find(std::string_view(key));
  if (values == local_values_.end() || lists == name_lists_.end()) return FALSE;

  std::string condition_key;
  char answer[kValueBufferSize];
  for (const NameList& names : lists->second) {
    condition_key.clear();
    bool refused = false;
    for (const std::string& name : names) {
      std::memset(answer, 0, sizeof answer);
      uint32_t answer_length = sizeof answer;
      if (!inquiry->GetPropertyValue(name.c_str(), answer, &answer_length)) {
        FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "GetPropertyValue failed,key = %s", name.c_str());
        refused = true;
        break;
      }
      // An answer that fills the whole buffer has no terminator: read no
      // further than the buffer and treat the name as unanswered.
      const void* end = std::memchr(answer, 0, sizeof answer);
      if (end == nullptr) {
        FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "GetPropertyValue key = %s,value is not terminated", name.c_str());
        refused = true;
        break;
      }
      FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "GetPropertyValue key = %s,value = %s", name.c_str(), answer);
      AppendCondition(&condition_key, name, std::string_view(answer, static_cast<const char*>(end) - answer));
    }
    if (refused) continue;
    if (names.empty()) condition_key.assign(1, ',');

    auto found = values->second.find(std::string_view(condition_key));
    if (found == values->second.end()) continue;
    const uint32_t offered = *length;
    if (CopyValue(found->second, buffer, length)) {
      FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "LocalGet key = %s,val = %s", key, buffer);
      return TRUE;
    }
    FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "LocalGet key = %s,valLen = %d is too small", key,
           static_cast<int>(offered));
    return FALSE;
  }
  return FALSE;
}

BOOL CConfigCenter::LocalRemove(const char* key) {
  if (IsTestMode()) return TRUE;
  if (key == nullptr) return FALSE;
  WBASELIB::WAutoLock hold(&local_lock_);
  bool had_values = false;
  bool had_lists = false;
  if (auto it = local_values_.find(std::string_view(key)); it != local_values_.end()) {
    local_values_.erase(it);
    had_values = true;
  }
  if (auto it = name_lists_.find(std::string_view(key)); it != name_lists_.end()) {
    name_lists_.erase(it);
    had_lists = true;
  }
  local_count_.store(static_cast<uint32_t>(local_values_.size()), std::memory_order_relaxed);
  return had_values && had_lists ? TRUE : FALSE;
}

BOOL CConfigCenter::LocalClear() {
  if (IsTestMode()) return TRUE;
  WBASELIB::WAutoLock hold(&local_lock_);
  local_values_.clear();
  name_lists_.clear();
  local_count_.store(0, std::memory_order_relaxed);
  return TRUE;
}

uint32_t CConfigCenter::LocalSize() { return local_count_.load(std::memory_order_relaxed); }

BOOL CConfigCenter::SetPropInquiryInterface(IGetClientProperty* inquiry) {
  FW_LOG(Zorvex::LogLevelTrace, kConfigCenterLog, "SetPropInquiryInterface inter = %p", static_cast<void*>(inquiry));
  property_inquiry_.store(inquiry, std::memory_order_release);
  // A lookup on another thread may still be asking the previous inquiry;
  // lookups hold the local lock for their whole run, so passing through it
  // once means none of them uses the old pointer any more and the caller may
  // free it. (On the lookup's own thread the lock is recursive: an inquiry
  // that replaces itself does not block.)
  WBASELIB::WAutoLock drain(&local_lock_);
  return TRUE;
}

BOOL CConfigCenter::GetPropInquiryInterface(IGetClientProperty** out) {
  if (out == nullptr) return FALSE;
  *out = property_inquiry_.load(std::memory_order_acquire);
  return TRUE;
}

BOOL CConfigCenter::LocalGetBool(const char* key, BOOL* out) {
  if (out == nullptr) return FALSE;
  char text[kValueBufferSize];
  uint32_t length = sizeof text;
  if (!LocalGet(key, text, &length)) return FALSE;
  if (length > 5) return FALSE;
  WBASELIB::_strupr(text);
  return ConvertBool(std::string_view(text, length), out) ? TRUE : FALSE;
}

BOOL CConfigCenter::LocalGetInt64(const char* key, int64_t* out) {
  if (out == nullptr) return FALSE;
  char text[kValueBufferSize];
  uint32_t length = sizeof text;
  if (!LocalGet(key, text, &length)) return FALSE;
  return ConvertInt64(std::string_view(text, length), out) ? TRUE : FALSE;
}

BOOL CConfigCenter::LocalGetDouble(const char* key, double* out) {
  if (out == nullptr) return FALSE;
  char text[kValueBufferSize];
  uint32_t length = sizeof text;
  if (!LocalGet(key, text, &length)) return FALSE;
  return ConvertDouble(std::string_view(text, length), out) ? TRUE : FALSE;
}

BOOL CConfigCenter::GetPropertyValue(const char* /*name*/, char* /*buffer*/, uint32_t* /*length*/) { return FALSE; }

// ---- Counters ----

int64_t CConfigCenter::LocalUserInt64IncByCount(const char* key, int64_t count) {
  if (key == nullptr) return 0;
  WBASELIB::WAutoLock hold(&counter_lock_);
  auto it = counters_.find(std::string_view(key));
  if (it == counters_.end()) it = counters_.emplace(key, 0).first;
  // Unsigned arithmetic: counters wrap instead of overflowing.
  it->second = static_cast<int64_t>(static_cast<uint64_t>(it->second) + static_cast<uint64_t>(count));
  return it->second;
}

int64_t CConfigCenter::LocalUserInt64DecByCount(const char* key, int64_t count) {
  if (key == nullptr) return 0;
  WBASELIB::WAutoLock hold(&counter_lock_);
  auto it = counters_.find(std::string_view(key));
  if (it == counters_.end()) it = counters_.emplace(key, 0).first;
  it->second = static_cast<int64_t>(static_cast<uint64_t>(it->second) - static_cast<uint64_t>(count));
  return it->second;
}

// ---- Component identity ----

HRESULT CConfigCenter::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IConfigCenter) {
    return GetComponentInterface(static_cast<IUnknown*>(static_cast<IConfigCenter*>(this)), out);
  }
  return FRAMEWORKSDK::CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// ---- Conversions ----
// Hand-written matchers: linear, no recursion and no allocation, whatever the
// length of the text.

bool CConfigCenter::IsInt64(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const size_t digits = MatchIntegerPart(text);
  return digits != 0 && digits == text.size();
}

bool CConfigCenter::IsDouble(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const size_t digits = MatchIntegerPart(text);
  if (digits == 0) return false;
  if (digits == text.size()) return true;
  if (text[digits] != '.' || digits + 1 == text.size()) return false;
  for (size_t i = digits + 1; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

bool CConfigCenter::ConvertBool(std::string_view text, BOOL* out) {
  if (text.size() > 5) return false;
  char upper[6] = {};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view word(upper, text.size());
  if (word == "TRUE") {
    *out = TRUE;
    return true;
  }
  if (word == "FALSE") {
    *out = FALSE;
    return true;
  }
  return false;
}

bool CConfigCenter::ConvertInt64(std::string_view text, int64_t* out) {
  if (!IsInt64(text)) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // A text of the right shape that does not fit (including a very long run
  // of digits) is refused rather than answered with a made-up number.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

bool CConfigCenter::ConvertDouble(std::string_view text, double* out) {
  if (!IsDouble(text)) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Out of range is either too large (an integer part other than 0) or too
    // small to represent (0.000...), which rounds to zero.
    const bool negative = text[0] == '-';
    const std::string_view magnitude = negative ? text.substr(1) : text;
    if (magnitude[0] != '0') return false;
    *out = negative ? -0.0 : 0.0;
    return true;
  }
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}
