// Where a reconnection landed. A service that comes back may answer the
// reconnection with another room than the one asked for, or let the person
// in under another name or number; the program then goes on in what it was
// given, but never silently: the person is told what changed, in their
// language, each name of someone else's between directional isolates.
//
//   RoomLanding lost = ...;      // kept when the meeting was entered
//   RoomLanding entered = ...;   // read once the reconnection succeeded
//   LandingChange change = CompareLanding(lost, entered);
//   if (change.told()) ShowAlert(..., LandingMessage(change, lost, entered, text));
//
// Plain functions; any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace zvlogin {

// The room and the local participant of an entered meeting, as the
// service answered them.
struct RoomLanding {
  uint64_t roomId = 0;
  QString roomName;
  uint64_t userId = 0;
  QString nick;
};

struct LandingChange {
  bool otherRoom = false;  // another room id
  bool otherName = false;  // the local participant shows under another name
  bool otherUser = false;  // another participant number (a guest's changes on every login)
  // Whether the person is told: a room or a name they can see. A number
  // alone changes nothing they see.
  bool told() const { return otherRoom || otherName; }
};

LandingChange CompareLanding(const RoomLanding& lost, const RoomLanding& entered);

// The message's text: one sentence per change the person is told of, each
// from the string table (`text` gives a key's text), the room names and
// nicks isolated. Empty when nothing is told.
QString LandingMessage(const LandingChange& change, const RoomLanding& lost, const RoomLanding& entered,
                       const std::function<QString(const QString& key)>& text);

}  // namespace zvlogin
