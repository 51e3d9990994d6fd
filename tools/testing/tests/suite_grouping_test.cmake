# The CTest tests written from a GoogleTest program's listing, one per suite
# and one per case, run over suite_grouping_fixture: what CTest reports for
# each and the properties each carries.
#   cmake -DFIXTURE=<program> -DSCRIPT=<ZorvexSuites.cmake> -DCTEST=<ctest>
#         -P suite_grouping_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${SCRIPT})

set(root "$ENV{TMPDIR}")
if(root STREQUAL "")
  set(root "${CMAKE_CURRENT_BINARY_DIR}")
endif()
string(RANDOM LENGTH 8 tag)
set(dir "${root}/suite-grouping-${tag}")
file(MAKE_DIRECTORY "${dir}")
set(failures "")
# The fixture's runs make their homes here, so that the case that dies
# (and leaves its home) leaves nothing outside this folder.
set(ENV{ZORVEX_TEST_ROOT} "${dir}")

# Writes the CTest file for the fixture and returns what CTest says of it:
# the verdict of each test by name (verdict_<name>) and its properties as
# CTest's JSON.
function(discover_and_run mode)
  set(work "${dir}/${mode}")
  file(MAKE_DIRECTORY "${work}")
  set(per_case OFF)
  if(mode STREQUAL "case")
    set(per_case ON)
  endif()
  file(WRITE "${work}/params.cmake"
"set(_zv_exe [==[${FIXTURE}]==])
set(_zv_out [==[${work}/tests.cmake]==])
set(_zv_workdir [==[${work}]==])
set(_zv_props [==[LABELS;one\\;two;ENVIRONMENT;A=1\\;B=2]==])
set(_zv_timeout 10)
set(_zv_cap 25)
set(_zv_per_case ${per_case})
set(_zv_lock jack)
set(_zv_lock_match [==[[.]Jack]==])
set(_zv_list_var names)
set(_zv_list_timeout 60)
")
  file(WRITE "${work}/CTestTestfile.cmake" "include([==[${SCRIPT}]==])\n")
  if(mode STREQUAL "case")
    # Listed by CTest as it reads its files (a program built before the
    # script changed), under CTest's own policies.
    file(APPEND "${work}/CTestTestfile.cmake" "_zorvex_discover_suites([==[${work}/params.cmake]==] FALSE)\n")
  else()
    _zorvex_discover_suites("${work}/params.cmake" TRUE)
  endif()
  file(APPEND "${work}/CTestTestfile.cmake" "include(tests.cmake)\n")
  if(mode STREQUAL "suite")
    # The same suites again from a second program (the fixture under
    # another name).
    file(CREATE_LINK "${FIXTURE}" "${work}/second_fixture" SYMBOLIC)
    file(READ "${work}/params.cmake" params)
    string(REPLACE "${FIXTURE}" "${work}/second_fixture" params "${params}")
    string(REPLACE "${work}/tests.cmake" "${work}/second.cmake" params "${params}")
    file(WRITE "${work}/second_params.cmake" "${params}")
    _zorvex_discover_suites("${work}/second_params.cmake" TRUE)
    file(APPEND "${work}/CTestTestfile.cmake" "include(second.cmake)\n")
  endif()
  execute_process(COMMAND ${CTEST} --show-only=json-v1
                  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE json RESULT_VARIABLE rc TIMEOUT 120)
  set(json_${mode} "${json}" PARENT_SCOPE)
  # The cases the programs skip go to a list of this run's own, not to the
  # list of the test command that runs this test.
  set(ENV{ZORVEX_TEST_SKIPPED_CASES} "${work}/skipped.txt")
  execute_process(COMMAND ${CTEST} -j2
                  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  set(out_${mode} "${out}" PARENT_SCOPE)
endfunction()

# verdict(<mode> <test name> <Passed|Failed|Skipped|Disabled|absent>)
function(expect_verdict mode name verdict)
  string(REPLACE "." "[.]" quoted "${name}")
  set(out "${out_${mode}}")
  set(got absent)
  if(out MATCHES "Test +#[0-9]+: ${quoted} [.]+ +Passed")
    set(got Passed)
  elseif(out MATCHES "Test +#[0-9]+: ${quoted} [.]+[*]+Skipped")
    set(got Skipped)
  elseif(out MATCHES "Test +#[0-9]+: ${quoted} [.]+[*]+Not Run .Disabled")
    set(got Disabled)
  elseif(out MATCHES "Test +#[0-9]+: ${quoted} [.]+[*]*(Failed|Exception|Subprocess)")
    set(got Failed)
  endif()
  if(NOT got STREQUAL verdict)
    set(failures "${failures};${mode}: ${name} is ${got}, expected ${verdict}" PARENT_SCOPE)
  endif()
endfunction()

# property(<out var> <mode> <test name> <property>): the value, lists joined by ";".
function(property out mode name prop)
  set(json "${json_${mode}}")
  set(value "<no test>")
  string(JSON count ERROR_VARIABLE error LENGTH "${json}" tests)
  if(error OR count EQUAL 0)
    set(${out} "${value}" PARENT_SCOPE)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON n GET "${json}" tests ${i} name)
    if(n STREQUAL name)
      set(value "<unset>")
      string(JSON pcount LENGTH "${json}" tests ${i} properties)
      math(EXPR plast "${pcount} - 1")
      foreach(j RANGE ${plast})
        string(JSON pn GET "${json}" tests ${i} properties ${j} name)
        if(pn STREQUAL prop)
          string(JSON type TYPE "${json}" tests ${i} properties ${j} value)
          if(type STREQUAL "ARRAY")
            string(JSON vcount LENGTH "${json}" tests ${i} properties ${j} value)
            math(EXPR vlast "${vcount} - 1")
            set(value "")
            foreach(k RANGE ${vlast})
              string(JSON v GET "${json}" tests ${i} properties ${j} value ${k})
              list(APPEND value "${v}")
            endforeach()
          else()
            string(JSON value GET "${json}" tests ${i} properties ${j} value)
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(expect_property mode name prop expected)
  property(got ${mode} "${name}" ${prop})
  string(REGEX REPLACE "^([0-9]+)[.]0+$" "\\1" got "${got}")
  if(NOT got STREQUAL expected)
    set(failures "${failures};${mode}: ${name} ${prop} is '${got}', expected '${expected}'" PARENT_SCOPE)
  endif()
endfunction()

discover_and_run(suite)
discover_and_run(case)

# One test per suite: a skip hides neither a failure nor a pass, a suite
# skips only when all its cases did, a death in a later case fails it.
foreach(entry IN ITEMS "Mixed=Passed" "FailBesideSkip=Failed" "AllSkip=Skipped" "Partly=Passed"
                       "Locked=Passed" "Values/Param=Passed" "Crash=Failed" "DISABLED_Off=Disabled")
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 verdict)
  expect_verdict(suite "${name}" ${verdict})
