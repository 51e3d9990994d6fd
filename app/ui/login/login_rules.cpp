/*
 * Checks and tidies what the login form, the server settings and a launch link carry, and reports
 * a refusal as a text key instead of finished words. checkLoginParam records accepted names
 * through addToHistory, which keeps the oldest entry first. comboItemsNewestFirst and comboIndexOf
 * count back from the end of that same vector, so all three depend on its order.
 */
#include "app/ui/login/login_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include "app/ui/controls/strings/string_detection.h"

namespace zvlogin {

namespace {

bool isTrimSpace(QChar c) { return c.isSpace(); }

// Empty text passes, so callers test for emptiness themselves.
bool onlyDigitsAndLineFeeds(const QString& text) {
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'\n'; });
}

// Expects trimmed text: only then is a space it finds an inner one.
bool hasInnerSpace(const QString& text) { return text.contains(u' '); }

}  // namespace

QString trimmed(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimSpace(text[begin])) ++begin;
  while (end > begin && isTrimSpace(text[end - 1])) --end;
  // For " ab " begin stops at 1 and end at 3, leaving two characters; for all-space text begin
  // meets end and the result is empty.
  return text.mid(begin, end - begin);
}

FormCheck checkLoginParam(const LoginForm& form, bool hasServers, zvmodels::LoginParamObj* param) {
  auto refuse = [](const char* key) { return FormCheck{false, QString::fromLatin1(key)}; };
  if (form.segment != 0) {
    if (form.roomId.isEmpty()) return refuse("loginWnd_errorMsg_InputRoomID");
    // Counts the text as typed: ten digits and a trailing space make 11 and are refused here,
    // before trimming.
    if (form.roomId.size() >= 11) return refuse("loginWnd_errorMsg_RoomIDLimit");
    const QString room = trimmed(form.roomId);
    if (hasInnerSpace(room)) return refuse("loginWnd_errorMsg_RoomIDHasSpace");
    // An all-space text trims to nothing: no room number was given.
    if (room.isEmpty()) return refuse("loginWnd_errorMsg_InputRoomID");
    if (!onlyDigitsAndLineFeeds(room)) return refuse("loginWnd_errorMsg_RoomIDLimit");
    if (form.nickName.isEmpty()) return refuse("loginWnd_errorMsg_InputNickName");
    if (form.nickName.size() >= 65) return refuse("loginWnd_errorMsg_NickNameLimit");
    if (param) addToHistory(&param->lsNickName, form.nickName.toStdString());
  } else {
    if (form.userName.isEmpty()) return refuse("loginWnd_errorMsg_InputUserName");
    const QString name = trimmed(form.userName);
    if (hasInnerSpace(name)) return refuse("loginWnd_errorMsg_UserNameHasSpace");
    if (name.isEmpty()) return refuse("loginWnd_errorMsg_InputUserName");
    // Measured after trimming, unlike the room number, so outer spaces don't use up the 32
    // characters.
    if (name.size() >= 33) return refuse("loginWnd_errorMsg_UserNameLimit");
    if (param) addToHistory(&param->lsUserName, name.toStdString());
    if (form.password.isEmpty()) return refuse("loginWnd_errorMsg_InputUserPsd");
    if (form.password.size() < 4 || form.password.size() > 32) return refuse("loginWnd_errorMsg_UserPsdLimit");
  }
  if (!hasServers) return FormCheck{false, QString()};
  return FormCheck{true, QString()};
}

void addToHistory(std::vector<std::string>* history, const std::string& entry, size_t limit) {
  if (!history || limit == 0) return;
  // A repeated entry keeps its old place rather than becoming the newest, and a full history drops
  // nothing for it.
  if (std::find(history->begin(), history->end(), entry) != history->end()) return;
  while (history->size() >= limit) history->erase(history->begin());
  history->push_back(entry);
}

