# armhf: older Raspberry Pi boards, the Zero, and 32-bit systems.
set(VEXAL_CROSS_TRIPLET arm-linux-gnueabihf)
set(VEXAL_CROSS_EMULATOR qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
