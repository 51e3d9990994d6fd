# Deferred release of component pointers on a worker thread.
list(APPEND MEETINGCORE_SOURCES
  release/pointer_release_util.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/release/pointer_release_util_test.cpp)
