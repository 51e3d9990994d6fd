#include "tools/screenshots/whiteboard_renderers.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "app/ui/whiteboard/marktool/mark_tool_window.h"
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"
#include "app/ui/whiteboard/views/wb_page_container_view.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {
namespace {

using namespace wbui;

template <class T>
std::shared_ptr<T> Shape(uint32_t id, std::vector<WBPoint> points, WBColor colour, uint8_t width) {
  auto shape = std::make_shared<T>();
  shape->m_id = id;
  shape->m_point = std::move(points);
  shape->m_point_color = colour;
  shape->m_point_width = width;
  return shape;
}

// Every shape type a board draws, on a 800 x 500 page.
std::vector<std::shared_ptr<WBGraphicsObj>> EveryShape() {
  std::vector<std::shared_ptr<WBGraphicsObj>> out;
  out.push_back(Shape<WBBeeLineGraphics>(1, {{40, 40}, {240, 90}}, {0.1, 0.1, 0.1, 1}, 3));
  out.push_back(Shape<WBArrowGraphics>(2, {{40, 130}, {240, 180}}, {0.5, 0.2, 0.7, 1}, 5));
  out.push_back(Shape<WBPencilGraphics>(3, {{40, 260}, {80, 220}, {120, 270}, {160, 225}, {200, 265}},
                                        {0.9, 0.1, 0.1, 1}, 5));
  out.push_back(Shape<WBMaskPencilGraphics>(4, {{40, 330}, {240, 330}}, {1, 0.9, 0, 1}, 20));
  auto rect = Shape<WBRectGraphics>(5, WBPageItemView::pointsArrWithRect({300, 40, 160, 100}), {0, 0, 0, 1}, 2);
  rect->m_fill_mode = kFillOutlineAndFill;
  rect->m_brush_color = {0.1, 0.3, 0.9, 1};
  out.push_back(rect);
  auto round = Shape<WBRoundRectGraphics>(6, WBPageItemView::pointsArrWithRect({300, 170, 160, 100}), {0.1, 0.5, 0.2, 1}, 3);
  out.push_back(round);
  auto ellipse = Shape<WBEllipseGraphics>(7, WBPageItemView::pointsArrWithRect({520, 40, 220, 120}), {0.8, 0.3, 0.1, 1}, 4);
  out.push_back(ellipse);
  auto text = Shape<WBTextGraphics>(8, WBPageItemView::pointsArrWithRect({300, 320, 420, 60}), {0, 0, 0, 1}, 1);
  text->m_text = "Zorvex whiteboard \xE7\x99\xBD\xE6\x9D\xBF";
  text->m_text_font = WBFont{"DejaVu Sans", 20};
  out.push_back(text);
  return out;
}

std::unique_ptr<DVNZVViewWhiteBoardItemCtrl> Board(uint32_t id) {
  auto item = std::make_unique<DVNZVViewWhiteBoardItemCtrl>();
  item->resize(900, 600);
  item->setItemWithWBID(id, {800, 500}, 3, 1, 100, "", 0, nullptr, {});
  item->initItemCtrlView();
  for (const auto& s : EveryShape()) item->onDraw(s, 1);
  item->setIndicator(700, 420);
  return item;
}

Shot BoardWithEveryShape() { return Shot{Board(1), nullptr, nullptr, nullptr}; }

Shot DocumentConverting() {
  auto item = std::make_unique<DVNZVViewWhiteBoardItemCtrl>();
  item->resize(900, 600);
  item->setItemWithWBID(2, {800, 500}, 1, 1, 100, "", 0, nullptr, {});
  item->initItemCtrlView();
  item->showTip("docConvert", true);
  item->setProgressText("50");
  item->startLoading();
  // The ring stands still, so the picture settles.
  if (auto* ring = item->findChild<zvcontrols::ZVLoading*>()) ring->stopLoading();
  return Shot{std::move(item), nullptr, nullptr, nullptr};
}

Shot TwoBoardsAsTabs() {
  auto tabs = std::make_unique<QTabWidget>();
  tabs->resize(900, 640);
  const QString title = zvcontrols::ZVCommonString::getCommonStringByKey("meetingDataArea_TabBarItem_WhiteBoard");
  tabs->addTab(Board(1).release(), title + "1");
  auto second = std::make_unique<DVNZVViewWhiteBoardItemCtrl>();
  second->setItemWithWBID(2, {800, 500}, 1, 1, 100, "", 0, nullptr, {});
  second->initItemCtrlView();
  tabs->addTab(second.release(), title + "2");
  return Shot{std::move(tabs), nullptr, nullptr, nullptr};
}

zvmodels::FileListItemObj Item(int guid, int parent, uint16_t type, const std::string& name, const std::string& ext) {
  char g[64], p[64];
  snprintf(g, sizeof g, "%08x,0000,0000,00,00,00,00,00,00,00,00", guid);
  snprintf(p, sizeof p, "%08x,0000,0000,00,00,00,00,00,00,00,00", parent);
  zvmodels::FileListItemObj item;
  item.guidFile = g;
  item.guidParent = p;
  item.wFileType = type;
  item.strFileDisplayName = name;
  item.strFileExName = ext;
  return item;
}

Shot DocumentsExpanded() {
  auto view = std::make_unique<DVNZVDocumentsViewCtrl>();
  view->fileListBlock = [] {
    return std::vector<zvmodels::FileListItemObj>{
        Item(1, 0, 4, "", ""),           Item(10, 1, 0, "Slides", ""),
        Item(11, 10, 2, "Quarterly review.pptx", "pptx"), Item(12, 10, 2, "Budget.xlsx", "xlsx"),
        Item(13, 1, 2, "Minutes.docx", "docx"), Item(14, 1, 2, "\xE8\xAE\xBE\xE8\xAE\xA1\xE5\x9B\xBE.png", "png"),
        Item(15, 1, 2, "Notes.txt", "txt")};
  };
  view->reloadFileList();
  view->expandAll();
  view->resize(300, 420);
  return Shot{std::move(view), nullptr, nullptr, nullptr};
}

// The palette with the shape tool chosen as a rounded rectangle.
Shot MarkToolPalette() {
  static DVNZVMarkToolWhiteBoardCtrl tool;  // the shot's own drawing state
  auto window = std::make_unique<DVNZVMarkToolWindow>(&tool);
  window->palette().setRectType(6);
  window->clickButton(kTagShape);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

// The palette with the marker chosen and its button held down: the pen
// button shows the selected marker in its pressed look, no other button
// is marked.
Shot MarkToolMarkerPressed() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  auto window = std::make_unique<DVNZVMarkToolWindow>(&tool);
  window->palette().penAnswer(4);
  window->clickButton(kTagPen);
  window->button(kTagPen)->setDown(true);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

// The palette while the user may not mark: every button disabled.
Shot MarkToolDisabled() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  auto window = std::make_unique<DVNZVMarkToolWindow>(&tool);
  window->setEnabled(false);
  return Shot{std::move(window), nullptr, nullptr, nullptr};
}

// The pop-over the palette's button `tag` opens, drawn as a window of its
// own (as a pop-up it would take the pointer).
Shot PopoverOf(DVNZVMarkToolWhiteBoardCtrl* tool, int64_t tag, MarkToolPopover which) {
  auto palette = std::make_shared<DVNZVMarkToolWindow>(tool);
  palette->clickButton(tag);  // made, not shown: the palette is not on screen
  QMenu* popover = palette->popover(which);
  if (popover == nullptr) return Shot{};
  popover->setParent(nullptr, Qt::Window);
  popover->setWindowTitle(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("whiteBoardMarkTool_Color")));
  popover->adjustSize();
  return Shot{std::unique_ptr<QWidget>(popover), nullptr, palette, nullptr};
}

