// ConfConfigAdaptor: the client configuration as the windows see it. The
// core holds the product configuration ("config.xml", read-only) and the
// user's settings ("configData.xml" in the data folder), one group of
// settings per element; for each group this adaptor offers a read into a
// data object, a write from one and, for some, a fill with the core's
// defaults. It also checks and stores the OEM texts at launch, sets the
// device identifier and looks up the product's custom parameters.
//
//   zvmodels::SysParamObj sys;
//   config->ReadSysParam(&sys);
//   sys.bAutoRun = 1;
//   if (!config->WriteSysParam(&sys)) ...   // not stored (logged)
//
// A write changes what the object mirrors and keeps the stored fields it
// does not mirror (the login's meeting model and last room name, the
// voice-prompt permission, the OEM sub-switch text, the client
// configuration's device id, ...): it reads the stored record, lays the
// object over it and writes it back. A write answers false, with a log
// line, when given no object (nothing is stored: an empty group would
// replace the user's settings), for a media id above the six channels, and
// when the group could not be saved to "configData.xml" (the core keeps the
// new values in memory and saves them with the next write). Reads leave the
// object alone and answer false when the core has nothing to give.
//
// Ownership: the core's configuration is borrowed; it belongs to the
// meeting data and lives as long as it. Threads: main thread only, like the
// core's configuration; no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "app/models/params/av_param_objs.h"
#include "app/models/params/config_objs.h"
#include "app/models/params/media_param_objs.h"

class CConfConfig;
struct HotKeyDef;
struct MsgNotifyParam;
struct VideoOSDParam;
struct tagOEMInfo;

namespace zvadaptors {

class ConfConfigAdaptor {
 public:
  // The channels of the video and camera groups: media ids 0 to 5.
  static constexpr uint8_t kMediaChannels = 6;

  explicit ConfConfigAdaptor(CConfConfig* config) : m_pConfig(config) {}
  ConfConfigAdaptor(const ConfConfigAdaptor&) = delete;
  ConfConfigAdaptor& operator=(const ConfConfigAdaptor&) = delete;

  CConfConfig* confConfig() const { return m_pConfig; }

  // The user's settings file the core has open ("configData.xml" in the
  // data folder); empty when there is no configuration or no file yet.
  std::string userFilePath() const;
  // From now on the saves of the file at `path` go to a writer thread, which
  // gathers the saves within `coalesce` of each other into one write (a
  // writer already there keeps its window): a save no longer waits for the
  // disk on the caller's thread.
  static void writeUserFileInBackground(const std::string& path, std::chrono::milliseconds coalesce);
  // Writes what is pending for `path` now and ends its writer; later saves
  // are written at once again.
  static void writeUserFileAtOnce(const std::string& path);

  bool isHardwareClient();
  // Stores every group at once (one replacement of the file).
  bool saveConfig();
  bool loadClientConfig();
  void SetDeviceID(const std::string& deviceId);

