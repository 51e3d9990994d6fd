/*
 * Builds one widget that sets controls out in two captioned columns, bringing each by hand into
 * the state it is to show. MakeControlsGallery1 fills the columns from top to bottom, and the
 * helpers before it make the tabs, segment images, icons and captions it needs. Hover states come
 * from mouse events sent straight to the widgets, and the loading indicators are stepped by calls
 * and then stopped, so the picture holds still. Texts are looked up once while building: the
 * wanted string table must be current before the call, and a gallery already made keeps its texts.
 */
#include "app/ui/controls/gallery_1.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include "app/ui/controls/hex_color.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/strings/language_rules.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_button_array_bar.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/controls/zv_menu_controller.h"
#include "app/ui/controls/zv_switch_ctrl.h"
#include "app/ui/controls/zv_table_view.h"
#include "app/ui/controls/zv_widget_view.h"

namespace zvcontrols {

namespace {

constexpr int kCaptionHeight = 18;

// A tab as the data area draws one: a title, light when selected, greyed
// when disabled.
class GalleryTab : public ZVWidgetButtonArrayItem {
 public:
  GalleryTab(const QString& title, int width) : title_(title) { resize(width, 30); }
  void onNormalState() override {
    selected_ = false;
    update();
  }
  void onChangedState() override {
    selected_ = true;
    update();
  }
  // The base class takes the value first, then a repaint is asked for, because paintEvent picks
  // the title's colour from enable().
  void setEnable(bool value) override {
    ZVWidgetButtonArrayItem::setEnable(value);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), selected_ ? QColor(Qt::white) : HexColor("f3f6fb"));
    // A one-pixel separator at the right edge, 4 pixels short at top and bottom: in a 110 by 30
    // tab it stands at x = 109 and is 22 high.
    p.fillRect(QRect(width() - 1, 4, 1, height() - 8), HexColor("d2d5dc"));
    // Disabled is tested before selected, so a selected tab that is disabled keeps its white
    // ground but has a grey title.
    p.setPen(!enable() ? HexColor("d2d5dc") : selected_ ? HexColor("2391e5") : HexColor("3a4554"));
    // The elision width matches the 8-pixel margins on both sides: a 110-pixel tab leaves 94 for
    // the title.
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(title_, Qt::ElideRight, width() - 16));
  }
  // A press does not select the tab here: it only tells the delegate, and the look changes when
  // onNormalState or onChangedState is called. Without a delegate, or while disabled, the press
  // has no effect.
  void mousePressEvent(QMouseEvent*) override {
    if (enable() && delegate_Item()) delegate_Item()->onItemClicked(this);
  }

 private:
  QString title_;
  bool selected_ = false;
};

// Drawn at twice `size` for sharpness at scale 2: {80, 30} gives 160 by 60 pixels. No device pixel
// ratio is set, so the image reports the doubled size, and the corner radius of 6 counts in those
// doubled pixels.
QImage SegmentImage(const char* hex, QSize size) {
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without this the corners outside the rounded shape would
  // show garbage.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(HexColor("d2d5dc"));
  p.setBrush(HexColor(hex));
  p.drawRoundedRect(QRectF(image.rect()).adjusted(1, 1, -1, -1), 6, 6);
  return image;
}

// The image in one colour, kept where it is opaque (a menu icon's hot look).
QImage Tinted(const QImage& image, QColor color) {
  // Painting detaches this copy, so the caller's image keeps its colours.
  QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&tinted);
  // SourceIn scales the colour by the alpha already there, which preserves soft edges: a pixel of
  // alpha 128 filled with white stays at alpha 128, and a clear one stays clear.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(tinted.rect(), color);
  return tinted;
}

// Captions of one height in every language (Chinese lines are taller), so
// the controls stand at the same places whichever table is current.
QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet("color: #3a4554");
  label->setFixedHeight(kCaptionHeight);
  return label;
}

// A tab strip with its second tab selected, a fourth hidden by overflow.
// The shared document's tab carries its file's name (data, in both
// scripts), too long for the tab.
ZVWidgetButtonArrayBar* TabStrip(QWidget* parent, bool enabled) {
  auto* bar = new ZVWidgetButtonArrayBar(parent);
  bar->setFixedSize(330, 30);
  bar->resize(330, 30);
  const QString titles[] = {
      ZVCommonString::getCommonStringByKey(QStringLiteral("meetingDataArea_TabBarItem_WhiteBoard")) + " 1",
      QString::fromUtf8("会议纪要 Minutes of the meeting.pdf"),
      ZVCommonString::getCommonStringByKey(QStringLiteral("meetingDataArea_TabBarItem_DesktopShare")),
      ZVCommonString::getCommonStringByKey(QStringLiteral("meetingDataArea_TabBarItem_MediaShare"))};
  // Four tabs of 110 need 440 pixels and the bar has 330, so three fit and the last one overflows.
  for (const QString& title : titles) bar->addButtonItem(new GalleryTab(title, 110));
  bar->changeButtonItemByID(2);
  bar->setEnable(enabled);
  return bar;
}

