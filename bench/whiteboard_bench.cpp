// The whiteboard tabs' hot paths: painting a busy page at 1920x1080 (100 %
// and 200 %) against QPainter drawing the same primitives directly; a drag
// step on a busy page; a burst of 10,000 shapes from the meeting handed to
// the page; the documents tree of 5,000 entries.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/whiteboard/board/wb_file_tree.h"
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"
#include "app/ui/whiteboard/wb_drawing_pool.h"
#include "app/ui/whiteboard/wb_page_item_view.h"
#include "platform/ui/canvas.h"

namespace {

using namespace wbui;

// The application main() owns: made before the first benchmark and
// destroyed before the program's exit handlers run, as Qt requires (a
// static one outlived Qt's own globals and crashed at exit).
QApplication* g_app = nullptr;

QApplication& App() { return *g_app; }

// Five 1920x1080 photographs in a private whiteboard folder (HOME points
// at a temporary folder for the run, removed at exit).
class PictureFolder {
 public:
  PictureFolder() {
    char pattern[] = "/tmp/zorvex_wbbench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    std::mt19937 random(11);
    for (int i = 0; i < 5; ++i) {
      char guid[64];
      snprintf(guid, sizeof guid, "%08x,0000,0000,00,00,00,00,00,00,00,%02x", 0x1000 + i, i);
      guids_.push_back(guid);
      const std::string braced = *WBPictureGraphics::formatGuidString(guid);
      const std::string folder = home_ + "/Documents/whiteboard/" + braced;
      std::filesystem::create_directories(folder);
      // Smooth colour with grain, so the file decodes like a photograph.
      QImage image(1920, 1080, QImage::Format_RGB32);
      for (int py = 0; py < image.height(); ++py) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = 0; px < image.width(); ++px)
          line[px] = qRgb((px / 8 + i * 40) & 255, (py / 5) & 255, static_cast<int>(random() & 63) + 96);
      }
      image.save(QString::fromStdString(folder + "/photo.jpg"), "JPEG", 85);
    }
  }
  ~PictureFolder() { std::filesystem::remove_all(home_); }
  const std::vector<std::string>& guids() const { return guids_; }

 private:
  std::string home_;
  std::vector<std::string> guids_;
};

const PictureFolder& Pictures() {
  static PictureFolder folder;
  return folder;
}

// Five pictures (at the bottom), 600 strokes of 100 points, 200 filled
// shapes, 100 texts, 50 arrows.
std::vector<std::shared_ptr<WBGraphicsObj>> BusyPage() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 1920), y(0, 1080);
  std::vector<std::shared_ptr<WBGraphicsObj>> shapes;
  uint32_t id = 1;
  for (int i = 0; i < 5; ++i) {
    auto s = std::make_shared<WBPictureGraphics>();
    s->m_point = WBPageItemView::pointsArrWithRect({i * 300.0, i * 150.0, 640, 360});
    s->m_file_guid = Pictures().guids()[i];
    s->m_file_name = "photo.jpg";
    s->m_id = id++;
    shapes.push_back(s);
  }
  for (int i = 0; i < 600; ++i) {
    auto s = std::make_shared<WBPencilGraphics>();
    double px = x(random), py = y(random);
    for (int p = 0; p < 100; ++p) s->m_point.push_back({px += 3, py += (p % 7) - 3});
    s->m_point_width = 3;
    s->m_id = id++;
    shapes.push_back(s);
  }
  for (int i = 0; i < 200; ++i) {
    auto s = std::make_shared<WBRectGraphics>();
    const double px = x(random), py = y(random);
    s->m_point = WBPageItemView::pointsArrWithRect({px, py, 80, 60});
    s->m_fill_mode = 2;
    s->m_brush_color = {0.2, 0.4, 0.8, 1};
    s->m_id = id++;
    shapes.push_back(s);
  }
  for (int i = 0; i < 100; ++i) {
    auto s = std::make_shared<WBTextGraphics>();
    const double px = x(random), py = y(random);
    s->m_point = WBPageItemView::pointsArrWithRect({px, py, 200, 30});
    s->m_text = "The quick brown fox " + std::to_string(i);
    s->m_text_font = WBFont{"DejaVu Sans", 14};
    s->m_id = id++;
    shapes.push_back(s);
  }
  for (int i = 0; i < 50; ++i) {
    auto s = std::make_shared<WBArrowGraphics>();
    const double px = x(random), py = y(random);
    s->m_point = {{px, py}, {px + 120, py + 40}};
    s->m_point_width = 4;
    s->m_id = id++;
    shapes.push_back(s);
  }
  return shapes;
}

