// A whiteboard's state: its view status and its document, the pages of the
// document with their background pictures and shapes, and how the document
// part is written into and read from the shared document's "Doc" element.
//
//   <Doc Count Width Height Type> [<BG Guid Name ExName/>] <Page Id> ...
//   <Page Id> [<BG Guid Name Pos Len/>] <Obj .../> ...
//
// A page keeps whether its background is to be written: a background read
// from a document is written back (it was part of what peers hold), as is
// one set by SetBg with the flag. "Count" is capped at kWBMaxPages so a
// hostile document cannot make the client allocate billions of pages.
//
// Ownership: a page owns its background and its shapes; a document owns its
// pages (both through their destructors).
//
// Threads: no locks; the dispatcher thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"

class TiXmlElement;

namespace multiwhiteboard {

constexpr int32_t kWBMaxPages = 10000;

struct WBStatusData {
  int32_t m_page = 1;
  int32_t m_zoom = -1;
  int32_t m_rotationangle = 0;
  int32_t m_bkcolor_index = 0;
  uint32_t m_bkcolor = 0x00FFFFFF;  // 0x00BBGGRR of m_bkcolor_index
  tagPOINT m_indicator_point{0, 0};
  tagPOINT m_lefttop_position{0, 0};
  std::string m_name;
};

class WBPageData {
 public:
  WBPageData() = default;
  ~WBPageData();
  WBPageData(const WBPageData&) = delete;
  WBPageData& operator=(const WBPageData&) = delete;

  bool Save(TiXmlElement* element) const;
  bool Load(const TiXmlElement* element);
  bool LoadBG(const TiXmlElement* element);
  bool SetBg(const _GUID& guid, const char* name, uint32_t pos, uint32_t len, bool save, const tagSIZE& size);

  // The shape of that id (the first in drawing order when a document held
  // two), or null. Through an index by id: every stroke looks its id up on
  // its page, and pages hold thousands of shapes. The list may be
  // reordered in place (splice) without telling the page.
  WBGraphicsObj* Find(uint32_t id) const;
  // Appends the shape (the page owns it from now on) in drawing order.
  void Append(WBGraphicsObj* obj);
  // Deletes the shape that Find(id) names; false when there is none.
  bool Remove(uint32_t id);

  int32_t m_page_index = 0;
  tagSIZE m_page_size{800, 1024};
  bool m_is_save_bgstream = false;
  std::unique_ptr<WBPictureGraphics> m_bg;
  // Owned, drawing order. Readers use it directly; changes go through
  // Append and Remove, which keep the index. A list changed directly is
  // indexed again once its length no longer matches the index. A shape's
  // id never changes while it is on the page.
  std::list<WBGraphicsObj*> m_graphicsobj_list;

 private:
  using Position = std::list<WBGraphicsObj*>::const_iterator;
  // Makes the index match the list when it does not (or no longer) do.
  void Index() const;

  mutable std::unordered_map<uint32_t, Position> m_by_id;
  // The list length the index was made for; kNotIndexed when it must be
  // made again.
  static constexpr size_t kNotIndexed = ~size_t{0};
  mutable size_t m_indexed = kNotIndexed;
  // Two shapes of one id are on the page (only a document read in can hold
  // them): the page is then searched in drawing order, as which twin comes
  // first is the list's to say.
  mutable bool m_has_twins = false;
};

class WBDocData {
 public:
  WBDocData() = default;
  ~WBDocData();
  WBDocData(const WBDocData&) = delete;
  WBDocData& operator=(const WBDocData&) = delete;

  bool Save(TiXmlElement* element) const;
  bool Load(const TiXmlElement* element);
  bool LoadBG(const TiXmlElement* element);
  // Page `index` (1-based) or null.
  WBPageData* Page(int32_t index) const;
  void Clear();

  int32_t m_page_count = 1;
  tagSIZE m_page_size{800, 1024};
  int32_t m_doc_type = 1;
  bool m_is_save_stream_in_page = false;
  _GUID m_file_guid{};
  std::string m_file_path;
  std::string m_file_name;
  std::string m_filext_name;
  std::vector<WBPageData*> m_page_vector;  // owned; entry i is page i + 1
};

struct WBData {
  WBStatusData m_status;
  WBDocData m_document;
};

}  // namespace multiwhiteboard
