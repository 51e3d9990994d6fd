// A poll of 50 sub-topics of 20 options each in its answering view: the
// row heights computed from the texts (once per poll and width), the whole
// table laid out (cells made and placed), and one scrolled frame painted
// (which measures nothing: the heights are kept). Runs on Qt's offscreen
// platform with the fixed DejaVu font.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/receive_vote_view.h"
#include "app/ui/polls/vote_cell_views.h"

namespace {

std::unique_ptr<QApplication>& AppHolder() {
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_polls";
    static char* argv[] = {arg0, nullptr};
    auto a = std::make_unique<QApplication>(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    return a;
  }();
  return app;
}

QApplication* App() { return AppHolder().get(); }

zvmodels::VoteInfoObj BigPoll() {
  zvmodels::VoteInfoObj poll;
  poll.voteID = 1;
  poll.creatorID = 1;
  poll.name = "Fifty questions";
  poll.desc = "Twenty options each";
  for (int k = 0; k < 50; ++k) {
    zvmodels::VoteItemObj item;
    item.type = k % 2 ? 2 : 1;
    item.content = "Question " + std::to_string(k) + ": which of these options do you prefer for the next meeting";
    for (int i = 0; i < 20; ++i)
      item.optionList.push_back(zvmodels::VoteOptionObj{"Option " + std::to_string(i) + " with a few words of text"});
    poll.itemList.push_back(std::move(item));
  }
  return poll;
}

void BM_RowHeights50x20(benchmark::State& state) {
  App();
  const zvmodels::VoteInfoObj poll = BigPoll();
  zvpolls::ReceiveVoteCellHeight heights(zvpolls::QtTextMeasure());
  heights.setVoteInfo(&poll);
  double width = 600;
  for (auto _ : state) {
    heights.setViewWidth(width);
    heights.updateCellHeight();
    width = width == 600 ? 601 : 600;
    benchmark::DoNotOptimize(heights.voteCellSize());
  }
}
BENCHMARK(BM_RowHeights50x20)->Unit(benchmark::kMillisecond);

// A new view of the poll: heights, 50 cells with 1,000 option rows, placed.
void BM_LayoutView50x20(benchmark::State& state) {
  App();
  const zvmodels::VoteInfoObj poll = BigPoll();
  for (auto _ : state) {
    auto model = std::make_shared<zvpolls::ReceiveVoteModel>(nullptr, nullptr, zvpolls::QtTextMeasure());
    model->setVoteInfo(poll);
    model->setIsCanVote(true);
    model->load(2);
    zvpolls::DVNZVReceiveVoteVC view(model);
    view.resize(700, 800);
    view.show();  // the first resize lays the table out
    benchmark::DoNotOptimize(view.cells().size());
  }
}
BENCHMARK(BM_LayoutView50x20)->Unit(benchmark::kMillisecond);

// One frame while scrolling: move by 40 pixels and paint the view.
void BM_ScrollFrame50x20(benchmark::State& state) {
  App();
  auto model = std::make_shared<zvpolls::ReceiveVoteModel>(nullptr, nullptr, zvpolls::QtTextMeasure());
  model->setVoteInfo(BigPoll());
  model->setIsCanVote(true);
  model->load(2);
  zvpolls::DVNZVReceiveVoteVC view(model);
  view.resize(700, 800);
  view.show();
  QApplication::processEvents();
  QScrollBar* bar = view.tableView()->verticalScrollBar();
  QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
  int value = 0;
  for (auto _ : state) {
    value = (value + 40) % std::max(1, bar->maximum());
    bar->setValue(value);
    view.render(&frame);
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollFrame50x20)->Unit(benchmark::kMillisecond);

}  // namespace

// The application goes before the program's static destructors, which
// would otherwise run after Qt's own globals are gone.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AppHolder().reset();
  return 0;
}
