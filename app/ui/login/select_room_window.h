// The room list window: asks the core's room selection for the rooms the
// account may enter, shows them in a two-column table (name, present/allowed)
// sorted by the number of people present, shows a message instead while the
// list is requested or when there is none, enters a single top-node room by
// itself once per visit, and hands the chosen room to the start-up window.
// Cancel goes back to the login window; closing the window quits.
//
// Ownership: owned by LoginWindows; owns its window, its model and its state
// adaptor. Threads: main thread only.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <memory>

#include "app/adaptors/state/state_adaptors.h"
#include "app/ui/controls/zv_window_controller.h"
#include "app/ui/login/login_road.h"
#include "app/ui/login/login_services.h"
#include "app/ui/login/room_list_model.h"

class QLabel;

class QPushButton;
class QStackedWidget;
class QTableView;

namespace zvcontrols {
class ZVLoading;
}

namespace zvlogin {

class DVNZVWndSelectRoomCtrl : public zvcontrols::ZVWindowController, public zvadaptors::SelectRoomStateDelegate {
 public:
  DVNZVWndSelectRoomCtrl(LoginRoad* road, LoginServices* services);
  ~DVNZVWndSelectRoomCtrl() override;

  static DVNZVWndSelectRoomCtrl* instance();

  void initAction();
  void languageChanged() override;
  // Empties the list and sets the message that it is asked for, before the
  // window shows: it shows that page at once, without laying out and then
  // hiding the list's page.
  void onBeforShowWindow() override;
  void quitSelectRoom();
  // Made ready while the login is typed: the window as prepareWindow makes
  // it, and before that the list's page laid out and drawn once, so that
  // the answer's rows switch to a page whose table has had its first
  // resize, its geometry and its first paint (only the rows' own sizes and
  // paint are left for then). The window is left on the message page a
  // showing starts with. Nothing when the window is shown.
  void prepareWithList();
  zvadaptors::SelectRoomStateAdaptor* selectRoomActionAdaptor() const { return selectRoomActionAdaptor_.get(); }

  // SelectRoomStateDelegate.
  void OnSessionClosed() override;
  void LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms) override;
  void ResetRoomList() override {}
  void OnActionResult(int64_t result) override;

  // The enter button (row: the selection, else 0) or a double click on `row`.
  void onEnterRoom(int clickedRow, bool fromEnterButton);
  void onCancel() { backToLogin(); }

  RoomListModel* model() const { return model_; }
  QTableView* tableView() const { return tableView_RoomList; }
  bool isMessageShown() const;
  QString messageText() const;
  QMessageBox* lastAlert() const { return lastAlert_; }

  // Work that showing the list does not need: it runs on a later turn of
  // the main loop once this visit's answer (its rows, or the message that
  // there are none) has been painted, and at once when the window is
  // hidden, an error comes or the windows go before that. A newer work runs
  // the one still waiting first.
  void runAfterAnswerShown(std::function<void()> work);

 private:
  void showCustomView(bool showMessage, bool requesting);
  static QString messageFor(bool requesting);
  void setMessageText(const QString& text);
  void reqRoomListOver();
  void onEnterStartupRoom();
  void backToLogin();
  void terminateMeetingRoom();
  void showMsg(const QString& text);
  void showErrorByErrorCode(bool custom, int64_t code);
  // Runs the waiting work, if any, now.
  void runWaitingWork();
  // A paint of the list or of its message: the waiting work is posted once
  // the answer is there.
  void answerPainted();

  LoginRoad* road_;
  LoginServices* services_;
  RoomListModel* model_ = nullptr;
  std::unique_ptr<zvadaptors::SelectRoomStateAdaptor> selectRoomActionAdaptor_;
  QPointer<QMessageBox> lastAlert_;
  bool quitting_ = false;
  // This visit's answer is shown (rows or the message that there are none).
  bool answerShown_ = false;
  // The message says the list is asked for (else: that there are no
  // rooms); it keeps saying so over a change of language.
  bool messageRequesting_ = true;
  std::function<void()> afterAnswerShown_;
  std::shared_ptr<DVNZVWndSelectRoomCtrl*> self_;
  QObject* watcher_ = nullptr;  // a child of the window
  bool listPrepared_ = false;

  QLabel* lab_SelectRoom = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* view_RoomList = nullptr;
  QTableView* tableView_RoomList = nullptr;
  QPushButton* btn_Enter = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QWidget* view_Msg = nullptr;
  QLabel* lab_Msg = nullptr;
  QLabel* img_Msg = nullptr;
  zvcontrols::ZVLoading* load_Msg = nullptr;
  QPushButton* btn_Closed = nullptr;
};

}  // namespace zvlogin
