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
meetingcore_fuzzer(fuzz_conf_frame
  protocol/fuzz/conf_frame_fuzzer.cpp
  protocol/fuzz/protocol_fuzz_entry.cpp)
