/*
 * Runs a script of file list operations against a room and echoes one result line per step. The
 * whole script is parsed and checked before a FilesRoad exists, then its steps run in order until
 * one fails. A step sends its request and waits until the effect shows in the room's list, in the
 * server's answers or in the transfer's events, because an accepted request alone proves nothing
 * yet. Two members are shared by the steps: `found_`, which each successful Find overwrites, and
 * `answers_`, which the dispatcher fills while a step waits.
 */
#include "tools/core_client/files_script.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/wguid.h"
#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/filelist/file_list_notify.h"
#include "clientcommon/meetingcore/filelist/file_notify_dispatcher.h"

namespace coreclient {

namespace {

using Echo = std::function<void(const std::string&)>;

std::wstring Wide(const std::string& text) {
  // One slot per byte plus a terminator always suffices, since no UTF-8 character is shorter than
  // one byte.
  std::vector<wchar_t> out(text.size() + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(text.c_str(), out.data(), static_cast<int>(out.size()));
  return std::wstring(out.data());
}

// A transfer's events: from the file manager on the main thread, from the
// transfer component on the transfer's own thread.
struct Outcome {
  // Atomic because the transfer component counts from its own thread while the main thread polls
  // the values in its wait.
  std::atomic<int> finished{0};
  std::atomic<int> failed{0};
  std::atomic<int> converted{0};  // the converted document was listed
  std::atomic<int> reports{0};    // conversion reports
  bool Ended() const { return finished + failed > 0; }
};

int OnFileEvent(uint32_t, uint64_t event, int64_t param, uint32_t, uint64_t user) {
  auto* outcome = reinterpret_cast<Outcome*>(user);
  // The detail is the upper half of the low 32 bits: a param of 0x00020001 gives 2 and counts as
  // converted. It is looked at only for conversion events.
  const uint32_t detail = static_cast<uint32_t>(param) >> 16;
  if (event == FILEMP_EVENT_FINISHED) ++outcome->finished;
  if (event == FILEMP_EVENT_FAILED) ++outcome->failed;
  if (event == FILEMP_EVENT_CONVERTSTATE) {
    if (detail == 1) ++outcome->reports;
    if (detail == 2) ++outcome->converted;
    // Counted as a failure like FILEMP_EVENT_FAILED, so Convert stops waiting instead of running
    // into its limit.
    if (detail == 5) ++outcome->failed;
  }
  return 1;
}

// Stores the address of `outcome` for the callback. Each step keeps the Outcome in scope until it
// has called StopFile for the transfer.
WBASE_NOTIFY NotifyOf(Outcome* outcome) {
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &OnFileEvent;
  notify.nMsgId = 1;
  notify.nUserData = reinterpret_cast<uint64_t>(outcome);
  return notify;
}

// What the file list view hears of the server's answers (main thread).
class ListAnswers : public IConfFileListNotify {
 public:
  // Files and folders share one counter that only grows; Refresh works with the difference from an
  // earlier reading.
  void OnAddFile(const WFILELISTITEM*) override { ++added; }
  void OnAddDir(const WFILELISTITEM* item) override {
    ++added;
    if (item != nullptr) folders.insert(Key(item->guidItem));
  }
  // A key that is present means "answered", whatever the result. Rename and Move therefore erase
  // their entry's key before asking, or an old answer would pass for the new one.
  void OnRenameRep(const _GUID& id, const wchar_t*, uint16_t result) override { renamed[Key(id)] = result; }
  void OnMoveFileRep(const _GUID& id, const _GUID&, uint16_t result) override { moved[Key(id)] = result; }
  // The text form serves as the key because it can be ordered and hence used in a set or map. A
  // GUID with braces takes 38 characters and a terminator, well within the 64.
  static std::string Key(const _GUID& id) {
    char text[64] = {};
    WBASELIB::StringFromGUID2(id, text, sizeof text);
    return text;
  }
  int added = 0;
  std::set<std::string> folders;  // told as folders since the road began
  std::map<std::string, int> renamed;
  std::map<std::string, int> moved;
};

// Carries out the steps of one script. `data_`, `wait_` and `echo_` are references, so what the
// constructor is given must outlive the object.
class FilesRoad {
 public:
  FilesRoad(CConfDataContainer& data, uint32_t me, std::string work_folder, const RoadWait& wait, const Echo& echo)
      : data_(data), me_(me), work_folder_(std::move(work_folder)), wait_(wait), echo_(echo) {
    data_.GetFileNotifyDispatcher()->AddNotify(&answers_);
  }
  // The dispatcher was handed a pointer to a member of this object, so it has to be withdrawn
  // before the member is destroyed.
  ~FilesRoad() { data_.GetFileNotifyDispatcher()->RmvNotify(&answers_); }

  // Steps that are known and have their arguments.
  static bool Valid(const ScriptStep& step) {
    // Least and most arguments per command; upload, for instance, takes a path and optionally
    // "in=FOLDER" and "pause", hence 1 to 3. Run and the steps index their arguments without
    // checking, so a step must pass here first.
    static const std::map<std::string, std::pair<size_t, size_t>> kArgs = {
        {"mkdir", {1, 2}},  {"upload", {1, 3}},  {"download", {2, 3}}, {"rename", {2, 2}},
        {"move", {2, 2}},   {"delete", {1, 1}},  {"refresh", {0, 0}},  {"convert", {1, 2}},
        {"packed", {2, 2}}, {"listed", {1, 2}}, {"absent", {1, 1}}};
    auto found = kArgs.find(step.command);
    return found != kArgs.end() && step.args.size() >= found->second.first && step.args.size() <= found->second.second;
  }

  // Answers 0 on success. The file login is awaited before each step, so one that is lost between
  // two steps shows up as "no file server".
  int Run(const ScriptStep& step) {
    IFileManager* files = LoggedIn();
    if (files == nullptr) {
      Tell(step, "no file server", 1);
      return 1;
    }
    const auto& a = step.args;
    const std::string& c = step.command;
    if (c == "mkdir") return MakeDir(files, step);
    if (c == "upload") return Upload(files, step);
    if (c == "download") return Download(files, step, a[0], a[1], Has(a, "pause"));
    if (c == "rename") return Rename(files, step);
    if (c == "move") return Move(files, step);
    if (c == "delete") return Delete(files, step);
    if (c == "refresh") return Refresh(files, step);
    if (c == "convert") return Convert(files, step);
    if (c == "packed") return Packed(step);
    // Only "listed" and "absent" get this far. Both wait on the same test, one for it to become
    // true and the other for it to become false.
    const bool want = c == "listed";
    _GUID parent;
    const std::string folder = Folder(a);
    auto shown = [&] {
      if (Find(a[0]) == nullptr) return false;
      if (folder.empty()) return true;
      // Copied before FolderId runs, because FolderId calls Find, which puts the folder into
      // `found_` in place of the entry.
      const _GUID entry_parent = found_.guidParent;
      // A folder that is not listed itself makes the entry count as not shown, so "listed" goes on
      // waiting for both.
      return FolderId(folder, &parent) && entry_parent == parent;
    };
    const bool ok = wait_.Until([&] {
      return shown() == want;
    });
    Tell(step, "", ok ? 0 : 1);
    return ok ? 0 : 1;
  }

 private:
  static bool Has(const std::vector<std::string>& args, const char* word) {
    for (const std::string& arg : args)
      if (arg == word) return true;
    return false;
  }
  // Gives "Docs" for "in=Docs", the first such argument winning. Without one the answer is empty,
  // which FolderId takes as the top.
  static std::string Folder(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
      if (arg.rfind("in=", 0) == 0) return arg.substr(3);
    return "";
  }

  // A step "mkdir Docs" that succeeds is echoed as "files.mkdir Docs result 0", and a refused one
  // as "files.mkdir Docs (refused) result 1".
  void Tell(const ScriptStep& step, const std::string& detail, int result) {
    std::string line = "files." + step.command;
    for (const std::string& arg : step.args) line += " " + arg;
    if (!detail.empty()) line += " (" + detail + ")";
    echo_(line + " result " + std::to_string(result));
  }

  IFileManager* LoggedIn() {
    auto ready = [&] {
      IFileManager* files = data_.GetFileManager();
      return files != nullptr && files->EnableSaveFileInServer() != 0;
    };
    return wait_.Until(ready) ? data_.GetFileManager() : nullptr;
  }

  // The listed entry shown as `name` (a copy: the list changes as it is
  // pumped); null when none.
  const WFILELISTITEM* Find(const std::string& name) {
    // The pointer returned is always to `found_`, so it and the member hold only until the next
    // successful Find. Names are compared exactly, and the first of several equal names is taken.
    const std::wstring wanted = Wide(name);
    for (const WFILELISTITEM& item : data_.RoomFiles()) {
      if (wanted == item.szDisplayName) {
        found_ = item;
        return &found_;
      }
    }
    return nullptr;
  }

  // A folder: told as one, or (listed before the road began) an entry
  // without stored data; a file always names its transfer server.
  bool IsFolder(const WFILELISTITEM& item) const {
    return answers_.folders.count(ListAnswers::Key(item.guidItem)) > 0 ||
           (item.szServerAddrLink[0] == '\0' && item.dwFileSize == 0 && item.wSubFileCount == 0);
  }

  // The folder's id ("/" or empty: the top); false when not listed.
  bool FolderId(const std::string& name, _GUID* id) {
    // The all-zero id stands for the top of the list, and `id` also keeps it when the answer is
    // false. For any other name Find runs and may replace `found_`, so callers resolve the folder
    // before they look up the entry.
    std::memset(id, 0, sizeof *id);
    if (name.empty() || name == "/") return true;
    const WFILELISTITEM* folder = Find(name);
    if (folder == nullptr || !IsFolder(*folder)) return false;
    *id = folder->guidItem;
    return true;
  }

  int MakeDir(IFileManager* files, const ScriptStep& step) {
    _GUID parent;
    // With a single argument Folder is not asked, so the new folder's own name is never searched
    // for "in=".
    if (!FolderId(step.args.size() > 1 ? Folder(step.args) : "", &parent)) {
      Tell(step, "no such folder", 1);
      return 1;
    }
    _GUID id;
    WBASELIB::CoCreateGuid(&id);
    const std::wstring name = Wide(step.args[0]);
    if (files->AddDir(&id, parent, name.c_str()) != 0) {
      Tell(step, "refused", 1);
      return 1;
    }
    // The new entry is recognised by the id made above, not by its name, so an older folder of the
    // same name cannot satisfy the wait.
    const bool listed = wait_.Until([&] {
      for (const WFILELISTITEM& item : data_.RoomFiles())
        if (item.guidItem == id) return item.guidParent == parent && IsFolder(item);
      return false;
    });
    Tell(step, listed ? "" : "not listed", listed ? 0 : 1);
    return listed ? 0 : 1;
  }

  // Pauses the transfer `id` once some of its bytes moved, waits and
  // resumes it; false when it ended before any pause could be made.
  bool PauseOnce(IFileManager* files, uint32_t id, const Outcome& outcome, const ScriptStep& step) {
    uint32_t total = 0, done = 0;
    // The wait ends either with the transfer or with part of it moved: 300 of 1000 bytes can be
    // paused, 0 or 1000 cannot. The check after it sorts out the transfers that ended.
    const bool moving = wait_.Until([&] {
      if (outcome.Ended()) return true;
      return files->GetProgress(id, &total, &done) >= 0 && done > 0 && done < total;
    });
    if (!moving || outcome.Ended()) {
      Tell(step, "ended before it could be paused", 1);
      return false;
    }
    files->PauseFile(id);
    echo_("files.pause at " + std::to_string(done) + " of " + std::to_string(total));
    wait_.For(std::chrono::milliseconds(300));
    const HRESULT resumed = files->ContinuedFile(id);
    echo_("files.resume " + std::to_string(resumed));
    return resumed == 0;
  }

  int Upload(IFileManager* files, const ScriptStep& step) {
    // "docs/" must become "docs", or the name taken after the last slash would be empty.
    std::string local = step.args[0];
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    _GUID parent;
    if (!FolderId(Folder(step.args), &parent)) {
      Tell(step, "no such folder", 1);
      return 1;
    }
    WFILELISTITEM entry;
    std::memset(&entry, 0, sizeof entry);
    WBASELIB::CoCreateGuid(&entry.guidItem);
    // Places the entry in the chosen folder; the all-zero id from FolderId puts it at the top.
    entry.guidParent = parent;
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
          // The first non-empty regular file in readdir's unsorted order. For a single file or a
          // folder without one, the name stays empty and null is passed as the main file.
          if (main_file.empty() && stat((local + "/" + item->d_name).c_str(), &inner) == 0 &&
              S_ISREG(inner.st_mode) && inner.st_size > 0)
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
      Tell(step, "refused", 1);
      return 1;
    }
    // When a requested pause fails, `ended` becomes false without another wait, and the step goes
    // straight on to stopping the transfer and failing.
    const bool paused = !Has(step.args, "pause") || PauseOnce(files, id, outcome, step);
    const bool ended = paused && wait_.Until([&] { return outcome.Ended(); });
    const bool ok = ended && outcome.finished > 0 && outcome.failed == 0;
    // Listed once the server took the entry.
    const bool listed = ok && wait_.Until([&] {
      for (const WFILELISTITEM& item : data_.RoomFiles())
        if (item.guidItem == entry.guidItem) return true;
      return false;
    });
    const uint32_t error = ok ? 0 : files->GetErrorCode(id);
    files->StopFile(id);
    // A transfer that succeeded but was never listed has error 0, as has a failure without a code;
    // both become 1 so that neither reads as success.
    const int result = ok && listed ? 0 : static_cast<int>(error == 0 ? 1 : error);
    Tell(step, ended ? "" : "no end", result);
    return result;
  }

  int Download(IFileManager* files, const ScriptStep& step, const std::string& name, const std::string& folder,
               bool pause) {
    if (!wait_.Until([&] { return Find(name) != nullptr; })) {
      Tell(step, "not listed", 1);
      return 1;
    }
    // A copy of its own, since `found_` belongs to whichever Find ran last.
    WFILELISTITEM item = found_;
    Outcome outcome;
    WBASE_NOTIFY notify = NotifyOf(&outcome);
    const std::wstring wide_folder = Wide(folder);
    const uint32_t id = files->StartRecvFile(&item.guidItem, item.dwCheckCode, item.wServerAppID,
                                             item.szServerAddrLink, wide_folder.c_str(), nullptr, 0, &notify);
    // 0 and ids with the top bit set are not transfers, so there is nothing to wait for or stop.
    if (id == 0 || id >= 0x80000000u) {
      Tell(step, "refused", 1);
      return 1;
    }
    const bool paused = !pause || PauseOnce(files, id, outcome, step);
    const bool ended = paused && wait_.Until([&] { return outcome.Ended(); });
    const bool ok = ended && outcome.finished > 0 && outcome.failed == 0;
    const uint32_t error = ok ? 0 : files->GetErrorCode(id);
    files->StopFile(id);
    const int result = ok ? 0 : static_cast<int>(error == 0 ? 1 : error);
    Tell(step, ended ? "" : "no end", result);
    return result;
  }

  int Rename(IFileManager* files, const ScriptStep& step) {
    if (Find(step.args[0]) == nullptr) {
      Tell(step, "not listed", 1);
      return 1;
    }
    // The id is copied out of `found_` because the Find after the answer overwrites it, and the
    // two are then compared.
    _GUID id = found_.guidItem;
    const std::string key = ListAnswers::Key(id);
    answers_.renamed.erase(key);
    const std::wstring name = Wide(step.args[1]);
    if (files->Rename(&id, name.c_str()) != 0) {
      Tell(step, "refused", 1);
      return 1;
    }
    const bool answered = wait_.Until([&] { return answers_.renamed.count(key) > 0; });
    const int answer = answered ? answers_.renamed[key] : 1;
    // Looked up once, without a further wait, so the list must already show the new name when the
    // answer is seen. Comparing ids keeps another entry that bears the same name from counting.
    const bool shown = answer == 0 && Find(step.args[1]) != nullptr && found_.guidItem == id;
    Tell(step, answered ? "answer " + std::to_string(answer) : "no answer", shown ? 0 : 1);
    return shown ? 0 : 1;
  }

  int Move(IFileManager* files, const ScriptStep& step) {
    _GUID parent;
    // The folder comes first: resolving it after the entry would leave the folder in `found_`, and
    // the wrong id would be moved.
    if (!FolderId(step.args[1], &parent)) {
      Tell(step, "no such folder", 1);
      return 1;
    }
    if (Find(step.args[0]) == nullptr) {
      Tell(step, "not listed", 1);
      return 1;
    }
    _GUID id = found_.guidItem;
    const std::string key = ListAnswers::Key(id);
    answers_.moved.erase(key);
    if (files->MoveFile(&id, &parent) != 0) {
      Tell(step, "refused", 1);
      return 1;
    }
    const bool answered = wait_.Until([&] { return answers_.moved.count(key) > 0; });
    const int answer = answered ? answers_.moved[key] : 1;
    // Find fetches the entry afresh, as the copy in `found_` from before the request still has the
    // old parent.
    const bool placed = answer == 0 && Find(step.args[0]) != nullptr && found_.guidParent == parent;
    Tell(step, answered ? "answer " + std::to_string(answer) : "no answer", placed ? 0 : 1);
    return placed ? 0 : 1;
  }

  int Delete(IFileManager* files, const ScriptStep& step) {
    if (Find(step.args[0]) == nullptr) {
      Tell(step, "not listed", 1);
      return 1;
    }
    _GUID id = found_.guidItem;
    // Decided before the request, since it picks between DeleteDir and DeleteFile and also words
    // the result line.
    const bool folder = IsFolder(found_);
    const HRESULT sent = folder ? files->DeleteDir(&id) : files->DeleteFile(&id);
    // Waits for the id to vanish, so another entry with the same name does not count against the
    // deletion.
    const bool gone = sent == 0 && wait_.Until([&] {
      for (const WFILELISTITEM& item : data_.RoomFiles())
        if (item.guidItem == id) return false;
      return true;
    });
    Tell(step, folder ? "folder" : "file", gone ? 0 : 1);
    return gone ? 0 : 1;
  }

  int Refresh(IFileManager* files, const ScriptStep& step) {
    // Read before the request so that only later additions count: with 12 added so far and 5
    // entries listed, the step waits for 17. An empty list needs none and passes once the request
    // is accepted.
    const int before = answers_.added;
    const size_t entries = data_.RoomFiles().size();
    const bool pushed = files->Refresh() == 0 &&
                        wait_.Until([&] { return answers_.added - before >= static_cast<int>(entries); });
    Tell(step, std::to_string(answers_.added - before) + " of " + std::to_string(entries) + " entries pushed",
         pushed ? 0 : 1);
    return pushed ? 0 : 1;
  }

  int Convert(IFileManager* files, const ScriptStep& step) {
    const std::string& local = step.args[0];
    const std::string format = step.args.size() > 1 ? step.args[1] : "png";
    _GUID id;
    WBASELIB::CoCreateGuid(&id);
    const size_t slash = local.rfind('/');
    const std::wstring shown = Wide(slash == std::string::npos ? local : local.substr(slash + 1));
    const std::wstring path = Wide(local);
    Outcome outcome;
    WBASE_NOTIFY notify = NotifyOf(&outcome);
    const uint32_t file = files->StartSendFile3(&id, nullptr, path.c_str(), shown.c_str(), 1, format.c_str(), 96, &notify);
    if (file == 0) {
      Tell(step, "refused", 1);
      return 1;
    }
    // The conversion's reports, then the converted document's listing.
    uint32_t status = 0, pages = 0;
    const bool ended = wait_.Until([&] {
      FileConvertInfo info{};
      // Each turn drains the waiting reports until the call answers something other than 0.
      // `status` thus ends as the latest one, while `pages` is taken only from a success report
      // and survives later ones.
      while (files->GetFileConvertInfo(file, &info) == 0) {
        status = info.dwConvertStatus;
        if (status == CONVERT_STATE_SUCCESS) pages = info.dwSubFileCount;
      }
      // A status of 4 ends the wait as well; with no converted event counted by then, the step
      // fails without waiting for a listing.
      return outcome.converted > 0 || outcome.failed > 0 || status == 4;
    });
    // The entry must carry as many sub-files as the success report named, for example 12 for 12
    // pages. Without such a report `pages` stays 0 and the step cannot pass.
    const bool listed = ended && outcome.converted > 0 && wait_.Until([&] {
      for (const WFILELISTITEM& item : data_.RoomFiles())
        if (item.guidItem == id) return item.wSubFileCount == pages && pages > 0;
      return false;
    });
    files->StopFile(file);
    Tell(step, "status " + std::to_string(status) + " pages " + std::to_string(pages), listed ? 0 : 1);
    return listed ? 0 : 1;
  }

  // Packed sub-files travel only between the transfer component and the
  // transfer server (the file manager never packs): this step drives the
  // component directly against the transfer server that a listed file names.
  int Packed(const ScriptStep& step) {
    const std::string& local = step.args[0];
    const WFILELISTITEM* stored = nullptr;
    for (const WFILELISTITEM& item : data_.RoomFiles())
      if (item.szServerAddrLink[0] != '\0') stored = &item;
    if (stored == nullptr) {
      Tell(step, "no listed file names a transfer server", 1);
      return 1;
    }
    // Copied before the first wait, as `stored` points into a list that can change while the loop
    // turns.
    const WFILELISTITEM server = *stored;
    IFileMP2* mp = nullptr;
    IComponentFactory* factory = data_.GetComponentFactory();
    // The order of the tests matters: `mp` is used only once it was created, and it is released
    // when creation worked but Initialize did not.
    if (factory == nullptr ||
        factory->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&mp)) < 0 ||
        mp == nullptr || mp->Initialize(data_.GetSessionManager()) < 0) {
      if (mp != nullptr) mp->Release();
      Tell(step, "no transfer component", 1);
      return 1;
    }
    const std::string temp = work_folder_ + "/packed";
    std::error_code ignored;
    std::filesystem::create_directories(temp, ignored);
    _GUID guid;
    WBASELIB::CoCreateGuid(&guid);
    const std::wstring path = Wide(local);
    // A single file names no main file, as the file manager sends it.
    const std::wstring main_name;
    int result = 1;
    std::string detail = "upload";
    Outcome sent;
    WBASE_NOTIFY send_notify = NotifyOf(&sent);
    const uint32_t up = mp->StartSendFile(&guid, me_, server.dwCheckCode, server.wServerAppID,
                                          server.szServerAddrLink, 1, path.c_str(), main_name.c_str(), temp.c_str(),
                                          &send_notify);
    // Both end counters are read again after the wait, because Ended is also true for a failure.
    const bool uploaded = up != 0 && up < 0x80000000u && wait_.Until([&] { return sent.Ended(); }) &&
                          sent.finished > 0 && sent.failed == 0;
    // Only a real id is asked for its error and stopped, in that order. When the upload fails,
    // `detail` grows to something like "upload error 7".
    if (up != 0 && up < 0x80000000u) {
      if (!uploaded) detail += " error " + std::to_string(mp->GetErrorCode(up));
      mp->StopFile(up);
    }
    if (uploaded) {
      detail = "download";
      Outcome got;
      WBASE_NOTIFY recv_notify = NotifyOf(&got);
      const std::wstring folder = Wide(step.args[1]);
      // Asks for the same `guid` that was just uploaded, from the same server, so the step covers
      // the way there and back.
      const uint32_t down = mp->StartRecvFile(&guid, me_, server.dwCheckCode, server.wServerAppID,
                                              server.szServerAddrLink, folder.c_str(), nullptr, 0, temp.c_str(),
                                              &recv_notify);
      const bool downloaded = down != 0 && down < 0x80000000u && wait_.Until([&] { return got.Ended(); }) &&
                              got.finished > 0 && got.failed == 0;
      if (down != 0 && down < 0x80000000u) {
        if (!downloaded) detail += " error " + std::to_string(mp->GetErrorCode(down));
        // Comes before `got` leaves its scope, since the component's events write through its
        // address.
        mp->StopFile(down);
      }
      if (downloaded) {
        detail.clear();
        result = 0;
      }
    }
    // Released last, after the transfers that were started have been stopped, and on the failing
    // paths too.
    mp->Release();
    Tell(step, detail, result);
    return result;
  }

