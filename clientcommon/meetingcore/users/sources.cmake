# The room's participant list (CUserManager).
list(APPEND MEETINGCORE_SOURCES
  users/user_manager.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/users/user_manager_test.cpp)
