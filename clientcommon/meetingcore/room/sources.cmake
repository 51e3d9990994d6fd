# The room conversation: room login, users and their states, transparent
# data and remote devices, group rooms; the window state record and the
# video channel table.
set(MEETINGCORE_ROOM_SOURCES
  room/room_text.cpp
  room/video_channel_manager.cpp
  room/room_msg_writer.cpp
  room/room_msg_reader.cpp)
list(APPEND MEETINGCORE_SOURCES ${MEETINGCORE_ROOM_SOURCES} room/meeting_wnd_state.cpp room/meeting_room_adapters.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/room/room_msg_reader_test.cpp
  tests/room/room_msg_writer_test.cpp
  tests/room/meeting_wnd_state_test.cpp
  tests/room/room_fuzz_corpus_test.cpp
  tests/room/room_text_test.cpp
  tests/room/meeting_room_adapters_test.cpp
  room/fuzz/room_fuzz_entry.cpp)

# libFuzzer target of the room command readers (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_room_reader -max_total_time=60
# The same entry runs over a fixed corpus in the normal test build.
if(ZORVEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_room_reader
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/room_reader_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/room_fuzz_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_channel_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_msg_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/room_msg_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/meeting_wnd_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/room_ops_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/vote_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/wnd_state_merge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/room_ops_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../protocol/conf_msg_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../protocol/xml_msg_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../steps/step_result_collect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bus/desktop_log.cpp)
  target_compile_options(fuzz_room_reader PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_room_reader PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_room_reader PRIVATE zorvex_options baselib framework z)
endif()
