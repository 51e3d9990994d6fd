#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"

namespace multiwhiteboard {

namespace {

constexpr uint32_t kPathChars = 4096;
constexpr uint32_t kNameChars = 1040;
constexpr uint32_t kChunk = 16384;


void CopyWide(wchar_t* dst, const std::string& text, uint32_t limit) {
  std::wstring wide = WBWideText(text, limit);
  std::wcsncpy(dst, wide.c_str(), limit - 1);
  dst[limit - 1] = L'\0';
}

std::string WithSlash(const char* folder) {
  std::string text = folder;
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

MultiWBFileManager::~MultiWBFileManager() { Release(); }

bool MultiWBFileManager::Init(int8_t local_mode, IMultiWBFileNotify* sink, IFileManager* files,
                              MsgDispatcher* dispatcher) {
  m_local = local_mode;
  m_sink = sink;
  m_files = files;
  m_dispatcher = dispatcher;
  if (dispatcher != nullptr) dispatcher->SetFileManagerMsgHandler(this);
  if (local_mode || (files != nullptr && dispatcher != nullptr)) return true;
  FRAME_LOG("Init File Manager Failed,Invalid Pointer.\n");
  return false;
}

void MultiWBFileManager::SetParentGuid(const _GUID& guid) {
  WBASELIB::WAutoLock hold(&m_lock);
  m_parent = guid;
}

int32_t MultiWBFileManager::SetDefaultDownloadPageCount(int32_t count) {
  const int32_t stored = count < 0 || count >= 999 ? 999 : count;
  m_page_count.store(stored);
  return stored;
}

void MultiWBFileManager::SetFileRecvFolder(const char* folder) {
  if (folder == nullptr) return;
  WBASELIB::WAutoLock hold(&m_lock);
  m_recv_folder = folder;
}

WBFileItem* MultiWBFileManager::Find(const _GUID& guid) {
  for (WBFileItem& item : m_items) {
    if (item.guid == guid) return &item;
  }
  return nullptr;
}

bool MultiWBFileManager::AddLocalMainFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, uint16_t pages,
                                          const char* name, const char* folder, const char* main_file,
                                          const char* ext, uint16_t width, uint16_t height) {
  if (folder == nullptr) {
    FRAME_LOG("MultiWBFileManager::AddLocalMainFile Fail.\n");
    return false;
  }
  WBFileItem item;
  item.wb_id = wb;
  item.guid = guid;
  item.folder = WithSlash(folder);
  if (main_file != nullptr) item.file_name = main_file;
  if (ext != nullptr) item.extension = ext;
  if (name != nullptr) item.name = name;
  item.main = 1;
  item.local = 1;
  item.remove_folder = remove_folder ? 1 : 0;
  item.page_count = pages;
  item.width = width;
  item.height = height;
  WBASELIB::WAutoLock hold(&m_lock);
  if (Find(guid) != nullptr) return false;
  m_items.push_back(item);
  FRAME_LOG("MultiWBFileManager::AddLocalMainFile :%d,%s,%s.\n", static_cast<int>(m_items.size()),
            item.folder.c_str(), item.file_name.c_str());
  return true;
}

bool MultiWBFileManager::AddLocalFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, const char* folder,
                                      const char* file_name) {
  if (folder == nullptr) {
    FRAME_LOG("MultiWBFileManager::AddLocalFile Fail.\n");
    return false;
  }
  WBFileItem item;
  item.wb_id = wb;
  item.guid = guid;
  item.folder = WithSlash(folder);
  if (file_name != nullptr) item.file_name = file_name;
  item.local = 1;
  item.remove_folder = remove_folder ? 1 : 0;
  WBASELIB::WAutoLock hold(&m_lock);
  if (Find(guid) != nullptr) return false;
  m_items.push_back(item);
  FRAME_LOG("MultiWBFileManager::AddLocalFile :%d,%s,%s.\n", static_cast<int>(m_items.size()), item.folder.c_str(),
            item.file_name.c_str());
  return true;
}

bool MultiWBFileManager::AddRemoteFile(uint32_t wb, const _GUID& guid, int8_t main, int8_t limit_range,
                                       const char* link, uint16_t app_id, uint32_t check_code) {
  if (m_local || m_files == nullptr || m_dispatcher == nullptr || link == nullptr) return false;
  WBASELIB::WAutoLock hold(&m_lock);
  if (Find(guid) != nullptr) return false;
  const std::string folder = WBMakeRecvFolder(m_recv_folder, guid);
  if (folder.empty()) {
    FRAME_LOG("MultiWBFileManager::AddRemoteFile cannot make the folder of %s.\n", GuidText(guid).c_str());
    return false;
  }
  WBFileItem item;
  item.wb_id = wb;
  item.guid = guid;
  item.folder = folder;
  item.main = main ? 1 : 0;
  item.limit_range = limit_range ? 1 : 0;
  item.remove_folder = 1;
  WBASE_NOTIFY notify{};
  m_dispatcher->GetFileManagerNotify(&notify);
  _GUID id = guid;
  const std::wstring wide_folder = WBWideText(folder, kPathChars);
  item.file_id = m_files->StartRecvFile(&id, check_code, app_id, link, wide_folder.c_str(), nullptr, 1, &notify);
  // Above 0xFFFF the file manager answered an error code, not an id.
  if (item.file_id == 0 || item.file_id > 0xFFFF) {
    Del_dir(folder.c_str());
    return false;
  }
  m_items.push_back(item);
  return true;
}

bool MultiWBFileManager::RecvFile(const _GUID& guid, int32_t page_index) {
  WBASELIB::WAutoLock hold(&m_lock);
  WBFileItem* item = Find(guid);
  if (item != nullptr && item->file_id != 0 && m_files != nullptr && page_index >= 0)
    m_files->TransferSubFile(item->file_id, static_cast<uint32_t>(page_index), static_cast<uint32_t>(m_page_count.load()),
                             static_cast<int8_t>(item->limit_range));
  return true;
}

bool MultiWBFileManager::SendFile(const _GUID& guid, int8_t save_in_server) {
  if (m_local || m_files == nullptr || m_dispatcher == nullptr) {
    FRAME_LOG("MultiWBFileManager::SendFile Fail !\n");
    return false;
  }
  if (save_in_server && !m_files->EnableSaveFileInServer()) {
    FRAME_LOG("MultiWBFileManager::SendFile Fail,EnableSaveFileInServer() && bSaveInServer!\n");
    return false;
  }
  WBASE_NOTIFY notify{};
  m_dispatcher->GetFileManagerNotify(&notify);
  WBASELIB::WAutoLock hold(&m_lock);
  WBFileItem* item = nullptr;
  for (WBFileItem& candidate : m_items) {
    if (candidate.guid == guid && candidate.file_id == 0) {
      item = &candidate;
      break;
    }
  }
  if (item == nullptr) return false;
  FRAME_LOG("MultiWBFileManager::SendFile IsEqualGUID:%s,%s.\n", item->folder.c_str(), item->file_name.c_str());
  item->save_in_server = item->main ? (save_in_server ? 1 : 0) : 0;
  const std::wstring path = WBWideText(item->folder + item->file_name, kPathChars);
  _GUID id = guid;
  uint32_t file_id = 0;
  if (item->save_in_server) {
    auto entry = std::make_unique<WFILELISTITEM>();
    std::memset(entry.get(), 0, sizeof(WFILELISTITEM));
    entry->guidItem = guid;
    entry->guidParent = m_parent;
    entry->wFileType = 2;
    entry->wSubFileCount = item->page_count;
    entry->wFileWidth = item->width;
    entry->wFileHeight = item->height;
    CopyWide(entry->szFileName, item->name, kNameChars);
    CopyWide(entry->szDisplayName, item->name, kNameChars);
    CopyWide(entry->szFileExName, item->extension, WFILE_EXT_CHARS);
    file_id = m_files->StartSendFile2(entry.get(), path.c_str(), nullptr, &notify);
  } else {
    file_id = m_files->StartSendFile(&id, path.c_str(), nullptr, &notify);
  }
  if (file_id > 0xFFFF) file_id = 0;
  item->file_id = file_id;
  FRAME_LOG("MultiWBFileManager::SendFile StartSendFile2:%u.\n", file_id);
  FRAME_LOG("MultiWBFileManager::SendFile Finished:%d!\n", file_id != 0 ? 1 : 0);
  return file_id != 0;
}

void MultiWBFileManager::Drop(const WBFileItem& item) {
  if (item.file_id != 0 && m_files != nullptr) m_files->StopFile(item.file_id);
  const bool removable = !item.main || (item.local && !item.save_in_server);
  if (removable && item.remove_folder && !item.folder.empty() && item.file_name.empty())
    Del_dir(item.folder.c_str());
}

void MultiWBFileManager::RemoveAllFile(const _GUID& guid) {
  WBASELIB::WAutoLock hold(&m_lock);
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->guid == guid) {
      Drop(*it);
      m_items.erase(it);
      return;
    }
  }
}

