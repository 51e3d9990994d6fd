// The media transport component's second face, for callers that speak the
// stream-server protocol themselves: text ids, an explicit connect to the
// control server with a listener that sees the control session's events
// and every command first, and the owner's own login (SendProtocol, then
// NotifyCpConnectResult). Reached by QueryInterface on the component with
// IID_IZopAVMP.
//
// IC2CTransferNotify is how a direct client-to-client transport tells the
// component that a stream now travels (or no longer travels) directly, and
// hands it the data units it received that way.
//
// Threads: the owner calls IZopAVMP on one thread. The listener is called on
// the control session's executor thread, never under a lock of the
// component, and must stay alive until Logout returned (or the component is
// released); a Login2 also lets it go. From inside its calls it may call the
// component's operations (connect again, stop a receiver, log out) or
// release the component; after a release the component does nothing more
// for the call in progress (a command offered counts as kept). Releasing
// the last media transport that way leaves the module's executor threads
// running until the next one is initialised; release it from the owner's
// thread where that matters.
// IC2CTransferNotify may be called from any thread.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/imultiavmp.h"

class TiXmlElement;

// {64E0E5FB-05CB-470A-AEA2-5AFE1F6DE6D6}
inline constexpr _GUID IID_IZopAVMP = {
    0x64e0e5fb, 0x05cb, 0x470a, {0xae, 0xa2, 0x5a, 0xfe, 0x1f, 0x6d, 0xe6, 0xd6}};

// OnConnectEvent's events.
constexpr int ZOPAVMP_CONNECT_CREATED = 1;
constexpr int ZOPAVMP_CONNECT_FAILED = 2;
constexpr int ZOPAVMP_CONNECT_LOST = 3;
// OnReceiverEvent's event: the receiver's stream is being requested again.
constexpr int ZOPAVMP_RECEIVER_RECONNECT = 3;

class IZopAVMPListener {
 public:
  virtual void OnConnectEvent(int event) = 0;
  // Every control command received; true: handled here, the component does
  // nothing more with it.
  virtual bool OnCommand(TiXmlElement* command) = 0;
  virtual void OnReceiverEvent(const char* src_user_id, uint8_t media_type, const char* media_id, int event) = 0;

 protected:
  virtual ~IZopAVMPListener() = default;
};

class IZopAVMP : public IUnknown {
 public:
  virtual HRESULT ConnectCp(const char* addr_link, const char* key_prefix, const char* room_key, const char* user_id,
                            IZopAVMPListener* listener) = 0;
  virtual HRESULT DisconnectCp() = 0;
  // Sends caller-built bytes as one message on the control session.
  virtual HRESULT SendProtocol(const uint8_t* data, int length) = 0;
  virtual HRESULT AddSource(uint8_t media_type, const char* media_id, IUnknown* source) = 0;
  virtual HRESULT AddSource2(uint8_t media_type, const char* media_id, IUnknown* source, CHANNELTYPE channel) = 0;
  virtual HRESULT RemoveSource(uint8_t media_type, const char* media_id) = 0;
  virtual HRESULT EnableSend(uint8_t media_type, const char* media_id, int8_t enable) = 0;
  virtual HRESULT StartRecvMedia(const char* user_id, uint8_t media_type, const char* media_id,
                                 uint32_t render_id) = 0;
  virtual HRESULT StartRecvMedia2(const char* user_id, uint8_t media_type, const char* media_id, uint32_t render_id,
                                  CHANNELTYPE channel) = 0;
  virtual HRESULT StopRecvMedia(const char* user_id, uint8_t media_type, const char* media_id) = 0;
  virtual HRESULT PauseRecvMedia(const char* user_id, uint8_t media_type, const char* media_id, int8_t pause) = 0;
  // The owner's login on the control session succeeded (nonzero) or not.
  virtual HRESULT NotifyCpConnectResult(int8_t ok) = 0;
  virtual HRESULT EnableWinSizeAdaptive(uint8_t media_type, const char* media_id, int8_t enable) = 0;
};

class IC2CTransferNotify {
 public:
  // The stream (user, media type, media id) is received directly from its
  // publisher (on) or no longer.
  virtual HRESULT OnRecvFromC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) = 0;
  // The stream is also sent directly between the clients (on) or no longer.
  virtual HRESULT OnSendToC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) = 0;
  // A data unit of the stream that arrived directly.
  virtual HRESULT OnResData(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                            uint16_t length) = 0;

 protected:
  virtual ~IC2CTransferNotify() = default;
};
