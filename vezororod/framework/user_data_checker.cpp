/*
 * Answers questions about the machine by passing each one to the registered provider or, with none
 * registered, by filling the record with fixed defaults. The provider pointer is the only state of
 * its own: the release store in SetUserDataChecker pairs with the acquire loads in the queries, so
 * a thread that sees a provider also sees its construction. No lock is held during a provider
 * call, so removing a provider does not wait for calls already inside it.
 */
#include "vezororod/framework/user_data_checker.h"

#include <cstring>

namespace {

constexpr char kUnknown[] = "N/A";

// Takes the array by reference so that its size is known at compile time; a plain pointer would
// not compile. Bytes after the terminator keep their old content.
template <size_t N>
void SetUnknown(char (&field)[N]) {
  // The text needs 4 bytes with its terminator, so a shorter field stops the build instead of
  // being overrun.
  static_assert(N >= sizeof kUnknown);
  std::memcpy(field, kUnknown, sizeof kUnknown);
}

}  // namespace

CUserDataCheckerAgent::CUserDataCheckerAgent(IUnknown* outer)
    : FRAMEWORKSDK::CFrameUnknown("UserDataChecker", outer, nullptr) {}

CUserDataCheckerAgent::~CUserDataCheckerAgent() = default;

HRESULT CUserDataCheckerAgent::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The cast selects the interface's part of the object, whose address differs from that of the
  // CFrameUnknown base.
  if (iid == IID_IUserDataCheckerAgent) return GetComponentInterface(static_cast<IUserDataCheckerAgent*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

void CUserDataCheckerAgent::SetUserDataChecker(IUserDataChecker* pChecker) {
  checker_.store(pChecker, std::memory_order_release);
}

// The answer can be out of date as soon as it returns. The queries make their own check, so
// callers need not ask here first.
BOOL CUserDataCheckerAgent::IsCheckerExist() {
  return checker_.load(std::memory_order_acquire) != nullptr ? TRUE : FALSE;
}

HRESULT CUserDataCheckerAgent::GetDeviceParam(DeviceParam* pParam) {
  // Loaded once into a local: testing and calling through two separate loads could meet a null in
  // between. The other queries do the same.
  IUserDataChecker* checker = checker_.load(std::memory_order_acquire);
  return checker ? checker->GetDeviceParam(pParam) : InternalGetDeviceParam(pParam);
}

HRESULT CUserDataCheckerAgent::GetCpuParam(CpuParam* pParam) {
  IUserDataChecker* checker = checker_.load(std::memory_order_acquire);
  return checker ? checker->GetCpuParam(pParam) : InternalGetCpuParam(pParam);
}

HRESULT CUserDataCheckerAgent::GetMemoryParam(MemoryParam* pParam) {
  IUserDataChecker* checker = checker_.load(std::memory_order_acquire);
  return checker ? checker->GetMemoryParam(pParam) : InternalGetMemoryParam(pParam);
}

HRESULT CUserDataCheckerAgent::GetDisplayCardParam(DisplayCardParam* pParam) {
  IUserDataChecker* checker = checker_.load(std::memory_order_acquire);
  return checker ? checker->GetDisplayCardParam(pParam) : InternalGetDisplayCardParam(pParam);
}

HRESULT CUserDataCheckerAgent::GetOSParam(OsParam* pParam) {
  IUserDataChecker* checker = checker_.load(std::memory_order_acquire);
  return checker ? checker->GetOSParam(pParam) : InternalGetOSParam(pParam);
}

HRESULT CUserDataCheckerAgent::InternalGetDeviceParam(DeviceParam* pParam) {
  if (pParam != nullptr) {
    SetUnknown(pParam->szManufacturer);
    SetUnknown(pParam->szModel);
  }
  // A null record also gives S_OK, so the result does not tell a caller whether anything was
  // filled in.
  return S_OK;
}

HRESULT CUserDataCheckerAgent::InternalGetCpuParam(CpuParam* pParam) {
  if (pParam != nullptr) {
    SetUnknown(pParam->szVendor);
    SetUnknown(pParam->szName);
  }
  return S_OK;
}

HRESULT CUserDataCheckerAgent::InternalGetMemoryParam(MemoryParam* pParam) {
  if (pParam != nullptr) {
    pParam->nTotalMB = 0;
    pParam->nAvailableMB = 0;
  }
  return S_OK;
}

HRESULT CUserDataCheckerAgent::InternalGetDisplayCardParam(DisplayCardParam* pParam) {
  if (pParam != nullptr) {
    SetUnknown(pParam->szVendor);
    SetUnknown(pParam->szResolution);
    SetUnknown(pParam->szName);
  }
  return S_OK;
}

HRESULT CUserDataCheckerAgent::InternalGetOSParam(OsParam* pParam) {
  if (pParam != nullptr) {
    SetUnknown(pParam->szName);
    SetUnknown(pParam->szVersion);
    SetUnknown(pParam->szDetail);
  }
  return S_OK;
}
