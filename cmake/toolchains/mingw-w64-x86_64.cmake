# Cross-build for Windows x64 with Debian's mingw-w64.
#
# The posix thread model is required: GoogleTest needs std::mutex, which the
# default win32-model g++ does not provide. Everything is linked -static, so
# that libgcc, libstdc++ and winpthread are carried inside each binary and
# the plug-in module imports nothing but KERNEL32.dll and msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
# The binutils by their full names (binutils-mingw-w64-x86-64), not whatever
# ar or strip comes first on PATH.
find_program(CMAKE_AR      NAMES x86_64-w64-mingw32-ar REQUIRED)
find_program(CMAKE_RANLIB  NAMES x86_64-w64-mingw32-ranlib REQUIRED)
find_program(CMAKE_STRIP   NAMES x86_64-w64-mingw32-strip REQUIRED)
find_program(CMAKE_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Line tables and function names for symbolised stacks from the unstripped
# module (the shipped one is stripped); -g never changes the code GCC emits.
set(CMAKE_C_FLAGS_INIT   "-g1")
set(CMAKE_CXX_FLAGS_INIT "-g1")

set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows test executables through Debian's 64-bit wine
# loader, in a private prefix named after the build folder that the wrapper
# brings up (the tests' "wine" fixture stops and removes it at the end).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh ${CMAKE_BINARY_DIR})