// The colour pop-over, drawn as a window of its own (as a pop-up it would
// take the pointer), with a red stroke and a blue fill chosen.
Shot MarkToolColours() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  tool.strokeColor = WBColor{0.86, 0.16, 0.12, 1};
  tool.fillColor = WBColor{0.14, 0.45, 0.9, 1};
  return PopoverOf(&tool, kTagColors, MarkToolPopover::kColors);
}

// A panel the program opened (off the screen) as a dialog of `owner`,
// taken out of it as a window of its own for the picture (the owner stays
// with the shot, not on screen).
Shot PanelOf(QDialog* panel, std::shared_ptr<void> owner, std::function<bool()> ready = nullptr) {
  if (panel == nullptr) return Shot{};
  panel->hide();
  panel->setAttribute(Qt::WA_DontShowOnScreen, false);
  panel->setAttribute(Qt::WA_DeleteOnClose, false);
  panel->setWindowModality(Qt::NonModal);
  panel->setParent(nullptr, Qt::Window);
  return Shot{std::unique_ptr<QWidget>(panel), std::move(ready), std::move(owner), nullptr};
}

// The colour panel the palette opens from its colour pop-over's stroke
// entry (Qt's own colour dialog, without buttons: the colour applies as it
// is picked), on the stroke colour red.
Shot WhiteboardColourPanel() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  tool.strokeColor = WBColor{0.86, 0.16, 0.12, 1};
  auto palette = std::make_shared<DVNZVMarkToolWindow>(&tool);
  DialogsOffScreen off_screen;
  palette->clickButton(kTagColors);
  QMenu* colours = palette->popover(MarkToolPopover::kColors);
  if (colours == nullptr || colours->actions().isEmpty()) return Shot{};
  colours->actions().first()->trigger();  // the stroke colour's entry
  auto* panel = palette->findChild<QColorDialog*>();
  if (panel != nullptr) panel->setCurrentColor(QColor(219, 41, 31));
  return PanelOf(panel, palette);
}

