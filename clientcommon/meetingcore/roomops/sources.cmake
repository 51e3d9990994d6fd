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
meetingcore_fuzzer(fuzz_room_ops
  roomops/fuzz/room_ops_fuzzer.cpp
  roomops/fuzz/room_ops_fuzz_entry.cpp)
