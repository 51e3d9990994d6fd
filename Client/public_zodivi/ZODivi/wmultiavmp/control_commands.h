// The XML control commands between the media transport and the media
// server, and their one reader.
//
// One command is the whole payload of one session message: the compact XML
// of one element "cmd" whose "id" is the command number and whose children
// are the fields, each an empty element with its value in "val":
//   <cmd id="8701"><Guid val="{...}" /><FrontUserID val="7" />...</cmd>
// PrintCommand builds that text (the writer's and the loopback media
// server's only printer); ReadControlCommand turns received bytes into a
// typed record or refuses them.
//
// Thread safety: no state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class TiXmlElement;

namespace wmultiavmp {

enum ControlCommandId : uint16_t {
  kCmdLoginReq = 8701,
  kCmdLoginRep = 8702,
  kCmdRecvReq = 8703,
  kCmdRecvRep = 8704,
  kCmdSendEnable = 8705,
  kCmdSendEnableRep = 8706,
  kCmdRecvPauseReq = 8707,
  kCmdRecvPauseRep = 8708,
  kCmdBye = 8709,
  kCmdRecvReqNC = 8715,
  kCmdStreamRep = 8716,
  kCmdSelectStreamServer = 8721,
  kCmdSelectServerRep = 8722,
  kCmdStreamEventRep = 8739,
};

// Media types of a stream.
enum MediaType : uint8_t { kMediaVnc = 0, kMediaAudio = 1, kMediaVideo = 2 };

// Texts read into the system's 128-byte buffers: a value of 128 bytes or
// more reads as empty.
constexpr size_t kShortTextLimit = 128;

// One field to print: a name and a decimal or text value.
struct CommandField {
  const char* name;
  std::variant<int64_t, std::string> value;
  CommandField(const char* n, int64_t v) : name(n), value(v) {}
  CommandField(const char* n, int v) : name(n), value(static_cast<int64_t>(v)) {}
  CommandField(const char* n, uint32_t v) : name(n), value(static_cast<int64_t>(v)) {}
  CommandField(const char* n, const char* v) : name(n), value(std::string(v != nullptr ? v : "")) {}
  CommandField(const char* n, std::string v) : name(n), value(std::move(v)) {}
};

// The compact text of the command (TinyXML's stream printing).
std::string PrintCommand(uint16_t id, const std::vector<CommandField>& fields);

// ---- server to client

struct LoginRep {  // 8702
  int32_t result = -1;  // -1 when missing
  std::string guid;
  std::string front_user_id;
  int32_t mixer_user_id = 0;
  std::string cp_version;
  // Only a result of exactly 0 is a success.
  bool Succeeded() const { return result == 0; }
};
struct RecvRep {  // 8704
  std::string guid, front_user_id, media_id, src_user_id;
  int32_t media_type = 0, channel_id = 0, channel_check_code = 0, recv = 0;
};
struct SendEnable {  // 8705
  std::string guid, front_user_id, media_id;
  int32_t media_type = 0, send = 0, channel_id = 0, channel_check_code = 0;
};
struct RecvPauseRep {  // 8708
  std::string guid, src_user_id, media_id;
  int32_t media_type = 0, pause = 0, result = -1;
};
struct Bye {};  // 8709
struct StreamRep {  // 8716
  std::string src_user_id, user_id, media_id;
  int32_t media_type = 0, result = -1, recv = 0;
  std::string stream_id, group_id, subscribe_token, stream_server;
};
struct SelectStreamServer {  // 8721
  std::string stream_id, publish_token, stream_server, media_id;
  int32_t media_type = 0, send = 0;
};

// ---- client to server

struct LoginReq {  // 8701
  std::string guid, front_user_id, client_version;
  int32_t check_code = 0;
};
struct RecvReq {  // 8703, and 8715 in stream-server mode
  bool stream_mode = false;
  int32_t recv = 0, media_type = 0;
  std::string guid, media_id, front_user_id, src_user_id;
};
struct SendEnableRep {  // 8706
  int32_t send = 0, media_type = 0, result = -1;
  std::string media_id, guid, front_user_id;
};
struct RecvPauseReq {  // 8707
  int32_t pause = 0, media_type = 0;
  std::string media_id, guid, front_user_id, src_user_id;
};
struct SelectServerRep {  // 8722
  std::string stream_id;
  int32_t send = 0, result = -1;
};
struct StreamEventRep {  // 8739
  std::string stream_id;
  int32_t width = 0, height = 0, channel_type = 0, report_type = 0, result = -1;
};

struct UnknownCommand {};

using ControlCommand =
    std::variant<UnknownCommand, LoginRep, RecvRep, SendEnable, RecvPauseRep, Bye, StreamRep, SelectStreamServer,
                 LoginReq, RecvReq, SendEnableRep, RecvPauseReq, SelectServerRep, StreamEventRep>;

struct ReadCommand {
  uint16_t id = 0;
  ControlCommand command;  // UnknownCommand for an id this reader does not know
};

// Parses one received payload. Nothing (and no log line) for a null payload,
// one shorter than 3 bytes, text that is not one element named "cmd", or
// one without a numeric "id". A known command missing one of its integer
// fields other than Result is refused with a log line; a missing Result
// reads as -1, a missing text as empty.
std::optional<ReadCommand> ReadControlCommand(const uint8_t* data, uint32_t length);
// The same over an element already parsed (the listener's view).
std::optional<ReadCommand> ReadControlCommand(const TiXmlElement& element);
// Parses the payload into `element`; false as for ReadControlCommand.
bool ParseCommandElement(const uint8_t* data, uint32_t length, TiXmlElement* element);

}  // namespace wmultiavmp
