# Warnings and sanitizers are set per target, never directory-wide.
function(vx_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VX_SANITIZE OR VX_TSAN)
    # GCC's flow warnings see the sanitizers' instrumentation and report false positives
    # (in libstdc++'s regex and string code among others); the plain build keeps them.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-restrict)
  endif()
  if(VX_SANITIZE)
    # libstdc++'s own checks (bounds of operator[], front() of an empty container) as well.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VX_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# A static library of one subsystem: vx_library(name SOURCES ... LIBS ...)
function(vx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  vx_target_options(${name})
endfunction()

# A GoogleTest executable registered with ctest: vx_test(name SOURCES ... LIBS ...)
function(vx_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vx_testmain GTest::gtest GTest::gmock)
  vx_target_options(${name})
  # Listed when ctest runs, not at build time: a sanitized binary is not run by the build.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# GCC 12 at -O3 reports -Wrestrict inside libstdc++'s std::string code (an overlap of "up to
# 9223372036854775813 bytes") for code that is correct; quieted on the targets where it shows.
function(vx_quiet_string_restrict target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
