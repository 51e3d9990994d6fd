/*
 * Turns the whiteboard core's records into new interface shapes, pages and documents, and writes
 * shapes back into records the caller supplies. On the way in, the record's type code picks the
 * class of the new shape, and its fields are then copied level by level for as long as shape and
 * record both have that level. Page lists and whole boards reuse these steps for the shapes they
 * hold. On the way out, a dispatcher picks the deepest filler both sides share, and the line,
 * plane, text and picture fillers first run the filler of the level they derive from.
 */
#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/models/guid_text.h"
#include "app/models/text_conversions.h"
#include "app/ui/whiteboard/wb_ui_log.h"

namespace wbui {

namespace mw = multiwhiteboard;

namespace {

// Keeps a code inside low..high and maps the rest to 0, so Coded(4, 1, 4) stays 4 and Coded(7, 1,
// 4) becomes 0.
int32_t Coded(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high ? value : 0; }

// A double as a 32-bit integer, truncated toward zero; out-of-range values
// are clamped and not-a-number becomes 0.
int32_t Truncated(double value) {
  // Not-a-number has to be caught first: it fails both comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, since casting a double outside the 32-bit range is
  // undefined. 3e9 gives 2147483647, and -10.9 gives -10.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A fixed-size text field of a record, read up to its terminator or its end.
std::string Bounded(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Fills every level that both the shape and the record have; the record's
// type code is not trusted to say which class it is.
void FillFromRecord(WBGraphicsObj& shape, const mw::WBGraphicsObj& record) {
  shape.m_id = record.m_id;
  // A type outside 1..13 is stored as 0. Shapes made by graphicsObjFromRecord never get that far
  // with such a type, but a page background can.
  shape.m_obj_type = Coded(record.m_obj_type, 1, 13);
  auto* point = dynamic_cast<WBPointGraphics*>(&shape);
  const auto* point_record = dynamic_cast<const mw::WBPointGraphics*>(&record);
  // Each early return ends the copy at the last level both objects have. The deeper fields of the
  // shape then keep the values it was constructed with.
  if (point == nullptr || point_record == nullptr) return;
  point->m_point.clear();
  point->m_point.reserve(point_record->m_point.size());
  for (const tagPOINT& p : point_record->m_point) point->m_point.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  point->m_point_width = point_record->m_point_width;
  point->m_point_color = colorFromColorRef(point_record->m_point_color);
  auto* line = dynamic_cast<WBLineGraphics*>(&shape);
  const auto* line_record = dynamic_cast<const mw::WBLineGraphics*>(&record);
  if (line == nullptr || line_record == nullptr) return;
  line->m_line_style = Coded(line_record->m_line_style, 1, 4);
  auto* plane = dynamic_cast<WBPlaneGraphics*>(&shape);
  const auto* plane_record = dynamic_cast<const mw::WBPlaneGraphics*>(&record);
  if (plane == nullptr || plane_record == nullptr) return;
  plane->m_fill_mode = Coded(plane_record->m_fill_mode, 1, 2);
  plane->m_brush_color = colorFromColorRef(plane_record->m_brush_color);
  plane->m_brush_style = Coded(plane_record->m_brush_style, 1, 6);
  // Text and picture both build on the plane level, so they are tested side by side instead of as
  // one more step in the chain.
  if (auto* text = dynamic_cast<WBTextGraphics*>(&shape)) {
    if (const auto* text_record = dynamic_cast<const mw::WBTextGraphics*>(&record)) {
      text->m_text = text_record->m_text;
      text->m_text_color = colorFromColorRef(text_record->m_text_color);
      text->m_fontSize = fontSizeFromLfHeight(text_record->m_text_font.lfHeight);
      // The size is stored in m_fontSize in any case, while m_text_font is set only when the
      // record names a usable face of its own. The size must be read first because the font takes
      // it over.
      if (std::optional<std::string> face = textFaceFromRecord(text_record->m_text_font))
        text->m_text_font = WBFont{std::move(*face), text->m_fontSize};
    }
  }
  if (auto* picture = dynamic_cast<WBPictureGraphics*>(&shape)) {
    if (const auto* picture_record = dynamic_cast<const mw::WBPictureGraphics*>(&record)) {
      picture->m_file_guid = zvmodels::guidString(picture_record->m_file_guid);
      picture->m_file_name = picture_record->m_file_name;
      picture->m_file_stream_pos = picture_record->m_file_stream_pos;
      picture->m_file_stream_length = picture_record->m_file_stream_length;
    }
  }
}

// Chooses the class from the type code alone and fills nothing in. The new shape has default
// fields until FillFromRecord runs on it.
std::shared_ptr<WBGraphicsObj> NewShape(int32_t type, RecordContext context) {
  switch (type) {
    case mw::WB_OBJ_BEELINE: return std::make_shared<WBBeeLineGraphics>();
    case mw::WB_OBJ_ARROW: return std::make_shared<WBArrowGraphics>();
    case mw::WB_OBJ_PENCIL: return std::make_shared<WBPencilGraphics>();
    case mw::WB_OBJ_MASKPENCIL: return std::make_shared<WBMaskPencilGraphics>();
    case mw::WB_OBJ_RECT: return std::make_shared<WBRectGraphics>();
    case mw::WB_OBJ_ROUNDRECT: return std::make_shared<WBRoundRectGraphics>();
    case mw::WB_OBJ_ELLIPSE: return std::make_shared<WBEllipseGraphics>();
    case mw::WB_OBJ_TEXT: return std::make_shared<WBTextGraphics>();
    // The same hand record gives two classes: outside a page list it is a plain WBPointGraphics,
    // though its m_obj_type still carries the hand code.
    case mw::WB_OBJ_HAND:
      if (context == RecordContext::kPageList) return std::make_shared<WBHandGraphics>();
      return std::make_shared<WBPointGraphics>();
    case mw::WB_OBJ_PICTURE: return std::make_shared<WBPictureGraphics>();
    case mw::WB_OBJ_POINT: return std::make_shared<WBPointGraphics>();
    case mw::WB_OBJ_LINE: return std::make_shared<WBLineGraphics>();
    case mw::WB_OBJ_PLANE: return std::make_shared<WBPlaneGraphics>();
    default: return nullptr;
  }
}

}  // namespace

// Converts at 96 units to 72 points and drops the sign, so -16 and 16 both give 12. The division
// is on integers and cuts the fraction: -13 * 72 / 96 is -9.75 and gives 9.
double fontSizeFromLfHeight(int32_t lfHeight) {
  // In 64 bits: a hostile height near the 32-bit limits must not overflow.
  const int64_t size = (static_cast<int64_t>(lfHeight) * 72) / 96;
  return static_cast<double>(size < 0 ? -size : size);
}

// The divisor is negative, so a positive size gives a negative height: 12 becomes -16, and 10
// becomes -13.33, cut to -13. Truncated also covers sizes that are not numbers or are too large.
int32_t lfHeightFromFontSize(double size) { return Truncated(size * 96.0 / -72.0); }

// Compares the name with the core's default face, which fillTextRecord leaves in a record when the
// shape has no font of its own. Such a record therefore comes back as having no own face.
std::optional<std::string> textFaceFromRecord(const tagLOGFONTA& font) {
  std::string face = Bounded(font.lfFaceName, sizeof font.lfFaceName);
  tagLOGFONTA fallback;
  mw::WBDataHelper::GetDefaultFont(&fallback);
  if (face.empty() || face == Bounded(fallback.lfFaceName, sizeof fallback.lfFaceName)) return std::nullopt;
  // A face name is a peer's text: one that is not clean UTF-8 or holds
  // control characters names no font and is not used.
  if (!zvmodels::isValidUtf8(face)) return std::nullopt;
  // The cast to unsigned matters where char is signed: the bytes of a multi-byte UTF-8 character
  // would be negative there, count as below 0x20 and rule out every non-ASCII face name.
  for (const char c : face)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return face;
}

// The type code decides the class, but the record's real class decides how much is copied. A
// record coded as a rectangle whose object is only a point record gives a WBRectGraphics with just
// its id, type and point fields filled.
std::shared_ptr<WBGraphicsObj> graphicsObjFromRecord(const mw::WBGraphicsObj* record, RecordContext context) {
  if (record == nullptr) return nullptr;
  std::shared_ptr<WBGraphicsObj> shape = NewShape(record->m_obj_type, context);
  if (!shape) {
    WBUILog("whiteboard object %u has unknown type %d: not shown", record->m_id,
            static_cast<int>(record->m_obj_type));
    return nullptr;
  }
  FillFromRecord(*shape, *record);
  return shape;
}

std::vector<std::shared_ptr<WBPageData>> pageListFromRecords(const std::vector<mw::WBPageData*>& pages) {
  std::vector<std::shared_ptr<WBPageData>> out;
  out.reserve(pages.size());
  for (const mw::WBPageData* record : pages) {
    if (record == nullptr) continue;
    auto page = std::make_shared<WBPageData>();
    // The index is copied from the record and not counted here, so a skipped null record does not
    // renumber the pages after it.
    page->m_page_index = record->m_page_index;
    page->m_page_size = {static_cast<double>(record->m_page_size.cx), static_cast<double>(record->m_page_size.cy)};
    page->m_is_save_bgstream = record->m_is_save_bgstream;
    // The background is filled into the object the new page already owns, without NewShape. Its
    // class is therefore fixed by WBPageData, and an unknown type does not drop it.
    if (record->m_bg) FillFromRecord(*page->m_bg, *record->m_bg);
    // Order is kept, but null records and unknown types are left out, so positions in this list
    // need not match those in the record's list.
    for (const mw::WBGraphicsObj* obj : record->m_graphicsobj_list)
      if (auto shape = graphicsObjFromRecord(obj, RecordContext::kPageList)) page->m_graphicsobj_list.push_back(shape);
    out.push_back(std::move(page));
  }
  return out;
}

// Relies on a new WBData owning its status and document objects from the start, as both are
// written through without a check.
std::shared_ptr<WBData> wbDataFromRecord(const mw::WBData& record) {
  auto data = std::make_shared<WBData>();
  WBStatusData& status = *data->m_status;
  const mw::WBStatusData& s = record.m_status;
  status.m_page = s.m_page;
  status.m_zoom = s.m_zoom;
  status.m_rotationangle = s.m_rotationangle;
  status.m_bkcolor_index = s.m_bkcolor_index;
  // This colour stays a raw 32-bit value; unlike the shape colours it does not go through
  // colorFromColorRef.
  status.m_bkcolor = static_cast<uint32_t>(s.m_bkcolor);
  status.m_indicator_point = {static_cast<double>(s.m_indicator_point.x), static_cast<double>(s.m_indicator_point.y)};
  status.m_lefttop_position = {static_cast<double>(s.m_lefttop_position.x),
                               static_cast<double>(s.m_lefttop_position.y)};
  status.m_name = s.m_name;
  WBDocData& doc = *data->m_document;
  const mw::WBDocData& d = record.m_document;
  doc.m_page_count = d.m_page_count;
  doc.m_doc_type = d.m_doc_type;
  doc.m_page_size = {static_cast<double>(d.m_page_size.cx), static_cast<double>(d.m_page_size.cy)};
  doc.m_is_save_stream_in_page = d.m_is_save_stream_in_page;
  doc.m_file_guid = zvmodels::guidString(d.m_file_guid);
  doc.m_file_path = d.m_file_path;
  doc.m_file_name = d.m_file_name;
  doc.m_filext_name = d.m_filext_name;
  doc.m_page_vector = pageListFromRecords(d.m_page_vector);
  return data;
}

// Replaces the record's points instead of adding to them. The object id is left alone, so the
// caller has to set it.
void fillPointRecord(const WBPointGraphics& shape, mw::WBPointGraphics* record) {
  if (record == nullptr) return;
  // The range is checked before the cast, so no value outside the core's type codes gets into the
  // enum. 0 passes too, the value Coded gives for an unknown type.
  if (shape.m_obj_type >= 0 && shape.m_obj_type <= mw::WB_OBJ_PLANE) {
    record->m_obj_type = static_cast<mw::WBObjectType>(shape.m_obj_type);
  } else {
    WBUILog("whiteboard shape of unknown type %lld keeps the record's type",
            static_cast<long long>(shape.m_obj_type));
  }
  record->m_point.clear();
  record->m_point.reserve(shape.m_point.size());
  for (const WBPoint& p : shape.m_point) record->m_point.push_back({Truncated(p.x), Truncated(p.y)});
  record->m_point_width = shape.m_point_width;
  record->m_point_color = colorRefFromColor(shape.m_point_color);
}

void fillLineRecord(const WBLineGraphics& shape, mw::WBLineGraphics* record) {
  if (record == nullptr) return;
  fillPointRecord(shape, record);
  // Accepts 0 as well as 1..4, because the reading side stores 0 for an unknown style. Any other
  // value leaves the record's own style in place; the plane filler treats its two codes the same
  // way.
  if (shape.m_line_style >= 0 && shape.m_line_style <= 4) record->m_line_style = shape.m_line_style;
}

void fillPlaneRecord(const WBPlaneGraphics& shape, mw::WBPlaneGraphics* record) {
  if (record == nullptr) return;
  fillLineRecord(shape, record);
  if (shape.m_fill_mode >= 0 && shape.m_fill_mode <= 2) record->m_fill_mode = shape.m_fill_mode;
  record->m_brush_color = colorRefFromColor(shape.m_brush_color);
  if (shape.m_brush_style >= 0 && shape.m_brush_style <= 6) record->m_brush_style = shape.m_brush_style;
}

void fillTextRecord(const WBTextGraphics& shape, mw::WBTextGraphics* record) {
  if (record == nullptr) return;
  fillPlaneRecord(shape, record);
  record->m_text = shape.m_text;
  record->m_text_color = colorRefFromColor(shape.m_text_color);
  // Has to run before the face and the height are written, since it fills the same font structure
  // and would overwrite them.
  mw::WBDataHelper::GetDefaultFont(&record->m_text_font);
  // The face the author's page draws the text in travels with it, so that
  // every page draws it alike; one the record cannot hold whole keeps the
  // core's default face (and every page draws the fallback face).
  if (shape.m_text_font && !shape.m_text_font->family.empty() &&
      shape.m_text_font->family.size() < sizeof record->m_text_font.lfFaceName) {
    // Clearing the whole field removes the default name first. Copying XY over ABCDEF without this
    // would read back as XYCDEF. The zeros also supply the terminator, for which the strict size
    // test above leaves room.
    std::memset(record->m_text_font.lfFaceName, 0, sizeof record->m_text_font.lfFaceName);
    std::memcpy(record->m_text_font.lfFaceName, shape.m_text_font->family.data(), shape.m_text_font->family.size());
  }
  // The font's own size wins over m_fontSize when a font is set, even if its face was too long to
  // be copied.
  record->m_text_font.lfHeight =
      lfHeightFromFontSize(shape.m_text_font ? shape.m_text_font->pointSize : shape.m_fontSize);
}

void fillPictureRecord(const WBPictureGraphics& shape, mw::WBPictureGraphics* record) {
  if (record == nullptr) return;
  fillPlaneRecord(shape, record);
  // An empty id skips the parse and leaves the record's id with no log line. The log text is cut
  // to 64 characters because the id may be of any length.
  if (!shape.m_file_guid.empty() && !zvmodels::guidFromString(shape.m_file_guid, &record->m_file_guid))
    WBUILog("whiteboard picture with a malformed file id \"%.64s\" keeps the record's id", shape.m_file_guid.c_str());
  record->m_file_name = shape.m_file_name;
  record->m_file_stream_pos = shape.m_file_stream_pos;
  record->m_file_stream_length = shape.m_file_stream_length;
}

// Tests the deepest classes first, because a text or picture shape would also match the plane,
// line and point casts. When only the shape matches, control falls through to the next level: a
// text shape with a plane record ends in fillPlaneRecord. The result is also false when the two do
// not even share the point level.
bool fillRecordFromShape(const WBGraphicsObj* shape, mw::WBGraphicsObj* record) {
  if (shape == nullptr || record == nullptr) return false;
  if (auto* s = dynamic_cast<const WBPictureGraphics*>(shape))
    if (auto* r = dynamic_cast<mw::WBPictureGraphics*>(record)) return fillPictureRecord(*s, r), true;
  if (auto* s = dynamic_cast<const WBTextGraphics*>(shape))
    if (auto* r = dynamic_cast<mw::WBTextGraphics*>(record)) return fillTextRecord(*s, r), true;
  if (auto* s = dynamic_cast<const WBPlaneGraphics*>(shape))
    if (auto* r = dynamic_cast<mw::WBPlaneGraphics*>(record)) return fillPlaneRecord(*s, r), true;
  if (auto* s = dynamic_cast<const WBLineGraphics*>(shape))
    if (auto* r = dynamic_cast<mw::WBLineGraphics*>(record)) return fillLineRecord(*s, r), true;
  if (auto* s = dynamic_cast<const WBPointGraphics*>(shape))
    if (auto* r = dynamic_cast<mw::WBPointGraphics*>(record)) return fillPointRecord(*s, r), true;
  return false;
}

bool fileConvertInfoObjFromRecord(const FileConvertInfo& record, zvmodels::FileConvertInfoObj* obj) {
  if (obj == nullptr) return false;
  obj->guid = zvmodels::guidString(record.guid);
  obj->state = record.dwConvertStatus;
  obj->remainTime = record.dwRemainTime;
  obj->fileSize = record.dwFileSize;
  obj->subFileCount = record.dwSubFileCount;
  obj->width = record.dwFileWidth;
  obj->height = record.dwFileHeight;
  // sizeof gives the field's capacity only while these members are arrays. If one became a
  // pointer, the text would be cut to the size of the pointer.
  obj->fileExtension = Bounded(record.szFileExName, sizeof record.szFileExName);
  obj->checkCode = record.dwCheckCode;
  obj->queueFiles = record.dwQueueFiles;
  obj->fileUrl = Bounded(record.szFileUrl, sizeof record.szFileUrl);
  obj->fileServerAppid = record.dwServerAppID;
  obj->serverAddr = Bounded(record.szServerAddrLink, sizeof record.szServerAddrLink);
  return true;
}

}  // namespace wbui
