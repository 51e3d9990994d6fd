// The user interface's whiteboard data objects: a whiteboard's live status,
// its document, and each page with its background picture and shapes. Plain
// values built by the record conversion (adaptor/wb_record_conversion.h) from what
// the whiteboard core hands over; the defaults are those of a new object.
//
// Threads: built on the core's callback thread, then handed to the main
// thread and used only there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

struct WBSize {
  double width = 0;
  double height = 0;
};
inline bool operator==(const WBSize& a, const WBSize& b) { return a.width == b.width && a.height == b.height; }

struct WBStatusData {
  int32_t m_page = 1;  // counted from 1
  int32_t m_zoom = -1;
  int32_t m_rotationangle = 0;
  int32_t m_bkcolor_index = 0;
  int64_t m_bkcolor = 0;  // 0x00BBGGRR
  std::string m_name;
  WBPoint m_indicator_point;
  WBPoint m_lefttop_position;
};

struct WBPageData {
  int32_t m_page_index = 0;
  WBSize m_page_size{800, 1024};
  bool m_is_save_bgstream = false;
  std::shared_ptr<WBPictureGraphics> m_bg = std::make_shared<WBPictureGraphics>();
  std::vector<std::shared_ptr<WBGraphicsObj>> m_graphicsobj_list;  // drawing order
};

struct WBDocData {
  int32_t m_page_count = 0;
  WBSize m_page_size{800, 1024};
  int32_t m_doc_type = 1;
  bool m_is_save_stream_in_page = false;
  std::string m_file_guid;
  std::string m_file_path;
  std::string m_file_name;
  std::string m_filext_name;
  std::vector<std::shared_ptr<WBPageData>> m_page_vector;  // document order
};

struct WBData {
  std::shared_ptr<WBStatusData> m_status = std::make_shared<WBStatusData>();
  std::shared_ptr<WBDocData> m_document = std::make_shared<WBDocData>();
};

}  // namespace wbui
