# Helpers shared by the subsystem folders.
#
# varnel_library(NAME [DEPS lib...] [DIRS subdir...])
#   A static library from every .cpp in the calling folder (and in the
#   listed sub-folders). Headers are included from the source root, as
#   "foundation/norq_string.h".
function(varnel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;DIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d ${ARG_DIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  if(NOT srcs)
    # A folder whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# varnel_test_suite(NAME [LIBS lib...] [PROPERTIES prop value...])
#   One GoogleTest program from every *_test.cpp in the calling folder;
#   each test case becomes a CTest test. Tests run in their own folder so
#   files they write stay out of the tree. PROPERTIES are set on every test
#   (for example RESOURCE_LOCK for tests that share a fixed port).
function(varnel_test_suite name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(workdir ${CMAKE_BINARY_DIR}/testrun/${name})
  file(MAKE_DIRECTORY ${workdir})
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${workdir} DISCOVERY_TIMEOUT 60
      PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${workdir} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# varnel_benchmark(NAME SOURCES src... LIBS lib...)
#   A Google Benchmark program, written to build/bench/.
function(varnel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# varnel_plugin_code(TARGET)
#   Code that goes into plug-in libraries (a static library linked into
#   them): position independent, hidden, no unique symbols (see below).
function(varnel_plugin_code name)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

# varnel_plugin(NAME SOURCES src... [OUTPUT_DIRECTORY dir])
#   A plug-in library NAME.so built against the public plug-in header only
#   (target plugin_abi): hidden visibility, so that only its Create<class>
#   exports are seen, no undefined symbol, so that it needs nothing of the
#   host, and no unique symbol, so that it can be unloaded. Written to
#   build/bin unless another folder is given.
function(varnel_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  # GCC's unique symbols (static locals of inline library code) would keep
  # the library loaded for good; a plug-in must go when its last user does.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  target_link_libraries(${name} PRIVATE plugin_abi)
endfunction()
