/*
 * Carries caption, room, client, login, network and feature-condition settings between the core's
 * records and the user interface's objects. Flags and numbers of equal meaning go through
 * templates shared by both directions; 32-bit record fields are widened on the way out and
 * narrowed by low32 on the way back. The directions are not mirror images: lists and custom
 * parameters are merged differently, and some members cross one way only. Most functions fail only
 * on a missing pointer, while conditionFromObj also fails when a text does not go in whole.
 */
#include "app/models/params/config_conversions.h"

#include "app/models/models_log.h"
#include "app/models/params/record_width.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

namespace {

// Refusals are logged under the operation's name and answered before any field is written, so a
// false from a caller of this helper means its target is unchanged.
bool configRefused(const char* operation) {
  ModelsLog("%s: no record or no object; nothing converted", operation);
  return false;
}

// The fields of RoomConfig that cross, the same in both directions except
// for the width of the counts.
template <typename From, typename To>
void copyRoomFlags(const From& from, To& to) {
  // Only flags and the window mode belong here. The counts differ in width between the two types,
  // and a plain assignment from object to record would cut them without going through low32.
  to.bEnableWB = from.bEnableWB;
  to.bEnableApp = from.bEnableApp;
  to.bEnableMedia = from.bEnableMedia;
  to.bEnableChat = from.bEnableChat;
  to.bEnableFile = from.bEnableFile;
  to.bEnableVote = from.bEnableVote;
  to.bEnableAudio = from.bEnableAudio;
  to.bEnableVideo = from.bEnableVideo;
  to.bEnableMultiVideo = from.bEnableMultiVideo;
  to.bEnableDualDisp = from.bEnableDualDisp;
  to.bEnableAVMix = from.bEnableAVMix;
  to.bWndMode = from.bWndMode;
}

// Members of the same name on both sides, including the nested ClientCapa pair. Edition is left
// out on purpose of this shared list: adding it here would also overwrite the record's edition in
// clientConfigFromObj.
template <typename From, typename To>
void copyClientNumbers(const From& from, To& to) {
  to.wFrontSrvAppID = from.wFrontSrvAppID;
  to.wRoomAppID = from.wRoomAppID;
  to.Series = from.Series;
  to.ClientType = from.ClientType;
  to.TerminalType = from.TerminalType;
  to.ClientCapa.nDownloadBitrate = from.ClientCapa.nDownloadBitrate;
  to.ClientCapa.nClientMode = from.ClientCapa.nClientMode;
  to.bUseVirtualChannel = from.bUseVirtualChannel;
  to.bSupportScreenDevice = from.bSupportScreenDevice;
  to.bShowUserListTree = from.bShowUserListTree;
  to.bOverlayNameOnLocal = from.bOverlayNameOnLocal;
  to.bOverlayNameOnRemote = from.bOverlayNameOnRemote;
  to.nInitWndMode = from.nInitWndMode;
  to.nInitWndVideoRelayID = from.nInitWndVideoRelayID;
  to.nInitWndDataActive = from.nInitWndDataActive;
  to.nMaxVideoSplitCount = from.nMaxVideoSplitCount;
  to.bDataFullMode = from.bDataFullMode;
}

// The room id is not in this list because it needs widening one way and narrowing the other; the
// callers handle it next to this call.
template <typename From, typename To>
void copyLoginFlags(const From& from, To& to) {
  to.bSetServerAddr = from.bSetServerAddr;
  to.bLoginWithUnRegister = from.bLoginWithUnRegister;
  to.bSaveUserPassword = from.bSaveUserPassword;
  to.bAutoLogin = from.bAutoLogin;
  to.bRunFromCmdLine = from.bRunFromCmdLine;
  to.nUserLoginType = from.nUserLoginType;
}

// The port and MTU are handled by the callers for the same reason: their widths differ between
// record and object.
template <typename From, typename To>
void copyNetworkFlags(const From& from, To& to) {
  to.bSetServerPort = from.bSetServerPort;
  to.bUserProxy = from.bUserProxy;
  to.bEnableQos = from.bEnableQos;
  to.bPreferLoginIP = from.bPreferLoginIP;
  to.bReuseUdpPort = from.bReuseUdpPort;
}

// One proxy text into its fixed array; true when it went in whole.
template <size_t N>
bool proxyTextIn(const std::string& text, char (&field)[N], const char* name) {
  // N is deduced from the array, so each field is checked against its own size. A cut text is
  // still stored but answers false, like a refused one, and the caller learns only that something
  // did not go in whole. The log lines give the field's name and sizes, not the text, since one of
  // the fields is a password.
  switch (stringToFixedUtf8(&text, field)) {
    case FixedCopy::kCopied:
      return true;
    case FixedCopy::kTruncated:
      ModelsLog("networkParamFromObj: %s of %zu bytes cut to fit its %zu-byte field", name, text.size(), N);
      return false;
    case FixedCopy::kRefused:
      break;
  }
  ModelsLog("networkParamFromObj: %s is not UTF-8; the stored one is kept", name);
  return false;
}

// The buffer arrives as a bare pointer, so its size cannot be deduced as in proxyTextIn; it must
// have room for OwnedCondition::kTextBytes. Here a cut text makes the whole condition unusable
// rather than merely shortened.
bool conditionTextIn(const std::string& text, char* buffer, const char* name) {
  switch (stringToUtf8Buffer(&text, buffer, OwnedCondition::kTextBytes)) {
    case FixedCopy::kCopied:
      return true;
    case FixedCopy::kTruncated:
      ModelsLog("conditionFromObj: %s of %zu bytes does not fit %zu bytes; condition refused", name,
                text.size(), OwnedCondition::kTextBytes);
      return false;
    case FixedCopy::kRefused:
      break;
  }
  ModelsLog("conditionFromObj: %s is not UTF-8; condition refused", name);
  return false;
}

}  // namespace

