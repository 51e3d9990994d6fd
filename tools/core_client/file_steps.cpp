/*
 * Moves files between the local disk and a room's file list while the caller blocks and the main
 * loop keeps turning. Both directions check the local side first, wait for the file login, start
 * the transfer with a callback that counts into an Outcome on the caller's stack, and leave the
 * rest to AwaitTransfer. Every wait goes through PumpUntil, so a stop or a passed limit ends it
 * the same way everywhere. Negative results come from these steps, positive ones from the file
 * manager, and FileResultMeaning puts both into words.
 */
#include "tools/core_client/file_steps.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/wguid.h"
#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace coreclient {

namespace {

// Counts of one transfer's end events. They are plain ints, so the events have to arrive on the
// same thread that pumps and reads them.
struct Outcome {
  int finished = 0;
  int failed = 0;
};

// `user` carries the address of the Outcome that NotifyOf stored, so that object must still exist
// whenever an event arrives. Events other than the two end events change nothing.
int OnFileEvent(uint32_t, uint64_t event, int64_t, uint32_t, uint64_t user) {
  auto* outcome = reinterpret_cast<Outcome*>(user);
  if (event == FILEMP_EVENT_FINISHED) ++outcome->finished;
  if (event == FILEMP_EVENT_FAILED) ++outcome->failed;
  return 1;
}

std::wstring Wide(const std::string& text) {
  // A UTF-8 text never has more characters than bytes, so its size plus one for the terminator is
  // enough: "é" has 2 bytes, gets 3 slots and uses one. The returned string ends at the first
  // null.
  std::vector<wchar_t> out(text.size() + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(text.c_str(), out.data(), static_cast<int>(out.size()));
  return std::wstring(out.data());
}

// Only the bare address of `outcome` is stored. The callers therefore declare it in their own
// frame and keep it there until AwaitTransfer has returned.
WBASE_NOTIFY NotifyOf(Outcome* outcome) {
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &OnFileEvent;
  notify.nMsgId = 1;
  notify.nUserData = reinterpret_cast<uint64_t>(outcome);
  return notify;
}

enum class WaitEnd { kDone, kTimedOut, kStopped };

// Turns the main loop until `done`, the limit or a stop.
WaitEnd PumpUntil(const FileWaits& waits, std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // `done` is asked before the stop and the limit, so a condition that already holds wins even
  // with a limit of 0 or after a stop. Turns of at most 10 ms keep a stop or a passed limit from
  // going unnoticed for long.
  while (!done()) {
    if (waits.stopped && waits.stopped()) return WaitEnd::kStopped;
    if (std::chrono::steady_clock::now() > end) return WaitEnd::kTimedOut;
    waits.pump(std::chrono::milliseconds(10));
  }
  return WaitEnd::kDone;
}

bool LoginDone(CConfDataContainer& data) {
  IFileManager* files = data.GetFileManager();
  return files != nullptr && files->EnableSaveFileInServer() != 0;
}

// The file manager once the start-up's file login answered; null (with
// `result` set) when it did not.
IFileManager* LoggedIn(CConfDataContainer& data, const FileWaits& waits, int* result) {
  const WaitEnd end = PumpUntil(waits, waits.login, [&] { return LoginDone(data); });
  if (end == WaitEnd::kStopped) {
    *result = kFileInterrupted;
    return nullptr;
  }
  // Asks the login state itself rather than trusting the wait's end, so what decides is the state
  // at this moment. The manager is fetched anew below because it may have been null when the wait
  // began.
  if (!LoginDone(data)) {
    *result = kFileNoServer;
    return nullptr;
  }
  return data.GetFileManager();
}

// The server pushes the room's whole list right after the file login's
// reply, with no mark at its end: it is taken as complete once it stayed
// the same for a moment.
void WaitForListToSettle(CConfDataContainer& data, const FileWaits& waits) {
  // Each change of the entry count restarts this quiet time: with entries arriving at 100 ms and
  // 300 ms, the list counts as settled at about 800 ms. An empty list settles too, after 500 ms.
  // Only the count is compared, and when the login limit passes first the caller goes on with what
  // is there.
  constexpr auto kQuiet = std::chrono::milliseconds(500);
  size_t seen = data.RoomFiles().size();
  auto changed = std::chrono::steady_clock::now();
  PumpUntil(waits, waits.login, [&] {
    const auto now = std::chrono::steady_clock::now();
    if (data.RoomFiles().size() != seen) {
      seen = data.RoomFiles().size();
      changed = now;
    }
    return now - changed >= kQuiet;
  });
}

std::string Narrow(const wchar_t* text) {
  // One character takes at most 4 bytes in UTF-8, so a display name of full length still fits with
  // its terminator.
  std::vector<char> buffer(WFILE_NAME_CHARS * 4 + 1, '\0');
  WBASELIB::ConvertUnicodeToUtf8(text, buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

// The list's names for a line that says what is there instead.
std::string ListedNames(CConfDataContainer& data) {
  const std::vector<WFILELISTITEM>& items = data.RoomFiles();
  if (items.empty()) return "the list is empty";
  std::string names = std::to_string(items.size()) + (items.size() == 1 ? " entry: " : " entries: ");
  for (size_t i = 0; i < items.size() && i < 10; ++i) names += (i ? ", " : "") + Narrow(items[i].szDisplayName);
  if (items.size() > 10) names += ", ...";
  return names;
}

// Waits for the transfer's end; the step's result.
int AwaitTransfer(IFileManager* files, const FileWaits& waits, uint32_t id, const Outcome& outcome) {
  const WaitEnd end = PumpUntil(waits, waits.transfer, [&] { return outcome.finished + outcome.failed > 0; });
  // A failure outweighs a finish when both were counted. Success is also tested before the wait's
  // end, so a transfer that finished just as the stop came still counts as done.
  const bool ok = outcome.finished > 0 && outcome.failed == 0;
  // The error code is read before StopFile gives the transfer up. StopFile then runs on every
  // path, success included.
  const uint32_t error = ok ? 0 : files->GetErrorCode(id);
  files->StopFile(id);
  if (ok) return kFileDone;
  if (end == WaitEnd::kStopped) return kFileInterrupted;
  if (end == WaitEnd::kTimedOut) return kFileTimedOut;
  // A failure event without a code of its own must not come out as 0, which would read as success,
  // so it becomes 1.
  return error == 0 ? 1 : static_cast<int>(error);
}

}  // namespace

const char* FileResultMeaning(int result, bool upload) {
  switch (result) {
    case kFileDone: return nullptr;
    case kFileNoServer:
      return "no file server: the room named none, or its login did not answer within the reply time";
    case kFileNotListed: return "no entry of that name in the room's file list";
    case kFileTooLarge:
      return "the file is larger than 4 GiB, which the transfer protocol cannot carry (its sizes are 32-bit)";
    case kFileMissing: return "the local path does not exist or holds no regular file";
    case kFileRefused: return "the file manager did not start the transfer (is the client still logged in?)";
    case kFileTimedOut: return "the transfer did not end within its time";
    case kFileInterrupted: return "stopped by a signal before it ended";
    case kFileFolderUnusable: return "the target folder cannot be made or is not writable";
    case 1: return "the file server refused the request";
    case 2: return "the file server's session could not be opened: is the service running?";
    case 3: return "the file server's session closed before the transfer ended";
    // Code 4 concerns the local file in either direction, read on an upload and opened for writing
    // on a download, hence the choice by `upload`.
    case 4:
      return upload ? "the file could not be read, or it is larger than 4 GiB, which the transfer protocol cannot carry"
                    : "a received file could not be opened: the target folder is not writable";
    case 5: return "the transfer's work folder could not be made: is /tmp writable?";
    case 6: return "a received file could not be written: is the disk full?";
    case 12: return "the transfer could not be set up: the file server's transfer address did not answer";
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13: return "the file server refused the transfer: its log tells why";
    default: return nullptr;
  }
}

bool UploadSize(const std::string& path, uint64_t* bytes) {
  std::error_code error;
  const std::filesystem::path root(path);
  if (!std::filesystem::exists(root, error)) return false;
  *bytes = 0;
  if (!std::filesystem::is_directory(root, error)) {
    *bytes = std::filesystem::file_size(root, error);
    // file_size reports an error for something that is neither a file nor a folder, such as a
    // device, so such a path answers false as well.
    return !error;
  }
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) *bytes += it->file_size(error);
  }
  return true;
}

int UploadToRoom(CConfDataContainer& data, const FileWaits& waits, const std::string& path) {
  // Trailing slashes would leave an empty display name after the last '/': "/tmp/docs/" becomes
  // "/tmp/docs" and is shown as "docs". A lone "/" is kept.
  std::string local = path;
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  // What the protocol cannot carry is refused before anything is sent.
  uint64_t bytes = 0;
  if (!UploadSize(local, &bytes)) {
    std::printf("file.upload %s: no such file or folder\n", local.c_str());
    return kFileMissing;
  }
  // A folder is measured by its sum: two files of 3 GiB and 2 GiB make 5368709120 bytes and are
  // refused, though each alone would pass. Exactly 4294967295 bytes are still accepted.
  if (bytes > kMaxTransferBytes) {
    std::printf("file.upload %s: %llu bytes, more than the transfer protocol carries (%llu)\n", local.c_str(),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(kMaxTransferBytes));
    return kFileTooLarge;
  }
  int result = kFileDone;
  IFileManager* files = LoggedIn(data, waits, &result);
  if (files == nullptr) return result;
  WFILELISTITEM entry;
  // The zeroes matter later: wcsncpy writes no terminator when it cuts a long name at
  // WFILE_NAME_CHARS - 1, so the last slot must already be null.
  std::memset(&entry, 0, sizeof entry);
  WBASELIB::CoCreateGuid(&entry.guidItem);
  const size_t slash = local.rfind('/');
  const std::wstring shown = Wide(slash == std::string::npos ? local : local.substr(slash + 1));
  std::wcsncpy(entry.szDisplayName, shown.c_str(), WFILE_NAME_CHARS - 1);
  // A folder is described by a file in it: its first regular file.
  std::string main_file;
  struct stat st{};
  if (stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(local.c_str())) {
      while (dirent* item = readdir(dir)) {
        struct stat inner{};
        // "First" means in the order readdir gives, which is not sorted. Empty files are passed
        // over, and subfolders are not searched. Once a name is found, the leading test spares the
        // remaining entries their stat.
        if (main_file.empty() && stat((local + "/" + item->d_name).c_str(), &inner) == 0 && S_ISREG(inner.st_mode) &&
            inner.st_size > 0)
          main_file = item->d_name;
      }
      closedir(dir);
    }
  }
  Outcome outcome;
  WBASE_NOTIFY notify = NotifyOf(&outcome);
  const std::wstring wide_path = Wide(local);
  const std::wstring wide_main = Wide(main_file);
  const uint32_t id =
      files->StartSendFile2(&entry, wide_path.c_str(), main_file.empty() ? nullptr : wide_main.c_str(), &notify);
  if (id == 0) {
    std::printf("file.upload %s refused by the file manager\n", local.c_str());
    return kFileRefused;
  }
  result = AwaitTransfer(files, waits, id, outcome);
  std::printf("file.upload %s error %d\n", local.c_str(), result);
  return result;
}

