# What an installation holds: the two programs, their manual pages, and the
# README and licence. Tests, benchmarks and probes have no install rules.
include(GNUInstallDirs)

set(APPGEN_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/crewapp)

install(TARGETS crewapp zindle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window machine and the speaker's sound, loaded by the programs when used.
install(TARGETS appgen_sdl LIBRARY DESTINATION ${APPGEN_MODULE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/crewapp.1 ${CMAKE_SOURCE_DIR}/docs/man/zindle.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${APPGEN_DOCDIR})

# The Debian binary package (`make deb`): one package holding both programs,
# its library dependencies worked out by dpkg-shlibdeps from the binaries.
set(APPGEN_MAINTAINER "The crewapp and zindle developers <crewapp@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crewapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The crewapp and zindle developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS-scene application generators on an emulated PC text screen")
set(CPACK_PACKAGE_DESCRIPTION
    "Two interactive application generators from the BBS scene, crewapp and
zindle, on an emulated 80x25 colour PC text screen in any modern terminal.
A person who wants to join a group answers questions; the program writes the
answers to a plain-text application file in the directory it was started in.
Licensed under the MIT licence.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${APPGEN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window (--window) draws its glyphs from these console fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-setup-linux)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
