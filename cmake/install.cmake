# What an installation holds: the two programs, their SDL module, their manual pages
# (compressed), and the README with its pictures, the licence and the
# copyright file that also carries the built-in font's notice. Tests,
# benchmarks and probes have no install rules.
include(GNUInstallDirs)

set(APPGEN_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/crewapp)

set(man_folder ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(page crewapp zindle)
  set(packed ${man_folder}/${page}.1.gz)
  # -n leaves the name and time out of the header: the same page gives the
  # same bytes.
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
                     COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${packed}
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  list(APPEND man_pages ${packed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

install(TARGETS crewapp zindle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window machine and the speaker's sound, loaded by the programs when used.
install(TARGETS appgen_sdl LIBRARY DESTINATION ${APPGEN_MODULE_DIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/docs/copyright
        DESTINATION ${APPGEN_DOCDIR})
# The README shows these under docs/, beside it.
file(GLOB readme_pictures ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${readme_pictures} DESTINATION ${APPGEN_DOCDIR}/docs)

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
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
