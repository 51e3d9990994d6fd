# The meeting data container: framework start and stop, the room's
# components by class id, room records, sessions, caches and address links.
list(APPEND MEETINGCORE_SOURCES
  container/text_bounds.cpp
  container/conf_data_container.cpp
  container/conf_data_records.cpp
  container/meeting_records.cpp
  container/room_switch.cpp
  container/meeting_services.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/container/fake_components.cpp
  tests/container/text_bounds_test.cpp
  tests/container/conf_data_container_test.cpp
  tests/container/conf_data_records_test.cpp)
list(APPEND MEETINGCORE_DEPS framework frameworkobject wnetwork sessionmanager)
