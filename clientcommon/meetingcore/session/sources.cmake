# Session event processing: session events to the current state's action.
list(APPEND MEETINGCORE_SOURCES
  session/session_event_processor.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/session/session_event_processor_test.cpp)
