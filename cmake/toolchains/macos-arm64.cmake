# The arm64 slice of the macOS deliverable (Apple silicon), built on Linux.
set(VELMORA_MACOS_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
