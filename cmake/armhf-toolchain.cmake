# Cross-build for the mixer's board (32-bit ARM, hard float) with Debian's
# cross toolchain and its multiarch :armhf libraries (scripts/build-armhf.sh
# installs both). Tests run under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Multiarch keeps target libraries beside the host's under /usr, so the host
# prefix is searched too; CMAKE_LIBRARY_ARCHITECTURE picks the armhf ones.
set(CMAKE_FIND_ROOT_PATH /usr/${CMAKE_LIBRARY_ARCHITECTURE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must read the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery) run the target's programs through the emulator.
find_program(ZR56_QEMU_ARM qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR56_QEMU_ARM})

# GCC notes that passing some structures changed in GCC 7.1; everything here
# is built by one compiler, so the note tells nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
