#include "clientcommon/meetingcore/roomops/room_ops_records.h"

#include <cstring>

namespace {
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::string CutUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Step back over the continuation bytes of the character that would be
  // split, then over its lead byte; a run of stray continuation bytes
  // longer than a character is cut where it is.
  size_t back = end;
  while (back > 0 && end - back < 4 && IsContinuation(static_cast<unsigned char>(text[back]))) --back;
  if (back != end && end - back < 4) {
    const unsigned char lead = static_cast<unsigned char>(text[back]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (back + need > end) end = back;
  }
  return text.substr(0, end);
}

void SetChatFontFaceName(LOGFONTA& font, const char* name) {
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  if (!name) return;
  const std::string cut = CutUtf8(name, kChatFontFaceSize - 1);
  std::memcpy(font.lfFaceName, cut.data(), cut.size());
}
