# arm64: Raspberry Pi 3, 4 and 5 with a 64-bit system.
set(VEXAL_CROSS_TRIPLET aarch64-linux-gnu)
set(VEXAL_CROSS_EMULATOR qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
