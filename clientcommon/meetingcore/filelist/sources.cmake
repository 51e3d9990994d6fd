# The room file list's fan-out to the meeting data and its views.
list(APPEND MEETINGCORE_SOURCES
  filelist/file_notify_dispatcher.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/filelist/file_notify_dispatcher_test.cpp)
