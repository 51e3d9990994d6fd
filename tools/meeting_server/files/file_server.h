// The loopback service's file server: the file-list role and the file
// transfer role on one TCP port (two application ids), with their options:
//
//   --files PORT  --files-app ID (35)  --file-transfer-app ID (36)
//   --file-store DIR (default: <data folder>/file_store)
//   test switches: --file-cut-upload N  --file-cut-download N
//                  --file-busy N  --file-short  --file-disorder
//                  --file-hostile NAME
//   --file-room-folder: each room's list begins with the room's document
//                  folder (the one converted documents and uploads go to)
//
// Threads: Start and Stop on the service's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/meeting_server/files/file_transfer_role.h"

class ISessionManager2;
class RoleHost;

namespace meetingserver {

class FileTransferHost;

struct FileServerOptions {
  int port = 0;  // 0: no file server
  uint16_t list_app = 35;
  uint16_t transfer_app = 36;
  std::string store;
  FileTransferSwitches switches;
  // Each room's list begins with its document folder (--file-room-folder).
  bool room_folder = false;
  // Tests: see FileTransferHost::SetOutgoingFilter.
  std::function<bool(FileTransferOut*)> transfer_filter;
  // Tests: see RoleHost::SetOutgoingFilter (the file list's commands).
  std::function<bool(uint16_t session, uint16_t command)> list_filter;
};

extern const char kFileServerUsage[];

// Reads the file server's option at argv[i]: the number of arguments taken
// (0: not a file-server option), -1 for a bad value.
int ParseFileServerSwitch(int argc, char** argv, int i, FileServerOptions* options);

class FileServer {
 public:
  FileServer();
  ~FileServer();
  // The address link the room advertises ("TCP:bind:port;").
  bool Start(const FileServerOptions& options, const std::string& bind, uint8_t security, ISessionManager2* sessions);
  void Stop();
  std::string Link() const { return link_; }
  // Data bytes the transfer role stored from uploads and served to downloads.
  uint64_t BytesStored() const;
  uint64_t BytesServed() const;

 private:
  std::unique_ptr<class ConversionDesk> desk_;
  std::unique_ptr<RoleHost> list_;
  std::unique_ptr<FileTransferHost> transfer_;
  ISessionManager2* sessions_ = nullptr;
  uint32_t listen_ = 0;
  std::string link_;
};

}  // namespace meetingserver
