// The login window's rules, apart from its widgets: the checks of the form
// and of the server settings sheet, the user-name and nickname histories,
// what the combo boxes list, the cuts applied while typing, the clock check
// and the launch-link record the application delegate hands over.
//
//   zvlogin::LoginForm form{.segment = 0, .userName = name, .password = psd};
//   zvlogin::FormCheck check = zvlogin::checkLoginParam(form, hasServers, &param);
//   if (!check.ok) showMsg(check.messageKey);   // empty key: open the sheet
//
// Plain functions on values; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/config_objs.h"

namespace zvlogin {

// Histories of user names and nicknames keep this many entries; the combo
// boxes list this many of them, newest first.
constexpr size_t kHistoryLimit = 10;
constexpr size_t kHistoryShown = 5;
// While typing: an address is cut to 128 characters, a port to 5.
constexpr qsizetype kAddressMaxLength = 128;
constexpr qsizetype kPortMaxLength = 5;

// What the form holds when the login button is pressed.
struct LoginForm {
  int segment = 0;  // 0 account login, otherwise room login
  QString roomId;
  QString nickName;
  QString userName;
  QString password;
};

struct FormCheck {
  bool ok = false;
  // The text key of the refusal; empty with ok false: no message, the
  // server settings sheet opens instead (no server known at all).
  QString messageKey;
};

// The form checks in their order; the first refusal wins. Adds the nickname
// (room login) or the trimmed user name (account login) to its history in
// `param` once the checks before it passed, as the window keeps them even
// when a later check refuses. `hasServers`: the product has default servers
// or the address history is not empty.
FormCheck checkLoginParam(const LoginForm& form, bool hasServers, zvmodels::LoginParamObj* param);

// Appends `entry` when absent, dropping the oldest first when `limit` are
// stored already.
void addToHistory(std::vector<std::string>* history, const std::string& entry, size_t limit = kHistoryLimit);
// The entries a user-name or nickname combo lists: newest first, at most 5.
QStringList comboItemsNewestFirst(const std::vector<std::string>& history);
// The index a combo reports for `text`: count - 1 - position, or -1 when the
// text is not in the history.
int64_t comboIndexOf(const std::vector<std::string>& history, const QString& text);

// Typing cuts: an address of 129 characters or more keeps its first 128, a
// port of 6 or more its first 5.
QString cutAddressText(const QString& text);
QString cutPortText(const QString& text);
// A nickname with every emoji taken out (a paste may hold many).
QString stripEmoji(const QString& text);

// The server settings sheet's checks (only while the custom box is on); an
// empty key when they pass. A port outside 1..65535 is refused like one
// with a wrong character: the session layer cannot use it.
QString checkServerSettings(const QString& address, const QString& port);
// A port text as a port: 1..65535 only.
std::optional<uint16_t> parsePort(const QString& text);
// The login refuses to run on a clock earlier than 1 August 2017 (local
// time): certificates could not be checked against it.
bool checkHttpsTime(const QDateTime& now);

// Trims leading and trailing white space (spaces, tabs, line ends).
QString trimmed(const QString& text);

// The record the application delegate builds from a launch link and passes
// by value to the login window.
struct UrlLoginParam {
  uint32_t loginKind : 10 = 0;  // 0 account login, 1 room login
  std::string userName;
  std::string roomID;
  std::string roomPwd;
  std::string userPwd;
  std::string svrAddress;  // first entry of the link's svrAddress
  std::string nickName;
  int32_t svrPort = 0;     // first entry of the link's svrPort
  int32_t autoLogin = 0;   // not read by the login window
  int32_t sType = 0;       // its low byte is bSetServerAddr
};

// Why a launch link is refused before anything is filled in: its room
// number is not 1 to 10 digits, or its port is not 1..65535 (0 means "no
// port"). An empty key when the link can be used.
QString checkUrlLoginParam(const UrlLoginParam& param);

}  // namespace zvlogin