bool captionParamToObj(const CaptionParam* record, CaptionParamObj* obj) {
  if (record == nullptr || obj == nullptr) return configRefused("captionParamToObj");
  utf8ToMutableString(record->strContent, &obj->strContent);
  obj->dwColor = widen32(record->dwColor);
  obj->nSize = record->nSize;
  obj->nShowType = record->nShowType;
  return true;
}

bool captionParamFromObj(const CaptionParamObj* obj, CaptionParam* record) {
  if (obj == nullptr || record == nullptr) return configRefused("captionParamFromObj");
  stringToUtf8(&obj->strContent, &record->strContent);
  // The record keeps the colour signed, so the 32-bit pattern is cast: 0xFFFFFFFF is stored as -1
  // with the same bits.
  record->dwColor = static_cast<int32_t>(low32(obj->dwColor, "CaptionParam.dwColor"));
  record->nSize = obj->nSize;
  record->nShowType = obj->nShowType;
  return true;
}

bool roomConfigToObj(const RoomConfig* record, RoomConfigObj* obj) {
  if (record == nullptr || obj == nullptr) return configRefused("roomConfigToObj");
  copyRoomFlags(*record, *obj);
  obj->dwAudioBrdCount = widen32(record->dwAudioBrdCount);
  obj->dwVideoBrdCount = widen32(record->dwVideoBrdCount);
  obj->dwVideoRcvCountChair = widen32(record->dwVideoRcvCountChair);
  obj->dwVideoRcvCountAttender = widen32(record->dwVideoRcvCountAttender);
  obj->dwVideoWidth = widen32(record->dwVideoWidth);
  obj->dwVideoHeight = widen32(record->dwVideoHeight);
  obj->dwVideoBitrate = widen32(record->dwVideoBitrate);
  obj->dwVideoFrameRate = widen32(record->dwVideoFrameRate);
  obj->dwMediaBitrate = widen32(record->dwMediaBitrate);
  return true;
}

bool roomConfigFromObj(const RoomConfigObj* obj, RoomConfig* record) {
  if (obj == nullptr || record == nullptr) return configRefused("roomConfigFromObj");
  // Writes only the listed members, so whatever else the record holds, such as its web sharing
  // flag, stays as it was.
  copyRoomFlags(*obj, *record);
  record->dwAudioBrdCount = low32(obj->dwAudioBrdCount, "RoomConfig.dwAudioBrdCount");
  record->dwVideoBrdCount = low32(obj->dwVideoBrdCount, "RoomConfig.dwVideoBrdCount");
  record->dwVideoRcvCountChair = low32(obj->dwVideoRcvCountChair, "RoomConfig.dwVideoRcvCountChair");
  record->dwVideoRcvCountAttender = low32(obj->dwVideoRcvCountAttender, "RoomConfig.dwVideoRcvCountAttender");
  record->dwVideoWidth = low32(obj->dwVideoWidth, "RoomConfig.dwVideoWidth");
  record->dwVideoHeight = low32(obj->dwVideoHeight, "RoomConfig.dwVideoHeight");
  record->dwVideoBitrate = low32(obj->dwVideoBitrate, "RoomConfig.dwVideoBitrate");
  record->dwVideoFrameRate = low32(obj->dwVideoFrameRate, "RoomConfig.dwVideoFrameRate");
  record->dwMediaBitrate = low32(obj->dwMediaBitrate, "RoomConfig.dwMediaBitrate");
  return true;
}

