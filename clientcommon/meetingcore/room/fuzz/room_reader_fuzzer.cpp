// libFuzzer target: a command text through the readers of every room
// command.
#include "clientcommon/meetingcore/room/fuzz/room_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return roomfuzz::FuzzRoomReader(data, size); }
