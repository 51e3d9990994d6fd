/*
 * Wraps a render manager for callers on the main thread and brings its render events back to them
 * there. A factory finds the manager through a lookup, and the constructor enters a new token in a
 * process-wide registry. addRender gives that token to the manager as user data;
 * RenderMessageCallback uses it to find the entry, queues the message and posts a Drain, which
 * calls the stored callback. The registry lock guards the map and the waiting lists and is not
 * held while a callback runs. destroy erases the entry, after which neither end finds anything
 * under that token.
 */
#include "app/adaptors/media/video_render_manager_adaptor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/adaptors/media/adaptor_text.h"
#include "baselib/wlock.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

// One registered adaptor as the main thread sees it: where its messages
// go. Only the main thread touches it; the registry decides whether it
// still gets anything.
struct VideoRenderManagerAdaptor::Slot {
  uint64_t token = 0;  // the registry key, never reused
  // addRender replaces this together with callback; once it has expired, Drain drops the rest of
  // its batch.
  std::weak_ptr<void> target;
  RenderCallback callback;
};

namespace {

// One registered adaptor's messages waiting for the main thread.
struct Waiting {
  platform::MainRunLoop::Handle main;
  std::shared_ptr<VideoRenderManagerAdaptor::Slot> slot;  // for the main thread's drain
  std::vector<RenderMessageObj> pending;  // one per (message, first value, render)
  // True from a successful Post until Drain takes the messages, so at most one Drain per adaptor
  // is waiting in the main queue.
  bool drain_posted = false;
};

// The live adaptors, by token. An adaptor is live exactly while its entry
// is here.
struct RenderRegistry {
  WBASELIB::WPlainLock lock;
  std::unordered_map<uint64_t, Waiting> live GUARDED_BY(lock);
  // Starts at 1, so token 0 names no adaptor.
  uint64_t next_token GUARDED_BY(lock) = 1;
};

// The static is created once even if two threads make the first call together, and it is never
// deleted, so no destructor can run under a late caller.
RenderRegistry& TheRenderRegistry() {
  static RenderRegistry* registry = new RenderRegistry;  // render threads may report at exit
  return *registry;
}

// Main thread: hands one adaptor's waiting messages to its target, as
// long as the adaptor stays live (a callback may destroy it).
void Drain(const std::shared_ptr<VideoRenderManagerAdaptor::Slot>& slot) {
  RenderRegistry& r = TheRenderRegistry();
  std::vector<RenderMessageObj> messages;
  {
    WBASELIB::WAutoLock hold(&r.lock);
    auto it = r.live.find(slot->token);
    if (it == r.live.end()) return;
    // Cleared in the same locked step that takes the messages. A message arriving during the loop
    // below then posts a new Drain; if the flag stayed set until the end, that message would sit
    // in pending with nothing to fetch it.
    it->second.drain_posted = false;
    messages.swap(it->second.pending);
  }
  for (const RenderMessageObj& m : messages) {
    {
      // The lock covers only the lookup and is released before the call, because the callback may
      // call destroy or addRender, which take it themselves.
      WBASELIB::WAutoLock hold(&r.lock);
      if (r.live.find(slot->token) == r.live.end()) return;
    }
    // The strong reference keeps the target alive until its callback has returned.
    auto target = slot->target.lock();
    if (!target || !slot->callback) return;
    // A copy is called because the callback may itself call addRender, which would replace
    // slot->callback while it is running.
    VideoRenderManagerAdaptor::RenderCallback call = slot->callback;
    call(m);
  }
}

// Cuts toward zero and clamps to the int32_t range: -3.7 gives -3 and 1e10 gives 2147483647. NaN
// is tested first because it fails both range comparisons and would reach the cast, whose result
// is undefined for it.
int32_t ToLong(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(t);
}

}  // namespace

// Only queues; the adaptor's callback is never run from here. The token in `user` is looked up
// instead of a pointer being followed, so a late event needs no live object. The answer is 1 on
// each path, dropped messages included.
int VideoRenderManagerAdaptor::RenderMessageCallback(uint32_t msg, uint64_t wparam, int64_t lparam,
                                                     uint32_t reserved, uint64_t user) {
  RenderRegistry& r = TheRenderRegistry();
  WBASELIB::WAutoLock hold(&r.lock);
  auto it = r.live.find(user);
  if (it == r.live.end()) return 1;  // destroyed or never registered: dropped
  Waiting& waiting = it->second;
  RenderMessageObj m;
  m.nMsgID = msg;
  m.wParam = static_cast<uint32_t>(wparam);
  // Goes through 32 bits before landing in the 64-bit field, so an lparam of -1 is stored as
  // 4294967295 and not sign-extended.
  m.lParam = static_cast<uint32_t>(lparam);
  m.dwReserved = reserved;
  for (RenderMessageObj& older : waiting.pending) {
    // dwReserved is not part of the match, so the newer value simply replaces the older one. The
    // message keeps its place in the queue: A with reserved 1, then B, then A with reserved 2 is
    // delivered as A with 2, then B.
    if (older.nMsgID == m.nMsgID && older.wParam == m.wParam && older.lParam == m.lParam) {
      older = m;  // the newest of the same event
      return 1;
    }
  }
  waiting.pending.push_back(m);
  if (!waiting.drain_posted) {
    // The task owns a reference to the Slot, so the Slot outlives the adaptor if destroy runs
    // before Drain does.
    std::shared_ptr<Slot> keep = waiting.slot;
    // Posted with the registry lock held. Drain takes that same lock, so the task has to run later
    // from the main loop and not inside Post.
    waiting.drain_posted = waiting.main.Post([keep] { Drain(keep); });
    // The flag stays false here, so the next message tries to post again; clearing keeps
    // undeliverable messages from piling up.
    if (!waiting.drain_posted) waiting.pending.clear();  // no main loop: nobody to tell
  }
  return 1;
}

