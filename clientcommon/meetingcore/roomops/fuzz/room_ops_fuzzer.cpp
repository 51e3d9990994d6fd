// libFuzzer target of the room command reader.
#include <cstddef>
#include <cstdint>

#include "clientcommon/meetingcore/roomops/fuzz/room_ops_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return roomopsfuzz::FuzzRoomCommand(data, size);
}