  CConfDataContainer& data_;
  uint32_t me_;
  std::string work_folder_;
  const RoadWait& wait_;
  const Echo& echo_;
  ListAnswers answers_;
  // The last entry Find matched. A failed Find leaves the earlier one in place, so it may be read
  // only after a Find that succeeded.
  WFILELISTITEM found_{};
};

}  // namespace

// Answers 0 when every step passed, 1 when a step failed and 2 when the script itself was not
// accepted, in which case nothing in the room was touched.
int RunFilesScript(CConfDataContainer& data, uint32_t me, const std::string& work_folder, const RoadWait& wait,
                   const std::string& script,
                   const Echo& echo) {
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseRoadScript(script, &steps, &error)) {
    echo("files.script " + error);
    return 2;
  }
  // All steps are checked before the first one runs, so a mistyped last command cannot leave the
  // room with half of the script applied.
  for (const ScriptStep& step : steps) {
    if (!FilesRoad::Valid(step)) {
      echo("files.script unknown step or wrong arguments: " + step.command);
      return 2;
    }
  }
  FilesRoad road(data, me, work_folder, wait, echo);
  size_t done = 0;
  std::string failed = "none";
  for (const ScriptStep& step : steps) {
    // Later steps may build on earlier ones, such as an upload into a folder just made, so the
    // first failure ends the run.
    if (road.Run(step) != 0) {
      failed = step.command;
      break;
    }
    ++done;
  }
  // `done` counts only the steps that passed: if the second of three steps is a failing move, the
  // line reads "result files steps=1 failed=move" and the answer is 1.
  echo("result files steps=" + std::to_string(done) + " failed=" + failed);
  return failed == "none" ? 0 : 1;
}

}  // namespace coreclient
