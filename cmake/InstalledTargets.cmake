# zorvex_installed: one target that builds everything `cmake --install`
# (and so cpack) puts into the package. The package tree skips the install
# step's dependency on the whole tree (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY):
# only the program is built, not the tools beside it. A list of what to
# build kept by hand drifted from the install rules once (the launcher was
# installed but never built, and cpack failed after the whole build), so
# the list is taken from the install rules themselves: install() is wrapped
# here, and every target an install(TARGETS) names becomes a dependency.
# A file installed from the build tree must say which target makes it, as
# a source property ZORVEX_MADE_BY on the file (e.g. the language tables);
# configuring fails when one does not, rather than the package step later.
# Included from the top-level CMakeLists.txt before its subdirectories.

set_property(GLOBAL PROPERTY ZORVEX_INSTALLED_TARGETS "")

# Every keyword that ends the list of targets or files in an install() call.
set(_zv_install_keywords
  ARCHIVE BUNDLE COMPONENT CONFIGURATIONS CXX_MODULES_BMI DESTINATION EXCLUDE_FROM_ALL EXPORT FILE_SET
  FILES_MATCHING FRAMEWORK INCLUDES LIBRARY NAMELINK_COMPONENT NAMELINK_ONLY NAMELINK_SKIP OBJECTS OPTIONAL
  PATTERN PERMISSIONS PRIVATE_HEADER PUBLIC_HEADER REGEX RENAME RESOURCE RUNTIME RUNTIME_DEPENDENCIES
  RUNTIME_DEPENDENCY_SET TYPE USE_SOURCE_PERMISSIONS)

function(install kind)
  if(kind MATCHES "^(TARGETS|FILES|PROGRAMS|DIRECTORY)$")
    foreach(item IN LISTS ARGN)
      if(item IN_LIST _zv_install_keywords)
        break()
      endif()
      if(kind STREQUAL "TARGETS")
        set_property(GLOBAL APPEND PROPERTY ZORVEX_INSTALLED_TARGETS ${item})
        continue()
      endif()
      if(item MATCHES "^\\$<")
        message(FATAL_ERROR "install(${kind} ${item}): a generator expression hides whether the build makes it")
      endif()
      cmake_path(ABSOLUTE_PATH item BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build_tree)
      if(in_build_tree)
        get_source_file_property(made_by "${path}" ZORVEX_MADE_BY)
        if(NOT made_by)
          message(FATAL_ERROR "install(${kind} ${item}): a file of the build tree needs the source property "
                              "ZORVEX_MADE_BY naming the target that makes it")
        endif()
        set_property(GLOBAL APPEND PROPERTY ZORVEX_INSTALLED_TARGETS ${made_by})
      endif()
    endforeach()
  endif()
  _install(${kind} ${ARGN})
endfunction()

# At the end of the top-level directory, once every install rule is known.
function(_zv_installed_target)
  get_property(targets GLOBAL PROPERTY ZORVEX_INSTALLED_TARGETS)
  list(REMOVE_DUPLICATES targets)
  add_custom_target(zorvex_installed)
  if(targets)
    add_dependencies(zorvex_installed ${targets})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zv_installed_target)
