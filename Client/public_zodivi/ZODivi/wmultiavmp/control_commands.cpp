#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"

#include <tinyxml.h>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "baselib/wxml_parser.h"

namespace wmultiavmp {
namespace {

constexpr uint32_t kMinCommandLength = 3;

// Reads the fields of one command; remembers the first integer field that
// was required and missing.
class FieldReader {
 public:
  explicit FieldReader(const TiXmlElement& element) : element_(element) {}

  // A text field; empty when missing, and when `limited` and the value has
  // kShortTextLimit bytes or more.
  std::string Text(const char* name, bool limited = false) {
    const char* value = WXmlParser_GetFieldValue(&element_, name, static_cast<char*>(nullptr), 0);
    if (value == nullptr) return std::string();
    std::string text(value);
    if (limited && text.size() >= kShortTextLimit) return std::string();
    return text;
  }
  // A required integer field.
  int32_t Int(const char* name) {
    int32_t value = 0;
    if (!ReadInt(name, &value) && missing_ == nullptr) missing_ = name;
    return value;
  }
  // An optional integer field: `fallback` when missing or not a number.
  int32_t IntOr(const char* name, int32_t fallback) {
    int32_t value = fallback;
    ReadInt(name, &value);
    return value;
  }
  // Result: -1 when missing or not a number.
  int32_t Result() {
    int32_t value = -1;
    ReadInt("Result", &value);
    return value;
  }
  const char* missing() const { return missing_; }

 private:
  bool ReadInt(const char* name, int32_t* value) {
    int32_t read = 0;
    const TiXmlElement* field = element_.FirstChildElement(name);
    if (field == nullptr || field->QueryIntAttribute("val", &read) != TIXML_SUCCESS) return false;
    *value = read;
    return true;
  }

