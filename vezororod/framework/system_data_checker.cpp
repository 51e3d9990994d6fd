/*
 * Fills fixed-size text and number records from small system files and the kernel's uname answer.
 * Apart from the display card, a getter reads a file into a local string, lets one of the parsers
 * pick out values, and writes them into the caller's record. A failed read or an absent key
 * travels onward as an empty string, which becomes the placeholder text or 0 only at the last
 * step, so it never turns into an error code. The getters share nothing but the configured roots,
 * which they only read, so they can be called in any order.
 */
#include "vezororod/framework/system_data_checker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kSystemDataCheckerLog = "userdatachecker";
// Enough for the first processor of /proc/cpuinfo and any other file read.
constexpr size_t kMaxFileBytes = 64 * 1024;

std::string Trim(const std::string& text) {
  const char* spaces = " \t\r\n";
  const size_t first = text.find_first_not_of(spaces);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

// Lines of `text`, one at a time.
template <class F>
void ForEachLine(const std::string& text, F&& visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts. Text that does end in a newline gives no extra
    // empty line, because start then equals the size and the loop stops.
    if (end == std::string::npos) end = text.size();
    if (!visit(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

// Kibibytes of a /proc/meminfo value ("16314000 kB") as MiB, capped to 32
// bits; 0 when it does not start with a number.
uint32_t KibToMib(const std::string& value) {
  const char* begin = value.c_str();
  char* end = nullptr;
  // strtoull reports overflow only through errno and never clears it, so an ERANGE left by an
  // earlier call would otherwise turn a good number into 0.
  errno = 0;
  const unsigned long long kib = std::strtoull(begin, &end, 10);
  if (end == begin || errno == ERANGE) return 0;
  // The parse stops at the blank before "kB", and the division rounds down: "16314000 kB" gives
  // 16314000 / 1024 = 15931. An empty value never gets here, since end equals begin.
  const unsigned long long mib = kib / 1024;
  return mib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mib);
}

}  // namespace

CSystemDataChecker::CSystemDataChecker() : CSystemDataChecker(Roots{}) {}

CSystemDataChecker::CSystemDataChecker(Roots roots) : roots_(std::move(roots)) {}

bool CSystemDataChecker::ReadFile(const std::string& path, std::string* text) const {
  text->clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FW_LOG(Zorvex::LogLevelTrace, kSystemDataCheckerLog, "CSystemDataChecker: cannot read %s, error = %d.\n", path.c_str(), errno);
    return false;
  }
  char chunk[4096];
  bool ok = true;
  while (text->size() < kMaxFileBytes) {
    // A read may return less than asked, so the loop goes on until 0 bytes or the limit. Asking
    // for no more than the room left keeps the text from passing kMaxFileBytes; a longer file is
    // cut there and still counts as read.
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxFileBytes - text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FW_LOG(Zorvex::LogLevelTrace, kSystemDataCheckerLog, "CSystemDataChecker: cannot read %s, error = %d.\n", path.c_str(),
             errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string CSystemDataChecker::OsReleaseValue(const std::string& text, const std::string& key) {
  std::string found;
  const std::string prefix = key + "=";
  ForEachLine(text, [&](const std::string& raw) {
    const std::string line = Trim(raw);
    // The "=" is part of the prefix, so key "ID" matches "ID=x" but not "ID_LIKE=x" or
    // "VERSION_ID=x". A line shorter than the prefix simply compares unequal.
    if (line.compare(0, prefix.size(), prefix) != 0) return true;
    const std::string value = line.substr(prefix.size());
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      const char quote = value[0];
      // The value ends at the matching quote and whatever follows it is dropped. For example, "A
      // \"B\" 1" in double quotes becomes A "B" 1, while a backslash inside single quotes is kept.
      for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        // Inside double quotes a backslash takes the next character as is.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        found += value[i];
      }
    } else {
      found = value;
    }
    return false;
  });
  return found;
}

std::string CSystemDataChecker::ColonValue(const std::string& text, const std::string& key) {
  std::string found;
  ForEachLine(text, [&](const std::string& line) {
    const size_t colon = line.find(':');
    // The whole trimmed key must match, so "model" does not pick up "model name". Only the first
    // colon splits the line, so later colons stay in the value.
    if (colon == std::string::npos || Trim(line.substr(0, colon)) != key) return true;
    found = Trim(line.substr(colon + 1));
    return false;
  });
  return found;
}

void CSystemDataChecker::CopyField(char* field, size_t size, const std::string& value) {
  if (field == nullptr || size == 0) return;
  const std::string& text = value.empty() ? std::string("N/A") : value;
  // One byte is kept for the terminator. With size 4 and the bytes 61 62 C3 A9, length starts at
  // 3; byte 3 is a continuation byte, so length drops to 2 and the field holds "ab".
  size_t length = std::min(text.size(), size - 1);
  // Do not leave half of a multi-byte character at the end.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

HRESULT CSystemDataChecker::GetDeviceParam(DeviceParam* pParam) {
  if (pParam == nullptr) return E_POINTER;
  std::string vendor, model;
  const std::string dmi = roots_.sys + "/class/dmi/id/";
  if (ReadFile(dmi + "sys_vendor", &vendor)) vendor = Trim(vendor);
  if (ReadFile(dmi + "product_name", &model)) model = Trim(model);
  CopyField(pParam->szManufacturer, sizeof pParam->szManufacturer, vendor);
  CopyField(pParam->szModel, sizeof pParam->szModel, model);
  return S_OK;
}

HRESULT CSystemDataChecker::GetCpuParam(CpuParam* pParam) {
  if (pParam == nullptr) return E_POINTER;
  std::string text, vendor, name;
  if (ReadFile(roots_.proc + "/cpuinfo", &text)) {
    vendor = ColonValue(text, "vendor_id");
    name = ColonValue(text, "model name");
  }
  CopyField(pParam->szVendor, sizeof pParam->szVendor, vendor);
  CopyField(pParam->szName, sizeof pParam->szName, name);
  return S_OK;
}

HRESULT CSystemDataChecker::GetMemoryParam(MemoryParam* pParam) {
  if (pParam == nullptr) return E_POINTER;
  pParam->nTotalMB = 0;
  pParam->nAvailableMB = 0;
  std::string text;
  if (ReadFile(roots_.proc + "/meminfo", &text)) {
    pParam->nTotalMB = KibToMib(ColonValue(text, "MemTotal"));
    pParam->nAvailableMB = KibToMib(ColonValue(text, "MemAvailable"));
  }
  return S_OK;
}

HRESULT CSystemDataChecker::GetDisplayCardParam(DisplayCardParam* pParam) {
  if (pParam == nullptr) return E_POINTER;
  // Not gathered on this platform yet: the agent's defaults.
  return CUserDataCheckerAgent::InternalGetDisplayCardParam(pParam);
}

HRESULT CSystemDataChecker::GetOSParam(OsParam* pParam) {
  if (pParam == nullptr) return E_POINTER;
  std::string text;
  bool have_release = false;
  for (const std::string& path : roots_.os_release) {
    if (ReadFile(path, &text)) {
      have_release = true;
      // The first readable file settles the matter: if it lacks a key, the next path is not
      // consulted for it.
      break;
    }
  }
  std::string id, version, pretty;
  if (have_release) {
    id = OsReleaseValue(text, "ID");
    version = OsReleaseValue(text, "VERSION_ID");
    pretty = OsReleaseValue(text, "PRETTY_NAME");
    if (pretty.empty()) pretty = OsReleaseValue(text, "NAME");
  }
  utsname kernel{};
  const bool have_kernel = roots_.uname ? roots_.uname(&kernel) : ::uname(&kernel) == 0;
  std::string kernel_text;
  if (have_kernel) {
    kernel_text = std::string(kernel.sysname) + " " + kernel.release + " " + kernel.machine;
    // Only the name falls back to the kernel; a missing VERSION_ID is left empty and ends as the
    // placeholder.
    if (id.empty()) id = kernel.sysname;
  }
  std::string detail = pretty;
  // With "Example OS 1" and a kernel text of "Linux 6.1.0 x86_64" the detail is "Example OS 1;
  // Linux 6.1.0 x86_64". If one part is missing, the other stands alone without the separator.
  if (!kernel_text.empty()) detail += detail.empty() ? kernel_text : "; " + kernel_text;
  CopyField(pParam->szName, sizeof pParam->szName, id);
  CopyField(pParam->szVersion, sizeof pParam->szVersion, version);
  CopyField(pParam->szDetail, sizeof pParam->szDetail, detail);
  return S_OK;
}
