# The client update check: the version exchange with the update service.
list(APPEND MEETINGCORE_SOURCES
  update/update_wire.cpp
  update/client_update.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  update/fuzz/update_fuzz_entry.cpp
  tests/update/update_wire_test.cpp
  tests/update/update_fuzz_corpus_test.cpp)

# libFuzzer target of the update reply reader (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_update_reply -max_total_time=60
# The same entry runs over a fixed corpus in the normal test build.
if(ZORVEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_update_reply
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/update_reply_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/update_fuzz_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_wire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bus/desktop_log.cpp)
  target_compile_options(fuzz_update_reply PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_update_reply PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_update_reply PRIVATE zorvex_options baselib framework)
endif()
