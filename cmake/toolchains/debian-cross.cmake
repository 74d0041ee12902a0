# What the toolchain files beside this one share: a cross build for the
# triplet they set, with Debian's cross compiler and the multiarch libraries
# of that architecture (tools/deps installs both). The tests run under
# qemu-user: ctest and gtest_discover_tests go through the emulator. The
# libraries are the multiarch ones (/usr/lib/TRIPLET), as are the ones
# dpkg-shlibdeps reads for the package's dependencies.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VEXAL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEXAL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEXAL_CROSS_TRIPLET})
# Libraries, headers and pkg-config files of the target; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXAL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VEXAL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXAL_CROSS_EMULATOR} CACHE STRING "Runs the target's programs here")
