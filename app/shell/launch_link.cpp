/*
 * Turns the raw text of a launch link into a login record through functions that share no state,
 * each taking what the one before returned. Decoding runs before splitting, so an escaped
 * parenthesis separates pairs just as a plain one does. LinkServerType needs the raw text instead,
 * because formatUrlParam may have removed the scheme it looks for. Undecodable text gives nullopt,
 * while a missing pair just leaves the record's default.
 */
#include "app/shell/launch_link.h"

#include <climits>

namespace zvshell {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte is part of the count: with extra = 2 and two bytes left, 2 <= 2 refuses the
    // text before s[i + k] could run past its end.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Indexed by the number of continuation bytes: C0 AF gives 0x2F, below kMin[1] = 0x80, so it
    // is overlong.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string_view FirstPiece(std::string_view value) {
  const size_t comma = value.find(',');
  return comma == std::string_view::npos ? value : value.substr(0, comma);
}

const std::string* Find(const UrlParamMap& pairs, const char* key) {
  auto it = pairs.find(key);
  return it == pairs.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> PercentDecodeOnce(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const int byte = hi * 16 + lo;
    if (byte == 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
    // With the loop's own ++i this skips the whole escape, so a decoded "%" is not read again in
    // this pass: "%2541" gives "%41".
    i += 2;
  }
  if (!IsValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> formatUrlParam(std::string_view raw, const std::vector<std::string>& prefixes) {
  if (prefixes.empty() || raw.size() > kMaxLinkBytes) return std::nullopt;
  // PercentDecodeOnce refuses only escaped zero bytes; a plain one would pass through it.
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(raw);
  // Real links are encoded once or twice. A link nested deeper ("%252525…")
  // would cost one pass over the whole text per level, so it is refused
  // after kMaxDecodePasses instead.
  for (int pass = 0;; ++pass) {
    std::optional<std::string> decoded = PercentDecodeOnce(text);
    if (!decoded) return std::nullopt;
    if (*decoded == text) break;
    // Passes 0 to 15 may change the text; pass 16 may only confirm that nothing is left to decode.
    if (pass == kMaxDecodePasses) return std::nullopt;
    text = std::move(*decoded);
  }
  for (const std::string& prefix : prefixes) {
    // An empty prefix would match at every position without moving `from`, and the loop below
    // would not end.
    if (prefix.empty() || text.find(prefix) == std::string::npos) continue;
    std::string removed;
    removed.reserve(text.size());
    size_t from = 0;
    // The search runs over the original text, so a prefix formed by a removal stays: "ab" taken
    // from "aabb" leaves "ab".
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, from)) {
      removed.append(text, from, at - from);
      from = at + prefix.size();
    }
    removed.append(text, from, std::string::npos);
    return removed;
  }
  return text;
}

UrlParamMap GetOperateWithUrlText(std::string_view text) {
  UrlParamMap pairs;
  size_t start = 0;
  for (size_t close = text.find(')'); close != std::string_view::npos; close = text.find(')', start)) {
    const std::string_view piece = text.substr(start, close - start);
    start = close + 1;
    // Only the first "(" cuts, so "a(b(c)" gives the key "a" and the value "b(c"; text after the
    // last ")" is dropped.
    const size_t open = piece.find('(');
    if (open == std::string_view::npos || open == 0) continue;
    pairs[std::string(piece.substr(0, open))] = std::string(piece.substr(open + 1));
  }
  return pairs;
}

std::string LinkServerType(std::string_view raw) { return raw.rfind("launcher.zvent", 0) == 0 ? "1" : "0"; }

int32_t LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capped one above INT_MAX, so the product stays far inside int64_t however many digits
    // follow, and "-2147483648" still comes out exact.
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

UrlLoginParam MakeUrlLoginParam(const UrlParamMap& pairs) {
  UrlLoginParam param;
  const std::string* user_type = Find(pairs, "userType");
  // Without a userType, or with one that does not read as 1, this is a room login; "1x" reads as
  // 1.
  param.loginKind = user_type != nullptr && LeadingInt(*user_type) == 1 ? 0 : 1;
  if (const std::string* v = Find(pairs, "userName")) param.userName = *v;
  if (const std::string* v = Find(pairs, "roomID")) param.roomID = *v;
  if (const std::string* v = Find(pairs, "roomPwd")) param.roomPwd = *v;
  if (const std::string* v = Find(pairs, "userPwd")) param.userPwd = *v;
  if (const std::string* v = Find(pairs, "svrAddress")) param.svrAddress = std::string(FirstPiece(*v));
  if (const std::string* v = Find(pairs, "nickName")) param.nickName = *v;
  if (const std::string* v = Find(pairs, "svrPort")) param.svrPort = LeadingInt(FirstPiece(*v));
  if (const std::string* v = Find(pairs, "auto")) param.autoLogin = LeadingInt(*v);
  if (const std::string* v = Find(pairs, "sType")) param.sType = LeadingInt(*v);
  return param;
}

}  // namespace zvshell
