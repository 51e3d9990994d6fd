// The core's records to the user interface's objects and back: a round trip
// per shape type, code mapping, font sizes, hostile values (empty point
// lists, coordinates beyond 32 bits, unknown types, records whose class is
// not what their type code says) and the conversion report's texts.
#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/whiteboard/wb_ui_log.h"

namespace {

using namespace wbui;
namespace mw = multiwhiteboard;

// Log lines of the conversion while the object lives.
class LogCapture {
 public:
  // The sink holds a pointer to this object, so the object must stay where it is until the
  // destructor removes the sink.
  LogCapture() {
    SetWBUILogSink([this](const std::string& line) { lines.push_back(line); });
  }
  // Clears the sink rather than putting back an earlier one, so captures must not be nested: the
  // end of an inner one would silence the outer.
  ~LogCapture() { SetWBUILogSink(nullptr); }
  std::vector<std::string> lines;
};

// Takes ownership of the raw pointer the core's allocator returns for this type code, so a test
// that stops at a failed ASSERT still frees the record.
std::unique_ptr<mw::WBGraphicsObj> Record(mw::WBObjectType type) {
  return std::unique_ptr<mw::WBGraphicsObj>(mw::WBDataHelper::AllocWBGraphicsObj(type));
}

// Every attribute a record of `type` can hold, none at its default.
std::unique_ptr<mw::WBGraphicsObj> FullRecord(mw::WBObjectType type, std::vector<tagPOINT> points) {
  // The casts below go level by level, so one function serves every type: each block fills its
  // fields only if the record's class has them.
  auto record = Record(type);
  record->m_id = 0x12345678;
  // Used without a null check, so `type` must be one whose record is at least a point record.
  auto* p = dynamic_cast<mw::WBPointGraphics*>(record.get());
  p->m_point = std::move(points);
  p->m_point_width = 255;
  // The three colour bytes differ, so swapped channels would show. The top byte is zero because
  // the conversion ignores it and writes zero on the way back.
  p->m_point_color = 0x00336699;
  if (auto* l = dynamic_cast<mw::WBLineGraphics*>(record.get())) l->m_line_style = 3;
  if (auto* pl = dynamic_cast<mw::WBPlaneGraphics*>(record.get())) {
    pl->m_fill_mode = 2;
    pl->m_brush_color = 0x00010203;
    pl->m_brush_style = 6;
  }
  if (auto* t = dynamic_cast<mw::WBTextGraphics*>(record.get())) {
    t->m_text = "héllo, <world> & \"you\"";
    t->m_text_color = 0x00ABCDEF;
    // A height that survives the trip through points: -16 becomes 12 points and 12 becomes -16
    // again. A height of -13 would not do here, as it becomes 9 points and returns as -12.
    t->m_text_font.lfHeight = -16;
  }
  if (auto* pic = dynamic_cast<mw::WBPictureGraphics*>(record.get())) {
    // No two bytes are alike, so a changed byte order or a swapped group would show in the
    // comparison.
    pic->m_file_guid = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
    pic->m_file_name = "photo.png";
    pic->m_file_stream_pos = 11;
    // The largest 32-bit value, which a signed or narrower field on the way would change.
    pic->m_file_stream_length = 0xFFFFFFFF;
  }
  return record;
}

// Fills a record, turns it into a shape, writes that shape into a second record and compares the
// two records. A value lost in either direction fails here, though the test doesn't tell which
// direction lost it.
TEST(WBRecordConversionTest, EveryShapeTypeSurvivesARoundTripThroughItsRecord) {
  // The shapes keep their coordinates in floating point. A double holds every 32-bit integer
  // exactly, while a float would turn 2147483647 into 2147483648.
  const std::vector<tagPOINT> extremes = {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                                          {0, -1},
                                          {123456, -654321}};
  for (int type = 1; type <= 10; ++type) {
    if (type == mw::WB_OBJ_HAND) continue;  // a hand shape has no record class of its own to fill
    // The empty list checks that neither direction counts on a first point being there.
    for (const std::vector<tagPOINT>& points : {std::vector<tagPOINT>{}, extremes}) {
      SCOPED_TRACE("type " + std::to_string(type) + " with " + std::to_string(points.size()) + " points");
      auto record = FullRecord(static_cast<mw::WBObjectType>(type), points);
      std::shared_ptr<WBGraphicsObj> shape = graphicsObjFromRecord(record.get());
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->m_id, 0x12345678u);
      EXPECT_EQ(shape->m_obj_type, type);
      // A fresh record still holds its defaults, and FullRecord used none of them, so a matching
      // value must have come from the shape.
      auto back = Record(static_cast<mw::WBObjectType>(type));
      ASSERT_TRUE(fillRecordFromShape(shape.get(), back.get()));
      back->m_id = record->m_id;  // ids are the adaptor's business
      auto* want = dynamic_cast<mw::WBPointGraphics*>(record.get());
      auto* got = dynamic_cast<mw::WBPointGraphics*>(back.get());
      // Must be an ASSERT: the loop below indexes both lists by the length of the first.
      ASSERT_EQ(got->m_point.size(), want->m_point.size());
      for (size_t i = 0; i < want->m_point.size(); ++i) EXPECT_TRUE(got->m_point[i] == want->m_point[i]) << i;
      EXPECT_EQ(got->m_point_width, 255);
      EXPECT_EQ(got->m_point_color, 0x00336699u);
      // The unchecked cast relies on every type in this loop having a record of at least the line
      // level.
      EXPECT_EQ(dynamic_cast<mw::WBLineGraphics*>(back.get())->m_line_style, 3);
      if (auto* pl = dynamic_cast<mw::WBPlaneGraphics*>(back.get())) {
        EXPECT_EQ(pl->m_fill_mode, 2);
        EXPECT_EQ(pl->m_brush_color, 0x00010203u);
        EXPECT_EQ(pl->m_brush_style, 6);
      }
      if (auto* t = dynamic_cast<mw::WBTextGraphics*>(back.get())) {
        EXPECT_EQ(t->m_text, "héllo, <world> & \"you\"");
        EXPECT_EQ(t->m_text_color, 0x00ABCDEFu);
        EXPECT_EQ(t->m_text_font.lfHeight, -16);
      }
      if (auto* pic = dynamic_cast<mw::WBPictureGraphics*>(back.get())) {
        // The shape holds the guid as text, so this covers both the formatting and the parsing
        // back to the same bytes.
        EXPECT_TRUE(pic->m_file_guid == dynamic_cast<mw::WBPictureGraphics*>(record.get())->m_file_guid);
        EXPECT_EQ(pic->m_file_name, "photo.png");
        EXPECT_EQ(pic->m_file_stream_pos, 11u);
        EXPECT_EQ(pic->m_file_stream_length, 0xFFFFFFFFu);
      }
    }
  }
}

