// The poll windows for the screenshots: the editor with three questions,
// the voter selection, a voter's answering view, the creator's results with
// bars, and the saved-results window over the ended poll; each in English,
// Simplified and Traditional Chinese.
#include "tools/screenshots/poll_renderers.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <deque>
#include <string>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/text_fields.h"
#include "app/ui/polls/edit_vote_views.h"
#include "app/ui/polls/receive_vote_view.h"
#include "app/ui/polls/vote_user_list_view.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {

namespace {

using zvmodels::VoteInfoObj;

struct RoomUsers : zvpolls::VoteUsersSource {
  void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) override {
    const char* names[] = {"Alice", "Bob", "Carol", "Dave 大卫", "Eve with a rather long display name"};
    for (uint64_t i = 0; i < 5; ++i) {
      zvmodels::RoomUserInfoObj user;
      user.dwUserID = 1001 + i;
      user.strNickName = names[i];
      users->push_back(user);
    }
  }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) override {
    user->dwUserID = 1001;
    user->bDataState = 2;
    return true;
  }
  uint64_t getLocalUserID() override { return 1001; }
};

VoteInfoObj LunchPoll() {
  VoteInfoObj poll;
  poll.voteID = 7;
  poll.creatorID = 1001;
  poll.name = "Team lunch on Friday 周五午饭";
  poll.desc = "Choose a place and the dishes you would like; the poll ends in five minutes.";
  poll.dura = 5;
  poll.allUserCount = 5;
  auto item = [](int type, const char* question, std::vector<const char*> options) {
    zvmodels::VoteItemObj it;
    it.type = type;
    it.content = question;
    for (const char* o : options) it.optionList.push_back(zvmodels::VoteOptionObj{o});
    return it;
  };
  poll.itemList.push_back(item(1, "Where shall we eat?", {"The noodle house 面馆", "The pizza place", "The garden café"}));
  poll.itemList.push_back(item(2, "What would you like to share?", {"Dumplings", "Salad", "Spring rolls", "Soup", "Rice"}));
  return poll;
}

Shot ReceiveShot(bool creator, bool counted, bool saved) {
  auto keep = std::make_shared<RoomUsers>();
  auto model = std::make_shared<zvpolls::ReceiveVoteModel>(nullptr, nullptr, zvpolls::QtTextMeasure());
  model->setVoteInfo(LunchPoll());
  model->setIsCanVote(!creator);
  model->load(creator ? 1001 : 1002);
  if (!creator) {
    model->selectedCellView(0, 1);
    model->selectedCellView(1, 0);
    model->selectedCellView(1, 3);
  }
  if (counted) {
    model->updateVoteResult(1002, 7, false, {{0, {0}}, {1, {0, 2}}});
    model->updateVoteResult(1003, 7, false, {{0, {0}}, {1, {0, 3, 4}}});
    model->updateVoteResult(1004, 7, false, {{0, {2}}, {1, {1}}});
    model->updateVoteResult(1005, 7, true, {});
  }
  auto view = std::make_unique<zvpolls::DVNZVReceiveVoteVC>(model);
  view->setFixedSize(620, 720);
  if (saved) {
    // Into the program's own documents folder, in the shot's home (the
    // same path in every run), as a person's export goes.
    view->onResultButtonClicked();  // stop
    view->onResultButtonClicked();  // export
    // The saved window shown inside the view, so the picture holds both.
    QDialog* window = view->saveCompleteWindow();
    window->setParent(view.get(), Qt::Widget);
    window->setAutoFillBackground(true);
    // At the size the view gave it, centred over the results.
    window->move((view->width() - window->width()) / 2, 260);
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet(QStringLiteral("QDialog{border:1px solid #B8BEC8;background:#FFFFFF}"));
    window->show();
  }
  return Shot{std::move(view), nullptr, keep, nullptr};
}

Shot PollAnswering() { return ReceiveShot(false, false, false); }
Shot PollResults() { return ReceiveShot(true, true, false); }
Shot PollSaved() { return ReceiveShot(true, true, true); }

