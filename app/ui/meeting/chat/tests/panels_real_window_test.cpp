// The participant panel and the chat panel as real windows: a private Xvfb
// with openbox, clicks and typing through XTest as a person's, pixels read
// back from the X server.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTextDocument>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/chat/tests/chat_fixture.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_row_delegate.h"
#include "app/ui/meeting/people/people_images.h"
#include "app/ui/meeting/people/tests/ms_clock.h"
#include "app/ui/meeting/people/tests/people_fixture.h"

namespace {

using controls_test::Spin;
using zvpeople::ParticipantTab;
using zvpeople::RowButtonKind;

// Adds nothing of its own: the base fixture supplies X(), which drives the pointer and keyboard
// and reads pixels, and Find(), which gives a window's id by its title.
class PanelsRealWindow : public controls_test::RealWindowTest {};

// Where a point of a table's viewport lies in the panel's window.
QPoint InWindow(QWidget* viewport, QPoint point) { return viewport->mapTo(viewport->window(), point); }

// Compares channel by channel and ignores the top byte of the pixel. The tolerance is inclusive: a
// wanted red of 100 accepts 76 to 124, and one channel outside its range fails the whole match.
bool Near(uint32_t rgb, const QColor& want, int tolerance = 24) {
  return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - want.red()) <= tolerance &&
         std::abs(static_cast<int>((rgb >> 8) & 0xFF) - want.green()) <= tolerance &&
         std::abs(static_cast<int>(rgb & 0xFF) - want.blue()) <= tolerance;
}

TEST_F(PanelsRealWindow, ChairMutesBobWithHisRowButtonAndOpensCarolsMenuWithARightClick) {
  people_test::Room room(1);
  room.Add({.id = 1, .nick = "alice", .right = 3});
  room.Add({.id = 2, .nick = "bob", .audio = 2});
  room.Add({.id = 3, .nick = "carol"});
  people_test::RecordingRoom sent;
  people_test::MsClock clock;
  zvpeople::DVNZVViewMeetingUserCtrl panel(room.source(), sent, clock, {});
  panel.setWindowTitle("participants");
  panel.resize(260, 400);
  panel.show();
  // The panel reads time from this clock, which moves when the test advances it, so each entry is
  // followed by a step of 600 instead of a real wait.
  for (uint64_t id : {1, 2, 3}) {
    panel.OnUserEnter(room.Obj(id));
    clock.Advance(600);
  }
  const uint64_t window = Find("participants");
  ASSERT_NE(window, 0u);
  auto* table = panel.table(ParticipantTab::kAll);
  // Worked out at each call, because a row's rectangle depends on the table's layout at that
  // moment.
  auto row_rect = [&](int row) { return table->visualRect(table->model()->index(row, 0)); };

  // Alice's role icon as the X server shows it.
  const QPoint icon =
      InWindow(table->viewport(), zvpeople::ParticipantRowDelegate::IconRect(row_rect(0)).topLeft() + QPoint(12, 18));
  // Painting reaches the X server some time after show(), so the pixel is polled. A read that
  // yields nothing counts as not painted yet.
  ASSERT_TRUE(Spin([&] {
    auto pixel = X().Pixel(window, icon.x(), icon.y());
    return pixel && Near(*pixel, zvpeople::PeopleImageColour("tarno-img-userlist-userico-chair"));
  }));

  // Bob speaks; the chair clicks his audio button.
  const QPoint audio =
      InWindow(table->viewport(),
               panel.rowDelegate(ParticipantTab::kAll)->buttonRect(RowButtonKind::kAudio, row_rect(1)).center());
  ASSERT_TRUE(X().Click(window, audio.x(), audio.y()));
  // The click travels through the X server and comes back as an event, so nothing is recorded
  // until the event loop has turned.
  ASSERT_TRUE(Spin([&] { return !sent.sent.empty(); }));
  EXPECT_EQ(sent.sent, (std::vector<std::string>{"audio 2 ch7 0"}));

  // A right click on carol's row opens her menu.
  const QPoint carol = InWindow(table->viewport(), row_rect(2).center());
  // The last argument is the X button number, where 3 is the right button.
  ASSERT_TRUE(X().Click(window, carol.x(), carol.y(), 3));
  ASSERT_TRUE(Spin([&] { return panel.menu_More()->isVisible(); }));
  EXPECT_EQ(panel.menuUserID(), 3u);
  panel.menu_More()->hide();
}

TEST_F(PanelsRealWindow, TypedTextWithReturnIsSentAndShown) {
  chat_test::TestRoom room(1);
  room.Add(1, "alice");
  people_test::MsClock clock;
  zvchat::DVNZVViewChatCtrl chat(room, clock);
  chat.setWindowTitle("chat");
  chat.resize(320, 400);
  chat.show();
  const uint64_t window = Find("chat");
  ASSERT_NE(window, 0u);
  // The chat is itself the top-level window, so coordinates mapped to it are the window
  // coordinates that Click expects.
  const QPoint input = chat.textView_Msg()->mapTo(&chat, chat.textView_Msg()->rect().center());
  ASSERT_TRUE(X().Click(window, input.x(), input.y()));
  // Keys go to whatever holds the focus, so typing must wait until the click has given it to the
  // input field.
  ASSERT_TRUE(Spin([&] { return chat.textView_Msg()->hasFocus(); }));
  // The newline is typed as the Return key, which sends the message; the text that goes out does
  // not contain it.
  ASSERT_TRUE(X().Type("hello world\n"));
  ASSERT_TRUE(Spin([&] { return !room.sent.empty(); }));
  EXPECT_EQ(room.sent[0].msg, "hello world");
  EXPECT_TRUE(chat.textView_Msg()->toPlainText().isEmpty());
  EXPECT_TRUE(chat.textView_Chat()->toPlainText().contains("hello world"));
}

}  // namespace
