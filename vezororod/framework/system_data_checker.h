// CSystemDataChecker: the IUserDataChecker that reads this Linux machine.
//
// Device: sys_vendor and product_name of /sys/class/dmi/id. Processor: the
// first vendor_id and model name of /proc/cpuinfo. Memory: MemTotal and
// MemAvailable of /proc/meminfo. Operating system: ID, VERSION_ID and
// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release) with the
// kernel's uname. The display card is not read: its record keeps the
// defaults ("N/A"). Whatever cannot be read stays "N/A" (or 0) and is
// logged; the operations return 0 for any non-null record, 0x80004003 for
// null. Files are read afresh on every call, at most 64 KiB of each; texts
// that do not fit a field are cut at a character boundary.
//
// The roots are settable so tests can point them at fixture trees.
// Threads: any thread; the object is immutable after construction.
#pragma once

#include <sys/utsname.h>

#include <functional>
#include <string>
#include <vector>

#include "vezororod/framework/user_data_checker.h"

class CSystemDataChecker : public IUserDataChecker {
 public:
  struct Roots {
    std::string sys = "/sys";
    std::string proc = "/proc";
    // Tried in order; the first that can be read is used.
    std::vector<std::string> os_release = {"/etc/os-release", "/usr/lib/os-release"};
    // The kernel's identity; empty means uname(2).
    std::function<bool(utsname*)> uname;
  };

  CSystemDataChecker();
  explicit CSystemDataChecker(Roots roots);

  HRESULT GetDeviceParam(DeviceParam* pParam) override;
  HRESULT GetCpuParam(CpuParam* pParam) override;
  HRESULT GetMemoryParam(MemoryParam* pParam) override;
  HRESULT GetDisplayCardParam(DisplayCardParam* pParam) override;
  HRESULT GetOSParam(OsParam* pParam) override;

  // The value of `key` in os-release text (quotes and escapes removed);
  // empty when absent.
  static std::string OsReleaseValue(const std::string& text, const std::string& key);
  // The value of the first "key : value" line of /proc/cpuinfo or
  // /proc/meminfo text; empty when absent.
  static std::string ColonValue(const std::string& text, const std::string& key);
  // Copies `value` into a field of `size` bytes, cut at a UTF-8 character
  // boundary; "N/A" when it is empty.
  static void CopyField(char* field, size_t size, const std::string& value);

 private:
  // The file's text, at most 64 KiB; false when it cannot be read.
  bool ReadFile(const std::string& path, std::string* text) const;

  Roots roots_;
};
