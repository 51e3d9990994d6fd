# What `cmake --install` puts where, and the Debian package made of it
# (cpack -G DEB; scripts/dev.sh package). Included from this folder's
# CMakeLists.txt.
include(GNUInstallDirs)
install(TARGETS zorvex zorvex_launch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The meeting modules' library, where the program looks for it: lib/zorvex
# beside its bin folder (a private folder, not the system's library path).
install(TARGETS zorvex_meeting_modules LIBRARY DESTINATION lib/zorvex)
# The product's files: the program looks for them in ../share/zorvex beside
# its executable (the language tables are installed by the string library).
install(FILES ${PROJECT_SOURCE_DIR}/resources/config.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvex)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/images DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvex)
# The desktop entry declares the link scheme (x-scheme-handler/zorvex), so
# the desktop starts `zorvex-launch LINK` for a zorvex:// link (which hands
# it to the running client, or executes zorvex).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/zorvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/zorvex.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Debian's place for a package's copyright and licence (every package has one).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zorvex developers <dev@zorvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop meeting client")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The dependencies come from the shared libraries the program links
# (dpkg-shlibdeps), so the package names what it really needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program opens only when a feature first needs them
# (the HTTP client, the keyring, the sound server's client, the archive
# library) are not linked, so dpkg-shlibdeps cannot find them: named here.
# desktop-file-utils: the install step registers the link schemes with
# update-desktop-database; without it a minimal system would never hand
# the program its links. qt6-translations-l10n: Qt's own tables, read at
# run time, so Qt's dialogs speak the program's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsecret-1-0, libpulse0, libzip4, desktop-file-utils, qt6-translations-l10n")
# The desktop database and the icon cache learn of the entry and the icon.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/desktop/postinst
                                       ${CMAKE_CURRENT_SOURCE_DIR}/desktop/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
include(CPack)
