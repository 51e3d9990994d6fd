#include "rfb/VNCServerST.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "rfb/Exception.h"
#include "rfb/LogWriter.h"
#include "rfb/SMsgWriter.h"
#include "rfb/encodings.h"
#include "rfb/util.h"

namespace rfb {

static LogWriter slog("VNCServerST");
static LogWriter vlog("VNCSConnST");
static LogWriter connectionsLog("Connections");

IntParameter VNCServerST::idleTimeout(
    "IdleTimeout",
    "The number of seconds after which an idle VNC connection will be dropped (zero means no timeout)",
    3600, 0, INT_MAX);
IntParameter VNCServerST::clientWaitTimeMillis(
    "ClientWaitTimeMillis", "The number of milliseconds to wait for a client which is no longer responding",
    20000, 0, INT_MAX);
BoolParameter VNCServerST::compareFB("CompareFB",
                                     "Perform pixel comparison on framebuffer to reduce unnecessary updates",
                                     true);
BoolParameter VNCServerST::alwaysShared(
    "AlwaysShared", "Always treat incoming connections as shared, regardless of the client-specified setting",
    false);
BoolParameter VNCServerST::neverShared(
    "NeverShared", "Never treat incoming connections as shared, regardless of the client-specified setting",
    false);
BoolParameter VNCServerST::disconnectClients(
    "DisconnectClients",
    "Disconnect existing clients if an incoming connection is non-shared. If combined with NeverShared "
    "then new connections will be refused while there is a client active",
    true);
BoolParameter VNCServerST::acceptKeyEvents("AcceptKeyEvents", "Accept key press and release events from clients.",
                                           true);
BoolParameter VNCServerST::acceptPointerEvents("AcceptPointerEvents",
                                               "Accept pointer press and release events from clients.", true);
BoolParameter VNCServerST::acceptCutText("AcceptCutText", "Accept clipboard updates from clients.", true);
BoolParameter VNCServerST::sendCutText("SendCutText", "Send clipboard changes to clients.", true);
BoolParameter VNCServerST::queryConnect("QueryConnect",
                                        "Prompt the local user to accept or reject incoming connections.", false);

namespace {
const rdr::U32 XK_ISO_Left_Tab = 0xfe20;
const rdr::U32 XK_Tab = 0xff09;
const rdr::U32 XK_Shift_L = 0xffe1;
const rdr::U32 XK_Shift_R = 0xffe2;
}  // namespace

// ---- the server ----

VNCServerST::VNCServerST(const char* name_, SDesktop* desktop_, SSecurityFactory* factory)
    : clock_([] { return time(nullptr); }),
      blacklist([this] { return clock_(); }),
      desktop(desktop_),
      name(name_ ? name_ : ""),
      securityFactory(factory ? factory : &defaultSecurityFactory),
      keyRemapper("") {
  slog.logDebug("creating single-threaded server %s", name.c_str());
}

VNCServerST::~VNCServerST() {
  slog.logDebug("shutting down server %s", name.c_str());
  closeClients("Server shutdown");
  while (!clients.empty()) delete clients.front();
  if (desktopStarted) {
    desktopStarted = false;
    desktop->stop();
  }
}

void VNCServerST::setClock(std::function<time_t()> clock) { clock_ = std::move(clock); }

void VNCServerST::addSocket(network::Socket* sock, bool outgoing) {
  CharArray address(sock->getPeerAddress());
  if (blacklist.isBlackmarked(address.buf)) {
    connectionsLog.logError("blacklisted: %s", address.buf);
    try {
      SConnection::writeConnFailedFromScratch("Too many security failures", &sock->outStream());
    } catch (rdr::Exception&) {
    }
    sock->shutdown();
    closingSockets_.push_back(sock);
    return;
  }
  VNCSConnectionST* client = new VNCSConnectionST(this, sock, outgoing);
  client->init();
}

void VNCServerST::removeSocket(network::Socket* sock) {
  for (VNCSConnectionST* c : clients) {
    if (c->getSock() == sock) {
      delete c;
      if (authClientCount() == 0 && desktopStarted) {
        slog.logDebug("no authenticated clients - stopping desktop");
        desktopStarted = false;
        desktop->stop();
      }
      return;
    }
  }
  closingSockets_.remove(sock);
}

VNCSConnectionST* VNCServerST::connectionOf(network::Socket* sock) {
  for (VNCSConnectionST* c : clients)
    if (c->getSock() == sock) return c;
  return nullptr;
}

void VNCServerST::processSocketEvent(network::Socket* sock) {
  VNCSConnectionST* c = connectionOf(sock);
  if (!c) throw rdr::Exception("invalid Socket in VNCServerST");
  c->processMessages();
}

int VNCServerST::checkTimeouts() {
  int timeout = 0;
  for (auto i = clients.begin(); i != clients.end();) {
    VNCSConnectionST* c = *i++;  // a time-out only closes, it does not delete
    int t = c->checkIdleTimeout();
    if (t && (!timeout || t < timeout)) timeout = t;
  }
  return timeout;
}

void VNCServerST::tryUpdate() {
  for (VNCSConnectionST* c : clients) c->writeFramebufferUpdateOrClose();
}

void VNCServerST::add_changed(const Region& region) {
  if (comparer) comparer->add_changed(region);
}

void VNCServerST::add_copied(const Region& dest, const Point& delta) {
  if (comparer) comparer->add_copied(dest, delta);
}

void VNCServerST::setPixelBuffer(PixelBuffer* pb_) {
  if (!pb_) {
    if (desktopStarted) throw rdr::Exception("setPixelBuffer: null PixelBuffer when desktopStarted?");
    pb = nullptr;
    comparer.reset();
    return;
  }
  pb = pb_;
  comparer = std::make_unique<ComparingUpdateTracker>(pb);
  for (VNCSConnectionST* c : clients) c->pixelBufferChange();
}

void VNCServerST::bell() {
  for (VNCSConnectionST* c : clients) c->bellOrClose();
}

void VNCServerST::serverCutText(const char* str, int len) {
  for (VNCSConnectionST* c : clients) c->serverCutTextOrClose(str, len);
}

void VNCServerST::closeClients(const char* reason, network::Socket* except) {
  for (VNCSConnectionST* c : clients)
    if (c->getSock() != except) c->close(reason);
}

bool VNCServerST::clientsReadyForUpdate() {
  for (VNCSConnectionST* c : clients)
    if (!c->requestedRegion().is_empty()) return true;
  return false;
}

int VNCServerST::authClientCount() {
  int n = 0;
  for (VNCSConnectionST* c : clients)
    if (c->isAuthenticated()) n++;
  return n;
}

void VNCServerST::startDesktop() {
  if (desktopStarted) return;
  slog.logDebug("starting desktop");
  desktop->start(this);
  desktopStarted = true;
  if (!pb) throw rdr::Exception("SDesktop::start() did not set a valid PixelBuffer");
}

void VNCServerST::checkUpdate() {
  if (!comparer || comparer->is_empty()) return;
  Region toCheck = comparer->get_changed().union_(comparer->get_copied());
  if (!toCheck.is_empty()) pb->grabRegion(toCheck);
  if (!comparisonDisabled && compareFB) comparer->compare();
  for (VNCSConnectionST* c : clients) {
    if (!comparer->get_copied().is_empty()) c->add_copied(comparer->get_copied(), comparer->get_delta());
    c->add_changed(comparer->get_changed());
  }
  comparer->clear();
}

// ---- one client ----

VNCSConnectionST::VNCSConnectionST(VNCServerST* server_, network::Socket* s, bool reverse)
    : SConnection(server_->securityFactory, reverse), server(server_), updates(false), image_getter(false),
      sock(s) {
  setStreams(&sock->inStream(), &sock->outStream());
  CharArray endpoint(sock->getPeerEndpoint());
  peerEndpoint = endpoint.buf ? endpoint.buf : "";
  connectionsLog.write(1, "accepted: %s", peerEndpoint.c_str());
  setSocketTimeouts();
  lastEventTime = server->now();
  server->clients.push_front(this);
}

VNCSConnectionST::~VNCSConnectionST() {
  connectionsLog.write(1, "closed: %s (%s)", peerEndpoint.c_str(), closeReason_.c_str());
  // A client that goes away must not leave keys held down on the desktop.
  for (rdr::U32 key : pressedKeys) server->desktop->keyEvent(key, false);
  if (server->pointerClient == this) server->pointerClient = nullptr;
  server->clients.remove(this);
}

bool VNCSConnectionST::init() {
  try {
    initialiseProtocol();
  } catch (rdr::Exception& e) {
    close(e.str());
    return false;
  }
  return true;
}

void VNCSConnectionST::close(const char* reason) {
  vlog.logDebug("VNCSConnectionST::close %s", reason);
  if (!closed) {
    closeReason_ = reason;
    closed = true;
  } else {
    vlog.logDebug("second close: %s (%s)", peerEndpoint.c_str(), reason);
  }
  sock->shutdown();
  setState(RFBSTATE_CLOSING);
}

void VNCSConnectionST::setSocketTimeouts() {
  int timeoutms = INT_MAX;
  int idle = VNCServerST::idleTimeout;
  if (idle >= 0 && idle <= INT_MAX / 1000) timeoutms = idle * 1000;
  int wait = VNCServerST::clientWaitTimeMillis;
  int t = -1;
  if (idle && wait)
    t = std::min(timeoutms, wait);
  else if (idle)
    t = timeoutms;
  else if (wait)
    t = wait;
  sock->setTimeout(t);
}

void VNCSConnectionST::processMessages() {
  if (state() == RFBSTATE_CLOSING) return;
  try {
    setSocketTimeouts();
    bool clientsReadyBefore = server->clientsReadyForUpdate();
    while (getInStream()->checkNoWait(1)) {
      processMsg();
      if (state() == RFBSTATE_CLOSING) break;
    }
    if (!clientsReadyBefore && !requested.is_empty()) server->desktop->framebufferUpdateRequest();
  } catch (rdr::EndOfStream&) {
    close("Clean disconnection");
  } catch (rdr::Exception& e) {
    close(e.str());
  }
}

int VNCSConnectionST::checkIdleTimeout() {
  int timeout = VNCServerST::idleTimeout;
  if (timeout == 0) return 0;
  if (state() != RFBSTATE_NORMAL && timeout < 15) timeout = 15;
  time_t now = server->now();
  if (now < lastEventTime) {
    vlog.logInfo("Time has gone backwards - resetting idle timeout");
    lastEventTime = now;
  }
  long timeLeft = static_cast<long>(lastEventTime) + timeout - static_cast<long>(now);
  if (timeLeft < -60) {
    vlog.logInfo("Time has gone forwards - resetting idle timeout");
    lastEventTime = now;
    return timeout <= INT_MAX / 1000 ? timeout * 1000 : INT_MAX;
  }
  if (timeLeft <= 0) {
    if (state() != RFBSTATE_CLOSING) close("Idle timeout");
    return 0;
  }
  if (timeLeft > INT_MAX / 1000) return INT_MAX;
  return static_cast<int>(timeLeft * 1000);
}

void VNCSConnectionST::authSuccess() {
  lastEventTime = server->now();
  server->startDesktop();
  cp.width = server->pb->width();
  cp.height = server->pb->height();
  cp.setName(server->name.c_str());
  cp.setPF(server->pb->getPF());
  char buffer[256];
  cp.pf().print(buffer, 256);
  vlog.logInfo("Server default pixel format %s", buffer);
  image_getter.init(server->pb, cp.pf(), nullptr);
  updates.add_changed(Region(server->pb->getRect()));
}

void VNCSConnectionST::queryConnection(const char*) {
  CharArray address(sock->getPeerAddress());
  server->blacklist.clearBlackmark(address.buf);
  if (VNCServerST::neverShared && !VNCServerST::disconnectClients && server->authClientCount() > 0) {
    approveConnection(false, "The server is already in use");
    return;
  }
  // Nothing in this server asks a local user, so every other connection
  // is accepted.
  approveConnection(true);
}

void VNCSConnectionST::clientInit(bool shared) {
  lastEventTime = server->now();
  if (VNCServerST::alwaysShared) shared = true;
  if (VNCServerST::neverShared) shared = false;
  if (!shared) {
    if (VNCServerST::disconnectClients) {
      vlog.logDebug("non-shared connection - closing clients");
      server->closeClients("Non-shared connection requested", getSock());
    } else if (server->authClientCount() > 1) {
      close("Server is already in use");
      return;
    }
  }
  SConnection::clientInit(shared);
}

void VNCSConnectionST::setPixelFormat(const PixelFormat& pf) {
  SConnection::setPixelFormat(pf);
  char buffer[256];
  pf.print(buffer, 256);
  vlog.logInfo("Client pixel format %s", buffer);
  image_getter.init(server->pb, pf, writer());
}

void VNCSConnectionST::framebufferUpdateRequest(const Rect& r, bool incremental) {
  if (!(accessRights & AccessView)) return;
  SConnection::framebufferUpdateRequest(r, incremental);
  // A request reaching outside the frame buffer only asks for what exists.
  Rect safe = r.intersect(Rect(0, 0, cp.width, cp.height));
  if (safe.is_empty()) return;
  Region reqRgn(safe);
  requested.assign_union(reqRgn);
  if (!incremental) {
    updates.add_changed(reqRgn);
    server->add_changed(reqRgn);
  }
  writeFramebufferUpdateOrClose();
}

void VNCSConnectionST::keyEvent(rdr::U32 key, bool down) {
  lastEventTime = server->now();
  if (!(accessRights & AccessKeyEvents) || !VNCServerST::acceptKeyEvents) return;
  key = server->keyRemapper.remapKey(key);
  bool fakeShift = false;
  if (key == XK_ISO_Left_Tab) {
    key = XK_Tab;
    if (!pressedKeys.count(XK_Shift_L) && !pressedKeys.count(XK_Shift_R)) {
      server->desktop->keyEvent(XK_Shift_L, true);
      fakeShift = true;
    }
  }
  if (down) {
    pressedKeys.insert(key);
    server->desktop->keyEvent(key, true);
  } else if (pressedKeys.erase(key)) {
    server->desktop->keyEvent(key, false);
  }
  if (fakeShift) server->desktop->keyEvent(XK_Shift_L, false);
}

void VNCSConnectionST::pointerEvent(const Point& pos, int buttonMask) {
  lastEventTime = server->now();
  if (!(accessRights & AccessPtrEvents) || !VNCServerST::acceptPointerEvents) return;
  if (server->pointerClient && server->pointerClient != this) return;
  pointerEventPos = pos;
  server->pointerClient = buttonMask ? this : nullptr;
  server->desktop->pointerEvent(pos, buttonMask);
}

void VNCSConnectionST::clientCutText(const char* str, int len) {
  if (!(accessRights & AccessCutText) || !VNCServerST::acceptCutText) return;
  server->desktop->clientCutText(str, len);
}

void VNCSConnectionST::bellOrClose() {
  try {
    if (state() == RFBSTATE_NORMAL) writer()->writeBell();
  } catch (rdr::Exception& e) {
    close(e.str());
  }
}

void VNCSConnectionST::serverCutTextOrClose(const char* str, int len) {
  try {
    if ((accessRights & AccessCutText) && VNCServerST::sendCutText && state() == RFBSTATE_NORMAL)
      writer()->writeServerCutText(str, len);
  } catch (rdr::Exception& e) {
    close(e.str());
  }
}

void VNCSConnectionST::pixelBufferChange() {
  if (!isAuthenticated()) return;
  try {
    PixelBuffer* pb = server->pb;
    if (pb->width() != cp.width || pb->height() != cp.height) {
      cp.width = pb->width();
      cp.height = pb->height();
      if (state() == RFBSTATE_NORMAL && !writer()->writeSetDesktopSize()) {
        close("VNCSConnectionST::pixelBufferChange Client does not support desktop resize");
        return;
      }
    }
    updates.clear();
    updates.add_changed(Region(pb->getRect()));
    vlog.logDebug("pixel buffer changed - re-initialising image getter");
    image_getter.init(pb, cp.pf(), writer());
    if (writer() && writer()->needFakeUpdate()) writeFramebufferUpdate();
  } catch (rdr::Exception& e) {
    close(e.str());
  }
}

PixelBuffer* VNCSConnectionST::serverPixelBuffer() const { return server->pb; }

void VNCSConnectionST::checkServerUpdate() { server->checkUpdate(); }

void VNCSConnectionST::writeFramebufferUpdateOrClose() {
  try {
    writeFramebufferUpdate();
  } catch (rdr::Exception& e) {
    close(e.str());
  }
}

void VNCSConnectionST::writeFramebufferUpdate() {
  if (state() != RFBSTATE_NORMAL || requested.is_empty()) return;
  server->checkUpdate();
  if (updates.is_empty() && !writer()->needFakeUpdate()) return;

  updates.enable_copyrect(cp.useCopyRect);
  UpdateInfo ui;
  updates.getUpdateInfo(&ui, requested);
  if (ui.is_empty() && !writer()->needFakeUpdate()) return;

  if (cp.currentEncoding() == encodingVideo) {
    // Video clients get their pixels as coded frames written by the host;
    // the update only carries pseudo-rectangles, and the whole frame stays
    // pending for the next frame.
    ui.changed.clear();
    ui.copied.clear();
    updates.add_changed(Region(Rect(0, 0, cp.width, cp.height)));
  }

  int nRects = cp.currentEncoding() == encodingTight ? unknownRectCount : ui.numRects();
  writer()->writeFramebufferUpdateStart(nRects);
  Region updatedRegion;
  writer()->writeRects(ui, &image_getter, &updatedRegion);
  updates.subtract(updatedRegion);
  writer()->writeFramebufferUpdateEnd();
  requested.clear();
}

}  // namespace rfb
