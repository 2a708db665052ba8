# A toolchain file for Debian's cross compilers (crossbuild-essential-ARCH)
# and the multiarch -dev packages of the target (libsdl2-dev:ARCH, ...):
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DAPPGEN_DEB_ARCH=arm64 ...
#
# APPGEN_DEB_ARCH is a Debian architecture name (arm64, armhf); the GNU
# triplet, the processor and the emulator follow from it. The multiarch
# libraries live beside the build machine's in /usr/lib/<triplet>, not in
# a separate root: the search stays at the root of this system, and the
# library architecture sends CMake's and pkg-config's searches to the
# target's folders. Programs (python3, mandoc, the cross tools) are the
# build machine's.
#
# The binaries the build runs (the tests' discovery; the font table's
# generator, when it is not handed a host build's table) run through QEMU's
# user emulation, qemu-<cpu>-static from qemu-user-static.
set(APPGEN_DEB_ARCH "" CACHE STRING "The Debian architecture to build for (arm64, armhf)")
if(NOT APPGEN_DEB_ARCH)
  message(FATAL_ERROR "debian-cross.cmake: give the Debian architecture, -DAPPGEN_DEB_ARCH=arm64 or armhf")
endif()
# The checks' own small projects (try_compile) read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES APPGEN_DEB_ARCH)

function(appgen_deb_arch_query variable query)
  execute_process(COMMAND dpkg-architecture -a ${APPGEN_DEB_ARCH} -q ${query}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT value)
    message(FATAL_ERROR "debian-cross.cmake: dpkg-architecture does not know ${APPGEN_DEB_ARCH}")
  endif()
  set(${variable} ${value} PARENT_SCOPE)
endfunction()
appgen_deb_arch_query(triplet DEB_HOST_MULTIARCH)
appgen_deb_arch_query(cpu DEB_HOST_GNU_CPU)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(PKG_CONFIG_EXECUTABLE ${triplet}-pkg-config CACHE FILEPATH "pkg-config for the target's libraries")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${cpu}-static)
# GCC notes on armhf where its passing of some arguments changed in GCC 7.1;
# every object here is built by the one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
