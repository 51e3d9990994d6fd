# The client update check: the version exchange with the update service.
list(APPEND MEETINGCORE_SOURCES
  update/update_wire.cpp
  update/client_update.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/update/update_wire_test.cpp)