size_t VideoRenderManagerAdaptor::RegisteredCount() {
  RenderRegistry& r = TheRenderRegistry();
  WBASELIB::WAutoLock hold(&r.lock);
  return r.live.size();
}

VideoRenderManagerAdaptor::VideoRenderManagerAdaptor() = default;

// Registers before any render can be added, so the token is already known when the first event
// arrives. The registry and the adaptor share one Slot: the adaptor fills it in, and Drain reads
// it.
VideoRenderManagerAdaptor::VideoRenderManagerAdaptor(HeldComponent<IVideoRenderManager> manager, bool local,
                                                     uint64_t index, platform::MainRunLoop::Handle main)
    : manager_(std::move(manager)), bLocalVideo_(local), renderIndex_(index), slot_(std::make_shared<Slot>()) {
  RenderRegistry& r = TheRenderRegistry();
  WBASELIB::WAutoLock hold(&r.lock);
  slot_->token = r.next_token++;
  Waiting& waiting = r.live[slot_->token];
  waiting.main = std::move(main);
  waiting.slot = slot_;
}

std::unique_ptr<VideoRenderManagerAdaptor> VideoRenderManagerAdaptor::initWithLookup(
    Lookup lookup, bool local, uint64_t index, platform::MainRunLoop::Handle main) {
  if (!lookup) return nullptr;
  // Called once here to fail early, and before the std::move below hands the same lookup on to the
  // held component.
  IVideoRenderManager* manager = lookup();
  if (manager == nullptr) return nullptr;
  return std::unique_ptr<VideoRenderManagerAdaptor>(new VideoRenderManagerAdaptor(
      HeldComponent<IVideoRenderManager>(manager, std::move(lookup)), local, index, std::move(main)));
}

std::unique_ptr<VideoRenderManagerAdaptor> VideoRenderManagerAdaptor::initForLocalRenderManagerWithIndex(
    uint64_t index, platform::MainRunLoop::Handle main) {
  CConfDataContainer* data = CConfDataContainer::getInstance();
  // Without bEnableMultiVideo the index is ignored: asking for 2 gives camera 0, and renderIndex()
  // then answers 0 as well.
  const uint64_t used = data->CurrentRoomConfig().bEnableMultiVideo ? index : 0;
  // An index that does not fit an int becomes -1, for which the lookup answers null, so the
  // factory returns null instead of asking for a wrapped position.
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

// May run twice, as the destructor calls it again: erasing an absent token does nothing. slot_ is
// kept, which is why addRender asks the registry and not just slot_ whether the adaptor is still
// live.
void VideoRenderManagerAdaptor::destroy() {
  if (slot_) {
    RenderRegistry& r = TheRenderRegistry();
    WBASELIB::WAutoLock hold(&r.lock);
    r.live.erase(slot_->token);
  }
  // Done after the lock is released, since a render thread in RenderMessageCallback needs that
  // lock and a release waiting for such a thread could not finish.
  manager_.Reset();
}

int64_t VideoRenderManagerAdaptor::addRender(void* view, uint32_t* renderId, std::weak_ptr<void> target,
                                             RenderCallback callback) {
  IVideoRenderManager* manager = Manager("addRender");
  if (manager == nullptr || !slot_) return 0;
  {
    RenderRegistry& r = TheRenderRegistry();
    WBASELIB::WAutoLock hold(&r.lock);
    if (r.live.find(slot_->token) == r.live.end()) return 0;  // destroyed
  }
  // Target and callback are set before AddRender so that an event raised during that call already
  // finds them. There is one pair per adaptor, not per render: a second addRender redirects the
  // events of earlier renders too.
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
  // A null owner is passed on as a null pointer, not refused.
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
  // The right and bottom edges are cut after the addition. With x 10.6 and width 20.6 the edges
  // are 10 and 31, so the result is 21 wide, not 20.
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
  // The text is converted into a fixed buffer of kComponentNameChars wide characters on the stack;
  // the other text calls and savePicture do the same.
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
  // Zeroed first, so fields the manager leaves untouched are copied out as 0. A null state still
  // makes the call and returns its code.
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
  // Only the low 32 bits of color are used: 0x1FF00FF00 arrives as 0xFF00FF00.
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
  // Cutting to 32 bits can only lower the stated capacity, never raise it: 0x100000010 becomes 16.
  // Without a size the manager gets a null pointer, and with one the count is written back
  // whatever code the manager returned.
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
