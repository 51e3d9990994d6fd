# The string tables in three languages, the message box and OEM texts, and
# the global helpers (included from this folder's CMakeLists.txt after the
# library is defined).
#
# The tables are Qt Linguist files (resources/lang/<code>.ts) compiled to
# <code>.qm by lrelease (Debian's qt6-l10n-tools) at build time, into
# <build>/share/zorvex/lang (where programs run from the build folder find
# them) and installed to <prefix>/share/zorvex/lang.
target_sources(app_ui_controls PRIVATE
  strings/language_rules.cpp
  strings/shell_values.cpp
  strings/zv_log_adaptor.cpp
  strings/zv_common_string.cpp
  strings/string_detection.cpp
  strings/global_methods.cpp)
# The log lines reach the core's log through the adaptors.
target_link_libraries(app_ui_controls PUBLIC app_models app_adaptors)

find_program(ZORVEX_LRELEASE NAMES lrelease PATHS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/bin NO_DEFAULT_PATH)
find_program(ZORVEX_LRELEASE NAMES lrelease-qt6 lrelease REQUIRED)

set(ZORVEX_LANG_CODES en zh-Hans zh-Hant)
set(ZORVEX_BUILT_LANG_DIR ${PROJECT_BINARY_DIR}/share/zorvex/lang)
set(_zv_qm_files)
foreach(code IN LISTS ZORVEX_LANG_CODES)
  set(ts ${PROJECT_SOURCE_DIR}/resources/lang/${code}.ts)
  set(qm ${ZORVEX_BUILT_LANG_DIR}/${code}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORVEX_BUILT_LANG_DIR}
    COMMAND ${ZORVEX_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "lrelease ${code}.ts"
    VERBATIM)
  list(APPEND _zv_qm_files ${qm})
endforeach()
add_custom_target(zorvex_lang_tables ALL DEPENDS ${_zv_qm_files})
add_dependencies(app_ui_controls zorvex_lang_tables)
# The package step builds what the install rules name (cmake/InstalledTargets.cmake).
set_source_files_properties(${_zv_qm_files} PROPERTIES ZORVEX_MADE_BY zorvex_lang_tables)
install(FILES ${_zv_qm_files} DESTINATION share/zorvex/lang)

set_property(SOURCE strings/zv_common_string.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZORVEX_BUILT_LANG_DIR=\"${ZORVEX_BUILT_LANG_DIR}\"")
# A test build (one that uses the cloud services' test keys).
option(ZORVEX_DEVELOPMENT_BUILD "A test build: the cloud services' test keys" OFF)
if(ZORVEX_DEVELOPMENT_BUILD)
  set_property(SOURCE strings/global_methods.cpp APPEND PROPERTY COMPILE_DEFINITIONS ZORVEX_DEVELOPMENT_BUILD=1)
endif()
