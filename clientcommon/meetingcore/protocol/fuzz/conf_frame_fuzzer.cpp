// libFuzzer target: a received session payload through the frame decoder
// and the command reader.
#include "clientcommon/meetingcore/protocol/fuzz/protocol_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return protocolfuzz::FuzzConfFrame(data, size);
}
