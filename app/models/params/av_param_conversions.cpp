/*
 * Copies audio, video and camera settings field by field between the core's records and the user
 * interface's objects. Each public function checks both pointers first, then copies the numbers
 * through a shared template or by hand and leaves texts to the text helpers, which have their own
 * rules for empty or undecodable input. The remote participant's conversions reuse the local ones
 * for the parts they share.
 */
#include "app/models/params/av_param_conversions.h"

#include "app/models/models_log.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

namespace {

// The fields both sides carry, in the record's order; one list for both
// directions so they cannot drift apart.
template <typename From, typename To>
void copyVideoFields(const From& from, To& to) {
  // Both types must spell these members alike: one body serves either direction and the remote
  // cameras too, so a member renamed on one side stops compiling instead of being skipped.
  to.nEncoderID = from.nEncoderID;
  to.nEncoderMode = from.nEncoderMode;
  to.nFrameRate = from.nFrameRate;
  to.nVBRQuality = from.nVBRQuality;
  to.nBitrate = from.nBitrate;
  to.nKeyFrameInterval = from.nKeyFrameInterval;
  to.nCapDevIndex = from.nCapDevIndex;
  to.nWidth = from.nWidth;
  to.nHeigth = from.nHeigth;
  to.nVideoInput = from.nVideoInput;
  to.nVideoStandand = from.nVideoStandand;
  to.bAutoAdjust = from.bAutoAdjust;
  to.bDenoise = from.bDenoise;
  to.bShowSysTime = from.bShowSysTime;
  to.bShowUserName = from.bShowUserName;
  to.bVSlip = from.bVSlip;
  to.bDefCamera = from.bDefCamera;
  to.videoModal = from.videoModal;
}

// Numbers and flags only. The two device names are left to the callers because each direction
// treats texts by a different rule.
template <typename From, typename To>
void copyAudioNumbers(const From& from, To& to) {
  to.nCapDevIndex = from.nCapDevIndex;
  to.nPlayDevIndex = from.nPlayDevIndex;
  to.nCapInput = from.nCapInput;
  to.nCapVolume = from.nCapVolume;
  to.nPlayVolume = from.nPlayVolume;
  to.bCapVolumeAutoAdjust = from.bCapVolumeAutoAdjust;
  to.nEncoderID = from.nEncoderID;
  to.nAEC = from.nAEC;
  to.nANS = from.nANS;
  to.nFEC = from.nFEC;
  to.nAGC = from.nAGC;
  to.nVAD = from.nVAD;
  to.bAutoAdjust = from.bAutoAdjust;
  to.bAudioEngine = from.bAudioEngine;
}

// Answers false so that a caller can log and leave in one return statement, before it has touched
// its target.
bool refused(const char* operation) {
  ModelsLog("%s: no record or no object; nothing converted", operation);
  return false;
}

}  // namespace

bool videoParamToObj(const VideoParam* record, VideoParamObj* obj) {
  if (record == nullptr || obj == nullptr) return refused("videoParamToObj");
  copyVideoFields(*record, *obj);
  return true;
}

bool videoParamFromObj(const VideoParamObj* obj, VideoParam* record) {
  if (obj == nullptr || record == nullptr) return refused("videoParamFromObj");
  copyVideoFields(*obj, *record);
  return true;
}

bool audioParamToObj(const AudioParam* record, AudioParamObj* obj) {
  if (record == nullptr || obj == nullptr) return refused("audioParamToObj");
  copyAudioNumbers(*record, *obj);
  // An empty device name in the record does not clear the object's name, so an object that is
  // reused can keep the name from an earlier conversion.
  utf8ToMutableString(record->strLastCapDevName, &obj->strLastCapDevName);
  utf8ToMutableString(record->strLastPlayDevName, &obj->strLastPlayDevName);
  return true;
}

bool audioParamFromObj(const AudioParamObj* obj, AudioParam* record) {
  if (obj == nullptr || record == nullptr) return refused("audioParamFromObj");
  copyAudioNumbers(*obj, *record);
  stringToUtf8(&obj->strLastCapDevName, &record->strLastCapDevName);
  stringToUtf8(&obj->strLastPlayDevName, &record->strLastPlayDevName);
  return true;
}

bool cameraParamFromObj(const CameraParamObj* obj, CameraParam* record) {
  if (obj == nullptr || record == nullptr) return refused("cameraParamFromObj");
  record->nDevIndex = obj->nDevIndex;
  record->nCameraType = obj->nCameraType;
  record->nControlPort = obj->nControlPort;
  record->nBaudRate = obj->nBaudRate;
  record->nAddrCode = obj->nAddrCode;
  return true;
}

bool remoteVideoParamToObj(const RemoteVideoParam* record, RemoteVideoParamObj* obj) {
  if (record == nullptr || obj == nullptr) return refused("remoteVideoParamToObj");
  obj->nMaxVideoWidth = record->nMaxWidth;
  obj->nMaxVideoHeight = record->nMaxHeight;
  obj->nMaxQuality = record->nMaxQuality;
  obj->nMaxBitrate = record->nMaxBitrate;
  obj->nMaxFrameRate = record->nMaxFrameRate;
  obj->nIndexCur = record->nIndexCur;
  obj->bEnableQos = record->bEnableQos;
  // The list is built aside and moved in at the end, so cameras from an earlier report do not
  // remain in a reused object.
  std::vector<RemoteVideoParamItemObj> items;
  items.reserve(record->lsVideoParam.size());
  for (const RemoteVideoParamItem& camera : record->lsVideoParam) {
    RemoteVideoParamItemObj item;
    item.lsInput.reserve(camera.lsVideoInput.size());
    for (const std::wstring& input : camera.lsVideoInput) {
      // A fresh string for each input: when the conversion leaves it alone, an empty entry is
      // still pushed. Inputs "A", "", "C" give three entries, with "C" still at index 2.
      std::string text;
      wideToMutableString(input, &text);
      item.lsInput.push_back(std::move(text));
    }
    copyVideoFields(camera.param, item.param);
    wideToMutableString(camera.strCapDevice, &item.szCapDevice);
    items.push_back(std::move(item));
  }
  obj->lsVideoParam = std::move(items);
  return true;
}

bool remoteAudioParamToObj(const RemoteAudioParam* record, RemoteAudioParamObj* obj) {
  if (record == nullptr || obj == nullptr) return refused("remoteAudioParamToObj");
  // The result can be ignored: both addresses are members of objects already checked, so the only
  // refusal, a null pointer, cannot happen.
  audioParamToObj(&record->param, &obj->param);
  wideListToArray(&record->lsPlayDevice, &obj->lsPlayDevice);
  wideListToArray(&record->lsCapDevice, &obj->lsCapDevice);
  return true;
}

}  // namespace zvmodels
