// ConfMsgParser: reads one command received from the entrance, front or room
// server and calls the callback operation of that command.
//
// ProcessMsg unwraps the frame, reads the command number and the command's
// fields one by one into the meeting records, and calls the operation on the
// callback given with the message, so a reply that arrives after the stage
// changed reaches the new stage's action. Every missing field keeps its own
// default; a reply whose required field is missing is delivered as a failure
// (-1) to the waiting action. Frames that cannot be read are logged and
// dropped; unknown commands are dropped silently.
//
// Ownership: the callback and the step collector are borrowed.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "clientcommon/meetingcore/room/room_msg_reader.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"

class TiXmlElement;

// Command numbers of the entrance and front-server conversation.
namespace confcmd {
constexpr uint16_t kEntranceConfigReq = 1000;
constexpr uint16_t kEntranceConfigRep = 1100;
constexpr uint16_t kFrontUserLoginReq = 30000;
constexpr uint16_t kFrontUserLoginRep = 30001;
constexpr uint16_t kFrontRoomListReq = 30002;
constexpr uint16_t kFrontRoomListRep = 30003;
constexpr uint16_t kFrontRoomLoginReq = 30004;
constexpr uint16_t kFrontRoomLoginRep = 30005;
constexpr uint16_t kFrontRoomLogoutReq = 30008;
constexpr uint16_t kFrontRoomLogoutRep = 30009;
constexpr uint16_t kFrontUserLogoutReq = 30010;
constexpr uint16_t kFrontUserLogoutRep = 30011;
}  // namespace confcmd

// Field readers of the command documents. Each reads the first field of
// that name; a missing field (or one without "val") gives the default.
namespace conffield {
// Decimal from the start of the text ("12x" is 12, "x" is 0).
int32_t Int(const TiXmlElement* element, const char* name, int32_t missing);
// A result code: like Int, but a text that is not a number keeps
// `missing` (a failure), never reading as success.
int32_t Result(const TiXmlElement* element, const char* name);
// The text, or null when missing.
const char* Text(const TiXmlElement* element, const char* name);
}  // namespace conffield

class ConfMsgParser {
 public:
  ConfMsgParser();
  ConfMsgParser(const ConfMsgParser&) = delete;
  ConfMsgParser& operator=(const ConfMsgParser&) = delete;

  void SetStepResultCollect(meetingcore::StepResultCollect* steps) {
    m_pSteps = steps;
    m_RoomReader.SetStepResultCollect(steps);
  }
  // The reader of the room's commands (local user, clocks).
  CRoomMsgReader& RoomReader() { return m_RoomReader; }
  // Always 0.
  long ProcessMsg(uint16_t sessionId, const uint8_t* data, uint32_t length, IConfMsgReadCallback* callback);

 private:
  void ParseEntranceConfigRep(TiXmlElement* cmd);
  void ParseFrontUserLoginRep(TiXmlElement* cmd);
  void ParseFrontRoomListRep(TiXmlElement* cmd);
  void ParseFrontRoomLoginRep(TiXmlElement* cmd);
  void CompleteStep(meetingcore::StepType step, int result);

  XmlMsgCodec m_Codec;
  IConfMsgReadCallback* m_pReadCallback = nullptr;
  uint16_t m_wLogValue = 0;
  meetingcore::StepResultCollect* m_pSteps = nullptr;
  CRoomMsgReader m_RoomReader;
};
