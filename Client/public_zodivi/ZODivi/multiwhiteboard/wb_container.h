// One whiteboard as the shared document builds it (WBContainer), and a set
// of them keyed by whiteboard id (WBContainerSet). Changes that come from
// the document (OnNet*) update the whiteboard's state record and tell an
// optional observer; local changes (OnLocal*) update it the same way and
// return what the document processor is to send.
//
// Net additions of a shape whose id is already on its page replace nothing:
// the copy is refused (freed) so the page never holds two shapes of one id.
//
// Threads: the dispatcher thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"

struct WFILELISTITEM;
struct WSUBFILEITEM;

namespace multiwhiteboard {

// What a whiteboard reports of changes that came from the document.
class IWBContainerObserver {
 public:
  virtual ~IWBContainerObserver() = default;
  virtual void OnWBOpened(uint32_t) {}
  virtual void OnWBClosed(uint32_t) {}
  virtual void OnWBActive(uint32_t) {}
  virtual void OnWBObjectAdded(uint32_t, int32_t, const WBGraphicsObj*) {}
  virtual void OnWBObjectModified(uint32_t, int32_t, const WBGraphicsObj*) {}
  virtual void OnWBObjectDeleted(uint32_t, int32_t, uint32_t) {}
  virtual void OnWBStatusChanged(uint32_t, const char*) {}
  virtual void OnWBFile(uint32_t, const _GUID&, bool) {}
  // The server cleared the document (each whiteboard is then closed).
  virtual void OnWBCloseAll() {}
  // Opened here (not through the document): announced once it is in the set.
  virtual void OnWBLocalOpened(uint32_t) {}
  // A transfer of one of the whiteboard's files: a percent (-1 failed), or
  // its completion.
  virtual void OnWBFileTransfer(uint32_t, const _GUID&, bool /*send*/, int32_t /*percent*/, bool /*complete*/) {}
  // A locally opened document that may now be uploaded.
  virtual void OnWBCanSendFile(uint32_t, const _GUID&) {}
  // A page picture of the document arrived; `bg` is that page's background.
  virtual void OnWBRecvSubFile(uint32_t, const _GUID&, uint32_t /*index*/, const WBPictureGraphics* /*bg*/) {}
};

class IMultiWBFileManager;

class WBContainer : public IWBDocWhiteboard {
 public:
  struct FileEntry {
    std::string link;
    uint16_t app_id;
    uint32_t check_code;
  };

  WBContainer(uint32_t id, IWBContainerObserver* observer, class WBContainerSet* owner = nullptr)
      : m_id(id), m_observer(observer), m_owner(owner) {}
  uint32_t GetId() const { return m_id; }
  const WBData& Data() const { return m_data; }
  int32_t OpenMode() const { return m_open_mode; }
  const std::string& Action() const { return m_action; }

  // Local edits: the whiteboard keeps `obj` (add) or copies its attributes
  // (modify). Add gives the record a new id while its id is already used
  // on the page. False when the page does not exist or the record is
  // refused.
  bool OnLocalAddObject(int32_t page, WBGraphicsObj* obj);
  bool OnLocalModifyObject(int32_t page, const WBGraphicsObj* obj);
  bool OnLocalDelObject(int32_t page, uint32_t id);
  // A picture shape drawn here names a local file by its path: false when
  // that is not a picture file (the shape is then not to be added). The
  // picture is registered for upload, so peers can fetch it, and the shape
  // keeps only the file's base name, which is all peers are told.
  bool PrepareLocalPicture(WBPictureGraphics* picture);
  // A new empty document of `pages` pages named `name`.
  void OnLocalOpenEmpty(const char* name, int32_t pages);
  // A document of the room's file list: its pages are downloaded as they
  // are shown. False for an item without pages or when the file manager
  // refuses the download.
  bool OnLocalOpenWithRemoteFile(const WFILELISTITEM& item);
  // A local picture as the background of a one-page document (registered
  // for upload when the whiteboard shares). False without a name, path,
  // size or length.
  bool OnLocalOpenWithPicture(const char* name, const char* path, const tagSIZE& size, uint32_t length);
  // What follows a local open: 0 nothing, 1 offer the upload, 2 download.
  int32_t HowToDo() const { return m_how_to_do; }
  bool HasRemoteFile() const { return m_has_remote; }
  const FileEntry* RemoteFile() const { return m_has_remote ? &m_remote : nullptr; }
  void DownLoadDocument(int32_t index);
  bool OnLocalUploadDocument(uint8_t save_on_server);
  void SetFileManager(IMultiWBFileManager* files) { m_file_manager = files; }
  IMultiWBFileManager* FileManager() const;
  int32_t Progress() const { return m_progress; }

