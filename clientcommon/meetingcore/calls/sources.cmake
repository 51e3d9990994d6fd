# The book of outside parties called into the meeting.
list(APPEND MEETINGCORE_SOURCES
  calls/call_user_manager.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/calls/call_user_manager_test.cpp)
