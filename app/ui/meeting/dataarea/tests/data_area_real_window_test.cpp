// The data area as a real window under a private X server with openbox:
// clicks by XTest select a tab (its item's view shows, read back from the
// X server) and close it when the local participant holds the data right.
#include <QPalette>

#include <algorithm>

#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/meeting/dataarea/tests/data_area_fixture.h"

namespace dataarea_test {
namespace {

QWidget* Coloured(QColor colour) {
  auto* w = new QWidget;
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, colour);
  w->setPalette(pal);
  return w;
}

class DataAreaRealWindow : public controls_test::RealWindowTest {
 protected:
  void SetUp() override {
    RealWindowTest::SetUp();
    if (IsSkipped()) return;
    users_.Add(users_.local).bDataState = 2;
    auto wb = std::make_unique<RecordingWB>(&frame_.calls);
    wb_ = wb.get();
    DVNZVViewMeetingDataAreaCtrl::Deps deps;
    deps.mainframe = &frame_;
    deps.users = &users_;
    deps.wbCtrl = std::move(wb);
    deps.clock = &clock_;
    deps.post_main = [](std::function<void()>) {};
    deps.text = [](const std::string& key) { return key; };
    area_ = DVNZVViewMeetingDataAreaCtrl::Create(std::move(deps));
    window_ = std::make_unique<DataAreaWidget>(area_.get());
    window_->setWindowTitle("dataarea-real");
    window_->resize(600, 400);
  }
  // Pixel of the window at (x, y) as the X server has it.
  uint32_t At(uint64_t window, int x, int y) { return X().Pixel(window, x, y).value_or(0) & 0xFFFFFF; }

  RecordingFrame frame_;
  TableUsers users_;
  RecordingWB* wb_ = nullptr;
  controls_test::FakeClock clock_;
  std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> area_;
  std::unique_ptr<DataAreaWidget> window_;
};

TEST_F(DataAreaRealWindow, ClicksSelectAndCloseTabs) {
  auto red = std::make_shared<BoardItem>(7);
  auto green = std::make_shared<BoardItem>(8);
  wb_->callbacks.addWBBlock(red, 7, "Red", 1);
  wb_->callbacks.addWBBlock(green, 8, "Green", 1);
  window_->attachView(red, Coloured(QColor(0xE0, 0x30, 0x20)));
  window_->attachView(green, Coloured(QColor(0x30, 0xC0, 0x40)));
  area_->OnUserDataState(users_.local, 2);  // selects the last tab
  window_->show();
  const uint64_t id = Find("dataarea-real");
  ASSERT_NE(id, 0u);
  const int bottom_y = 200;
  ASSERT_TRUE(controls_test::Spin([&] { return At(id, 300, bottom_y) == 0x30C040; })) << std::hex << At(id, 300, bottom_y);

  // The first tab's title: 24 (arrow) + 70.
  ASSERT_TRUE(X().Click(id, 24 + 70, 16));
  ASSERT_TRUE(controls_test::Spin([&] { return At(id, 300, bottom_y) == 0xE03020; })) << std::hex << At(id, 300, bottom_y);
  EXPECT_EQ(area_->viewCtrl_TabBar().getSelectedItemID(), 1u);

  // Its close button: 24 + 10 + 8.
  ASSERT_TRUE(X().Click(id, 24 + 18, 16));
  ASSERT_TRUE(controls_test::Spin([&] { return area_->dic_MeetingDataCtrls().size() == 1; }));
  EXPECT_NE(std::find(frame_.calls.begin(), frame_.calls.end(), "wb.closeWB:7"), frame_.calls.end());
  ASSERT_TRUE(controls_test::Spin([&] { return At(id, 300, bottom_y) == 0x30C040; }));
}

}  // namespace
}  // namespace dataarea_test
