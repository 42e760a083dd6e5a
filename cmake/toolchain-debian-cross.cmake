# A build for another Debian architecture (OWLS_CROSS_ARCH: arm64, armhf,
# s390x, ...) with Debian's cross toolchain and the target's multiarch
# libraries (tools/install-cross-deps.sh). Tests run under qemu-user, no
# binfmt registration needed; the target's loader and C library are its
# multiarch ones in /lib/<multiarch>. Not -L /usr/<triplet>: qemu 7.2 with a
# prefix hangs in fork().
# The checks' own projects (try_compile) read it from the environment.
if(OWLS_CROSS_ARCH)
  set(ENV{OWLS_CROSS_ARCH} ${OWLS_CROSS_ARCH})
else()
  set(OWLS_CROSS_ARCH $ENV{OWLS_CROSS_ARCH})
endif()
foreach(var GNU_TYPE GNU_CPU MULTIARCH)
  execute_process(COMMAND dpkg-architecture -a${OWLS_CROSS_ARCH} -qDEB_HOST_${var}
                  OUTPUT_VARIABLE ${var} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GNU_CPU})
set(CMAKE_C_COMPILER ${GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${GNU_TYPE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MULTIARCH})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
# The host's own libraries are never the target's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${GNU_CPU}-static)
