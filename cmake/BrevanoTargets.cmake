# Every target sees the project root as include root: #include "platform/foundation/Value.h".

function(_brevano_sources out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Precompiled headers for the heavy outside headers most sources include (BREVANO_PCH, on by
# default, with g++). Through ccache they need its pch_defines and time_macros sloppiness and
# -fpch-preprocess, which the top CMakeLists.txt sets.
option(BREVANO_PCH "Precompile the JSON, Asio and GoogleTest headers" ON)
# The libraries and test programs marked UNITY compile their files in batches, one
# translation unit per batch (turned off for all with -DBREVANO_UNITY=OFF): the headers a folder
# shares are parsed, and their templates compiled, once per batch instead of once per file. The
# files of such a target share one scope: their file-local names (anonymous namespaces, static
# functions, using-declarations) must not clash.
option(BREVANO_UNITY "Compile the files of the libraries and test programs marked UNITY in batches" ON)
set(BREVANO_UNITY_BATCH 8 CACHE STRING "Files per batch of a library or test program")
function(brevano_unity target)
  if(BREVANO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BREVANO_UNITY_BATCH})
    # g++ takes the batched files for headers and warns of every type in an anonymous namespace
    # that a member of another type names.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
function(brevano_precompile target)
  if(BREVANO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# brevano_library(NAME [DIRS dir...] [SOURCES file...] LIBS lib... [EXCLUDE regex] [UNITY])
# One static library per part of the system; its sources are the .cpp files of its folders and the
# files named, but those whose path matches EXCLUDE. UNITY: compile the files in batches (above).
function(brevano_library name)
  cmake_parse_arguments(ARG "UNITY" "EXCLUDE" "DIRS;SOURCES;LIBS" ${ARGN})
  _brevano_sources(sources ${ARG_DIRS})
  foreach(file IN LISTS ARG_SOURCES)
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(ARG_EXCLUDE AND sources)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    list(LENGTH sources count)
    if(count GREATER 4)
      brevano_precompile(${name} <nlohmann/json.hpp>)
    endif()
    if(ARG_UNITY)
      brevano_unity(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Where the `testservice` fixture (tests/CMakeLists.txt) writes the local messaging service's
# addresses; its tests find the file through BREVANO_TESTSERVICE_ENV.
set(BREVANO_TESTSERVICE_ENV_FILE ${PROJECT_BINARY_DIR}/testservice/env.json)

# brevano_test(NAME DIRS dir... LIBS lib... [BUNDLE] [UNITY] [LABEL unit|service] [FIXTURES fixture...]
#              [LOCK resource])
# One GoogleTest executable per test folder; ctest runs each test in its own process, so the
# process-wide singletons start fresh. BUNDLE: the tests read the built SDK bundle (the SDK's
# configuration record, its sounds), so building them builds it. UNITY: compile the files in batches
# (above). LOCK: the program's tests run one at a time with every other test that names the resource.
include(GoogleTest)
function(brevano_test name)
  cmake_parse_arguments(ARG "BUNDLE;UNITY" "LABEL;LOCK" "DIRS;LIBS;FIXTURES" ${ARGN})
  if(NOT ARG_LABEL)
    if("testservice" IN_LIST ARG_FIXTURES)
      set(ARG_LABEL service)
    else()
      set(ARG_LABEL unit)
    endif()
  endif()
  _brevano_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} brevano_test_support)
  if(ARG_BUNDLE)
    add_dependencies(${name} nimbrel_bundle)
  endif()
  # Every test program reuses the one precompiled header that tests/CMakeLists.txt makes.
  if(TARGET brevano_test_pch)
    target_precompile_headers(${name} REUSE_FROM brevano_test_pch)
  endif()
  if(ARG_UNITY)
    brevano_unity(${name})
  endif()
  set(props LABELS ${ARG_LABEL})
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if("testservice" IN_LIST ARG_FIXTURES)
    # The service's tests run side by side: each makes accounts and rooms of its own, and a test that
    # stops, restarts or measures a service starts one of its own.
    list(APPEND props ENVIRONMENT "BREVANO_TESTSERVICE_ENV=${BREVANO_TESTSERVICE_ENV_FILE}")
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT 300)
endfunction()
