/*
 * Turns one byte string into a configuration file on disk, loads it through the client's own
 * classes and aborts when a result breaks a promise stated in a Check. For the user file, three
 * CConfConfig instances work on the same path in turn: the first brings arbitrary content into
 * saved form, the second is copied into a Snapshot and then saved, the third fills another
 * Snapshot, and SameSaved compares the two. The file carries the values from one instance to the
 * next, so the order of load, snapshot and save matters.
 */
#include "clientcommon/meetingcore/config/fuzz/config_fuzz_entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/priority_device.h"

namespace meetingcore {
namespace {

// Unlike assert, this still acts in builds that define NDEBUG; libFuzzer reports the abort as a
// crash, with the message on stderr before it.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "config fuzz: %s\n", what);
  std::abort();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  // Inputs share the folder, so truncation keeps the tail of a longer earlier input out of a
  // shorter one. The stream closes on return, before a reader opens the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Every record the user file holds, read through the accessors.
struct Snapshot {
  LoginParam login;
  SysParam sys;
  NetworkParam net;
  AVParam av;
  VideoParam video[MAX_VIDEOCHANNEL_COUNT];
  AudioParam audio;
  CameraParam camera[MAX_VIDEOCHANNEL_COUNT];
  FileParam file;
  RecordParam record;
  CaptionParam caption;
  LocalRecordParam local_record;
  MediaShareParam media_share;
  MsgNotifyParam msg_notify;
  VideoOSDParam osd;
  DocShareParam doc_share;
  HotKeyDef hot_key;
  tagOEMInfo oem;
  int32_t water_mark = 0;
  UpdateParam update;
  tagUserLastConfigInfo last;
  AppShareParam app_share;

  explicit Snapshot(CConfConfig& c) {
    c.ReadLoginParam(login);
    c.ReadSysParam(sys);
    c.ReadNetParam(net);
    c.ReadAVParam(av);
    // The uint8_t index requires MAX_VIDEOCHANNEL_COUNT to be at most 255; above that the loop
    // would never end.
    for (uint8_t i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) {
      c.ReadVideoParam(video[i], i);
      c.ReadCameraParam(camera[i], i);
    }
    c.ReadAudioParam(audio);
    c.ReadFileParam(file);
    c.ReadRecordParam(record);
    c.ReadCaptionParam(caption);
    c.ReadLocalRecordParam(local_record);
    c.ReadMediaShareParam(media_share);
    c.ReadMsgNotifyParam(msg_notify);
    c.ReadOSDParam(osd);
    c.ReadDocShareParam(doc_share);
    c.ReadHotKeyDefParam(hot_key);
    c.ReadOEMInfoParam(oem);
    c.ReadWaterMarkParam(water_mark);
    c.ReadUpdateParam(update);
    c.ReadUserLastConfigInfo(last);
    c.ReadAppShareParam(&app_share);
  }
};

bool SameSaved(const Snapshot& a, const Snapshot& b) {
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) {
    // "AutoAdjust" of a camera is written but never read back.
    VideoParam va = a.video[i], vb = b.video[i];
    va.bAutoAdjust = vb.bAutoAdjust = 0;
    if (!(va == vb) || !(a.camera[i] == b.camera[i])) return false;
  }
  // A record added to Snapshot counts only once it is listed here. Of update just dwTimer is
  // compared; app_share is read but not compared.
  return a.login == b.login && a.sys == b.sys && a.net == b.net && a.av == b.av && a.audio == b.audio &&
         a.file == b.file && a.record == b.record && a.caption == b.caption &&
         a.local_record == b.local_record && a.media_share == b.media_share &&
         a.msg_notify == b.msg_notify && a.osd == b.osd && a.doc_share == b.doc_share &&
         a.hot_key == b.hot_key && a.oem == b.oem && a.water_mark == b.water_mark &&
         a.update.dwTimer == b.update.dwTimer && a.last == b.last;
}

}  // namespace

int FuzzConfigFile(const std::string& folder, const uint8_t* data, size_t size) {
  // Without a first byte there is nothing to choose by, and size - 1 below would wrap. A first
  // byte of 7 gives 7 % 3 = 1, the user file.
  if (size == 0) return 0;
  const int which = data[0] % 3;
  const std::string product = folder + "/config.xml";
  std::string user_folder = folder + "/";
  if (which == 0) {
    WriteFile(product, data + 1, size - 1);
    CConfConfig config;
    config.SetConfigInfo(product.c_str(), user_folder.c_str());
    int32_t loaded = config.LoadClientConfig();
    ClientConfig c;
    config.ReadClientConfig(c);
    Check(loaded == 0 || loaded == 1, "LoadClientConfig answers 0 or 1");
    Check(c.strProductName.size() <= CXmlPersist::kMaxText, "product name within 255 bytes");
    for (const std::string& s : c.lsDefServer) Check(s.size() <= CXmlPersist::kMaxText, "server within 255 bytes");
  } else if (which == 1) {
    WriteFile(folder + "/configData.xml", data + 1, size - 1);
    unlink((folder + "/configData.xml.bad").c_str());
    // The first save puts what was read into the form the client writes
    // (lists cut and de-duplicated, sound names, cut proxy texts); from
    // then on a save must read back exactly.
    auto load = [&user_folder](CConfConfig& config) {
      config.SetConfigInfo("", user_folder.c_str());
      ClientConfig c;
      config.ReadClientConfig(c);
      c.strClientVersion = "9.0.0.0";
      config.WriteClientConfig(c);
      config.LoadUserConfig();
    };
    CConfConfig first;
    load(first);
    first.SaveConfig();
    CConfConfig second;
    load(second);
    // Taken before the save, so it holds what second loaded, whatever saving might do to the
    // values in memory.
    Snapshot before(second);
    second.SaveConfig();
    CConfConfig third;
    load(third);
    Snapshot after(third);
    Check(SameSaved(before, after), "a saved user file reads back as it was saved");
  } else {
    const std::string path = folder + "/DevPriorlist.xml";
    WriteFile(path, data + 1, size - 1);
    PriorityDevice list;
    // Unparsable bytes must load too: Init then starts a new document with an empty Root, so the
    // answer is true and the list is empty.
    Check(list.LoadFromFile(path.c_str()), "LoadFromFile answers true");
    for (int i = 0; i < list.GetCount(); ++i) {
      Check(list.GetDeviceType(i) != PriorityDevice::kNone, "items have a type");
      Check(list.GetDeviceName(i) && *list.GetDeviceName(i), "items have a name");
    }
    Check(list.GetDeviceType(list.GetCount()) == PriorityDevice::kNone, "out of range is kNone");
  }
  return 0;
}

}  // namespace meetingcore
