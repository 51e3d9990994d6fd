# Conference state machine: states, their actions' faces, the controller.
list(APPEND MEETINGCORE_SOURCES
  state/conf_states.cpp
  state/conf_state_controller.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/state/conf_state_test.cpp)
