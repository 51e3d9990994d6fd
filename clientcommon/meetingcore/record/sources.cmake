# Local recording of the meeting into the user's record folder.
list(APPEND MEETINGCORE_SOURCES
  record/record_stream_mgr.cpp
  record/conf_recorder.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/record/conf_recorder_test.cpp)