  const TiXmlElement& element_;
  const char* missing_ = nullptr;
};

ControlCommand ReadFields(uint16_t id, FieldReader& f) {
  switch (id) {
    case kCmdLoginReq: {
      LoginReq c;
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      c.check_code = f.Int("CheckCode");
      c.client_version = f.Text("ClientVersion");
      return c;
    }
    case kCmdLoginRep: {
      LoginRep c;
      c.result = f.Result();
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      c.mixer_user_id = f.IntOr("MixerUserID", 0);
      c.cp_version = f.Text("CpVersion", true);
      return c;
    }
    case kCmdRecvReq:
    case kCmdRecvReqNC: {
      RecvReq c;
      c.stream_mode = id == kCmdRecvReqNC;
      c.recv = f.Int("Recv");
      c.media_type = f.Int("MediaType");
      c.guid = f.Text("Guid", true);
      c.media_id = f.Text("MediaID");
      c.front_user_id = f.Text("FrontUserID");
      c.src_user_id = f.Text("SrcUserID");
      return c;
    }
    case kCmdRecvRep: {
      RecvRep c;
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      c.media_id = f.Text("MediaID");
      c.media_type = f.Int("MediaType");
      c.src_user_id = f.Text("SrcUserID");
      c.channel_id = f.Int("ChannelID");
      c.channel_check_code = f.Int("ChannelCheckCode");
      c.recv = f.Int("Recv");
      return c;
    }
    case kCmdSendEnable: {
      SendEnable c;
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      c.media_id = f.Text("MediaID");
      c.media_type = f.Int("MediaType");
      c.send = f.Int("Send");
      c.channel_id = f.Int("ChannelID");
      c.channel_check_code = f.Int("ChannelCheckCode");
      return c;
    }
    case kCmdSendEnableRep: {
      SendEnableRep c;
      c.send = f.Int("Send");
      c.media_type = f.Int("MediaType");
      c.media_id = f.Text("MediaID");
      c.result = f.Result();
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      return c;
    }
    case kCmdRecvPauseReq: {
      RecvPauseReq c;
      c.pause = f.Int("Pause");
      c.media_type = f.Int("MediaType");
      c.media_id = f.Text("MediaID");
      c.guid = f.Text("Guid", true);
      c.front_user_id = f.Text("FrontUserID");
      c.src_user_id = f.Text("SrcUserID");
      return c;
    }
    case kCmdRecvPauseRep: {
      RecvPauseRep c;
      c.guid = f.Text("Guid", true);
      c.src_user_id = f.Text("SrcUserID");
      c.media_id = f.Text("MediaID");
      c.media_type = f.Int("MediaType");
      c.pause = f.Int("Pause");
      c.result = f.Result();
      return c;
    }
    case kCmdBye:
      return Bye{};
    case kCmdStreamRep: {
      StreamRep c;
      c.src_user_id = f.Text("SrcUserID");
      c.user_id = f.Text("UserID");
      c.media_id = f.Text("MediaID");
      c.media_type = f.Int("MediaType");
      c.result = f.Result();
      c.recv = f.Int("Recv");
      c.stream_id = f.Text("StreamID", true);
      c.group_id = f.Text("GroupID", true);
      c.subscribe_token = f.Text("SubscribeToken", true);
      c.stream_server = f.Text("StreamServer");
      return c;
    }
    case kCmdSelectStreamServer: {
      SelectStreamServer c;
      c.stream_id = f.Text("StreamID", true);
      c.publish_token = f.Text("PublishToken", true);
      c.stream_server = f.Text("StreamServer");
      c.media_id = f.Text("MediaID");
      c.media_type = f.Int("MediaType");
      c.send = f.Int("Send");
      return c;
    }
    case kCmdSelectServerRep: {
      SelectServerRep c;
      c.stream_id = f.Text("StreamID", true);
      c.send = f.Int("Send");
      c.result = f.Result();
      return c;
    }
    case kCmdStreamEventRep: {
      StreamEventRep c;
      c.stream_id = f.Text("StreamID", true);
      c.width = f.Int("Width");
      c.height = f.Int("Height");
      c.channel_type = f.Int("ChannelType");
      c.report_type = f.Int("ReportType");
      c.result = f.Result();
      return c;
    }
    default:
      return UnknownCommand{};
  }
}

}  // namespace

std::string PrintCommand(uint16_t id, const std::vector<CommandField>& fields) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, id);
  for (const CommandField& field : fields) {
    if (const int64_t* number = std::get_if<int64_t>(&field.value)) {
      TiXmlElement child(field.name);
      child.SetAttribute("val", std::to_string(*number).c_str());
      cmd.InsertEndChild(child);
    } else {
      WXmlParser_AddFieldValue(&cmd, field.name, std::get<std::string>(field.value).c_str());
    }
  }
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  cmd.Accept(&printer);
  return std::string(printer.CStr(), printer.Size());
}

bool ParseCommandElement(const uint8_t* data, uint32_t length, TiXmlElement* element) {
  if (data == nullptr || element == nullptr || length < kMinCommandLength) return false;
  if (length > static_cast<uint32_t>(INT32_MAX)) return false;
  return WXmlParser_LoadCommand(element, reinterpret_cast<const char*>(data), static_cast<int>(length)) != nullptr;
}

std::optional<ReadCommand> ReadControlCommand(const TiXmlElement& element) {
  uint16_t id = 0;
  if (WXmlParser_GetCommand(&element, id) == nullptr) return std::nullopt;
  FieldReader reader(element);
  ReadCommand read;
  read.id = id;
  read.command = ReadFields(id, reader);
  if (reader.missing() != nullptr) {
    MT_LOG("ERR:ReadControlCommand cmd[%d] without field %s, ignored.\n", id, reader.missing());
    return std::nullopt;
  }
  return read;
}

std::optional<ReadCommand> ReadControlCommand(const uint8_t* data, uint32_t length) {
  TiXmlElement element("cmd");
  if (!ParseCommandElement(data, length, &element)) return std::nullopt;
  return ReadControlCommand(element);
}

}  // namespace wmultiavmp
