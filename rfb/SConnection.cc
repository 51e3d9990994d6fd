#include "rfb/SConnection.h"

#include <algorithm>
#include <cstdio>
#include <list>

#include "rfb/Configuration.h"
#include "rfb/Exception.h"
#include "rfb/LogWriter.h"
#include "rfb/SMsgReader.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SSecurity.h"
#include "rfb/secTypes.h"
#include "rfb/rdr/InStream.h"
#include "rfb/rdr/OutStream.h"

namespace rfb {

static LogWriter vlog("SConnection");

BoolParameter protocol3_3("Protocol3.3",
                          "Always use protocol version 3.3 for backwards compatibility with "
                          "badly-behaved clients",
                          false);

SConnection::SConnection(SSecurityFactory* secFactory, bool reverse)
    : defaultMajorVersion(3),
      defaultMinorVersion(protocol3_3 ? 3 : 8),
      securityFactory(secFactory),
      reverseConnection(reverse) {
  cp.majorVersion = defaultMajorVersion;
  cp.minorVersion = defaultMinorVersion;
}

SConnection::~SConnection() {
  if (security) security->release();
  delete reader_;
  delete writer_;
}

void SConnection::initialiseProtocol() {
  cp.writeVersion(os_);
  state_ = RFBSTATE_PROTOCOL_VERSION;
}

void SConnection::processMsg() {
  switch (state_) {
    case RFBSTATE_PROTOCOL_VERSION:
      processVersionMsg();
      break;
    case RFBSTATE_SECURITY_TYPE:
      processSecurityTypeMsg();
      break;
    case RFBSTATE_SECURITY:
      processSecurityMsg();
      break;
    case RFBSTATE_INITIALISATION:
      processInitMsg();
      break;
    case RFBSTATE_NORMAL:
      reader_->readMsg();
      break;
    case RFBSTATE_QUERYING:
      throw rdr::Exception("SConnection::processMsg: bogus data from client while querying");
    case RFBSTATE_UNINITIALISED:
      throw rdr::Exception("SConnection::processMsg: not initialised yet?");
    default:
      throw rdr::Exception("SConnection::processMsg: invalid state");
  }
}

void SConnection::processVersionMsg() {
  vlog.logDebug("reading protocol version");
  bool done = false;
  if (!cp.readVersion(is_, &done)) {
    state_ = RFBSTATE_INVALID;
    throw rdr::Exception("reading version failed: not an RFB client?");
  }
  if (!done) return;

  vlog.logInfo("Client needs protocol version %d.%d", cp.majorVersion, cp.minorVersion);
  if (cp.majorVersion != 3) {
    char msg[256];
    std::snprintf(msg, sizeof msg, "Error: client needs protocol version %d.%d, server has %d.%d",
                  cp.majorVersion, cp.minorVersion, defaultMajorVersion, defaultMinorVersion);
    throwConnFailedException(msg);
  }
  if (cp.minorVersion != 3 && cp.minorVersion != 7 && cp.minorVersion != 8) {
    vlog.logError("Client uses unofficial protocol version %d.%d", cp.majorVersion, cp.minorVersion);
    cp.minorVersion = cp.minorVersion >= 8 ? 8 : 3;
    vlog.logError("Assuming compatibility with version %d.%d", cp.majorVersion, cp.minorVersion);
  }

  versionReceived();
  std::list<rdr::U8> secTypes;
  securityFactory->getSecTypes(&secTypes, reverseConnection);

  if (cp.isVersion(3, 3)) {
    auto i = std::find_if(secTypes.begin(), secTypes.end(),
                          [](rdr::U8 t) { return t == secTypeNone || t == secTypeVncAuth; });
    if (i == secTypes.end()) {
      char msg[256];
      std::snprintf(msg, sizeof msg, "No supported security type for %d.%d client", 3, 3);
      throwConnFailedException(msg);
    }
    os_->writeU32(*i);
    // VNC authentication's challenge follows at once.
    if (*i == secTypeNone) os_->flush();
    state_ = RFBSTATE_SECURITY;
    security = securityFactory->getSSecurity(*i, reverseConnection);
    processSecurityMsg();
    return;
  }

  if (secTypes.empty()) throwConnFailedException("No supported security types");
  os_->writeU8(static_cast<rdr::U8>(secTypes.size()));
  for (rdr::U8 t : secTypes) os_->writeU8(t);
  os_->flush();
  state_ = RFBSTATE_SECURITY_TYPE;
}

void SConnection::processSecurityTypeMsg() {
  vlog.logDebug("processing security type message");
  processSecurityType(is_->readU8());
}

void SConnection::processSecurityType(int secType) {
  std::list<rdr::U8> secTypes;
  securityFactory->getSecTypes(&secTypes, reverseConnection);
  if (std::find(secTypes.begin(), secTypes.end(), secType) == secTypes.end())
    throw rdr::Exception("Requested security type not available");
  vlog.logInfo("Client requests security type %s(%d)", secTypeName(secType), secType);
  try {
    state_ = RFBSTATE_SECURITY;
    security = securityFactory->getSSecurity(secType, reverseConnection);
  } catch (rdr::Exception& e) {
    throwConnFailedException(e.str());
  }
  processSecurityMsg();
}

void SConnection::processSecurityMsg() {
  vlog.logDebug("processing security message");
  try {
    if (!security->processMsg(this)) return;
    state_ = RFBSTATE_QUERYING;
    queryConnection(security->userName());
  } catch (AuthFailureException& e) {
    // A refusal by approveConnection has already told the client.
    if (state_ == RFBSTATE_INVALID) throw;
    vlog.logError("AuthFailureException: %s", e.str());
    os_->writeU32(1);
    if (cp.afterVersion(3, 7)) os_->writeString(e.str());
    os_->flush();
    state_ = RFBSTATE_INVALID;
    throw;
  }
}

void SConnection::throwConnFailedException(const char* msg) {
  vlog.logInfo("%s", msg);
  if (state_ == RFBSTATE_PROTOCOL_VERSION) {
    if (cp.majorVersion == 3 && cp.minorVersion == 3) {
      os_->writeU32(0);
      os_->writeString(msg);
      os_->flush();
    } else {
      os_->writeU8(0);
      os_->writeString(msg);
      os_->flush();
    }
  }
  state_ = RFBSTATE_INVALID;
  throw ConnFailedException(msg);
}

void SConnection::writeConnFailedFromScratch(const char* msg, rdr::OutStream* os) {
  os->writeBytes("RFB 003.003\n", 12);
  os->writeU32(0);
  os->writeString(msg);
  os->flush();
}

void SConnection::queryConnection(const char*) { approveConnection(true); }

SMsgWriter* SConnection::createWriter(ConnParams* params, rdr::OutStream* os) { return new SMsgWriterV3(params, os); }

void SConnection::approveConnection(bool accept, const char* reason) {
  if (state_ != RFBSTATE_QUERYING) throw rdr::Exception("SConnection::approveConnection: invalid state");
  if (!reason) reason = "Authentication failure";

  if (!cp.beforeVersion(3, 8) || security->securityType() != secTypeNone) {
    if (accept) {
      os_->writeU32(0);
    } else {
      os_->writeU32(1);
      if (!cp.beforeVersion(3, 8)) os_->writeString(reason);
    }
    os_->flush();
  }

  if (accept) {
    state_ = RFBSTATE_INITIALISATION;
    reader_ = new SMsgReaderV3(this, is_);
    writer_ = createWriter(&cp, os_);
    authSuccess();
  } else {
    state_ = RFBSTATE_INVALID;
    throw AuthFailureException(reason);
  }
}

void SConnection::processInitMsg() {
  vlog.logDebug("reading client initialisation");
  reader_->readClientInit();
}

void SConnection::clientInit(bool) {
  writer_->writeServerInit();
  state_ = RFBSTATE_NORMAL;
}

void SConnection::setPixelFormat(const PixelFormat& pf) {
  SMsgHandler::setPixelFormat(pf);
  readyForSetColourMapEntries_ = true;
}

void SConnection::framebufferUpdateRequest(const Rect&, bool) {
  if (!readyForSetColourMapEntries_) {
    readyForSetColourMapEntries_ = true;
    if (!cp.pf().trueColour) setInitialColourMap();
  }
}

}  // namespace rfb
