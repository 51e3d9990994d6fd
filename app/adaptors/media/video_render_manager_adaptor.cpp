#include "app/adaptors/media/video_render_manager_adaptor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/adaptors/media/adaptor_text.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

// One registered adaptor's delivery state. Guarded by the registry lock,
// except `target` and `callback`, which only the main thread touches.
struct VideoRenderManagerAdaptor::Slot {
  platform::MainRunLoop::Handle main;
  std::vector<RenderMessageObj> pending;  // one per (message, render)
  bool drain_posted = false;
  bool alive = true;
  uint64_t token = 0;  // the registry key, never reused
  // Main thread only.
  std::weak_ptr<void> target;
  RenderCallback callback;
};

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<uint64_t, std::shared_ptr<VideoRenderManagerAdaptor::Slot>> slots;
  uint64_t next_token = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // render threads may report at exit
  return *registry;
}

// Main thread: hands the waiting messages of one slot to its target.
void Drain(const std::shared_ptr<VideoRenderManagerAdaptor::Slot>& slot) {
  std::vector<RenderMessageObj> messages;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    slot->drain_posted = false;
    if (!slot->alive) return;
    messages.swap(slot->pending);
  }
  for (const RenderMessageObj& m : messages) {
    // A target gone, or an adaptor destroyed by an earlier callback, ends it.
    auto target = slot->target.lock();
    if (!target || !slot->callback) return;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> hold(r.lock);
      if (!slot->alive) return;
    }
    VideoRenderManagerAdaptor::RenderCallback call = slot->callback;
    call(m);
  }
}

int32_t ToLong(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(t);
}

}  // namespace

int VideoRenderManagerAdaptor::RenderMessageCallback(uint32_t msg, uint64_t wparam, int64_t lparam,
                                                     uint32_t reserved, uint64_t user) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.slots.find(user);
  if (it == r.slots.end()) return 1;  // destroyed or never registered: dropped
  Slot& slot = *it->second;
  RenderMessageObj m;
  m.nMsgID = msg;
  m.wParam = static_cast<uint32_t>(wparam);
  m.lParam = static_cast<uint32_t>(lparam);
  m.dwReserved = reserved;
  for (RenderMessageObj& waiting : slot.pending) {
    if (waiting.nMsgID == m.nMsgID && waiting.wParam == m.wParam && waiting.lParam == m.lParam) {
      waiting = m;  // the newest of the same event
      return 1;
    }
  }
  slot.pending.push_back(m);
  if (!slot.drain_posted) {
    std::shared_ptr<Slot> keep = it->second;
    slot.drain_posted = slot.main.Post([keep] { Drain(keep); });
    if (!slot.drain_posted) slot.pending.clear();  // no main loop: nobody to tell
  }
  return 1;
}

size_t VideoRenderManagerAdaptor::RegisteredCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.slots.size();
}

VideoRenderManagerAdaptor::VideoRenderManagerAdaptor() = default;

VideoRenderManagerAdaptor::VideoRenderManagerAdaptor(HeldComponent<IVideoRenderManager> manager, bool local,
                                                     uint64_t index, platform::MainRunLoop::Handle main)
    : manager_(std::move(manager)), bLocalVideo_(local), renderIndex_(index), slot_(std::make_shared<Slot>()) {
  slot_->main = std::move(main);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  slot_->token = r.next_token++;
  r.slots.emplace(slot_->token, slot_);
}

std::unique_ptr<VideoRenderManagerAdaptor> VideoRenderManagerAdaptor::initWithLookup(
    Lookup lookup, bool local, uint64_t index, platform::MainRunLoop::Handle main) {
  if (!lookup) return nullptr;
  IVideoRenderManager* manager = lookup();
  if (manager == nullptr) return nullptr;
  return std::unique_ptr<VideoRenderManagerAdaptor>(new VideoRenderManagerAdaptor(
      HeldComponent<IVideoRenderManager>(manager, std::move(lookup)), local, index, std::move(main)));
}

std::unique_ptr<VideoRenderManagerAdaptor> VideoRenderManagerAdaptor::initForLocalRenderManagerWithIndex(
    uint64_t index, platform::MainRunLoop::Handle main) {
  CConfDataContainer* data = CConfDataContainer::getInstance();
  const uint64_t used = data->CurrentRoomConfig().bEnableMultiVideo ? index : 0;
  const int position = used > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(used);
  return initWithLookup([data, position] { return position < 0 ? nullptr : data->GetLocalRenderManager(position); },
                        true, used, std::move(main));
}

std::unique_ptr<VideoRenderManagerAdaptor> VideoRenderManagerAdaptor::initForRemoteRenderManager(
    platform::MainRunLoop::Handle main) {
  CConfDataContainer* data = CConfDataContainer::getInstance();
  return initWithLookup([data] { return data->GetRemoteRenderManager(); }, false, 0, std::move(main));
}

VideoRenderManagerAdaptor::~VideoRenderManagerAdaptor() { destroy(); }

void VideoRenderManagerAdaptor::destroy() {
  if (slot_) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.slots.erase(slot_->token);
    slot_->alive = false;
    slot_->pending.clear();
  }
  manager_.Reset();
}

int64_t VideoRenderManagerAdaptor::addRender(void* view, uint32_t* renderId, std::weak_ptr<void> target,
                                             RenderCallback callback) {
  IVideoRenderManager* manager = Manager("addRender");
  if (manager == nullptr || !slot_) return 0;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!slot_->alive) return 0;
  }
  slot_->target = std::move(target);
  slot_->callback = std::move(callback);
  WBASE_NOTIFY notify;
  std::memset(&notify, 0, sizeof(notify));
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &VideoRenderManagerAdaptor::RenderMessageCallback;
  notify.nMsgId = kRenderMessageID;
  notify.nUserData = slot_->token;
  return static_cast<int64_t>(manager->AddRender(view, &notify, renderId));
}

