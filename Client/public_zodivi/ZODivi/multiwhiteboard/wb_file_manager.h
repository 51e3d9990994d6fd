// The local files behind the whiteboards: one record per document or
// picture a whiteboard shows. Local documents are registered as they are
// opened (and can be uploaded, optionally kept in the room's file list);
// documents of the room's file list are downloaded page by page into
// "<receive folder>/{guid}/" (made 0700) through the file manager
// component. Transfer events come back on the whiteboard's dispatcher
// thread (message 6002) and are reported through IMultiWBFileNotify.
//
// File names that reach LoadStream and GetFilePathName come from the
// shared document: only their last path step is used, so no name reaches
// outside the document's folder. Download folders are removed without
// following links.
//
// Threads: registering, sending and reading on any thread; events on the
// dispatcher thread. The record list is guarded by one lock, which is not
// held while the owner's sink runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_dispatcher.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/thread_annotations.h"
#include "baselib/wguid.h"
#include "baselib/wlock.h"

namespace multiwhiteboard {

struct WBFileItem {
  uint32_t wb_id = 0;
  _GUID guid{};
  std::string folder;     // always ends in "/"
  std::string file_name;  // local main file or single file; "" for a download
  std::string extension;
  std::string name;
  uint8_t main = 0;
  uint8_t remove_folder = 0;
  uint8_t save_in_server = 0;
  uint16_t page_count = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t limit_range = 0;
  uint8_t local = 0;
  uint32_t file_id = 0;  // the file manager's id while a transfer runs
};

class IMultiWBFileNotify {
 public:
  virtual ~IMultiWBFileNotify() = default;
  virtual void OnGetSubFile(uint32_t wb, const _GUID& guid, uint32_t index, WSUBFILEITEM* item) = 0;
  virtual void OnFileError(uint32_t wb, const _GUID& guid, int8_t local) = 0;
  virtual void OnFileFinished(uint32_t wb, const _GUID& guid, int8_t local) = 0;
  virtual void OnFileProgress(uint32_t wb, const _GUID& guid, int8_t local, uint32_t total, uint32_t done) = 0;
  virtual void OnSendFileRep(uint32_t wb, const _GUID& guid, uint32_t check_code, uint16_t app_id,
                             const char* link) = 0;
};

class IMultiWBFileManager {
 public:
  virtual ~IMultiWBFileManager() = default;
  virtual bool AddLocalMainFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, uint16_t pages,
                                const char* name, const char* folder, const char* main_file, const char* ext,
                                uint16_t width, uint16_t height) = 0;
  virtual bool AddLocalFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, const char* folder,
                            const char* file_name) = 0;
  virtual bool AddRemoteFile(uint32_t wb, const _GUID& guid, int8_t main, int8_t limit_range, const char* link,
                             uint16_t app_id, uint32_t check_code) = 0;
  virtual bool RecvFile(const _GUID& guid, int32_t page_index) = 0;
  virtual bool SendFile(const _GUID& guid, int8_t save_in_server) = 0;
  virtual void RemoveAllFile(const _GUID& guid) = 0;
  virtual void RemoveAllFile(uint32_t wb) = 0;
  virtual bool GetFileList(uint32_t wb, std::list<WBFileItem>& out) = 0;
  // A new buffer (delete[]) of `length` bytes from `position` (0: to the
  // end); null when the record, the file or the range is missing.
  virtual uint8_t* LoadStream(const _GUID& guid, const char* name, uint32_t position, uint32_t length,
                              uint32_t& read_length) = 0;
  virtual bool GetFileItem(const _GUID& guid, WBFileItem& out) = 0;
  virtual bool GetFilePathName(const _GUID& guid, const char* name, char* path, uint32_t size) = 0;
};

class MultiWBFileManager : public IMultiWBFileManager, public IFileMangerMsgHandler {
 public:
  MultiWBFileManager() = default;
  ~MultiWBFileManager() override;
  MultiWBFileManager(const MultiWBFileManager&) = delete;
  MultiWBFileManager& operator=(const MultiWBFileManager&) = delete;

  // Local mode (no server) needs no file manager; else the file manager
  // and the dispatcher must be given.
  bool Init(int8_t local_mode, IMultiWBFileNotify* sink, IFileManager* files, MsgDispatcher* dispatcher);
  void SetParentGuid(const _GUID& guid);
  // Stored capped to 999 (negative counts too); returns what was stored.
  int32_t SetDefaultDownloadPageCount(int32_t count);
  void SetFileRecvFolder(const char* folder);
  void Release();

  bool AddLocalMainFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, uint16_t pages, const char* name,
                        const char* folder, const char* main_file, const char* ext, uint16_t width,
                        uint16_t height) override;
  bool AddLocalFile(uint32_t wb, const _GUID& guid, int8_t remove_folder, const char* folder,
                    const char* file_name) override;
  bool AddRemoteFile(uint32_t wb, const _GUID& guid, int8_t main, int8_t limit_range, const char* link,
                     uint16_t app_id, uint32_t check_code) override;
  bool RecvFile(const _GUID& guid, int32_t page_index) override;
  bool SendFile(const _GUID& guid, int8_t save_in_server) override;
  void RemoveAllFile(const _GUID& guid) override;
  void RemoveAllFile(uint32_t wb) override;
  bool GetFileList(uint32_t wb, std::list<WBFileItem>& out) override;
  uint8_t* LoadStream(const _GUID& guid, const char* name, uint32_t position, uint32_t length,
                      uint32_t& read_length) override;
  bool GetFileItem(const _GUID& guid, WBFileItem& out) override;
  bool GetFilePathName(const _GUID& guid, const char* name, char* path, uint32_t size) override;

  // Dispatcher thread.
  void OnFileManagerMessage(HandlerMsg* msg) override;

  int32_t DefaultDownloadPageCount() const { return m_page_count.load(); }

 private:
  WBFileItem* Find(const _GUID& guid) REQUIRES(m_lock);
  void Drop(const WBFileItem& item);

  int8_t m_local = 1;
  IMultiWBFileNotify* m_sink = nullptr;
  IFileManager* m_files = nullptr;
  MsgDispatcher* m_dispatcher = nullptr;
  std::atomic<int32_t> m_page_count{2};
  WBASELIB::WLock m_lock;
  _GUID m_parent GUARDED_BY(m_lock){};
  std::string m_recv_folder GUARDED_BY(m_lock);
  std::list<WBFileItem> m_items GUARDED_BY(m_lock);
};

}  // namespace multiwhiteboard
