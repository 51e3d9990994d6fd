// The framework's address configuration ("IPConfig"): which addresses this
// machine can be reached on.
//
// A read returns the local IPv4 addresses of the network interfaces, read
// afresh from the system on every request (loopback 127.0.0.1 and
// 255.255.255.255 left out), followed by a configured list of extra
// addresses, each optionally with a port, that callers add, remove or
// replace. Both lists come back as one text of entries each ended by ";",
// for example "192.168.1.20;10.0.0.5;10.1.2.3;203.0.113.9:8080;". An entry
// that does not fit the caller's buffer is left out whole.
//
// Ownership: the framework object holds one, aggregated. Threads: any thread
// may call any operation; one recursive lock serialises them all, the
// interface enumeration inside a read included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

// {bd2adab4-34e7-4ebb-b4ea-5ad2cf4129aa}
inline constexpr _GUID IID_IIPConfig = {0xbd2adab4, 0x34e7, 0x4ebb, {0xb4, 0xea, 0x5a, 0xd2, 0xcf, 0x41, 0x29, 0xaa}};
// {09399b94-a7e9-4659-aa64-40bb81cda637}
inline constexpr _GUID IID_IAddrConfig = {0x09399b94, 0xa7e9, 0x4659, {0xaa, 0x64, 0x40, 0xbb, 0x81, 0xcd, 0xa6, 0x37}};

// Operations of SetIPList and SetAddr.
constexpr int ADDRCONFIG_OP_ADD = 1;
constexpr int ADDRCONFIG_OP_REMOVE = 2;
constexpr int ADDRCONFIG_OP_REPLACE = 3;

class IIPConfig : public IUnknown {
 public:
  // `pList`: addresses separated by ";". Add appends those not yet
  // configured (port 0), remove drops the first entry of each, replace makes
  // them the whole list. Pieces that are not addresses are skipped.
  // 0x80004003 for null, 0x80070057 when no piece is an address or the
  // operation is unknown (list unchanged), else 0.
  virtual HRESULT SetIPList(const char* pList, int nOperation) = 0;
  // Writes the system addresses, then the configured ones without ports.
  // 0x80004003 for a null buffer, else 0; a size of 0 writes nothing.
  virtual HRESULT GetIPList(char* pBuffer, uint32_t nSize) = 0;
};

class IAddrConfig : public IUnknown {
 public:
  virtual HRESULT SetIPList(const char* pList, int nOperation) = 0;
  virtual HRESULT GetIPList(char* pBuffer, uint32_t nSize) = 0;
  // Add sets the port of the first entry with this address or appends
  // (address, port); remove drops the first such entry (none is not an
  // error); replace makes it the only entry. 0x80004003 for null,
  // 0x80070057 for an empty or unaccepted address or unknown operation.
  virtual HRESULT SetAddr(const char* pAddr, uint32_t nPort, int nOperation) = 0;
  // As GetIPList, with "address:port" for configured entries whose port is
  // not 0.
  virtual HRESULT GetAddrList(char* pBuffer, uint32_t nSize) = 0;
};

class CAddrConfig : public IIPConfig, public IAddrConfig, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // Fills `out` with the system's IPv4 addresses in the order they are to
  // be listed; false when the interfaces cannot be read (errno tells why).
  using SystemAddressSource = std::function<bool(std::vector<std::string>* out)>;

  // Aggregated under `outer` when given. An empty `source` reads the
  // machine's interfaces (WBASELIB::GetPhysicalIPList); tests pass their own.
  explicit CAddrConfig(IUnknown* outer, SystemAddressSource source = {});
  ~CAddrConfig() override;

  DECLARE_FRAME_IUNKNOWN
  // Answers IID_IIPConfig and IID_IAddrConfig; other ids go to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT SetIPList(const char* pList, int nOperation) override;
  HRESULT GetIPList(char* pBuffer, uint32_t nSize) override;
  HRESULT SetAddr(const char* pAddr, uint32_t nPort, int nOperation) override;
  HRESULT GetAddrList(char* pBuffer, uint32_t nSize) override;

  // Whether `text` is taken as an address: inet_addr converts it, or it
  // holds a dot (a host name with a domain).
  static bool IsAcceptedAddress(const char* text);

 private:
  struct Entry {
    std::string address;
    uint32_t port;
  };

  // Rebuilds the system list; false (list empty) when it cannot be read.
  bool LoadSysIPList();
  // Shared by both reads.
  HRESULT WriteList(char* buffer, uint32_t size, bool with_ports);

  SystemAddressSource source_;
  std::vector<Entry> configured_;
  std::vector<std::string> system_;
  WBASELIB::WLock lock_;  // guards both lists
};
