# The device server standing at a usbmuxd socket of a test's own (UsbmuxSim.h), and the
# usbmux-sim program around it. Included by the connecter tests and the connecter benchmark,
# whichever comes first defines it.
if(NOT TARGET korvid_usbmuxsim)
  pkg_check_modules(SIM_PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)
  # A device's encrypted session, the legacy kind included (OpenSSL cannot serve TLS without
  # secure renegotiation; GnuTLS can).
  pkg_check_modules(SIM_GNUTLS REQUIRED IMPORTED_TARGET GLOBAL gnutls)
  add_library(korvid_usbmuxsim STATIC
    ${CMAKE_SOURCE_DIR}/tests/support/UsbmuxSim.cpp ${CMAKE_SOURCE_DIR}/tests/support/UsbmuxSim.h)
  target_include_directories(korvid_usbmuxsim PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(korvid_usbmuxsim PUBLIC Threads::Threads PRIVATE PkgConfig::SIM_PLIST PkgConfig::SIM_GNUTLS korvid_options)

  add_executable(usbmux-sim ${CMAKE_SOURCE_DIR}/tests/support/UsbmuxSimMain.cpp)
  target_link_libraries(usbmux-sim PRIVATE korvid_usbmuxsim korvid_options)
endif()
