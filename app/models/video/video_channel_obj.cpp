/*
 * Copies a camera channel between the core's record and the interface's object, one function for
 * each direction. Both check the two pointers before the first assignment, so a refusal changes
 * nothing. Numbers are assigned directly, while the name goes through the shared text helpers and
 * is the one field whose value can differ after copying.
 */
#include "app/models/video/video_channel_obj.h"

#include "app/models/models_log.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

bool videoChannelToObj(const VideoChannel* record, VideoChannelObj* obj) {
  if (record == nullptr || obj == nullptr) {
    ModelsLog("videoChannelToObj: no %s", record == nullptr ? "record" : "object");
    return false;
  }
  obj->nCapDevIndex = record->nCapDevIndex;
  obj->nOperation = record->nOperation;
  obj->bID = record->bID;
  obj->bState = record->bState;
  obj->bHasVideo = record->bHasVideo;
  obj->bRecvVideo = record->bRecvVideo;
  // The text rule keeps an object's text when the record's is empty or not
  // UTF-8; a channel's name must follow its record instead, so start empty.
  obj->strName.clear();
  utf8ToMutableString(record->strName, &obj->strName);
  // An empty copy of a non-empty name means the text was refused; a name that is empty in the
  // record is normal and is not logged. The result stays true either way, so callers cannot detect
  // a lost name from it.
  if (obj->strName.empty() && !record->strName.empty())
    ModelsLog("videoChannelToObj: channel %u: name of %zu bytes is not UTF-8, left empty",
              static_cast<unsigned>(record->bID), record->strName.size());
  return true;
}

bool videoChannelFromObj(const VideoChannelObj* obj, VideoChannel* record) {
  if (obj == nullptr || record == nullptr) {
    ModelsLog("videoChannelFromObj: no %s", obj == nullptr ? "object" : "record");
    return false;
  }
  record->nCapDevIndex = obj->nCapDevIndex;
  record->nOperation = obj->nOperation;
  record->bID = obj->bID;
  record->bState = obj->bState;
  record->bHasVideo = obj->bHasVideo;
  record->bRecvVideo = obj->bRecvVideo;
  stringToUtf8(&obj->strName, &record->strName);
  return true;
}

}  // namespace zvmodels
