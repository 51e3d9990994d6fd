# The XML command protocol: command reader and writer (the frame codec is
# the library below, clientcommon/xmlmsgcodec).
list(APPEND MEETINGCORE_SOURCES
  protocol/conf_msg_parser.cpp
  protocol/conf_msg_writer.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  tests/protocol/conf_msg_parser_test.cpp
  tests/protocol/conf_msg_writer_test.cpp
  tests/protocol/protocol_fuzz_corpus_test.cpp
  protocol/fuzz/protocol_fuzz_entry.cpp)
list(APPEND MEETINGCORE_DEPS xmlmsgcodec z)

# libFuzzer target of the command reader behind the frame decoder (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_conf_frame -max_total_time=60
# The same entry runs over a fixed corpus in the normal test build.
meetingcore_fuzzer(fuzz_conf_frame
  protocol/fuzz/conf_frame_fuzzer.cpp
  protocol/fuzz/protocol_fuzz_entry.cpp)
