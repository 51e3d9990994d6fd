#include "app/ui/login/reconnect_landing.h"

#include <QStringList>

#include "app/ui/controls/peer_text.h"

namespace zvlogin {

LandingChange CompareLanding(const RoomLanding& lost, const RoomLanding& entered) {
  LandingChange change;
  change.otherRoom = lost.roomId != entered.roomId;
  // Compared as shown: directional controls a name may carry change
  // nothing a person reads.
  change.otherName = zvcontrols::PeerText(lost.nick) != zvcontrols::PeerText(entered.nick);
  change.otherUser = lost.userId != entered.userId;
  return change;
}

QString LandingMessage(const LandingChange& change, const RoomLanding& lost, const RoomLanding& entered,
                       const std::function<QString(const QString& key)>& text) {
  QStringList sentences;
  // The two-argument arg() fills both places in one pass: a "%2" in the
  // first name stays as typed.
  if (change.otherRoom) {
    sentences << text(QStringLiteral("startupMeetingRoomWnd_Landed_OtherRoom"))
                     .arg(zvcontrols::IsolatedPeerText(entered.roomName), zvcontrols::IsolatedPeerText(lost.roomName));
  }
  if (change.otherName) {
    sentences << text(QStringLiteral("startupMeetingRoomWnd_Landed_OtherName"))
                     .arg(zvcontrols::IsolatedPeerText(entered.nick), zvcontrols::IsolatedPeerText(lost.nick));
  }
  return sentences.join(QLatin1Char('\n'));
}

}  // namespace zvlogin
