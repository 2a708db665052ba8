# What an installation holds: the two programs, their SDL module, their manual pages
# and the changelog (compressed), the door servers' systemd units (disabled),
# and the README with its pictures and the copyright file, which holds the
# licence and the built-in font's notice.
# Tests, benchmarks and probes have no install rules.
include(GNUInstallDirs)

set(APPGEN_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/crewapp)

# The changelog is in Debian's format, its latest entry the project's version.
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^crewapp \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog: the latest entry is not version ${PROJECT_VERSION}: ${changelog_head}")
endif()

set(packed_folder ${CMAKE_BINARY_DIR}/packed)
set(man_pages)
set(packed_changelog ${packed_folder}/changelog.gz)
foreach(source docs/man/crewapp.1 docs/man/zindle.1 docs/changelog)
  get_filename_component(name ${source} NAME)
  set(packed ${packed_folder}/${name}.gz)
  # -n leaves the name and time out of the header: the same file gives the
  # same bytes.
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${packed_folder}
                     COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/${source} > ${packed}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${source})
  if(NOT packed STREQUAL packed_changelog)
    list(APPEND man_pages ${packed})
  endif()
endforeach()
add_custom_target(packed_docs ALL DEPENDS ${man_pages} ${packed_changelog})

install(TARGETS crewapp zindle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window machine and the speaker's sound, loaded by the programs when used.
install(TARGETS appgen_sdl LIBRARY DESTINATION ${APPGEN_MODULE_DIR})
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:crewapp> ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zindle>
                 ${APPGEN_MODULE_DIR}/$<TARGET_FILE_NAME:appgen_sdl>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/copyright ${packed_changelog}
        DESTINATION ${APPGEN_DOCDIR})
# The door servers' systemd units, made at install time for where the
# programs go (the package's /usr or make install's prefix).
install(CODE "set(APPGEN_UNIT_TEMPLATES \"${CMAKE_SOURCE_DIR}/systemd\")
  set(APPGEN_UNIT_BUILD \"${CMAKE_BINARY_DIR}/systemd\")
  set(APPGEN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_units.cmake)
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
# CPack gives a package that holds a shared object anywhere under /usr/lib
# maintainer scripts that run ldconfig, and has no setting to leave them out.
# The only one here is the programs' private module, which the dynamic
# linker never searches for, and the package needs no scripts of its own:
# they are taken out of the finished package, which is built again from the
# same files and control data.
set(deb_scripts ${CMAKE_BINARY_DIR}/deb_without_scripts.cmake)
file(WRITE ${deb_scripts} [=[
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
]=])
set(CPACK_POST_BUILD_SCRIPTS ${deb_scripts})
include(CPack)
