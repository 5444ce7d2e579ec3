# Debian's hardening flags for every program and library of the build, as dpkg-buildflags gives them with
# every hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified C library calls, stack
# protection, read-only relocations bound at start-up, position-independent executables. The packages are
# made from this build, so what they ship is hardened the way Debian's own packages are. The build type
# still chooses optimisation and debug information; sanitizer and fuzzing builds go without, as their
# instrumentation and the fortified calls do not mix.
option(TESSARIN_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(TESSARIN_HARDENING AND WIN32)
  # The Windows counterparts: stack protection, and address-space randomisation with a non-executable
  # stack and heap (the linker's defaults, named so that they stay on). Read-only relocations and PIE are
  # ELF's; the fortified calls need a library mingw links only by request, so they are left out.
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  message(STATUS "Hardening (Windows): -fstack-protector-strong, --dynamicbase, --nxcompat")
elseif(TESSARIN_HARDENING AND NOT TESSARIN_SANITIZE AND NOT TESSARIN_FUZZ)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # Optimisation, debug information and the build path's mapping are the build type's business.
      list(FILTER flags EXCLUDE REGEX "^-O|^-g|prefix-map=")
      set(hardening_${kind} ${flags})
    endforeach()
  else()
    set(hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(hardening_CXXFLAGS -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
    set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  # Fortified calls need the optimiser; an unoptimised build warns instead.
  list(TRANSFORM hardening_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS}")
endif()
