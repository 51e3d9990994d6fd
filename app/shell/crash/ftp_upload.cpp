/*
 * Turns one blocking libcurl easy transfer into an FtpResult for creating a folder or sending a
 * file. Both operations claim the shared sending_ flag, normalise the address, fetch the libcurl
 * function table, apply the same options to a fresh handle, perform, and judge success by both the
 * curl code and the server's last reply. Failures before the transfer return early with reply code
 * 0 and a fixed text. Handle, error buffer and limits belong to a single call, so nothing but the
 * flag carries over to the next.
 */
#include "ftp_upload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/analytics/late_libraries.h"

namespace shellcrash {
namespace {

using analytics::CurlFunctions;

std::string Trim(const std::string& s) {
  // The casts below matter because isspace is undefined for negative char values, such as UTF-8
  // bytes. For text of white space alone, b reaches e and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Marks the uploader busy for one operation; a second start is refused.
class Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    taken_ = flag_.compare_exchange_strong(expected, true);
  }
  ~Busy() {
    // Only the holder clears the flag; otherwise a refused call would release the operation still
    // running.
    if (taken_) flag_ = false;
  }
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  bool taken_ = false;
};

int CancelCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort the transfer, so perform returns an error.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

void CommonOptions(const CurlFunctions* api, CURL* curl, const KTXFtpUpload& up, char* errbuf) {
  if (up.cancel != nullptr) {
    api->curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CancelCheck);
    api->curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(up.cancel));
    // Progress callbacks are off by default; without this CancelCheck would not be called.
    api->curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  // Keeps libcurl's timeouts from using signals, which are unsuitable off the main thread.
  api->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(up.deadline.count()));
  api->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // With the next option: under 1 byte per second for the whole stall time ends the transfer.
  api->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(up.stall.count()));
  api->curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(up.stall.count()));
  api->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  // libcurl keeps this pointer, so the caller's buffer must outlive the handle.
  api->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (!up.userName.empty()) {
    api->curl_easy_setopt(curl, CURLOPT_USERNAME, up.userName.c_str());
    api->curl_easy_setopt(curl, CURLOPT_PASSWORD, up.userPwd.c_str());
  }
  if (!up.ca_file.empty()) api->curl_easy_setopt(curl, CURLOPT_CAINFO, up.ca_file.c_str());
}

std::string ErrorText(const CurlFunctions* api, CURLcode rc, const char* errbuf) {
  // The buffer holds the more specific message but can stay empty, hence the generic text.
  return errbuf[0] ? errbuf : api->curl_easy_strerror(rc);
}

}  // namespace

std::optional<std::string> KTXFtpUpload::smartFtpURLForString(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  const size_t at = t.find("://");
  if (at == std::string::npos) return "ftp://" + t;
  std::string scheme = t.substr(0, at);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "ftp") return t;
  return std::nullopt;
}

FtpResult KTXFtpUpload::startCreateDir(const std::string& base, const std::string& folder) {
  FtpResult r;
  Busy busy(sending_);
  if (!busy.taken()) return {false, 0, "busy"};
  auto url = smartFtpURLForString(base);
  // The name goes unescaped into the MKD command, where a line break would end it early; a slash
  // would make it a path.
  if (!url || folder.empty() || folder.find('/') != std::string::npos || folder.find('\n') != std::string::npos ||
      folder.find('\r') != std::string::npos)
    return {false, 0, "bad address or folder"};
  // The final slash makes libcurl enter the last component as a folder instead of taking it for a
  // file name.
  if (url->back() != '/') *url += '/';
  const CurlFunctions* api = analytics::Curl();
  if (api == nullptr) return {false, 0, "no FTP client library"};
  CURL* curl = api->curl_easy_init();
  if (curl == nullptr) return {false, 0, "cannot create a transfer"};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CommonOptions(api, curl, *this, errbuf);
  api->curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  api->curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  api->curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
  curl_slist* quote = api->curl_slist_append(nullptr, ("MKD " + folder).c_str());
  // Runs MKD after libcurl has changed into the base folder; the list must live until perform
  // returns.
  api->curl_easy_setopt(curl, CURLOPT_POSTQUOTE, quote);
  CURLcode rc = api->curl_easy_perform(curl);
  api->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.reply_code);
  r.success = rc == CURLE_OK && r.reply_code == 257;
  r.status = r.success ? "create success" : ErrorText(api, rc, errbuf);
  api->curl_slist_free_all(quote);
  api->curl_easy_cleanup(curl);
  std::fprintf(stderr, "Stop:%s\n", r.status.c_str());
  return r;
}

FtpResult KTXFtpUpload::startSendFile(const std::string& folder, const std::string& path) {
  FtpResult r;
  Busy busy(sending_);
  if (!busy.taken()) return {false, 0, "busy"};
  auto url = smartFtpURLForString(folder);
  if (!url) return {false, 0, "bad address"};
  const CurlFunctions* api = analytics::Curl();
  if (api == nullptr) return {false, 0, "no FTP client library"};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {false, 0, "File read error"};
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (url->back() != '/') *url += '/';
  const size_t slash = path.find_last_of('/');
  // Only the last path component becomes the remote name, and length 0 means up to the terminator.
  // Braces are escaped: "-{12345678}.zip" becomes "-%7B12345678%7D.zip".
  char* escaped = api->curl_easy_escape(nullptr, path.c_str() + (slash == std::string::npos ? 0 : slash + 1), 0);
  CURL* curl = escaped != nullptr ? api->curl_easy_init() : nullptr;
  if (curl == nullptr) {
    if (escaped != nullptr) api->curl_free(escaped);
    std::fclose(f);
    return {false, 0, "cannot create a transfer"};
  }
  *url += escaped;
  api->curl_free(escaped);
  char errbuf[CURL_ERROR_SIZE] = {0};
  CommonOptions(api, curl, *this, errbuf);
  api->curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  api->curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // With no read callback set, libcurl reads with fread, so f stays open until perform is done.
  api->curl_easy_setopt(curl, CURLOPT_READDATA, f);
  api->curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  CURLcode rc = api->curl_easy_perform(curl);
  api->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.reply_code);
  // Local end of file is not success: the server must confirm with 226.
  r.success = rc == CURLE_OK && (r.reply_code == 226 || r.reply_code == 250);
  r.status = r.success ? "upload success" : (rc == CURLE_OK ? "no transfer confirmation" : ErrorText(api, rc, errbuf));
  api->curl_easy_cleanup(curl);
  std::fclose(f);
  std::fprintf(stderr, "Stop:%s\n", r.status.c_str());
  return r;
}

}  // namespace shellcrash