void MultiWBFileManager::RemoveAllFile(uint32_t wb) {
  WBASELIB::WAutoLock hold(&m_lock);
  for (auto it = m_items.begin(); it != m_items.end();) {
    if (it->wb_id == wb) {
      Drop(*it);
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
}

bool MultiWBFileManager::GetFileList(uint32_t wb, std::list<WBFileItem>& out) {
  WBASELIB::WAutoLock hold(&m_lock);
  for (const WBFileItem& item : m_items) {
    if (item.wb_id == wb) out.push_back(item);
  }
  return true;
}

bool MultiWBFileManager::GetFileItem(const _GUID& guid, WBFileItem& out) {
  WBASELIB::WAutoLock hold(&m_lock);
  WBFileItem* item = Find(guid);
  if (item == nullptr) return false;
  out = *item;
  return true;
}

bool MultiWBFileManager::GetFilePathName(const _GUID& guid, const char* name, char* path, uint32_t size) {
  if (name == nullptr || path == nullptr) return false;
  WBASELIB::WAutoLock hold(&m_lock);
  WBFileItem* item = Find(guid);
  if (item == nullptr) return false;
  const std::string full = WBLocalFilePath(item->folder, name);
  if (full.empty() || full.size() >= size) return false;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return true;
}

uint8_t* MultiWBFileManager::LoadStream(const _GUID& guid, const char* name, uint32_t position, uint32_t length,
                                        uint32_t& read_length) {
  read_length = 0;
  if (name == nullptr) return nullptr;
  std::string path;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    WBFileItem* item = Find(guid);
    if (item == nullptr) return nullptr;
    path = WBLocalFilePath(item->folder, name);
  }
  if (path.empty()) return nullptr;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    FRAME_LOG("LoadStream open file faild:%s.error:%d\n", path.c_str(), errno);
    return nullptr;
  }
  FRAME_LOG("LoadStream open file success:%s\n", path.c_str());
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FRAME_LOG("LoadStream get file size faild:%s\n", path.c_str());
    close(fd);
    return nullptr;
  }
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  FRAME_LOG("LoadStream file size:%u\n", static_cast<uint32_t>(file_size));
  const uint64_t wanted = length != 0 ? length : file_size;
  // A whole file of 4 GiB or more does not fit the 32-bit read length.
  if (file_size < static_cast<uint64_t>(position) + wanted || wanted > 0xFFFFFFFFu) {
    FRAME_LOG("CFileManager::LoadStream222:dwFileSize < dwPos+dwLength\n");
    close(fd);
    return nullptr;
  }
  auto* buffer = new uint8_t[wanted == 0 ? 1 : wanted];
  uint64_t done = 0;
  while (done < wanted) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, wanted - done));
    const ssize_t got = pread(fd, buffer + done, chunk, static_cast<off_t>(position + done));
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  close(fd);
  read_length = static_cast<uint32_t>(done);
  return buffer;
}

