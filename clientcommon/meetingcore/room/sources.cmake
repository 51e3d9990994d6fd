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
meetingcore_fuzzer(fuzz_room_reader
  room/fuzz/room_reader_fuzzer.cpp
  room/fuzz/room_fuzz_entry.cpp)
