# The Linux development build for 64-bit Arm, cross-built with Debian's
# g++-aarch64-linux-gnu and run under qemu-user: the arithmetic of both
# platform behaviours proven on the instruction set of Apple-silicon Macs.
#
# Test executables and the modules they load run through qemu-aarch64, with
# Debian's arm64 C library (libc6-arm64-cross) as the guest's root, so that
# CTest and gtest_discover_tests work as on the build machine. GoogleTest is
# compiled from Debian's sources in this toolchain (see the top CMakeLists).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(CMAKE_AR NAMES aarch64-linux-gnu-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES aarch64-linux-gnu-ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES aarch64-linux-gnu-strip REQUIRED)

set(VELMORA_AARCH64_ROOT /usr/aarch64-linux-gnu)
find_program(VELMORA_QEMU_AARCH64 NAMES qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_QEMU_AARCH64} -L ${VELMORA_AARCH64_ROOT})

set(CMAKE_FIND_ROOT_PATH ${VELMORA_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
