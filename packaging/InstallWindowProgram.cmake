# Runs at install time for one window program (program, bindir, suitedir, datadir, source set by
# the caller): its link in bin/ and its menu entry, which starts it by its absolute path under the
# prefix given then (cmake --install --prefix, or the package's /usr).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(link "${root}/${bindir}/${program}")
file(MAKE_DIRECTORY "${root}/${bindir}")
file(RELATIVE_PATH target "${root}/${bindir}" "${root}/${suitedir}/${program}")
message(STATUS "Installing: ${link} -> ${target}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

set(exec "${CMAKE_INSTALL_PREFIX}/${bindir}/${program}")
if(exec MATCHES "[ \"'\\\\`$]")
  # A desktop entry quotes an argument with such characters and escapes four of them inside the
  # quotes; the value's own escaping then doubles every backslash.
  string(REGEX REPLACE "([\"\\\\`$])" "\\\\\\1" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(entry "${root}/${datadir}/applications/org.korvid.${program}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${source}/org.korvid.${program}.desktop.in" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
