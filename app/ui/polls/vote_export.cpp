/*
 * Turns a poll into text and puts that text on disk under a name built from the local time.
 * Building the text touches no file, so ExportVoteResults does all the disk work: folder, target
 * file, temporary file, rename. Each failing step sets its own status, logs and returns, so the
 * status tells how far the export came.
 */
#include "app/ui/polls/vote_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdarg>
#include <cstring>

#include "app/ui/polls/vote_letters.h"
#include "baselib/wpaths.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"

namespace zvpolls {

namespace {

// Formats into a stack buffer first and falls back to the heap only for longer text. The attribute
// lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for a
  // second pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    va_end(args);
    return out;
  }
  // The count excludes the terminating zero: 255 characters just fit in 256 bytes, while 256 go to
  // the other branch, which makes room for the zero and then trims it off.
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Loops because write may take only part of the text; an interrupted call is repeated, any other
// failure or a zero count ends with false. Empty text succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A field of one line: control characters (line feeds and tabs above all,
// which would forge lines or columns of the file) become blanks.
std::string OneLine(const std::string& text) {
  std::string out = text;
  // The cast keeps UTF-8 intact: bytes from 0x80 up would be negative as signed char and pass for
  // control characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::string BuildVoteExportText(const zvmodels::VoteInfoObj& poll) {
  std::string text;
  text += "主题：" + OneLine(poll.name) + "\n";
  text += "描述：" + OneLine(poll.desc) + "\n";
  text += Format("投票时长：%" PRId64 "分钟\n", poll.dura);
  text += std::string("记名投票：") + (poll.isRememberNameVote ? "是" : "否") + "\n\n";
  for (const zvmodels::VoteItemObj& item : poll.itemList) {
    text += "投票内容：" + OneLine(item.content) + "\n";
    text += std::string("选项类型：") + (item.type == 1 ? "单选" : "多选") + "\n";
    text += "投票选项：\t\t票数：\t\t百分比：\n";
    for (size_t i = 0; i < item.optionList.size(); ++i) {
      const zvmodels::VoteOptionObj& option = item.optionList[i];
      text += VoteOptionLetter(static_cast<int64_t>(i)) + "." + OneLine(option.text);
      // The share is stored as a fraction, so 0.256 is written as 26%.
      text += Format("\t\t%" PRId64 "\t\t%.0f%%\n", option.selectUserCount, option.percentage * 100);
    }
    text += "\n";
  }
  return text;
}

std::string VoteExportFileName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return std::string("投票结果-") + stamp + ".txt";
}

VoteExportResult ExportVoteResults(const zvmodels::VoteInfoObj& poll, const std::string& documents,
                                   std::time_t when) {
  VoteExportResult result;
  result.folder = documents + "/" + kVoteExportFolderName + "/";
  const std::string folder = documents + "/" + kVoteExportFolderName;
  // The empty check must come first: with no documents path the folder would otherwise be made at
  // the root of the file system.
  if (documents.empty() || !WBASELIB::EnsureFolder(folder)) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("poll export: cannot make the folder %s", folder.c_str());
    result.status = VoteExportStatus::kFolderError;
    return result;
  }
  const std::string path = result.folder + VoteExportFileName(when);
  // Without O_TRUNC, an existing file of the same name keeps its content until the rename replaces
  // it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("poll export: cannot create %s: %s", path.c_str(), std::strerror(errno));
    result.status = VoteExportStatus::kFileError;
    return result;
  }
  ::close(fd);
  result.path = path;

  // Atomically: the text goes to a temporary file beside it, then replaces it.
  std::string temp = result.folder + ".vote-export-XXXXXX";
  // mkstemp writes the final name into temp itself, so the later rename and unlink use the real
  // name. Sharing the folder keeps the rename within one file system.
  const int tfd = ::mkstemp(temp.data());
  bool written = tfd >= 0 && WriteAll(tfd, BuildVoteExportText(poll));
  if (tfd >= 0) {
    // The call stands before "&& written" in these three steps so that it runs even after an
    // earlier failure; otherwise the descriptor could stay open.
    written = ::fsync(tfd) == 0 && written;
    // mkstemp creates the file for its owner only; this gives it the same mode that was asked for
    // the target.
    written = ::fchmod(tfd, 0644) == 0 && written;
    written = ::close(tfd) == 0 && written;
  }
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) {
    result.status = VoteExportStatus::kSaved;
    return result;
  }
  zvcontrols::ZVLogAdaptor::LogWithFormat("poll export: cannot write %s: %s", path.c_str(), std::strerror(errno));
  if (tfd >= 0) ::unlink(temp.c_str());
  result.status = VoteExportStatus::kWriteError;
  return result;
}

}  // namespace zvpolls
