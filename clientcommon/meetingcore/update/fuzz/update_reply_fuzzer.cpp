// libFuzzer target: an update reply, received in chunks, through the reply
// reader.
#include "clientcommon/meetingcore/update/fuzz/update_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return updatefuzz::FuzzUpdateReply(data, size);
}
