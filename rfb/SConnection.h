// The server end of an RFB connection over a pair of byte streams: the
// version, the security types and their exchange, the accept decision
// (queryConnection, approveConnection), ClientInit and ServerInit, then
// the normal phase through the protocol-3 reader and writer. Failures
// the client can still understand are reported to it before they are
// thrown; the owner catches rdr::Exception and closes the connection.
#pragma once

#include "rfb/Configuration.h"
#include "rfb/SMsgHandler.h"
#include "rfb/rdr/types.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class SMsgReader;
class SMsgWriter;
class SSecurity;
class SSecurityFactory;

// "Protocol3.3": announce 3.3 instead of 3.8.
extern BoolParameter protocol3_3;

class SConnection : public SMsgHandler {
 public:
  enum stateEnum {
    RFBSTATE_UNINITIALISED,
    RFBSTATE_PROTOCOL_VERSION,
    RFBSTATE_SECURITY_TYPE,
    RFBSTATE_SECURITY,
    RFBSTATE_QUERYING,
    RFBSTATE_INITIALISATION,
    RFBSTATE_NORMAL,
    RFBSTATE_CLOSING,
    RFBSTATE_INVALID
  };

  explicit SConnection(SSecurityFactory* secFactory = nullptr, bool reverseConnection = false);
  ~SConnection() override;

  void setStreams(rdr::InStream* is, rdr::OutStream* os) {
    is_ = is;
    os_ = os;
  }
  rdr::InStream* getInStream() { return is_; }
  rdr::OutStream* getOutStream() { return os_; }

  void initialiseProtocol();
  void processMsg();
  void approveConnection(bool accept, const char* reason = nullptr);
  // The refusal of a connection that never got an SConnection.
  static void writeConnFailedFromScratch(const char* msg, rdr::OutStream* os);

  virtual void versionReceived() {}
  virtual void authSuccess() {}
  // Approves at once; an override may call approveConnection later.
  virtual void queryConnection(const char* userName);
  virtual void setInitialColourMap() {}
  virtual void setClientRights(int rights) {}

  void clientInit(bool shared) override;
  void setPixelFormat(const PixelFormat& pf) override;
  void framebufferUpdateRequest(const Rect& r, bool incremental) override;

  SMsgReader* reader() { return reader_; }
  SMsgWriter* writer() { return writer_; }
  stateEnum state() const { return state_; }
  bool readyForSetColourMapEntries() const { return readyForSetColourMapEntries_; }

 protected:
  void setState(stateEnum s) { state_ = s; }
  // The message writer installed once the connection is approved; a
  // server that frames its updates differently returns its own.
  virtual SMsgWriter* createWriter(ConnParams* params, rdr::OutStream* os);
  [[noreturn]] void throwConnFailedException(const char* msg);

 private:
  void processVersionMsg();
  void processSecurityTypeMsg();
  void processSecurityType(int secType);
  void processSecurityMsg();
  void processInitMsg();

  bool readyForSetColourMapEntries_ = false;
  int defaultMajorVersion, defaultMinorVersion;
  rdr::InStream* is_ = nullptr;
  rdr::OutStream* os_ = nullptr;
  SMsgReader* reader_ = nullptr;
  SMsgWriter* writer_ = nullptr;
  SSecurity* security = nullptr;
  SSecurityFactory* securityFactory;
  stateEnum state_ = RFBSTATE_UNINITIALISED;
  bool reverseConnection;
};

}  // namespace rfb