// The font panel the palette's font button opens (Qt's own font dialog,
// without buttons), on the text tool's font.
Shot WhiteboardFontPanel() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  tool.font = WBFont{"DejaVu Sans", 16};
  auto palette = std::make_shared<DVNZVMarkToolWindow>(&tool);
  DialogsOffScreen off_screen;
  palette->clickButton(kTagFont);
  return PanelOf(palette->findChild<QFontDialog*>(), palette);
}

// The pictures folder of the shot's home, with a few pictures of fixed
// dates: what else the home holds depends on the windows drawn before.
QString SamplePictures() {
  return SampleFolder("Pictures", {"holiday.jpg", "office plan.png", "team photo \xE5\x9B\xA2\xE9\x98\x9F.png"});
}

// The dialog the board's save button opens once the page is drawn into a
// picture: the board drawn off screen (its paint takes the picture), the
// dialog it opens taken out of it. Its folder is the home's pictures, not
// wherever the tool was started, and the picture waits for the folder's
// PNG files to be listed.
Shot WhiteboardSavePanel() {
  std::shared_ptr<DVNZVViewWhiteBoardItemCtrl> board(Board(1).release());
  DialogsOffScreen off_screen;
  board->clickSaveButton();
  board->grab();
  QFileDialog* panel = nullptr;
  for (int round = 0; round < 100 && panel == nullptr; ++round) {
    QCoreApplication::processEvents();
    panel = board->findChild<QFileDialog*>();
  }
  if (panel == nullptr) return Shot{};
  panel->setDirectory(SamplePictures());
  panel->selectFile(QStringLiteral("WhiteBoard.png"));
  QPointer<QFileDialog> shown(panel);
  auto listed = [shown] {
    if (!shown) return false;
    auto* list = shown->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    return list != nullptr && list->model() != nullptr && list->model()->rowCount(list->rootIndex()) >= 2;
  };
  return PanelOf(panel, board, listed);
}

// The kind pop-overs of the pen, line and shape buttons and the line
// style's, each on the palette's tools as a new board starts them.
Shot PenPopover() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  return PopoverOf(&tool, kTagPen, MarkToolPopover::kPen);
}
Shot LinePopover() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  return PopoverOf(&tool, kTagLine, MarkToolPopover::kLine);
}
Shot ShapePopover() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  return PopoverOf(&tool, kTagShape, MarkToolPopover::kShape);
}
Shot LineStylePopover() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  return PopoverOf(&tool, kTagLineStyle, MarkToolPopover::kLineStyle);
}

// The open panel the palette's picture button opens, on a folder of a few
// pictures.
Shot WhiteboardPicturePanel() {
  static DVNZVMarkToolWhiteBoardCtrl tool;
  auto palette = std::make_shared<DVNZVMarkToolWindow>(&tool);
  // The folder exists before the panel opens: a panel that opened on the
  // home folder (the last one an earlier panel saw) and read it without
  // the new folder never showed it, and waited for it until the time limit.
  const QString pictures = SamplePictures();
  DialogsOffScreen off_screen;
  palette->clickButton(kTagPicture);
  auto* panel = palette->findChild<QFileDialog*>();
  if (panel == nullptr) return Shot{};
  panel->setDirectory(pictures);
  QPointer<QFileDialog> shown(panel);
  auto listed = [shown] {
    if (!shown) return false;
    auto* list = shown->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    return list != nullptr && list->model() != nullptr && list->model()->rowCount(list->rootIndex()) >= 3;
  };
  return PanelOf(panel, palette, listed);
}

