# SPDX-License-Identifier: Apache-2.0
# Cross-building for 64-bit Arm Linux on a Debian machine with multiarch:
# the cross compilers (g++-aarch64-linux-gnu) and the arm64 development
# packages (libsqlite3-dev:arm64, libgtest-dev:arm64, ...), which install
# to /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu.
# scripts/deps.sh installs them. Programs built here run through
# qemu-aarch64, which ctest and the tests use as CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The programs run with the multiarch arm64 libraries, as on an arm64 Debian
# system: the dynamic loader /lib/ld-linux-aarch64.so.1 of libc6:arm64 and
# libstdc++6:arm64. Not with qemu's -L /usr/aarch64-linux-gnu: that folder's
# loader is the cross packages' glibc build, which then finds the multiarch
# libc.so.6 of another build, and a program's first thread never starts.
find_program(CORVANTA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANTA_QEMU_AARCH64})

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
