/*
 * Feeds one fuzz input to ConfMsgParser as a received message and checks what comes back through
 * CountingCallback. The parser outlives the call while the callback is new for each input, so its
 * counters describe just this message. Reading the sizes and lengths of reported texts makes the
 * run touch the data handed over, and a broken expectation ends in FUZZ_CHECK.
 */
#include "clientcommon/meetingcore/protocol/fuzz/protocol_fuzz_entry.h"

#include <cstring>
#include <string>

#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "baselib/fuzz_check.h"

namespace protocolfuzz {

namespace {

// Counts the calls and touches every text and list it is given.
class CountingCallback : public IConfEventCallback {
 public:
  void OnFrontUserLoginRep(int, LocalDoMainInfo& info) override { Touch(info.strLocalNodeID); }
  void OnFrontRoomListRep(int result, std::list<RoomInfo>& rooms, bool) override {
    ++calls;
    // A failed result must come with an empty list; a successful one may be empty too.
    FUZZ_CHECK(result == 0 || rooms.empty());
    for (const RoomInfo& room : rooms) {
      bytes += room.strRoomName.size() + room.strRoomNodeID.size();
    }
  }
  void OnFrontRoomLoginRep(int result, RoomInfo& room) override {
    ++calls;
    FUZZ_CHECK(result == 0 || room.lsService.empty());
    for (const RoomService& s : room.lsService) bytes += s.strSrvAddr.size() + s.strSrvName.size();
    bytes += room.strToken.size();
  }
  void OnFrontRoomLogoutRep() override { ++calls; }
  void OnFrontUserLogoutRep() override { ++calls; }
  void OnEntranceConfigRep(const char* platform, const char* address, const HostResolve& resolve) override {
    ++calls;
    FUZZ_CHECK(address != nullptr);
    if (platform) bytes += std::strlen(platform);
    for (const HostResolveEntry& entry : resolve.lsResolve) {
      FUZZ_CHECK(entry.nType != 0);
      FUZZ_CHECK(!entry.lsAddr.empty());
    }
  }
  void Touch(const std::string& text) {
    ++calls;
    bytes += text.size();
  }
  int calls = 0;
  size_t bytes = 0;
};

}  // namespace

int FuzzConfFrame(const uint8_t* data, size_t size) {
  // Inputs up to 16 bytes longer than the frame buffer still pass, so the parser also meets sizes
  // just above it.
  if (size > XmlMsgCodec::kFrameBufferSize + 16) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  static ConfMsgParser parser;
  CountingCallback callback;
  parser.ProcessMsg(1, data, length, &callback);
  // Zero calls are fine, as an input may be rejected without any report.
  FUZZ_CHECK(callback.calls <= 1);
  return 0;
}

}  // namespace protocolfuzz
