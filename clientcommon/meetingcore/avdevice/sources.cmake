# The local audio and video devices: the AV data container, the AV device
# manager's device policy and the audio energy monitor.
list(APPEND MEETINGCORE_SOURCES
  avdevice/audio_energy.cpp
  avdevice/av_data_container.cpp
  avdevice/av_device_manager.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/avdevice/audio_energy_test.cpp
  tests/avdevice/av_device_test.cpp)