bool clientConfigToObj(const ClientConfig* record, ClientConfigObj* obj) {
  if (record == nullptr || obj == nullptr) return configRefused("clientConfigToObj");
  utf8ToMutableString(record->strClientVersion, &obj->strClientVersion);
  utf8ToMutableString(record->strGroupName, &obj->strGroupName);
  utf8ToMutableString(record->strProductName, &obj->strProductName);
  utf8ToMutableString(record->strProductID, &obj->strProductID);
  copyClientNumbers(*record, *obj);
  // Crosses in this direction only, which is why it is not part of copyClientNumbers.
  obj->edition = record->edition;
  utf8ToMutableString(record->strAdConfigLink, &obj->strAdConfigLink);
  utf8ListToArray(&record->lsDefServer, &obj->lsDefServer);
  // Cannot refuse, since both arguments are addresses of members of checked objects; the result is
  // therefore not tested.
  roomConfigToObj(&record->config, &obj->config);
  // Key and text start empty for each entry, so a value that is empty or does not decode is stored
  // as empty text. Assignment through the subscript lets the record win: an object holding "a" =
  // "1" ends with "2" when the record has "a" = "2". Keys found only in the object stay.
  for (const auto& [name, value] : record->mapAppCustomParam) {
    std::string key;
    std::string text;
    utf8ToMutableString(name, &key);
    utf8ToMutableString(value, &text);
    obj->mapAppCustomParam[std::move(key)] = std::move(text);
  }
  return true;
}

bool clientConfigFromObj(const ClientConfigObj* obj, ClientConfig* record) {
  if (obj == nullptr || record == nullptr) return configRefused("clientConfigFromObj");
  stringToUtf8(&obj->strClientVersion, &record->strClientVersion);
  stringToUtf8(&obj->strGroupName, &record->strGroupName);
  stringToUtf8(&obj->strProductName, &record->strProductName);
  stringToUtf8(&obj->strProductID, &record->strProductID);
  copyClientNumbers(*obj, *record);
  stringToUtf8(&obj->strAdConfigLink, &record->strAdConfigLink);
  // Appends rather than replaces: converting an object with two servers twice into the same record
  // leaves four entries, so start from a fresh record.
  arrayToUtf8List(&obj->lsDefServer, &record->lsDefServer);
  roomConfigFromObj(&obj->config, &record->config);
  // emplace does nothing for a key that is already present. With "a" = "1" in the record and "a" =
  // "2" in the object the record keeps "1", the opposite of what clientConfigToObj does.
  for (const auto& [name, value] : obj->mapAppCustomParam) record->mapAppCustomParam.emplace(name, value);
  return true;
}

bool loginParamToObj(const LoginParam* record, LoginParamObj* obj) {
  if (record == nullptr || obj == nullptr) return configRefused("loginParamToObj");
  copyLoginFlags(*record, *obj);
  obj->dwLoginRoomID = widen32(record->dwLoginRoomID);
  // The three lists replace the object's arrays, while the single texts below leave the object's
  // text alone when the record's is empty. A reused object can therefore show new lists beside an
  // old last user name or password.
  utf8ListToArray(&record->lsServerAddr, &obj->lsServerAddr);
  utf8ListToArray(&record->lsUserName, &obj->lsUserName);
  utf8ListToArray(&record->lsNickName, &obj->lsNickName);
  utf8ToMutableString(record->strLastServerAddr, &obj->strLastServerAddr);
  utf8ToMutableString(record->strLastUserName, &obj->strLastUserName);
  utf8ToMutableString(record->strUserPassword, &obj->strUserPassword);
  utf8ToMutableString(record->strRoomPassword, &obj->strRoomPassword);
  utf8ToMutableString(record->strLastNickName, &obj->strLastNickName);
  utf8ToMutableString(record->strLoginAddrLink, &obj->strLoginAddrLink);
  utf8ToMutableString(record->strRunSeq, &obj->strRunSeq);
  return true;
}

