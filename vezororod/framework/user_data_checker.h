// The user-data checker agent: where a component asks for facts about the
// machine (device, processor, memory, display card, operating system).
//
// The agent gathers nothing itself. While a provider (IUserDataChecker) is
// registered every question goes to it and its answer comes back unchanged;
// while none is, the agent fills the caller's record with "N/A" for every
// text and 0 for every number and returns 0. CSystemDataChecker (in
// system_data_checker.h) is the provider that reads this machine.
//
// Ownership: the framework object holds the agent, aggregated. The provider
// is borrowed: whoever registers one removes it (SetUserDataChecker(nullptr))
// before destroying it. Threads: any thread; the provider pointer is
// exchanged atomically, but a provider should be registered before other
// threads start asking.
#pragma once

#include <atomic>
#include <cstdint>

#include "vezororod/framework/frame_unknown.h"

// {e7827dda-17a4-4004-9f8a-58179685d1cb}
inline constexpr _GUID IID_IUserDataCheckerAgent = {
    0xe7827dda, 0x17a4, 0x4004, {0x9f, 0x8a, 0x58, 0x17, 0x96, 0x85, 0xd1, 0xcb}};

// The records callers supply. Texts are narrow and zero-terminated; "N/A"
// means unknown, as does a number of 0.
struct DeviceParam {
  char szManufacturer[16];  // "LENOVO"
  char szModel[64];         // product name
};
struct CpuParam {
  char szVendor[16];  // "GenuineIntel", "AuthenticAMD"
  char szName[64];    // model name
};
struct MemoryParam {
  uint32_t nTotalMB;      // physical memory, MiB
  uint32_t nAvailableMB;  // available now, MiB
};
struct DisplayCardParam {
  char szVendor[16];
  char szResolution[32];  // "1920x1080"
  char szName[64];
};
struct OsParam {
  char szName[16];     // "debian" (os-release ID), else the kernel's name
  char szVersion[16];  // "12" (os-release VERSION_ID)
  char szDetail[128];  // "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 x86_64"
};

// A provider of machine facts. Each operation fills the record it is given
// and returns a result code.
class IUserDataChecker {
 public:
  virtual HRESULT GetDeviceParam(DeviceParam* pParam) = 0;
  virtual HRESULT GetCpuParam(CpuParam* pParam) = 0;
  virtual HRESULT GetMemoryParam(MemoryParam* pParam) = 0;
  virtual HRESULT GetDisplayCardParam(DisplayCardParam* pParam) = 0;
  virtual HRESULT GetOSParam(OsParam* pParam) = 0;
  virtual ~IUserDataChecker() = default;
};

class IUserDataCheckerAgent : public IUnknown {
 public:
  // Replaces the provider; null removes it. Not counted: see above.
  virtual void SetUserDataChecker(IUserDataChecker* pChecker) = 0;
  // 1 while a provider is registered, else 0.
  virtual BOOL IsCheckerExist() = 0;
  // The provider's answer, or the defaults (0, also for a null record,
  // which is left alone).
  virtual HRESULT GetDeviceParam(DeviceParam* pParam) = 0;
  virtual HRESULT GetCpuParam(CpuParam* pParam) = 0;
  virtual HRESULT GetMemoryParam(MemoryParam* pParam) = 0;
  virtual HRESULT GetDisplayCardParam(DisplayCardParam* pParam) = 0;
  virtual HRESULT GetOSParam(OsParam* pParam) = 0;
};

class CUserDataCheckerAgent : public FRAMEWORKSDK::CFrameUnknown, public IUserDataCheckerAgent {
 public:
  // Aggregated under `outer` when given.
  explicit CUserDataCheckerAgent(IUnknown* outer);
  ~CUserDataCheckerAgent() override;

  DECLARE_FRAME_IUNKNOWN
  // Answers IID_IUserDataCheckerAgent; other ids go to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT GetDeviceParam(DeviceParam* pParam) override;
  HRESULT GetCpuParam(CpuParam* pParam) override;
  HRESULT GetMemoryParam(MemoryParam* pParam) override;
  HRESULT GetDisplayCardParam(DisplayCardParam* pParam) override;
  HRESULT GetOSParam(OsParam* pParam) override;
  void SetUserDataChecker(IUserDataChecker* pChecker) override;
  BOOL IsCheckerExist() override;

  // The defaults; each fills a non-null record and returns 0.
  static HRESULT InternalGetDeviceParam(DeviceParam* pParam);
  static HRESULT InternalGetCpuParam(CpuParam* pParam);
  static HRESULT InternalGetMemoryParam(MemoryParam* pParam);
  static HRESULT InternalGetDisplayCardParam(DisplayCardParam* pParam);
  static HRESULT InternalGetOSParam(OsParam* pParam);

 private:
  std::atomic<IUserDataChecker*> checker_{nullptr};
};