int64_t VideoRenderManagerAdaptor::removeRender(uint32_t renderId) {
  IVideoRenderManager* m = Manager("removeRender");
  return m ? static_cast<int64_t>(m->RemoveRender(renderId)) : 0;
}
int64_t VideoRenderManagerAdaptor::setSyncTime(uint32_t renderId, IPlaySyncTimeOwner* syncTime) {
  IVideoRenderManager* m = Manager("setSyncTime");
  if (m == nullptr) return 0;
  return static_cast<int64_t>(m->SetSyncTime(renderId, syncTime ? syncTime->getPlaySyncTimePtr() : nullptr));
}
int64_t VideoRenderManagerAdaptor::write(uint32_t renderId, const uint8_t* data, uint32_t dataLen) {
  IVideoRenderManager* m = Manager("write");
  return m ? static_cast<int64_t>(m->Write(renderId, data, dataLen)) : 0;
}
int64_t VideoRenderManagerAdaptor::setRenderPos(uint32_t renderId, const RenderRectObj& rect) {
  IVideoRenderManager* m = Manager("setRenderPos");
  if (m == nullptr) return 0;
  tagRECT r{};
  r.left = ToLong(rect.x);
  r.top = ToLong(rect.y);
  r.right = ToLong(rect.x + rect.width);
  r.bottom = ToLong(rect.y + rect.height);
  return static_cast<int64_t>(m->SetRenderPos(renderId, &r));
}
int64_t VideoRenderManagerAdaptor::show(uint32_t renderId, bool showOrNot) {
  IVideoRenderManager* m = Manager("show");
  return m ? static_cast<int64_t>(m->Show(renderId, showOrNot ? 1 : 0)) : 0;
}
int64_t VideoRenderManagerAdaptor::showText(uint32_t renderId, const std::string& text) {
  IVideoRenderManager* m = Manager("showText");
  if (m == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  return static_cast<int64_t>(m->ShowText(renderId, wide));
}
int64_t VideoRenderManagerAdaptor::onDraw(uint32_t renderId) {
  IVideoRenderManager* m = Manager("onDraw");
  return m ? static_cast<int64_t>(m->OnDraw(renderId)) : 0;
}
int64_t VideoRenderManagerAdaptor::savePicture(uint32_t renderId, const std::string& filePath) {
  IVideoRenderManager* m = Manager("savePicture");
  if (m == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(filePath, wide);
  return static_cast<int64_t>(m->SavePicture(renderId, wide));
}
int64_t VideoRenderManagerAdaptor::getState(uint32_t renderId, VideoRender_StateObj* state) {
  IVideoRenderManager* m = Manager("getState");
  if (m == nullptr) return 0;
  VideoRender_State record{};
  const HRESULT hr = m->GetState(renderId, &record);
  if (state != nullptr) {
    state->nFrameRate = record.nFrameRate;
    state->nBitrate = record.nBitrate;
    state->nEncoderID = record.nEncoderID;
    state->dwWidth = record.dwWidth;
    state->dwHeight = record.dwHeight;
  }
  return static_cast<int64_t>(hr);
}
int64_t VideoRenderManagerAdaptor::showText2(uint32_t renderId, const std::string& text, uint64_t color, int32_t num,
                                             int32_t den, int32_t xPos, int32_t yPos) {
  IVideoRenderManager* m = Manager("showText2");
  if (m == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  return static_cast<int64_t>(m->ShowText2(renderId, wide, static_cast<uint32_t>(color), num, den, xPos, yPos));
}
int64_t VideoRenderManagerAdaptor::showText3(uint32_t renderId, int32_t textIndex, const std::string& text,
                                             uint64_t color, int32_t num, int32_t den, int32_t xPos, int32_t yPos) {
  IVideoRenderManager* m = Manager("showText3");
  if (m == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  return static_cast<int64_t>(
      m->ShowText3(renderId, textIndex, wide, static_cast<uint32_t>(color), num, den, xPos, yPos));
}
int64_t VideoRenderManagerAdaptor::setDisplayMode(uint32_t renderId, int32_t mode) {
  IVideoRenderManager* m = Manager("setDisplayMode");
  return m ? static_cast<int64_t>(m->SetDisplayMode(renderId, mode)) : 0;
}
int64_t VideoRenderManagerAdaptor::readLastFrame(uint32_t renderId, uint8_t* buffer, uint64_t* size) {
  IVideoRenderManager* m = Manager("readLastFrame");
  if (m == nullptr) return 0;
  uint32_t count = size ? static_cast<uint32_t>(*size) : 0;
  const HRESULT hr = m->ReadLastFrame(renderId, buffer, size ? &count : nullptr);
  if (size != nullptr) *size = count;
  return static_cast<int64_t>(hr);
}
int64_t VideoRenderManagerAdaptor::setRenderWnd(uint32_t renderId, void* wnd) {
  IVideoRenderManager* m = Manager("setRenderWnd");
  return m ? static_cast<int64_t>(m->SetRenderWnd(renderId, wnd)) : 0;
}
int64_t VideoRenderManagerAdaptor::pauseRender(uint32_t /*renderId*/, bool /*pause*/) { return 0; }
int64_t VideoRenderManagerAdaptor::setRawDataCallback(uint32_t /*renderId*/, std::weak_ptr<void> /*target*/,
                                                      RenderCallback /*callback*/) {
  return 0;
}

}  // namespace zvadaptors
