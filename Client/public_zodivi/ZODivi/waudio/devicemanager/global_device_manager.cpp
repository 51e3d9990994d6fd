#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"

#include <cstring>
#include <mutex>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_log.h"

namespace av_device {
namespace {

std::mutex g_instance_lock;
CGlobalDeviceManager* g_instance = nullptr;
std::atomic<uint32_t> g_stream_ids{0};

std::mutex g_lister_lock;
CameraLayer& Layer() {
  static CameraLayer layer;
  return layer;
}

void CopyText(const std::wstring& from, wchar_t (&to)[256]) {
  const size_t n = std::min<size_t>(from.size(), 255);
  std::memcpy(to, from.c_str(), n * sizeof(wchar_t));
  to[n] = L'\0';
}

}  // namespace

uint32_t CGlobalDeviceManager::MallocStmID() { return g_stream_ids.fetch_add(1) + 1; }

void CGlobalDeviceManager::SetCameraLister(CameraLister lister) {
  std::lock_guard<std::mutex> hold(g_lister_lock);
  Layer().list = std::move(lister);
}

void SetCameraLayer(CameraLayer layer) {
  std::lock_guard<std::mutex> hold(g_lister_lock);
  Layer() = std::move(layer);
}

CGlobalDeviceManager* CGlobalDeviceManager::GetInstance() {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  return g_instance;
}

IUnknown* CGlobalDeviceManager::CreateInstance(IUnknown* outer, IComponentFactory* factory, int* result) {
  WAUDIO_LOG("INF:Call CGlobalDeviceManager::CreateInstance.\n");
  if (result == nullptr) return nullptr;
  std::unique_lock<std::mutex> hold(g_instance_lock);
  IUnknown* unknown = nullptr;
  if (g_instance != nullptr) {
    *result = 0;
    g_instance->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    return unknown;
  }
  HRESULT hr = E_FAIL;
  auto* manager = new CGlobalDeviceManager(outer, factory, &hr);
  *result = hr;
  if (hr < 0) {
    // The destructor takes the instance lock.
    hold.unlock();
    delete manager;
    return nullptr;
  }
  manager->Initialize();
  g_instance = manager;
  manager->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}

CGlobalDeviceManager::CGlobalDeviceManager(IUnknown* outer, IComponentFactory* factory, HRESULT* result)
    : CFrameUnknown("GlobalDeviceManager", outer, factory) {
  WAUDIO_LOG("INF:Construction CGlobalDeviceManager Component.\n");
  if (factory != nullptr) engine_ = CNormalSpeexEngine::QueryInstance();
  *result = engine_ != nullptr ? S_OK : E_FAIL;
}

CGlobalDeviceManager::~CGlobalDeviceManager() {
  WAUDIO_LOG("INF:Destruction CGlobalDeviceManager Component.\n");
  {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    if (g_instance == this) g_instance = nullptr;
  }
  if (engine_ != nullptr) CNormalSpeexEngine::ReleaseInstance();
}

HRESULT CGlobalDeviceManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  WAUDIO_LOG("INF:Call CGlobalDeviceManager::NonDelegatingQueryInterface.\n");
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAVDevManager) return GetComponentInterface(static_cast<IAVDevManager*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

void CGlobalDeviceManager::Initialize() {
  WAUDIO_LOG("INF:Call Interface CGlobalDeviceManager::Initialize\n");
  UpdateAudioDevice();
  UpdateVideoCaptureDevice();
}

void CGlobalDeviceManager::UpdateAudioDevice() {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::UpdateAudioCaptureDevice\n");
  engine_->UpdateAudioDevice();
}

HRESULT CGlobalDeviceManager::AddAudioPlugin(IAVPlugin* plugin, wchar_t* name) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::AddAudioPlugin[%p, %ls]\n", static_cast<void*>(plugin),
             name != nullptr ? name : L"");
  return engine_->AddAudioPlugin(plugin, name);
}

HRESULT CGlobalDeviceManager::RemoveAudioPlugin(IAVPlugin* plugin) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::RemoveAudioPlugin[%p]\n", static_cast<void*>(plugin));
  return engine_->RemoveAudioPlugin(plugin);
}

int CGlobalDeviceManager::GetAudioCapDevCount() {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::GetAudioCapDevCount\n");
  return engine_->GetCapDevCount();
}

HRESULT CGlobalDeviceManager::GetAudioCapDevInfo(int index, wchar_t* name, unsigned int length) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::GetAudioCapDevInfo nDevIndex[%d]\n", index);
  return engine_->GetCapDevInfo(index, name, static_cast<int>(std::min<unsigned int>(length, 0x7fffffff)));
}

