/*
 * Reads the file server's options and runs its two halves, the room's file list and the file
 * transfer, as two applications of one session manager behind one TCP port. Start builds both
 * around a shared ConversionDesk, through which a finished conversion reaches the list, and opens
 * the port last, when both applications are registered. Filters and the desk's poke are set before
 * the hosts start. The destructor calls Stop, so a Start that returned false part-way is undone
 * there.
 */
#include "tools/meeting_server/files/file_server.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/paths.h"
#include "tools/command_line.h"
#include "tools/meeting_server/files/conversion_desk.h"
#include "tools/meeting_server/files/file_list_role.h"
#include "tools/meeting_server/files/file_transfer_host.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/role_host.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingserver {

const char kFileServerUsage[] =
    "[--files PORT] [--files-app ID] [--file-transfer-app ID] [--file-store DIR] [--file-cut-upload N]"
    " [--file-cut-download N] [--file-busy N] [--file-short] [--file-disorder] [--file-hostile NAME]"
    " [--file-room-folder]";

// Handles one option per call: a flag takes one argument and an option with a value takes two.
// With "--files 9000" at i the port becomes 9000 and the result is 2; "--files" as the last
// argument gives -1. A new option with a value must go into the name table as well as the chain
// below, or the call returns 0 for it.
int ParseFileServerSwitch(int argc, char** argv, int i, FileServerOptions* options) {
  const std::string arg = argv[i];
  if (arg == "--file-short") {
    options->switches.short_file = true;
    return 1;
  }
  if (arg == "--file-room-folder") {
    options->room_folder = true;
    return 1;
  }
  if (arg == "--file-disorder") {
    options->switches.out_of_order = true;
    return 1;
  }
  const char* const with_value[] = {"--files",         "--files-app",  "--file-transfer-app", "--file-store",
                                    "--file-cut-upload", "--file-cut-download", "--file-busy", "--file-hostile"};
  bool known = false;
  for (const char* name : with_value) known = known || arg == name;
  if (!known) return 0;
  if (i + 1 >= argc) return -1;
  const char* value = argv[i + 1];
  int number = 0;
  using zorvextools::ParseNumber;
  if (arg == "--file-store") {
    options->store = value;
  } else if (arg == "--file-hostile") {
    options->switches.hostile_name = value;
  } else if (arg == "--files") {
    if (!ParseNumber(value, 1, 65535, &options->port)) return -1;
  } else if (!ParseNumber(value, arg.find("-app") != std::string::npos ? 1 : 0, 65535, &number)) {
    return -1;
  } else if (arg == "--files-app") {
    options->list_app = static_cast<uint16_t>(number);
  } else if (arg == "--file-transfer-app") {
    options->transfer_app = static_cast<uint16_t>(number);
  } else if (arg == "--file-cut-upload") {
    options->switches.cut_upload = static_cast<uint32_t>(number);
  } else if (arg == "--file-cut-download") {
    options->switches.cut_download = static_cast<uint32_t>(number);
  } else if (arg == "--file-busy") {
    options->switches.not_ready = static_cast<uint32_t>(number);
  }
  return 2;
}

FileServer::FileServer() = default;

FileServer::~FileServer() { Stop(); }

bool FileServer::Start(const FileServerOptions& options, const std::string& bind, uint8_t security,
                       ISessionManager2* sessions) {
  sessions_ = sessions;
  link_ = "TCP:" + bind + ":" + std::to_string(options.port) + ";";
  std::string data = platform::DataFolder();
  if (!data.empty() && data.back() != '/') data += '/';
  const std::string store = options.store.empty() ? data + "file_store/" : options.store;
  desk_ = std::make_unique<ConversionDesk>();
  transfer_ = std::make_unique<FileTransferHost>(
      std::make_unique<FileTransferRole>(store, options.switches, desk_.get()), options.transfer_app, sessions);
  list_ = std::make_unique<RoleHost>(
      std::make_unique<FileListRole>(options.list_app, link_, options.transfer_app, desk_.get(), options.room_folder), sessions);
  // The poke holds a plain pointer to the list host, so Stop disconnects it before that host is
  // destroyed.
  desk_->SetPoke([host = list_.get()] { host->Poke(); });
  if (options.transfer_filter) transfer_->SetOutgoingFilter(options.transfer_filter);
  if (options.list_filter) list_->SetOutgoingFilter(options.list_filter);
  if (!transfer_->Start(security) || !list_->Start(security)) return false;
  listen_ = sessions->AddTcpListen2(inet_addr(bind.c_str()), static_cast<uint16_t>(options.port), TRUE);
  if (listen_ == 0) {
    MeetingLog("files: cannot listen on TCP %s:%d", bind.c_str(), options.port);
    return false;
  }
  MeetingLog("listening: files, applications %u (list) and %u (transfer), address link %s, store %s",
             options.list_app, options.transfer_app, link_.c_str(), store.c_str());
  return true;
}

void FileServer::Stop() {
  if (desk_) desk_->SetPoke(nullptr);
  if (list_) list_->Stop();
  if (transfer_) transfer_->Stop();
  if (listen_ != 0 && sessions_ != nullptr) sessions_->RemoveTcpListen(listen_);
  listen_ = 0;
  // Both roles were given a raw pointer to the desk. It is kept here and is declared before the
  // hosts in the class, so it is destroyed after them.
  list_.reset();
  transfer_.reset();
}

}  // namespace meetingserver

namespace meetingserver {

uint64_t FileServer::BytesStored() const { return transfer_ ? transfer_->BytesStored() : 0; }
uint64_t FileServer::BytesServed() const { return transfer_ ? transfer_->BytesServed() : 0; }

}  // namespace meetingserver
