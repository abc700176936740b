# tarnex_add_tests(<name> SOURCES <files...> LIBS <targets...> [PREFIX <prefix>]
#                  [TIMEOUT <seconds>] [ALONE <file names...>])
# One GoogleTest executable whose cases CTest lists one by one (each name
# led by <prefix> when given) and runs in parallel, each stopped after
# TIMEOUT seconds (300 unless given).
# Tests never take the developer's screen: programs they start stay headless
# (the live display's own tests start an X server of their own).
# The test code itself is compiled without optimisation: the libraries under
# test keep the build's level, and the test bodies, which are half of the
# build's time, compile in less than half of it (and the sanitizers see every
# access they make). GoogleTest's headers are precompiled once per program.
# Test programs are linked as position-dependent executables: a suite starts
# one process per test, and a large position-independent program spends
# most of its start applying its relocations.
# With TARNEX_UNITY_TESTS (on unless turned off) a program's test files are
# compiled in batches of eight, one compiler run per batch: the headers they
# share are read and their templates made once per batch instead of once per
# file, which takes the test code's compile time down by more than a third.
# A file whose own helpers share a name with another file's of the same
# program is named in ALONE and compiled by itself.
# In the sanitizer build the test code's own globals carry no red zones:
# AddressSanitizer would register each of them, and every UBSan check's
# record with them, at the start of every test process.
# Tests look inside what they test: they see the whole repository.
function(tarnex_add_tests name)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "SOURCES;LIBS;ALONE" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_options(${name} PRIVATE -O0)
  if(TARNEX_ASAN)
    target_compile_options(${name} PRIVATE --param=asan-globals=0)
  endif()
  target_link_options(${name} PRIVATE -no-pie)
  if(TARNEX_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A batch includes its files, and GCC takes an included file's types
    # built on file-local ones for a header's.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    foreach(source ${T_SOURCES})
      get_filename_component(file_name ${source} NAME)
      if(file_name IN_LIST T_ALONE)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 2)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${TARNEX_PRECOMPILED_STD})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "TARNEX_SETTING_DISPLAY=headless")
endfunction()

# tarnex_add_subdirectories(): adds every direct sub-folder that has a CMakeLists.txt.
macro(tarnex_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# tarnex_public_face(<target> [EXTRA <paths...>] [INSIDE <folders...>])
# Each library shows others only its public face: the headers on top of its
# folder (the one whose CMakeLists.txt calls this), plus the EXTRA paths
# (headers or whole folders, from the repository root). The build tree
# holds that face as links under the same paths from the repository root
# (faces/public/<target>/<folder>/...), so every include string stays as it
# is, and a library that includes another's private header does not build.
# The target's own sources see its whole folder, and the INSIDE folders
# (relative to the repository root) that it compiles too. An executable
# gets only the inside; an interface library only the face.
function(tarnex_public_face target)
  cmake_parse_arguments(F "" "" "EXTRA;INSIDE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  set(inside ${CMAKE_BINARY_DIR}/faces/inside/${target})
  set(face ${CMAKE_BINARY_DIR}/faces/public/${target})
  file(REMOVE_RECURSE ${inside} ${face})
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    foreach(dir ${folder} ${F_INSIDE})
      get_filename_component(parent ${inside}/${dir} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${inside}/${dir} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE ${inside})
  endif()
  if(type STREQUAL "EXECUTABLE")
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  file(MAKE_DIRECTORY ${face}/${folder})
  foreach(item ${headers} ${F_EXTRA})
    get_filename_component(parent ${face}/${item} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${item} ${face}/${item} SYMBOLIC)
  endforeach()
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${face})
  else()
    target_include_directories(${target} PUBLIC ${face})
  endif()
endfunction()

# tarnex_check_faces(<dir>): stops the configuration when a target under
# <dir> exports the repository root as an include folder, which would let
# every user of it include any header of any library again.
function(tarnex_check_faces dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(exported AND "${PROJECT_SOURCE_DIR}" IN_LIST exported)
      message(FATAL_ERROR "${target} exports the repository root as an include folder: "
                          "show its public headers with tarnex_public_face(${target}) instead")
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tarnex_check_faces(${child})
  endforeach()
endfunction()

# The standard headers most of the code includes, precompiled for the
# targets with many sources (tarnex_precompile_large_targets): parsing them
# is most of the time a source of ours takes to compile.
set(TARNEX_PRECOMPILED_STD
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <list> <map> <memory> <mutex> <set> <string>
    <string_view> <thread> <unordered_map> <utility> <vector>)

# tarnex_precompile_large_targets(<dir>): every library and program below
# <dir> built from at least six C++ sources compiles TARNEX_PRECOMPILED_STD
# once, with its own flags, and includes it first in each of its sources.
# Test programs have theirs already (tarnex_add_tests).
function(tarnex_precompile_large_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(pch ${target} PRECOMPILE_HEADERS)
    if(pch)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources source_count)
    if(source_count GREATER 5)
      target_precompile_headers(${target} PRIVATE ${TARNEX_PRECOMPILED_STD})
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tarnex_precompile_large_targets(${child})
  endforeach()
endfunction()
