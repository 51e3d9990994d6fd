/*
 * Copies the defaults held by WBDataHelper into one plain struct returned by value, so callers
 * need no type of the whiteboard component.
 */
#include "app/adaptors/whiteboard/wb_shape_defaults.h"

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"

namespace zvadaptors {

WhiteboardShapeDefaults WhiteboardDefaults() {
  using multiwhiteboard::WBDataHelper;
  WhiteboardShapeDefaults defaults;
  defaults.lineStyle = WBDataHelper::GetDefaultLineStyle();
  defaults.lineWidth = WBDataHelper::GetDefaultLineWidth();
  // The colour getters write through a pointer, unlike the others, which return their value.
  WBDataHelper::GetDefaultLineColor(&defaults.lineColor);
  defaults.fillMode = WBDataHelper::GetDefaultFillMode();
  defaults.fillStyle = WBDataHelper::GetDefaultFillStyle();
  WBDataHelper::GetDefaultFillColor(&defaults.fillColor);
  WBDataHelper::GetDefaultTextColor(&defaults.textColor);
  return defaults;
}

}  // namespace zvadaptors
