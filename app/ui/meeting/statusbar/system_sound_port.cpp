/*
 * Passes the status bar's sound calls straight to the static functions of the SystemSound adaptor.
 * The port keeps no state of its own, so separate instances act on the same system levels, and an
 * empty optional from a failed read reaches the caller unchanged.
 */
#include "app/ui/meeting/statusbar/system_sound_port.h"

#include "app/adaptors/volume/system_sound.h"

namespace zvmeeting {

using zvadaptors::SystemSound;

std::optional<float> SystemSoundPort::systemVolume() { return SystemSound::readSystemVolume(); }
std::optional<float> SystemSoundPort::systemMicphone() { return SystemSound::readSystemMicphone(); }
void SystemSoundPort::setSystemVolume(float volume) { SystemSound::setSystemVolume(volume); }
void SystemSoundPort::setSystemMicphone(float volume) { SystemSound::setSystemMicphone(volume); }
int32_t SystemSoundPort::isDefautVolumeMute() { return SystemSound::isDefautVolumeMute(); }
int32_t SystemSoundPort::isDefautMicphoneMute() { return SystemSound::isDefautMicphoneMute(); }
void SystemSoundPort::applyMuteForVolume(bool mute) { SystemSound::applyMuteForVolume(mute); }
void SystemSoundPort::applyMuteForMicphone(bool mute) { SystemSound::applyMuteForMicphone(mute); }

}  // namespace zvmeeting
