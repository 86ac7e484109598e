# One source compiled by a cross compiler into an object, run as a CTest test:
#   cmake -DCOMPILER=<name> -DSOURCE=<file> -DOBJECT=<file> [-DLAUNCHER=<ccache>] [-DFLAGS=<a;b;...>]
#         -P CrossCompileSource.cmake
# The compiler is looked up when the test runs, so a build folder configured before it was installed
# still finds it. Fails, with the compiler's messages, when the source does not compile.
foreach(required COMPILER SOURCE OBJECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CrossCompileSource.cmake needs -D${required}=...")
  endif()
endforeach()
find_program(cross_compiler NAMES ${COMPILER})
if(NOT cross_compiler)
  message(FATAL_ERROR "${COMPILER} is not installed (Debian: g++-mingw-w64-x86-64-posix, listed in scripts/deps)")
endif()
get_filename_component(object_dir "${OBJECT}" DIRECTORY)
file(MAKE_DIRECTORY "${object_dir}")
execute_process(
  COMMAND ${LAUNCHER} ${cross_compiler} ${FLAGS} -c "${SOURCE}" -o "${OBJECT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile for Windows (${COMPILER})")
endif()