bool loginParamFromObj(const LoginParamObj* obj, LoginParam* record) {
  if (obj == nullptr || record == nullptr) return configRefused("loginParamFromObj");
  copyLoginFlags(*obj, *record);
  // The record's room id is signed: an id above 2147483647 is stored as a negative number with the
  // same 32 bits.
  record->dwLoginRoomID = static_cast<int32_t>(low32(obj->dwLoginRoomID, "LoginParam.dwLoginRoomID"));
  // These calls add to whatever the record's lists already hold, unlike the texts below, which
  // replace theirs.
  arrayToUtf8List(&obj->lsServerAddr, &record->lsServerAddr);
  arrayToUtf8List(&obj->lsUserName, &record->lsUserName);
  arrayToUtf8List(&obj->lsNickName, &record->lsNickName);
  stringToUtf8(&obj->strLastServerAddr, &record->strLastServerAddr);
  stringToUtf8(&obj->strLastUserName, &record->strLastUserName);
  stringToUtf8(&obj->strUserPassword, &record->strUserPassword);
  stringToUtf8(&obj->strRoomPassword, &record->strRoomPassword);
  stringToUtf8(&obj->strLastNickName, &record->strLastNickName);
  stringToUtf8(&obj->strLoginAddrLink, &record->strLoginAddrLink);
  stringToUtf8(&obj->strRunSeq, &record->strRunSeq);
  return true;
}

bool networkParamToObj(const NetworkParam* record, NetworkParamObj* obj) {
  if (record == nullptr || obj == nullptr) return configRefused("networkParamToObj");
  copyNetworkFlags(*record, *obj);
  obj->dwServerPort = widen32(record->dwServerPort);
  obj->dwMTU = widen32(record->dwMTU);
  WNetProxyObj& proxy = obj->Proxy;
  proxy.nProxyType = record->Proxy.nProxyType;
  proxy.wProxyPort = record->Proxy.wProxyPort;
  // The three proxy texts are converted independently. If one array is refused, the others are
  // still read and the function still answers true, so the object can end up with a mix of old and
  // new proxy texts.
  fixedUtf8ToMutableString(record->Proxy.szProxyHost, &proxy.strProxyIP);
  fixedUtf8ToMutableString(record->Proxy.szProxyUser, &proxy.strUserName);
  fixedUtf8ToMutableString(record->Proxy.szProxyPassword, &proxy.strPassword);
  return true;
}

bool networkParamFromObj(const NetworkParamObj* obj, NetworkParam* record, bool* proxy_cut) {
  if (obj == nullptr || record == nullptr) return configRefused("networkParamFromObj");
  copyNetworkFlags(*obj, *record);
  record->dwServerPort = static_cast<int32_t>(low32(obj->dwServerPort, "NetworkParam.dwServerPort"));
  record->dwMTU = static_cast<int32_t>(low32(obj->dwMTU, "NetworkParam.dwMTU"));
  const WNetProxyObj& proxy = obj->Proxy;
  record->Proxy.nProxyType = proxy.nProxyType;
  record->Proxy.wProxyPort = proxy.wProxyPort;
  // The conversion stands to the left of && in the next two statements so that it runs even after
  // an earlier text failed. With "whole && proxyTextIn(...)" a cut address would leave the old
  // user name and password in the record.
  bool whole = proxyTextIn(proxy.strProxyIP, record->Proxy.szProxyHost, "proxy address");
  whole = proxyTextIn(proxy.strUserName, record->Proxy.szProxyUser, "proxy user name") && whole;
  whole = proxyTextIn(proxy.strPassword, record->Proxy.szProxyPassword, "proxy password") && whole;
  // Set for a refused text as well as for a cut one. The return value stays true in both cases, so
  // a caller that cares about the proxy must pass this pointer; after a refusal for a missing
  // object or record it has not been written.
  if (proxy_cut != nullptr) *proxy_cut = !whole;
  return true;
}

bool conditionFromObj(const FeatureConfigCondition* obj, OwnedCondition* condition) {
  if (obj == nullptr || condition == nullptr) {
    ModelsLog("conditionFromObj: no condition or no holder; nothing converted");
    return false;
  }
  // Both results are taken before they are combined, so both texts are attempted and each failure
  // is logged. After a false one buffer may already hold its new text while the other does not, so
  // the holder must not be used as a pair.
  const bool property = conditionTextIn(obj->property, condition->propertyBuffer(), "property");
  const bool value = conditionTextIn(obj->value, condition->valueBuffer(), "value");
  return property && value;
}

}  // namespace zvmodels