  bool ReadClientConfig(zvmodels::ClientConfigObj* config);
  // In memory only; the device id, the entrance application id and the
  // camera vertical mode stay.
  bool WriteClientConfig(const zvmodels::ClientConfigObj* config);
  // Narrows the client's limits by the room's (memory only).
  void AdjustByRoomConfig(const zvmodels::RoomConfigObj* room);
  bool ReadLoginParam(zvmodels::LoginParamObj* param);
  bool WriteLoginParam(const zvmodels::LoginParamObj* param);
  bool ReadSysParam(zvmodels::SysParamObj* param);
  bool WriteSysParam(const zvmodels::SysParamObj* param);
  bool ReadVideoParam(zvmodels::VideoParamObj* param, uint8_t mediaId);
  bool WriteVideoParam(const zvmodels::VideoParamObj* param, uint8_t mediaId);
  void GetDefaultVideoParam(zvmodels::VideoParamObj* param);
  bool ReadAudioParam(zvmodels::AudioParamObj* param);
  bool WriteAudioParam(const zvmodels::AudioParamObj* param);
  void GetDefaultAudioParam(zvmodels::AudioParamObj* param);
  bool ReadNetParam(zvmodels::NetworkParamObj* param);
  bool WriteNetParam(const zvmodels::NetworkParamObj* param);
  void GetDefaultNetParam(zvmodels::NetworkParamObj* param);
  bool ReadAVParam(zvmodels::AVParamObj* param);
  bool WriteAVParam(const zvmodels::AVParamObj* param);
  bool ReadCameraParam(zvmodels::CameraParamObj* param, uint8_t mediaId);
  bool WriteCameraParam(const zvmodels::CameraParamObj* param, uint8_t mediaId);
  bool ReadFileParam(zvmodels::FileParamObj* param);
  bool WriteFileParam(const zvmodels::FileParamObj* param);
  bool ReadRecordParam(zvmodels::RecordParamObj* param);
  bool WriteRecordParam(const zvmodels::RecordParamObj* param);
  bool ReadLocalRecordParam(zvmodels::LocalRecordParamObj* param);
  bool WriteLocalRecordParam(const zvmodels::LocalRecordParamObj* param);
  // Reading replaces the object's play list with the stored one (so that
  // reading, changing and writing never doubles it); the file keeps the
  // first 100 entries, the core all of them.
  bool ReadMediaShareParam(zvmodels::MediaShareParamObj* param);
  bool WriteMediaShareParam(const zvmodels::MediaShareParamObj* param);
  bool ReadCaptionParam(zvmodels::CaptionParamObj* param);
  bool WriteCaptionParam(const zvmodels::CaptionParamObj* param);
  bool ReadMsgNotifyParam(zvmodels::MsgNotifyParamObj* param);
  bool WriteMsgNotifyParam(const zvmodels::MsgNotifyParamObj* param);
  void GetDefaultMsgNotifyParam(zvmodels::MsgNotifyParamObj* param);
  bool ReadOSDParam(zvmodels::VideoOSDParamObj* param);
  bool WriteOSDParam(const zvmodels::VideoOSDParamObj* param);
  void GetDefaultOSDParam(zvmodels::VideoOSDParamObj* param);
  bool ReadDocShareParam(zvmodels::DocShareParamObj* param);
  bool WriteDocShareParam(const zvmodels::DocShareParamObj* param);
  // The watermark timer: the low 32 bits are stored; reading gives the
  // stored value back in `*value`.
  bool WriteWaterMarkParam(int64_t value);
  bool ReadWaterMarkParam(int64_t* value);
  bool ReadHotKeyDefParam(zvmodels::HotKeyDefObj* param);
  bool WriteHotKeyDefParam(const zvmodels::HotKeyDefObj* param);
  bool GetDefaultHotKeyDefParam(zvmodels::HotKeyDefObj* param);
  // Only stored texts that are not empty replace the object's.
  bool ReadOEMInfoParam(zvmodels::tagOEMInfoObj* info);
  // Stores the seventeen texts; the stored sub-switch text stays.
  bool WriteOEMInfoParam(const zvmodels::tagOEMInfoObj* info);
  // Whether the stored texts equal the object's (the sub-switch text
  // aside); false for no object.
  bool IsEqualOEMInfo(const zvmodels::tagOEMInfoObj* info);
  bool SearchP2PSoftware(std::map<uint32_t, std::string>* found);
  // The value of the product's custom parameter `name`; `*value` is
  // emptied first and stays empty when the name is unknown.
  bool ReadAppCustomParam(const std::string& name, std::string* value);

  // The copies from the core's records that the reads use.
  static void msgNotifyParamToObj(const MsgNotifyParam& record, zvmodels::MsgNotifyParamObj* obj);
  static void videoOSDParamToObj(const VideoOSDParam& record, zvmodels::VideoOSDParamObj* obj);
  static void hotKeyParamToObj(const HotKeyDef& record, zvmodels::HotKeyDefObj* obj);
  // The object's seventeen texts into the record; its sub-switch stays.
  static bool octocpp_oemInfo(const zvmodels::tagOEMInfoObj* obj, tagOEMInfo* record);

 private:
  // The core's configuration, or null after logging that `operation`
  // found none.
  CConfConfig* Config(const char* operation) const;
  // False (logged) for no object or a media id outside the channels.
  bool WriteArgsOk(const void* object, const char* operation) const;
  static bool MediaIdOk(uint8_t mediaId, const char* operation);
  // After a write: false (logged) when the core could not save the group.
  bool Saved(const char* operation) const;

  CConfConfig* m_pConfig;
};

}  // namespace zvadaptors
