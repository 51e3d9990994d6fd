// FTP operations of the crash-report upload over libcurl: create a folder,
// or upload one file into a folder. One operation at a time; each has a
// total deadline and a stall limit, and succeeds only when the server
// confirms it (257 for a folder, 226 for a file).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace shellcrash {

struct FtpResult {
  bool success = false;
  long reply_code = 0;   // the server's last reply code
  std::string status;    // "create success", "upload success" or why not
};

class KTXFtpUpload {
 public:
  std::string userName;
  std::string userPwd;
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};
  std::chrono::seconds stall{20};  // no progress for this long fails
  std::string ca_file;             // for explicit FTPS; empty: system CAs
  // When set and it turns true, the running operation ends at once as a
  // failure (the program is quitting).
  const std::atomic<bool>* cancel = nullptr;

  // Trimmed text; "ftp://" added when there is no scheme; a scheme other
  // than ftp (any case) or only white space gives nothing.
  static std::optional<std::string> smartFtpURLForString(const std::string& text);

  // Creates `folder` under `base`. Blocks until the server answered.
  FtpResult startCreateDir(const std::string& base, const std::string& folder);
  // Uploads the local file `path` into the folder address `folder`.
  FtpResult startSendFile(const std::string& folder, const std::string& path);
  bool isSending() const { return sending_.load(); }

 private:
  std::atomic<bool> sending_{false};
};

}  // namespace shellcrash
