# The macOS cross-build of one architecture's slice, on Linux, with no Apple
# SDK. macos-x86_64.cmake and macos-arm64.cmake set VELMORA_MACOS_ARCH and
# include this file; the build for x86-64 also builds the arm64 slice (in a
# build of its own, cmake/EffectModuleMacOS.cmake) and joins the two into
# the bundle's universal executable.
#
# Compiler: the clang driver inside PyPI's ziglang package (`zig clang`),
# against a stand-in SDK that cmake/macos_sdk.py lays out in the build tree
# from the package's macOS headers, libc++ headers and libSystem stub. Zig's
# own `zig c++` front end is not used: it reads -march and -mtune as Zig CPU
# names (it refuses -march=x86-64, and with -mtune=generic it chose a CPU
# without SSE2), while the plain clang driver takes the project's bit-exact
# flags as they are written.
#
# Linker: Debian's ld64.lld (lld-16), driven by clang with -fuse-ld=lld. It
# strips local symbols at link time (-x, which lld-14 does not implement), so
# that the arm64 slice keeps the ad-hoc signature the linker writes for it.
#
# Deployment target 11.0: the lowest the libc++ headers Zig carries accept
# (those of LLVM 19 and later warn that anything older is no longer
# supported, and their availability markup starts there), and the first
# macOS that runs on Apple silicon.

if(NOT VELMORA_MACOS_ARCH MATCHES "^(x86_64|arm64)$")
  message(FATAL_ERROR "VELMORA_MACOS_ARCH must be x86_64 or arm64 (use macos-x86_64.cmake or macos-arm64.cmake)")
endif()
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${VELMORA_MACOS_ARCH})
set(CMAKE_SYSTEM_VERSION 20.0)              # the Darwin kernel of macOS 11
set(CMAKE_OSX_ARCHITECTURES ${VELMORA_MACOS_ARCH} CACHE STRING "")
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "")

# The stand-in SDK lives in the build tree and is never committed. The
# toolchain file is read again for every try_compile, in another binary
# directory, so the folder's path is carried to those runs.
set(VELMORA_MACOS_SDK "${CMAKE_BINARY_DIR}/macos-sdk" CACHE PATH "Stand-in macOS SDK built from ziglang")
# scripts/setup.sh installs ziglang into the project's own Python environment.
get_filename_component(velmora_venv_python "${CMAKE_CURRENT_LIST_DIR}/../../build/venv/bin/python3" ABSOLUTE)
set(VELMORA_SDK_PYTHON ${velmora_venv_python} CACHE FILEPATH "Python that has the ziglang package installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_MACOS_ARCH VELMORA_MACOS_SDK VELMORA_SDK_PYTHON VELMORA_LD64)
if(NOT CMAKE_IN_TRY_COMPILE)
  execute_process(
    COMMAND ${VELMORA_SDK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../macos_sdk.py ${VELMORA_MACOS_SDK}
    RESULT_VARIABLE sdk_result)
  if(NOT sdk_result EQUAL 0)
    message(FATAL_ERROR "Could not build the stand-in macOS SDK with ${VELMORA_SDK_PYTHON} (run scripts/setup.sh, which installs ziglang there)")
  endif()
endif()

set(CMAKE_OSX_SYSROOT ${VELMORA_MACOS_SDK})
set(CMAKE_C_COMPILER ${VELMORA_MACOS_SDK}/bin/clang)
set(CMAKE_CXX_COMPILER ${VELMORA_MACOS_SDK}/bin/clang++)
set(CMAKE_C_COMPILER_TARGET ${VELMORA_MACOS_ARCH}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${VELMORA_MACOS_ARCH}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
# C++ standard library: libc++, clang's default for Darwin targets.
# Debug information in every object: the shipped executable is stripped at
# link time, and an unstripped link of each slice stays in the build tree
# for symbolising stacks (cmake/EffectModuleMacOS.cmake). -g changes no
# generated instruction.
set(CMAKE_C_FLAGS_INIT "-g")
set(CMAKE_CXX_FLAGS_INIT "-g")

# Every tool by the name scripts/setup.sh installs it under: an unversioned
# llvm-ar may be missing, and GNU ar, which CMake would find instead, writes
# archives without the symbol index ld64.lld needs for Mach-O objects.
find_program(VELMORA_LD64 NAMES ld64.lld-16 REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 REQUIRED)
find_program(CMAKE_STRIP NAMES llvm-strip-14 REQUIRED)
find_program(VELMORA_LIPO NAMES llvm-lipo-14 REQUIRED)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=${VELMORA_LD64}")
endforeach()

# The SDK has no libc++ stub of its own (the module links the project's), so
# CMake's compiler checks compile without linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${VELMORA_MACOS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
