# The actions that talk to the servers, and their reply time-outs.
list(APPEND MEETINGCORE_SOURCES
  actions/reply_timer.cpp
  actions/action_steps.cpp
  actions/entrance_config_action.cpp
  actions/login_front_action.cpp
  actions/live_actions.cpp
  actions/conf_main_action.cpp
  actions/conf_main_action_room.cpp
  actions/conf_main_action_commands.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/actions/reply_timer_test.cpp
  tests/actions/conf_main_action_test.cpp)