int CGlobalDeviceManager::GetVideoCapDevCount() {
  WBASELIB::WAutoLock hold(&lock_);
  int count = 0;
  for (const CapDevItem& item : devices_) count += item.index >= 0 ? 1 : 0;
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::GetVideoCapDevCount[%d]\n", count);
  return count;
}

HRESULT CGlobalDeviceManager::GetVideoCapDevInfo(int index, wchar_t* name, unsigned int length) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::GetVideoCapDevInfo nDevIndex[%d, %p, %u].\n", index,
             static_cast<void*>(name), length);
  if (name == nullptr || length == 0) return E_INVALIDARG;
  WBASELIB::WAutoLock hold(&lock_);
  for (const CapDevItem& item : devices_) {
    if (item.index != index || item.index < 0) continue;
    // Buffers below 64 characters are left untouched.
    if (length >= 64) {
      const std::wstring text = item.name.empty() ? L"Default Video Capture" : item.name;
      const size_t n = std::min<size_t>(text.size(), length - 1);
      std::memcpy(name, text.c_str(), n * sizeof(wchar_t));
      name[n] = L'\0';
    }
    return S_OK;
  }
  WAUDIO_LOG("ERR:CGlobalDeviceManager::GetVideoCapDevInfo Fail!\n");
  return E_FAIL;
}

int CGlobalDeviceManager::GetVideoCapDevInfo(PluginCameraInfo* devices, unsigned int count) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::GetVideoCapDevInfo[%p %d].\n", static_cast<void*>(devices),
             static_cast<int>(count));
  if (devices == nullptr) return 0;
  WBASELIB::WAutoLock hold(&lock_);
  unsigned int n = 0;
  for (; n < count && n < devices_.size(); ++n) {
    const CapDevItem& item = devices_[n];
    devices[n].index = item.index;
    devices[n].plugin = static_cast<IAVPlugin*>(item.plugin);
    CopyText(item.identifier, devices[n].identifier);
    CopyText(item.name, devices[n].name);
    CopyText(item.description, devices[n].description);
  }
  if (n < devices_.size())
    WAUDIO_LOG("ERR:CGlobalDeviceManager::GetVideoCapDevInfo array len[%d] too small!\n", static_cast<int>(count));
  return static_cast<int>(n);
}

HRESULT CGlobalDeviceManager::AddVideoPlugin(IAVPlugin* plugin, wchar_t* name) {
  if (plugin == nullptr || name == nullptr) return E_POINTER;
  const int32_t kind = plugin->GetKind();
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::AddVideoPlugin[%p, %ls, %d]\n", static_cast<void*>(plugin), name,
             kind);
  WBASELIB::WAutoLock hold(&lock_);
  for (const CapDevItem& item : devices_)
    if (item.plugin == plugin) return S_OK;
  CapDevItem item;
  item.index = -1;
  item.kind = kind;
  item.plugin = plugin;
  item.name.assign(name, wcsnlen(name, 255));
  devices_.push_back(std::move(item));
  return S_OK;
}

HRESULT CGlobalDeviceManager::RemoveVideoPlugin(IAVPlugin* plugin) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::RemoveVideoPlugin[%p]\n", static_cast<void*>(plugin));
  if (plugin == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&lock_);
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (it->plugin == plugin) {
      devices_.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT CGlobalDeviceManager::NotifyCapDeviceChange() {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::NotifyCapDeviceChange.\n");
  std::function<void()> change;
  {
    std::lock_guard<std::mutex> hold(g_lister_lock);
    change = Layer().device_change;
  }
  if (change) change();
  UpdateVideoCaptureDevice();
  return S_OK;
}

HRESULT CGlobalDeviceManager::SetMaxNumVideoCapDevices(int) { return S_OK; }

void CGlobalDeviceManager::UpdateVideoCaptureDevice() {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::UpdateVideoCaptureDevice\n");
  std::vector<CapDevItem> cameras;
  {
    std::lock_guard<std::mutex> hold(g_lister_lock);
    if (Layer().list) cameras = Layer().list();
  }
  if (cameras.size() > static_cast<size_t>(kMaxCameras)) cameras.resize(kMaxCameras);
  WBASELIB::WAutoLock hold(&lock_);
  for (CapDevItem& camera : cameras) {
    camera.capture = nullptr;
    for (const CapDevItem& old : devices_)
      if (old.index == camera.index) camera.capture = old.capture;
    WAUDIO_LOG("INF:CGlobalDeviceManager::UpdateVideoCaptureDevice dev[%d] type[%d] name[%ls] identifier[%ls] des[%ls]\n",
               camera.index, camera.kind, camera.name.c_str(), camera.identifier.c_str(), camera.description.c_str());
  }
  // Plug-in entries are not listed by the camera layer and so are dropped.
  devices_ = std::move(cameras);
}

bool CGlobalDeviceManager::NeedRecreateVideoCapture(int old_index, int new_index) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::NeedRecreateVideoCapture nOldDevIndex[%d] nNewDevIndex[%d]\n",
             old_index, new_index);
  if (old_index == new_index) return false;
  WBASELIB::WAutoLock hold(&lock_);
  const CapDevItem* old_item = nullptr;
  const CapDevItem* new_item = nullptr;
  for (const CapDevItem& item : devices_) {
    if (item.index == old_index) old_item = &item;
    if (item.index == new_index) new_item = &item;
  }
  if (new_item == nullptr) return false;
  if (old_item == nullptr) return true;
  return old_item->kind != 0 || new_item->kind != 0;
}

