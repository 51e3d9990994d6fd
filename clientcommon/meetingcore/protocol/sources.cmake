# The XML command protocol: frame codec, command reader and writer.
list(APPEND MEETINGCORE_SOURCES
  protocol/xml_msg_codec.cpp
  protocol/conf_msg_parser.cpp
  protocol/conf_msg_writer.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/protocol/xml_msg_codec_test.cpp
  tests/protocol/conf_msg_parser_test.cpp
  tests/protocol/conf_msg_writer_test.cpp
  tests/protocol/protocol_fuzz_corpus_test.cpp
  protocol/fuzz/protocol_fuzz_entry.cpp)
list(APPEND MEETINGCORE_DEPS z)

# libFuzzer target of the frame decoder and command reader (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_conf_frame -max_total_time=60
# The same entry runs over a fixed corpus in the normal test build.
if(ZORVEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_conf_frame
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/conf_frame_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/protocol_fuzz_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xml_msg_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conf_msg_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/video_channel_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_msg_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/room_msg_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../room/meeting_wnd_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/room_ops_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/vote_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/wnd_state_merge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../roomops/room_ops_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../steps/step_result_collect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bus/desktop_log.cpp)
  target_compile_options(fuzz_conf_frame PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_conf_frame PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_conf_frame PRIVATE zorvex_options baselib framework z)
endif()
