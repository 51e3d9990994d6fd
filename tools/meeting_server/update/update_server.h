// The update role of the loopback meeting service: answers the client's
// version request ("UPDT" head, command 10000) on a plain TCP listen, not on
// a session, because the client's update check speaks raw TCP.
//
// What it answers comes from the demo file's <update> element (newest and
// minimum version, download URLs) and from a mode that tests choose, so
// that every road of the client's check can be walked on loopback:
//
//   good       the demo file's versions and URLs
//   newer      a newest version one major above the requested one
//   older      a newest version below any real one
//   forbidden  a minimum version one major above the requested one
//   truncated  the head and part of the XML, then a close
//   short      a head announcing a total length of 8 (no XML)
//   oversize   a well-formed reply of about 3 KB
//   wrongid    a reply with command 10011
//   silent     nothing; the connection stays open
//   closing    a close right after the request
//   current    the requested version as both newest and minimum (nothing
//              to update)
//
// Threads: Start and Stop on the owner's thread; connections are served on
// the server's own thread. Stop closes every connection and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "tools/meeting_server/connection_server.h"

namespace meetingserver {

struct UpdateDemo {
  std::string new_version;
  std::string min_version;
  std::list<std::string> urls;
};

// Reads the <update> element of the demo file; false with a reason when
// the file cannot be read or has no such element.
bool LoadUpdateDemo(const std::string& path, UpdateDemo* demo, std::string* error);

enum class UpdateMode {
  kGood,
  kNewer,
  kOlder,
  kForbidden,
  kTruncated,
  kShort,
  kOversize,
  kWrongId,
  kSilent,
  kClosing,
  kCurrent
};

// The mode of a name above; false for an unknown name.
bool ParseUpdateMode(const std::string& name, UpdateMode* mode);

// Reading one version request from the bytes a connection brought so far.
enum class UpdateRequest { kIncomplete, kRefused, kComplete };
UpdateRequest ReadUpdateRequest(const std::string& in, std::string* product, std::string* version);

// Whether the service closes the connection itself after answering in
// `mode` (else the client closes it once it read the reply).
bool ClosesAfterReply(UpdateMode mode);

class UpdateServer : public ConnectionServer {
 public:
  UpdateServer(UpdateDemo demo, UpdateMode mode)
      : ConnectionServer("update"), demo_(std::move(demo)), mode_(mode) {}
  ~UpdateServer() override { Stop(); }

  // Reads the demo file, listens and logs the address link; null with a
  // reason in `error`.
  static std::unique_ptr<UpdateServer> StartFromDemo(const std::string& demo_path, UpdateMode mode,
                                                     const std::string& ip, uint16_t port, std::string* error);

  // Version requests read so far (any thread).
  int Requests() const { return requests_.load(); }

  // The bytes sent for one request in `mode`; empty for no reply. Public
  // for tests.
  static std::string MakeReply(const UpdateDemo& demo, UpdateMode mode, const std::string& requested_version);

 private:
  bool OnReadable(int fd, Connection& conn) override;

  UpdateDemo demo_;
  UpdateMode mode_;
  std::atomic<int> requests_{0};
};

}  // namespace meetingserver
