# The macOS deliverable, built on Linux: the x86-64 slice here, the arm64
# slice in a build of its own, and the bundle with their universal executable.
set(VELMORA_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
