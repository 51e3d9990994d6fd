#include "tools/screenshots/renderers.h"

#include <cstdint>
#include <vector>

#include <QVBoxLayout>

#include "app/ui/controls/gallery_1.h"
#include "app/ui/controls/gallery_2.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "app/ui/whiteboard/wb_page_item_view.h"
#include "platform/ui/gl_video_view.h"
#include "platform/ui/parent_view.h"
#include "platform/ui/render_view.h"
#include "tools/screenshots/documents_files_renderers.h"
#include "tools/screenshots/frame_renderers.h"
#include "tools/screenshots/meeting_data_renderers.h"
#include "tools/screenshots/login_renderers.h"
#include "tools/screenshots/people_chat_renderers.h"
#include "tools/screenshots/whiteboard_renderers.h"
#include "tools/screenshots/videowall_renderers.h"
#include "tools/screenshots/shell_renderers.h"
#include "tools/screenshots/poll_renderers.h"
#include "tools/screenshots/settings_renderers.h"

namespace screenshots {

namespace {

// ---- whiteboard ----------------------------------------------------------

constexpr wbui::WBSize kPage{400, 300};

template <class T>
std::shared_ptr<T> Shape(uint32_t id, std::vector<wbui::WBPoint> points, wbui::WBColor colour, uint8_t width) {
  auto shape = std::make_shared<T>();
  shape->m_id = id;
  shape->m_point = std::move(points);
  shape->m_point_color = colour;
  shape->m_point_width = width;
  return shape;
}

Shot WhiteboardPageEmpty() {
  return Shot{std::make_unique<wbui::WBPageItemView>(kPage, 1), nullptr, nullptr, nullptr};
}

// A filled box, an outlined ellipse, a pen stroke, an arrow and a text in
// Latin and Chinese letters, and the meeting's pointer.
Shot WhiteboardPageDrawn() {
  auto view = std::make_unique<wbui::WBPageItemView>(kPage, 1);
  auto box = Shape<wbui::WBRectGraphics>(1, {{20, 20}, {140, 20}, {140, 120}, {20, 120}}, {0, 0, 0, 1}, 2);
  box->m_fill_mode = wbui::kFillOutlineAndFill;
  box->m_brush_color = {0.1, 0.3, 0.9, 1};
  auto ellipse = Shape<wbui::WBEllipseGraphics>(2, {{180, 30}, {300, 30}, {300, 110}, {180, 110}}, {0.1, 0.6, 0.2, 1}, 4);
  ellipse->m_fill_mode = wbui::kFillOutline;
  auto pen = Shape<wbui::WBPencilGraphics>(3, {{30, 200}, {60, 170}, {90, 210}, {120, 175}, {150, 205}},
                                           {0.9, 0.1, 0.1, 1}, 5);
  auto arrow = Shape<wbui::WBArrowGraphics>(4, {{260, 280}, {380, 180}}, {0.5, 0.2, 0.7, 1}, 6);
  auto text = Shape<wbui::WBTextGraphics>(5, {{10, 235}, {240, 235}, {240, 295}, {10, 295}}, {0, 0, 0, 1}, 1);
  text->m_text = "Zorvex whiteboard \xE7\x99\xBD\xE6\x9D\xBF";
  text->m_text_color = {0, 0, 0, 1};
  text->m_text_font = wbui::WBFont{"DejaVu Sans", 16};
  view->setPageData({box, ellipse, pen, arrow, text});
  view->setIndicator({330, 60});
  return Shot{std::move(view), nullptr, nullptr, nullptr};
}

// ---- video views -------------------------------------------------------

constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;

// A test picture: four quadrants of known colours around a white cross, in
// the views' byte order (alpha, red, green, blue), 160 x 120 so each view
// pixel at 1x is half a texel.
std::vector<uint8_t> TestPicture(int width, int height) {
  static constexpr uint32_t kQuadrants[2][2] = {{0xE03020, 0x30C040}, {0x2040D0, 0xE0C020}};
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool cross = std::abs(x - width / 2) < 2 || std::abs(y - height / 2) < 2;
      const uint32_t c = cross ? 0xFFFFFF : kQuadrants[y * 2 / height][x * 2 / width];
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 4];
      px[0] = 0xFF, px[1] = c >> 16, px[2] = (c >> 8) & 0xFF, px[3] = c & 0xFF;
    }
  return p;
}

// The GL view before any picture: what a participant without video shows.
Shot VideoViewEmpty() {
  auto view = std::make_unique<platform::ui::GlVideoView>();
  view->resize(kVideoWidth, kVideoHeight);
  platform::ui::GlVideoView* gl = view.get();
  return Shot{std::move(view), [gl] { return gl->isValid(); }, nullptr, nullptr};
}