void BM_PaintBusyPage(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  WBPageItemView view(WBSize{1920, 1080}, 1);
  view.setPageData(BusyPage());
  view.setPageScale(scale);
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&target);  // the first frame draws everything (see below)
  for (auto _ : state) {
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel("1,000 shapes at " + std::to_string(state.range(0)) + " %");
}
BENCHMARK(BM_PaintBusyPage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A frame right after the page changed. range(1) 0: the bottom shape
// moved (where it was and is is drawn again, with every shape reaching
// there, the unchanged wide strokes copied from their tiles); 1: the
// meeting's fresh copy of the list with one new shape on top (only that
// one is drawn); 2: the page colour changed (every shape drawn afresh).
void BM_PaintBusyPageAfterChange(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  // range(2) 0: no stroke tiles kept (every stroke stroked afresh).
  WBPageItemView::setRedrawBands(static_cast<int>(state.range(3)));
  // Every frame drawn whole in the frame, never aside (BM_ColourChange).
  const size_t sharp_from = WBPageItemView::sharpRedrawFrom();
  WBPageItemView::setSharpRedrawFrom(std::numeric_limits<size_t>::max());
  WBShapeTiles& tiles = WBPageItemView::shapeTiles();
  const size_t budget = tiles.budget();
  tiles.clear();
  if (state.range(2) == 0) tiles.setBudget(0);
  WBPageItemView view(WBSize{1920, 1080}, 1);
  auto shapes = BusyPage();
  view.setPageScale(scale);
  view.setPageData(shapes);
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&target);
  double step = 1;
  for (auto _ : state) {
    if (state.range(1) == 2) {
      view.setBKColor(step > 0 ? WBColor{1, 1, 0.9, 1} : WBColor{1, 1, 1, 1});
      step = -step;
    } else if (state.range(1) == 0) {
      auto moved = std::static_pointer_cast<WBPointGraphics>(shapes.front()->copyWithZone());
      for (WBPoint& p : moved->m_point) p.x += step;
      step = -step;
      shapes.front() = moved;
      view.setPageData(shapes);
    } else {
      auto line = std::make_shared<WBBeeLineGraphics>();
      line->m_point = {{100, 100}, {900, 700}};
      line->m_id = static_cast<uint32_t>(shapes.size() + 1);
      shapes.push_back(line);
      WBPageItemView::Shapes copies;
      for (const auto& shape : shapes) copies.push_back(shape->copyWithZone());
      view.setPageData(std::move(copies));
    }
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel("1,000 shapes at " + std::to_string(state.range(0)) + " %, " +
                 (state.range(1) == 0   ? "bottom shape moved"
                  : state.range(1) == 1 ? "one shape added"
                                        : "page colour changed") +
                 (state.range(2) == 0 ? ", no stroke tiles" : "") + (state.range(3) == 1   ? ", one thread"
                  : state.range(3) == 0 ? ", bands"
                                        : ", " + std::to_string(state.range(3)) + " bands"));
  WBPageItemView::setRedrawBands(0);
  WBPageItemView::setSharpRedrawFrom(sharp_from);
  // The stroke tiles kept between redraws of the whole page.
  state.counters["tiles_MB"] = double(tiles.bytes()) / (1024.0 * 1024.0);
  state.counters["tiles"] = double(tiles.count());
  tiles.setBudget(budget);
}
// range(3): the bands a whole redraw is drawn in (1: by this thread alone;
// 0: one per thread of the drawing pool; 2, 4, 6: that many, on as many
// threads as the pool has, so that on one core the CPU time is what the
// bands cost in all, against the one thread's). Real time is a frame's time; the CPU time is
// the whole process's, every drawing thread included.
BENCHMARK(BM_PaintBusyPageAfterChange)
    ->ArgsProduct({{100, 200}, {0, 1, 2}, {0, 1}, {1, 0, 2, 4, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The first frame at a new zoom: no stroke tiles kept yet, every shape
// drawn afresh and every tile made (range(1): bands, as above).
void BM_FirstFrameAtANewZoom(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  WBPageItemView::setRedrawBands(static_cast<int>(state.range(1)));
  // Drawn whole in the frame, never aside (BM_ZoomChange, BM_ColourChange).
  const size_t sharp_from = WBPageItemView::sharpRedrawFrom();
  WBPageItemView::setSharpRedrawFrom(std::numeric_limits<size_t>::max());
  WBShapeTiles& tiles = WBPageItemView::shapeTiles();
  WBPageItemView view(WBSize{1920, 1080}, 1);
  view.setPageScale(scale);
  view.setPageData(BusyPage());
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&target);  // the pictures decoded
  double step = 1;
  for (auto _ : state) {
    state.PauseTiming();
    tiles.clear();
    state.ResumeTiming();
    view.setBKColor(step > 0 ? WBColor{1, 1, 0.9, 1} : WBColor{1, 1, 1, 1});
    step = -step;
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel("1,000 shapes at " + std::to_string(state.range(0)) + " %, " +
                 (state.range(1) == 1 ? "one thread" : "bands"));
  WBPageItemView::setRedrawBands(0);
  WBPageItemView::setSharpRedrawFrom(sharp_from);
}
BENCHMARK(BM_FirstFrameAtANewZoom)
    ->ArgsProduct({{100, 200}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A zoom change on the busy page, its strokes not yet drawn at the new
// zoom (no tiles kept), from 150 % to range(0). range(1) 1: the sharp page
// drawn off the GUI thread, the first frame showing the last image scaled;
// 0: drawn in the first frame, as before (the baseline). Real time is the
// time until the sharp page is painted; main_ms the first frame's, on the
// GUI thread, which is what holds the window; launch_ms the GUI thread's
// work right after it, starting the sharp draw (copying the shapes).
void BM_ZoomChange(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  const size_t from = WBPageItemView::sharpRedrawFrom();
  const size_t wanted = state.range(1) == 1 ? from : std::numeric_limits<size_t>::max();
  WBShapeTiles& tiles = WBPageItemView::shapeTiles();
  WBPageItemView view(WBSize{1920, 1080}, 1);
  view.setPageData(BusyPage());
  QImage before(QSize(2880, 1620), QImage::Format_ARGB32_Premultiplied);
  QImage after(QSize(static_cast<int>(1920 * scale), static_cast<int>(1080 * scale)),
               QImage::Format_ARGB32_Premultiplied);
  // Touched once, as a window's backing store is: the first frame must not
  // pay for mapping the bench's own target.
  before.fill(0u);
  after.fill(0u);
  double main_total = 0, main_most = 0, launch_total = 0;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WBPageItemView::setSharpRedrawFrom(std::numeric_limits<size_t>::max());
    view.setPageScale(1.5);
    view.render(&before);
    tiles.clear();
    WBPageItemView::setSharpRedrawFrom(wanted);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    view.setPageScale(scale);
    view.render(&after);
    const double main_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // What the GUI thread does next: the sharp draw's start (copies of the
    // shapes for it), from the event loop.
    const auto posted = std::chrono::steady_clock::now();
    QCoreApplication::sendPostedEvents();
    const double launch_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
    while (view.sharpPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.render(&after);
    benchmark::DoNotOptimize(after.constBits());
    main_total += main_ms;
    main_most = std::max(main_most, main_ms);
    launch_total += launch_ms;
    ++frames;
  }
  WBPageItemView::setSharpRedrawFrom(from);
  state.counters["main_ms"] = frames > 0 ? main_total / frames : 0;
  state.counters["main_max_ms"] = main_most;
  state.counters["launch_ms"] = frames > 0 ? launch_total / frames : 0;
  state.SetLabel("1,000 shapes, 150 % to " + std::to_string(state.range(0)) + " %, " +
                 (state.range(1) == 1 ? "sharp page drawn aside" : "drawn in the first frame"));
}
BENCHMARK(BM_ZoomChange)
    ->ArgsProduct({{100, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A page colour change on the busy page at range(0) %, its stroke tiles
// kept. range(1) 1: the first frame shows the kept image with its page
// pixels recoloured on their way to the frame while the sharp page is
// drawn off the GUI thread; 0: the whole page drawn in the first frame
// (the baseline). Real time is the time until the sharp page is painted;
// main_ms the first frame's, on the GUI thread, which is what holds the
// window; launch_ms as above.
void BM_ColourChange(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  const size_t from = WBPageItemView::sharpRedrawFrom();
  WBPageItemView::setSharpRedrawFrom(state.range(1) == 1 ? from : std::numeric_limits<size_t>::max());
  WBPageItemView view(WBSize{1920, 1080}, 1);
  view.setPageScale(scale);
  view.setPageData(BusyPage());
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&target);  // the pictures decoded, the tiles made
  double main_total = 0, main_most = 0, launch_total = 0;
  int frames = 0;
  bool cream = false;
  for (auto _ : state) {
    cream = !cream;
    const auto start = std::chrono::steady_clock::now();
    view.setBKColor(cream ? WBColor{1, 1, 0.9, 1} : WBColor{1, 1, 1, 1});
    view.render(&target);
    const double main_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto posted = std::chrono::steady_clock::now();
    QCoreApplication::sendPostedEvents();  // the sharp draw's start, as above
    const double launch_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
    while (view.sharpPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
    main_total += main_ms;
    main_most = std::max(main_most, main_ms);
    launch_total += launch_ms;
    ++frames;
  }
  WBPageItemView::setSharpRedrawFrom(from);
  state.counters["main_ms"] = frames > 0 ? main_total / frames : 0;
  state.counters["main_max_ms"] = main_most;
  state.counters["launch_ms"] = frames > 0 ? launch_total / frames : 0;
  state.SetLabel("1,000 shapes at " + std::to_string(state.range(0)) + " %, " +
                 (state.range(1) == 1 ? "sharp page drawn aside" : "drawn in the first frame"));
}
BENCHMARK(BM_ColourChange)
    ->ArgsProduct({{100, 200}, {0, 1}})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// How long the person waits for the sharp page after a change, the page
// drawn aside (the first frame shows the kept image, the sharp page comes
// from the drawing threads) against the whole page drawn in the first frame
// (the baseline), both in each iteration, their order swapped each time so
// that both see the same load. range(0): the zoom in percent; range(1) 0:
// a new zoom, from 150 % with no stroke tiles kept; 1: a new page colour
// at that zoom, the tiles kept. Counters (medians over the iterations):
// sharp_ms and whole_ms, from the change to the sharp page painted; ratio
// their quotient; first_ms the slowest first frame drawn aside (what holds
// the window); stall_ms the longest the GUI thread went without running
// its event loop while the sharp page was drawn (a 2 ms timer's longest
// late firing, the first frame and the draw's start included); first_med_ms,
// launch_ms, wait_ms and last_ms where the time aside goes (the first
// frame, the draw's start after it, the wait for the sharp image, the
// frame showing it); sharp_faults and whole_faults the page faults of each
// way; in_frame how many of the changes meant to go aside the view drew in
// the frame after all (known to be cheap); cores the drawing threads (run
// under `taskset -c 2,3` for two cores).
class Stopwatch {
 public:
  double ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The busy page at `scale` in a 1280x720 scroll area on the screen, its
// top left shown.
struct BusyPageInAScrollArea {
  explicit BusyPageInAScrollArea(double scale) : view(new WBPageItemView(WBSize{1920, 1080}, 1)) {
    area.resize(1280, 720);
    view->setPageData(BusyPage());
    view->setPageScale(scale);
    area.setWidget(view);  // the area owns it
    area.show();
    QApplication::processEvents();
  }
  QScrollArea area;
  WBPageItemView* view;
};

// The body of the two benchmarks below: `view` shows the busy page;
// `before` paints what shows at 150 %, `after` what shows after the change.
void SharpBesideWhole(benchmark::State& state, WBPageItemView& view, const std::function<void()>& before,
                      const std::function<void()>& after, const std::string& where) {
  const double scale = state.range(0) / 100.0;
  const bool zoom = state.range(1) == 0;
  const size_t from = WBPageItemView::sharpRedrawFrom();
  WBShapeTiles& tiles = WBPageItemView::shapeTiles();
  if (!zoom) {
    view.setPageScale(scale);
    after();  // the pictures decoded, the tiles made
  }
  // The GUI thread's event loop, seen from a timer that should fire every
  // 2 ms while the sharp page is drawn.
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(2);
  std::optional<Stopwatch> last_beat;
  double longest_gap = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    if (last_beat) longest_gap = std::max(longest_gap, last_beat->ms() - 2.0);
    last_beat.emplace();
  });
  std::vector<double> sharp_ms, whole_ms, stalls, firsts, launches, waits, lasts, sharp_faults, whole_faults;
  double first_most = 0;
  int in_frame = 0;
  bool cream = false;
  // One change and the wait for its sharp page; aside: drawn aside.
  const auto change = [&](bool aside) {
    if (zoom) {
      WBPageItemView::setSharpRedrawFrom(std::numeric_limits<size_t>::max());
      view.setPageScale(1.5);
      QCoreApplication::sendPostedEvents();
      before();
      tiles.clear();
    }
    WBPageItemView::setSharpRedrawFrom(aside ? from : std::numeric_limits<size_t>::max());
    cream = !cream;
    const long faults_before = MinorFaults();
    const Stopwatch since_change;
    if (zoom) view.setPageScale(scale);
    else view.setBKColor(cream ? WBColor{1, 1, 0.9, 1} : WBColor{1, 1, 1, 1});
    // What the change posted (a scroll area laying out the resized page)
    // runs before the frame, as the event loop runs it.
    QCoreApplication::sendPostedEvents();
    after();
    const double first = since_change.ms();
    if (!aside) {
      whole_ms.push_back(first);
      whole_faults.push_back(double(MinorFaults() - faults_before));
      return;
    }
    first_most = std::max(first_most, first);
    if (!view.sharpPending()) ++in_frame;  // known to be cheap: drawn in the frame after all
    longest_gap = 0;
    const Stopwatch launch;
    QCoreApplication::sendPostedEvents();  // the sharp draw's start
    const double launched = launch.ms();
    double stall = std::max(first, launched);
    last_beat.emplace();
    beat.start();
    const Stopwatch wait;
    while (view.sharpPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double waited = wait.ms();
    beat.stop();
    last_beat.reset();
    const Stopwatch last;
    after();
    lasts.push_back(last.ms());
    firsts.push_back(first);
    launches.push_back(launched);
    waits.push_back(waited);
    sharp_ms.push_back(since_change.ms());
    sharp_faults.push_back(double(MinorFaults() - faults_before));
    stalls.push_back(std::max(stall, longest_gap));
  };
  bool aside_first = false;
  for (auto _ : state) {
    aside_first = !aside_first;
    change(aside_first);
    change(!aside_first);
  }
  WBPageItemView::setSharpRedrawFrom(from);
  const double sharp = Median(sharp_ms), whole = Median(whole_ms);
  state.counters["sharp_ms"] = sharp;
  state.counters["whole_ms"] = whole;
  state.counters["ratio"] = whole > 0 ? sharp / whole : 0;
  state.counters["first_ms"] = first_most;
  state.counters["stall_ms"] = Median(stalls);
  // Where the time aside goes (medians): the first frame, the draw's start
  // right after it, the wait for the sharp image, the frame that shows it.
  state.counters["first_med_ms"] = Median(firsts);
  state.counters["launch_ms"] = Median(launches);
  state.counters["wait_ms"] = Median(waits);
  state.counters["last_ms"] = Median(lasts);
  // Memory touched for the first time (page faults, the whole process).
  state.counters["sharp_faults"] = Median(sharp_faults);
  state.counters["whole_faults"] = Median(whole_faults);
  state.counters["cores"] = WBDrawingPool::shared().threads();
  state.counters["in_frame"] = in_frame;
  state.SetLabel(std::string(zoom ? "150 % to " : "page colour at ") + std::to_string(state.range(0)) + " %" + where +
                 ", aside against in the frame");
}

// Each change both ways: to 100 % and 200 %, a zoom and a page colour,
// eight times.
void EachSharpChange(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{100, 200}, {0, 1}})->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_SharpPageBesideWholeFrame(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  WBPageItemView view(WBSize{1920, 1080}, 1);
  view.setPageData(BusyPage());
  const QSize zoomed(static_cast<int>(1920 * scale), static_cast<int>(1080 * scale));
  QImage before(QSize(2880, 1620), QImage::Format_ARGB32_Premultiplied);
  QImage after(zoomed, QImage::Format_ARGB32_Premultiplied);
  before.fill(0u);  // touched once, as a window's backing store is
  after.fill(0u);
  SharpBesideWhole(state, view, [&] { view.render(&before); }, [&] { view.render(&after); }, "");
  benchmark::DoNotOptimize(after.constBits());
}
BENCHMARK(BM_SharpPageBesideWholeFrame)->Apply(EachSharpChange);

// The same in a window's proportions: the page in a 1280x720 scroll area
// (its top left shown), painted as the screen shows it, so the first frame
// and the drawing cover what is on screen and the image's margin only.
void BM_SharpPageInAScrollArea(benchmark::State& state) {
  App();
  BusyPageInAScrollArea shown_in(1.5);
  QScrollArea& area = shown_in.area;
  WBPageItemView* const view = shown_in.view;
  QImage target(area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  target.fill(0u);
  const auto shown = [&] { view->render(&target, QPoint(), QRegion(view->visibleRegion())); };
  SharpBesideWhole(state, *view, shown, shown, " in a 1280x720 scroll area");
  benchmark::DoNotOptimize(target.constBits());
}
BENCHMARK(BM_SharpPageInAScrollArea)->Apply(EachSharpChange);

// Where a full redraw's time goes: the busy page's shapes of one kind
// (range(1): the shape type code) drawn afresh on the canvas.
void BM_PaintOneKind(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  std::vector<std::shared_ptr<WBGraphicsObj>> shapes;
  for (auto& shape : BusyPage())
    if (shape->m_obj_type == state.range(1)) shapes.push_back(shape);
  QImage target(static_cast<int>(1920 * scale), static_cast<int>(1080 * scale), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.scale(scale, scale);
    {
      // (The canvas restores the painter's state when it goes: before the end.)
      platform::ui::Canvas canvas(&painter);
      for (const auto& shape : shapes) {
        canvas.SaveState();
        shape->onDraw(&canvas);
        canvas.RestoreState();
      }
    }
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(std::to_string(shapes.size()) + " shapes of type " + std::to_string(state.range(1)));
}
BENCHMARK(BM_PaintOneKind)
    ->ArgsProduct({{100, 200}, {kWBPicture, kWBPencil, kWBRect, kWBText, kWBArrow}})
    ->Unit(benchmark::kMillisecond);

// The busy page at 200 % in a 1280x720 scroll area painted at pixel ratio
// 2: a frame's time and the bytes of the kept image of the settled shapes
// (the whole zoomed page would be 7680x4320 pixels, 133 MB).
void BM_ZoomedPageInAScrollArea(benchmark::State& state) {
  App();
  BusyPageInAScrollArea shown_in(2.0);
  QScrollArea& area = shown_in.area;
  WBPageItemView* const view = shown_in.view;
  QImage target(area.viewport()->size() * 2, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(2.0);
  for (auto _ : state) {
    view->render(&target, QPoint(), QRegion(view->visibleRegion()));
    benchmark::DoNotOptimize(target.constBits());
  }
  const QSize kept = view->layerPixels();
  state.counters["layer_MB"] = double(kept.width()) * kept.height() * 4 / (1024.0 * 1024.0);
}
BENCHMARK(BM_ZoomedPageInAScrollArea)->Unit(benchmark::kMillisecond);

// The same primitives straight through QPainter: the baseline.
void BM_PaintBusyPageDirect(benchmark::State& state) {
  App();
  const double scale = state.range(0) / 100.0;
  const auto shapes = BusyPage();
  std::vector<QImage> photos;
  for (const auto& shape : shapes)
    if (auto* picture = dynamic_cast<WBPictureGraphics*>(shape.get()))
      photos.emplace_back(QString::fromStdString(*picture->pictureFilePath()));
  QImage target(static_cast<int>(1920 * scale), static_cast<int>(1080 * scale), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(0, 0, 1920, 1080), Qt::white);
    size_t photo = 0;
    for (const auto& shape : shapes) {
      auto* points = dynamic_cast<WBPointGraphics*>(shape.get());
      if (shape->m_obj_type == kWBPicture) {
        const auto& p = points->m_point;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(QPointF(p[0].x, p[0].y), QPointF(p[4].x, p[4].y)), photos[photo++]);
      } else if (shape->m_obj_type == kWBRect) {
        const auto& p = points->m_point;
        painter.fillRect(QRectF(QPointF(p[0].x, p[0].y), QPointF(p[4].x, p[4].y)), QColor(51, 102, 204));
        painter.setPen(QPen(Qt::green, 2));
        painter.drawRect(QRectF(QPointF(p[0].x, p[0].y), QPointF(p[4].x, p[4].y)));
      } else if (shape->m_obj_type == kWBText) {
        painter.setFont(QFont("DejaVu Sans", 14));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(points->m_point[0].x, points->m_point[0].y + 20),
                         QString::fromStdString(static_cast<WBTextGraphics*>(shape.get())->m_text));
      } else {
        QPainterPath path;
        path.moveTo(points->m_point[0].x, points->m_point[0].y);
        for (size_t i = 1; i < points->m_point.size(); ++i) path.lineTo(points->m_point[i].x, points->m_point[i].y);
        painter.setPen(QPen(Qt::green, points->m_point_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
      }
    }
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintBusyPageDirect)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One drag step of the pencil on the busy page: the event and the repaint
// it asks for.
void BM_DragStepOnBusyPage(benchmark::State& state) {
  App();
  // The tool outlives the view, which refers to it until its destructor.
  DVNZVMarkToolWhiteBoardCtrl tool;
  WBPageItemView view(WBSize{1920, 1080}, 1);
  tool.objectType = kWBPencil;
  view.setMarkTool(&tool);
  view.setPageData(BusyPage());
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &press);
  double x = 10;
  std::vector<double> steps;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    x = x > 1900 ? 10 : x + 1;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 500), QPointF(x, 500), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    view.render(&target);
    steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(steps.begin(), steps.end());
  if (!steps.empty()) state.counters["p99_ms"] = steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
}
BENCHMARK(BM_DragStepOnBusyPage)->Unit(benchmark::kMillisecond);

// 10,000 shapes from the meeting for the current page, then one pass of
// the event loop: the page receives them in one hand-over.
// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_BurstOf10000Shapes(benchmark::State& state) {
  App();
  int paints = 0;
  for (auto _ : state) {
    DVNZVViewWhiteBoardItemCtrl item;
    item.resize(1280, 800);
    item.setItemWithWBID(1, {1920, 1080}, 1, 1, 100, "", 0, nullptr, {});
    item.initItemCtrlView();
    item.show();
    QApplication::processEvents();
    PaintCounter counter;
    item.containerView()->view_Page()->installEventFilter(&counter);
    std::thread core([&item] {
      for (uint32_t id = 1; id <= 10000; ++id) {
        auto s = std::make_shared<WBBeeLineGraphics>();
        s->m_id = id;
        s->m_point = {{1, 1}, {50, 50}};
        QMetaObject::invokeMethod(&item, [&item, s] { item.onDraw(s, 1); }, Qt::QueuedConnection);
      }
    });
    core.join();
    QApplication::processEvents();
    QApplication::processEvents();
    paints += counter.paints;
    benchmark::DoNotOptimize(item.containerView()->view_Page()->pageObjs().size());
  }
  state.counters["page_paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BurstOf10000Shapes)->Unit(benchmark::kMillisecond);

void BM_DocumentsTree5000(benchmark::State& state) {
  std::vector<zvmodels::FileListItemObj> list;
  auto guid = [](int n) {
    char text[64];
    snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", n);
    return std::string(text);
  };
  zvmodels::FileListItemObj root;
  root.guidFile = guid(1);
  root.guidParent = guid(0);
  root.wFileType = 4;
  list.push_back(root);
  for (int f = 0; f < 50; ++f) {
    zvmodels::FileListItemObj folder;
    folder.guidFile = guid(100 + f);
    folder.guidParent = guid(1);
    folder.wFileType = 0;
    list.push_back(folder);
    for (int i = 0; i < 99; ++i) {
      zvmodels::FileListItemObj file;
      file.guidFile = guid(10000 + f * 100 + i);
      file.guidParent = guid(100 + f);
      file.wFileType = 2;
      file.strFileDisplayName = "document " + std::to_string(i);
      list.push_back(file);
    }
  }
  for (auto _ : state) {
    DocumentsTree tree;
    tree.build(list, "Documents");
    benchmark::DoNotOptimize(tree.rootItem()->childNodes.size());
  }
}
BENCHMARK(BM_DocumentsTree5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  g_app = &app;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_app = nullptr;
  return 0;
}