void MultiWBFileManager::Release() {
  std::list<WBFileItem> items;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    items.swap(m_items);
    for (const WBFileItem& item : items) Drop(item);
  }
  m_sink = nullptr;
  m_files = nullptr;
}

void MultiWBFileManager::OnFileManagerMessage(HandlerMsg* msg) {
  const uint32_t event = static_cast<uint32_t>(msg->p1);
  const uint32_t param = static_cast<uint32_t>(msg->p2);
  const uint32_t file_id = param & 0xFFFF;
  const uint32_t detail = param >> 16;
  WBFileItem item;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    WBFileItem* found = nullptr;
    for (WBFileItem& candidate : m_items) {
      if (candidate.file_id != 0 && candidate.file_id == file_id) found = &candidate;
    }
    if (found == nullptr) {
      FRAME_LOG("Invalid File Event,FileID = %d,Event = %d.\n", file_id, event);
      return;
    }
    if (event == FILEMP_EVENT_FAILED || event == FILEMP_EVENT_FINISHED) {
      // Stopped before the owner hears of it, so a record dropped from
      // the owner's call does not stop the file twice.
      item = *found;
      found->file_id = 0;
      if (m_files != nullptr) m_files->StopFile(file_id);
    } else {
      item = *found;
    }
  }
  IMultiWBFileNotify* sink = m_sink;
  if (sink == nullptr) return;
  switch (event) {
    case FILEMP_EVENT_FAILED:
      sink->OnFileError(item.wb_id, item.guid, static_cast<int8_t>(item.local));
      break;
    case FILEMP_EVENT_FINISHED:
      FRAME_LOG("OnFileFinished,FileID = %d,WBID = %d.\n", file_id, item.wb_id);
      sink->OnFileFinished(item.wb_id, item.guid, static_cast<int8_t>(item.local));
      break;
    case FILEMP_EVENT_SUBFILE: {
      if (item.local) break;
      FRAME_LOG("OnGetSubFile,FileID = %d,FileIndex = %d,WBID = %d.\n", file_id, detail, item.wb_id);
      auto sub = std::make_unique<WSUBFILEITEM>();
      std::memset(sub.get(), 0, sizeof(WSUBFILEITEM));
      if (m_files != nullptr && m_files->GetSubFileInfo(file_id, detail, sub.get()) >= 0)
        sink->OnGetSubFile(item.wb_id, item.guid, detail, sub.get());
      break;
    }
    case FILEMP_EVENT_PROGRESS: {
      uint32_t total = 0, done = 0;
      if (m_files != nullptr) m_files->GetProgress(file_id, &total, &done);
      sink->OnFileProgress(item.wb_id, item.guid, static_cast<int8_t>(item.local), total, done);
      break;
    }
    case FILEMP_EVENT_SRVINFO: {
      uint32_t check = 0;
      uint16_t app = 0;
      char link[512] = {};
      if (m_files != nullptr) m_files->GetFileSrvInfo(file_id, &check, &app, link, sizeof link);
      sink->OnSendFileRep(item.wb_id, item.guid, check, app, link);
      break;
    }
    default: break;
  }
}

}  // namespace multiwhiteboard
