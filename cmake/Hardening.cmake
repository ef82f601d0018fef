# SPDX-License-Identifier: MIT
# Hardening of the programs, as Debian builds its own packages (dpkg-buildflags with
# hardening=+all): checked buffer functions (_FORTIFY_SOURCE=2), stack protector and stack-clash
# probes, control-flow protection, position-independent executables, and a read-only relocation
# table with every symbol bound at start (RELRO and BIND_NOW). Lintian and hardening-check
# (devscripts) look for these in the package.
#
# Only in the optimised builds (Release, RelWithDebInfo, MinSizeRel): _FORTIFY_SOURCE does
# nothing without optimisation, and glibc warns about it. Never in the sanitizer builds
# (ORVANTA_SANITIZE): the sanitizers replace the checked functions and the stack instrumentation
# with their own, and the fuzzer build is clang's. ORVANTA_HARDENING=OFF leaves it out anywhere.
include(CheckCXXCompilerFlag)

option(ORVANTA_HARDENING "Harden the optimised builds as Debian does (fortify, stack protector, PIE, RELRO, BIND_NOW)" ON)

# ORVANTA_HARDENED: whether this build's programs come out hardened (the package check expects
# it of them then).
set(ORVANTA_HARDENED OFF)
if(ORVANTA_HARDENING AND ORVANTA_SANITIZE STREQUAL "")
  set(ORVANTA_HARDENED_CONFIGS "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(ORVANTA_HARDENED ON)
  endif()
  # -U first: a compiler that defines _FORTIFY_SOURCE itself (Ubuntu's) would warn about the
  # redefinition.
  add_compile_options("$<${ORVANTA_HARDENED_CONFIGS}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # Each flag only where the compiler takes it (-fcf-protection is x86's, stack-clash probes
  # need a recent compiler).
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "ORVANTA_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options("$<${ORVANTA_HARDENED_CONFIGS}:${flag}>")
    endif()
  endforeach()
  # Position-independent executables: the programs and the static libraries they link are
  # compiled for PIE (where Qt's targets ask for -fPIC, that comes later and wins, and is
  # position-independent too) and the programs are linked as PIE. A shared library, should one
  # come, keeps CMake's -fPIC and is not linked as an executable.
  set(executable "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  set(static "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>")
  add_compile_options("$<$<AND:${ORVANTA_HARDENED_CONFIGS},$<OR:${executable},${static}>>:-fPIE>")
  add_link_options("$<$<AND:${ORVANTA_HARDENED_CONFIGS},${executable}>:-pie>")
  add_link_options("$<${ORVANTA_HARDENED_CONFIGS}:LINKER:-z,relro,-z,now>")
endif()
