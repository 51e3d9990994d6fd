// libFuzzer target: a received session payload through the XML frame
// decoder.
#include "clientcommon/xmlmsgcodec/fuzz/xml_frame_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return xmlframefuzz::FuzzXmlFrame(data, size);
}
