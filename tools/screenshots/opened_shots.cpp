/*
 * Takes dialogs and menus that the program has opened away from their windows, so that each can be
 * a shot of its own, and writes sample files with a fixed date. A DialogsOffScreen has to exist
 * before the program shows its dialog; DetachedDialog later undoes the attribute it set and gives
 * the dialog to the shot.
 */
#include "tools/screenshots/opened_shots.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QMenu>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <QDir>

namespace screenshots {

DialogsOffScreen::DialogsOffScreen() { QCoreApplication::instance()->installEventFilter(this); }
DialogsOffScreen::~DialogsOffScreen() { QCoreApplication::instance()->removeEventFilter(this); }

// The show event comes before the window is mapped.
bool DialogsOffScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QDialog*>(watched)) dialog->setAttribute(Qt::WA_DontShowOnScreen);
  }
  // The event still reaches the dialog, so Qt carries out the show as usual, only without a window
  // on the screen.
  return false;
}

void ForgetOpening(QDialog* dialog) {
  if (dialog == nullptr) return;
  // An opening's session is a plain QObject child of the dialog (no meta
  // object of its own); the dialog's layout and widgets have theirs.
  const QList<QObject*> children = dialog->children();
  // Deleting a child takes it out of the dialog's own list, so the loop walks a copy.
  for (QObject* child : children) {
    if (!child->isWidgetType() && child->metaObject() == &QObject::staticMetaObject) delete child;
  }
}

Shot DetachedDialog(QDialog* dialog, std::shared_ptr<void> keep) {
  if (dialog == nullptr) return Shot{};
  // Has to come before hide(), which the bookkeeping would take as the sheet's end.
  ForgetOpening(dialog);
  dialog->hide();
  dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
  // Without a parent the dialog has one owner, the shot's unique_ptr; otherwise the old window
  // would delete it too.
  dialog->setParent(nullptr, Qt::Dialog);
  dialog->setWindowModality(Qt::NonModal);
  dialog->adjustSize();
  return Shot{std::unique_ptr<QWidget>(dialog), nullptr, std::move(keep), nullptr};
}

QString SampleFolder(const char* name, std::initializer_list<const char*> files) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(QDir::homePath().toStdString()) / name;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // 16 December 2026, 09:30 UTC.
  const std::chrono::sys_seconds utc =
      std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(9) + std::chrono::minutes(30);
  const fs::file_time_type morning = fs::file_time_type::clock::from_sys(utc);
  for (const char* file : files) {
    const fs::path path = folder / fs::u8path(file);
    // The temporary stream closes at the end of this statement, so the date set next is not
    // overwritten by a late write.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "zorvex sample\n";
    fs::last_write_time(path, morning, ignored);
  }
  return QString::fromStdString(folder.string());
}

std::shared_ptr<void> HoldShot(Shot shot) {
  struct Held {
    std::unique_ptr<QWidget> window;
    std::shared_ptr<void> keep;
    ~Held() {
      keep.reset();
      window.reset();
    }
  };
  auto held = std::make_shared<Held>();
  held->window = std::move(shot.window);
  held->keep = std::move(shot.keep);
  // The pointer to void still runs Held's destructor.
  return held;
}

Shot MenuWindow(QMenu* shown, std::shared_ptr<void> keep) {
  if (shown == nullptr) return Shot{};
  shown->hide();
  auto menu = std::make_unique<QMenu>();
  menu->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // The actions are shared, not copied or owned here: `keep` must hold their owner, or the entries
  // disappear.
  menu->addActions(shown->actions());
  return Shot{std::move(menu), nullptr, std::move(keep), nullptr};
}

}  // namespace screenshots
