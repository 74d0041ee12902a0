# What `cmake --install` puts in place, and the Debian package made of it.
include(GNUInstallDirs)
set(VEXAL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vexal)
foreach(program vexal keldra tncsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Where bash-completion looks for a command's completion (below each of
    # XDG_DATA_DIRS, /usr/local/share and /usr/share among them).
    install(FILES ${PROJECT_SOURCE_DIR}/docs/bash-completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/VEXAL.CFG
        ${PROJECT_SOURCE_DIR}/examples/KELDRA.CFG DESTINATION ${VEXAL_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VEXAL_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME vexal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VEXAL developers <vexal@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "packet-radio terminal for a TNC on a serial line, with a PC-98 serial BIOS and a simulated TNC")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link are looked up by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completions installed above are read only where bash-completion is.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# A cross build's package is for the target, not for this machine (cpack's
# default); its dependencies come from the target's multiarch libraries.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE VEXAL_TARGET_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-architecture -t${VEXAL_TARGET_TRIPLET} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "no Debian architecture for ${VEXAL_TARGET_TRIPLET} (dpkg-dev)")
  endif()
  # What tools/check-install expects of the package.
  set(VEXAL_DEB_ARCHITECTURE ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} CACHE INTERNAL "")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