Shot PollEditor() {
  // The focused topic field's caret would blink the picture forever.
  QApplication::setCursorFlashTime(0);
  auto keep = std::make_shared<RoomUsers>();
  auto editor = std::make_unique<zvpolls::DVNZVEditVoteContentVC>(nullptr, keep.get());
  zvpolls::EditVoteModel& m = editor->model();
  editor->themeTextField()->setText(m.setTopic(QStringLiteral("Team lunch on Friday 周五午饭")));
  editor->descriptionTextField()->setText(m.setDesc(QStringLiteral("Choose a place and the dishes")));
  m.addSubTopicAfter(0);
  m.addSubTopicAfter(1);
  m.setSubTopic(0, QStringLiteral("Where shall we eat?"));
  m.setItemContent(0, 0, QStringLiteral("The noodle house 面馆"));
  m.setItemContent(0, 1, QStringLiteral("The pizza place"));
  m.setSubTopic(1, QStringLiteral("What would you like to share?"));
  m.setIsRadio(1, false);
  m.addItem(1);
  m.setItemContent(1, 0, QStringLiteral("Dumplings"));
  m.setItemContent(1, 1, QStringLiteral("Salad"));
  m.setItemContent(1, 2, QStringLiteral("Spring rolls"));
  m.setSubTopic(2, QStringLiteral("When?"));
  editor->setFixedSize(720, 700);
  editor->reloadData();
  return Shot{std::move(editor), nullptr, keep, nullptr};
}

Shot PollVoterSelection() {
  auto keep = std::make_shared<RoomUsers>();
  auto voters = std::make_unique<zvpolls::DVNZVVoteUserListVC>(keep.get());
  voters->setFixedSize(420, 480);
  return Shot{std::move(voters), nullptr, keep, nullptr};
}

// The polls' hints, each the sheet of the window that gives it.
// The editor's Start with a question left without its text.
Shot PollEditorHint() {
  DialogsOffScreen off_screen;
  auto keep = std::make_shared<RoomUsers>();
  auto editor = std::make_shared<zvpolls::DVNZVEditVoteContentVC>(nullptr, keep.get());
  zvpolls::EditVoteModel& m = editor->model();
  editor->themeTextField()->setText(m.setTopic(QStringLiteral("Team lunch on Friday")));
  editor->setFixedSize(720, 700);
  editor->onStartVoteButtonClicked();
  auto both = std::make_shared<std::pair<std::shared_ptr<RoomUsers>, std::shared_ptr<QWidget>>>(keep, editor);
  return DetachedDialog(editor->findChild<QMessageBox*>(), both);
}

// The voter selection's OK with a duration out of its range.
Shot PollVotersHint() {
  DialogsOffScreen off_screen;
  auto keep = std::make_shared<RoomUsers>();
  auto voters = std::make_shared<zvpolls::DVNZVVoteUserListVC>(keep.get());
  voters->setFixedSize(420, 480);
  voters->timeTextField()->setText(QStringLiteral("0"));
  voters->onConfirmButtonClicked();
  auto both = std::make_shared<std::pair<std::shared_ptr<RoomUsers>, std::shared_ptr<QWidget>>>(keep, voters);
  return DetachedDialog(voters->findChild<QMessageBox*>(), both);
}

// The results' export refused: the folder for them cannot be made.
Shot PollExportRefused() {
  DialogsOffScreen off_screen;
  auto users = std::make_shared<RoomUsers>();
  auto model = std::make_shared<zvpolls::ReceiveVoteModel>(nullptr, nullptr, zvpolls::QtTextMeasure());
  model->setVoteInfo(LunchPoll());
  model->setIsCanVote(false);
  model->load(1001);
  auto view = std::make_shared<zvpolls::DVNZVReceiveVoteVC>(model);
  view->setFixedSize(620, 720);
  view->setDocumentsFolder([] { return std::string("/proc/zorvex-no-such-folder"); });
  view->onResultButtonClicked();  // stop
  view->onResultButtonClicked();  // export
  auto both = std::make_shared<std::pair<std::shared_ptr<RoomUsers>, std::shared_ptr<QWidget>>>(users, view);
  return DetachedDialog(view->findChild<QMessageBox*>(), both);
}

}  // namespace

std::vector<Renderer> PollRenderers() {
  const std::pair<const char*, Shot (*)()> windows[] = {
      {"poll_editor", PollEditor},   {"poll_voter_selection", PollVoterSelection}, {"poll_answering", PollAnswering},
      {"poll_results", PollResults}, {"poll_results_saved", PollSaved},
      {"poll_editor_hint", PollEditorHint}, {"poll_voters_hint", PollVotersHint},
      {"poll_export_refused", PollExportRefused},
  };
  // The renderers keep C strings: the names live as long as the program
  // (a deque never moves what it holds).
  static std::deque<std::string> names;
  std::vector<Renderer> out;
  for (const auto& [name, build] : windows) {
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      names.push_back(std::string(name) + (std::string(code) == "en" ? "" : std::string("_") + code));
      out.push_back(Renderer{names.back().c_str(), InLanguage(code, build)});
    }
  }
  return out;
}

}  // namespace screenshots
