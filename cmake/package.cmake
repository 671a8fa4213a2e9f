# The Debian package: `cmake --build build --target package` (or
# tools/package.sh) writes vorn_VERSION_ARCH.deb into the build tree.
# It installs under /usr what `cmake --install` installs (vorn, its man page,
# the free firmware and its symbols in share/vorn), and with it cpmrun and its
# man page, the C example, a desktop entry for the window with its launcher
# and icon, the copyright and the changelog. Its dependencies are read off
# the shared libraries the programs link (dpkg-shlibdeps, from dpkg-dev).
include(GNUInstallDirs)
set(pkg_src ${CMAKE_SOURCE_DIR}/package)
set(pkg_out ${CMAKE_BINARY_DIR}/package)
set(pkg_doc ${CMAKE_INSTALL_DATADIR}/doc/vorn)
set(pkg_contact "vorn developers <maintainers@users.noreply.c-seed-77173e9a.example>")

# Debian wants man pages and changelogs compressed, without a time stamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
string(TIMESTAMP pkg_date "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)
set(pkg_gz)
foreach(page IN ITEMS ${CMAKE_SOURCE_DIR}/frontend/vorn.1 ${pkg_src}/cpmrun.1 ${pkg_out}/changelog)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${pkg_out}/${name}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${page} > ${pkg_out}/${name}.gz
    DEPENDS ${page}
    VERBATIM)
  list(APPEND pkg_gz ${pkg_out}/${name}.gz)
endforeach()
add_custom_target(vorn_package_files ALL DEPENDS ${pkg_gz})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${pkg_out}/vorn.1.gz ${pkg_out}/cpmrun.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS cpmrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz DESTINATION ${pkg_doc})
install(FILES ${CMAKE_SOURCE_DIR}/examples/hello/build.sh ${CMAKE_SOURCE_DIR}/examples/hello/crt0.s
              ${CMAKE_SOURCE_DIR}/examples/hello/hello.c ${CMAKE_SOURCE_DIR}/examples/hello/run.mon
        DESTINATION ${pkg_doc}/examples/hello)
install(FILES ${pkg_src}/vorn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg_src}/vorn.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(PROGRAMS ${pkg_src}/vorn-desktop DESTINATION lib/vorn)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${pkg_contact})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the Lynx, a Z80 home computer")
# The synopsis above is the first line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vorn emulates the Lynx, an 8-bit home computer built around a Z80 and\n"
    "sold as a 48K, a 96K and a 128K machine. It runs in a terminal or a\n"
    "window, with the Lynx's screen and sound, boots a free firmware with a\n"
    "small BASIC of its own (the Lynx's own ROMs are used when given), and\n"
    "loads and saves tapes, snapshots and IMD disk images.\n"
    "\n"
    "For writing Lynx software it has a monitor with breakpoints and\n"
    "watchpoints, symbols from SDCC and assemblers, profiles and coverage,\n"
    "verdicts and JSON results for CI, and an MCP server for agents.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The C example builds with SDCC; LibDsk's tools read the same disk images.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sdcc, libdsk-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
