# Toolchain: zig's C and C++ compilers for a target given as a zig triple
# whose last part is the glibc version the result must load on, for
# example x86_64-linux-gnu.2.17 or aarch64-linux-gnu.2.17:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/zig-toolchain.cmake \
#         -DVANTOR_ZIG=/path/to/zig -DVANTOR_ZIG_TARGET=aarch64-linux-gnu.2.17 ...
#
# Both variables may come from the environment instead (same names).  zig
# compiles against its own copy of that glibc's headers and links against
# stubs that carry only the symbol versions of that release; the C++
# standard library is its libc++, linked in statically.  No header or
# library of the build machine is searched, but one: the unwinder.
#
# The unwinder is the system's libgcc_s.so.1 (VANTOR_ZIG_LIBGCC_S, a copy
# for the target's machine; by default this machine's), not the LLVM
# libunwind that zig would link in: glibc ends a thread (pthread_exit, as
# CPython does to a thread that takes its lock back at exit) with a forced
# unwind run by libgcc_s, which calls the module's personality routine; with
# a libunwind of its own, that routine reads libgcc_s's frames as
# libunwind's and the process crashes.  Every glibc system has libgcc_s.so.1
# (manylinux allows it); the module needs only its GCC_3.x symbols.
foreach(variable VANTOR_ZIG VANTOR_ZIG_TARGET VANTOR_ZIG_LIBGCC_S)
  if(NOT ${variable} AND DEFINED ENV{${variable}})
    set(${variable} "$ENV{${variable}}")
  endif()
endforeach()
if(NOT VANTOR_ZIG_TARGET)
  set(VANTOR_ZIG_TARGET "x86_64-linux-gnu.2.17")
endif()
if(NOT VANTOR_ZIG)
  find_program(VANTOR_ZIG zig REQUIRED)
endif()
set(VANTOR_ZIG "${VANTOR_ZIG}" CACHE FILEPATH "The zig executable")
set(VANTOR_ZIG_TARGET "${VANTOR_ZIG_TARGET}" CACHE STRING "zig's target triple, glibc version included")
string(REGEX MATCH "^[^-]+-[^-]+-[^.]+" zig_multiarch "${VANTOR_ZIG_TARGET}")
if(NOT VANTOR_ZIG_LIBGCC_S)
  set(VANTOR_ZIG_LIBGCC_S "/lib/${zig_multiarch}/libgcc_s.so.1")
endif()
if(NOT EXISTS "${VANTOR_ZIG_LIBGCC_S}")
  message(FATAL_ERROR "${VANTOR_ZIG_LIBGCC_S} is missing: the target machine's libgcc_s.so.1 (VANTOR_ZIG_LIBGCC_S)")
endif()
set(VANTOR_ZIG_LIBGCC_S "${VANTOR_ZIG_LIBGCC_S}" CACHE FILEPATH "The target machine's libgcc_s.so.1")
# The checks that CMake compiles in projects of their own see the same.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOR_ZIG VANTOR_ZIG_TARGET VANTOR_ZIG_LIBGCC_S)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${VANTOR_ZIG_TARGET}")

# CMake wants one executable per tool, zig has one for all: a small script
# per tool, in the build folder, that names zig's command and the target.
set(zig_wrappers "${CMAKE_BINARY_DIR}/zig-${VANTOR_ZIG_TARGET}")
foreach(tool cc c++ ar ranlib)
  if(tool STREQUAL "cc" OR tool STREQUAL "c++")
    set(arguments "${tool} -target ${VANTOR_ZIG_TARGET}")
  else()
    set(arguments "${tool}")
  endif()
  file(WRITE "${zig_wrappers}/zig-${tool}" "#!/bin/sh\nexec '${VANTOR_ZIG}' ${arguments} \"$@\"\n")
  file(CHMOD "${zig_wrappers}/zig-${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER "${zig_wrappers}/zig-cc")
set(CMAKE_CXX_COMPILER "${zig_wrappers}/zig-c++")
set(CMAKE_AR "${zig_wrappers}/zig-ar" CACHE FILEPATH "zig's archiver")
set(CMAKE_RANLIB "${zig_wrappers}/zig-ranlib" CACHE FILEPATH "zig's ranlib")
# zig has no strip (and the build machine's may not read the target's
# objects): the linker strips the libraries of a release build instead,
# and the strip that pybind11 runs after linking does nothing.
file(WRITE "${zig_wrappers}/strip" "#!/bin/sh\n# Stripped when linked (-s).\nexit 0\n")
file(CHMOD "${zig_wrappers}/strip" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_STRIP "${zig_wrappers}/strip" CACHE FILEPATH "No strip: the linker strips")
foreach(kind SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
  # Before zig's own libraries on the line, so that libunwind's archive
  # defines nothing the module links.
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${VANTOR_ZIG_LIBGCC_S}")
endforeach()

