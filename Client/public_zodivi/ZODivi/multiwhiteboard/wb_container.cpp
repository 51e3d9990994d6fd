#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_manager.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_global_config.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_xml_util.h"

namespace multiwhiteboard {

int32_t WBContainer::NormaliseAngle(int32_t angle) {
  int32_t a = angle % 360;
  return a < 0 ? a + 360 : a;
}

void WBContainer::OnLocalOpenEmpty(const char* name, int32_t pages) {
  SetName(name);
  WBDocData& doc = m_data.m_document;
  doc.Clear();
  if (pages < 1) pages = 1;
  if (pages > kWBMaxPages) pages = kWBMaxPages;
  doc.m_page_count = pages;
  for (int32_t i = 1; i <= pages; ++i) {
    auto* page = new WBPageData;
    page->m_page_index = i;
    page->m_page_size = doc.m_page_size;
    doc.m_page_vector.push_back(page);
  }
  m_open_mode = 1;
}

bool WBContainer::OnLocalAddObject(int32_t page_index, WBGraphicsObj* obj) {
  WBPageData* page = m_data.m_document.Page(page_index);
  if (!page || !obj || !XMLProtocolParser::CheckPointCount(obj)) return false;
  while (page->Find(obj->m_id)) obj->m_id = NextObjectId();
  page->Append(obj);
  return true;
}

bool WBContainer::PrepareLocalPicture(WBPictureGraphics* picture) {
  std::string folder, base, ext;
  if (!picture || !MultiWBGlobalConfig::GetFilePathInfo(picture->m_file_name, &folder, &base, &ext) ||
      !MultiWBGlobalConfig::IsSurpportPictureFile(picture->m_file_name)) {
    FRAME_LOG("WBContainer::OnLocalAddObject Fail.\n");
    return false;
  }
  const std::string file = base + "." + ext;
  // Peers fetch the picture by its file id: one without an id gets its own.
  if (picture->m_file_guid == _GUID{}) WBASELIB::CoCreateGuid(&picture->m_file_guid);
  // The user's own folder: never removed with the whiteboard.
  if (IMultiWBFileManager* files = FileManager();
      files && files->AddLocalFile(m_id, picture->m_file_guid, 0, folder.c_str(), file.c_str()))
    files->SendFile(picture->m_file_guid, 0);
  picture->m_file_name = file;
  return true;
}

bool WBContainer::OnLocalModifyObject(int32_t page_index, const WBGraphicsObj* obj) {
  WBPageData* page = m_data.m_document.Page(page_index);
  WBGraphicsObj* held = page && obj ? page->Find(obj->m_id) : nullptr;
  if (!held || held->m_obj_type != obj->m_obj_type) return false;
  WBDataHelper::AutoDeepCopy(held, obj);
  return true;
}

bool WBContainer::OnLocalDelObject(int32_t page_index, uint32_t id) {
  WBPageData* page = m_data.m_document.Page(page_index);
  return page && page->Remove(id);
}

namespace {


int32_t Percent(uint32_t total, uint32_t done) {
  if (total == 0) return 0;
  return static_cast<int32_t>(std::trunc(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

}  // namespace

IMultiWBFileManager* WBContainer::FileManager() const {
  if (m_file_manager) return m_file_manager;
  return m_owner ? m_owner->FileManager() : nullptr;
}

bool WBContainer::OnLocalOpenWithRemoteFile(const WFILELISTITEM& item) {
  const std::string display = WBUtf8Text(item.szDisplayName, 1040);
  const std::string file = WBUtf8Text(item.szFileName, 1040);
  const std::string ext = WBUtf8Text(item.szFileExName, 1040);
  std::string name = !display.empty() && display != file ? display : file;
  if (name.empty()) name = "NULL";
  SetName(name.c_str());
  if (item.wSubFileCount == 0) return false;
  WBDocData& doc = m_data.m_document;
  doc.Clear();
  doc.m_page_count = std::min<int32_t>(item.wSubFileCount, kWBMaxPages);
  doc.m_page_size = tagSIZE{item.wFileWidth, item.wFileHeight};
  doc.m_file_guid = item.guidItem;
  // The stored file's own name, so peers name it the same.
  doc.m_file_name = ext.empty() ? file : file + "." + ext;
  doc.m_filext_name = ext;
  doc.m_is_save_stream_in_page = false;
  const bool single = item.wFileWidth == 0 || item.wFileHeight == 0 ||
                      (item.dwFileSize > 99999999u && item.wSubFileCount == 1);
  doc.m_doc_type = single ? 2 : 1;
  for (int32_t i = 1; i <= doc.m_page_count; ++i) {
    auto* page = new WBPageData;
    page->m_page_index = i;
    page->m_page_size = doc.m_page_size;
    doc.m_page_vector.push_back(page);
  }
  if (doc.m_page_vector.empty()) {
    FRAME_LOG("WBContainer::OpenRemoteDoc Fail,m_page_vector.size() == 0.\n");
    return false;
  }
  IMultiWBFileManager* files = FileManager();
  if (!files || !files->AddRemoteFile(m_id, item.guidItem, 1, single ? 0 : 1, item.szServerAddrLink,
                                      item.wServerAppID, item.dwCheckCode))
    return false;
  m_has_remote = true;
  m_remote = FileEntry{item.szServerAddrLink, item.wServerAppID, item.dwCheckCode};
  m_how_to_do = 2;
  return true;
}

bool WBContainer::OnLocalOpenWithPicture(const char* name, const char* path, const tagSIZE& size, uint32_t length) {
  if (!name || !path || size.cx <= 0 || size.cy <= 0 || length == 0) {
    FRAME_LOG("WBContainer::OnLocalOpenWithPicture Fail %s .\n", path ? path : "");
    return false;
  }
  std::string folder, base, ext;
  if (!MultiWBGlobalConfig::GetFilePathInfo(path, &folder, &base, &ext) ||
      !MultiWBGlobalConfig::IsSurpportPictureFile(path))
    return false;
  OnLocalOpenEmpty(base.c_str(), 1);
  WBDocData& doc = m_data.m_document;
  doc.m_page_size = size;
  doc.m_doc_type = 1;
  doc.m_is_save_stream_in_page = false;
  doc.m_file_name = base + "." + ext;
  doc.m_filext_name = ext;
  WBASELIB::CoCreateGuid(&doc.m_file_guid);
  WBPageData* page = doc.Page(1);
  page->m_page_size = size;
  page->SetBg(doc.m_file_guid, doc.m_file_name.c_str(), 0, length, false, size);
  // Registered for the upload the user may choose (OnCanSendFile).
  if (IMultiWBFileManager* files = FileManager())
    files->AddLocalMainFile(m_id, doc.m_file_guid, 0, 1, base.c_str(), folder.c_str(), doc.m_file_name.c_str(),
                            ext.c_str(), static_cast<uint16_t>(size.cx), static_cast<uint16_t>(size.cy));
  m_how_to_do = 1;
  return true;
}

void WBContainer::DownLoadDocument(int32_t index) {
  if (IMultiWBFileManager* files = FileManager()) files->RecvFile(m_data.m_document.m_file_guid, index);
}

bool WBContainer::OnLocalUploadDocument(uint8_t save_on_server) {
  IMultiWBFileManager* files = FileManager();
  return files && files->SendFile(m_data.m_document.m_file_guid, static_cast<int8_t>(save_on_server));
}

void WBContainer::CloseFiles() {
  if (IMultiWBFileManager* files = FileManager()) files->RemoveAllFile(m_id);
  m_progress = 0;
}

void WBContainer::OnGetSubFile(const _GUID& guid, uint32_t index, const WSUBFILEITEM* item) {
  WBDocData& doc = m_data.m_document;
  if (!item || !(guid == doc.m_file_guid) || doc.m_is_save_stream_in_page ||
      index >= doc.m_page_vector.size())
    return;
  const std::string path = WBUtf8Text(item->szFilePath, 4096);
  std::string folder, base, ext;
  std::string file = WBBaseFileName(path);
  if (MultiWBGlobalConfig::GetFilePathInfo(path, &folder, &base, &ext)) file = base + "." + ext;
  WBPageData* page = doc.m_page_vector[index];
  page->SetBg(guid, file.c_str(), 0, 0, false, doc.m_page_size);
  if (m_observer) m_observer->OnWBRecvSubFile(m_id, guid, index, page->m_bg.get());
  FRAME_LOG("WBContainer::OnGetSubFile %u,%d,%s.\n", m_id, static_cast<int>(index), file.c_str());
}

void WBContainer::OnFileError(const _GUID& guid, bool send) {
  m_progress = 0;
  if (m_observer) m_observer->OnWBFileTransfer(m_id, guid, send, -1, false);
}

void WBContainer::OnFileFinished(const _GUID& guid, bool send) {
  m_progress = 0;
  if (m_observer) m_observer->OnWBFileTransfer(m_id, guid, send, 100, true);
}

void WBContainer::OnFileProgress(const _GUID& guid, bool send, uint32_t total, uint32_t done) {
  const int32_t percent = Percent(total, done);
  m_progress = percent;
  // A paged document reports through its pages.
  if (!send && guid == m_data.m_document.m_file_guid && m_data.m_document.m_page_count > 1) return;
  if (m_observer) m_observer->OnWBFileTransfer(m_id, guid, send, percent, false);
}

void WBContainer::OnNetOpen() {
  if (m_observer) m_observer->OnWBOpened(m_id);
}
void WBContainer::OnNetClose() {
  if (m_observer) m_observer->OnWBClosed(m_id);
}
void WBContainer::OnNetActive(int32_t active) {
  if (active && m_owner) m_owner->SetActive(m_id);
  if (m_observer) m_observer->OnWBActive(m_id);
}
void WBContainer::OnNetSetCurPage(int32_t page) {
  m_data.m_status.m_page = page;
  Status("Tool");
  // The pages of a downloaded document come as they are shown.
  if (page >= 1) DownLoadDocument(page - 1);
}
void WBContainer::OnNetSetCurZoom(int32_t zoom) {
  m_data.m_status.m_zoom = zoom;
  Status("Zoom");
}
void WBContainer::OnNetSetRotateAngle(int32_t angle) {
  m_data.m_status.m_rotationangle = angle;
  Status("Rotate");
}
void WBContainer::OnNetSetBkColorIndex(int32_t index) {
  m_data.m_status.m_bkcolor_index = index;
  GetBkColorByIndex(index, m_data.m_status.m_bkcolor);
  Status("BkColor");
}
void WBContainer::OnNetSetScroll(const tagPOINT& pt) {
  m_data.m_status.m_lefttop_position = pt;
  Status("Scroll");
}
void WBContainer::OnNetSetIndicator(const tagPOINT& pt) {
  m_data.m_status.m_indicator_point = pt;
  Status("Indicator");
}
void WBContainer::OnNetAction(const char* name) {
  m_action = name ? name : "";
  Status("Action");
}

void WBContainer::OnNetAddObject(int32_t page_index, WBGraphicsObj* obj) {
  WBPageData* page = m_data.m_document.Page(page_index);
  if (!page || !obj || page->Find(obj->m_id)) {
    delete obj;
    return;
  }
  page->Append(obj);
  if (m_observer) m_observer->OnWBObjectAdded(m_id, page_index, obj);
}

void WBContainer::OnNetModifyObject(int32_t page_index, const WBGraphicsObj* obj) {
  if (OnLocalModifyObject(page_index, obj) && m_observer) m_observer->OnWBObjectModified(m_id, page_index, obj);
}

void WBContainer::OnNetDelObject(int32_t page_index, uint32_t id) {
  if (OnLocalDelObject(page_index, id) && m_observer) m_observer->OnWBObjectDeleted(m_id, page_index, id);
}

void WBContainer::OnNetRecvWBFile(const _GUID& guid, const char* link, uint16_t appId, uint32_t checkCode) {
  m_files[GuidText(guid)] = FileEntry{link ? link : "", appId, checkCode};
  if (m_observer) m_observer->OnWBFile(m_id, guid, true);
  IMultiWBFileManager* files = FileManager();
  if (!files || !link) return;
  const WBDocData& doc = m_data.m_document;
  const bool main = guid == doc.m_file_guid;
  bool paged = false;
  if (main) {
    m_has_remote = true;
    m_remote = FileEntry{link, appId, checkCode};
    paged = doc.m_page_count >= 2 && doc.m_doc_type != 2;
  }
  if (files->AddRemoteFile(m_id, guid, main ? 1 : 0, paged ? 1 : 0, link, appId, checkCode))
    files->RecvFile(guid, m_data.m_status.m_page > 0 ? m_data.m_status.m_page - 1 : 0);
}

void WBContainer::OnNetRemoveWBFile(const _GUID& guid) {
  if (m_files.erase(GuidText(guid)) && m_observer) m_observer->OnWBFile(m_id, guid, false);
  if (IMultiWBFileManager* files = FileManager()) files->RemoveAllFile(guid);
}

IWBDocWhiteboard* WBContainerSet::AllocWBContainer(uint32_t id) {
  auto it = m_wbs.find(id);
  if (it != m_wbs.end()) return it->second.get();
  auto wb = std::make_unique<WBContainer>(id, m_observer, this);
  WBContainer* raw = wb.get();
  m_wbs.emplace(id, std::move(wb));
  return raw;
}

bool WBContainerSet::Adopt(std::unique_ptr<WBContainer> wb) {
  if (!wb || m_wbs.count(wb->GetId())) return false;
  const uint32_t id = wb->GetId();
  m_wbs.emplace(id, std::move(wb));
  return true;
}

void WBContainerSet::FreeWBContainer(IWBDocWhiteboard* wb) {
  for (auto it = m_wbs.begin(); it != m_wbs.end(); ++it) {
    if (it->second.get() == wb) {
      it->second->CloseFiles();
      if (m_active == it->first) m_active = 0;
      m_wbs.erase(it);
      return;
    }
  }
}

IWBDocWhiteboard* WBContainerSet::GetWBContainer(uint32_t id) { return Get(id); }

WBContainer* WBContainerSet::Get(uint32_t id) {
  auto it = m_wbs.find(id);
  return it == m_wbs.end() ? nullptr : it->second.get();
}

void WBContainerSet::OnClearDoc() {
  if (m_observer) m_observer->OnWBCloseAll();
  for (auto& [id, wb] : m_wbs) {
    wb->OnNetClose();
    wb->CloseFiles();
  }
  m_wbs.clear();
  m_active = 0;
}

std::string WBContainerSet::PrintDocument(const char* root_name) const {
  TiXmlElement root(root_name);
  for (const auto& [id, wb] : m_wbs) {
    TiXmlElement item("WBItem");
    // BuildWBItem refuses an unnamed whiteboard; the print shows every one.
    const WBData& held = wb->Data();
    WriteInt(&item, "ID", id);
    item.SetAttribute("Name", held.m_status.m_name.c_str());
    TiXmlElement files("FileList");
    for (const auto& [guid, entry] : wb->Files()) {
      TiXmlElement file("File");
      file.SetAttribute("Guid", guid.c_str());
      file.SetAttribute("Link", entry.link.c_str());
      WriteInt(&file, "AppID", entry.app_id);
      WriteInt(&file, "CheckCode", entry.check_code);
      files.InsertEndChild(file);
    }
    item.InsertEndChild(files);
    TiXmlElement rest("WBItem");
    WBData copy_status;
    copy_status.m_status = held.m_status;
    copy_status.m_status.m_name = "x";
    XMLDocMsgProcessor::BuildWBItem(id, &copy_status, &rest);
    for (const TiXmlElement* e = rest.FirstChildElement(); e; e = e->NextSiblingElement()) {
      std::string name = e->ValueStr();
      if (name == "FileList") continue;
      if (name == "Doc") {
        TiXmlElement doc("Doc");
        held.m_document.Save(&doc);
        item.InsertEndChild(doc);
      } else if (name == "Action") {
        TiXmlElement action("Action");
        action.SetAttribute("Name", wb->Action().c_str());
        item.InsertEndChild(action);
      } else {
        item.InsertEndChild(*e);
      }
    }
    root.InsertEndChild(item);
  }
  TiXmlElement sel("WBSel");
  WriteInt(&sel, "Sel", m_active);
  root.InsertEndChild(sel);
  return PrintCompact(root);
}

}  // namespace multiwhiteboard
