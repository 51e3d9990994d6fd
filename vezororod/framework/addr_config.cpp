/*
 * Keeps a list of configured addresses and joins it with the addresses the machine reports into
 * one text. SetIPList and SetAddr check their input first and then edit configured_, finding
 * entries by exact text. GetIPList and GetAddrList both go through WriteList, which rebuilds
 * system_ with LoadSysIPList before it appends the system entries and then the configured ones.
 * WriteList calls LoadSysIPList with lock_ already held and that method takes it again, so the
 * lock has to stay recursive.
 */
#include "vezororod/framework/addr_config.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "baselib/wnet_helpers.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kAddrConfigLog = "addrconfig";
// More local addresses than any machine of ours carries.
constexpr uint32_t kMaxSystemAddresses = 256;

bool ReadMachineAddresses(std::vector<std::string>* out) {
  // The rows start uninitialised, and the loop below reads as many as count says after the call,
  // so count must by then be the number of rows filled.
  std::unique_ptr<char[][WBASELIB::kIPStringSize]> list(new char[kMaxSystemAddresses][WBASELIB::kIPStringSize]);
  uint32_t count = kMaxSystemAddresses;
  // Already from the last interface to the first, without loopback and
  // broadcast.
  if (!WBASELIB::GetPhysicalIPList(list.get(), count, FALSE)) return false;
  for (uint32_t i = 0; i < count; ++i) out->emplace_back(list[i]);
  return true;
}

}  // namespace

CAddrConfig::CAddrConfig(IUnknown* outer, SystemAddressSource source)
    : FRAMEWORKSDK::CFrameUnknown("IPConfig", outer, nullptr), source_(std::move(source)) {
  // Calling an empty std::function throws, so the default goes in here and LoadSysIPList can call
  // source_ unchecked.
  if (!source_) source_ = ReadMachineAddresses;
}

CAddrConfig::~CAddrConfig() = default;

HRESULT CAddrConfig::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Both interfaces derive from IUnknown separately, so the cast picks which base's pointer the
  // caller gets.
  if (iid == IID_IIPConfig) return GetComponentInterface(static_cast<IIPConfig*>(this), out);
  if (iid == IID_IAddrConfig) return GetComponentInterface(static_cast<IAddrConfig*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CAddrConfig::IsAcceptedAddress(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  return inet_addr(text) != INADDR_NONE || std::strchr(text, '.') != nullptr;
}

HRESULT CAddrConfig::SetIPList(const char* pList, int nOperation) {
  if (pList == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&lock_);
  std::vector<std::string> pieces;
  try {
    const std::string text(pList);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string piece = text.substr(start, end - start);
      if (IsAcceptedAddress(piece.c_str())) pieces.push_back(std::move(piece));
      start = end + 1;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Tested before the switch, so a replace without a usable piece cannot empty the list.
  if (pieces.empty()) return E_INVALIDARG;

  auto find = [this](const std::string& address) {
    for (auto it = configured_.begin(); it != configured_.end(); ++it) {
      if (it->address == address) return it;
    }
    return configured_.end();
  };
  switch (nOperation) {
    case ADDRCONFIG_OP_ADD:
      for (std::string& piece : pieces) {
        // The search runs again after each append, so a piece repeated within pList is added once.
        // An entry already present keeps its port.
        if (find(piece) == configured_.end()) configured_.push_back({std::move(piece), 0});
      }
      return S_OK;
    case ADDRCONFIG_OP_REMOVE:
      for (const std::string& piece : pieces) {
        auto it = find(piece);
        if (it != configured_.end()) configured_.erase(it);
      }
      return S_OK;
    case ADDRCONFIG_OP_REPLACE:
      configured_.clear();
      // Unlike add, replace does not look for repeats; the same address given twice becomes two
      // entries.
      for (std::string& piece : pieces) configured_.push_back({std::move(piece), 0});
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT CAddrConfig::SetAddr(const char* pAddr, uint32_t nPort, int nOperation) {
  if (pAddr == nullptr) return E_POINTER;
  if (!IsAcceptedAddress(pAddr)) return E_INVALIDARG;
  WBASELIB::WAutoLock hold(&lock_);
  auto it = configured_.begin();
  while (it != configured_.end() && it->address != pAddr) ++it;
  switch (nOperation) {
    case ADDRCONFIG_OP_ADD:
      if (it != configured_.end()) {
        // Port 0 is stored like any other, and GetAddrList then shows the address without a port.
        it->port = nPort;
      } else {
        configured_.push_back({pAddr, nPort});
      }
      return S_OK;
    case ADDRCONFIG_OP_REMOVE:
      if (it != configured_.end()) configured_.erase(it);
      return S_OK;
    case ADDRCONFIG_OP_REPLACE:
      configured_.clear();
      configured_.push_back({pAddr, nPort});
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

bool CAddrConfig::LoadSysIPList() {
  WBASELIB::WAutoLock hold(&lock_);
  system_.clear();
  std::vector<std::string> found;
  // Cleared so that a source failing without setting errno logs 0, not a leftover from an earlier
  // call.
  errno = 0;
  if (!source_(&found)) {
    FW_LOG(Zorvex::LogLevelTrace, kAddrConfigLog, "CAddrConfig::InitIPList,getifaddrs failed,error = %d.\n", errno);
    return false;
  }
  FW_LOG(Zorvex::LogLevelTrace, kAddrConfigLog, "CAddrConfig::InitIPList,intrface count = %d.\n",
         static_cast<int>(found.size()));
  for (std::string& address : found) {
    FW_LOG(Zorvex::LogLevelTrace, kAddrConfigLog, "CAddrConfig::InitIPList,get ip : %s.\n", address.c_str());
    if (address == "127.0.0.1" || address == "255.255.255.255") continue;
    system_.push_back(std::move(address));
  }
  return true;
}

HRESULT CAddrConfig::GetIPList(char* pBuffer, uint32_t nSize) { return WriteList(pBuffer, nSize, false); }

HRESULT CAddrConfig::GetAddrList(char* pBuffer, uint32_t nSize) { return WriteList(pBuffer, nSize, true); }

HRESULT CAddrConfig::WriteList(char* buffer, uint32_t size, bool with_ports) {
  if (buffer == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&lock_);
  // The result is ignored on purpose of the format: after a failed read system_ is empty and the
  // configured entries are still written.
  LoadSysIPList();
  if (size == 0) return S_OK;
  buffer[0] = '\0';
  uint32_t used = 0;
  uint32_t remaining = size;
  // An entry of length L goes in when L + 1 < remaining: its ";" and the
  // terminating zero always fit, and no entry is ever cut.
  auto append = [&](const std::string& entry) {
    const size_t length = entry.size();
    if (length + 1 >= remaining) return;
    std::memcpy(buffer + used, entry.data(), length);
    buffer[used + length] = ';';
    used += static_cast<uint32_t>(length + 1);
    buffer[used] = '\0';
    remaining -= static_cast<uint32_t>(length + 1);
  };
  for (const std::string& address : system_) {
    if (remaining == 0) break;
    append(address);
  }
  for (const Entry& entry : configured_) {
    if (remaining == 0) break;
    if (with_ports && entry.port != 0) {
      append(entry.address + ":" + std::to_string(entry.port));
    } else {
      append(entry.address);
    }
  }
  return S_OK;
}