// `hot` is the item to show hovered, and a negative value leaves them all unhovered. Three items
// of 80 fill the width of 240 exactly.
ZVSwitchCtrl* Switch(QWidget* parent, int active, int hot) {
  auto* sw = new ZVSwitchCtrl(parent);
  sw->setFixedSize(240, 30);
  sw->resize(240, 30);
  const QString titles[] = {ZVCommonString::getCommonStringByKey(QStringLiteral("meetingUserView_tab_meetingUser")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("meetingUserView_tab_activeUser")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("meetingUserView_tab_requestUser"))};
  for (int i = 0; i < 3; ++i) {
    ZVSwitchButtonItem* item = sw->addItem(80);
    item->setImage(SegmentImage("ffffff", {80, 30}), SegmentImage("f3f6fb", {80, 30}),
                   SegmentImage("2391e5", {80, 30}));
    item->setTextColor(HexColor("3a4554"), Qt::white);
    item->setText(titles[i]);
  }
  sw->setActive(active);
  if (hot >= 0) {
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack. No
    // leave event follows, so the item is left as if the pointer were still over it.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(sw->item(hot), &enter);
  }
  return sw;
}

}  // namespace

// With a null `parent` the caller owns the result; everything made here is meant to live and go
// with it.
QWidget* MakeControlsGallery1(QWidget* parent) {
  auto* gallery = new QWidget(parent);
  // A plain child widget does not paint its Window colour unless this is set; without it the
  // parent's background would show through.
  gallery->setAutoFillBackground(true);
  QPalette palette = gallery->palette();
  palette.setColor(QPalette::Window, HexColor("e8ebf0"));
  gallery->setPalette(palette);
  // Two columns, each control under its caption, so the gallery stays
  // within a 1280 by 1024 screen also at scale 2.
  auto* columns = new QHBoxLayout(gallery);
  // Both columns join the gallery's layout before they are filled, so a widget added to either
  // belongs to the gallery.
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);

  // Loading indicator at two angles; plain views with and without a
  // colour.
  left->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_LoadingPlain")), gallery));
  auto* strip = new QWidget(gallery);
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  // The angle follows from the number of changeAngle calls, not from time: no event loop runs
  // between start and stop, so a timer cannot add a step.
  for (int steps : {0, 5}) {
    auto* loading = new ZVLoading(strip);
    loading->setFixedSize(32, 32);
    loading->startLoading();
    for (int i = 0; i < steps; ++i) loading->changeAngle();
    // Stopped either way, so the picture holds still for a screenshot.
    loading->stopLoading();
    strip_layout->addWidget(loading);
  }
  auto* plain = new ZVWidgetView(strip);
  plain->setFixedSize(60, 32);
  plain->setBackgroundColor(HexColor("3a4554"));
  strip_layout->addWidget(plain);
  auto* bare = new ZVWidgetView(strip);
  bare->setFixedSize(60, 32);
  strip_layout->addWidget(bare);
  strip_layout->addStretch();
  left->addWidget(strip);

  left->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_TabStrip")), gallery));
  ZVWidgetButtonArrayBar* focused = TabStrip(gallery, true);
  left->addWidget(focused);
  left->addWidget(
      Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_TabStripDisabled")), gallery));
  left->addWidget(TabStrip(gallery, false));

  left->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Switch")), gallery));
  left->addWidget(Switch(gallery, 1, 2));

  left->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Combo")), gallery));
  auto* combos = new QWidget(gallery);
  auto* combo_layout = new QGridLayout(combos);
  combo_layout->setContentsMargins(0, 0, 0, 0);
  // The language choice, as the settings offer it: each language by its
  // own name.
  QStringList languages;
  // The loop runs over a member of a temporary. Naming the data member directly keeps the whole
  // parse result alive until the loop ends; going through a function that returns a reference
  // would not, before C++23.
  for (const auto& [id, entry] :
       ParseLanguageData(ZVCommonString::getCommonStringByKey(QStringLiteral("LanguageData")).toStdString()).byId)
    languages << QString::fromStdString(entry.lanInfoString);
  // The states are 0 plain, 1 marked as popped up, 2 disabled and 3 editable, placed two to a row:
  // state 2 lands in row 1, column 0.
  for (int state = 0; state < 4; ++state) {
    auto* combo = new ZVComboBox(combos);
    combo->addItems(languages);
    combo->setFixedSize(150, 30);
    combo->setBorderColor(HexColor("d2d5dc"));
    if (state == 1) combo->setB_IsPopup(true);
    if (state == 2) combo->setEnabled(false);
    if (state == 3) {
      // Must come before the text is set, since the text goes into the line edit this creates.
      combo->setEditable(true);
      combo->setEditText(QString::fromUtf8("会议室 Room 42"));
    }
    combo_layout->addWidget(combo, state / 2, state % 2);
  }
  left->addWidget(combos);

  right->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Lists")), gallery));
  auto* lists = new QWidget(gallery);
  auto* list_layout = new QVBoxLayout(lists);
  list_layout->setContentsMargins(0, 0, 0, 0);
  // One model feeds both views. Views do not own their model, so it is parented to the widget that
  // holds them.
  auto* model = new QStandardItemModel(lists);
  const char* names[] = {"Alice", "王小明", "A very long participant name that must elide"};
  for (const char* name : names) model->appendRow(new QStandardItem(QString::fromUtf8(name)));
  // A child of the second row: the table lists top-level rows only and does not show it, while the
  // outline does.
  model->item(1)->appendRow(new QStandardItem(QString::fromUtf8("文档.pdf")));
  auto* table = new ZVTableView(lists);
  table->setModel(model);
  table->setItemDelegate(new ZVTableRowView(table));
  table->horizontalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setFixedSize(200, 90);
  // Selection belongs to each view, so this leaves the outline alone. It has to follow setModel,
  // which starts a fresh selection.
  table->selectRow(1);
  list_layout->addWidget(table);
  auto* outline = new ZVOutlineView(lists);
  outline->setModel(model);
  outline->setItemDelegate(new ZVTableRowView(outline));
  outline->setHeaderHidden(true);
  // Expands the rows of the model already set; before setModel there would be nothing to expand.
  outline->expandAll();
  outline->setFixedSize(200, 90);
  // The inner index is the second top-level row and the outer one its first child, so the document
  // row becomes current.
  outline->setCurrentIndex(model->index(0, 0, model->index(1, 0)));
  list_layout->addWidget(outline);
  right->addWidget(lists);

  // The pop-up menu, drawn inside the gallery instead of as a window of
  // its own, with its middle row under the mouse.
  right->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Menu")), gallery));
  auto* menu = new ZVMenuController(gallery);
  menu->setParent(gallery);
  const QString rows[] = {ZVCommonString::getCommonStringByKey(QStringLiteral("mainmenu_MenuItem_DesktopShare")),
                          ZVCommonString::getCommonStringByKey(QStringLiteral("mainmenu_MenuItem_document")),
                          ZVCommonString::getCommonStringByKey(QStringLiteral("mainmenu_MenuItem_WhiteBoard"))};
  for (const QString& title : rows)
    menu->addMenuItem(new ZVMenuCell(title, NamedImage("img-loading", {36, 36}),
                                     Tinted(NamedImage("img-loading", {36, 36}), Qt::white)));
  QWidget* menu_window = menu->window();
  // Done before showWindow so that the menu does not appear as a window of its own. Reparenting
  // also hides a widget, one reason for the explicit show below.
  menu_window->setParent(gallery, Qt::Widget);
  menu->showWindow();
  menu->close();
  // The size is read after showWindow and then fixed, so the column's layout cannot stretch the
  // menu.
  menu_window->setFixedSize(menu_window->size());
  menu_window->show();
  // Row 1 is the middle of the three. No button is held, so this is a plain hover, and the row's
  // rectangle is asked for only after the menu has been shown once.
  QMouseEvent move(QEvent::MouseMove, menu->rowRectInWindow(1).center(), menu->rowRectInWindow(1).center(),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(menu_window, &move);
  right->addWidget(menu_window);

  // The stretches take up spare height at the bottom, so the shorter column stays packed at the
  // top.
  left->addStretch(1);
  right->addStretch(1);
  // The keyboard focus on the tab strip shows its focus ring, and keeps it
  // off the editable combo, whose blinking caret would never hold still.
  focused->setFocus();
  // The gallery is returned without being shown. If its window is not active yet, Qt remembers the
  // focus request and grants it on activation.
  return gallery;
}

}  // namespace zvcontrols
