// Steps the server-facing actions share: reading the client configuration,
// preparing the cached login parameters, opening a session whose events the
// core's session receiver routes, and writing the front user login.
//
// Threads: main thread only. The container is borrowed.
#pragma once

#include <cstdint>
#include <string>

#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"

class CConfDataContainer;

namespace meetingcore {

ClientConfig ReadClient(CConfDataContainer* data);
// What the entrance request and the front user login send of the client.
FrontClientInfo FrontClient(const ClientConfig& config);
// The cached login parameters, with their address link built (and cached)
// when none is set yet; the cached proxy is applied first.
LoginParam PrepareLogin(CConfDataContainer* data);
// A session to `link` with application `app`, its events routed by the
// core's session receiver; 0 when none could be requested.
uint16_t OpenSession(CConfDataContainer* data, const std::string& link, uint16_t app);
// The front user login (30000) on the container's login session.
int WriteFrontUserLogin(CConfDataContainer* data);

}  // namespace meetingcore
