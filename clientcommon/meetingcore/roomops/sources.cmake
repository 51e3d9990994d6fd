# The room's running commands: settings, chat, knocking and file offers,
# roll call and watermark, polls, window layouts, calls, video polling.
list(APPEND MEETINGCORE_SOURCES
  roomops/room_ops_records.cpp
  roomops/vote_info.cpp
  roomops/wnd_state_merge.cpp
  roomops/room_ops_reader.cpp
  roomops/room_ops_writer.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/roomops/room_ops_records_test.cpp
  tests/roomops/wnd_state_merge_test.cpp
  tests/roomops/room_ops_writer_test.cpp
  tests/roomops/room_ops_reader_test.cpp
  tests/roomops/room_ops_fuzz_corpus_test.cpp
  roomops/fuzz/room_ops_fuzz_entry.cpp)

# libFuzzer target of the room command reader (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_room_ops -max_total_time=60
# The same entry runs over a fixed corpus in the normal test build.
if(ZORVEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_room_ops
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/room_ops_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/room_ops_fuzz_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_ops_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vote_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wnd_state_merge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_ops_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/video_channel_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_msg_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_msg_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/meeting_wnd_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../protocol/xml_msg_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../protocol/conf_msg_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../steps/step_result_collect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bus/desktop_log.cpp)
  target_compile_options(fuzz_room_ops PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_room_ops PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_room_ops PRIVATE zorvex_options baselib framework z)
endif()
