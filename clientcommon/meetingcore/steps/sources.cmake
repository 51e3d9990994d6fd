# Step timing of logging in and entering a room.
list(APPEND MEETINGCORE_SOURCES
  steps/step_result_collect.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/steps/step_result_collect_test.cpp)
