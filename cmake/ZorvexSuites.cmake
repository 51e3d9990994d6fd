# Lists a GoogleTest program's tests and writes the CTest file that runs
# them: by default one CTest test per test suite (one process runs every
# case of the suite, "--gtest_filter=Suite.*"), or, with per-case set, one
# per case as GoogleTest's own discovery does.
#
# Starting and ending a program under the sanitizers costs about half a CPU
# second before a test does anything (the leak check at exit most of it);
# with one process per case that was a quarter of the whole test step.
#
# Run as a script ("cmake -DZV_PARAMS=<file> -P ZorvexSuites.cmake") after
# the program is linked, and included by the CTest include file that
# zorvex_gtest_discover() writes, which runs it again whenever the program,
# its parameters or this script are newer than the CTest file. The
# parameters file sets:
#   _zv_exe         the test program
#   _zv_out         the CTest file to write
#   _zv_workdir     working folder of the tests (may be empty)
#   _zv_props       properties of every test, name/value pairs; values that
#                   are lists have their ";" escaped as "\;"
#   _zv_timeout     time limit of one case, in seconds
#   _zv_cap         the largest time limit a suite gets
#   _zv_per_case    ON: one CTest test per case
#   _zv_lock        a resource (RESOURCE_LOCK) given to every test that runs
#   _zv_lock_match  a case whose full name matches this
#   _zv_list_var    variable the CTest file sets to the names of its tests
#   _zv_list_timeout  seconds the listing may take

# CTest reads its files under the oldest policies; these functions keep the
# ones they were written for (IN_LIST, lists with empty elements).
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

function(_zorvex_quote out value)
  # A bracket argument keeps every character as it is.
  set(eq "=")
  while(value MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

# One CTest name must select one suite: a second program with a suite (or
# case) of a name already taken adds a test that fails and says so.
function(_zorvex_claim_test name program)
  get_property(claimed GLOBAL PROPERTY "_zorvex_test_${name}" SET)
  get_property(owner GLOBAL PROPERTY "_zorvex_test_${name}")
  if(claimed AND NOT "${owner}" STREQUAL "${program}")
    add_test("${name}_ALSO_IN_${program}" sh -c
             "echo '${program} and ${owner} both have a test suite named ${name}: rename one'; exit 1")
  endif()
  set_property(GLOBAL PROPERTY "_zorvex_test_${name}" "${program}")
endfunction()

# fatal: a listing that fails stops the build; otherwise (CTest reading its
# files) it becomes a test that fails, naming the program.
function(_zorvex_discover_suites params fatal)
  include(${params})
  execute_process(COMMAND "${_zv_exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${_zv_workdir}"
                  TIMEOUT ${_zv_list_timeout}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE "\n" "\n    " listing "${listing}${listing_err}")
    if(fatal)
      message(FATAL_ERROR "Listing the tests of ${_zv_exe} failed (${rc}):\n    ${listing}")
    endif()
    get_filename_component(program "${_zv_exe}" NAME)
    _zorvex_quote(exe "${_zv_exe}")
    file(WRITE "${_zv_out}" "add_test(${program}_NOT_LISTED ${exe} --gtest_list_tests)\n")
    return()
  endif()

  # "Suite.", then its cases indented by two spaces; a parameterised or
  # typed suite or case carries "  # GetParam() = ..." after its name. Other
  # lines (gtest_main's "Running main() from ...") are neither.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)

  set(common_props "")
  if(NOT _zv_workdir STREQUAL "")
    _zorvex_quote(q "${_zv_workdir}")
    string(APPEND common_props " WORKING_DIRECTORY ${q}")
  endif()
  list(LENGTH _zv_props n)
  set(i 0)
  math(EXPR last "${n} - 1")
  while(i LESS last)
    list(GET _zv_props ${i} key)
    math(EXPR i "${i} + 1")
    list(GET _zv_props ${i} value)
    math(EXPR i "${i} + 1")
    string(REPLACE "\\;" ";" value "${value}")
    _zorvex_quote(q "${value}")
    string(APPEND common_props " ${key} ${q}")
  endwhile()

  _zorvex_quote(exe "${_zv_exe}")
  get_filename_component(program "${_zv_exe}" NAME)
  set(content "# Written by ZorvexSuites.cmake from the listing of ${_zv_exe}\n")
  set(names "")
  foreach(suite IN LISTS suites)
    set(enabled "")
    set(locked FALSE)
    foreach(case IN LISTS cases_${suite})
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT case MATCHES "^DISABLED_")
        list(APPEND enabled "${case}")
      endif()
      if(NOT _zv_lock STREQUAL "" AND "${suite}.${case}" MATCHES "${_zv_lock_match}")
        set(locked TRUE)
      endif()
    endforeach()
    if(_zv_per_case)
      foreach(case IN LISTS cases_${suite})
        set(name "${suite}.${case}")
        _zorvex_quote(qname "${name}")
        _zorvex_quote(filter "--gtest_filter=${name}")
        string(APPEND content "add_test(${qname} ${exe} ${filter})\n")
        set(props "${common_props} TIMEOUT ${_zv_timeout} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
        if(NOT case IN_LIST enabled)
          string(APPEND props " DISABLED TRUE")
        endif()
        if(NOT _zv_lock STREQUAL "" AND name MATCHES "${_zv_lock_match}")
          string(APPEND props " RESOURCE_LOCK ${_zv_lock}")
        endif()
        string(APPEND content "set_tests_properties(${qname} PROPERTIES${props})\n")
        string(APPEND content "_zorvex_claim_test(${qname} ${program})\n")
        list(APPEND names "${name}")
      endforeach()
    else()
      _zorvex_quote(qname "${suite}")
      _zorvex_quote(filter "--gtest_filter=${suite}.*")
      string(APPEND content "add_test(${qname} ${exe} ${filter})\n")
      # The suite may take as long as its cases each may, within the cap.
      list(LENGTH enabled count)
      math(EXPR timeout "${count} * ${_zv_timeout}")
      if(timeout LESS _zv_timeout)
        set(timeout ${_zv_timeout})
      endif()
      set(cap ${_zv_cap})
      if(cap LESS _zv_timeout)
        set(cap ${_zv_timeout})
      endif()
      if(timeout GREATER cap)
        set(timeout ${cap})
      endif()
      # Skipped only when every case was: a skip beside a failure must not
      # hide it (CTest's skip expression wins over the exit code), and
      # cases passed beside a skipped one make the suite pass.
      set(props "${common_props} TIMEOUT ${timeout}")
      if(count GREATER 0)
        string(APPEND props " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ${count} tests?, listed below]==]")
      else()
        string(APPEND props " DISABLED TRUE")
      endif()
      if(locked)
        string(APPEND props " RESOURCE_LOCK ${_zv_lock}")
      endif()
      string(APPEND content "set_tests_properties(${qname} PROPERTIES${props})\n")
      string(APPEND content "_zorvex_claim_test(${qname} ${program})\n")
      list(APPEND names "${suite}")
    endif()
  endforeach()
  if(NOT _zv_list_var STREQUAL "")
    _zorvex_quote(q "${names}")
    string(APPEND content "set(${_zv_list_var} ${q})\n")
  endif()
  file(WRITE "${_zv_out}" "${content}")
endfunction()

cmake_policy(POP)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED ZV_PARAMS)
  _zorvex_discover_suites("${ZV_PARAMS}" TRUE)
endif()
