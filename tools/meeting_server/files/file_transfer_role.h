// The loopback service's file transfer server: takes uploads of sub-files
// into a folder of its own and serves them back, speaking the transfer
// messages of the file components (control and data sessions).
//
// The role is pure logic: OnMessage takes one received message and appends
// the messages to send (each with its session; a message with `close` set
// instead asks the host to close that session). A download's blocks are
// pulled by the host with NextBlock while the session takes them, so a
// full send queue holds them back. Tests drive it without any I/O.
//
// Stored files: <store>/<file GUID text>/<sub-file index>; the sub-file
// names, sizes and flags are kept in memory for the service's lifetime.
//
// Switches for tests: cut a data session at half of a sub-file (upload or
// download, a number of times), answer receive requests "not ready" (8199)
// a number of times, announce stored sub-files 100 bytes longer than they
// are, send each download channel's second block before its first, and
// name every served sub-file with a fixed (hostile) name.
//
// Threads: one at a time (the host's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "baselib/wguid.h"

namespace meetingserver {

struct FileTransferSwitches {
  uint32_t cut_upload = 0;    // uploads cut at half, this many times
  uint32_t cut_download = 0;  // downloads cut at half, this many times
  uint32_t not_ready = 0;     // receive requests answered 8199 first
  bool short_file = false;
  bool out_of_order = false;
  std::string hostile_name;
};

struct FileTransferOut {
  uint16_t session = 0;
  std::vector<uint8_t> bytes;
  bool close = false;
};

class FileTransferRole {
 public:
  // `desk` (may be null): uploads to convert once stored whole.
  FileTransferRole(std::string store, FileTransferSwitches switches, class ConversionDesk* desk = nullptr);
  ~FileTransferRole();

  void OnMessage(uint16_t session, const uint8_t* data, uint32_t length, std::vector<FileTransferOut>& out);
  void OnClosed(uint16_t session);
  // The next block (or completion message) of the download bound to
  // `session`; false when it has nothing to send now.
  bool NextBlock(uint16_t session, FileTransferOut* out);

  // What the service holds of a file (the file-list role and tests ask).
  struct SubFile {
    std::string name;
    uint32_t size = 0;
    uint8_t packed = 0;
    uint8_t main = 0;
    uint32_t received = 0;  // bytes stored
    bool complete = false;
  };
  struct FileRecord {
    std::string guid_text;
    uint32_t total = 0;
    std::vector<SubFile> subs;
    bool Complete() const;
  };
  const FileRecord* Find(const _GUID& guid) const;
  // Data bytes written to storage so far (a resumed upload adds only what
  // was missing).
  // Any thread.
  uint64_t BytesStored() const { return bytes_stored_.load(); }
  uint64_t BytesServed() const { return bytes_served_.load(); }

 private:
  struct Channel {
    uint32_t id = 0;
    uint32_t check = 0;
    std::string guid_text;
    uint32_t index = 0;
    bool upload = true;
    uint16_t session = 0;
    int fd = -1;
    uint32_t position = 0;  // upload: bytes stored; download: next offset
    uint32_t size = 0;      // as announced
    uint32_t asked = UINT32_MAX;
    bool streaming = false;
    bool cut_armed = false;
    bool disorder_armed = false;
    uint32_t blocks_sent = 0;
  };

  void Control(uint16_t session, uint16_t id, const uint8_t* data, uint32_t length,
               std::vector<FileTransferOut>& out);
  void Data(uint16_t session, uint16_t id, const uint8_t* data, uint32_t length, std::vector<FileTransferOut>& out);
  Channel* ChannelOfSession(uint16_t session);
  std::string SubPath(const std::string& guid_text, uint32_t index) const;
  void CloseChannel(Channel& channel);
  // Replaces a stored upload by its pages (see ConversionDesk).
  void ConvertStored(const std::string& guid_text);

  std::string store_;
  FileTransferSwitches switches_;
  class ConversionDesk* desk_ = nullptr;
  std::map<std::string, FileRecord> files_;          // by GUID text
  std::map<uint16_t, std::string> control_file_;     // control session -> GUID text
  std::map<uint32_t, Channel> channels_;             // by channel id
  uint32_t next_channel_ = 1;
  std::atomic<uint64_t> bytes_stored_{0};
  std::atomic<uint64_t> bytes_served_{0};
};

}  // namespace meetingserver
