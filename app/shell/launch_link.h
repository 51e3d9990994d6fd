// Launch links: a meeting joined from outside the client. A link is the
// registered scheme's prefix ("zorvex://") followed by pairs written as a
// key with its value in parentheses, "roomID(1001)nickName(Ann)", possibly
// percent-encoded (more than once). formatUrlParam decodes it and removes
// the scheme, GetOperateWithUrlText splits the pairs, and MakeUrlLoginParam
// fills the record the login window is handed.
//
//   std::optional<std::string> text = formatUrlParam(raw, {"zorvex://"});
//   if (!text || text->empty()) return;            // ignored
//   UrlParamMap pairs = GetOperateWithUrlText(*text);
//   pairs["sType"] = LinkServerType(raw);
//   UrlLoginParam param = MakeUrlLoginParam(pairs);
//
// Links come from other programs (a browser, a second start of ours), so
// every function takes hostile text: lengths are bounded, a broken escape
// or an escape for a zero byte stops the decoding rather than cutting the
// text, and nothing is read past the given text.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvshell {

// The link schemes this client declares (the .desktop file names them as
// x-scheme-handler/zorvex and x-scheme-handler/launcher.zvent).
inline constexpr const char* kLinkScheme = "zorvex";
// The launcher's scheme: its links set the server-address flag (sType 1).
inline constexpr const char* kLauncherScheme = "launcher.zvent";

// Links longer than this are refused whole: no meeting link comes near it,
// and it bounds the work a hostile link can cause.
inline constexpr size_t kMaxLinkBytes = 256 * 1024;

// Decoding passes before a link counts as undecodable.
inline constexpr int kMaxDecodePasses = 16;

using UrlParamMap = std::map<std::string, std::string>;

// What the login window is handed; absent texts are empty.
struct UrlLoginParam {
  uint32_t loginKind = 1;  // 0 account login ("userType" is "1"), 1 room login
  std::string userName;
  std::string roomID;
  std::string roomPwd;
  std::string userPwd;
  std::string svrAddress;  // the first of several, split at ","
  std::string nickName;
  int32_t svrPort = 0;  // the first of several; 0 when absent or not a number
  int32_t autoLogin = 0;
  int32_t sType = 0;
};

// One percent-decoding pass as UTF-8. Nothing (std::nullopt) when an escape
// is broken ("%4", "%zz"), decodes to a zero byte, or the result is not
// valid UTF-8.
std::optional<std::string> PercentDecodeOnce(std::string_view text);

// Decodes `raw` again and again until a pass changes nothing (so doubly
// encoded values arrive decoded), then removes every occurrence of the
// first of `prefixes` that occurs. Nothing when `prefixes` is empty, the
// link is longer than kMaxLinkBytes, or its escapes cannot be decoded.
// A link without any of the prefixes comes back decoded and unchanged.
std::optional<std::string> formatUrlParam(std::string_view raw, const std::vector<std::string>& prefixes);

// Splits the pair text at every ")"; each piece but the last is cut at its
// first "(" into key and value. A piece without "(" (or with an empty key)
// is skipped; of two equal keys the later wins.
UrlParamMap GetOperateWithUrlText(std::string_view text);

// "1" when the raw link (before decoding) begins with "launcher.zvent",
// else "0".
std::string LinkServerType(std::string_view raw);

// Fills the record from the pairs.
UrlLoginParam MakeUrlLoginParam(const UrlParamMap& pairs);

// The integer at the start of `text` (optional sign, decimal digits), 0
// when there is none; clamped to the 32-bit range.
int32_t LeadingInt(std::string_view text);

}  // namespace zvshell
