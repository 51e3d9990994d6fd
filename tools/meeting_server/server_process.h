// The meeting service's tests and benchmarks start it (and the headless
// driver) through the tools' shared child-process harness, and talk to it
// in conference commands over sessions of their own.
#pragma once

#include <tinyxml.h>

#include <string>

#include "baselib/wxml_parser.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "tools/testing/process_harness.h"

namespace meetingserver {

using toolstest::FreeTcpPort;
using toolstest::NowMs;
using ServerProcess = toolstest::ChildProcess;

// Sends the command text `request` on session `id` (opened with `waiter`'s
// notify) and parses the next message received into `reply`; false when
// either failed or nothing came within `limit_ms`.
inline bool ExchangeXml(ISessionManager2* sessions, toolstest::SessionWaiter& waiter, XmlMsgCodec& codec,
                        uint16_t id, const std::string& request, TiXmlElement* reply, int limit_ms = 10000) {
  TiXmlElement cmd("cmd");
  if (WXmlParser_LoadCommand(&cmd, request.c_str(), static_cast<int>(request.size())) == nullptr ||
      codec.SendXml(&cmd, id) != 0)
    return false;
  SESSION_EVENT* event = waiter.Next(sessions, id, SESSION_EVENT_DATA, limit_ms);
  const bool parsed = event != nullptr && codec.ParseFrame(event->pData, event->nDataLen, reply);
  if (event) sessions->FreeEvent(id, event);
  return parsed;
}

}  // namespace meetingserver
