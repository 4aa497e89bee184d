# Where an installation puts things (the FHS, by GNUInstallDirs): programs in
# bin/, the module and its libraries in lib/<triplet>/varkel/ (private to us:
# the module's bare device library name and the programs' default module are
# found there), the page scripts in share/varkel/, the user units where
# systemd looks for them.
# Installed programs and libraries find ours through their run path.
set_target_properties(varkel varkel-host varkel-vcard varkel_module varkel-pcsc varkel-sim
                      varkel_platform PROPERTIES
  INSTALL_RPATH ${CMAKE_INSTALL_PREFIX}/${VARKEL_INSTALL_LIBDIR})

install(TARGETS varkel varkel-host varkel-vcard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS varkel_module varkel-pcsc varkel-sim varkel_platform
        LIBRARY DESTINATION ${VARKEL_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES web/varkel.js web/varkel.mjs web/varkel.d.ts web/varkel-api.d.ts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/varkel)

set(VARKEL_HOST_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/varkel-host)
configure_file(host/systemd/varkel-host.service.in varkel-host.service @ONLY)
install(FILES host/systemd/varkel-host.socket ${CMAKE_CURRENT_BINARY_DIR}/varkel-host.service
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
install(FILES host/systemd/90-varkel.preset
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user-preset)