// The expanded documents of a chair, who may rename and delete them.
std::unique_ptr<DVNZVDocumentsViewCtrl> ManagedDocuments() {
  std::unique_ptr<QWidget> made = DocumentsExpanded().window;
  std::unique_ptr<DVNZVDocumentsViewCtrl> view(static_cast<DVNZVDocumentsViewCtrl*>(made.release()));
  view->localUserBlock = [] { return DVNZVDocumentsViewCtrl::Rights{0, 3}; };
  return view;
}

QTreeWidgetItem* MinutesRow(const DVNZVDocumentsViewCtrl& view) {
  return view.rowOf(Item(13, 1, 2, "", "").guidFile);
}

// A document's menu: Rename and Delete, as the chair opens it on Minutes.
Shot DocumentsMenu() {
  std::shared_ptr<DVNZVDocumentsViewCtrl> view = ManagedDocuments();
  return MenuWindow(view->menuForItem(MinutesRow(*view)), view);
}

// Rename in place: the row's field open on a new name being typed.
Shot DocumentsRenaming() {
  std::unique_ptr<DVNZVDocumentsViewCtrl> view = ManagedDocuments();
  QTreeWidgetItem* row = MinutesRow(*view);
  if (row == nullptr) return Shot{};
  view->localRenameDoc(row);
  auto* field = view->viewport()->findChild<QLineEdit*>();
  if (field == nullptr) return Shot{};
  field->setText(QStringLiteral("Minutes 2026-12-16.docx"));
  return Shot{std::move(view), nullptr, nullptr, nullptr};
}

// A new name the list cannot hold (a "/" in it): the old name comes back
// and the view's sheet says why.
Shot DocumentsRenameRefused() {
  DialogsOffScreen off_screen;
  std::shared_ptr<DVNZVDocumentsViewCtrl> view = ManagedDocuments();
  QTreeWidgetItem* row = MinutesRow(*view);
  if (row == nullptr) return Shot{};
  view->localRenameDoc(row);
  row->setText(0, QStringLiteral("Minutes 12/16.docx"));
  return DetachedDialog(view->findChild<QMessageBox*>(), view);
}

}  // namespace

std::vector<Renderer> WhiteboardTabRenderers() {
  std::vector<Renderer> out;
  const struct {
    const char* name;
    Shot (*build)();
  } kinds[] = {{"whiteboard_tab_every_shape", BoardWithEveryShape},
               {"whiteboard_tab_converting", DocumentConverting},
               {"whiteboard_tabs_two_boards", TwoBoardsAsTabs},
               {"whiteboard_documents_expanded", DocumentsExpanded},
               {"whiteboard_mark_tool", MarkToolPalette},
               {"whiteboard_colour_panel", WhiteboardColourPanel},
               {"whiteboard_font_panel", WhiteboardFontPanel},
               {"whiteboard_save_panel", WhiteboardSavePanel},
               {"whiteboard_pen_popover", PenPopover},
               {"whiteboard_line_popover", LinePopover},
               {"whiteboard_shape_popover", ShapePopover},
               {"whiteboard_line_style_popover", LineStylePopover},
               {"whiteboard_picture_panel", WhiteboardPicturePanel},
               {"whiteboard_documents_menu", DocumentsMenu},
               {"whiteboard_documents_renaming", DocumentsRenaming},
               {"whiteboard_documents_rename_refused", DocumentsRenameRefused}};
  static std::vector<std::string> names;  // the table keeps their text
  names.reserve(3 * std::size(kinds));  // no reallocation moves a text the table points at
  for (const auto& kind : kinds)
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      names.push_back(std::string(kind.name) + (std::string(code) == "en" ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), InLanguage(code, kind.build)});
    }
  // The palette's other looks: pictures only, no text to show.
  out.push_back({"whiteboard_mark_tool_marker_pressed", InLanguage("en", MarkToolMarkerPressed)});
  out.push_back({"whiteboard_mark_tool_disabled", InLanguage("en", MarkToolDisabled)});
  out.push_back({"whiteboard_mark_tool_colours", InLanguage("en", MarkToolColours)});
  return out;
}

}  // namespace screenshots
