/*
 * Passes configuration calls on through one interface pointer and adds stand-alone helpers for the
 * screen, paths and room classes. Init must have succeeded before a forwarding call reaches the
 * center, and after Release the calls answer 0 again. The helpers share no state with the channel.
 */
#include "clientcommon/meetingcore/config/config_channel.h"

#include <sys/stat.h>

#include "clientcommon/meetingcore/config/config_log.h"
#include "platform/paths.h"
#include "platform/screen_info.h"

using meetingcore::ConfigLog;

ConfigChannel::~ConfigChannel() { Release(); }

void ConfigChannel::Release() {
  if (IConfigCenter* center = center_) {
    // Cleared before the call, so a call coming back in during Release finds no center, and a
    // second Release does nothing.
    center_ = nullptr;
    center->Release();
  }
}

bool ConfigChannel::Init(IComponentFactory* factory) {
  if (!factory) return false;
  if (center_) return true;
  void* out = nullptr;
  HRESULT hr = factory->QueryInterface(IID_IConfigCenter, &out);
  // A success code with a null pointer also counts as failure. center_ then stays null, so Init
  // can be tried again.
  if (hr < 0 || !out) {
    ConfigLog("ConfigChannel::Init failed,hr = %08x.\n", static_cast<unsigned>(hr));
    return false;
  }
  center_ = static_cast<IConfigCenter*>(out);
  return true;
}

int32_t ConfigChannel::Clear() {
  if (!center_) return 0;
  ConfigLog("ConfigChannel::Clear.\n");
  return center_->Clear();
}

int32_t ConfigChannel::Set(const char* key, const char* value) {
  // The null tests come before *key is read. An empty key is refused, but an empty value is passed
  // on.
  if (!center_ || !key || !value || !*key) return 0;
  ConfigLog("ConfigChannel::Set %s,%s.\n", key, value);
  return center_->Set(key, value);
}

int32_t ConfigChannel::Remove(const char* key) {
  if (!center_ || !key || !*key) return 0;
  return center_->Remove(key);
}

int32_t ConfigChannel::Get(const char* key, char* buffer, uint32_t* size) {
  if (!center_ || !key || !buffer || !*key) return 0;
  return center_->Get(key, buffer, size);
}

int32_t ConfigChannel::LocalSet(const char* key, const Condition* conditions, uint32_t count,
                                const char* value) {
  if (!center_ || !key || !value || !*key) return 0;
  return center_->LocalSet(key, conditions, count, value);
}

int32_t ConfigChannel::LocalGet(const char* key, char* buffer, uint32_t* size) {
  if (!center_ || !key || !buffer || !*key) return 0;
  return center_->LocalGet(key, buffer, size);
}

int32_t ConfigChannel::SetPropInquiryInterface(IGetClientProperty* inquiry) {
  if (!inquiry || !center_) return 0;
  return center_->SetPropInquiryInterface(inquiry);
}

int GetScreenWidth() { return platform::MainScreenSize().width; }
int GetScreenHeight() { return platform::MainScreenSize().height; }

bool IsFfileExistsAtPath(const char* path) {
  if (!path) return false;
  struct stat st {};
  // stat follows symbolic links, so a dangling link answers false, as does a path that cannot be
  // searched.
  return stat(path, &st) == 0;
}

std::string GetMacRecordPath() { return platform::DocumentsFolder() + "/Zorvex Record"; }

int MeetingProductUtil::GetMeetingType(const RoomConfig& config) {
  if (config.dwVideoBrdCount == 0) return 2;
  if (config.dwVideoBrdCount == 2) return 1;
  return 0;
}

int MeetingProductUtil::GetVideoLevel(const RoomConfig& config) {
  // 720 x 576 gives 0 and 720 x 577 gives 1. Above that width the height matters only from 1920
  // on: 1920 x 1079 gives 1, 1920 x 1080 gives 2.
  if (config.dwVideoWidth <= 720) return config.dwVideoHeight >= 577 ? 1 : 0;
  return (config.dwVideoWidth >= 1920 && config.dwVideoHeight > 1079) ? 2 : 1;
}
