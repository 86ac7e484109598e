# One static library per source area, one GoogleTest executable per test area.
#
# sw_area_library(<target> [DEPS <targets...>] [EXCLUDE <folders...>] [NEVER_INCLUDES <folders...>])
#   Builds every .cpp below the calling folder into the static library <target>, with src/ as its
#   public include root, so headers are included as "core/json.h", "dmx/engine.h". Sources under an
#   EXCLUDE folder (relative to the calling folder) are left out: they build into targets of their own.
#   A folder of src/ named in NEVER_INCLUDES is one the area must never reach: the library does not
#   build while one of its files includes a header of it (cmake/CheckAreaIncludes.cmake).
#
# sw_area_tests(<area> [DEPS <targets...>] [MAIN <main target>] [LOCKS <suite>=<resource>...])
#   Builds every *_test.cpp below the calling folder into sw_<area>_tests and every *_net_test.cpp
#   into sw_<area>_net_tests (labelled "net": these need the private network namespace of
#   scripts/netns; the others carry the area as label). Each test case is registered with CTest on
#   its own, with the offscreen Qt platform. The cases of a test suite named in LOCKS (plain or net)
#   hold that CTest resource lock (a fixed port, say), so no other case holding it runs at the same
#   time, whichever area's binary it is in.

# Makes <target> depend on a check that none of the area's files includes a header of the given
# folders; the check runs again whenever one of the files changes.
function(_sw_check_includes target forbidden)
  list(JOIN forbidden "|" joined)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_CURRENT_SOURCE_DIR} -DFORBIDDEN=${joined} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckAreaIncludes.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/CheckAreaIncludes.cmake
    COMMENT "Checking that ${target} includes nothing of ${joined}"
    VERBATIM)
  add_custom_target(${target}_include_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_include_check)
endfunction()

function(sw_area_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;NEVER_INCLUDES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(ARG_NEVER_INCLUDES)
      _sw_check_includes(${target} "${ARG_NEVER_INCLUDES}" ${sources} ${headers})
    endif()
  else()
    # An area without sources yet still offers its target, so others can name it.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A test's time limit: the sanitizer builds run several times slower.
if(SPOTWRIGHT_SANITIZE OR SPOTWRIGHT_TSAN)
  set(SW_TEST_TIMEOUT 600)
else()
  set(SW_TEST_TIMEOUT 120)
endif()

# gtest_discover_tests flattens list-valued properties, so each property here holds one value: the
# label is the area, or "net" alone, and the test mains set the rest of the environment themselves
# (SPOTWRIGHT_BUILD_DIR, SPOTWRIGHT_SOURCE_DIR, QT_QPA_PLATFORM).
# Further arguments: a gtest filter and extra test properties.
function(_sw_register_tests target label)
  cmake_parse_arguments(ARG "" "FILTER" "PROPERTIES" ${ARGN})
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      LABELS "${label}"
      TIMEOUT ${SW_TEST_TIMEOUT}
      ${ARG_PROPERTIES})
endfunction()

# Registers a test binary's cases: those of each locked suite ("<suite>=<resource>") holding that
# resource lock, the rest without one. A suite the binary does not hold registers nothing.
function(_sw_register_locked target label locks)
  set(unlocked)
  foreach(entry ${locks})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 suite)
    list(GET pair 1 resource)
    _sw_register_tests(${target} ${label} FILTER "${suite}.*" PROPERTIES RESOURCE_LOCK "${resource}")
    list(APPEND unlocked "${suite}.*")
  endforeach()
  if(unlocked)
    list(JOIN unlocked ":" excluded)
    _sw_register_tests(${target} ${label} FILTER "-${excluded}")
  else()
    _sw_register_tests(${target} ${label})
  endif()
endfunction()

function(sw_area_tests area)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;LOCKS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN sw_test_main)
  endif()
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE net_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_net_test.cpp)
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(plain_tests ${all_tests})
  if(net_tests)
    list(REMOVE_ITEM plain_tests ${net_tests})
  endif()
  # The thread-sanitizer build keeps Qt's own hand-overs between threads out of the sanitizer's sight
  # (tests/sanitizers/qt_core_memory.cpp, qt_thread_pool.cpp).
  set(tsan_hook)
  if(SPOTWRIGHT_TSAN)
    set(tsan_hook sw_tsan_qt_hooks)
  endif()
  if(plain_tests)
    add_executable(sw_${area}_tests ${plain_tests} ${helpers})
    target_link_libraries(sw_${area}_tests PRIVATE ${ARG_DEPS} ${ARG_MAIN} sw_test_support ${tsan_hook})
    target_include_directories(sw_${area}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    _sw_register_locked(sw_${area}_tests "${area}" "${ARG_LOCKS}")
  endif()
  if(net_tests)
    add_executable(sw_${area}_net_tests ${net_tests} ${helpers})
    target_link_libraries(sw_${area}_net_tests PRIVATE ${ARG_DEPS} ${ARG_MAIN} sw_test_support ${tsan_hook})
    target_include_directories(sw_${area}_net_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    _sw_register_locked(sw_${area}_net_tests net "${ARG_LOCKS}")
  endif()
endfunction()