// The type code, together with the context for type 9, decides the shape's class. Type 9 becomes a
// hand shape in a page list but a plain point shape in an object event.
TEST(WBRecordConversionTest, TypesPickTheirClassAndUnknownTypesAreLoggedAndDropped) {
  struct Case {
    int32_t type;
    RecordContext context;
    // A plain function pointer, so the checks in the table must be lambdas without captures. They
    // compare typeid where the exact class matters, as a dynamic_cast would also accept a derived
    // class.
    bool (*is)(const WBGraphicsObj*);
  };
  const Case cases[] = {
      {9, RecordContext::kPageList, [](const WBGraphicsObj* s) { return dynamic_cast<const WBHandGraphics*>(s) != nullptr; }},
      {9, RecordContext::kObjectEvent,
       [](const WBGraphicsObj* s) { return typeid(*s) == typeid(WBPointGraphics) && s->m_obj_type == 9; }},
      {11, RecordContext::kObjectEvent, [](const WBGraphicsObj* s) { return typeid(*s) == typeid(WBPointGraphics); }},
      {12, RecordContext::kObjectEvent, [](const WBGraphicsObj* s) { return typeid(*s) == typeid(WBLineGraphics); }},
      {13, RecordContext::kObjectEvent, [](const WBGraphicsObj* s) { return typeid(*s) == typeid(WBPlaneGraphics); }},
      {6, RecordContext::kPageList, [](const WBGraphicsObj* s) { return typeid(*s) == typeid(WBRoundRectGraphics); }},
  };
  for (const Case& c : cases) {
    // The record is a plane record for every case, so only the code written over its type can
    // steer the choice: with 11 the result is still a bare point shape.
    mw::WBPlaneGraphics record;
    record.m_obj_type = static_cast<mw::WBObjectType>(c.type);
    auto shape = graphicsObjFromRecord(&record, c.context);
    ASSERT_NE(shape, nullptr) << c.type;
    EXPECT_TRUE(c.is(shape.get())) << c.type;
  }
  // Starts after the accepted types, so the count below covers only the dropped ones.
  LogCapture log;
  // 0 and 14 lie directly outside the accepted codes, the other two far outside. Each must give no
  // shape and one log line.
  for (int32_t type : {0, 14, -1, std::numeric_limits<int32_t>::max()}) {
    mw::WBLineGraphics record;
    record.m_id = 77;
    record.m_obj_type = static_cast<mw::WBObjectType>(type);
    EXPECT_EQ(graphicsObjFromRecord(&record), nullptr) << type;
  }
  // Must be an ASSERT, because the next check reads the second line, the one for type 14.
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[1].find("object 77 has unknown type 14"), std::string::npos) << log.lines[1];
  EXPECT_EQ(graphicsObjFromRecord(nullptr), nullptr);
}

