# The libraries are compiled in batches: each batch is one translation unit that includes up to
# CORVANE_UNITY_BATCH of a library's source files, so the heavy headers (Qt, JSON, coroutines) are
# parsed once per batch rather than once per file. This is what keeps a build from scratch (CI on
# two cores) within its budget as the rooms grow.
#
# The batch files include their sources by paths relative to the repository (never absolute), so a
# clone in another folder writes the same batch files and hits the compiler cache.
#
# What this asks of the code: names in an anonymous namespace (or static) must not clash with
# those of another file of the same library, since neighbours may share a translation unit. A file
# that cannot share one says so with the source property CORVANE_OWN_UNIT.
#
# -DCORVANE_UNITY_BUILD=OFF compiles every file on its own (quicker to rebuild one edited file).

option(CORVANE_UNITY_BUILD "Compile each library's sources in batches" ON)
set(CORVANE_UNITY_BATCH 8 CACHE STRING "Source files per batch of a unity build")

function(_corvane_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _corvane_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_corvane_write_batch target index content)
  set(file ${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp)
  # Written only when it changes, so a new configure does not rebuild the batch.
  file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one batch of ${target}.\n${content}" @ONLY)
  target_sources(${target} PRIVATE ${file})
endfunction()

function(corvane_unity_build target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(content "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE abs)
    get_source_file_property(own ${abs} TARGET_DIRECTORY ${target} CORVANE_OWN_UNIT)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${abs} NORMALIZE inside)
    if(own OR NOT inside OR NOT EXISTS ${abs})
      continue()
    endif()
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
    string(APPEND content "#include \"${rel}\"\n")
    # Still listed (AUTOMOC scans it, editors find it), no longer compiled on its own.
    set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL CORVANE_UNITY_BATCH)
      _corvane_write_batch(${target} ${index} "${content}")
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    _corvane_write_batch(${target} ${index} "${content}")
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # GCC takes an included source file for a header and warns of every type of its anonymous
  # namespace held by a template's instance (coroutine frames); in a source file that is fine.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Every static library of the build with more than one source file is compiled in batches (the
# tests are one file each already).
function(corvane_unity_build_libraries)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  _corvane_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      corvane_unity_build(${target})
    endif()
  endforeach()
endfunction()
