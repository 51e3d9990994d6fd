/*
 * Captures the local display into an in-process RFB server and sends that server's byte stream
 * over a session of its own or into a sink supplied by a media transport. Public calls mostly
 * store state and post messages; the loop in ThreadProcEx does the protocol work. Incoming bytes
 * pass through framing_.ProcessMsg, which calls back OnHostRep, OnHostBye, OnData or OnFeedBack.
 * Outgoing bytes go from the connection's socket through framing_ to OnProcessRFBData. StartHost
 * needs the session manager from Initialize, and either start first runs StopHost, which undoes
 * the previous one.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/vnc_host_mp.h"

#include <cstring>
#include <new>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_sound_source.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"
#include "platform/screen/screen_grabber.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/Exception.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace vnchost {
namespace {

constexpr uint32_t kRecvBufferSize = 2048;
constexpr uint32_t kOutBufferSize = 4 * 1024 * 1024;
constexpr uint32_t kSendBufferParam = 16384;
// First timeout of the host loop. ProcessPush may change it for the next round; while the login
// version is not 1 it stays at 30, so the desktop is polled about every 30 ms even when no message
// comes.
constexpr uint32_t kInitialWaitMs = 30;

// Left and right down to a multiple of 16, top and bottom to one of 8.
void RoundShareRect(int32_t* r) {
  // Clearing the low bits rounds down: left 100 becomes 96, right 1000 becomes 992, top 50 becomes
  // 48 and bottom 605 becomes 600. A negative edge moves away from zero, so -5 becomes -16 in the
  // horizontal case.
  r[0] &= ~15;
  r[2] &= ~15;
  r[1] &= ~7;
  r[3] &= ~7;
}

}  // namespace

FRAMEWORKSDK::INonDelegatingUnknown* CVncHostMP::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result) {
  if (result == nullptr) return nullptr;
  auto* host = new CVncHostMP(outer, factory, result);
  // The constructor cannot return a failure, so it reports one through result. Deleting the
  // half-built host is fine because the destructor tests each pointer before releasing it.
  if (*result < 0) {
    delete host;
    return nullptr;
  }
  return host;
}

CVncHostMP::CVncHostMP(IUnknown* outer, IComponentFactory* factory, int32_t* result)
    : CFrameUnknown("VncHostMP", outer, factory), logger_use_(factory), pacing_(rate_, params_) {
  *result = factory != nullptr ? S_OK : E_FAIL;
  // Without a factory sound_ and config_center_ stay null, which is why later code tests both
  // before use.
  if (factory == nullptr) return;
  if (factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_center_)) != S_OK)
    config_center_ = nullptr;
  sound_ = new VNCHostSoundSource(factory, config_center_);
  sound_->NonDelegatingAddRef();
}

CVncHostMP::~CVncHostMP() {
  // Must come first: it joins the host thread, which still uses the sound source, the session
  // manager and the configuration centre released below.
  StopHost();
  if (sound_ != nullptr) sound_->NonDelegatingRelease();
  if (sessions_ != nullptr) sessions_->Release();
  if (allocator_ != nullptr) allocator_->Release();
  if (config_center_ != nullptr) config_center_->Release();
}

HRESULT CVncHostMP::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IVncHostMP) return GetComponentInterface(static_cast<IVncHostMP*>(this), out);
  if (iid == IID_IVideoEncSource) return GetComponentInterface(static_cast<IVideoEncSource*>(this), out);
  // The pointer keeps nothing alive, so the caller needs a counted reference to the host for as
  // long as it uses the getter.
  if (iid == IID_IImageGetter) {
    // A plain interface without counting: handed out as it is.
    *out = static_cast<IImageGetter*>(this);
    return S_OK;
  }
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CVncHostMP::Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify, IMultiAVMP* transport,
                               IAudioDevice* audio) {
  VNCMP_LOG("host Initialize session[%p] notify[%p] avnet[%p], audiodevice[%p]\n", static_cast<void*>(sessions),
            static_cast<void*>(notify), static_cast<void*>(transport), static_cast<void*>(audio));
  // A null session manager keeps the one from an earlier call. The new reference is obtained
  // before the old one is released, so a failed query leaves the host as it was and passing the
  // same object again is harmless.
  if (sessions != nullptr) {
    ISessionManager2* held = nullptr;
    const HRESULT hr = sessions->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&held));
    if (hr < 0 || held == nullptr) return hr < 0 ? hr : E_FAIL;
    if (sessions_ != nullptr) sessions_->Release();
    sessions_ = held;
  }
  // Fetched once and kept over repeated calls; a failed query puts the pointer back to null.
  if (allocator_ == nullptr && GetFactory() != nullptr &&
      GetFactory()->QueryInterface(IID_IMemoryAllocator, reinterpret_cast<void**>(&allocator_)) != S_OK) {
    allocator_ = nullptr;
  }
  if (config_center_ == nullptr) {
    VNCMP_LOG("ERR:CVncHostMP::Initialize QueryInterface ConfigCenter Component failed.\n");
    return E_FAIL;
  }
  if (notify != nullptr) notify_ = *notify;
  // Both are kept as plain pointers with no reference taken, so the caller must keep them alive
  // while the host can share sound.
  transport_ = transport;
  audio_ = audio;
  return S_OK;
}

// Stores the owner's record and marks it pending; the host thread picks it up in
// TakePendingConfig. The rectangle is rounded before it is stored, so GetConfig returns the
// rounded edges. Two calls before the thread looks leave only the later record to be taken.
void CVncHostMP::InternalSetConfig(const VNCHostConfig& config) {
  VNCHostConfig copy = config;
  RoundShareRect(copy.rcShare);
  {
    WBASELIB::WAutoLock hold(&config_lock_);
    config_ = copy;
    config_pending_ = true;
  }
  VNCMP_LOG(
      "InternalSetConfig mode[%d] pos[%d %d %d %d] processid[%d] wnd[%p] bSupportsDesktopResize[%d] useMirror[%d]"
      "sound[%d] nQualityBias[%d] fn[%p]\n",
      copy.nShareMode, copy.rcShare[0], copy.rcShare[1], copy.rcShare[2], copy.rcShare[3],
      static_cast<int>(copy.dwSharedProcessID), copy.hSharedWnd, copy.bSupportsDesktopResize, copy.bUseMirrorDriver,
      copy.bShareSound, copy.nQualityBias, copy.pCallback);
}

// Runs on the host thread and copies the record under the lock, so the rest of the loop can read
// thread_config_ without locking. A second check message for the same record finds nothing pending
// and returns false.
bool CVncHostMP::TakePendingConfig() {
  const uint8_t sound_before = thread_config_.bShareSound;
  {
    WBASELIB::WAutoLock hold(&config_lock_);
    if (!config_pending_) return false;
    config_pending_ = false;
    thread_config_ = config_;
  }
  params_.SetMode(thread_config_.nQualityBias == 1 ? 1 : 0);
  if (server_) server_->setComparison(false);
  // Sound is started or stopped only when the flag changes. Before login StartSoundShare does
  // nothing; OnHostRep calls it again once the login is accepted, so the flag is not lost.
  if (thread_config_.bShareSound != sound_before) {
    if (thread_config_.bShareSound) {
      StartSoundShare();
    } else {
      StopSoundShare();
    }
  }
  return true;
}

HRESULT CVncHostMP::StartHost(const _GUID* server, uint32_t local_user, uint32_t check_code, uint16_t app_id,
                              const char* addr_link, const VNCHostConfig* config) {
  if (config == nullptr || addr_link == nullptr || server == nullptr || sessions_ == nullptr) return E_POINTER;
  VNCMP_LOG("StartHost LocalUserID[%d] appid[%d] server[%s]\n", static_cast<int>(local_user), app_id, addr_link);
  // Joins the thread of a previous run first, since the resets and the new server below touch
  // objects that thread uses.
  StopHost();
  rate_.Reset();
  params_.Reset();
  InternalSetConfig(*config);
  guid_ = *server;
  local_user_ = local_user;
  check_code_ = check_code;
  app_id_ = app_id;
  version_ = 0;
  logged_in_ = false;
  server_ = std::make_unique<rfb::VNCServerST>("Mac Server", &desktop_);
  if (!framing_.Init(allocator_, this, this, kRecvBufferSize, false)) return E_FAIL;
  // Set before the thread starts, because its loop ends as soon as it reads false.
  running_ = true;
  StartThread();

  WBASE_NOTIFY notify{};
  GetThreadMsgNotify(notify, kMsgSessionEvent);
  const uint16_t id = sessions_->CreateSession(addr_link, 0, app_id, &notify);
  if (id == 0) return E_FAIL;
  session_id_ = id;
  uint32_t size = kSendBufferParam;
  sessions_->SetSessionParam(id, 4096, &size, sizeof size);
  sessions_->SetSessionParam(id, 4097, &size, sizeof size);
  // An event signalled before session_id_ was stored found id 0 and was left in the session's
  // queue. This post wakes the thread to fetch it without waiting for the timeout.
  PostThreadMessage(this, kMsgSessionEvent, 0, id);
  // Makes the thread take the configuration stored above and set the desktop's rectangles.
  PostThreadMessage(this, kMsgCheckDisplay, 0, 0);
  return S_OK;
}

HRESULT CVncHostMP::StartHostZosp(const VNCHostConfig* config) {
  VNCMP_LOG("%s# ENTER !\n", "StartHostZosp");
  if (config == nullptr) return E_POINTER;
  StopHost();
  rate_.Reset();
  params_.Reset();
  {
    // Forgets the sink of an earlier run, so the transport has to call AddDataSink after this
    // start. Until then OnProcessRFBData returns E_FAIL.
    WBASELIB::WAutoLock hold(&sink_lock_);
    data_sink_ = nullptr;
    sink_value_ = 0;
  }
  ClearInbox();
  InternalSetConfig(*config);
  version_ = 0;
  logged_in_ = false;
  server_ = std::make_unique<rfb::VNCServerST>("Mac Server", &desktop_);
  if (!framing_.Init(allocator_, this, this, kRecvBufferSize, false)) return E_FAIL;
  // Set only after StopHost, which clears it. From here framed output goes to the sink, and
  // OnCommonData accepts events once running_ is true as well.
  zosp_ = true;
  running_ = true;
  StartThread();
  PostThreadMessage(this, kMsgCheckDisplay, 0, 0);
  return S_OK;
}

HRESULT CVncHostMP::AddDataSink(IVideoDataSink* sink, uint64_t user_value) {
  {
    WBASELIB::WAutoLock hold(&sink_lock_);
    data_sink_ = sink;
    sink_value_ = user_value;
  }
  VNCMP_LOG("%s# finish !\n", "AddDataSink");
  return S_OK;
}

HRESULT CVncHostMP::RemoveDataSink(IVideoDataSink* sink) {
  // Taken under the lock that OnProcessRFBData holds while it hands data
  // out: once this returns the transport may destroy its sink.
  WBASELIB::WAutoLock hold(&sink_lock_);
  // Null removes whatever sink is set, while a sink that has been replaced is ignored: after
  // adding A and then B, removing A leaves B in place.
  if (sink == nullptr || sink == data_sink_) {
    data_sink_ = nullptr;
    sink_value_ = 0;
  }
  return 1;
}

HRESULT CVncHostMP::OnCommonData(const uint8_t* data, uint32_t length, int type) {
  if (!zosp_ || !running_) return S_OK;
  switch (type) {
    case kCommonDataLoggedIn:
    case kCommonDataStopped:
    case kCommonDataCanSend:
      PostThreadMessage(this, kMsgSessionEvent, static_cast<uint64_t>(type), 0);
      return S_OK;
    case kCommonDataReceived: {
      if (data == nullptr || length == 0) return S_OK;
      {
        WBASELIB::WAutoLock hold(&inbox_lock_);
        std::vector<uint8_t> buffer;
        // Takes a buffer that ProcessTransportEvent has finished with, so its capacity is reused.
        // The bytes are copied, and the caller's memory is not needed after the return.
        if (!spare_.empty()) {
          buffer = std::move(spare_.back());
          spare_.pop_back();
        }
        buffer.assign(data, data + length);
        inbox_.push_back(std::move(buffer));
      }
      // Posted after the buffer is queued, one message for one buffer, because
      // ProcessTransportEvent takes a single buffer for each message.
      PostThreadMessage(this, kMsgSessionEvent, static_cast<uint64_t>(type), 0);
      return S_OK;
    }
    default:
      VNCMP_LOG("cannot identify this SESSION_EVENT\n");
      return S_OK;
  }
}

void CVncHostMP::ClearInbox() {
  WBASELIB::WAutoLock hold(&inbox_lock_);
  inbox_.clear();
}

void CVncHostMP::ProcessTransportEvent(int type) {
  CheckDisplayRect();
  switch (type) {
    case kCommonDataLoggedIn:
      // This mode has no login reply to parse, so one is made up: result 0 means accepted, and
      // version 1 makes the loop use ProcessPush rather than wait for the viewers' requests.
      OnHostRep(guid_, 0, 0, 1);
      break;
    case kCommonDataStopped:
      OnHostBye(guid_, local_user_);
      break;
    case kCommonDataReceived: {
      std::vector<uint8_t> buffer;
      {
        WBASELIB::WAutoLock hold(&inbox_lock_);
        if (inbox_.empty()) {
          VNCMP_LOG("ERROR: Threre is no message in msgBuffer.\n");
          return;
        }
        // Moved out under the lock but parsed after it is released, so the transport's thread can
        // queue more data while ProcessMsg runs.
        buffer = std::move(inbox_.front());
        inbox_.pop_front();
      }
      framing_.ProcessMsg(buffer.data(), static_cast<uint32_t>(buffer.size()));
      // Locked again for the spare list. When it already holds 100 buffers this one is simply
      // freed.
      WBASELIB::WAutoLock hold(&inbox_lock_);
      // A few buffers are enough to carry a burst without allocating.
      if (spare_.size() < 100) spare_.push_back(std::move(buffer));
      break;
    }
    case kCommonDataCanSend:
      framing_.SendData();
      break;
    default:
      break;
  }
}

void CVncHostMP::SetDisplayName(const std::string& name) {
  // The name is kept twice: the desktop's copy serves the host thread, the other serves GetImage
  // on the caller's thread under image_lock_.
  desktop_.SetDisplayName(name);
  WBASELIB::WAutoLock hold(&image_lock_);
  image_display_ = name;
}

// The result points into image_, which the host keeps. The next call overwrites or replaces it and
// StopHost frees it, so the caller must finish with the picture or copy it before then. Null means
// the display could not be opened or grabbed, or memory ran out.
uint8_t* CVncHostMP::GetImage() {
  WBASELIB::WAutoLock hold(&image_lock_);
  // A connection of its own: the desktop's belongs to the host thread.
  platform::ScreenGrabber grabber;
  if (!grabber.Open(image_display_.empty() ? nullptr : image_display_.c_str())) return nullptr;
  const int width = grabber.ScreenWidth(), height = grabber.ScreenHeight();
  if (width <= 0 || height <= 0) return nullptr;
  // Four bytes for a pixel: 1920 by 1080 needs 8294400 bytes. Casting before the multiplication
  // keeps the product from overflowing an int.
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  // Grown whenever the display has become larger than the buffer.
  if (image_.size() < bytes) {
    std::vector<uint8_t> bigger;
    try {
      bigger.resize(bytes);
    } catch (const std::bad_alloc&) {
      VNCMP_LOG("Malloc %d for image fail!.\n", static_cast<int>(bytes));
      return nullptr;
    }
    // Swapped in only after the allocation succeeded, so a failure leaves the former buffer
    // usable.
    image_.swap(bigger);
  }
  if (!grabber.Grab(0, 0, width, height, image_.data())) return nullptr;
  return image_.data();
}

HRESULT CVncHostMP::SetConfig(const VNCHostConfig* config) {
  if (config == nullptr) return E_POINTER;
  InternalSetConfig(*config);
  // While stopped the record is only stored, and the next StartHost or StartHostZosp replaces it
  // with the one it is given.
  if (running_) PostThreadMessage(this, kMsgCheckDisplay, 0, 0);
  return S_OK;
}

HRESULT CVncHostMP::GetConfig(VNCHostConfig* config) {
  if (config == nullptr) return E_POINTER;
  // Returns the owner's record, which may be newer than the copy the host thread is working with.
  WBASELIB::WAutoLock hold(&config_lock_);
  *config = config_;
  return S_OK;
}

HRESULT CVncHostMP::SetAudioVolume(int32_t volume) {
  if (!sound_started_ || sound_ == nullptr) {
    VNCMP_LOG("ERR::CVncHostMP::SetAudioVolume, Audio share is not started.\n");
    return E_FAIL;
  }
  sound_->SetAudioVolume(volume);
  return S_OK;
}

HRESULT CVncHostMP::GetAudioVolume(int32_t* volume) {
  if (volume == nullptr || !sound_started_ || sound_ == nullptr) return E_FAIL;
  *volume = sound_->GetAudioVolume();
  return S_OK;
}

void CVncHostMP::StartSoundShare() {
  // Called both after a login and after a change of configuration. Since every condition is tested
  // here, the order of the two does not matter, and a share already started is not started twice.
  if (!logged_in_ || audio_ == nullptr || transport_ == nullptr || sound_ == nullptr || sound_started_) return;
  if (!thread_config_.bShareSound) return;
  if (sound_->Start(transport_, audio_, thread_config_.nShareMode) == 0) {
    sound_started_ = true;
  } else {
    VNCMP_LOG("set add source fail!\n");
    StopSoundShare();
  }
}

void CVncHostMP::StopSoundShare() {
  if (sound_ != nullptr) sound_->Stop();
  sound_started_ = false;
}

HRESULT CVncHostMP::WriteRawH264(const uint8_t* data, uint32_t length) {
  {
    WBASELIB::WAutoLock hold(&config_lock_);
    // Checks the owner's record, not the thread's copy, so frames are accepted as soon as
    // SetConfig has stored mode 4. They go into frames_, the pool handed to the connection in
    // OnHostRep.
    if (config_.nShareMode != 4) return E_FAIL;
  }
  if (data == nullptr || length == 0) return E_POINTER;
  frames_.writeOneFrameData(data, length);
  return S_OK;
}

HRESULT CVncHostMP::WriteRawPcm(const uint8_t* data, uint32_t length) {
  {
    WBASELIB::WAutoLock hold(&config_lock_);
    if (config_.nShareMode != 4) return E_FAIL;
  }
  if (!sound_started_ || sound_ == nullptr) return E_FAIL;
  sound_->WriteRawData(data, length);
  return S_OK;
}

void CVncHostMP::Notify(uint32_t code) {
  // StopHost clears running_ before it joins the thread, so a deliberate stop is not reported to
  // the owner.
  if (!running_) return;
  if (notify_.nNotifyMode != WBASE_NOTIFYMODE_CALLBACK) {
    VNCMP_LOG("CVncHostMP::Notify:unknown mode[%d]\n", static_cast<int>(notify_.nNotifyMode));
    return;
  }
  if (notify_.pCallback != nullptr) notify_.pCallback(notify_.nMsgId, 0, code, 0, notify_.nUserData);
}

void CVncHostMP::CloseSession() {
  // The exchange hands the id to one caller only, so a session is closed once even if the host
  // thread and StopHost both get here.
  const uint16_t id = session_id_.exchange(0);
  if (id != 0 && sessions_ != nullptr) sessions_->CloseSession(id);
}

void CVncHostMP::DropConnection() {
  // The server's client list owns the connection, so removing the socket from the server is what
  // ends it; there is no delete here. The socket object goes last because the connection was given
  // a plain pointer to it.
  if (connection_ != nullptr && server_) server_->removeSocket(socket_.get());
  connection_ = nullptr;
  socket_.reset();
}

HRESULT CVncHostMP::StopHost() {
  // The server is tested too because a start that failed in framing_.Init leaves one behind with
  // no thread and no session; that case takes the full path below. Swapping with an empty vector
  // gives the memory back, which clear would not.
  if (!running_ && !IsStarted() && session_id_ == 0 && !server_) {
    WBASELIB::WAutoLock hold(&image_lock_);
    std::vector<uint8_t>().swap(image_);
    return S_OK;
  }
  VNCMP_LOG("StopHost\n");
  StopSoundShare();
  running_ = false;
  // The host thread owns the framing and the connection: it is joined
  // before anything of theirs is touched here.
  StopThread();
  pacing_.OnStop();
  const uint16_t id = session_id_;
  // Written before CloseSession and framing_.Release, as the message leaves through
  // OnProcessRFBData and needs a live session id. In the sink mode the id is 0 and nothing is
  // written.
  if (id != 0 && logged_in_) {
    framing_.WriteHostBye(guid_, local_user_);
    framing_.WriteHostBye(guid_, local_user_);
  }
  logged_in_ = false;
  CloseSession();
  framing_.Release();
  DropConnection();
  server_.reset();
  // Drops messages the joined thread never read, so they do not reach the next run.
  ClearMsgQueue();
  zosp_ = false;
  ClearInbox();
  {
    WBASELIB::WAutoLock hold(&image_lock_);
    std::vector<uint8_t>().swap(image_);
  }
  return S_OK;
}

// Last step of the outgoing path: the framing calls it with finished bytes, and the mode alone
// decides between sink and session. E_FAIL means there is currently nowhere to send.
HRESULT CVncHostMP::OnProcessRFBData(const uint8_t* data, uint32_t length) {
  if (zosp_) {
    WBASELIB::WAutoLock hold(&sink_lock_);
    if (data_sink_ == nullptr) return E_FAIL;
    return static_cast<HRESULT>(data_sink_->OnVideoData(0, data, length, 0));
  }
  const uint16_t id = session_id_;
  if (id == 0 || sessions_ == nullptr) return E_FAIL;
  return sessions_->Send(id, data, length);
}

void CVncHostMP::ProcessSessionEvents() {
  const uint16_t id = session_id_;
  if (id == 0 || sessions_ == nullptr) return;
  while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
    CheckDisplayRect();
    // Copied because the event is freed before its type is tested again below.
    const uint32_t type = event->nEventType;
    switch (type) {
      case SESSION_EVENT_CREATED:
        // The login starts here; the answer comes back later as a data event, from which the
        // framing calls OnHostRep.
        framing_.WriteHostReq(guid_, local_user_, check_code_);
        VNCMP_LOG("VNC Host session created,m_wSessionID=%d\n", id);
        break;
      case SESSION_EVENT_DATA:
        framing_.ProcessMsg(event->pData, event->nDataLen);
        break;
      case SESSION_EVENT_SEND_RESUMED:
        framing_.SendData();
        break;
      default:
        break;
    }
    sessions_->FreeEvent(id, event);
    if (type == SESSION_EVENT_CREATE_FAILED) {
      CloseSession();
      VNCMP_LOG("VNC Host Session Create Failed.\n");
      Notify(VNCHOST_NOTIFY_LOGIN_FAILED);
      return;
    }
    if (type == SESSION_EVENT_CLOSED) {
      CloseSession();
      logged_in_ = false;
      VNCMP_LOG("VNC Host Session closed,m_wSessionID=%d\n", id);
      Notify(VNCHOST_NOTIFY_CLOSED);
      return;
    }
    if (session_id_ != id) return;  // closed while handling the event
  }
}

uint32_t CVncHostMP::OnHostRep(const _GUID&, uint32_t, uint16_t result, uint8_t version) {
  VNCMP_LOG("VNC Host Login Rep result:%d, version:%d.\n", result, version);
  if (result != 0) {
    CloseSession();
    logged_in_ = false;
    Notify(VNCHOST_NOTIFY_LOGIN_FAILED);
    return 1;
  }
  logged_in_ = true;
  version_ = version;
  Notify(VNCHOST_NOTIFY_LOGGED_IN);
  // A repeated acceptance keeps the existing connection. The socket is made first because the
  // connection takes a pointer to it.
  if (connection_ == nullptr && server_) {
    socket_ = std::make_unique<CVNCHostSocket>(&framing_, kOutBufferSize);
    connection_ = new CVNCHostConnection(server_.get(), socket_.get(), &frames_);
    connection_->init();
    connection_->SetConfig(&thread_config_);
  }
  // Must follow the assignment of logged_in_, which StartSoundShare tests.
  StartSoundShare();
  if (config_center_ != nullptr) {
    // Each encoder setting is changed only if its key can be read; otherwise the present value
    // stays. These are static members of the encoder class, so they are not limited to this host.
    BOOL value = FALSE;
    if (config_center_->LocalGetBool("zodivi.encode.svc.temporal", &value))
      rfb::VideoEncoder::enableSVC.setParam(value != FALSE);
    if (config_center_->GetBool("zodivi.vnc.netimage.upright", &value))
      rfb::VideoEncoder::isNetImageUpright.setParam(value != FALSE);
  }
  return 1;
}

uint32_t CVncHostMP::OnHostBye(const _GUID&, uint32_t) {
  // A share ends once: the media transport tells its stop again when its
  // sender is stopped a second time (the source taken away, then its
  // session going), and that is no second close for the owner to hear.
  const bool open = logged_in_ || session_id_ != 0;
  CloseSession();
  logged_in_ = false;
  if (open) Notify(VNCHOST_NOTIFY_CLOSED);
  VNCMP_LOG("Vnc Host Send Bye.\n");
  // The loop keeps running without a connection and skips updates. In the sink mode a later login
  // event builds a new one through OnHostRep.
  DropConnection();
  framing_.DataUninit();
  return 1;
}

uint32_t CVncHostMP::OnData(const uint8_t* data, uint32_t length) {
  if (connection_ != nullptr) connection_->ProcessInput(data, length);
  return 1;
}

uint32_t CVncHostMP::OnFeedBack(uint16_t total, uint16_t weak, uint16_t delay, uint16_t command) {
  // The posted message has no case of its own in the loop. Its whole effect is to end the wait
  // early, so that ProcessPush runs at once.
  if (pacing_.OnFeedBack(total, weak, delay, command, framing_.GetBufferSize()))
    PostThreadMessage(this, kMsgWakeForPush, 0, 0);
  return 1;
}

void CVncHostMP::CheckDisplayRect() {
  int w = 0, h = 0;
  // If the size cannot be read, the rectangles set earlier stay in force.
  if (!desktop_.DisplaySize(&w, &h)) return;
  ScaleDisplaySize(w, h);
  rfb::Rect share(0, 0, w, h);
  // Modes 3 and 4 share the configured area cut to the display, other modes the whole of it. With
  // a size of 1920 by 1080 after scaling, an area from 96,48 to 2000,600 ends at 1920,600.
  if (thread_config_.nShareMode == 3 || thread_config_.nShareMode == 4) {
    const int32_t* r = thread_config_.rcShare;
    share = rfb::Rect(r[0], r[1], r[2], r[3]).intersect(rfb::Rect(0, 0, w, h));
  }
  // This runs on every event and push, so an unchanged layout returns before the connection or
  // desktop is touched.
  if (share.equals(desktop_.shareRect()) && desktop_.frameRect().equals(rfb::Rect(0, 0, w, h))) return;
  if (connection_ != nullptr) connection_->SetConfig(&thread_config_);
  desktop_.setFrameRect(rfb::Rect(0, 0, w, h));
  desktop_.setShareRect(share);
}

void CVncHostMP::ProcessPush(uint32_t& wait) {
  // The pacing sees the unsent backlog and may alter wait, which becomes the timeout of the loop's
  // next round.
  const PushResult push = pacing_.ProcessPush(framing_.GetBufferSize(), wait);
  if (push.adjust) {
    rfb::VideoEncoder::qualityLevel.setParam(push.quality);
    rfb::VideoEncoder::frameRate.setParam(push.frame_rate);
  }
  if (push.skipped) return;
  CheckDisplayRect();
  if (!push.request || connection_ == nullptr) return;
  int w = 0, h = 0;
  desktop_.getFbSize(&w, &h);
  // Empty only before the first request, which then covers the whole framebuffer. After each
  // request the current size is stored as the area for the next one.
  if (update_rect_.is_empty()) update_rect_ = rfb::Rect(0, 0, w, h);
  connection_->framebufferUpdateRequest(update_rect_, push.incremental);
  update_rect_ = rfb::Rect(0, 0, w, h);
}

int CVncHostMP::ThreadProcEx() {
  pacing_.OnThreadStart();
  VNCMP_LOG("Entering message loop.\n");
  uint32_t wait = kInitialWaitMs;
  try {
    while (running_) {
      WBASE_MSG msg{};
      const int got = WaitForThreadMsg(wait, &msg);
      if (got == WBASELIB::WTHREAD_WAIT_STOP) break;
      // Leaves the loop with running_ still true, so the owner is told below that the host ended.
      if (connection_ != nullptr && connection_->state() == rfb::SConnection::RFBSTATE_CLOSING) {
        VNCMP_LOG("CVncHostMP::ThreadProcEx, state break.\n");
        break;
      }
      if (got == WBASELIB::WTHREAD_WAIT_MSG) {
        switch (msg.message) {
          case kMsgSessionEvent:
            // With a session of its own the message serves only as a wake-up, since
            // ProcessSessionEvents runs on every round anyway.
            if (zosp_) ProcessTransportEvent(static_cast<int>(msg.wParam));
            break;
          case kMsgCheckDisplay:
            // A new configuration reaches the connection even when the
            // shared area stays (a change of mode on the same screen, of
            // the viewers' input or clipboard rights).
            if (TakePendingConfig() && connection_ != nullptr) connection_->SetConfig(&thread_config_);
            CheckDisplayRect();
            break;
          case kMsgPushRequested:
            // Only records the wish; ProcessPush later in the round acts on it.
            pacing_.SetPushRequested();
            break;
          default:
            break;
        }
      }
      // Events are taken on every round: a notify that came before the
      // session id was known is not lost.
      ProcessSessionEvents();
      desktop_.PollChanges();
      if (logged_in_ && connection_ != nullptr) {
        if (version_ == 1) {
          ProcessPush(wait);
        } else {
          // Only the viewer's own requests: answered when something changed.
          server_->tryUpdate();
        }
      }
    }
  } catch (rdr::Exception& e) {
    VNCMP_LOG("%s.\n", e.str());
  }
  VNCMP_LOG("Server exited cleanly.\n");
  // Still true when the loop ended by itself, through a closing connection or an exception. The
  // server and connection stay as they are until StopHost cleans them up.
  if (running_) Notify(VNCHOST_NOTIFY_ENDED);
  return 0;
}

}  // namespace vnchost