TEST(WBRecordConversionTest, ARecordWhoseClassIsNotItsTypeFillsOnlyTheFieldsItHas) {
  // A bare point record that claims to be text: the text shape keeps its
  // own defaults for what the record does not hold.
  mw::WBPointGraphics record;
  // The code asks for a text shape while the object is only a point record, so the conversion must
  // test the record's real class before reading text fields from it.
  record.m_obj_type = mw::WB_OBJ_TEXT;
  record.m_point = {{1, 2}, {3, 4}};
  auto shape = graphicsObjFromRecord(&record);
  auto* text = dynamic_cast<WBTextGraphics*>(shape.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->m_point.size(), 2u);
  EXPECT_TRUE(text->m_text.empty());
  EXPECT_EQ(text->m_fontSize, 0.0);
  // And a picture shape filled into a line record fills the line level.
  WBPictureGraphics picture;
  picture.m_point = {{5, 6}};
  picture.m_line_style = 2;
  mw::WBLineGraphics line;
  // True does not mean that everything was copied: the line record has no place for the picture's
  // fields, and the call still succeeds.
  EXPECT_TRUE(fillRecordFromShape(&picture, &line));
  EXPECT_EQ(line.m_line_style, 2);
  EXPECT_EQ(line.m_point.size(), 1u);
  EXPECT_FALSE(fillRecordFromShape(&picture, nullptr));
}

// The two directions differ. Reading turns an unknown code into 0, so a line style of 7 arrives as
// 0. Writing leaves the record's field alone, so a shape's 7 does not replace the 4 already there.
TEST(WBRecordConversionTest, OutOfRangeCodesMapToTheirFirstCodeOrKeepTheRecordsDefault) {
  mw::WBPlaneGraphics record;
  record.m_obj_type = mw::WB_OBJ_RECT;
  record.m_line_style = 7;
  record.m_fill_mode = 3;
  record.m_brush_style = -1;
  // The static cast is valid because a rectangle code gives a shape derived from the plane class.
  auto shape = std::static_pointer_cast<WBPlaneGraphics>(graphicsObjFromRecord(&record));
  EXPECT_EQ(shape->m_line_style, 0);
  EXPECT_EQ(shape->m_fill_mode, 0);
  EXPECT_EQ(shape->m_brush_style, 0);
  shape->m_line_style = 7;
  shape->m_fill_mode = -2;
  shape->m_brush_style = 9;
  mw::WBRectGraphics out;
  // Values other than 0, so a field left alone can be told from one reset to the first code.
  out.m_line_style = 4;
  out.m_fill_mode = 1;
  out.m_brush_style = 5;
  fillPlaneRecord(*shape, &out);
  EXPECT_EQ(out.m_line_style, 4);
  EXPECT_EQ(out.m_fill_mode, 1);
  EXPECT_EQ(out.m_brush_style, 5);
}

