# The Debian package of the suite, made by CPack from what `cmake --install` puts under /usr
# (packaging/CMakeLists.txt). scripts/package builds it from an optimised build; the libraries
# it depends on come from dpkg-shlibdeps' scan of the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvid-ipod-copy)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvid")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy music, videos and photos off an iPod")
# The control file's extended description, under the summary; CPack indents it and writes an empty
# line as " .".
set(CPACK_PACKAGE_DESCRIPTION "Korvid iPod Copy brings the songs, videos, playlists and photos kept on an
iPod back to the computer. It reads players mounted as drives, Mac-formatted
players and disk images of them, and the iPod touch, and it never writes to
the player.

A launcher starts the music window, which browses songs by artist, album,
playlist and file type and copies a selection or the whole library, and the
photo window, which shows photo albums as tiles and exports them as JPEG or
BMP files. ipod-export exports a whole library from the command line,
verified and resumable.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVID_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# usbmuxd reaches an iPod touch; idevicepair pairs a touch once. Without Qt's Wayland plugin the
# windows run through XWayland, where the menu entries' StartupWMClass finds them; with it they
# run natively under their desktop names. It brings Qt Quick along, so it is only suggested.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "usbmuxd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libimobiledevice-utils, qt6-wayland")
if(KORVID_WEBSITE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVID_WEBSITE}")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
