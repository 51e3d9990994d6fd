#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"

#include <tinyxml.h>

#include <iterator>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_xml_util.h"

namespace multiwhiteboard {

WBPageData::~WBPageData() {
  for (WBGraphicsObj* obj : m_graphicsobj_list) delete obj;
}

void WBPageData::Index() const {
  if (m_indexed == m_graphicsobj_list.size()) return;
  m_by_id.clear();
  m_has_twins = false;
  const auto& list = m_graphicsobj_list;
  for (auto it = list.cbegin(); it != list.cend(); ++it) {
    // The first of an id stays the one found.
    if (!m_by_id.emplace((*it)->m_id, it).second) m_has_twins = true;
  }
  m_indexed = list.size();
}

WBGraphicsObj* WBPageData::Find(uint32_t id) const {
  Index();
  if (m_has_twins) {
    // Which twin comes first can change when the list is reordered, so a
    // page with twins is searched in drawing order.
    for (WBGraphicsObj* obj : m_graphicsobj_list)
      if (obj->m_id == id) return obj;
    return nullptr;
  }
  auto found = m_by_id.find(id);
  return found == m_by_id.end() ? nullptr : *found->second;
}

void WBPageData::Append(WBGraphicsObj* obj) {
  Index();
  m_graphicsobj_list.push_back(obj);
  if (!m_by_id.emplace(obj->m_id, std::prev(m_graphicsobj_list.cend())).second) m_has_twins = true;
  m_indexed = m_graphicsobj_list.size();
}

bool WBPageData::Remove(uint32_t id) {
  Index();
  if (m_has_twins) {
    for (auto it = m_graphicsobj_list.begin(); it != m_graphicsobj_list.end(); ++it) {
      if ((*it)->m_id != id) continue;
      delete *it;
      m_graphicsobj_list.erase(it);
      m_indexed = kNotIndexed;  // the twins may be gone
      return true;
    }
    return false;
  }
  auto found = m_by_id.find(id);
  if (found == m_by_id.end()) return false;
  delete *found->second;
  m_graphicsobj_list.erase(found->second);
  m_by_id.erase(found);
  m_indexed = m_graphicsobj_list.size();
  return true;
}

bool WBPageData::Save(TiXmlElement* element) const {
  if (!element) return false;
  WriteInt(element, "Id", m_page_index);
  if (m_is_save_bgstream && m_bg) {
    auto* bg = new TiXmlElement("BG");
    bg->SetAttribute("Guid", GuidText(m_bg->m_file_guid).c_str());
    bg->SetAttribute("Name", m_bg->m_file_name.c_str());
    WriteInt(bg, "Pos", m_bg->m_file_stream_pos);
    WriteInt(bg, "Len", m_bg->m_file_stream_length);
    element->LinkEndChild(bg);
  }
  for (WBGraphicsObj* obj : m_graphicsobj_list) {
    TiXmlElement child("Obj");
    if (XMLProtocolBuilder::Aotu(obj, &child)) element->InsertEndChild(child);
  }
  return true;
}

bool WBPageData::LoadBG(const TiXmlElement* element) {
  const char* guid = element ? element->Attribute("Guid") : nullptr;
  const char* name = element ? element->Attribute("Name") : nullptr;
  if (!guid || !*guid || !name) return false;
  uint32_t pos, len;
  if (!ReadU32(element, "Pos", &pos) || !ReadU32(element, "Len", &len)) return false;
  if (!m_bg) m_bg = std::make_unique<WBPictureGraphics>();
  ParseGuidText(guid, &m_bg->m_file_guid);
  // Names stay UTF-8 in the record, so they are written back as they came.
  WBDataHelper::AdjustFileName(name, m_bg.get());
  m_bg->m_file_stream_pos = pos;
  m_bg->m_file_stream_length = len;
  // A background read from the document is part of it: written back on the
  // next save instead of silently dropped.
  m_is_save_bgstream = true;
  return true;
}

bool WBPageData::Load(const TiXmlElement* element) {
  if (!element || !ReadInt(element, "Id", &m_page_index)) return false;
  if (const TiXmlElement* bg = element->FirstChildElement("BG")) LoadBG(bg);
  for (const TiXmlElement* child = element->FirstChildElement("Obj"); child; child = child->NextSiblingElement()) {
    int32_t type;
    if (!ReadInt(child, "Type", &type)) return false;
    if (WBGraphicsObj* obj = ReadObject(child)) Append(obj);
  }
  return true;
}

bool WBPageData::SetBg(const _GUID& guid, const char* name, uint32_t pos, uint32_t len, bool save,
                       const tagSIZE& size) {
  if (!m_bg) m_bg = std::make_unique<WBPictureGraphics>();
  m_bg->m_file_guid = guid;
  m_bg->m_file_name = name ? name : "";
  m_bg->m_file_stream_pos = pos;
  m_bg->m_file_stream_length = len;
  m_is_save_bgstream = save;
  return WBDataHelper::MakeRectToPointObj(m_bg.get(), tagRECT{0, 0, size.cx, size.cy});
}

WBDocData::~WBDocData() { Clear(); }

void WBDocData::Clear() {
  for (WBPageData* page : m_page_vector) delete page;
  m_page_vector.clear();
}

WBPageData* WBDocData::Page(int32_t index) const {
  if (index < 1 || static_cast<size_t>(index) > m_page_vector.size()) return nullptr;
  return m_page_vector[static_cast<size_t>(index) - 1];
}

bool WBDocData::Save(TiXmlElement* element) const {
  if (!element) return false;
  // Every page a reader will create is written, so the text reads back
  // into the same pages: the count covers the pages held, and a page that
  // is not held is written empty.
  int64_t count = m_page_count > 0 ? m_page_count : 1;
  if (static_cast<int64_t>(m_page_vector.size()) > count) count = static_cast<int64_t>(m_page_vector.size());
  WriteInt(element, "Count", count);
  WriteInt(element, "Width", m_page_size.cx);
  WriteInt(element, "Height", m_page_size.cy);
  WriteInt(element, "Type", m_doc_type);
  if (!m_is_save_stream_in_page) {
    auto* bg = new TiXmlElement("BG");
    bg->SetAttribute("Guid", GuidText(m_file_guid).c_str());
    bg->SetAttribute("Name", m_file_name.c_str());
    bg->SetAttribute("ExName", m_filext_name.c_str());
    element->LinkEndChild(bg);
  }
  for (int64_t i = 1; i <= count; ++i) {
    TiXmlElement child("Page");
    WBPageData* page = static_cast<size_t>(i) <= m_page_vector.size() ? m_page_vector[i - 1] : nullptr;
    if (page) {
      page->Save(&child);
    } else {
      WriteInt(&child, "Id", i);
    }
    element->InsertEndChild(child);
  }
  return true;
}

bool WBDocData::LoadBG(const TiXmlElement* element) {
  const char* guid = element ? element->Attribute("Guid") : nullptr;
  const char* name = element ? element->Attribute("Name") : nullptr;
  const char* ext = element ? element->Attribute("ExName") : nullptr;
  if (!guid || !*guid || !name || !ext) return false;
  ParseGuidText(guid, &m_file_guid);
  m_file_name = name;
  m_filext_name = ext;
  m_is_save_stream_in_page = false;
  return true;
}

bool WBDocData::Load(const TiXmlElement* element) {
  int32_t count;
  if (!element || !ReadInt(element, "Count", &count) || !ReadInt(element, "Width", &m_page_size.cx) ||
      !ReadInt(element, "Height", &m_page_size.cy)) {
    return false;
  }
  if (count <= 0 || count > kWBMaxPages) return false;
  m_page_count = count;
  if (!ReadInt(element, "Type", &m_doc_type)) m_doc_type = 1;
  Clear();
  for (int32_t i = 1; i <= count; ++i) {
    auto* page = new WBPageData;
    page->m_page_index = i;
    page->m_page_size = m_page_size;
    m_page_vector.push_back(page);
  }
  for (const TiXmlElement* child = element->FirstChildElement("Page"); child; child = child->NextSiblingElement()) {
    int32_t id;
    if (!ReadInt(child, "Id", &id) || id < 1 || id > count) break;
    WBPageData* page = m_page_vector[static_cast<size_t>(id) - 1];
    if (page->Load(child) && page->m_bg) m_file_guid = page->m_bg->m_file_guid;
  }
  // A document without its own "BG" keeps its backgrounds in the pages.
  if (const TiXmlElement* bg = element->FirstChildElement("BG")) {
    LoadBG(bg);
  } else {
    m_is_save_stream_in_page = true;
  }
  return true;
}

}  // namespace multiwhiteboard
