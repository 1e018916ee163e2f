# What `cmake --install` puts on the system, and the Debian package CPack makes
# of it: the program, its desktop entry, its icon in the hicolor theme (the SVG
# and PNGs for desktops that do not read SVG icons), its AppStream metainfo and
# the package's copyright file, under the usual prefixes.
include(GNUInstallDirs)

# The application's identifier: the name of its desktop entry, its icon and its
# metainfo, and what QGuiApplication::setDesktopFileName is given.
set(VONTARO_APP_ID "org.vontaro.Vontaro")
set(VONTARO_HOMEPAGE "https://vontaro.org" CACHE STRING "The project's web page, named in the AppStream metainfo")
set(VONTARO_SCREENSHOTS_URL "${VONTARO_HOMEPAGE}/screenshots" CACHE STRING
  "Where the README's screenshots are published, for the AppStream metainfo")
set(VONTARO_ICON_SIZES 16 22 24 32 48 64 128 256 512)

install(TARGETS vontaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${CMAKE_SOURCE_DIR}/resources/desktop/${VONTARO_APP_ID}.desktop"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file("${CMAKE_SOURCE_DIR}/resources/desktop/${VONTARO_APP_ID}.metainfo.xml.in"
  "${CMAKE_BINARY_DIR}/desktop/${VONTARO_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/desktop/${VONTARO_APP_ID}.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${CMAKE_SOURCE_DIR}/resources/icons/app.svg"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VONTARO_APP_ID}.svg)
install(FILES "${CMAKE_SOURCE_DIR}/resources/desktop/copyright"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vontaro)

# The PNG sizes are drawn from the SVG at build time by a small Qt program.
add_executable(vontaro_icons "${CMAKE_SOURCE_DIR}/src/app/appicons.cpp")
target_link_libraries(vontaro_icons PRIVATE vontaro_options Qt6::Gui Qt6::Svg)
set(icon_folder "${CMAKE_BINARY_DIR}/desktop/icons")
set(icon_files)
foreach(size IN LISTS VONTARO_ICON_SIZES)
  list(APPEND icon_files "${icon_folder}/${size}x${size}.png")
  install(FILES "${icon_folder}/${size}x${size}.png"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VONTARO_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND vontaro_icons "${CMAKE_SOURCE_DIR}/resources/icons/app.svg" "${icon_folder}" ${VONTARO_ICON_SIZES}
  DEPENDS vontaro_icons "${CMAKE_SOURCE_DIR}/resources/icons/app.svg"
  COMMENT "Drawing the application icon's PNG sizes")
add_custom_target(vontaro_icon_pngs ALL DEPENDS ${icon_files})

# The Debian package: `cpack -G DEB` in a build folder. Its library
# dependencies are read from the program by dpkg-shlibdeps; the rest are what
# the program loads or runs by name: Qt's WebP and TIFF readers for covers and
# unzip for theme packages; Wayland's platform, Qt's own translations and the
# certificates of the HTTPS services are recommended.
set(CPACK_PACKAGE_NAME vontaro)
set(CPACK_PACKAGE_VENDOR "The Vontaro developers")
set(CPACK_PACKAGE_CONTACT "The Vontaro developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music library and iPod (Rockbox) manager")
set(CPACK_PACKAGE_DESCRIPTION
  "Vontaro looks after a music library and an iPod running the Rockbox firmware, mounted as a disk: it groups tracks into albums, copies them to the device with their covers, writes playlists, backs up the device's settings, installs themes and checks the collection.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VONTARO_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, unzip")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, ca-certificates")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only the application: the build's static libraries and tools stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Vontaro;Unspecified;/")
include(CPack)

# The program names its desktop entry to the desktop (the Wayland app id).
target_compile_definitions(vontaro PRIVATE VONTARO_APP_ID="${VONTARO_APP_ID}")