endforeach()
expect_verdict(suite "Mixed.Passes" absent)
# A suite name two programs share fails as such, once for each.
expect_verdict(suite "Mixed_ALSO_IN_second_fixture" Failed)
expect_verdict(suite "Values/Param_ALSO_IN_second_fixture" Failed)
get_filename_component(fixture_name "${FIXTURE}" NAME)
expect_verdict(suite "Mixed_ALSO_IN_${fixture_name}" absent)
string(REGEX MATCHALL "Test +#[0-9]+: [A-Za-z0-9_/]+_ALSO_IN_" also "${out_suite}")
list(LENGTH also also)
if(NOT also EQUAL 8)
  # Eight suites the second program has again, each named once.
  list(APPEND failures "suite: ${also} tests of a name taken twice, expected 8")
endif()
# The time limit grows with the cases that run, up to the cap.
expect_property(suite "Mixed" TIMEOUT 20)
expect_property(suite "Partly" TIMEOUT 10)
expect_property(suite "Values/Param" TIMEOUT 25)
# The lock goes to the suite with a matching case, and only to it.
expect_property(suite "Locked" RESOURCE_LOCK "jack")
expect_property(suite "Mixed" RESOURCE_LOCK "<unset>")
# Lists given as properties reach every test whole.
expect_property(suite "Mixed" LABELS "one;two")
expect_property(suite "Mixed" ENVIRONMENT "A=1;B=2")
expect_property(suite "Mixed" WORKING_DIRECTORY "${dir}/suite")
expect_property(suite "Values/Param" LABELS "one;two")

# One test per case, as before grouping.
foreach(entry IN ITEMS "Mixed.Passes=Passed" "Mixed.Skips=Skipped" "FailBesideSkip.Fails=Failed"
                       "FailBesideSkip.Skips=Skipped" "AllSkip.First=Skipped" "Partly.Runs=Passed"
                       "Partly.DISABLED_WouldFail=Disabled" "DISABLED_Off.WouldFail=Disabled"
                       "Values/Param.IsSmall/2=Passed" "Crash.First=Passed" "Crash.Second=Failed")
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 verdict)
  expect_verdict(case "${name}" ${verdict})
endforeach()
expect_property(case "Locked.JackServer" RESOURCE_LOCK "jack")
expect_property(case "Locked.Plain" RESOURCE_LOCK "<unset>")
expect_property(case "Mixed.Passes" TIMEOUT 10)

# Every case skipped inside a program is listed with its reason, whether
# its suite passed, failed or skipped; failed, disabled and passed cases
# are not.
foreach(mode IN ITEMS suite case)
  set(listed "")
  if(EXISTS "${dir}/${mode}/skipped.txt")
    file(STRINGS "${dir}/${mode}/skipped.txt" listed)
    list(REMOVE_DUPLICATES listed)
    list(SORT listed)
  endif()
  set(expected "AllSkip.First\tskipped" "AllSkip.Second\tskipped" "FailBesideSkip.Skips\tskipped"
               "Mixed.Skips\ta case that cannot run here")
  if(NOT listed STREQUAL expected)
    list(JOIN listed " | " got)
    list(APPEND failures "${mode}: the skipped cases listed are '${got}'")
  endif()
endforeach()

# The names the CTest file hands to include files that follow it.
file(READ "${dir}/suite/tests.cmake" written)
string(REGEX MATCH "set[(]names [[]=[[]([^]]*)[]]=[]][)]" found "${written}")
set(names "${CMAKE_MATCH_1}")
if(NOT "Values/Param" IN_LIST names OR NOT "Mixed" IN_LIST names OR "Mixed.Passes" IN_LIST names)
  list(APPEND failures "suite: the test list names the wrong tests: '${names}'")
endif()

file(REMOVE_RECURSE "${dir}")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Suite discovery:\n  ${text}\n\nsuite run:\n${out_suite}\ncase run:\n${out_case}")
endif()
message(STATUS "Suite discovery: every verdict and property as expected")
