// The baseline of the start-up figure: a minimal Qt Widgets program showing
// one window, reporting its first paint the way zorvex does.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>

#include "app/shell/mapped_libraries.h"

namespace {

class Probe : public QLabel {
 public:
  explicit Probe(const QElapsedTimer* clock) : clock_(clock) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!done_) {
      done_ = true;
      const long long ms = clock_->elapsed();
      std::printf("minimal: first window painted after %lld ms; %zu shared libraries mapped\n", ms,
                  zvshell::MappedLibraries().size());
      std::fflush(stdout);
    }
  }

 private:
  const QElapsedTimer* clock_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  QApplication app(argc, argv);
  Probe window(&clock);
  window.setText(QStringLiteral("Zorvex"));
  window.resize(480, 320);
  window.show();
  return app.exec();
}
