# Run at install time (install(SCRIPT)): the door servers' systemd units for
# both programs, made from the templates in systemd/ with the programs'
# installed path, into the prefix's lib/systemd/system. Each program has a
# socket unit and its service, shipped disabled, and beside each a drop-in,
# settings.conf: the port and the boards allowed for the socket, the
# applications folder and the boards its door checks again for the service.
# Set by the install rule: APPGEN_UNIT_TEMPLATES, APPGEN_UNIT_BUILD, APPGEN_BINDIR;
# APPGEN_PROGRAM_DIR, where given, is the programs' folder instead.
set(ports crewapp 2513 zindle 2514)
set(units "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
while(ports)
  list(POP_FRONT ports PROGRAM PORT)
  set(BINDIR "${CMAKE_INSTALL_PREFIX}/${APPGEN_BINDIR}")
  if(APPGEN_PROGRAM_DIR)
    set(BINDIR "${APPGEN_PROGRAM_DIR}") # the tests: the programs where the build put them
  endif()
  set(made "${APPGEN_UNIT_BUILD}/${PROGRAM}")
  configure_file(${APPGEN_UNIT_TEMPLATES}/rlogin.socket.in ${made}/${PROGRAM}-rlogin.socket @ONLY)
  configure_file(${APPGEN_UNIT_TEMPLATES}/rlogin@.service.in ${made}/${PROGRAM}-rlogin@.service @ONLY)
  configure_file(${APPGEN_UNIT_TEMPLATES}/rlogin-socket-settings.conf.in ${made}/socket.d/settings.conf @ONLY)
  configure_file(${APPGEN_UNIT_TEMPLATES}/rlogin-service-settings.conf.in ${made}/service.d/settings.conf @ONLY)
  file(INSTALL DESTINATION "${units}" TYPE FILE FILES ${made}/${PROGRAM}-rlogin.socket ${made}/${PROGRAM}-rlogin@.service)
  file(INSTALL DESTINATION "${units}/${PROGRAM}-rlogin.socket.d" TYPE FILE FILES ${made}/socket.d/settings.conf)
  file(INSTALL DESTINATION "${units}/${PROGRAM}-rlogin@.service.d" TYPE FILE FILES ${made}/service.d/settings.conf)
endwhile()
