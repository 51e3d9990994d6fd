// The PulseAudio client library, opened when the system volume is first
// used (a mixer made, or a watcher started), not when the program starts:
// it brings a dozen libraries of its own that the first window does not
// need. See baselib/late_library.h.
//
// A library that cannot be opened is reported once (stderr and the audio
// log) and the system volume behaves as with no sound server: no mixer, no
// watcher. ZORVEX_TEST_LIBPULSE names another file (tests).
//
// Threads: any.
#pragma once

#include <pulse/pulseaudio.h>

namespace waudio {

struct PulseFunctions {
  decltype(&::pa_context_connect) pa_context_connect;
  decltype(&::pa_context_disconnect) pa_context_disconnect;
  decltype(&::pa_context_get_server_info) pa_context_get_server_info;
  decltype(&::pa_context_get_sink_info_by_index) pa_context_get_sink_info_by_index;
  decltype(&::pa_context_get_sink_info_by_name) pa_context_get_sink_info_by_name;
  decltype(&::pa_context_get_sink_info_list) pa_context_get_sink_info_list;
  decltype(&::pa_context_get_source_info_by_index) pa_context_get_source_info_by_index;
  decltype(&::pa_context_get_source_info_by_name) pa_context_get_source_info_by_name;
  decltype(&::pa_context_get_source_info_list) pa_context_get_source_info_list;
  decltype(&::pa_context_get_state) pa_context_get_state;
  decltype(&::pa_context_new) pa_context_new;
  decltype(&::pa_context_set_sink_mute_by_index) pa_context_set_sink_mute_by_index;
  decltype(&::pa_context_set_sink_volume_by_index) pa_context_set_sink_volume_by_index;
  decltype(&::pa_context_set_source_mute_by_index) pa_context_set_source_mute_by_index;
  decltype(&::pa_context_set_source_volume_by_index) pa_context_set_source_volume_by_index;
  decltype(&::pa_context_set_state_callback) pa_context_set_state_callback;
  decltype(&::pa_context_set_subscribe_callback) pa_context_set_subscribe_callback;
  decltype(&::pa_context_subscribe) pa_context_subscribe;
  decltype(&::pa_context_unref) pa_context_unref;
  decltype(&::pa_cvolume_avg) pa_cvolume_avg;
  decltype(&::pa_cvolume_set) pa_cvolume_set;
  decltype(&::pa_mainloop_dispatch) pa_mainloop_dispatch;
  decltype(&::pa_mainloop_free) pa_mainloop_free;
  decltype(&::pa_mainloop_get_api) pa_mainloop_get_api;
  decltype(&::pa_mainloop_new) pa_mainloop_new;
  decltype(&::pa_mainloop_poll) pa_mainloop_poll;
  decltype(&::pa_mainloop_prepare) pa_mainloop_prepare;
  decltype(&::pa_operation_cancel) pa_operation_cancel;
  decltype(&::pa_operation_get_state) pa_operation_get_state;
  decltype(&::pa_operation_unref) pa_operation_unref;
  decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free;
  decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api;
  decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock;
  decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new;
  decltype(&::pa_threaded_mainloop_signal) pa_threaded_mainloop_signal;
  decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start;
  decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop;
  decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock;
  decltype(&::pa_threaded_mainloop_wait) pa_threaded_mainloop_wait;
};

// The bound library, or null when it cannot be had.
const PulseFunctions* Pulse();

// Tests: the library is tried again on its next use.
void ResetPulseForTest();

}  // namespace waudio
