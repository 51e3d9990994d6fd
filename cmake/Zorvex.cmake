# Project-wide compile options and the two helpers every library uses:
#   zorvex_library(<name> SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
#   zorvex_tests(<label> SOURCES ... DEPS ... [TIMEOUT seconds] [ENV k=v ...])
# zorvex_discover_tests for test executables with several labels, and
# zorvex_gtest_discover, which makes a CTest test of each test suite.
# Headers are included by their path from the project root
# ("baselib/wlock.h"), so every target exports the root as include folder.

# The sanitizer trees carry line tables only (-g1): a sanitizer's report
# names every frame's function, file and line from them, and the tree
# compiles about a quarter faster and links much faster than with full
# debug information, which matters most on a CI machine with two cores.
# ZORVEX_FULL_DEBUG_INFO=ON brings back -g for a debugger session.
option(ZORVEX_FULL_DEBUG_INFO "Full debug information in sanitizer builds" OFF)
if(ZORVEX_SANITIZER STREQUAL "" OR ZORVEX_FULL_DEBUG_INFO)
  set(_zv_debug_info -g)
else()
  set(_zv_debug_info -g1)
  string(REGEX REPLACE "(^| )-g( |$)" " " CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  string(REGEX REPLACE "(^| )-g( |$)" " " CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
endif()

add_library(zorvex_options INTERFACE)
target_compile_options(zorvex_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<CONFIG:Debug>:-O0 ${_zv_debug_info}>
  # GCC 12's optimised builds warn inside libstdc++'s own string and vector
  # copies where no overlap, overrun or over-read can happen (assigning a
  # literal to a std::string, inserting one element into a vector). The
  # checks stay on in the Debug builds the tests use, where no such false
  # report arises.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-array-bounds
                                                           -Wno-stringop-overread>)
target_compile_definitions(zorvex_options INTERFACE _GNU_SOURCE)

# LLVM's linker where the machine has it: the sanitizer tree links some two
# hundred programs, each against most of the static libraries, and lld links
# them two to three times faster than the default linker (a test program:
# 7 s against 18 s), which is most of a two-core CI machine's link time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ZORVEX_HAS_LLD)
if(ZORVEX_HAS_LLD)
  target_link_options(zorvex_options INTERFACE -fuse-ld=lld)
endif()
target_include_directories(zorvex_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(zorvex_options INTERFACE Threads::Threads)

if(ZORVEX_SANITIZER STREQUAL "asan")
  set(_zv_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
              -fno-omit-frame-pointer)
elseif(ZORVEX_SANITIZER STREQUAL "tsan")
  set(_zv_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZORVEX_SANITIZER STREQUAL "")
  message(FATAL_ERROR "ZORVEX_SANITIZER must be '', asan or tsan")
endif()
if(_zv_san)
  target_compile_options(zorvex_options INTERFACE ${_zv_san})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(zorvex_options INTERFACE
                           -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitizer_ignorelist.txt)
  endif()
  target_link_options(zorvex_options INTERFACE ${_zv_san})
endif()

# The leak checker's options for test programs that start Qt (and with it
# Mesa and the X libraries): their process-lifetime allocations are
# suppressed, and __tls_get_addr is not intercepted. With it intercepted,
# the sanitizer sometimes records a bogus dynamic-TLS block for the main
# thread once Mesa is loaded (seen as "DTLS 24 at 0x18f1-0x18000029f3"),
# and the leak check's tracer then faults reading it at exit ("Tracer
# caught signal 11"), failing a test that passed: about one run in a
# hundred of an OpenGL view test. Without the interception the check does
# not scan dynamic TLS blocks as roots of their own; they are heap blocks
# the C library holds, and none of these tests reports a leak without it.
set(ZORVEX_QT_LSAN_OPTIONS
    "suppressions=${PROJECT_SOURCE_DIR}/platform/ui/tests/lsan.supp:intercept_tls_get_addr=0")

# The roads: whole programs (zorvex in its windows, the headless drivers),
# the loopback service and an X server, real-time under the sanitizers.
# The test command runs more tests at once than the machine has cores
# (ZORVEX_TEST_JOBS, CTest's slots; the cores this configure may use when
# not given: the tests run where the tree is configured): most suites wait
# on real time, windows, processes or sockets for much of their run, and
# with one test per core the cores were busy only 70 % of the test step
# (scripts/dev.sh chooses half as many tests again as cores).
# Two roads at once starve each other's audio and pictures, so they hold
# one lock and run one at a time, each taking half of the slots, at least
# one.
execute_process(COMMAND nproc OUTPUT_VARIABLE _zv_cores OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _zv_nproc_rc ERROR_QUIET)
if(NOT _zv_nproc_rc EQUAL 0 OR NOT _zv_cores MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT _zv_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(ZORVEX_TEST_JOBS ${_zv_cores} CACHE STRING "Tests the test command runs at once (CTest -j)")
math(EXPR ZORVEX_ROAD_PROCESSORS "${ZORVEX_TEST_JOBS} / 2")
if(ZORVEX_ROAD_PROCESSORS LESS 1)
  set(ZORVEX_ROAD_PROCESSORS 1)
endif()
function(zorvex_road_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK zorvex_road PROCESSORS ${ZORVEX_ROAD_PROCESSORS})
endfunction()

# ZORVEX_THREAD_SAFETY (clang only): the libraries that call
# zorvex_thread_safety() are compiled with Clang's thread-safety analysis,
# its warnings as errors. The test command's sanitizer tree (clang) turns
# it on, so a broken lock rule fails its build; `scripts/syntax_check.py
# TREE --only -Wthread-safety` checks a tree configured with it without
# building. The other builds leave it off.
option(ZORVEX_THREAD_SAFETY "Check lock annotations with clang -Wthread-safety (errors)" OFF)
if(ZORVEX_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZORVEX_THREAD_SAFETY needs clang (CXX=clang++)")
endif()
# Every library that calls it also joins the target "thread_safety_libs":
# building that target checks every annotated library, a new one included.
if(NOT TARGET thread_safety_libs)
  add_custom_target(thread_safety_libs)
endif()
function(zorvex_thread_safety target)
  if(ZORVEX_THREAD_SAFETY)
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
  add_dependencies(thread_safety_libs ${target})
endfunction()

# ZORVEX_UNITY_BUILD=ON compiles the test programs as unity builds: a batch
# of a program's test files goes through the compiler as one file, so
# GoogleTest's, the standard library's and Qt's headers are parsed, and the
# templates the files share are instantiated and compiled, once a batch
# instead of once a file. Test files are most of what the test command
# compiles, so the option is on by default; -DZORVEX_UNITY_BUILD=OFF
# compiles every file on its own (to tell whether a fault comes from a file
# or from the batch it shares).
# ZORVEX_UNITY_LIBRARIES=ON batches the libraries' and programs' own files
# the same way: a window library's files each parse QtWidgets, and that
# parse is most of their compile time. It is the default in the sanitizer
# trees and the lock check's tree. The optimised trees keep the libraries
# file by file: a batch lets the optimiser inline across the files it
# joins, which would change what the benchmarks measure.
# A batch is one member of its library's archive, and a program links the
# whole member when it needs any file of it. zorvex's start links only the
# members it needs and loads the rest of the core (the codecs, the sound
# and screen libraries) with the meeting modules; a library whose files
# the start partly needs names the files on one side of that line with
# zorvex_reach_apart (app/shell/start_reach.cmake), and its batches never
# mix the two sides, so the program links the same files either way.
# File-local helpers of the same name in two files of one target (a
# WaitUntil, a kWidth in two anonymous namespaces) collide in a batch: give
# them distinct names or move them into a shared header. Qt defines
# slots, signals and emit as macros: a header that can follow Qt's in a
# batch uses none of them as a name. A file that truly cannot share a
# batch opts out with the source property SKIP_UNITY_BUILD_INCLUSION, its
# reason beside it.
option(ZORVEX_UNITY_BUILD "Compile test programs as unity builds" ON)
set(_zv_unity_libraries_default OFF)
if(NOT ZORVEX_SANITIZER STREQUAL "" OR ZORVEX_THREAD_SAFETY)
  set(_zv_unity_libraries_default ON)
endif()
option(ZORVEX_UNITY_LIBRARIES "Compile libraries and programs as unity builds too (with ZORVEX_UNITY_BUILD)"
       ${_zv_unity_libraries_default})
# 16 files a batch: the headers a batch's files share are parsed once a
# batch, and they are most of a batch's compile time, so fewer batches make
# a shorter cold build on the two cores CI has. At 16 rather than 8 the
# sanitizer tree has 309 batches instead of 360 (122 of test programs
# instead of 142) and the GCC check tree 117 instead of 148. A larger batch
# recompiles more files after an edit to one of them.
set(ZORVEX_UNITY_BATCH_SIZE 16 CACHE STRING "Files per unity batch")
# Called once, after every folder is added: every test program (an
# executable linking GoogleTest), however its folder defines it, and with
# ZORVEX_UNITY_LIBRARIES every other library and program.
function(zorvex_unity_builds)
  if(NOT ZORVEX_UNITY_BUILD)
    return()
  endif()
  _zorvex_library_targets(${PROJECT_SOURCE_DIR} all)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(links ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND links MATCHES "GTest::")
      if(NOT ZORVEX_BUILD_TESTS)
        continue()
      endif()
    elseif(NOT ZORVEX_UNITY_LIBRARIES OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # A fuzz target compiles its library's sources again, and the library
    # folder's SKIP_UNITY_BUILD_INCLUSION does not reach another folder's
    # targets: fuzz targets stay file by file.
    if(t MATCHES "^fuzz_")
      continue()
    endif()
    # A target whose folder set UNITY_BUILD OFF (with its reason) stays file
    # by file.
    get_property(chosen TARGET ${t} PROPERTY UNITY_BUILD SET)
    get_target_property(unity ${t} UNITY_BUILD)
    if(chosen AND NOT unity)
      continue()
    endif()
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORVEX_UNITY_BATCH_SIZE})
    # A file that includes Xlib (directly or through the tests' X server,
    # the input recorder's or the shared-memory bench's header) compiles on its own: Xlib's macros and names
    # (None, Status, Bool, Font, Region) break Qt's headers and the
    # libraries' own names in the files after it in a batch.
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s IN LISTS srcs)
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} OUTPUT_VARIABLE abs)
      if(NOT abs MATCHES "\\.(cpp|cc|c)$" OR NOT EXISTS ${abs})
        continue()
      endif()
      file(STRINGS ${abs} x11 LIMIT_COUNT 1
           REGEX "^#include [<\"](X11/|.*/(xvfb_server|x_input_recorder|bare_xshm)\\.h)")
      # A file that calls FFmpeg stays a member of its library's archive of
      # its own: the program links only the members its start needs and
      # loads the codecs with the meeting modules; in a batch, a neighbour
      # the start needs would bring FFmpeg's libraries in at start-up.
      file(STRINGS ${abs} ffmpeg LIMIT_COUNT 1
           REGEX "^#include [<\"]lib(avcodec|avutil|avformat|swscale|swresample)/")
      if(x11 OR ffmpeg)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    get_target_property(apart ${t} ZORVEX_REACH_APART)
    if(apart)
      _zorvex_reach_groups(${t} "${apart}")
    endif()
  endforeach()
endfunction()

# zorvex_reach_apart(<library> <source>...): a program's start needs the
# named sources of <library> (as its SOURCES name them) and not its other
# sources, or the other way round; a batch joining both would bring the
# other side, and the shared libraries it calls, into the start. Batches
# hold files of one side only, each side in batches of
# ZORVEX_UNITY_BATCH_SIZE in the order of SOURCES.
function(zorvex_reach_apart library)
  set_property(TARGET ${library} APPEND PROPERTY ZORVEX_REACH_APART ${ARGN})
endfunction()

function(_zorvex_reach_groups t apart)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(dir ${t} SOURCE_DIR)
  set(apart_abs "")
  foreach(s IN LISTS apart)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    list(APPEND apart_abs ${abs})
  endforeach()
  set(all_abs "")
  set(apart_n 0)
  set(rest_n 0)
  foreach(s IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    list(APPEND all_abs ${abs})
    if(NOT abs MATCHES "\\.(cpp|cc|c)$")
      continue()
    endif()
    get_source_file_property(skip ${abs} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    if(abs IN_LIST apart_abs)
      set(side apart)
    else()
      set(side rest)
    endif()
    math(EXPR batch "${${side}_n} / ${ZORVEX_UNITY_BATCH_SIZE}")
    math(EXPR ${side}_n "${${side}_n} + 1")
    set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES UNITY_GROUP ${side}_${batch})
  endforeach()
  # A renamed or moved file must not silently join the other side.
  foreach(abs IN LISTS apart_abs)
    if(NOT abs IN_LIST all_abs)
      message(FATAL_ERROR "zorvex_reach_apart(${t}): ${abs} is not one of its sources")
    endif()
  endforeach()
  set_target_properties(${t} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

function(zorvex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC zorvex_options ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
endfunction()

# The tests of a GoogleTest program, one CTest test per test suite (named
# after the suite, "Suite" or "Prefix/Suite", running "--gtest_filter=Suite.*"):
#   zorvex_gtest_discover(<target> [WORKING_DIRECTORY dir] [TEST_LIST var]
#                         [PROPERTIES name value ...] [DISCOVERY_TIMEOUT s]
#                         [LOCK <resource> LOCK_MATCHING <regex>])
# PROPERTIES go to every test as given (a list value such as LABELS "a;b"
# or ENVIRONMENT stays whole); TIMEOUT is the time limit of one case, and a
# suite may take that long for each of its cases, up to
# ZORVEX_SUITE_TIMEOUT_CAP seconds. LOCK: a suite with a case whose full
# name ("Suite.Case") matches LOCK_MATCHING holds the resource
# (RESOURCE_LOCK). DISABLED_ cases are not run; a suite whose cases all
# skip is reported as skipped. TEST_LIST names a variable CTest sets to the
# tests' names, for include files that set more properties.
# ZORVEX_TEST_PER_CASE=ON makes one CTest test (and process) per case
# instead, as GoogleTest's own discovery does: for running one case on its
# own, or telling whether a case fails only after another in its process.
option(ZORVEX_TEST_PER_CASE "One CTest test per GoogleTest case instead of per suite" OFF)
set(ZORVEX_SUITE_TIMEOUT_CAP 1200 CACHE STRING "Largest time limit of one test suite, in seconds")
set(_zv_suites_script ${CMAKE_CURRENT_LIST_DIR}/ZorvexSuites.cmake)
function(zorvex_gtest_discover target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;LOCK;LOCK_MATCHING"
                        "PROPERTIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zorvex_gtest_discover(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_LOCK AND NOT ARG_LOCK_MATCHING)
    set(ARG_LOCK_MATCHING ".")
  endif()
  # The time limit of one case is taken out of the properties; the others
  # are passed on as they are.
  set(timeout 1500)
  set(props "")
  list(LENGTH ARG_PROPERTIES n)
  set(i 0)
  while(i LESS n)
    list(GET ARG_PROPERTIES ${i} key)
    math(EXPR i "${i} + 1")
    list(GET ARG_PROPERTIES ${i} value)
    math(EXPR i "${i} + 1")
    if(key STREQUAL "TIMEOUT")
      set(timeout ${value})
    elseif(NOT value STREQUAL "")
      string(APPEND props "${key};${value};")
    endif()
  endwhile()
  string(REGEX REPLACE ";$" "" props "${props}")
  set(per_case OFF)
  if(ZORVEX_TEST_PER_CASE)
    set(per_case ON)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(params ${base}_suites_params.cmake)
  set(out ${base}_suites.cmake)
  file(GENERATE OUTPUT ${params} CONTENT
"set(_zv_exe [==[$<TARGET_FILE:${target}>]==])
set(_zv_out [==[${out}]==])
set(_zv_workdir [==[${ARG_WORKING_DIRECTORY}]==])
set(_zv_props [==[${props}]==])
set(_zv_timeout ${timeout})
set(_zv_cap ${ZORVEX_SUITE_TIMEOUT_CAP})
set(_zv_per_case ${per_case})
set(_zv_lock [==[${ARG_LOCK}]==])
set(_zv_lock_match [==[${ARG_LOCK_MATCHING}]==])
set(_zv_list_var [==[${ARG_TEST_LIST}]==])
set(_zv_list_timeout ${ARG_DISCOVERY_TIMEOUT})
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DZV_PARAMS=${params} -P ${_zv_suites_script}
    BYPRODUCTS ${out}
    VERBATIM)
  # CTest reads this: it writes the tests again when the program, its
  # parameters or the script changed since (a program built before the
  # script changed), and names a program that was never built.
  set(include ${base}_suites_include.cmake)
  file(WRITE ${include}
"include([==[${_zv_suites_script}]==])
include([==[${params}]==])
if(EXISTS \"\${_zv_exe}\")
  if(NOT EXISTS [==[${out}]==] OR \"\${_zv_exe}\" IS_NEWER_THAN [==[${out}]==]
     OR [==[${params}]==] IS_NEWER_THAN [==[${out}]==]
     OR [==[${_zv_suites_script}]==] IS_NEWER_THAN [==[${out}]==])
    _zorvex_discover_suites([==[${params}]==] FALSE)
  endif()
  include([==[${out}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# One GoogleTest executable per library, "<label>_tests", every test labelled
# with the library's folder name so "ctest -L <label>" runs just that library.
#   zorvex_tests(<label> SOURCES ... [DEPS ...] [TIMEOUT s] [ENV ...]
#                [LOCK <resource> LOCK_MATCHING <regex>])
# LOCK: the tests whose names match LOCK_MATCHING never run beside another
# test holding the same resource (CTest's RESOURCE_LOCK), e.g. the tests
# that start a JACK server of their own: servers started side by side share
# JACK's registry and disturb each other's clients.
function(zorvex_tests label)
  if(NOT ZORVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK;LOCK_MATCHING" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(exe ${label}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE zorvex_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(lock "")
  if(ARG_LOCK)
    set(lock LOCK ${ARG_LOCK} LOCK_MATCHING "${ARG_LOCK_MATCHING}")
  endif()
  zorvex_gtest_discover(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}"
    DISCOVERY_TIMEOUT 60 ${lock})
endfunction()

# zorvex_gtest_discover for a test executable whose tests carry more than one
# label:
#   zorvex_discover_tests(<target> LABELS <label>... [TIMEOUT seconds] [SERIAL])
# SERIAL runs each test with no other test beside it: for tests that hold a
# real-time rate.
function(zorvex_discover_tests target)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "zorvex_discover_tests(${target}) needs LABELS")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  zorvex_gtest_discover(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${serial}
    DISCOVERY_TIMEOUT 60)
endfunction()

function(zorvex_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zorvex_options ${ARG_DEPS} benchmark::benchmark)
  if(NOT ZORVEX_BENCH_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# The layering test: every library's links and #include lines held to the
# layer order of the top CMakeLists.txt (scripts/check_layers.py). Called
# once, after every folder is added: it writes each library's name, folder,
# sources and links to a file the test reads.
function(_zorvex_library_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zorvex_library_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zorvex_layer_check)
  if(NOT ZORVEX_BUILD_TESTS)
    return()
  endif()
  _zorvex_library_targets(${PROJECT_SOURCE_DIR} all)
  set(lines "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT|MODULE|INTERFACE)_LIBRARY$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(v sources links ilinks)
      if(NOT ${v})
        set(${v} "")
      endif()
    endforeach()
    string(APPEND lines "${t}|${dir}|${sources}|${links};${ilinks}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layer_targets.txt "${lines}")
  find_program(ZORVEX_PYTHON3 python3 REQUIRED)
  add_test(NAME layering
           COMMAND ${ZORVEX_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/check_layers.py
                   ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/layer_targets.txt)
  set_tests_properties(layering PROPERTIES LABELS layering TIMEOUT 60)
  # The check itself on small trees: what it refuses and what it lets through.
  add_test(NAME layering_rules
           COMMAND ${ZORVEX_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/tests/check_layers_test.py)
  set_tests_properties(layering_rules PROPERTIES LABELS layering TIMEOUT 120)
endfunction()

# zorvex_headers_only(<name> <imported target>)
# A system library's headers and compile flags without its link, for the
# libraries the program opens when a feature first needs them
# (baselib/late_library.h): the program then does not load them at start.
function(zorvex_headers_only name imported)
  add_library(${name} INTERFACE IMPORTED)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${imported} ${property})
    if(value)
      set_property(TARGET ${name} PROPERTY ${property} "${value}")
    endif()
  endforeach()
endfunction()
