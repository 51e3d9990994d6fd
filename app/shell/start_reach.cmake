# Where zorvex's start ends inside a library (see zorvex_reach_apart in
# cmake/Zorvex.cmake). The program links its libraries' archive members
# as its start needs them and leaves the rest to the meeting modules'
# library, loaded on entering a room. In the libraries below the start
# needs some files and not others; each line names the smaller side, and
# batched builds never put files of both sides into one member, so the
# program links the same files and the same shared libraries however the
# libraries are compiled. Without it, a batch of the VNC viewer brought
# the video codecs (libavcodec, x264, openh264), libjpeg and libyuv into
# the program's start, one of the sound library PortAudio and ALSA, and
# one of the window base Qt's OpenGL libraries.
# When code the start runs begins to use a file named here, or a late
# file begins to be needed at start, scripts/start_reach.py lists the
# sides again from a tree that compiles file by file (build/release).

# Only the viewer's window side starts with the program; the connection
# brings the RFB decoders and the video codecs.
zorvex_reach_apart(vncview pixel_buffer.cpp stop_signal.cpp window_factory.cpp)
zorvex_reach_apart(vncviewmac gl_view.cpp)
zorvex_reach_apart(vncinput key_equivalent.cpp)
zorvex_reach_apart(vncmp vnc_mp_msg_processor.cpp)
zorvex_reach_apart(rdr Exception.cc HexStreams.cc)
zorvex_reach_apart(multiwhiteboard wb_global_config.cpp wb_graphics.cpp)
# The program's system sounds use the sound server's mixer (its client
# library is opened when first needed); PortAudio, ALSA, the volume control
# and the file backend come with the sound devices.
zorvex_reach_apart(platform_audio audio_log.cpp pulse_library.cpp pulse_mixer.cpp)
# The OpenGL video views (and Qt's OpenGL libraries) come with the media.
zorvex_reach_apart(platform_ui gl_video_view.cpp render_view.cpp)
zorvex_reach_apart(app_ui_controls button_rules.cpp image_buttons.cpp title_bar_rules.cpp title_bars.cpp
                   gallery_1.cpp gallery_2.cpp)
zorvex_reach_apart(app_models params/config_objs.cpp)
zorvex_reach_apart(baselib wdynamic_library.cpp live_ids.cpp)
zorvex_reach_apart(logging request_task.cpp)
zorvex_reach_apart(framework system_data_checker.cpp)
# Compiled file by file today (Xlib's names, rfb's per-file loggers); kept
# here so that batching them later keeps the line.
zorvex_reach_apart(rfb Configuration.cc LogWriter.cc Logger.cc PixelBuffer.cc PixelFormat.cc util.cc)
zorvex_reach_apart(platform_screen x_desktop.cpp)