int DownloadFromRoom(CConfDataContainer& data, const FileWaits& waits, const std::string& name,
                     const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The outcome of create_directories is not consulted; what counts is that a folder is there now
  // and can be written. This comes before the login wait, so a bad target is told at once.
  if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0) {
    std::printf("file.download %s: the folder %s cannot be made or written\n", name.c_str(), folder.c_str());
    return kFileFolderUnusable;
  }
  int result = kFileDone;
  IFileManager* files = LoggedIn(data, waits, &result);
  if (files == nullptr) return result;
  // With the default `listed` limit of 0 the search below has practically one try, so the list has
  // to be filled by then or an existing entry would be called missing.
  WaitForListToSettle(data, waits);
  const std::wstring wanted = Wide(name);
  WFILELISTITEM found;
  std::memset(&found, 0, sizeof found);
  const WaitEnd listed = PumpUntil(waits, waits.listed, [&] {
    for (const WFILELISTITEM& item : data.RoomFiles()) {
      if (wanted == item.szDisplayName) {
        // Copied, because the list may change while the loop is pumped. Names are compared
        // exactly, and of several entries with the same name the first is taken.
        found = item;
        return true;
      }
    }
    return false;
  });
  if (listed == WaitEnd::kStopped) return kFileInterrupted;
  if (listed != WaitEnd::kDone) {
    std::printf("file.download %s: not in the room's file list (%s)\n", name.c_str(), ListedNames(data).c_str());
    return kFileNotListed;
  }
  Outcome outcome;
  WBASE_NOTIFY notify = NotifyOf(&outcome);
  const std::wstring wide_folder = Wide(folder);
  const uint32_t id = files->StartRecvFile(&found.guidItem, found.dwCheckCode, found.wServerAppID,
                                           found.szServerAddrLink, wide_folder.c_str(), nullptr, 0, &notify);
  // Besides 0, ids with the top bit set count as a refusal, so 0x7FFFFFFF is the largest id
  // accepted as a transfer.
  if (id == 0 || id >= 0x80000000u) {
    std::printf("file.download %s refused by the file manager\n", name.c_str());
    return kFileRefused;
  }
  result = AwaitTransfer(files, waits, id, outcome);
  std::printf("file.download %s error %d\n", name.c_str(), result);
  return result;
}

}  // namespace coreclient