// Red is the lowest byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33, each divided by
// 255. Alpha is 1 whatever the top byte holds, and is dropped on the way back. In the last check
// 2.0 becomes 255 while -1.0 and NaN become 0, which leaves 0x000000FF.
TEST(WBRecordConversionTest, ColoursAreBlueGreenRedWithTheTopByteIgnored) {
  const WBColor c = colorFromColorRef(0x00336699);
  EXPECT_DOUBLE_EQ(c.red, 0x99 / 255.0);
  EXPECT_DOUBLE_EQ(c.green, 0x66 / 255.0);
  EXPECT_DOUBLE_EQ(c.blue, 0x33 / 255.0);
  EXPECT_EQ(c.alpha, 1.0);
  EXPECT_EQ(colorRefFromColor(c), 0x00336699u);
  EXPECT_EQ(colorFromColorRef(0xFF0000FF), (WBColor{1, 0, 0, 1}));
  // Components a colour picker should never give are clamped, not wrapped.
  EXPECT_EQ(colorRefFromColor({2.0, -1.0, std::nan(""), 0.5}), 0x000000FFu);
}

// Points are the height's magnitude times 72/96, cut to a whole number: 16 gives 12, and 13 gives
// 9.75 and so 9. Back, 10 points give 13.33 and so -13. The smallest 32-bit height has no positive
// 32-bit counterpart, so its magnitude needs a wider type; it gives 2147483648 * 0.75 =
// 1610612736.
TEST(WBRecordConversionTest, FontSizesConvertBetweenPointsAndLogicalHeights) {
  struct Case {
    int32_t lfHeight;
    double size;
  };
  for (const Case& c : {Case{-16, 12}, Case{-13, 9}, Case{16, 12}, Case{0, 0},
                        Case{std::numeric_limits<int32_t>::min(), 1610612736}}) {
    EXPECT_EQ(fontSizeFromLfHeight(c.lfHeight), c.size) << c.lfHeight;
  }
  EXPECT_EQ(lfHeightFromFontSize(12), -16);
  EXPECT_EQ(lfHeightFromFontSize(10), -13);
  EXPECT_EQ(lfHeightFromFontSize(9), -12);
  // Sizes beyond the field's range stop at its lowest value, and NaN becomes 0.
  EXPECT_EQ(lfHeightFromFontSize(1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(lfHeightFromFontSize(std::nan("")), 0);

  WBTextGraphics with_font;
  with_font.m_text_font = WBFont{"Times", 12};
  // Differs from the font's own size to show which one wins: the record gets -16 from 12 points,
  // where 30 would give -40.
  with_font.m_fontSize = 30;
  mw::WBTextGraphics record;
  fillTextRecord(with_font, &record);
  EXPECT_EQ(record.m_text_font.lfHeight, -16);
  WBTextGraphics without_font;
  without_font.m_fontSize = 9;
  // The record is reused, so the -16 from the first call must be overwritten with the -12 that 9
  // points give.
  fillTextRecord(without_font, &record);
  EXPECT_EQ(record.m_text_font.lfHeight, -12);
}

// The face the author's page draws a text in travels in the record, so the
// other pages draw it in the same family; a record that leaves the core's
// default face (or names something that is no face) is drawn in the
// fallback face, as before.
TEST(WBRecordConversionTest, ATextKeepsItsFaceOnTheWayToOtherPages) {
  struct Case {
    std::string family;  // the author's
    std::optional<std::string> received;
  };
  // The record's face field has 32 bytes, so 31 characters and the terminator just fit. One more
  // and the name is left out whole, not cut to a different name.
  const std::string longest(31, 'F');
  const Case cases[] = {
      {"Times", "Times"},
      {"DejaVu Sans Mono", "DejaVu Sans Mono"},
      {"\xE6\xA5\xB7\xE4\xBD\x93", "\xE6\xA5\xB7\xE4\xBD\x93"},  // a CJK family
      {"<b>x</b> & y", "<b>x</b> & y"},             // a name, never markup
      {longest, longest},
      {longest + "F", std::nullopt},                // does not fit: the default face goes
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    WBTextGraphics mine;
    mine.m_text = "words";
    mine.m_point = {{0, 0}, {100, 30}};
    mine.m_fontSize = 24;
    // An empty family stands for a text without a font, whose size then comes from m_fontSize.
    if (!c.family.empty()) mine.m_text_font = WBFont{c.family, 24};
    mw::WBTextGraphics record;
    fillTextRecord(mine, &record);
    // 24 points * 96 / 72 = 32. The size is written even when the face is not.
    EXPECT_EQ(record.m_text_font.lfHeight, -32);
    auto theirs = std::dynamic_pointer_cast<WBTextGraphics>(graphicsObjFromRecord(&record));
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->m_fontSize, 24.0);
    if (c.received) {
      ASSERT_TRUE(theirs->m_text_font.has_value());
      EXPECT_EQ(*theirs->m_text_font, (WBFont{*c.received, 24}));
    } else {
      EXPECT_FALSE(theirs->m_text_font.has_value());
    }
  }
  // A peer's face that names no font is not used.
  for (const char* hostile : {"\xFF\xFE", "A\x01" "B", "tab\tname", "\xE6\xA5"}) {
    mw::WBTextGraphics record;
    // Clears the core's default face first. Otherwise its remaining characters would follow the
    // shorter name copied in, as memcpy adds no terminator.
    std::memset(record.m_text_font.lfFaceName, 0, sizeof record.m_text_font.lfFaceName);
    std::memcpy(record.m_text_font.lfFaceName, hostile, std::strlen(hostile));
    record.m_text = "x";
    // Such names are refused because they are not well-formed UTF-8 or contain control characters.
    EXPECT_FALSE(textFaceFromRecord(record.m_text_font).has_value()) << hostile;
  }
  // A face that fills the whole field without its terminator is read to the
  // field's end.
  mw::WBTextGraphics full;
  std::memset(full.m_text_font.lfFaceName, 'G', sizeof full.m_text_font.lfFaceName);
  // All 32 bytes are the name here, so the reader must stop at the field's size and not search on
  // for a terminator.
  EXPECT_EQ(textFaceFromRecord(full.m_text_font), std::string(32, 'G'));
}

// 1e12 stops at the largest 32-bit value and -1e12 at the smallest, and NaN becomes 0. Fractions
// are cut towards zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give -3.
TEST(WBRecordConversionTest, CoordinatesARecordCannotHoldAreClampedNotWrapped) {
  WBPencilGraphics pen;
  pen.m_point = {{1e12, -1e12}, {std::nan(""), 2.9}, {-2.9, 0}};
  mw::WBPencilGraphics record;
  fillLineRecord(pen, &record);
  ASSERT_EQ(record.m_point.size(), 3u);
  EXPECT_TRUE((record.m_point[0] == tagPOINT{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}));
  EXPECT_TRUE((record.m_point[1] == tagPOINT{0, 2}));
  EXPECT_TRUE((record.m_point[2] == tagPOINT{-2, 0}));
}

TEST(WBRecordConversionTest, AWhiteboardRecordBecomesStatusDocumentAndPagesWithUnknownShapesSkipped) {
  mw::WBData record;
  record.m_status.m_page = 2;
  record.m_status.m_zoom = 150;
  record.m_status.m_bkcolor_index = 5;
  record.m_status.m_bkcolor = 0xFFEEDDCC;
  record.m_status.m_indicator_point = {100, 50};
  record.m_status.m_name = "Board";
  record.m_document.m_page_count = 2;
  record.m_document.m_page_size = {640, 480};
  record.m_document.m_doc_type = 3;
  record.m_document.m_file_name = "slides.pdf";
  auto* first = new mw::WBPageData;
  first->m_page_index = 1;
  first->m_page_size = {640, 480};
  // release() hands the shape to the list. A unique_ptr that kept it would delete it at the end of
  // this statement and leave the list with a dangling pointer.
  first->m_graphicsobj_list.push_back(Record(mw::WB_OBJ_PENCIL).release());
  auto* unknown = new mw::WBLineGraphics;
  // Only the code is unknown, the object is a real line record, so it is the code that gets it
  // skipped.
  unknown->m_obj_type = static_cast<mw::WBObjectType>(14);
  first->m_graphicsobj_list.push_back(unknown);
  auto* text = static_cast<mw::WBTextGraphics*>(Record(mw::WB_OBJ_TEXT).release());
  text->m_text = "t";
  first->m_graphicsobj_list.push_back(text);
  first->m_graphicsobj_list.push_back(nullptr);
  auto* second = new mw::WBPageData;
  second->m_page_index = 2;
  second->m_bg = std::make_unique<mw::WBPictureGraphics>();
  second->m_bg->m_id = 99;
  second->m_bg->m_file_name = "page2.jpg";
  // The null page in the middle is dropped without leaving a gap, so the second page ends up at
  // index 1.
  record.m_document.m_page_vector = {first, nullptr, second};

  LogCapture log;
  std::shared_ptr<WBData> data = wbDataFromRecord(record);
  EXPECT_EQ(data->m_status->m_page, 2);
  EXPECT_EQ(data->m_status->m_zoom, 150);
  // The status keeps all four bytes, unlike the colour conversion, in a type wide enough that the
  // value does not turn negative.
  EXPECT_EQ(data->m_status->m_bkcolor, 0xFFEEDDCCll);
  EXPECT_EQ(data->m_status->m_indicator_point, (WBPoint{100, 50}));
  EXPECT_EQ(data->m_status->m_name, "Board");
  EXPECT_EQ(data->m_document->m_page_size, (WBSize{640, 480}));
  EXPECT_EQ(data->m_document->m_doc_type, 3);
  EXPECT_EQ(data->m_document->m_file_guid, "00000000,0000,0000,00,00,00,00,00,00,00,00");
  ASSERT_EQ(data->m_document->m_page_vector.size(), 2u);
  const WBPageData& page1 = *data->m_document->m_page_vector[0];
  ASSERT_EQ(page1.m_graphicsobj_list.size(), 2u);  // pen and text; type 14 skipped
  EXPECT_NE(dynamic_cast<WBPencilGraphics*>(page1.m_graphicsobj_list[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<WBTextGraphics*>(page1.m_graphicsobj_list[1].get()), nullptr);
  // One line, for type 14: the null shape and the null page are passed over without a log entry.
  EXPECT_EQ(log.lines.size(), 1u);
  const WBPageData& page2 = *data->m_document->m_page_vector[1];
  EXPECT_EQ(page2.m_bg->m_id, 99u);
  EXPECT_EQ(page2.m_bg->m_file_name, "page2.jpg");

  // A new document and status carry the defaults.
  WBData fresh;
  // WBData creates its own status and document, so both can be read without a check.
  EXPECT_EQ(fresh.m_document->m_page_size, (WBSize{800, 1024}));
  EXPECT_EQ(fresh.m_document->m_doc_type, 1);
  EXPECT_TRUE(fresh.m_document->m_page_vector.empty());
  EXPECT_EQ(fresh.m_status->m_page, 1);
  EXPECT_EQ(fresh.m_status->m_zoom, -1);
}

TEST(WBRecordConversionTest, AConversionReportsTextsAreReadWithinTheirFields) {
  FileConvertInfo info;
  std::memset(&info, 'A', sizeof info);  // no terminator anywhere
  // These fields are set after the memset, which would otherwise overwrite them.
  info.guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  info.dwConvertStatus = 2;
  info.dwServerAppID = 33;
  zvmodels::FileConvertInfoObj obj;
  EXPECT_FALSE(fileConvertInfoObjFromRecord(info, nullptr));
  ASSERT_TRUE(fileConvertInfoObjFromRecord(info, &obj));
  // Each field is lower-case hex, padded to its full width: 1 becomes 00000001, 2 becomes 0002 and
  // 10 becomes 0a.
  EXPECT_EQ(obj.guid, "00000001,0002,0003,04,05,06,07,08,09,0a,0b");
  EXPECT_EQ(obj.state, 2u);
  EXPECT_EQ(obj.fileServerAppid, 33u);
  // Exactly the field's length. A reader that looked for a terminator would run on into the fields
  // that follow.
  EXPECT_EQ(obj.fileExtension, std::string(16, 'A'));
  EXPECT_EQ(obj.fileUrl, std::string(512, 'A'));
  EXPECT_EQ(obj.serverAddr, std::string(512, 'A'));
  // Writes four bytes and leaves the other twelve as 'A', so the text must end at the terminator.
  // Filling the same object again must also replace the sixteen characters from before.
  std::strcpy(info.szFileExName, "pdf");
  ASSERT_TRUE(fileConvertInfoObjFromRecord(info, &obj));
  EXPECT_EQ(obj.fileExtension, "pdf");
}

}  // namespace
