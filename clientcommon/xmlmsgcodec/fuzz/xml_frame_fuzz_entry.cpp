/*
 * Runs one input through a codec that stays alive between calls and aborts through FUZZ_CHECK when
 * a result breaks a rule. The input is unwrapped first, and a nonempty text that comes out is
 * packed and unwrapped again and must match. The same input then goes to ParseFrame, and the tree
 * of a parsed command is walked for values that are not sound.
 */
#include "clientcommon/xmlmsgcodec/fuzz/xml_frame_fuzz_entry.h"

#include <tinyxml.h>

#include <string>

#include "baselib/fuzz_check.h"
#include "baselib/wxml_guard.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"

namespace xmlframefuzz {

namespace {

bool Sound(const std::string& value) {
  return value.find('\0') == std::string::npos && WBASELIB::IsValidUtf8(value.data(), value.size());
}

// Whatever a peer sent, a parsed command hands its readers UTF-8 without NUL.
void CheckSoundValues(const TiXmlNode* root) {
  const TiXmlNode* node = root;
  while (node) {
    if (const TiXmlElement* element = node->ToElement()) {
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) FUZZ_CHECK(Sound(a->ValueStr()));
    } else if (const TiXmlText* text = node->ToText()) {
      FUZZ_CHECK(Sound(text->ValueStr()));
    }
    // Walks depth first without recursion, so deep nesting costs no stack. The climb below stops
    // at root, whose own siblings are not visited.
    if (const TiXmlNode* child = node->FirstChild()) {
      node = child;
      continue;
    }
    while (node != root && !node->NextSibling()) node = node->Parent();
    if (node == root) break;
    node = node->NextSibling();
  }
}

}  // namespace

int FuzzXmlFrame(const uint8_t* data, size_t size) {
  if (size > XmlMsgCodec::kFrameBufferSize + 16) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  static XmlMsgCodec codec;
  static const bool ready = codec.InitReceiveOnly();
  FUZZ_CHECK(ready);
  const char* text = nullptr;
  uint32_t text_length = 0;
  const bool unpacked = codec.UnpackFrame(data, length, &text, &text_length);
  if (unpacked) {
    FUZZ_CHECK(text_length <= XmlMsgCodec::kMaxBody);
    FUZZ_CHECK(text[text_length] == '\0');
    // The second UnpackFrame writes over the receive buffer that text points into, so the first
    // result is compared through a copy.
    const std::string copy(text, text_length);
    const uint8_t* frame = nullptr;
    uint32_t frame_length = 0;
    FUZZ_CHECK(codec.PackFrame(copy.data(), text_length, &frame, &frame_length));
    const std::string packed(reinterpret_cast<const char*>(frame), frame_length);
    // An empty text packs to the flag byte alone, which UnpackFrame refuses, so it has no round
    // trip to check.
    if (text_length > 0) {
      const char* again = nullptr;
      uint32_t again_length = 0;
      FUZZ_CHECK(codec.UnpackFrame(reinterpret_cast<const uint8_t*>(packed.data()), frame_length, &again,
                                   &again_length));
      FUZZ_CHECK(std::string(again, again_length) == copy);
    }
  }
  TiXmlElement cmd("cmd");
  const bool parsed = codec.ParseFrame(data, length, &cmd);
  FUZZ_CHECK(!parsed || (unpacked && cmd.ValueStr() == "cmd"));
  if (parsed) CheckSoundValues(&cmd);
  return 0;
}

}  // namespace xmlframefuzz