int32_t CGlobalDeviceManager::CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink,
                                                 IVideoCapture** out) {
  if (param == nullptr || sink == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  decltype(CameraLayer::create) create;
  {
    std::lock_guard<std::mutex> hold(g_lister_lock);
    create = Layer().create;
  }
  if (!create) {
    WAUDIO_LOG("ERR:CGlobalDeviceManager::CreateVideoCapture stmid[%d] no camera layer!\n", stmid);
    return E_FAIL;
  }
  const int32_t hr = create(stmid, param, sink, out);
  if (hr < 0) *out = nullptr;
  return hr;
}

void CGlobalDeviceManager::DestroyVideoCapture(IVideoCapture* capture) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::DestroyVideoCapture pCapture[%p]\n", static_cast<void*>(capture));
  if (capture == nullptr) return;
  decltype(CameraLayer::destroy) destroy;
  {
    std::lock_guard<std::mutex> hold(g_lister_lock);
    destroy = Layer().destroy;
  }
  if (destroy) destroy(capture);
}

namespace devmgr {
bool Available() { return CGlobalDeviceManager::GetInstance() != nullptr; }
int VideoCapDevCount() {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  return m != nullptr ? m->GetVideoCapDevCount() : 0;
}
HRESULT VideoCapDevName(int index, wchar_t* name, unsigned int length) {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  return m != nullptr ? m->GetVideoCapDevInfo(index, name, length) : static_cast<HRESULT>(0x8000FFFFu);
}
std::vector<CapDevItem> VideoCapDevices() {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  std::vector<CapDevItem> out;
  if (m == nullptr) return out;
  std::vector<PluginCameraInfo> records(CGlobalDeviceManager::kMaxCameras);
  const int n = m->GetVideoCapDevInfo(records.data(), static_cast<unsigned int>(records.size()));
  for (int i = 0; i < n; ++i) {
    CapDevItem item;
    item.index = records[static_cast<size_t>(i)].index;
    item.plugin = records[static_cast<size_t>(i)].plugin;
    item.identifier = records[static_cast<size_t>(i)].identifier;
    item.name = records[static_cast<size_t>(i)].name;
    item.description = records[static_cast<size_t>(i)].description;
    out.push_back(std::move(item));
  }
  return out;
}
HRESULT NotifyCapDeviceChange() {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  return m != nullptr ? m->NotifyCapDeviceChange() : E_FAIL;
}
bool NeedRecreateVideoCapture(int old_index, int new_index) {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  return m != nullptr && m->NeedRecreateVideoCapture(old_index, new_index);
}
int32_t CreateVideoCapture(uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out) {
  CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance();
  if (out != nullptr) *out = nullptr;
  return m != nullptr ? m->CreateVideoCapture(stmid, param, sink, out) : E_FAIL;
}
void DestroyVideoCapture(IVideoCapture* capture) {
  if (CGlobalDeviceManager* m = CGlobalDeviceManager::GetInstance()) m->DestroyVideoCapture(capture);
}
}  // namespace devmgr

bool CGlobalDeviceManager::FindCapDevItem(IAVPlugin* plugin) {
  WAUDIO_LOG("Call Interface CGlobalDeviceManager::FindCapDevItem\n");
  WBASELIB::WAutoLock hold(&lock_);
  for (const CapDevItem& item : devices_)
    if (item.plugin == plugin) return true;
  return false;
}

}  // namespace av_device
