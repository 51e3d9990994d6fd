// Conversions between the whiteboard core's records and the user
// interface's shapes and data objects, both ways.
//
// Records to objects (on the way up, on the core's callback thread): each
// call builds new objects; nothing is cached. A record's fields are read
// only as far as its real class holds them, whatever its type code claims,
// and codes outside their ranges are mapped as the core's peers expect (a
// type outside 1..13 gives no shape, with a log line; a line style outside
// 1..4 becomes solid, and so on).
//
// Shapes to records (on the way down): one filler per level fills a record
// the caller has just constructed; fields it does not write keep the
// record's defaults, and the object id is the caller's business. Values a
// record cannot hold (coordinates beyond 32 bits, not-a-number) are
// clamped, never cast out of range.
//
// Threads: no state; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/models/file_convert_info_obj.h"
#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

// Where a shape is made: in a page list a hand record becomes a
// WBHandGraphics, in an added or modified object a WBPointGraphics.
enum class RecordContext { kPageList, kObjectEvent };

// A new shape for one record; null for a null record or a type outside 1..13.
std::shared_ptr<WBGraphicsObj> graphicsObjFromRecord(const multiwhiteboard::WBGraphicsObj* record,
                                                     RecordContext context = RecordContext::kObjectEvent);

// The page objects of a document's page records, in order (null records are
// skipped).
std::vector<std::shared_ptr<WBPageData>> pageListFromRecords(
    const std::vector<multiwhiteboard::WBPageData*>& pages);
// A whiteboard's status and document with its pages.
std::shared_ptr<WBData> wbDataFromRecord(const multiwhiteboard::WBData& record);

// Point size of a record's font height, and the height of a point size.
double fontSizeFromLfHeight(int32_t lfHeight);
int32_t lfHeightFromFontSize(double size);
// The face a text record names for its text, when it names one of its
// own: nothing for an empty face, the core's default face (a record that
// left it as it came), or one that is not clean text.
std::optional<std::string> textFaceFromRecord(const tagLOGFONTA& font);

// Shape-to-record fillers, one per level; each fills the levels above it.
void fillPointRecord(const WBPointGraphics& shape, multiwhiteboard::WBPointGraphics* record);
void fillLineRecord(const WBLineGraphics& shape, multiwhiteboard::WBLineGraphics* record);
void fillPlaneRecord(const WBPlaneGraphics& shape, multiwhiteboard::WBPlaneGraphics* record);
void fillTextRecord(const WBTextGraphics& shape, multiwhiteboard::WBTextGraphics* record);
void fillPictureRecord(const WBPictureGraphics& shape, multiwhiteboard::WBPictureGraphics* record);
// Picks the filler for the shape's class and the record's class (the
// deepest level both have). False when either is null.
bool fillRecordFromShape(const WBGraphicsObj* shape, multiwhiteboard::WBGraphicsObj* record);

// Fills `obj` from the conversion report; false, nothing done, without an
// object. Texts are read within their fields even when unterminated.
bool fileConvertInfoObjFromRecord(const FileConvertInfo& record, zvmodels::FileConvertInfoObj* obj);

}  // namespace wbui
