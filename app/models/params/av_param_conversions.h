// Conversions between the core's audio and video parameter records and the
// user interface's objects: one camera's VideoParam, the AudioParam, the
// CameraParam of a controllable camera, and another participant's
// RemoteVideoParam and RemoteAudioParam as the meeting room reports them.
//
// Each takes its source and its target by pointer and answers false, with
// nothing written, when either is missing. Texts follow the rules of
// text_conversions.h: an empty or undecodable record text leaves the
// object's text as it was; an object's text replaces the record's.
//
// Threads: any thread; no state.
#pragma once

#include "app/models/params/av_param_objs.h"
#include "app/models/params/remote_param_objs.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/room/room_records.h"

namespace zvmodels {

// The eleven numbers, six flags and videoModal; the record's other fields
// are left as they are.
bool videoParamToObj(const VideoParam* record, VideoParamObj* obj);
bool videoParamFromObj(const VideoParamObj* obj, VideoParam* record);

bool audioParamToObj(const AudioParam* record, AudioParamObj* obj);
bool audioParamFromObj(const AudioParamObj* obj, AudioParam* record);

// Only this direction exists: the client applies camera settings, it never
// reads them back into an object.
bool cameraParamFromObj(const CameraParamObj* obj, CameraParam* record);

// The limits and flag, then lsVideoParam replaced by one item per camera in
// order: its VideoParamObj, its device name and every input name (an input
// that is empty or does not decode stays as an empty entry, so input
// positions are kept).
bool remoteVideoParamToObj(const RemoteVideoParam* record, RemoteVideoParamObj* obj);

// The audio parameters, then both device lists (empty or undecodable names
// are dropped).
bool remoteAudioParamToObj(const RemoteAudioParam* record, RemoteAudioParamObj* obj);

}  // namespace zvmodels
