# The actions that talk to the servers, and their reply time-outs.
list(APPEND MEETINGCORE_SOURCES
  actions/reply_timer.cpp
  actions/action_steps.cpp
  actions/entrance_config_action.cpp
  actions/login_front_action.cpp
  actions/live_actions.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/actions/reply_timer_test.cpp)
