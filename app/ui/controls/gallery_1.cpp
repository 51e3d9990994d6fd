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
#include "app/ui/controls/zv_button_array_bar.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/controls/zv_menu_controller.h"
#include "app/ui/controls/zv_switch_ctrl.h"
#include "app/ui/controls/zv_table_view.h"
#include "app/ui/controls/zv_widget_view.h"

namespace zvcontrols {

namespace {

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
  void setEnable(bool value) override {
    ZVWidgetButtonArrayItem::setEnable(value);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), selected_ ? QColor(Qt::white) : HexColor("f3f6fb"));
    p.fillRect(QRect(width() - 1, 4, 1, height() - 8), HexColor("d2d5dc"));
    p.setPen(!enable() ? HexColor("d2d5dc") : selected_ ? HexColor("2391e5") : HexColor("3a4554"));
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(title_, Qt::ElideRight, width() - 16));
  }
  void mousePressEvent(QMouseEvent*) override {
    if (enable() && delegate_Item()) delegate_Item()->onItemClicked(this);
  }

 private:
  QString title_;
  bool selected_ = false;
};

QImage SegmentImage(const char* hex, QSize size) {
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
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
  QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&tinted);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(tinted.rect(), color);
  return tinted;
}

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet("color: #3a4554");
  return label;
}

// A tab strip with its second tab selected, a third hidden by overflow.
ZVWidgetButtonArrayBar* TabStrip(QWidget* parent, bool enabled) {
  auto* bar = new ZVWidgetButtonArrayBar(parent);
  bar->setFixedSize(360, 30);
  bar->resize(360, 30);
  const char* titles[] = {"Whiteboard 1", "共享文档 Document.pdf", "Desktop", "Overflow"};
  for (const char* title : titles) bar->addButtonItem(new GalleryTab(QString::fromUtf8(title), 120));
  bar->changeButtonItemByID(2);
  bar->setEnable(enabled);
  return bar;
}

ZVSwitchCtrl* Switch(QWidget* parent, int active, int hot) {
  auto* sw = new ZVSwitchCtrl(parent);
  sw->setFixedSize(240, 30);
  sw->resize(240, 30);
  const char* titles[] = {"All", "发言 Active", "Raised"};
  for (int i = 0; i < 3; ++i) {
    ZVSwitchButtonItem* item = sw->addItem(80);
    item->setImage(SegmentImage("ffffff", {80, 30}), SegmentImage("f3f6fb", {80, 30}),
                   SegmentImage("2391e5", {80, 30}));
    item->setTextColor(HexColor("3a4554"), Qt::white);
    item->setText(QString::fromUtf8(titles[i]));
  }
  sw->setActive(active);
  if (hot >= 0) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(sw->item(hot), &enter);
  }
  return sw;
}

}  // namespace

QWidget* MakeControlsGallery1(QWidget* parent) {
  auto* gallery = new QWidget(parent);
  gallery->setAutoFillBackground(true);
  QPalette palette = gallery->palette();
  palette.setColor(QPalette::Window, HexColor("e8ebf0"));
  gallery->setPalette(palette);
  auto* grid = new QGridLayout(gallery);
  int row = 0;

  // Loading indicator, stopped and turning; plain views with and without a
  // colour.
  grid->addWidget(Caption("Loading / plain view", gallery), row, 0);
  auto* strip = new QWidget(gallery);
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  for (int steps : {0, 5}) {
    auto* loading = new ZVLoading(strip);
    loading->setFixedSize(32, 32);
    loading->startLoading();
    for (int i = 0; i < steps; ++i) loading->changeAngle();
    if (steps == 0) loading->stopLoading();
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
  grid->addWidget(strip, row++, 1);

  grid->addWidget(Caption("Tab strip", gallery), row, 0);
  grid->addWidget(TabStrip(gallery, true), row++, 1);
  grid->addWidget(Caption("Tab strip, disabled", gallery), row, 0);
  grid->addWidget(TabStrip(gallery, false), row++, 1);

  grid->addWidget(Caption("Switch: active, hot", gallery), row, 0);
  grid->addWidget(Switch(gallery, 1, 2), row++, 1);

  grid->addWidget(Caption("Combo: closed, open, disabled, editable", gallery), row, 0);
  auto* combos = new QWidget(gallery);
  auto* combo_layout = new QHBoxLayout(combos);
  combo_layout->setContentsMargins(0, 0, 0, 0);
  for (int state = 0; state < 4; ++state) {
    auto* combo = new ZVComboBox(combos);
    combo->addItems({QString::fromUtf8("English"), QString::fromUtf8("简体中文"), QString::fromUtf8("繁體中文")});
    combo->setFixedSize(150, 30);
    combo->setBorderColor(HexColor("d2d5dc"));
    if (state == 1) combo->setB_IsPopup(true);
    if (state == 2) combo->setEnabled(false);
    if (state == 3) {
      combo->setEditable(true);
      combo->setEditText(QString::fromUtf8("会议室 Room 42"));
    }
    combo_layout->addWidget(combo);
  }
  grid->addWidget(combos, row++, 1);

  grid->addWidget(Caption("Table and outline, a row selected", gallery), row, 0);
  auto* lists = new QWidget(gallery);
  auto* list_layout = new QHBoxLayout(lists);
  list_layout->setContentsMargins(0, 0, 0, 0);
  auto* model = new QStandardItemModel(lists);
  const char* names[] = {"Alice", "王小明", "A very long participant name that must elide"};
  for (const char* name : names) model->appendRow(new QStandardItem(QString::fromUtf8(name)));
  model->item(1)->appendRow(new QStandardItem(QString::fromUtf8("文档.pdf")));
  auto* table = new ZVTableView(lists);
  table->setModel(model);
  table->setItemDelegate(new ZVTableRowView(table));
  table->horizontalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setFixedSize(220, 100);
  table->selectRow(1);
  list_layout->addWidget(table);
  auto* outline = new ZVOutlineView(lists);
  outline->setModel(model);
  outline->setItemDelegate(new ZVTableRowView(outline));
  outline->setHeaderHidden(true);
  outline->expandAll();
  outline->setFixedSize(220, 100);
  outline->setCurrentIndex(model->index(0, 0, model->index(1, 0)));
  list_layout->addWidget(outline);
  grid->addWidget(lists, row++, 1);

  // The pop-up menu, drawn inside the gallery instead of as a window of
  // its own, with its middle row under the mouse.
  grid->addWidget(Caption("Pop-up menu, a row hot", gallery), row, 0);
  auto* menu = new ZVMenuController(gallery);
  menu->setParent(gallery);
  const char* rows[] = {"Share desktop", "共享文档", "Whiteboard"};
  for (const char* title : rows)
    menu->addMenuItem(new ZVMenuCell(QString::fromUtf8(title), NamedImage("img-loading", {36, 36}),
                                     Tinted(NamedImage("img-loading", {36, 36}), Qt::white)));
  QWidget* menu_window = menu->window();
  menu_window->setParent(gallery, Qt::Widget);
  menu->showWindow();
  menu->close();
  menu_window->setFixedSize(menu_window->size());
  menu_window->show();
  QMouseEvent move(QEvent::MouseMove, menu->rowRectInWindow(1).center(), menu->rowRectInWindow(1).center(),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(menu_window, &move);
  grid->addWidget(menu_window, row++, 1);

  grid->setRowStretch(row, 1);
  return gallery;
}

}  // namespace zvcontrols