  // File events of the whiteboard's files (dispatcher thread).
  void OnGetSubFile(const _GUID& guid, uint32_t index, const WSUBFILEITEM* item);
  void OnFileError(const _GUID& guid, bool send);
  void OnFileFinished(const _GUID& guid, bool send);
  void OnFileProgress(const _GUID& guid, bool send, uint32_t total, uint32_t done);
  // Drops the whiteboard's file records (and their download folders).
  void CloseFiles();
  void SetRotate(int32_t angle) { m_data.m_status.m_rotationangle = NormaliseAngle(angle); }
  static int32_t NormaliseAngle(int32_t angle);

  void SetOpentMode(int32_t mode) override { m_open_mode = mode; }
  void SetDocType(int32_t type) override { m_data.m_document.m_doc_type = type; }
  void SetName(const char* name) override { m_data.m_status.m_name = name ? name : ""; }
  WBData* GetWBData() override { return &m_data; }
  void OnNetOpen() override;
  void OnNetClose() override;
  void OnNetActive(int32_t active) override;
  void OnNetSetCurPage(int32_t page) override;
  void OnNetSetCurZoom(int32_t zoom) override;
  void OnNetSetRotateAngle(int32_t angle) override;
  void OnNetSetBkColorIndex(int32_t index) override;
  void OnNetSetScroll(const tagPOINT& pt) override;
  void OnNetSetIndicator(const tagPOINT& pt) override;
  void OnNetAction(const char* name) override;
  void OnNetAddObject(int32_t page, WBGraphicsObj* obj) override;
  void OnNetModifyObject(int32_t page, const WBGraphicsObj* obj) override;
  void OnNetDelObject(int32_t page, uint32_t id) override;
  void OnNetRecvWBFile(const _GUID& guid, const char* link, uint16_t appId, uint32_t checkCode) override;
  void OnNetRemoveWBFile(const _GUID& guid) override;

  const std::map<std::string, FileEntry>& Files() const { return m_files; }
  // A file of this whiteboard that this client put into the shared list.
  void NoteSharedFile(const _GUID& guid, const FileEntry& entry) { m_files[GuidText(guid)] = entry; }

 private:
  void Status(const char* what) {
    if (m_observer) m_observer->OnWBStatusChanged(m_id, what);
  }
  uint32_t m_id;
  IWBContainerObserver* m_observer;
  class WBContainerSet* m_owner;
  WBData m_data;
  int32_t m_open_mode = 0;
  std::string m_action;
  std::map<std::string, FileEntry> m_files;  // by GUID text
  IMultiWBFileManager* m_file_manager = nullptr;
  int32_t m_how_to_do = 0;
  bool m_has_remote = false;
  FileEntry m_remote{};
  int32_t m_progress = 0;
};

class WBContainerSet : public IMultiWBContainer {
 public:
  explicit WBContainerSet(IWBContainerObserver* observer = nullptr) : m_observer(observer) {}
  // An existing whiteboard of that id is returned as it is: a peer's
  // duplicate never leaves an orphan behind.
  IWBDocWhiteboard* AllocWBContainer(uint32_t id) override;
  void FreeWBContainer(IWBDocWhiteboard* wb) override;
  IWBDocWhiteboard* GetWBContainer(uint32_t id) override;
  WBContainer* Get(uint32_t id);
  void OnLoginRep(uint16_t result) override { m_login_result = result; }
  void OnBye() override { m_bye = true; }
  void OnClearDoc() override;
  void OnGetDocRep() override { m_got_document = true; }

  // Takes in a whiteboard opened before it joins the set; false (and the
  // whiteboard freed) when the id is taken meanwhile.
  bool Adopt(std::unique_ptr<WBContainer> wb);
  void SetFileManager(IMultiWBFileManager* files) { m_file_manager = files; }
  IMultiWBFileManager* FileManager() const { return m_file_manager; }
  // Forgets every whiteboard without telling anyone (the set is ending).
  void Clear() {
    m_wbs.clear();
    m_active = 0;
  }
  const std::map<uint32_t, std::unique_ptr<WBContainer>>& All() const { return m_wbs; }
  uint32_t Active() const { return m_active; }
  void SetActive(uint32_t id) { m_active = id; }
  bool GotDocument() const { return m_got_document; }
  int LoginResult() const { return m_login_result; }
  // The whole document as this set holds it: "WBItem" per whiteboard in id
  // order, then "WBSel". Two clients that hold the same whiteboards print
  // the same text.
  std::string PrintDocument(const char* root = "WBDoc") const;

 private:
  IWBContainerObserver* m_observer;
  IMultiWBFileManager* m_file_manager = nullptr;
  std::map<uint32_t, std::unique_ptr<WBContainer>> m_wbs;
  uint32_t m_active = 0;
  bool m_got_document = false;
  bool m_bye = false;
  int m_login_result = -1;
  friend class WBContainer;
};

}  // namespace multiwhiteboard
