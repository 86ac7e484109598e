# One static library per source area, one GoogleTest executable per test area.
#
# sw_area_library(<target> [DEPS <targets...>] [EXCLUDE <folders...>] [NEVER_INCLUDES <folders...>])
#   Builds every .cpp below the calling folder into the static library <target>, with src/ as its
#   public include root, so headers are included as "core/json.h", "dmx/engine.h". Sources under an
#   EXCLUDE folder (relative to the calling folder) are left out: they build into targets of their own.
#   A folder of src/ named in NEVER_INCLUDES is one the area must never reach: the library does not
#   build while one of its files includes a header of it (cmake/CheckAreaIncludes.cmake).
#
# sw_area_tests(<area> [DEPS <targets...>] [MAIN <main target>] [LOCKS <suite>=<resource>...]
#               [NEEDS_NAMESPACE <suite or suite.case>...] [SLOW <locked suite>...])
#   Builds every *_test.cpp below the calling folder into sw_<area>_tests and every *_net_test.cpp
#   into sw_<area>_net_tests. Each test case is registered with CTest on its own, with the offscreen Qt
#   platform and the area as label. The cases that need the private network namespace of
#   scripts/netns carry the label "needs_namespace" as well: every case of sw_<area>_net_tests, and
#   the cases of sw_<area>_tests named in NEEDS_NAMESPACE (a whole suite, or one case as
#   <suite>.<case>, never a single case of a locked suite). The cases of a test suite named in LOCKS
#   (plain or net) hold that CTest resource lock (a fixed port, say), so no other case holding it runs
#   at the same time, whichever area's binary it is in. The cases of a locked suite named in SLOW have
#   three times the usual time limit.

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
# The limit of the suites that render every window of the program (sw_area_tests' SLOW), which on a
# busy machine take several minutes.
math(EXPR SW_SLOW_TEST_TIMEOUT "${SW_TEST_TIMEOUT} * 3")

# The label of the cases that need the private network namespace of scripts/netns.
set(SW_NEEDS_NAMESPACE_LABEL needs_namespace)

# Registers the cases of `target` that match FILTER (all without one) with the area's label, the
# namespace label too when NEEDS_NAMESPACE is given, and further test PROPERTIES. The test mains set
# the rest of the environment themselves (SPOTWRIGHT_BUILD_DIR, SPOTWRIGHT_SOURCE_DIR,
# QT_QPA_PLATFORM). gtest_discover_tests flattens list-valued properties, so its own properties hold
# the area's label alone, and the two labels are set on the discovered cases by a file that CTest
# reads after their list.
function(_sw_register_tests target area)
  cmake_parse_arguments(ARG "NEEDS_NAMESPACE" "FILTER" "PROPERTIES" ${ARGN})
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  get_property(count GLOBAL PROPERTY SW_TEST_REGISTRATIONS)
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY SW_TEST_REGISTRATIONS ${count})
  set(list_name sw_registered_tests_${count})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${list_name}
    ${filter}
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      LABELS "${area}"
      TIMEOUT ${SW_TEST_TIMEOUT}
      ${ARG_PROPERTIES})
  if(ARG_NEEDS_NAMESPACE)
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${list_name}_labels.cmake)
    file(WRITE ${labels_file}
      "if(${list_name})\n"
      "  set_tests_properties(\${${list_name}} PROPERTIES LABELS \"${area};${SW_NEEDS_NAMESPACE_LABEL}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# Registers a test binary's cases: those of each locked suite ("<suite>=<resource>") holding that
# resource lock, those named in `needs` (suites or cases of the plain binary) with the namespace
# label, the rest as the binary's cases are (`needs_all`: with the namespace label). A suite or case
# the binary does not hold registers nothing.
function(_sw_register_binary target area needs_all locks needs slow)
  # Tests load the QML, fonts and fixture files from beside the binaries: building one test binary
  # copies the edited assets too, so it never runs against the last build's pages.
  add_dependencies(${target} sw_assets)
  set(apart)
  foreach(entry ${locks})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 suite)
    list(GET pair 1 resource)
    set(namespace)
    if(needs_all OR suite IN_LIST needs)
      set(namespace NEEDS_NAMESPACE)
    endif()
    set(limit)
    if(suite IN_LIST slow)
      set(limit TIMEOUT ${SW_SLOW_TEST_TIMEOUT})
    endif()
    _sw_register_tests(${target} ${area} ${namespace} FILTER "${suite}.*" PROPERTIES RESOURCE_LOCK "${resource}" ${limit})
    list(APPEND apart "${suite}.*")
  endforeach()
  foreach(entry ${needs})
    if("${entry}.*" IN_LIST apart)
      continue()  # a locked suite, registered with its lock
    endif()
    string(REGEX REPLACE "\\..*" "" suite "${entry}")
    if("${suite}.*" IN_LIST apart)
      message(FATAL_ERROR "${target}: ${entry} is one case of the locked suite ${suite}; name the suite")
    endif()
    set(pattern "${entry}.*")
    if(entry MATCHES "\\.")
      set(pattern "${entry}")
    endif()
    _sw_register_tests(${target} ${area} NEEDS_NAMESPACE FILTER "${pattern}")
    list(APPEND apart "${pattern}")
  endforeach()
  set(namespace)
  if(needs_all)
    set(namespace NEEDS_NAMESPACE)
  endif()
  if(apart)
    list(JOIN apart ":" excluded)
    _sw_register_tests(${target} ${area} ${namespace} FILTER "-${excluded}")
  else()
    _sw_register_tests(${target} ${area} ${namespace})
  endif()
endfunction()

function(sw_area_tests area)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;LOCKS;NEEDS_NAMESPACE;SLOW" ${ARGN})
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
    _sw_register_binary(sw_${area}_tests ${area} FALSE "${ARG_LOCKS}" "${ARG_NEEDS_NAMESPACE}" "${ARG_SLOW}")
  endif()
  if(net_tests)
    add_executable(sw_${area}_net_tests ${net_tests} ${helpers})
    target_link_libraries(sw_${area}_net_tests PRIVATE ${ARG_DEPS} ${ARG_MAIN} sw_test_support ${tsan_hook})
    target_include_directories(sw_${area}_net_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    _sw_register_binary(sw_${area}_net_tests ${area} TRUE "${ARG_LOCKS}" "" "${ARG_SLOW}")
  endif()
endfunction()
