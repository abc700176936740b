# tarnex_add_tests(<name> SOURCES <files...> LIBS <targets...> [PREFIX <prefix>])
# One GoogleTest executable whose cases CTest lists one by one (each name
# led by <prefix> when given) and runs in parallel.
# Tests never take the developer's screen: programs they start stay headless
# (the live display's own tests start an X server of their own).
# Under a sanitizer the test code itself is compiled without optimisation:
# the libraries under test keep the sanitizer build's level, and the test
# bodies, which are most of the build's time there, compile in half of it
# (and the sanitizers see every access they make).
function(tarnex_add_tests name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(TARNEX_ASAN OR TARNEX_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 300 ENVIRONMENT "TARNEX_SETTING_DISPLAY=headless")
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
