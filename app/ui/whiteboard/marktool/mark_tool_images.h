// The mark-tool palette's named images ("wb_tool_pencil",
// "wb_tool_pencil_hot", ...), drawn as SVG files (resources/images/wb_tool,
// built into the program) and painted afresh at the device pixels asked
// for, so they stay sharp at any scale. A "_hot" image is the selected
// tool's: the glyph in white on a blue plate.
//
// Each image has three looks: as drawn, pressed (the glyph's ink and the
// plate a shade darker, while the button is held down) and disabled (the
// image faded to a light grey).
//
// MarkToolButton is a palette button that paints the image named by its
// "imageName" property in the look of its state.
//
// Threads: GUI thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QToolButton>

#include <string>
#include <string_view>
#include <vector>

namespace wbui {

enum class ToolImageLook { kNormal, kPressed, kDisabled };

// The image `name` in `look` at `pixels` device pixels; a null image for a
// name the palette does not have or an empty size.
QImage MarkToolImage(std::string_view name, ToolImageLook look, QSize pixels);
// Every name the palette has an image for.
std::vector<std::string> MarkToolImageNames();
// The image `name` as an icon that paints itself at the device pixels it is
// drawn into (disabled: the disabled look); a null icon for a name the
// palette does not have. For the kind pop-overs' entries.
QIcon MarkToolIcon(std::string_view name);

class MarkToolButton : public QToolButton {
 public:
  // The image's side inside the button, in points.
  static constexpr int kImageSide = 24;
  using QToolButton::QToolButton;
  // The look the button paints now.
  ToolImageLook look() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace wbui