// A render's view as the render side makes it: a RenderView under a
// window's parent handle, fed the test picture.
Shot VideoViewPicture() {
  auto window = std::make_unique<QWidget>();
  window->resize(kVideoWidth, kVideoHeight);
  struct Feed {
    platform::ui::ParentViewRef parent;
    std::unique_ptr<platform::ui::RenderView> render;
    std::vector<uint8_t> picture = TestPicture(160, 120);
    bool drawn = false;
  };
  auto feed = std::make_shared<Feed>();
  feed->parent = platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateForWidget(window.get()));
  feed->render = std::make_unique<platform::ui::RenderView>(0);
  feed->render->Create(feed->parent.get());
  Feed* f = feed.get();
  auto ready = [f] {
    if (!f->render->HasView()) return false;
    if (!f->drawn) f->drawn = f->render->Draw(f->picture.data(), f->picture.size(), 160, 120) == 0;
    platform::ui::GlVideoView* gl = f->render->gl_view();
    return f->drawn && gl != nullptr && gl->PaintedCount() >= 1;
  };
  return Shot{std::move(window), ready, feed, [f] { return f->render->HasView(); }};
}

// The loading indicator, plain view, pop-up menu, tab strip, switch,
// table, outline and combo box in their states.
Shot ControlsGallery1() {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(zvcontrols::MakeControlsGallery1(window.get()));
  // A fixed size (the fonts are the fixed test fonts, so it fits).
  window->resize(QSize(560, 360).expandedTo(window->sizeHint()));
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

// ---- controls ------------------------------------------------------------

// Buttons, title bars, tool bar, recording item and text fields in their
// states.
Shot ControlsGallery2() {
  std::unique_ptr<QWidget> window(MakeControlsGallery2());
  // A fixed size, so the pictures keep their size from one machine to the
  // next; the gallery's rows take what they need from the top.
  window->setFixedSize(840, 640);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

}  // namespace

// `build` with `code`'s string table current (the window reads its texts
// as it is built) until the shot is let go, English again then. Without that table it builds
// nothing, so a missing table fails the picture instead of showing English
// under the language's name.
std::function<Shot()> InLanguage(const char* code, std::function<Shot()> build) {
  return [code, build] {
    zvcontrols::ZVCommonString& strings = zvcontrols::ZVCommonString::instance();
    if (!strings.onLanguage(code)) {
      strings.onLanguage("en");
      return Shot{};
    }
    Shot shot = build();
    // Windows also take texts after they are built (cells filled on the
    // first layout, a refresh on show): the language holds until the
    // picture is taken and the shot let go, not only while it is built.
    struct LanguageHeld {
      std::shared_ptr<void> keep;
      ~LanguageHeld() { zvcontrols::ZVCommonString::instance().onLanguage("en"); }
    };
    auto held = std::make_shared<LanguageHeld>();
    held->keep = std::move(shot.keep);
    shot.keep = std::move(held);
    return shot;
  };
}

const std::vector<Renderer>& Renderers() {
  static const std::vector<Renderer> kRenderers = [] {
    std::vector<Renderer> renderers = {
      {"whiteboard_page_empty", WhiteboardPageEmpty},
      {"whiteboard_page_drawn", WhiteboardPageDrawn},
      {"video_view_empty", VideoViewEmpty},
      {"video_view_picture", VideoViewPicture},
      {"controls_gallery_1", InLanguage("en", ControlsGallery1)},
      {"controls_gallery_1_zh-Hans", InLanguage("zh-Hans", ControlsGallery1)},
      {"controls_gallery_1_zh-Hant", InLanguage("zh-Hant", ControlsGallery1)},
      {"controls_gallery_2", InLanguage("en", ControlsGallery2)},
      {"controls_gallery_2_zh-Hans", InLanguage("zh-Hans", ControlsGallery2)},
      {"controls_gallery_2_zh-Hant", InLanguage("zh-Hant", ControlsGallery2)},
    };
    for (Renderer& renderer : PeopleChatRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : WhiteboardTabRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : DocumentsFilesRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : VideowallRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : ShellRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : FrameRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : MeetingDataRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : PollRenderers()) renderers.push_back(std::move(renderer));
    for (Renderer& renderer : SettingsRenderers()) renderers.push_back(std::move(renderer));
    // The windows before the meeting, from their own file.
    for (Renderer& renderer : LoginRenderers()) renderers.push_back(std::move(renderer));
    return renderers;
  }();
  return kRenderers;
}

}  // namespace screenshots
