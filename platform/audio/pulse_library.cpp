#include "platform/audio/pulse_library.h"

#include <vector>

#include "baselib/late_library.h"
#include "platform/audio/audio_log.h"

namespace waudio {
namespace {

WBASELIB::LateLibrary<PulseFunctions>& Library() {
  // Kept for the process: a watcher's thread may still run at exit.
  static auto* library = [] {
    auto* l = new WBASELIB::LateLibrary<PulseFunctions>(
        {"libpulse.so.0", "ZORVEX_TEST_LIBPULSE", "the system volume cannot be read or set"},
        [](PulseFunctions* f) {
          return std::vector<WBASELIB::LateSymbol>{
        ZV_LATE_SYMBOL(f, pa_context_connect),
        ZV_LATE_SYMBOL(f, pa_context_disconnect),
        ZV_LATE_SYMBOL(f, pa_context_get_server_info),
        ZV_LATE_SYMBOL(f, pa_context_get_sink_info_by_index),
        ZV_LATE_SYMBOL(f, pa_context_get_sink_info_by_name),
        ZV_LATE_SYMBOL(f, pa_context_get_sink_info_list),
        ZV_LATE_SYMBOL(f, pa_context_get_source_info_by_index),
        ZV_LATE_SYMBOL(f, pa_context_get_source_info_by_name),
        ZV_LATE_SYMBOL(f, pa_context_get_source_info_list),
        ZV_LATE_SYMBOL(f, pa_context_get_state),
        ZV_LATE_SYMBOL(f, pa_context_new),
        ZV_LATE_SYMBOL(f, pa_context_set_sink_mute_by_index),
        ZV_LATE_SYMBOL(f, pa_context_set_sink_volume_by_index),
        ZV_LATE_SYMBOL(f, pa_context_set_source_mute_by_index),
        ZV_LATE_SYMBOL(f, pa_context_set_source_volume_by_index),
        ZV_LATE_SYMBOL(f, pa_context_set_state_callback),
        ZV_LATE_SYMBOL(f, pa_context_set_subscribe_callback),
        ZV_LATE_SYMBOL(f, pa_context_subscribe),
        ZV_LATE_SYMBOL(f, pa_context_unref),
        ZV_LATE_SYMBOL(f, pa_cvolume_avg),
        ZV_LATE_SYMBOL(f, pa_cvolume_set),
        ZV_LATE_SYMBOL(f, pa_mainloop_dispatch),
        ZV_LATE_SYMBOL(f, pa_mainloop_free),
        ZV_LATE_SYMBOL(f, pa_mainloop_get_api),
        ZV_LATE_SYMBOL(f, pa_mainloop_new),
        ZV_LATE_SYMBOL(f, pa_mainloop_poll),
        ZV_LATE_SYMBOL(f, pa_mainloop_prepare),
        ZV_LATE_SYMBOL(f, pa_operation_cancel),
        ZV_LATE_SYMBOL(f, pa_operation_get_state),
        ZV_LATE_SYMBOL(f, pa_operation_unref),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_free),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_get_api),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_lock),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_new),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_signal),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_start),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_stop),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_unlock),
        ZV_LATE_SYMBOL(f, pa_threaded_mainloop_wait)};
        });
    l->SetLog([](const std::string& line) { PLATFORM_AUDIO_LOG("WAR:%s\n", line.c_str()); });
    return l;
  }();
  return *library;
}

}  // namespace

const PulseFunctions* Pulse() { return Library().Get(); }

void ResetPulseForTest() { Library().ResetForTest(); }

}  // namespace waudio
