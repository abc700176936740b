# Outside packages of the platform library and helpers of its tests.

# User-bound data protection (AES-256-GCM).
find_package(OpenSSL REQUIRED)
target_link_libraries(platform PUBLIC OpenSSL::Crypto)

# A small library that the process tests load by ordinal; it lands beside
# the test programs, in the program folder.
add_library(OrdinalProbe MODULE ${CMAKE_CURRENT_SOURCE_DIR}/process/tests/module/ordinal_probe.cpp)
target_include_directories(OrdinalProbe PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(OrdinalProbe PROPERTIES CXX_VISIBILITY_PRESET hidden)
# The child program that the process tests start.
add_executable(platform_args_echo ${CMAKE_CURRENT_SOURCE_DIR}/process/tests/module/args_echo.cpp)

# The test program is defined after this file is read.
function(tarnex_platform_probe_dependency)
  if(TARGET platform_process_tests)
    add_dependencies(platform_process_tests OrdinalProbe platform_args_echo)
  endif()
endfunction()
cmake_language(DEFER CALL tarnex_platform_probe_dependency)

# Drawing: fonts through FreeType, PNG pictures through libpng.
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(platform PUBLIC Freetype::Freetype PNG::PNG)

# The live display: Xlib, with MIT-SHM from the X extension library.
find_package(X11 REQUIRED)
if(NOT TARGET X11::Xext)
  message(FATAL_ERROR "the live display needs libxext-dev")
endif()
target_link_libraries(platform PRIVATE X11::X11 X11::Xext)

# The live display's test helpers: an Xvfb of the test program's own and the
# LiveTest fixture (xdotool, the screen read back), for the platform's live
# group and the client's.
add_library(platform_live_testing STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/x11/tests/xvfb.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/x11/tests/live_test_util.cpp)
target_include_directories(platform_live_testing PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_live_testing PUBLIC platform GTest::gtest X11::X11)
function(tarnex_platform_live_testing_dependency)
  if(TARGET platform_x11_tests)
    target_link_libraries(platform_x11_tests PRIVATE platform_live_testing)
  endif()
endfunction()
cmake_language(DEFER CALL tarnex_platform_live_testing_dependency)