QStringList comboItemsNewestFirst(const std::vector<std::string>& history) {
  QStringList items;
  const size_t shown = std::min(history.size(), kHistoryShown);
  // With 7 entries stored, i runs from 0 to 4 and reads positions 6 down to 2.
  for (size_t i = 0; i < shown; ++i) items << QString::fromStdString(history[history.size() - 1 - i]);
  return items;
}

int64_t comboIndexOf(const std::vector<std::string>& history, const QString& text) {
  const std::string wanted = text.toStdString();
  const auto it = std::find(history.begin(), history.end(), wanted);
  if (it == history.end()) return -1;
  // Matches the order of comboItemsNewestFirst: of three entries the oldest, at position 0, gives
  // 3 - 1 - 0 = 2. The whole history is searched, so the index can lie past the five listed items.
  return static_cast<int64_t>(history.size()) - 1 - static_cast<int64_t>(it - history.begin());
}

QString cutAddressText(const QString& text) {
  return text.size() > kAddressMaxLength ? text.left(kAddressMaxLength) : text;
}

QString cutPortText(const QString& text) { return text.size() > kPortMaxLength ? text.left(kPortMaxLength) : text; }

QString stripEmoji(const QString& text) {
  // One pass over the user-perceived characters: each is kept unless it is
  // an emoji by itself, so a long paste costs one walk, not one per emoji.
  if (zvcontrols::StringDetection::zv_stringContainsEmoji(text).length == 0) return text;
  QString kept;
  kept.reserve(text.size());
  // Grapheme boundaries keep a character made of several code units in one piece, so it is kept or
  // dropped whole.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    const QString cluster = text.mid(start, end - start);
    if (zvcontrols::StringDetection::zv_stringContainsEmoji(cluster).length == 0) kept += cluster;
    start = end;
  }
  return kept;
}

QString checkServerSettings(const QString& address, const QString& port) {
  if (address.isEmpty()) return QStringLiteral("loginWnd_errorMsg_InputSrvAddres");
  const bool addressOk = std::all_of(address.begin(), address.end(), [](QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'\n';
  });
  if (!addressOk) return QStringLiteral("loginWnd_errorMsg_SrvAddresNotFormat");
  if (port.isEmpty()) return QStringLiteral("loginWnd_errorMsg_InputSrvPort");
  if (!onlyDigitsAndLineFeeds(port) || !parsePort(port)) return QStringLiteral("loginWnd_errorMsg_SrvPortNotFormat");
  return QString();
}

std::optional<uint16_t> parsePort(const QString& text) {
  QString digits = text;
  // Done before the length test, so line feeds don't count towards the five digits.
  digits.remove(u'\n');
  // Five digits are at most 99999, which an int holds; a value such as 70000 gets past this line
  // and is refused by the range test below.
  if (digits.isEmpty() || digits.size() > 5 || !onlyDigitsAndLineFeeds(digits)) return std::nullopt;
  const int value = digits.toInt();
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool checkHttpsTime(const QDateTime& now) {
  const QDateTime earliest(QDate(2017, 8, 1), QTime(0, 0), Qt::LocalTime);
  // An invalid time is refused as well.
  return now.isValid() && now >= earliest;
}

QString checkUrlLoginParam(const UrlLoginParam& param) {
  // An empty room number is accepted, as a link may carry none. Unlike the form's, this one is not
  // trimmed, so a space or line feed in it refuses the link.
  if (!param.roomID.empty()) {
    const QString room = QString::fromStdString(param.roomID);
    if (room.size() > 10 || !std::all_of(room.begin(), room.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      return QStringLiteral("loginWnd_errorMsg_RoomIDLimit");
  }
  // The port is signed, so a negative one gets here and fails the lower bound.
  if (param.svrPort != 0 && (param.svrPort < 1 || param.svrPort > 65535))
    return QStringLiteral("loginWnd_errorMsg_SrvPortNotFormat");
  return QString();
}

}  // namespace zvlogin
