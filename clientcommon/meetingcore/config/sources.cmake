# The client configuration: records and defaults, the product file, the
# user file through the XML key/value store, accessors, default video
# parameters, device priorities and the configuration channel.
list(APPEND MEETINGCORE_SOURCES
  config/config_log.cpp
  config/config_file.cpp
  config/config_writer.cpp
  config/xml_persist.cpp
  config/conf_config.cpp
  config/video_param_util.cpp
  config/priority_device.cpp
  config/config_channel.cpp)
list(APPEND MEETINGCORE_TEST_SOURCES
  config/fuzz/config_fuzz_entry.cpp
  tests/config/config_test_support.cpp
  tests/config/xml_persist_test.cpp
  tests/config/config_writer_test.cpp
  tests/config/conf_config_test.cpp
  tests/config/user_file_form_test.cpp
  tests/config/product_file_test.cpp
  tests/config/accessors_test.cpp
  tests/config/video_param_util_test.cpp
  tests/config/priority_device_test.cpp
  tests/config/config_channel_test.cpp
  tests/config/hostile_files_test.cpp
  tests/config/config_fuzz_corpus_test.cpp)
list(APPEND MEETINGCORE_DEPS baselib framework wnetwork platform)

# libFuzzer targets for the configuration file readers (clang only):
#   build/fuzz/clientcommon/meetingcore/fuzz_config_files -max_total_time=60
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_config_files ${CMAKE_CURRENT_LIST_DIR}/fuzz/config_files_fuzzer.cpp)
  target_compile_options(fuzz_config_files PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(fuzz_config_files PRIVATE -fsanitize=fuzzer,address,undefined)
  set(_config_fuzz_sources)
  foreach(src IN ITEMS config/config_log.cpp config/config_file.cpp config/config_writer.cpp config/xml_persist.cpp
                       config/conf_config.cpp config/video_param_util.cpp
                       config/priority_device.cpp config/config_channel.cpp
                       config/fuzz/config_fuzz_entry.cpp)
    list(APPEND _config_fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  target_sources(fuzz_config_files PRIVATE ${_config_fuzz_sources})
  target_link_libraries(fuzz_config_files PRIVATE zorvex_options baselib framework wnetwork platform)
endif()
