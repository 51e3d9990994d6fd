// The single-threaded server core: the clients of one shared desktop, the
// change tracking of its pixel buffer (compared in 16 x 16 blocks against
// the previous frame), a blacklist of peers that fail to authenticate,
// idle time-outs, sharing rules and the input rules (only the client
// holding a button moves the pointer; releases of keys never pressed are
// dropped). Everything runs on the owner's thread; time comes from a clock
// the owner may replace.
#pragma once

#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "rfb/Blacklist.h"
#include "rfb/Configuration.h"
#include "rfb/InputHandler.h"
#include "rfb/KeyRemapper.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SConnection.h"
#include "rfb/SSecurityFactoryStandard.h"
#include "rfb/TransImageGetter.h"
#include "rfb/UpdateTracker.h"
#include "rfb/network/Socket.h"

namespace rfb {

class VNCServerST;

// The desktop the server shows. start must give the server a pixel buffer.
class SDesktop : public InputHandler {
 public:
  virtual void start(VNCServerST* server) {}
  virtual void stop() {}
  // A client is waiting for an update.
  virtual void framebufferUpdateRequest() {}
};

// Access rights of a client.
enum {
  AccessView = 0x1,
  AccessKeyEvents = 0x2,
  AccessPtrEvents = 0x4,
  AccessCutText = 0x8,
  AccessNoQuery = 0x400,
  AccessDefault = 0x3ff
};

class VNCSConnectionST : public SConnection {
 public:
  VNCSConnectionST(VNCServerST* server, network::Socket* s, bool reverse);
  ~VNCSConnectionST() override;

  // Sends the version; false (and closed) on failure.
  bool init();
  void processMessages();
  void close(const char* reason);
  // Milliseconds until the idle time-out, 0 when none applies.
  int checkIdleTimeout();
  void writeFramebufferUpdateOrClose();
  void pixelBufferChange();
  void bellOrClose();
  void serverCutTextOrClose(const char* str, int len);

  network::Socket* getSock() { return sock; }
  const char* closeReason() const { return closeReason_.c_str(); }
  bool isAuthenticated() const {
    return state() == RFBSTATE_INITIALISATION || state() == RFBSTATE_NORMAL;
  }
  const Region& requestedRegion() const { return requested; }
  const SimpleUpdateTracker& pendingUpdates() const { return updates; }

  void setClientRights(int rights) override { accessRights = rights; }
  void authSuccess() override;
  void queryConnection(const char* userName) override;
  void clientInit(bool shared) override;
  void setPixelFormat(const PixelFormat& pf) override;
  void framebufferUpdateRequest(const Rect& r, bool incremental) override;
  void keyEvent(rdr::U32 key, bool down) override;
  void pointerEvent(const Point& pos, int buttonMask) override;
  void clientCutText(const char* str, int len) override;
  void add_changed(const Region& r) { updates.add_changed(r); }
  void add_copied(const Region& r, const Point& d) { updates.add_copied(r, d); }

 protected:
  // Writes what is pending inside the requested region; a server that
  // produces its pixels differently (coded frames) overrides it.
  virtual void writeFramebufferUpdate();
  PixelBuffer* serverPixelBuffer() const;
  void checkServerUpdate();

  VNCServerST* server;
  SimpleUpdateTracker updates;
  TransImageGetter image_getter;
  Region requested;

 private:
  void setSocketTimeouts();

  network::Socket* sock;
  std::string peerEndpoint;
  std::set<rdr::U32> pressedKeys;
  time_t lastEventTime;
  Point pointerEventPos;
  int accessRights = AccessDefault;
  std::string closeReason_;
  bool closed = false;
};

class VNCServerST : public UpdateTracker {
 public:
  VNCServerST(const char* name, SDesktop* desktop, SSecurityFactory* factory = nullptr);
  ~VNCServerST() override;

  // Replaces the clock (seconds) used for time-outs and the blacklist.
  void setClock(std::function<time_t()> clock);
  time_t now() const { return clock_(); }

  void addSocket(network::Socket* sock, bool outgoing = false);
  void removeSocket(network::Socket* sock);
  void processSocketEvent(network::Socket* sock);
  // Soonest idle time-out in milliseconds, 0 when none.
  int checkTimeouts();
  // Every client that can writes an update.
  void tryUpdate();

  void add_changed(const Region& region) override;
  void add_copied(const Region& dest, const Point& delta) override;
  void setPixelBuffer(PixelBuffer* pb);
  void bell();
  void serverCutText(const char* str, int len);
  void closeClients(const char* reason, network::Socket* except = nullptr);
  bool clientsReadyForUpdate();
  int authClientCount();
  // Turns comparison against the previous frame on (when "CompareFB" is).
  void setComparison(bool enabled) { comparisonDisabled = !enabled; }

  // Whether sockets that are still connected; those refused wait here.
  const std::list<network::Socket*>& closingSockets() const { return closingSockets_; }
  VNCSConnectionST* connectionOf(network::Socket* sock);

  static IntParameter idleTimeout;
  static IntParameter clientWaitTimeMillis;
  static BoolParameter compareFB;
  static BoolParameter alwaysShared;
  static BoolParameter neverShared;
  static BoolParameter disconnectClients;
  static BoolParameter acceptKeyEvents;
  static BoolParameter acceptPointerEvents;
  static BoolParameter acceptCutText;
  static BoolParameter sendCutText;
  static BoolParameter queryConnect;

 private:
  friend class VNCSConnectionST;

  void startDesktop();
  // Brings the comparer's changes to every client.
  void checkUpdate();

  PixelBuffer* pb = nullptr;
  std::function<time_t()> clock_;
  Blacklist blacklist;
  std::list<VNCSConnectionST*> clients;
  VNCSConnectionST* pointerClient = nullptr;
  std::list<network::Socket*> closingSockets_;
  SDesktop* desktop;
  bool desktopStarted = false;
  std::string name;
  std::unique_ptr<ComparingUpdateTracker> comparer;
  SSecurityFactoryStandard defaultSecurityFactory;
  SSecurityFactory* securityFactory;
  KeyRemapper keyRemapper;
  bool comparisonDisabled = true;
};

}  // namespace rfb
