// Conversions between the core's configuration records and the user
// interface's objects: caption, room configuration, client configuration,
// login and network settings, and the condition records of a feature
// switch.
//
// Each takes its source and its target by pointer and answers false, with
// nothing written, when either is missing. Texts and lists follow
// text_conversions.h: a record text replaces the object's unless it is
// empty or undecodable; an object's text replaces the record's; record lists
// replace the object's arrays, object arrays are appended to the record's
// lists (callers pass fresh records). Unsigned 64-bit members travel as the
// records' 32-bit fields (record_width.h).
//
// Threads: any thread; no state.
#pragma once

#include "app/models/params/config_objs.h"
#include "app/models/params/owned_condition.h"
#include "clientcommon/meetingcore/config/conf_records.h"

namespace zvmodels {

bool captionParamToObj(const CaptionParam* record, CaptionParamObj* obj);
bool captionParamFromObj(const CaptionParamObj* obj, CaptionParam* record);

// The permission flags except web sharing, the window mode and the nine
// counts and limits.
bool roomConfigToObj(const RoomConfig* record, RoomConfigObj* obj);
bool roomConfigFromObj(const RoomConfigObj* obj, RoomConfig* record);

// Custom parameters are added to the object's dictionary (not emptied
// first); the record's entrance application id and camera vertical mode
// have no member.
bool clientConfigToObj(const ClientConfig* record, ClientConfigObj* obj);
// As the reverse, except that edition stays the record's, and a custom
// parameter whose key the record already holds keeps the record's value.
bool clientConfigFromObj(const ClientConfigObj* obj, ClientConfig* record);

// The flags, login type and room, the three lists and seven texts; the
// meeting model, last room name and the two exit flags stay the record's.
bool loginParamToObj(const LoginParam* record, LoginParamObj* obj);
bool loginParamFromObj(const LoginParamObj* obj, LoginParam* record);

// The settings and the proxy (type, port, address, user name, password).
// strProxyAddr does not cross. An unterminated proxy array in the record is
// refused (that text of the object is left as it was) and logged.
bool networkParamToObj(const NetworkParam* record, NetworkParamObj* obj);
// The proxy texts go into the record's fixed arrays (32, 64 and 64 bytes),
// always terminated; a text that does not fit is cut at a character
// boundary, one that is not UTF-8 leaves its array as it was. Either is
// logged and sets `*proxy_cut` (when given); the rest is still written.
bool networkParamFromObj(const NetworkParamObj* obj, NetworkParam* record, bool* proxy_cut = nullptr);

// Fills `condition`'s buffers with the property and value texts, each
// terminated within OwnedCondition::kTextBytes. False (and logged) for no
// object or no holder, and for a text that did not fit or is not UTF-8: a
// cut condition would test a different value, so the caller must not hand
// it on.
bool conditionFromObj(const FeatureConfigCondition* obj, OwnedCondition* condition);

}  // namespace zvmodels
