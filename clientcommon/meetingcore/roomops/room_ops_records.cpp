/*
 * Cuts UTF-8 text by bytes and fills a font's face name through that same cut.
 */
#include "clientcommon/meetingcore/roomops/room_ops_records.h"

#include <cstring>

#include "clientcommon/meetingcore/container/text_bounds.h"

std::string CutUtf8(const std::string& text, size_t max_bytes) {
  return std::string(meetingcore::Utf8Prefix(text, max_bytes));
}

void SetChatFontFaceName(LOGFONTA& font, const char* name) {
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  if (!name) return;
  const std::string cut = CutUtf8(name, kChatFontFaceSize - 1);
  // At most 31 bytes land in the zeroed array, so a terminator always remains.
  std::memcpy(font.lfFaceName, cut.data(), cut.size());
}
