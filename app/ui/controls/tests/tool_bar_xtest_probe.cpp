// A real window for the tool-bar test under a private X server and window
// manager: it shows a tool bar with two items and reports on its standard
// output "ready <x> <y>" (the second item's centre on the screen) once the
// window is on screen, then "clicked <n>" for each item clicked. It ends
// after the second item's click, or after twenty seconds.
#include <QApplication>
#include <QFont>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "app/ui/controls/tool_bar.h"

namespace {

class Reporter : public zvcontrols::ZVWidgetToolBarItemDelegate {
 public:
  explicit Reporter(zvcontrols::ZVWidgetToolBarItem* last) : last_(last) {}
  bool onToolBarItemChange(zvcontrols::ZVWidgetToolBarItem* item) override {
    std::printf("clicked %d\n", item == last_ ? 2 : 1);
    std::fflush(stdout);
    if (item == last_) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
  }

 private:
  zvcontrols::ZVWidgetToolBarItem* last_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  QApplication::setFont(font);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tool bar"));
  auto* bar = new zvcontrols::ZVWidgetToolBar(&window);
  bar->setBackgroundColor(QColor(0x3a, 0x45, 0x54));
  zvcontrols::ZVWidgetToolBarItem* first = bar->addToolBarItem(70, 58);
  bar->addToolBarItemOfFliexSpace(110, 58);
  zvcontrols::ZVWidgetToolBarItem* second = bar->addToolBarItem(70, 58);
  first->setText(QStringLiteral("One"));
  second->setText(QStringLiteral("Two"));
  Reporter reporter(second);
  first->setToolBarItemDelegate(&reporter);
  second->setToolBarItemDelegate(&reporter);
  window.resize(300, 58);
  bar->resize(300, 58);
  window.move(40, 40);
  window.show();

  // Ready once the window is exposed and its place on the screen settled
  // (the window manager's frame moves it after the first exposure).
  QTimer ready;
  QPoint last_reported(-1, -1);
  int stable = 0;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
    const QPoint centre = second->mapToGlobal(second->rect().center());
    stable = centre == last_reported ? stable + 1 : 0;
    last_reported = centre;
    if (stable < 3) return;
    ready.stop();
    std::printf("ready %d %d\n", centre.x(), centre.y());
    std::fflush(stdout);
  });
  ready.start(50);
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
  return app.exec();
}
